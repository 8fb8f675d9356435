// POSIX streams never translate line ends.
#include "streams.h"

void UseBinaryStandardStreams() {}
