// scan: a read to each ID at each baud rate, and every gauge that answers.
#include "commands.h"
#include "levelctl.h"
#include "output.h"
#include "port.h"
#include "protocol.h"
#include "quitsignals.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <utility>

namespace levelctl {

namespace {

using Clock = level::RequestPairing::Clock;

double MsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Until a gauge has answered, its think time is a guess; after that the
// wait follows the slowest answer seen, with room for the delivery's jitter.
constexpr double FirstMarginMs = 25.0;
double MarginMs(double slowestThinkMs)
{
    return slowestThinkMs < 0 ? FirstMarginMs : std::max(10.0, 1.5 * slowestThinkMs + 5.0);
}

class Scanner {
public:
    Scanner(const QString &port, std::vector<std::int32_t> bauds, std::vector<std::int32_t> ids, bool ad, bool json,
            Io io, const QString &journalFile)
        : bauds_(std::move(bauds)), ids_(std::move(ids)), keyword_(ad ? "readAD" : "read"), json_(json), io_(io),
          journalFile_(journalFile)
    {
        comm_.CommName = port;
        QObject::connect(&journal_, &Journal::failed, [this](const QString &reason) { journalFailed(reason); });
        wait_.setSingleShot(true);
        wait_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wait_, &QTimer::timeout, [this] { next(); });
        QObject::connect(&comm_, &TComm::OnReceiveData,
                         [this](QObject *, const char *buf, quint16 len) { onChunk(buf, len); });
        QObject::connect(&comm_, &TComm::PortHungUp, [this] {
            journal_.hungUp(comm_.CommName);
            io_.out.flush();
            io_.err << "levelctl: the port hung up\n";
            finish(ExitHangUp);
        });
    }

    int run()
    {
        started_ = Clock::now();
        if (!openAt(0))
            return ExitOpenFailed;
        ask();
        if (!done_)
            QCoreApplication::exec();
        comm_.ClosePort();
        io_.out.flush();
        if (journal_.active()) {
            journal_.closed(comm_.CommName);
            journal_.end();
        }
        if (!journal_.failure().isEmpty())
            journalFailed(journal_.failure());
        if (code_ == ExitOk) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", MsBetween(started_, Clock::now()) / 1000.0);
            io_.err << "levelctl: " << found_ << (found_ == 1 ? " gauge" : " gauges") << " answered; " << ids_.size()
                    << " IDs at " << bauds_.size() << (bauds_.size() == 1 ? " baud rate" : " baud rates") << " in "
                    << seconds << " s\n";
            if (found_ == 0)
                code_ = ExitTimeout;
        }
        return code_ == ExitOk && errors_ ? ExitConversion : code_;
    }

private:
    bool openAt(std::size_t b)
    {
        baud_ = b;
        if (journal_.active())
            journal_.closed(comm_.CommName);
        comm_.ClosePort();
        comm_.BaudRate = bauds_[b];
        asked_.clear();
        answered_.clear();
        try {
            comm_.OpenPort();
        } catch (const CommError &e) {
            io_.err << "串口打开失败: " << e.what() << '\n';
            code_ = ExitOpenFailed;
            return false;
        }
        // Each baud rate a session of its own, in the one file.
        if (!journalFile_.isEmpty())
            journal_.startInFile(journalFile_, comm_.CommName, comm_.BaudRate);
        if (bauds_.size() > 1)
            io_.err << "levelctl: " << bauds_[b] << " baud\n" << std::flush;
        return true;
    }

    double waitMs() const { return level::EarliestReplyMs(bauds_[baud_]) + MarginMs(slowestThinkMs_); }

    void ask()
    {
        const std::int32_t id = ids_[idAt_];
        const Clock::time_point at = Clock::now(); // before the gauge can have it
        if (!SendFrame(comm_, keyword_, id, 1, 0)) {
            io_.err << "levelctl: the port refused the frame\n";
            finish(ExitHangUp);
            return;
        }
        journal_.tx(level::CmdBuffer, level::CmdLength);
        // Asked again, the answer may still be the one to the first request.
        asked_.try_emplace(id, at);
        wait_.start(static_cast<int>(std::ceil(waitMs())));
    }

