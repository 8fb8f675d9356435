#pragma once

// Standard input and output pass bytes unchanged, so levelctl reads and
// writes the same bytes (LF, not CR LF) on every platform.
void UseBinaryStandardStreams();
