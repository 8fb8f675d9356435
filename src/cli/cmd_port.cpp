// The commands that talk to a port: ports, read, set, watch, simulate.
#include "bustable.h"
#include "buswatch.h"
#include "commands.h"
#include "endrequests.h"
#include "levelcsv.h"
#include "levelctl.h"
#include "output.h"
#include "port.h"
#include "protocol.h"
#include "reasons.h"
#include "savefile.h"
#include "sim.h"
#include "uUtils.h"
#include "version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

namespace levelctl {

QCoreApplication &App()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are static. The object is made on the first call, is left alive until the process ends, and
    // an application that already exists is used as it is.
    static int argc = 1;
    static char name[] = "levelctl";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(LEVEL_VERSION)); // the journal's head says it
#ifdef LC_MESSAGES
        // Qt has set the whole locale from the environment; the system's
        // reasons stay English, as all of levelctl's messages are.
        std::setlocale(LC_MESSAGES, "C");
#endif
    }
    return *QCoreApplication::instance();
}

std::string Now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz").toStdString(); }

// The ID field comes off the line and can hold any bytes, so it is escaped before it is shown.
std::string IdText(const std::string &id) { return EscapedText(id); }

PortJob::PortJob(const QString &port, qint32 baud, const QString &journal, Io io_) : io(io_), journalFile_(journal)
{
    App();
    session.comm().CommName = port;
    session.comm().BaudRate = baud;
    session.setJournalFile(journal);
    session.listen();
    // A lost port ends the command with its own exit code, so a script can
    // tell it from a gauge that does not answer; or, with Reconnect, the
    // command waits for it to come back.
    QObject::connect(&session, &GaugeSession::linkLost, [this] {
        io.out.flush();
        // Read when the link is lost, not when the handler is connected, so a command can still
        // set Reconnect after making the job.
        if (!session.comm().Reconnect) {
            io.err << "levelctl: the port hung up\n";
            finish(ExitHangUp);
            return;
        }
        io.err << "levelctl: " << Now() << " the port hung up; waiting for it to come back\n" << std::flush;
    });
    QObject::connect(&session, &GaugeSession::linkBack, [this] {
        io.out.flush();
        io.err << "levelctl: " << Now() << " the port is back\n" << std::flush;
    });
    // A journal that cannot be written is reported, but the command goes on.
    QObject::connect(&session, &GaugeSession::journalFailed,
                     [this] { journalFailed(session.journal().failureDetail()); });
}

int PortJob::open()
{
    QString why;
    // A FIFO would hold the journal until someone reads it, and a device or
    // a folder keeps nothing.
    if (!journalFile_.isEmpty() && InspectSaveTarget(journalFile_, &why) == SaveTarget::NotAFile) {
        journalFailed({journalFile_, why});
        return ExitJournal;
    }
    if (session.open(&why))
        return ExitOk;
    io.err << "levelctl: cannot open the port: " << why.toStdString() << '\n';
    return ExitOpenFailed;
}

int PortJob::run()
{
    // finish() may have been called before the loop starts, and QCoreApplication::exit() does
    // nothing then; entering exec() afterwards would wait for an end that has already been given.
    if (!done_)
        QCoreApplication::exec();
    io.out.flush();
    // Closing comes before the journal is ended and its failure looked up, so trouble with the
    // last entries is still reported.
    session.close(endCause_);
    Journal &journal = session.journal();
    journal.end(); // a stalled file is given up within a second
    if (!journal.failure().isEmpty())
        journalFailed(journal.failureDetail());
    return code_;
}

void PortJob::finishOnEndRequests()
{
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, &session, [this](const QString &cause) {
        // The cause is kept for run(), which hands it to session.close() once the loop has ended.
        endCause_ = cause;
        finish(ExitOk);
    });
}