    void next()
    {
        if (done_)
            return;
        if (++idAt_ == ids_.size()) {
            idAt_ = 0;
            if (++baud_ == bauds_.size()) {
                finish(ExitOk);
                return;
            }
            if (!openAt(baud_)) {
                finish(ExitOpenFailed);
                return;
            }
        }
        ask();
    }

    void onChunk(const char *buf, quint16 len)
    {
        const Clock::time_point at = Clock::now();
        bool current = false, late = false;
        level::ScanChunk(reinterpret_cast<const std::uint8_t *>(buf), len, [&](const level::ReplyFrame &f) {
            // As the console's log: the whole chunk for each frame in it.
            journal_.rx(buf, len);
            if (!level::CarriesLevel(level::ReplyCodeOf(f)))
                return;
            const std::string idText = level::ReplyIdText(f);
            if (idText.size() != 2 || idText[0] < '0' || idText[0] > '9' || idText[1] < '0' || idText[1] > '9')
                return;
            const int id = (idText[0] - '0') * 10 + (idText[1] - '0');
            const auto asked = asked_.find(id);
            // Only gauges that were asked, once each: not a level sent on its
            // own before its turn, nor the rest of a burst.
            if (asked == asked_.end() || !answered_.insert(id).second)
                return;
            const double ms = MsBetween(asked->second, at);
            slowestThinkMs_ = std::max(slowestThinkMs_, ms - level::EarliestReplyMs(bauds_[baud_]));
            report(f, idText, ms);
            if (id == ids_[idAt_])
                current = true;
            else
                late = true;
        });
        if (done_)
            return;
        if (current) {
            wait_.stop();
            next();
        } else if (late && wait_.isActive()) {
            // A slow gauge answered on the current one's turn: ask again, now
            // with a wait that fits.
            ask();
        }
    }

    void report(const level::ReplyFrame &f, const std::string &idText, double ms)
    {
        ++found_;
        double levelValue = 0.0;
        try {
            levelValue = level::ReplyLevel(f).value_or(0.0);
        } catch (const level::ConversionError &e) {
            errors_ = true;
            io_.out << ErrorLine(e.what(), json_) << '\n';
            return;
        }
        io_.out << ScanLine(idText, bauds_[baud_], levelValue, ms, json_) << '\n';
        io_.out.flush();
    }

    void journalFailed(const QString &reason)
    {
        if (std::exchange(journalFailureSaid_, true))
            return;
        io_.err << "levelctl: " << reason.toStdString() << '\n';
    }

    void finish(int code)
    {
        if (done_)
            return;
        done_ = true;
        wait_.stop();
        if (code_ == ExitOk)
            code_ = code;
        QCoreApplication::exit(code);
    }

    TComm comm_;
    Journal journal_;
    QTimer wait_;
    std::vector<std::int32_t> bauds_;
    std::vector<std::int32_t> ids_;
    const char *keyword_;
    bool json_;
    Io io_;
    std::size_t baud_ = 0;
    std::size_t idAt_ = 0;
    std::map<int, Clock::time_point> asked_; // at this baud rate
    std::set<int> answered_;
    double slowestThinkMs_ = -1; // reply time beyond the earliest possible
    std::size_t found_ = 0;
    bool errors_ = false;
    bool done_ = false;
    int code_ = ExitOk;
    Clock::time_point started_;
    QString journalFile_;
    bool journalFailureSaid_ = false;
};

} // namespace

int CmdScan(const Args &args, Io io)
{
    if (!args.positional().empty())
        throw UsageError("scan takes no positional arguments");
    if (!args.has("port"))
        throw UsageError("--port P is required (see levelctl ports)");
    std::vector<std::int32_t> bauds;
    const std::string baud = args.value("baud", "9600");
    if (baud == "all") {
        bauds.assign(std::begin(BaudRates), std::end(BaudRates));
    } else {
        bauds.push_back(ParseInt32(baud, "--baud", 4800, 115200).value());
    }
    const std::vector<std::int32_t> ids = ParseIdList(args.value("ids", "1-99"), "--ids", 1, 99).value();
    App();
    QuitOnTerminationSignals();
    Scanner scanner(QString::fromStdString(args.value("port", "")), bauds, ids, args.has("ad"), args.has("json"), io,
                    QString::fromStdString(args.value("journal", "")));
    return scanner.run();
}

} // namespace levelctl
