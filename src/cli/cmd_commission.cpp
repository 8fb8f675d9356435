// commission: a plan of gauges set up one after another on one line.
#include "bustable.h"
#include "commands.h"
#include "commissioning.h"
#include "endrequests.h"
#include "levelctl.h"
#include "output.h"
#include "port.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <deque>
#include <istream>
#include <memory>
#include <ostream>
#include <thread>

namespace levelctl {

namespace {

// The plan's problem as levelctl says it; the line is the file's.
std::string ProblemText(const std::string &file, const PlanProblem &p)
{
    // `file` goes into the message as it is, so the caller escapes it first; the cell comes
    // straight from the plan and goes through Echo() here, while the range and duplicate messages
    // use its plain text.
    const std::string at = file + " line " + std::to_string(p.line) + ": ";
    const std::string cell = Echo(p.cell.toStdString());
    switch (p.kind) {
    case PlanProblem::None:
        break;
    // This problem and NoRows concern the whole file, so their texts leave out the line number
    // that `at` carries.
    case PlanProblem::NotUtf8:
        return file + ": not UTF-8 text";
    case PlanProblem::NoRows:
        return file + ": no gauges in the plan";
    case PlanProblem::UnknownColumn:
        return at + "unknown column " + cell + " (id, damping and upload)";
    case PlanProblem::RepeatedColumn:
        return at + "the column " + cell + " is given twice";
    case PlanProblem::NoIdColumn:
        return at + "no id column";
    case PlanProblem::ExtraCell:
        return at + cell + " is past the header's columns";
    case PlanProblem::NotANumber:
        return at + cell + " is not an integer";
    case PlanProblem::NoId:
        return at + "no ID";
    case PlanProblem::IdRange:
        return at + "ID " + p.cell.toStdString() + " is outside 1 to 99";
    case PlanProblem::DampingRange:
        return at + "damping " + p.cell.toStdString() + " is outside 0 to 9";
    case PlanProblem::UploadRange:
        return at + "upload " + p.cell.toStdString() + " is outside 0 to 99";
    case PlanProblem::DuplicateId:
        return at + "ID " + p.cell.toStdString() + " is given on line " + std::to_string(p.firstLine) + " too";
    }
    return at;
}

const char *OutcomeWord(const Commissioning::Step &s)
{
    // Whether the step was sent is asked first, as a verdict means nothing before that. A sent
    // step whose verdict is still None falls out of the switch and reads "waiting".
    if (!s.sent)
        return "not_sent";
    switch (s.outcome) {
    case level::EchoVerdict::Confirmed:
        return "confirmed";
    case level::EchoVerdict::Differs:
        return "differs";
    case level::EchoVerdict::Unanswered:
        return "unanswered";
    case level::EchoVerdict::None:
        break;
    }
    return "waiting";
}

const char *ReadWord(const Commissioning::Row &r)
{
    return r.readAnswered ? "ok" : r.readSent ? "unanswered" : "not_sent";
}

std::string RowLine(std::size_t index, const Commissioning::Row &r, bool json)
{
    const char *result = r.passed() ? "合格" : "不合格";
    // Both forms carry the same facts, but an absent level, reply time or echo is null in JSON,
    // while the text form writes "-" for the first two. The JSON echo is given whenever there is
    // one; the text form adds it after a colon when it differs from what was sent.
    if (json) {
        QJsonArray settings;
        for (const Commissioning::Step &s : r.settings)
            settings.append(QJsonObject{
                {"setting", Commissioning::KeywordOf(s.what)},
                {"value", s.value},
                {"outcome", OutcomeWord(s)},
                {"echo", s.echoValue.empty() ? QJsonValue() : QJsonValue(QString::fromLatin1(s.echoValue))}});
        return JsonLine({{"row", qint64(index + 1)},
                         {"line", r.plan.line},
                         {"id", QString::fromStdString(IdField(r.plan.id))},
                         {"result", QString::fromUtf8(result)},
                         {"reason", r.reason()},
                         {"settings", settings},
                         {"read", ReadWord(r)},
                         {"level", r.level ? QJsonValue(*r.level) : QJsonValue()},
                         {"reply_ms", r.replyMs ? QJsonValue(qint64(std::llround(*r.replyMs))) : QJsonValue()}});
    }
    std::string line = "row=" + std::to_string(index + 1) + " line=" + std::to_string(r.plan.line) +
                       " id=" + IdField(r.plan.id) + " result=" + result;
    for (const Commissioning::Step &s : r.settings) {
        line += std::string(" ") + Commissioning::KeywordOf(s.what) + "=" + OutcomeWord(s);
        if (s.outcome == level::EchoVerdict::Differs)
            line += ":" + EscapedText(s.echoValue);
    }
    return line + " read=" + ReadWord(r) + " level=" + (r.level ? NumberText(*r.level) : std::string("-")) +
           " reply_ms=" + (r.replyMs ? MsText(*r.replyMs) : std::string("-"));
}

// The exit code of what was done: a setting answered with another value
// outweighs one unanswered.
int Outcome(const std::vector<Commissioning::Row> &rows)
{
    // A row that was not finished counts like a failed one, so a plan stopped halfway ends with
    // ExitTimeout even if all rows before it passed. One differing echo in any row, finished or
    // not, turns that into ExitEchoDiffers.
    bool differs = false, short_ = false;
    for (const Commissioning::Row &r : rows) {
        for (const Commissioning::Step &s : r.settings)
            differs = differs || s.outcome == level::EchoVerdict::Differs;
        short_ = short_ || !r.done || !r.passed();
    }
    return differs ? ExitEchoDiffers : short_ ? ExitTimeout : ExitOk;
}

// Lines typed on stdin, read on a thread of their own (a blocking read,
// also on Windows) and handed to the event loop; it is left blocked in its
// read when the command ends.
class Enters : public QObject {
public:
    explicit Enters(std::istream &in)
    {
        // The detached thread can outlive this object, so it holds a QPointer and posts to the
        // application object, which must exist by now. The pointer is tested in the posted call,
        // on the application's thread, where this object is also used and destroyed. `in` has to
        // live as long as the thread.
        QPointer<Enters> self(this);
        std::thread([self, &in] {
            std::string line;
            while (std::getline(in, line))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                    if (self)
                        self->take(true);
                });
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
                if (self)
                    self->take(false);
            });
        }).detach();
    }
    // Called with true once a line is there (now or later), false at the end.
    void next(std::function<void(bool)> then)
    {
        // A line typed before anyone asked is already queued, so `then` may run inside this call.
        // A callback still waiting is replaced by the new one.
        then_ = std::move(then);
        deliver();
    }

