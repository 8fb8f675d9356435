// The commands that talk to a port: ports, read, set, watch, simulate.
#include "commands.h"
#include "levelcsv.h"
#include "levelctl.h"
#include "output.h"
#include "port.h"
#include "protocol.h"
#include "quitsignals.h"
#include "serial.h"
#include "sim.h"
#include "version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

namespace levelctl {

namespace {

Q_LOGGING_CATEGORY(lcCli, "level.cli", QtInfoMsg)

} // namespace

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "levelctl";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(LEVEL_VERSION)); // the journal's head says it
    }
    return *QCoreApplication::instance();
}

bool SendFrame(TComm &comm, const char *keyword, std::int32_t id, std::int32_t damping, std::int32_t interval)
{
    level::BuildRequest(keyword, id, damping, interval);
    const bool sent = comm.WriteBytes(level::CmdBuffer, level::CmdLength);
    if (!sent)
        qCDebug(lcCli) << "the" << keyword << "frame was not sent";
    return sent;
}

namespace {

struct PortOptions {
    QString port;
    qint32 baud;
    std::int32_t id;
    int timeoutMs;
    bool json;
    QString journal; // empty: none
};

PortOptions CommonPortOptions(const Args &args)
{
    if (!args.has("port"))
        throw UsageError("--port P is required (see levelctl ports)");
    // The console's ranges: a two-character field holds no more, and the gauge
    // misreads what does not fit (100 is device 10).
    return {QString::fromStdString(args.value("port", "")),
            args.bounded("baud", 9600, 4800, 115200),
            args.bounded("id", 1, 1, 99),
            args.bounded("timeout", 1000, 1, 3600000),
            args.has("json"),
            QString::fromStdString(args.value("journal", ""))};
}

std::string Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString(); }

bool IsLevel(const level::ReplyFrame &f) { return level::CarriesLevel(level::ReplyCodeOf(f)); }

// One open port, its event loop and the outcome of a command on it.
class Session {
public:
    Session(const PortOptions &o, Io io)
        : io_(io), json_(o.json), pairing(level::ChunkPauseMs, o.timeoutMs), journalFile_(o.journal)
    {
        App();
        comm_.CommName = o.port;
        comm_.BaudRate = o.baud;
        QObject::connect(&comm_, &TComm::OnReceiveData, [this](QObject *, const char *buf, quint16 len) {
            chunkAt_ = level::RequestPairing::Clock::now();
            try {
                level::ScanChunkAt(reinterpret_cast<const std::uint8_t *>(buf), len,
                                   [&](std::size_t at, const level::ReplyFrame &f) {
                                       // As the console's log: the whole chunk for each frame in it.
                                       journal_.rx(buf, len);
                                       journalEcho(f);
                                       onFrame(at, f);
                                   });
            } catch (const level::ConversionError &e) {
                onConversionError(e.what());
            }
        });
        // A lost port ends the command with its own exit code, so a script can
        // tell it from a gauge that does not answer; or, with resume, the
        // command waits for it to come back.
        QObject::connect(&comm_, &TComm::PortHungUp, [this] {
            journal_.hungUp(comm_.CommName);
            io_.out.flush();
            if (!comm_.Reconnect) {
                io_.err << "levelctl: the port hung up\n";
                finish(ExitHangUp);
                return;
            }
            io_.err << "levelctl: " << Now() << " the port hung up; waiting for it to come back\n" << std::flush;
        });
        QObject::connect(&comm_, &TComm::PortReopened, [this] {
            journal_.returned(comm_.CommName);
            io_.out.flush();
            io_.err << "levelctl: " << Now() << " the port is back\n" << std::flush;
        });
        QObject::connect(&journal_, &Journal::failed, [this](const QString &reason) { journalFailed(reason); });
    }

    // False (after the message) when the port does not open.
    bool open()
    {
        try {
            comm_.OpenPort();
        } catch (const CommError &e) {
            io_.err << "串口打开失败: " << e.what() << '\n';
            return false;
        }
        if (!journalFile_.isEmpty())
            journal_.startInFile(journalFile_, comm_.CommName, comm_.BaudRate);
        return true;
    }

    // A request whose answer is timed.
    bool send(const char *keyword, std::int32_t id, std::int32_t damping, std::int32_t interval)
    {
        // Timed from before the hand-over: once the port has the frame, the
        // gauge may answer before this thread runs again.
        const auto at = level::RequestPairing::Clock::now();
        if (!write(keyword, id, damping, interval))
            return false;
        pairing.sent(at);
        return true;
    }

