// What this process has used so far, for checks and benchmarks that
// measure a stretch of time.
#pragma once

// CPU time, user and system, of all threads, in seconds.
double CpuSeconds();

// Resident memory in MB; 0 where the system does not say.
double RssMb();
