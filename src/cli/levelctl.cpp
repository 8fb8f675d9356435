/*
 * Turns an argument list into one command call and its exit code. Main answers an empty list, help
 * and version itself, then looks up the first argument in a table and hands the rest, with the
 * three streams, to the function found. Bad usage comes back as a UsageError, which Main prints
 * and turns into ExitUsage. Help texts sit in a second table that is matched by the same names, so
 * a new command needs an entry in both.
 */
#include "levelctl.h"
#include "commands.h"
#include "output.h"
#include "version.h"

#include <functional>
#include <iostream>
#include <map>

namespace levelctl {

namespace {

// The name must equal the command's key in Main. The text is printed as it stands, so it carries
// its own indentation and final newline.
struct CommandHelp {
    const char *name;
    const char *text;
};

// One entry per command: `levelctl --help` prints them all, `levelctl
// COMMAND --help` its own.
const CommandHelp Help[] = {
    {"frame", R"(  frame KEYWORD [--id N] [--damping D] [--interval I] [--text]
      Build a command frame (setID, setDamping, setUploadTimer, read, readAD)
      and print its 10 bytes as hex, or with --text its 8 characters.
)"},
    {"decode", R"(  decode [HEX...] [--json]
      Find and decode the reply frames in one chunk of hex bytes; with no
      HEX, one chunk per line of standard input. A chunk without a valid
      frame prints "no frame".
)"},
    {"ports", R"(  ports
      List the serial ports, one a line.
)"},
    {"read", R"(  read --port P [--baud B] [--id N] [--ad] [--timeout MS] [--json] [--journal FILE]
      Send one read and print the first valid reply with its reply time.
)"},
    {"set", R"(  set id|damping|upload VALUE --port P [--baud B] [--id N] [--timeout MS] [--json]
      [--journal FILE]
      Send a setting and print its echo. The echo confirms it when its code
      fits (SID for id, SZN for damping and upload), its value is VALUE and
      its ID the one addressed (for id the new one; the upload frame
      addresses none, so any ID). Exit 6 when it does not, 3 when none comes.
)"},
    {"watch", R"(  watch --port P [--baud B] [--id N] [--interval MS] [--ad] [--count K] [--all] [--csv] [--json]
      [--journal FILE] [--resume]
      Read periodically and print each RFV, CFV, SID or SZN reply (with --all
      every valid frame) with the local time, and the reply time of each
      answer. On exit a summary goes to stderr: replies, missing replies,
      min/median/max reply time. With --resume a port that hangs up (an
      adapter unplugged) is reopened when it comes back, under the same name,
      and reading goes on; a line on stderr tells each loss and return.
      Without it a hang-up ends the watch (exit 5). --csv: point,time,level,
      id,code,value,reply_ms; the first three as the console's history
      export writes them.
)"},
    {"scan", R"(  scan --port P [--baud B|all] [--ids LIST] [--ad] [--json] [--journal FILE]
      Send a read to each ID in LIST (default 1-99; "3,7,12" and "1-5,9" too)
      at the baud rate B (default 9600; all: 4800 to 115200) and print each
      gauge that answers: id, baud, level, reply_ms. Each ID gets as long as
      its request and reply take on the line, the 50 ms pause and the
      slowest gauge's think time so far. Exit 3 when none answers.
)"},
    {"simulate", R"(  simulate [--id N | --ids LIST] [--baud B] [--link PATH [--replace]] [--delay-ms MS]
           [--split-ms MS] [--noise N] [--bad-sum PERCENT] [--burst N] [--hangup-after N] [--noise-rate N]
           [--prefix HEX]
      Run a simulated gauge on a pseudo-terminal; its path is the first line.
      --ids 3,7,12 puts three gauges on the line, each with its own level
      and settings. --baud B makes the line that fast: replies take their
      time on it, and frames sent at another rate are not understood.
      --prefix HEX sends those bytes just before each reply (text in code
      page 936, say, to try the console's text mode).
)"},
};

// The literal starts with a newline, which puts a blank line between the command texts and this
// part.
const char *const ExitCodes = R"(
The device ID is 1 to 99, damping 0 to 9, the upload interval 0 to 99.
--journal FILE appends the console's journal lines to FILE: every frame sent
and chunk received in hex, each setting and its echo, a hang-up, the close.

A reply time (reply_ms) runs from the request handed to the port to the
reply chunk delivered: it includes the request's and the reply's bytes on
the line, the gauge's think time, the 50 ms pause that ends a chunk and the
delivery to levelctl, and nothing is taken off.

exit codes: 0 ok, 1 bad CFV value, 2 bad usage, 3 no reply in time,
            4 port did not open, 5 port hung up, 6 the echo differs from the setting
)";

// Joins the texts in table order, so the order of Help is the order on screen.
std::string Usage()
{
    std::string text = "usage: levelctl COMMAND [OPTIONS]\n       levelctl [COMMAND] --help | --version\n\n";
    for (const CommandHelp &h : Help)
        text += h.text;
    return text + ExitCodes;
}

// Returns null for a name without an entry. Main streams the result directly, so it asks only for
// names found in its command table, and each of those must have its text.
const char *HelpOf(const std::string &command)
{
    for (const CommandHelp &h : Help)
        if (command == h.name)
            return h.text;
    return nullptr;
}

// Matches the whole argument only; "--help=set" is not a request for help.
bool AsksForHelp(const std::string &arg) { return arg == "--help" || arg == "-h"; }

} // namespace

int Main(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    using Command = std::function<int(const std::vector<std::string> &, Io)>;
    // Static, so the map is built on the first call and reused.
    static const std::map<std::string, Command> commands = {
        {"frame", CmdFrame}, {"decode", CmdDecode}, {"ports", CmdPorts}, {"read", CmdRead},
        {"set", CmdSet},     {"watch", CmdWatch},   {"scan", CmdScan},   {"simulate", CmdSimulate},
    };
    // Comes first, as the tests below read args[0]. Usage goes to err here because no command was
    // given; when asked for, it goes to out with ExitOk.
    if (args.empty()) {
        err << Usage();
        return ExitUsage;
    }
    if (AsksForHelp(args[0]) || args[0] == "help") {
        out << Usage();
        return ExitOk;
    }
    if (args[0] == "--version") {
        // The pieces are joined at compile time, which works only while both macros are string
        // literals.
        out << "levelctl " LEVEL_VERSION "\n" LEVEL_LICENSE_NOTICE;
        return ExitOk;
    }
    const auto it = commands.find(args[0]);
    if (it == commands.end()) {
        // Echo() escapes and shortens the word, so control bytes in it do not reach the terminal.
        err << "levelctl: unknown command " << Echo(args[0]) << " (see levelctl --help)\n";
        return ExitUsage;
    }
    // Looks through all the remaining arguments before the command runs, so "set id 5 --help"
    // prints help and sends nothing. An option's value that reads "-h" counts as well.
    for (auto a = args.begin() + 1; a != args.end(); ++a) {
        if (AsksForHelp(*a)) {
            out << "usage: levelctl\n" << HelpOf(args[0]) << ExitCodes;
            return ExitOk;
        }
    }
    try {
        // The command gets its arguments without its own name. Only a UsageError is caught here;
        // other exceptions pass to the caller.
        return it->second(std::vector<std::string>(args.begin() + 1, args.end()), Io{in, out, err});
    } catch (const UsageError &e) {
        // Lets output already written appear before the message when both streams go to one
        // terminal.
        out.flush();
        err << "levelctl: " << e.what() << '\n';
        return ExitUsage;
    }
}

} // namespace levelctl