    // A frame sent, and its line in the journal.
    bool write(const char *keyword, std::int32_t id, std::int32_t damping, std::int32_t interval)
    {
        if (!SendFrame(comm_, keyword, id, damping, interval))
            return false;
        journal_.tx(level::CmdBuffer, level::CmdLength);
        return true;
    }

    int run()
    {
        if (!done_)
            QCoreApplication::exec();
        comm_.ClosePort();
        io_.out.flush();
        endJournal();
        return code_;
    }

    // The journal's last lines, and its failure if that has not been said.
    void endJournal()
    {
        if (!journal_.active() && journal_.failure().isEmpty())
            return;
        journal_.closed(comm_.CommName);
        journal_.end();
        if (!journal_.failure().isEmpty())
            journalFailed(journal_.failure());
    }

    void finish(int code)
    {
        if (done_)
            return;
        done_ = true;
        code_ = code;
        QCoreApplication::exit(code);
    }

    // The reply time of the frame being printed, when it answers a request.
    std::optional<double> replyMs() const { return replyMs_; }

    std::function<bool(std::size_t, const level::ReplyFrame &)> wanted; // true: print it
    std::function<bool(const level::ReplyFrame &)> answers = IsLevel;   // the frames that answer a request
    std::function<void()> printed;                                      // after each printed frame
    std::function<std::string(std::size_t, const level::ReplyFrame &)> format;
    std::function<void(const std::string &)> conversionError;

    std::optional<level::SentSetting> setting; // judges the echoes in the journal

    bool awaitsEcho = false; // a setting: no answer in time is journalled as such
    TComm comm_;
    Journal journal_;
    Io io_;
    bool json_;
    level::RequestPairing pairing;

private:
    void journalEcho(const level::ReplyFrame &f)
    {
        const level::ReplyCode c = level::ReplyCodeOf(f);
        if (c != level::ReplyCode::SID && c != level::ReplyCode::SZN)
            return;
        EchoVerdict verdict = EchoVerdict::Unjudged;
        if (setting)
            verdict = level::CheckEcho(*setting, f) == level::EchoVerdict::Confirmed ? EchoVerdict::Confirmed
                                                                                     : EchoVerdict::Differs;
        journal_.echo(QString::fromLatin1(level::ReplyCodeName(c)), QString::fromLatin1(level::ReplyIdText(f).c_str()),
                      QString::fromLatin1(level::ReplyValueText(f).c_str()), verdict);
    }
    void journalFailed(const QString &reason)
    {
        if (std::exchange(journalFailureSaid_, true))
            return;
        io_.err << "levelctl: " << reason.toStdString() << '\n';
    }

    void onFrame(std::size_t at, const level::ReplyFrame &f)
    {
        if (done_ || (wanted && !wanted(at, f)))
            return;
        replyMs_ = answers && answers(f) ? pairing.replied(chunkAt_) : std::nullopt;
        const std::string line =
            format ? format(at, f) : FrameLine(at, f, json_, level::UserDecimalSeparator(), replyMs_);
        io_.out << line << '\n';
        io_.out.flush();
        if (printed)
            printed();
    }
    void onConversionError(const std::string &what)
    {
        if (done_)
            return;
        if (conversionError) {
            conversionError(what);
            return;
        }
        io_.out << ErrorLine(what, json_) << '\n';
        finish(ExitConversion);
    }

    bool done_ = false;
    int code_ = ExitOk;
    level::RequestPairing::Clock::time_point chunkAt_;
    std::optional<double> replyMs_;
    QString journalFile_;
    bool journalFailureSaid_ = false;
};

void ExitAfter(Session &s, int ms, Io io)
{
    QTimer::singleShot(ms, QCoreApplication::instance(), [&s, ms, io] {
        io.out.flush();
        io.err << "levelctl: no reply within " << ms << " ms\n";
        if (s.awaitsEcho)
            s.journal_.unanswered();
        s.finish(ExitTimeout);
    });
}

} // namespace

int CmdPorts(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("ports takes no arguments");
    App();
    QStringList names;
    CollectSerialPortNames(names);
    for (const QString &n : names)
        io.out << n.toStdString() << '\n';
    return ExitOk;
}

int CmdRead(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("read takes no positional arguments");
    const PortOptions o = CommonPortOptions(args);
    Session s(o, io);
    if (!s.open())
        return ExitOpenFailed;
    s.wanted = [](std::size_t, const level::ReplyFrame &f) { return IsLevel(f); };
    s.printed = [&s] { s.finish(ExitOk); };
    if (!s.send(args.has("ad") ? "readAD" : "read", o.id, 1, 0)) {
        io.err << "levelctl: the port refused the frame\n";
        return ExitHangUp;
    }
    ExitAfter(s, o.timeoutMs, io);
    return s.run();
}

