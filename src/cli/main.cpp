#include "levelctl.h"
#include "streams.h"

#include <clocale>
#include <iostream>

int main(int argc, char **argv)
{
    // Numbers are read and written with the user's decimal separator.
    std::setlocale(LC_ALL, "");
    UseBinaryStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    return levelctl::Main(args, std::cin, std::cout, std::cerr);
}