private:
    void take(bool line)
    {
        lines_.push_back(line);
        deliver();
    }
    void deliver()
    {
        // One callback takes one entry; whichever of the two comes first waits for the other.
        if (!then_ || lines_.empty())
            return;
        const bool line = lines_.front();
        // The end mark stays in the queue, so any later next() is told of the end as well instead
        // of waiting for a line that cannot come.
        if (line)
            lines_.pop_front();
        // `then_` is emptied before the call because the callback may lead to another next(),
        // whose new callback would otherwise be wiped out afterwards.
        std::exchange(then_, nullptr)(line);
    }
    std::deque<bool> lines_;
    std::function<void(bool)> then_;
};

} // namespace

int CmdCommission(const Args &args, Io io)
{
    if (args.positional().size() != 1)
        throw UsageError("commission takes one PLAN.csv");
    if (!args.has("port"))
        throw UsageError("--port P is required (see levelctl ports)");
    const std::string next = args.value("next", "enter");
    if (next != "enter" && next != "auto")
        throw UsageError("--next: " + Echo(next) + " is neither enter nor auto");
    const bool automatic = next == "auto";
    const int wait = args.bounded("wait", Commissioning::DefaultWaitSeconds, 1, 86400);
    const bool json = args.has("json");
    const std::string file = args.positional()[0];
    QFile f(QString::fromLocal8Bit(file));
    App();
    if (!f.open(QIODevice::ReadOnly))
        throw UsageError("cannot read " + Echo(file) + ": " + f.errorString().toStdString());
    // The whole plan is checked before the port is opened, so a mistake on its last line stops the
    // command before any gauge has been set.
    const Plan plan = ParsePlanCsv(f.readAll());
    if (plan.problem)
        throw UsageError(ProblemText(EscapedText(file), plan.problem));

    PortJob job(QString::fromStdString(args.value("port", "")), args.bounded("baud", 9600, 4800, 115200),
                QString::fromStdString(args.value("journal", "")), io);
    // Connected before Commissioning::stop below, so on an end request the job is finished with
    // ExitOk first. finish() keeps its first code, and the real result then reaches the exit
    // through `code`.
    job.finishOnEndRequests();
    if (const int rc = job.open())
        return rc;
    Commissioning c(job.session, plan.rows, automatic ? Commissioning::Next::Auto : Commissioning::Next::Operator,
                    wait);
    // Ended from outside: the row under way is said to be stopped before the port closes.
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, &c, &Commissioning::stop);
    // Stays null with --next auto, where standard input is left unread; the waitingForOperator
    // handler relies on it being set. Declared after `c`, it is destroyed before it, so a late
    // line finds no callback that still refers to `c`.
    std::unique_ptr<Enters> enters;
    if (!automatic)
        enters = std::make_unique<Enters>(io.in);
    const auto said = [&](const std::string &text) {
        // Rows go to stdout and remarks to stderr; flushing stdout first keeps them in order when
        // both reach the same terminal.
        io.out.flush();
        io.err << "levelctl: " << text << '\n' << std::flush;
    };
    QObject::connect(&c, &Commissioning::checking, [&] {
        said("scanning IDs 1-99 at " + std::to_string(job.session.comm().BaudRate) +
             " baud: --next auto starts only when exactly one gauge answers");
    });
    QObject::connect(&c, &Commissioning::waitingForOperator, [&](std::size_t row) {
        said("row " + std::to_string(row + 1) + ": put the gauge for ID " + std::to_string(c.rows()[row].plan.id) +
             " on the line and press Enter");
        // This callback can run long after the handler has returned, when `row` is gone, so it
        // asks c.current() instead. If a line is already queued it runs at once, and nextGauge()
        // is then called from within the signal.
        enters->next([&](bool line) {
            if (line) {
                c.nextGauge();
                return;
            }
            said("standard input ended before row " + std::to_string(c.current() + 1));
            c.stop();
        });
    });
    QObject::connect(&c, &Commissioning::waitingForGauge, [&](std::size_t row, bool leaving) {
        // While a gauge is leaving, the ID named is the one just given to it, that of row - 1, so
        // `leaving` must not come with row 0.
        if (leaving)
            said("row " + std::to_string(row + 1) + ": waiting for the gauge with ID " +
                 std::to_string(c.rows()[row - 1].plan.id) + " to leave the line");
        else
            said("row " + std::to_string(row + 1) + ": waiting for the next gauge (up to " + std::to_string(wait) +
                 " s) to give it ID " + std::to_string(c.rows()[row].plan.id));
    });
    QObject::connect(&c, &Commissioning::rowDone, [&](std::size_t row) {
        io.out << RowLine(row, c.rows()[row], json) << '\n' << std::flush;
    });
    int code = ExitOk;
    QObject::connect(&c, &Commissioning::finished, [&](Commissioning::End end, const QString &why) {
        switch (end) {
        case Commissioning::End::Done:
            code = Outcome(c.rows());
            break;
        case Commissioning::End::NotOneGauge:
            said(std::to_string(c.gaugesFound()) + (c.gaugesFound() == 1 ? " gauge answers" : " gauges answer") +
                 " on the line: --next auto needs exactly one, as the ID and upload frames reach them all");
            // No gauge at all counts as a time-out, several as bad usage: the first may pass by
            // itself, the second needs the line changed.
            code = c.gaugesFound() == 0 ? ExitTimeout : ExitUsage;
            break;
        case Commissioning::End::GaveUp:
            said("no gauge came within " + std::to_string(wait) + " s");
            // An echo that differed in an earlier row still outweighs the missing gauge.
            code = Outcome(c.rows()) == ExitEchoDiffers ? ExitEchoDiffers : ExitTimeout;
            break;
        case Commissioning::End::IdUnconfirmed:
            said("row " + std::to_string(c.current() + 1) +
                 ": its ID is not confirmed, and the next ID frame would reach that gauge again: stopped");
            code = Outcome(c.rows());
            break;
        case Commissioning::End::OpenFailed:
            io.err << "串口打开失败: " << why.toStdString() << '\n';
            code = ExitOpenFailed;
            break;
        case Commissioning::End::Refused:
            said("the port refused the frame");
            code = ExitHangUp;
            break;
        case Commissioning::End::Stopped:
            code = Outcome(c.rows());
            break;
        }
        // Leaves the event loop in job.run(). After an end request or a hang-up the job is already
        // finished and this call changes nothing, though `code` has been set.
        job.finish(code);
    });
    // Started after every handler is connected, as signals may come from within start(). If the
    // plan ends in there, run() sees that the job is done and does not enter the event loop.
    c.start();
    const int rc = job.run();
    if (c.running()) { // the port hung up
        // stop() may report finished, whose handler puts the rows' outcome into `code`; the job's
        // own code is therefore assigned after it.
        c.stop();
        code = rc;
    } else if (rc != ExitOk) {
        // On an end request `rc` is ExitOk and the outcome of the rows stands; any other code of
        // the job takes its place.
        code = rc;
    }
    std::size_t passed = 0, failed = 0, left = 0;
    // The conditional picks which counter to raise: done and passed, done and not passed, or not
    // done. The three add up to the number of rows.
    for (const Commissioning::Row &r : c.rows())
        ++(r.done ? (r.passed() ? passed : failed) : left);
    io.err << "levelctl: " << c.rows().size() << (c.rows().size() == 1 ? " row: " : " rows: ") << passed << " 合格, "
           << failed << " 不合格, " << left << " not done\n";
    return job.exitCode(code);
}

} // namespace levelctl