int CmdSet(const Args &args, Io io)
{
    if (args.positional().size() != 2)
        throw UsageError("set takes id|damping|upload and a VALUE");
    const std::string what = args.positional()[0];
    const std::int32_t value = ParseInt32(args.positional()[1], "VALUE").value();
    const PortOptions o = CommonPortOptions(args);
    const char *keyword = nullptr;
    std::int32_t id = o.id, damping = 1, interval = 0;
    if (what == "id") {
        keyword = "setID";
        id = InRange(value, "set id", 1, 99).value();
    } else if (what == "damping") {
        keyword = "setDamping";
        damping = InRange(value, "set damping", 0, 9).value();
    } else if (what == "upload") {
        keyword = "setUploadTimer";
        interval = InRange(value, "set upload", 0, 99).value();
    } else {
        throw UsageError("set: unknown setting " + Echo(what) + " (id, damping or upload)");
    }
    const level::SentSetting sent = *level::SettingOf(keyword, id, damping, interval);
    Session s(o, io);
    if (!s.open())
        return ExitOpenFailed;
    // The first echo decides, whether it confirms the setting or not.
    s.setting = sent;
    s.wanted = [&sent](std::size_t, const level::ReplyFrame &f) {
        return level::CheckEcho(sent, f) != level::EchoVerdict::NotAnEcho;
    };
    s.printed = [&] { s.finish(ExitOk); };
    std::optional<level::ReplyFrame> echo;
    s.format = [&](std::size_t at, const level::ReplyFrame &f) {
        echo = f;
        return FrameLine(at, f, o.json, level::UserDecimalSeparator());
    };
    s.journal_.setting(QString::fromLatin1(keyword), sent.value);
    s.awaitsEcho = true;
    if (!s.send(keyword, id, damping, interval)) {
        io.err << "levelctl: the port refused the frame\n";
        return ExitHangUp;
    }
    ExitAfter(s, o.timeoutMs, io);
    const int rc = s.run();
    if (rc != ExitOk || !echo || level::CheckEcho(sent, *echo) == level::EchoVerdict::Confirmed)
        return rc;
    const std::string sentId = sent.what == level::Setting::UploadInterval
                                   ? "any ID"
                                   : "ID " + std::string(level::FrameField(sent.deviceId).data(), 2);
    io.err << "levelctl: the echo does not confirm the setting: sent " << level::ExpectedEchoValue(sent) << " to "
           << sentId << ", echo " << level::ReplyCodeName(level::ReplyCodeOf(*echo)) << " "
           << EscapedText(level::ReplyValueText(*echo)) << " from ID " << EscapedText(level::ReplyIdText(*echo))
           << '\n';
    return ExitEchoDiffers;
}

int CmdWatch(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("watch takes no positional arguments");
    if (args.has("csv") && args.has("json"))
        throw UsageError("--csv and --json do not go together");
    const PortOptions o = CommonPortOptions(args);
    const int interval = args.bounded("interval", 1000, 10, 3600000);
    const int count = args.bounded("count", 0, 0, 2147483647);
    const bool csv = args.has("csv");
    const char *keyword = args.has("ad") ? "readAD" : "read";

    Session s(o, io);
    s.comm_.Reconnect = args.has("resume");
    if (!s.open())
        return ExitOpenFailed;
    // Line noise makes frames of no known code now and then.
    if (!args.has("all"))
        s.wanted = [](std::size_t, const level::ReplyFrame &f) {
            return level::ReplyCodeOf(f) != level::ReplyCode::None;
        };
    const char sep = level::UserDecimalSeparator();
    qint64 points = 0; // rows with a level, numbered as the console numbers its history
    s.format = [&](std::size_t at, const level::ReplyFrame &f) -> std::string {
        if (csv) {
            // The console's history export and these rows share their first columns.
            const std::optional<double> carried = level::ReplyLevel(f);
            const QDateTime now = QDateTime::currentDateTime();
            const QByteArray head = carried ? LevelCsvRow(++points, now, *carried) : "," + LevelCsvTime(now) + ",";
            const auto ms = s.replyMs();
            return head.toStdString() + "," + CsvField(level::ReplyIdText(f)) + "," +
                   level::ReplyCodeName(level::ReplyCodeOf(f)) + "," + CsvField(level::ReplyValueText(f)) + "," +
                   (ms ? MsText(*ms) : std::string());
        }
        return FrameLine(at, f, o.json, sep, s.replyMs(), Now());
    };
    int seen = 0;
    bool errors = false;
    s.printed = [&] {
        if (count > 0 && ++seen >= count)
            s.finish(ExitOk);
    };
    // An error line is a reply too: it counts, and the watch goes on.
    s.conversionError = [&](const std::string &what) {
        errors = true;
        if (csv)
            io.err << "levelctl: " << EscapedText(what) << '\n';
        else
            io.out << ErrorLine(what, o.json, Now()) << '\n';
        io.out.flush();
        s.printed();
    };
    if (csv)
        io.out << LevelCsvHeader().toStdString() << ",id,code,value,reply_ms\n" << std::flush;

    QuitOnTerminationSignals();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { s.send(keyword, o.id, 1, 0); });
    s.send(keyword, o.id, 1, 0);
    tick.start(interval);
    const int rc = s.run();
    s.pairing.expire(level::RequestPairing::Clock::now());
    io.err << "levelctl: " << SummaryText(s.pairing.summary()) << '\n';
    return rc == ExitOk && errors ? ExitConversion : rc;
}