void PortJob::finish(int code)
{
    // The first code wins: a time-out or hang-up that arrives after the answer cannot change the
    // result.
    if (done_)
        return;
    done_ = true;
    code_ = code;
    QCoreApplication::exit(code);
}

void PortJob::journalFailed(const Journal::Failure &failure)
{
    // Told once. run() looks for a failure again after ending the journal and may find the one
    // already reported while the loop was running.
    if (std::exchange(journalFailed_, true))
        return;
    // The path as the user gave it, escaped as any text from outside.
    io.out.flush();
    const QString where = QString::fromStdString(EscapedText(failure.where.toStdString()));
    // A failure without a path gets the text that gives the reason alone.
    const QString text = where.isEmpty() ? level::Reason(level::Why::JournalNotWritten, {failure.why})
                                         : level::Reason(level::Why::JournalNotWrittenTo, {where, failure.why});
    io.err << "levelctl: " << text.toStdString() << '\n' << std::flush;
}

namespace {

// What read, set and watch share, range-checked by CommonPortOptions before a job is made.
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
    // A missing port is refused here; baud, ID and time-out fall back to 9600, 1 and 1000 ms.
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

// The line of a decoded reply, with its reply time when the line proves one.
std::string ReplyLine(const DecodedReply &r, bool json, std::string_view time = {})
{
    // The time is given for a reply paired with its request; for any other match it is left out,
    // as the measured value would prove nothing.
    const std::optional<double> ms =
        r.answer.kind == level::RequestPairing::Match::Paired ? std::optional<double>(r.answer.ms) : std::nullopt;
    return FrameLine(r.offset, r.code, r.id, r.value, r.level, json, level::UserDecimalSeparator(), ms, time);
}

bool Answers(const DecodedReply &r, std::uint64_t request)
{
    // `request` is the number session.send() returned. A reply that was matched to no request
    // carries none and answers nothing.
    return r.answer.request && r.answer.request->number == request;
}

// A reply of the kind asked for that came from another gauge than the one
// addressed: said on stderr, never taken as the answer.
void NoteOtherId(const DecodedReply &r, const level::Request &asked, Io io)
{
    // A reply with the right ID, or one already matched to a request, is not a stranger's and is
    // passed over in silence.
    if (level::CanAnswer(asked, r.frame) || r.answer.request)
        return;
    // The request is copied with the reply's own ID put in and compared again. If it fits now, the
    // ID was the only obstacle: asked of 05, a reply of the same kind from 07 is reported, while
    // one of another kind still does not fit. A short ID is filled up with spaces.
    level::Request fromAnyId = asked;
    fromAnyId.idField = {r.id.size() > 0 ? r.id[0] : ' ', r.id.size() > 1 ? r.id[1] : ' '};
    if (!level::CanAnswer(fromAnyId, r.frame))
        return;
    io.out.flush();
    io.err << "levelctl: reply from ID " << IdText(r.id) << ", not " << std::string(asked.idField.data(), 2) << '\n';
}

// Sends one request and runs until its answer, whose exit code `answered`
// gives, or its time-out (exit 3).
int AskOnce(PortJob &job, const char *keyword, std::int32_t id, std::int32_t damping, std::int32_t interval,
            int timeoutMs, const std::function<int(const DecodedReply &)> &answered)
{
    const level::Request asked = level::RequestOf(keyword, id, damping, interval);
    // Stays 0 until send() returns the number. The handlers are connected before that and read it
    // by reference, so they see the number once it is there.
    std::uint64_t request = 0;
    QObject::connect(&job.session, &GaugeSession::received, [&](const ReceivedChunk &chunk) {
        for (const DecodedReply &r : chunk.replies) {
            // One chunk can hold several replies; once the answer is taken, the rest of the chunk
            // is left alone.
            if (job.done())
                return;
            if (Answers(r, request)) {
                job.finish(answered(r));
                return;
            }
            NoteOtherId(r, asked, job.io);
        }
    });
    QObject::connect(&job.session, &GaugeSession::unanswered, [&](const level::RequestPairing::Open &open) {
        // The time-out itself is kept by the session, so the caller must have passed the same
        // `timeoutMs` to setAnswerMs(); here it just appears in the message.
        if (open.number != request)
            return;
        job.io.out.flush();
        job.io.err << "levelctl: no reply within " << timeoutMs << " ms\n";
        job.finish(ExitTimeout);
    });
    // A number of 0 means the frame was not sent. No answer could come, so the loop is not
    // entered.
    if (!(request = job.session.send(keyword, id, damping, interval))) {
        job.io.err << "levelctl: the port refused the frame\n";
        return ExitHangUp;
    }
    return job.exitCode(job.run());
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
    const char *keyword = args.has("ad") ? "readAD" : "read";
    PortJob job(o.port, o.baud, o.journal, io);
    job.session.setAnswerMs(o.timeoutMs);
    if (const int rc = job.open())
        return rc;
    // 1 and 0 are the damping and interval that CmdSet also passes for the settings it does not
    // change.
    return AskOnce(job, keyword, o.id, 1, 0, o.timeoutMs, [&](const DecodedReply &r) {
        // A reply whose level cannot be converted is still the answer: its error line goes to
        // stdout in the chosen form, and the exit code tells it from a good reading.
        if (!r.levelError.empty()) {
            io.out << ErrorLine(r.levelError, o.json) << '\n';
            return ExitConversion;
        }
        io.out << ReplyLine(r, o.json) << '\n';
        return ExitOk;
    });
}

int CmdSet(const Args &args, Io io)
{
    if (args.positional().size() != 2)
        throw UsageError("set takes id|damping|upload and a VALUE");
    const std::string what = args.positional()[0];
    const std::int32_t value = ParseInt32(args.positional()[1], "VALUE").value();
    const PortOptions o = CommonPortOptions(args);
    const char *keyword = nullptr;
    // One of these three is replaced by VALUE below; the others go out with these values.
    std::int32_t id = o.id, damping = 1, interval = 0;
    if (what == "id") {
        keyword = "setID";
        // VALUE takes the place of --id here: `set id 7 --id 3` sends, and expects back, ID 07.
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
    const level::Request asked = level::RequestOf(keyword, id, damping, interval);
    // Each of the three keywords is a setting, so `setting` is filled. `sent` refers into `asked`,
    // which lives until the command returns.
    const level::SentSetting &sent = *asked.setting;
    PortJob job(o.port, o.baud, o.journal, io);
    job.session.setAnswerMs(o.timeoutMs);
    if (const int rc = job.open())
        return rc;
    // The echo that answers the setting decides, whether it confirms it or not.
    return AskOnce(job, keyword, id, damping, interval, o.timeoutMs, [&](const DecodedReply &r) {
        // The echo is printed whatever it says; if it does not confirm the setting, the
        // explanation follows on stderr.
        io.out << FrameLine(r.offset, r.code, r.id, r.value, r.level, o.json, level::UserDecimalSeparator()) << '\n';
        if (r.answer.verdict == level::EchoVerdict::Confirmed)
            return ExitOk;
        // An upload interval is not tied to one gauge, so the message names no single ID for it.
        const std::string sentId =
            sent.what == level::Setting::UploadInterval ? "any ID" : "ID " + std::string(asked.idField.data(), 2);
        io.out.flush();
        io.err << "levelctl: the echo does not confirm the setting: sent " << level::ExpectedEchoValue(sent) << " to "
               << sentId << ", echo " << level::ReplyCodeName(r.code) << " " << EscapedText(r.value) << " from ID "
               << IdText(r.id) << '\n';
        return ExitEchoDiffers;
    });
}

int CmdWatch(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("watch takes no positional arguments");
    if (args.has("csv") && args.has("json"))
        throw UsageError("--csv and --json do not go together");
    if (args.has("id") && args.has("ids"))
        throw UsageError("--id and --ids do not go together");
    const PortOptions o = CommonPortOptions(args);
    const int interval = args.bounded("interval", 1000, 10, 3600000);
    const int count = args.bounded("count", 0, 0, 2147483647);
    const bool csv = args.has("csv");
    const bool all = args.has("all");
    const char *keyword = args.has("ad") ? "readAD" : "read";
    const bool bus = args.has("ids");
    // Without --ids the list holds the one --id, so the filter on replies below works the same way
    // in both cases.
    const std::vector<std::int32_t> ids =
        bus ? ParseIdList(args.value("ids", ""), "--ids", 1, 99).value() : std::vector<std::int32_t>{o.id};
    // Replies carry their ID as text, so the set holds text too: 3, 7 and 12 become "03", "07" and
    // "12".
    std::set<std::string> fields; // the IDs as replies carry them
    std::string named;            // "05", or "03,07,12"
    for (std::int32_t id : ids) {
        fields.insert(IdField(id));
        named += (named.empty() ? "" : ",") + IdField(id);
    }

    PortJob job(o.port, o.baud, o.journal, io);
    job.session.setAnswerMs(o.timeoutMs);
    // Set before the port is opened; the job's linkLost handler reads it to choose between ending
    // the command and waiting.
    job.session.comm().Reconnect = args.has("resume");
    if (const int rc = job.open())
        return rc;
    qint64 points = 0; // rows with a level, numbered as the console numbers its history
    int seen = 0;
    bool errors = false;
    // Called after each reply that counts. The flush lets a reader on a pipe see the row at once.
    // With --count 3 the third call raises `seen` to 3 and ends the watch; a count of 0 sets no
    // limit.
    const auto printed = [&] {
        io.out.flush();
        if (count > 0 && ++seen >= count)
            job.finish(ExitOk);
    };
    if (csv)
        io.out << LevelCsvHeader().toStdString() << ",id,code,value,reply_ms\n" << std::flush;
    QObject::connect(&job.session, &GaugeSession::received, [&](const ReceivedChunk &chunk) {
        // The time the chunk arrived, shared by all CSV rows made from it; text and JSON lines
        // take the time of printing instead.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(chunk.atMs);
        for (const DecodedReply &r : chunk.replies) {
            // Replies left in the chunk after --count is reached are dropped, so no extra row is
            // printed.
            if (job.done())
                return;
            // Line noise makes frames of no known code now and then.
            if (!all && r.code == level::ReplyCode::None)
                continue;
            // Only the gauges addressed answer here; another's reply goes to stderr.
            if (r.code != level::ReplyCode::None && !fields.count(r.id)) {
                io.out.flush();
                io.err << "levelctl: reply from ID " << IdText(r.id) << ", not " << named << '\n';
                continue;
            }
            // An error line is a reply too: it counts, and the watch goes on.
            if (!r.levelError.empty()) {
                errors = true;
                // In CSV the error goes to stderr so that stdout keeps nothing but rows of the
                // header's columns.
                if (csv)
                    io.err << "levelctl: " << EscapedText(r.levelError) << '\n';
                else
                    io.out << ErrorLine(r.levelError, o.json, Now()) << '\n';
                printed();
                continue;
            }
            const bool paired = r.answer.kind == level::RequestPairing::Match::Paired;
            if (csv) {
                // The console's history export and these rows share their first columns.
                const QByteArray head =
                    r.level ? LevelCsvRow(++points, when, *r.level) : "," + LevelCsvTime(when) + ",";
                io.out << head.toStdString() << "," << CsvField(r.id) << "," << level::ReplyCodeName(r.code) << ","
                       << CsvField(r.value) << "," << (paired ? MsText(r.answer.ms) : std::string()) << '\n';
            } else {
                io.out << ReplyLine(r, o.json, Now()) << '\n';
            }
            printed();
        }
    });

    job.finishOnEndRequests();
    QTimer tick;
    BusWatch rounds(job.session);
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, &rounds, &BusWatch::stop);
    // Its last line goes before the port's closing one, however the watch ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &rounds, &BusWatch::stop);
    if (bus) {
        rounds.start(ids, interval, args.has("ad"));
    } else {
        tick.setTimerType(Qt::PreciseTimer);
        // The result of send() is not looked at: a refused frame does not end the watch, and a
        // lost link is dealt with by the job's own handlers.
        QObject::connect(&tick, &QTimer::timeout, [&] { job.session.send(keyword, o.id); });
        // The timer first fires after a full interval, so the first request is sent by hand.
        job.session.send(keyword, o.id);
        tick.start(interval);
    }
    const int rc = job.run();
    // If the job was done before the loop began, aboutToQuit was not emitted and this is the call
    // that ends the rounds. On other ways out it repeats an earlier one, so stop() has to bear
    // that.
    rounds.stop();
    if (bus) {
        for (std::int32_t id : ids)
            io.err << "levelctl: ID " << IdField(id) << ": " << SummaryText(rounds.summary(id)) << '\n';
    } else {
        io.err << "levelctl: " << SummaryText(job.session.pairing().summary()) << '\n';
    }
    // A failed conversion shows in the exit code only when the watch itself ended well; a hang-up
    // keeps its own code.
    return job.exitCode(rc == ExitOk && errors ? ExitConversion : rc);
}

int CmdSimulate(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("simulate takes no positional arguments");
    SimOptions opt;
    if (args.has("id") && args.has("ids"))
        throw UsageError("--id and --ids do not go together");
    if (args.has("line") && args.has("ids"))
        throw UsageError("--line and --ids do not go together");
    // 0 stands for no --line, as the option itself starts at 1.
    opt.line = args.has("line") ? args.bounded("line", 1, 1, 99) : 0;
    // The simulator takes ID 0 as well, which the commands that talk to a gauge refuse.
    opt.ids = args.has("ids") ? ParseIdList(args.value("ids", ""), "--ids", 0, 99).value()
                              : std::vector<std::int32_t>{args.bounded("id", 1, 0, 99)};
    // Without --baud the default of SimOptions stays. The range alone would let 12000 through, so
    // the value must also be in BaudRates.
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
    // isDir() follows links, so isSymLink() is asked too: a link to a directory may be replaced, a
    // directory itself may not.
    if (!link.isEmpty() && there.isDir() && !there.isSymLink())
        throw UsageError("--link: " + EscapedText(link.toStdString()) + " is a directory");
    // exists() follows the link and is false when its target is gone, as after a simulator was
    // killed; isSymLink() finds such a leftover.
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
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, [] { QCoreApplication::exit(0); });
    if (!link.isEmpty()) {
        // QFile::link() does not overwrite, so the old entry has to go first. Removing a link
        // leaves its target alone.
        if (args.has("replace"))
            QFile::remove(link);
        if (!QFile::link(gauge.portPath(), link)) {
            io.err << "levelctl: cannot make the link " << link.toStdString() << '\n';
            return ExitUsage;
        }
    }
    // Printed once the link is in place, so a program that waits for this line can open either
    // path straight away.
    io.out << gauge.portPath().toStdString() << '\n' << std::flush;
    QObject::connect(&gauge, &SimulatedGauge::log, [&](const QString &line) {
        io.err << QDateTime::currentDateTime().toString("hh:mm:ss.zzz ").toStdString() << line.toStdString() << '\n';
    });
    // A simulated hang-up is a normal end: the loop is left and the command returns ExitOk.
    QObject::connect(&gauge, &SimulatedGauge::hungUp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    gauge.stop();
    // Another simulator started with --replace may have taken over the path meanwhile, so the link
    // is removed only while it still points to this gauge's port.
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == gauge.portPath())
        QFile::remove(link);
    return ExitOk;
}

} // namespace levelctl
