#include "levelctl.h"
#include "streams.h"

#include <clocale>
#include <iostream>

int main(int argc, char **argv)
{
    // Numbers are read and written with the user's decimal separator.
    std::setlocale(LC_ALL, "");
    UseStandardStreams();
    return levelctl::Main(Utf8Arguments(argc, argv), std::cin, std::cout, std::cerr);
}