int CmdSimulate(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("simulate takes no positional arguments");
    SimOptions opt;
    if (args.has("id") && args.has("ids"))
        throw UsageError("--id and --ids do not go together");
    opt.ids = args.has("ids") ? ParseIdList(args.value("ids", ""), "--ids", 0, 99).value()
                              : std::vector<std::int32_t>{args.bounded("id", 1, 0, 99)};
    if (args.has("baud")) {
        opt.baud = args.bounded("baud", 9600, 4800, 115200);
        if (std::find(std::begin(BaudRates), std::end(BaudRates), opt.baud) == std::end(BaudRates))
            throw UsageError("--baud: " + std::to_string(opt.baud) +
                             " is not one of 4800, 9600, 19200, 38400, 57600, 115200");
    }
    opt.delayMs = args.bounded("delay-ms", 10, 0, 60000);
    opt.splitMs = args.bounded("split-ms", 0, 0, 60000);
    opt.noise = args.bounded("noise", 0, 0, 4096);
    opt.badSumPercent = args.bounded("bad-sum", 0, 0, 100);
    opt.burst = args.bounded("burst", 1, 1, 256);
    opt.hangupAfter = args.bounded("hangup-after", 0, 0, 2147483647);
    opt.noiseRate = args.bounded("noise-rate", 0, 0, 1000000);
    const Result<std::string> prefix = ParseHexBytes(args.value("prefix", ""));
    if (!prefix)
        throw UsageError("--prefix: " + prefix.error());
    opt.prefix = QByteArray::fromStdString(*prefix);
    const QString link = QString::fromStdString(args.value("link", ""));
    if (args.has("replace") && link.isEmpty())
        throw UsageError("--replace goes with --link PATH");
    // What is there may be the user's own (a link to a file, a file): it is
    // replaced only when asked, and a directory never.
    const QFileInfo there(link);
    if (!link.isEmpty() && there.isDir() && !there.isSymLink())
        throw UsageError("--link: " + EscapedText(link.toStdString()) + " is a directory");
    if (!link.isEmpty() && (there.exists() || there.isSymLink()) && !args.has("replace"))
        throw UsageError("--link: " + EscapedText(link.toStdString()) + " exists (--replace replaces it)");

    App();
    SimulatedGauge gauge(opt);
    QString error;
    if (!gauge.start(&error)) {
        io.err << "levelctl: no pseudo-terminal: " << error.toStdString() << '\n';
        return ExitOpenFailed;
    }
    // Before the path is printed: whoever reads it may signal at once.
    QuitOnTerminationSignals();
    if (!link.isEmpty()) {
        if (args.has("replace"))
            QFile::remove(link);
        if (!QFile::link(gauge.portPath(), link)) {
            io.err << "levelctl: cannot make the link " << link.toStdString() << '\n';
            return ExitUsage;
        }
    }
    io.out << gauge.portPath().toStdString() << '\n' << std::flush;
    QObject::connect(&gauge, &SimulatedGauge::log, [&](const QString &line) {
        io.err << QDateTime::currentDateTime().toString("hh:mm:ss.zzz ").toStdString() << line.toStdString() << '\n';
    });
    QObject::connect(&gauge, &SimulatedGauge::hungUp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    gauge.stop();
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == gauge.portPath())
        QFile::remove(link);
    return ExitOk;
}

} // namespace levelctl
