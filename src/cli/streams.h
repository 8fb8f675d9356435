// levelctl's arguments and standard streams, one file per platform: text
// is UTF-8 inside, and bytes pass the streams unchanged (LF, not CR LF), so
// levelctl writes the same bytes on every platform. A Windows console is
// the exception: it is handed UTF-16, which it shows right in any code page.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char **argv);

// Sets std::cin, std::cout and std::cerr up as above.
void UseStandardStreams();
