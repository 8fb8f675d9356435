#include "levelctl.h"
#include "commands.h"
#include "output.h"

#include <functional>
#include <iostream>
#include <map>

namespace levelctl {

namespace {

const char *const Usage = R"(usage: levelctl COMMAND [OPTIONS]

  frame KEYWORD [--id N] [--damping D] [--interval I] [--text]
      Build a command frame (setID, setDamping, setUploadTimer, read, readAD)
      and print its 10 bytes as hex, or with --text its 8 characters.
  decode [HEX...] [--json]
      Find and decode the reply frames in one chunk of hex bytes; with no
      HEX, one chunk per line of standard input.
  ports
      List the serial ports, one a line.
  read --port P [--baud B] [--id N] [--ad] [--timeout MS] [--json]
      Send one read and print the first valid reply.
  set id|damping|upload VALUE --port P [--baud B] [--id N] [--timeout MS] [--json]
      Send a setting and print its echo.
  watch --port P [--baud B] [--id N] [--interval MS] [--ad] [--count K] [--all] [--csv] [--json]
      Read periodically and print each RFV, CFV, SID or SZN reply (with --all
      every valid frame) with the local time.
  simulate [--id N] [--link PATH [--replace]] [--delay-ms MS] [--split-ms MS] [--noise N]
           [--bad-sum PERCENT] [--burst N] [--hangup-after N]
      Run a simulated gauge on a pseudo-terminal; its path is the first line.

The device ID is 1 to 99, damping 0 to 9, the upload interval 0 to 99.

exit codes: 0 ok, 1 bad CFV value, 2 bad usage, 3 no reply in time,
            4 port did not open, 5 port hung up
)";

} // namespace

int Main(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    using Command = std::function<int(const std::vector<std::string> &, Io)>;
    static const std::map<std::string, Command> commands = {
        {"frame", CmdFrame}, {"decode", CmdDecode}, {"ports", CmdPorts},        {"read", CmdRead},
        {"set", CmdSet},     {"watch", CmdWatch},   {"simulate", CmdSimulate},
    };
    if (args.empty()) {
        err << Usage;
        return ExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        out << Usage;
        return ExitOk;
    }
    const auto it = commands.find(args[0]);
    if (it == commands.end()) {
        err << "levelctl: unknown command " << Echo(args[0]) << " (see levelctl --help)\n";
        return ExitUsage;
    }
    try {
        return it->second(std::vector<std::string>(args.begin() + 1, args.end()), Io{in, out, err});
    } catch (const UsageError &e) {
        out.flush();
        err << "levelctl: " << e.what() << '\n';
        return ExitUsage;
    }
}

} // namespace levelctl
