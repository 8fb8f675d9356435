/*
 * Picks the command named by the first argument, parses the rest against that command's own
 * options and runs it with the caller's streams. One table, Commands, drives all of this: the
 * lookup, the parsing, the command list and each command's help are read from it, so a new command
 * needs an entry there and a function of the common signature. Help text is laid out by Qt's
 * command line parser and then cut and joined with fixed text. Every path ends in an exit code,
 * and a UsageError thrown by a command becomes a message on the error stream.
 */
#include "levelctl.h"
#include "commands.h"
#include "output.h"
#include "reasons.h"
#include "version.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iostream>

namespace levelctl {

namespace {

using Options = QList<QCommandLineOption>;

// A command's positional argument: its name in the parser's list (short: the
// parser lines the list up with the options alone), its form in the usage line.
struct Argument {
    QString name;
    QString description;
    // Shown as it stands in the usage line, where [HEX...] marks an argument that may be left out
    // or repeated. It enforces nothing: the commands count their positional arguments themselves,
    // as CmdFrame does.
    QString syntax;
};

// One row of the table below. The rows are filled by position, so a new member belongs at the end
// with a default, or every row has to change.
struct Command {
    const char *name;
    // Gets arguments that have already been parsed and returns the exit code, which Main passes on
    // unchanged.
    int (*run)(const Args &, Io);
    QString summary;     // its line in `levelctl --help`
    QString description; // under the usage line of `levelctl COMMAND --help`
    std::vector<Argument> arguments;
    // Without Help, which Main and HelpOf both put in front.
    Options options;
    // Null where the command runs. Otherwise CommandList leaves the command out and Main refuses
    // it with this text.
    const char *unavailable = nullptr; // why it does not run on this platform
};

// As QCommandLineParser::addHelpOption() has it, without Qt's own options
// (and without its -? on Windows: the same options everywhere).
const QCommandLineOption Help{{"h", "help"}, "Displays help on commandline options."};
// The options that work without a command; Main knows no others before a command's name.
const Options TopOptions{Help, {{"V", "version"}, "Displays version information."}};

#ifdef Q_OS_UNIX // src/sim has pseudo-terminals there
// Null makes the simulate row an ordinary, available command.
const char *const SimulateUnavailable = nullptr;
#else
const char *const SimulateUnavailable = "it needs a pseudo-terminal";
#endif

// Options shared by several commands. They must stay above Commands, which copies them while it is
// being built: objects in one source file are initialised in the order of their definitions.
const QCommandLineOption Port{{"p", "port"}, "The serial port (levelctl ports lists them); required.", "P"};
// The default here is only text. The value itself is given where a command reads the option, as
// CmdScan does with "9600", so the two have to be changed together.
const QCommandLineOption Baud{{"b", "baud"}, "The baud rate, 4800 to 115200 (default 9600).", "B"};
const QCommandLineOption Id{{"i", "id"}, "The device ID, 1 to 99 (default 1).", "N"};
const QCommandLineOption Timeout{"timeout", "The longest wait for a reply, 1 to 3600000 ms (default 1000).", "MS"};
const QCommandLineOption Json{"json", "One JSON object a line."};
const QCommandLineOption Journal{"journal", "Append the console's journal lines to FILE.", "FILE"};
const QCommandLineOption Ad{"ad", "Read the filtered level (readAD)."};

// The order of the rows is the order in the command list. Each row gives name, function, summary,
// description, arguments and options; a command without arguments still needs the empty braces, or
// its options would land in the wrong member. The descriptions are broken into lines by hand
// because HelpOf prints them as they are, while the option texts are laid out by the parser. A
// command whose option means something different from the shared one defines its own, as scan does
// for a baud rate that may also be "all".
const std::vector<Command> Commands{
    {"frame",
     CmdFrame,
     "Build a command frame.",
     "Build a command frame and print its 10 bytes as hex, or with --text its\n"
     "first 8 characters. Any value is built, as the console's frame builder does.",
     {{"KEYWORD", "setID, setDamping, setUploadTimer, read or readAD (case is ignored).", "KEYWORD"}},
     {{{"i", "id"}, "The device ID (default 1).", "N"},
      {"damping", "The damping (default 1).", "D"},
      {"interval", "The upload interval (default 0).", "I"},
      {"text", "Print the frame's first 8 characters, not its hex."}}},
    {"decode",
     CmdDecode,
     "Decode the reply frames in chunks of hex bytes.",
     "Find and decode the reply frames in one chunk of hex bytes; with no HEX, one\n"
     "chunk per line of standard input. A chunk without a valid frame prints\n"
     "\"no frame\".",
     {{"HEX", "The chunk's bytes (2A 52, 2A52 or 2a52), 4096 at most.", "[HEX...]"}},
     {Json}},
    {"ports", CmdPorts, "List the serial ports.", "List the serial ports, one a line.", {}, {}},
    {"read",
     CmdRead,
     "Read the level once.",
     "Send one read and print the first valid reply with its reply time.",
     {},
     {Port, Baud, Id, Ad, Timeout, Json, Journal}},
    {"set",
     CmdSet,
     "Send a setting and check its echo.",
     "Send a setting and print its echo. The echo confirms it when its code fits\n"
     "(SID for id, SZN for damping and upload), its value is VALUE and its ID the\n"
     "one addressed (for id the new one; the upload frame addresses none, so any\n"
     "ID). Exit 6 when it does not, 3 when none comes.",
     {{"SETTING", "The setting: the device ID (1 to 99), the damping (0 to 9) or the upload interval (0 to 99).",
       "id|damping|upload"},
      {"VALUE", "The setting's new value.", "VALUE"}},
     {Port, Baud, Id, Timeout, Json, Journal}},
    {"watch",
     CmdWatch,
     "Read periodically.",
     "Read periodically and print each RFV, CFV, SID or SZN reply of the gauge\n"
     "addressed (with --all every valid frame) with the local time, and the reply\n"
     "time of each answer the line proves; another ID's reply is named on stderr.\n"
     "On exit a summary goes to stderr: replies paired, unpaired, requests\n"
     "unanswered, min/median/max reply time. With --resume a port that hangs up (an adapter unplugged) is\n"
     "reopened when it comes back, under the same name, and reading goes on; a\n"
     "line on stderr tells each loss and return. Without it a hang-up ends the\n"
     "watch (exit 5). --csv: point,time,level,id,code,value,reply_ms; the first\n"
     "three as the console's history export writes them. --ids reads several\n"
     "gauges in turn, the next after the reply or the timeout of the one before,\n"
     "and gives the summary per ID.",
     {},
     {Port,
      Baud,
      Id,
      {"ids", "Read these gauges in turn, one read each a round (3,7,12 or 1-5,9); not with --id.", "LIST"},
      {"interval", "The time between reads (with --ids between rounds), 10 to 3600000 ms (default 1000).", "MS"},
      Ad,
      {"count", "End after K replies (default 0: until Ctrl-C).", "K"},
      {"all", "Print every valid frame, those of no known code too."},
      {"csv", "One CSV row a reply, after a header."},
      Json,
      Timeout,
      Journal,
      {"resume", "Wait for a port that hangs up to come back, and go on."}}},
    {"scan",
     CmdScan,
     "Find the gauges on a line.",
     "Send a read to each ID in LIST at the baud rate B and print each gauge that\n"
     "answers: id, baud, level, reply_ms. Each ID gets as long as its request and\n"
     "reply take on the line, the 50 ms pause and 2 ms for the delivery; a gauge\n"
     "that thinks longer is found on the next ID's turn. Replies from IDs not\n"
     "scanned are named on stderr. Exit 3 when none answers.",
     {},
     {Port,
      {{"b", "baud"}, "The baud rate, 4800 to 115200, or all: each of 4800 to 115200 (default 9600).", "B|all"},
      {"ids", "The IDs to read (default 1-99; 3,7,12 and 1-5,9 too).", "LIST"},
      Ad,
      Json,
      Journal}},
    {"commission",
     CmdCommission,
     "Commission a series of gauges by a plan.",
     "Commission the gauges of PLAN.csv one after another on one line: for each\n"
     "row wait for the next gauge, send its ID, damping and upload interval, each\n"
     "confirmed by its echo (an empty cell leaves that setting alone), then read it\n"
     "once at its new ID; one line per row. A row passes (result 合格) when every\n"
     "setting is confirmed and a level is read, else fails (不合格) at its first\n"
     "failed step. --next enter asks on stderr for each gauge and waits for Enter.\n"
     "--next auto scans the line first and starts only when exactly one gauge\n"
     "answers, then for each later row waits until the gauge just done no longer\n"
     "answers at its ID and sends the ID frame once a second until a gauge echoes\n"
     "it; it stops at a row whose ID is not confirmed. The ID and upload frames\n"
     "carry no address: every gauge on the line takes them. A bad plan (unknown\n"
     "column, ID outside 1-99, damping outside 0-9, upload outside 0-99, an ID\n"
     "given twice) is refused before anything is sent. Exit 0 when every row\n"
     "passes, 6 when a setting was answered with another value, 3 when something\n"
     "went unanswered (or --wait ran out, or no gauge answered the scan), 2 for a\n"
     "bad plan or more than one gauge on the line with --next auto.",
     {{"PLAN", "CSV in UTF-8: a header naming the columns (id, damping, upload), one row per gauge.", "PLAN.csv"}},
     {Port,
      Baud,
      {"next", "How the next gauge comes: enter (default) or auto.", "enter|auto"},
      {"wait", "With --next auto, the longest wait for each gauge, 1 to 86400 s (default 120).", "S"},
      Json,
      Journal}},
    {"report",
     CmdReport,
     "Make the commissioning report from journal files.",
     "Make the commissioning report (PDF) from one or more journal files, the\n"
     "console's or levelctl's (files that continue one another are joined), as\n"
     "the console's report button makes it: the settings with their echoes, the\n"
     "verdict, the level figures and chart, the end of the log; one section a\n"
     "gauge and a table of all where the journal holds several IDs. A file that\n"
     "is not a journal is refused with its line (exit 2); journal lines that\n"
     "cannot be placed are counted on stderr. Prints a line for each gauge:\n"
     "id, verdict (pass or fail), levels, settings, confirmed. Exit 8 when the\n"
     "report cannot be written.",
     {{"JOURNAL", "A journal file (several: one session's files, or several sessions).", "JOURNAL..."}},
     {{{"o", "output"}, "The report to write (PDF); required.", "REPORT"},
      {"customer", "客户: the customer.", "T"},
      {"site", "现场: the site.", "T"},
      {"tag", "位号: the gauge's tag.", "T"},
      {"serial", "仪表序列号: the gauge's serial number.", "T"},
      {"operator", "调试人员: who commissioned it.", "T"},
      {"note", "备注: a note.", "T"}}},
    {"simulate",
     CmdSimulate,
     "Run a simulated gauge on a pseudo-terminal.",
     "Run a simulated gauge on a pseudo-terminal; its path is the first line.\n"
     "--ids 3,7,12 puts three gauges on the line, each with its own level and\n"
     "settings. --baud B makes the line that fast: replies take their time on it,\n"
     "and frames sent at another rate are not understood. --line N is a\n"
     "production line: N gauges one after another, each at --id (default 1); each\n"
     "leaves once it has answered a read after taking an ID, and the next comes a\n"
     "second later.",
     {},
     {{{"i", "id"}, "The gauge's ID, 0 to 99 (default 1).", "N"},
      {"ids", "A gauge for each ID (3,7,12 or 1-5,9), all on the one line; not with --id.", "LIST"},
      {"line", "N gauges, 1 to 99, that come onto the line one after another; not with --ids.", "N"},
      {{"b", "baud"},
       "The line's speed: 4800, 9600, 19200, 38400, 57600 or 115200 (default: any, and bytes take no time).",
       "B"},
      {"link", "Make PATH a symbolic link to the terminal.", "PATH"},
      {"replace", "Replace what is at PATH (never a directory)."},
      {"delay-ms", "The think time before each reply, 0 to 60000 ms (default 10).", "MS"},
      {"split-ms", "A pause after the first 8 bytes of each reply, 0 to 60000 ms (default 0).", "MS"},
      {"noise", "Stray bytes before each reply, 0 to 4096 (default 0).", "N"},
      {"bad-sum", "The share of replies with a wrong checksum, 0 to 100 (default 0).", "PERCENT"},
      {"burst", "Level frames in each reply, 1 to 256 (default 1).", "N"},
      {"hangup-after", "Hang up after N replies (default 0: never).", "N"},
      {"noise-rate", "Random bytes a second, sent all the time, 0 to 1000000 (default 0).", "N"},
      {"prefix", "Bytes sent just before each reply (text in code page 936, say).", "HEX"}},
     SimulateUnavailable},
};

// Ends both the general help and the help of each command. The raw string starts with a line
// break, which sets it off from the text before it. The exit codes are written out by hand, so a
// change to one of the Exit constants has to be made here too.
const char *const Notes = R"(
The device ID is 1 to 99, damping 0 to 9, the upload interval 0 to 99.
--journal FILE appends the console's journal lines to FILE: every frame sent
and chunk received in hex, each setting and its echo, a hang-up, the close.
FILE must be a regular file or not yet exist (a FIFO or a device is refused).

A reply time (reply_ms) runs from the request handed to the port to the
reply chunk delivered: it includes the request's and the reply's bytes on
the line, the gauge's think time, the 50 ms pause that ends a chunk and the
delivery to levelctl, and nothing is taken off. A reply is paired with a
request only where the line proves it: of the kind asked for, from the ID
addressed, no sooner than the line allows and not taken by an earlier reply;
where several requests fit, it is unpaired and has no reply time.

exit codes: 0 ok, 1 bad CFV value, 2 bad usage, 3 no reply in time,
            4 port did not open, 5 port hung up, 6 the echo differs from the setting,
            7 the journal could not be written,
            8 the report could not be written (report: 2 also for a file that is no journal)
)";

// The parser's own list of these options and arguments: its help after the usage line.
QString Listing(const Options &options, const std::vector<Argument> &arguments = {})
{
    // This parser only formats: it never sees the command line, which Args::Parse handles.
    QCommandLineParser parser;
    parser.addOptions(options);
    for (const Argument &a : arguments)
        parser.addPositionalArgument(a.name, a.description, a.syntax);
    // The help text begins with a usage line naming the executable, then a blank line. Cutting
    // just past the first double line break drops that line, so callers can write their own, and
    // leaves text that starts at the "Options:" heading.
    const QString help = parser.helpText();
    return help.mid(help.indexOf("\n\n") + 2);
}

// A list under a heading of its own.
QString Section(const QString &heading, const QString &listing)
{
    // Swaps the listing's first line, the parser's own heading, for the one given. With "Options:"
    // the line break is at index 8, so the copy starts at index 9, the first option. A listing
    // without a line break would be kept whole, since indexOf then gives -1.
    return heading + '\n' + listing.mid(listing.indexOf('\n') + 1);
}

// The commands that run here, in two columns as the parser sets out options
// (as wide on every platform).
QString CommandList()
{
    // Measured over all the commands, even those not listed here. The longest name, commission,
    // has 10 characters, so names are padded to 12 and each summary starts after 14 characters,
    // the indent of two included.
    qsizetype width = 0;
    for (const Command &c : Commands)
        width = std::max(width, qsizetype(qstrlen(c.name)));
    QString list = "Commands:\n";
    // An unavailable command is hidden from the list, but Find still returns it, so that typing it
    // gives the reason and not "unknown command".
    for (const Command &c : Commands)
        if (!c.unavailable)
            list += "  " + QString(c.name).leftJustified(width + 2) + c.summary + '\n';
    return list;
}

// The general help. The shared options are listed from the same objects that the table uses, so
// their wording here and in a command's own help cannot differ.
std::string Usage()
{
    const QString text = "Usage: levelctl COMMAND [options]\n"
                         "The liquid-level gauge protocol on the command line: builds and decodes the\n"
                         "gauge's frames and talks to gauges on a serial port.\n\n" +
                         Listing(TopOptions) + '\n' + CommandList() + '\n' +
                         Section("Options of read, set and watch:", Listing({Port, Baud, Id, Timeout, Json, Journal})) +
                         "scan and commission take --port, --baud, --json and --journal of these.\n"
                         "\nlevelctl COMMAND --help lists a command's own options.\n";
    // Converted to UTF-8 before the plain Notes are added.
    return text.toStdString() + Notes;
}

// The help of one command: its usage line, description, options and arguments, then the notes.
std::string HelpOf(const Command &c)
{
    QString usage = QStringLiteral("Usage: levelctl %1 [options]").arg(c.name);
    // For decode this gives "Usage: levelctl decode [options] [HEX...]".
    for (const Argument &a : c.arguments)
        usage += ' ' + a.syntax;
    // The same list of options that Main parses with, so the help names just what the command
    // accepts.
    return (usage + '\n' + c.description + "\n\n" + Listing(Options{Help} + c.options, c.arguments)).toStdString() +
           Notes;
}

// Compares whole names, case included: neither "Read" nor "rea" finds read. The pointer leads into
// the constant table and stays valid while the program runs; null means that there is no such
// command.
const Command *Find(const std::string &name)
{
    for (const Command &c : Commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace

// Expects the arguments without the program's name, so args[0] is the command or a top-level
// option. Help that was asked for goes to out with ExitOk, while complaints go to err with
// ExitUsage, so a script reading the output does not take an error for a result.
int Main(const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    // levelctl speaks English, the reasons of the libraries included.
    level::SetReasonLanguage(level::Language::English);
    // A call without arguments is a usage error, so unlike "help" it writes the same text to err.
    // Returning here also makes the uses of args[0] below valid.
    if (args.empty()) {
        err << Usage();
        return ExitUsage;
    }
    if (args[0] == "help") {
        out << Usage();
        return ExitOk;
    }
    // A lone "-" is not taken for an option; it goes on to Find and ends as an unknown command.
    if (args[0].size() > 1 && args[0][0] == '-') {
        // Only the top-level options are known at this point, so a command's options have to
        // follow its name.
        const Result<Args> top = Args::Parse(args, TopOptions);
        if (!top) {
            err << "levelctl: " << top.error() << '\n';
            return ExitUsage;
        }
        // Checked first: with both --help and --version given, the help is printed. If neither is
        // set, control goes on to Find, and as no command starts with a dash the call ends there
        // as unknown.
        if (top->has("help")) {
            out << Usage();
            return ExitOk;
        }
        if (top->has("version")) {
            // Joined by the compiler, so both macros have to be string literals.
            out << "levelctl " LEVEL_VERSION "\n" LEVEL_LICENSE_NOTICE;
            return ExitOk;
        }
    }
    const Command *command = Find(args[0]);
    if (!command) {
        err << "levelctl: unknown command " << Echo(args[0]) << " (see levelctl --help)\n";
        return ExitUsage;
    }
    // Comes before the parsing, so on such a platform even simulate --help answers with the reason
    // and ExitUsage.
    if (command->unavailable) {
        err << "levelctl: " << command->name << " is not available on this platform: " << command->unavailable << '\n';
        return ExitUsage;
    }
    // The command's name is dropped before parsing: of "read", "--id", "3" only "--id" and "3" are
    // left, so the name does not turn up among the positional arguments.
    const Result<Args> parsed =
        Args::Parse(std::vector<std::string>(args.begin() + 1, args.end()), Options{Help} + command->options);
    if (!parsed) {
        err << "levelctl: " << parsed.error() << '\n';
        return ExitUsage;
    }
    // Answered before the command runs, so scan --help works without the --port that CmdScan
    // insists on.
    if (parsed->has("help")) {
        out << HelpOf(*command);
        return ExitOk;
    }
    // Commands report bad input by throwing UsageError from wherever they find it. Only that type
    // is caught; any other exception passes to the caller of Main.
    try {
        return command->run(*parsed, Io{in, out, err});
    } catch (const UsageError &e) {
        // A command may have printed results before it threw, as decode does when a later input
        // line is bad. Flushing first puts those results ahead of the message when both streams go
        // to one place.
        out.flush();
        err << "levelctl: " << e.what() << '\n';
        return ExitUsage;
    }
}

} // namespace levelctl
