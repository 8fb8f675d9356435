// POSIX hands over bytes: the arguments and the terminal are the user's
// UTF-8, and the streams never translate line ends.
#include "streams.h"

std::vector<std::string> Utf8Arguments(int argc, char **argv) { return {argv + 1, argv + argc}; }

void UseStandardStreams() {}
