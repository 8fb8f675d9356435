// levelctl: the gauge protocol from the command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace levelctl {

enum ExitCode {
    ExitOk = 0,
    ExitConversion = 1,
    ExitUsage = 2,
    ExitTimeout = 3,
    ExitOpenFailed = 4,
    ExitHangUp = 5,
    ExitEchoDiffers = 6,
    ExitJournal = 7 // the journal could not be written, and the command did its work
};

// args excludes the program name. Port commands need a QCoreApplication.
int Main(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace levelctl
