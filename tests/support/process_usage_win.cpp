/*
 * Measures the running process itself: kernel plus user CPU time in seconds, and the working set
 * in MiB, with 0 standing for a failed query.
 */
#include "process_usage.h"

#include <windows.h>

#include <psapi.h>

namespace {

double Seconds(const FILETIME &t) // 100 ns units
{
    // 10,000,000 units make 1.0 s.
    return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

} // namespace

double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    return Seconds(kernel) + Seconds(user);
}

double RssMb()
{
    PROCESS_MEMORY_COUNTERS c{};
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c))
        return 0;
    return double(c.WorkingSetSize) / (1024.0 * 1024.0);
}
