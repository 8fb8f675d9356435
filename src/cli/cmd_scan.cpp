// scan: a read to each ID at each baud rate, and every gauge that answers.
#include "busscan.h"
#include "bustable.h"
#include "commands.h"
#include "endrequests.h"
#include "levelctl.h"
#include "output.h"
#include "port.h"
#include "protocol.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>

namespace levelctl {

// Connects a BusScan to the output and lets the job's event loop drive it: gauges are printed as
// they answer, while stray and damaged replies are collected and named on stderr after the run.
// The handlers capture the locals below by reference.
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
        // Unlike "all", a single rate need not be one of BaudRates: 5000 lies within the limits
        // too.
        bauds.push_back(ParseInt32(baud, "--baud", 4800, 115200).value());
    }
    const std::vector<std::int32_t> ids = ParseIdList(args.value("ids", "1-99"), "--ids", 1, 99).value();
    const bool json = args.has("json");
    // The port is opened at the first rate.
    PortJob job(QString::fromStdString(args.value("port", "")), bauds.front(),
                QString::fromStdString(args.value("journal", "")), io);
    job.finishOnEndRequests();
    // A nonzero code from open() ends the command before any read is sent.
    if (const int rc = job.open())
        return rc;
    // Declared after job, so it is destroyed before the session it works on.
    BusScan scan(job.session, ids, bauds, args.has("ad"));
    // Ended from outside: the scan's end in the journal before the port closes.
    QObject::connect(&EndRequests::instance(), &EndRequests::requested, &scan, &BusScan::stop);
    std::size_t found = 0;
    bool errors = false;
    std::map<std::string, std::set<std::int32_t>> heard; // ID -> baud rates
    QObject::connect(&scan, &BusScan::baudStarted, [&](std::int32_t rate) {
        if (bauds.size() > 1)
            io.err << "levelctl: " << rate << " baud\n" << std::flush;
    });
    QObject::connect(&scan, &BusScan::found, [&](const DecodedReply &r, std::int32_t rate) {
        // Counted before the level is looked at: a gauge whose level cannot be converted has still
        // answered, so it keeps the exit code from becoming ExitTimeout.
        ++found;
        if (!r.levelError.empty()) {
            errors = true;
            io.out << ErrorLine(r.levelError, json) << '\n' << std::flush;
            return;
        }
        // Only a reply paired with its request has a reply time; otherwise the line is printed
        // without one.
        const std::optional<double> ms =
            r.answer.kind == level::RequestPairing::Match::Paired ? std::optional<double>(r.answer.ms) : std::nullopt;
        io.out << ScanLine(r.id, rate, r.level.value_or(0.0), ms, json) << '\n' << std::flush;
    });
    // A set, so an ID heard several times at one rate is named with that rate once.
    QObject::connect(&scan, &BusScan::heard,
                     [&](const DecodedReply &r, std::int32_t rate) { heard[r.id].insert(rate); });
    std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> damaged; // (ID, baud) -> frames
    QObject::connect(&scan, &BusScan::damaged, [&](std::int32_t id, std::int32_t rate, std::size_t frames) {
        // The count is replaced, not added to, if the same ID and rate are signalled again.
        damaged[{id, rate}] = frames;
    });
    QObject::connect(&scan, &BusScan::finished, [&](BusScan::End end, const QString &why) {
        if (end == BusScan::End::OpenFailed) {
            io.err << "串口打开失败: " << why.toStdString() << '\n';
            job.finish(ExitOpenFailed);
        } else if (end == BusScan::End::Refused) {
            io.err << "levelctl: the port refused the frame\n";
            job.finish(ExitHangUp);
        } else {
            // Any other end counts as success for now; whether a gauge answered is judged after
            // the run.
            job.finish(ExitOk);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    scan.start();
    int code = job.run();
    // Called however run() ended, a scan that finished by itself included.
    scan.stop();
    for (const auto &[id, at] : heard) {
        io.err << "levelctl: replies heard from ID " << EscapedText(id) << ", outside the IDs scanned, at";
        for (std::int32_t b : at)
            io.err << ' ' << b;
        io.err << " baud\n";
    }
    for (const auto &[at, frames] : damaged)
        io.err << "levelctl: " << frames << (frames == 1 ? " damaged frame" : " damaged frames")
               << " in the turn of ID " << IdField(at.first) << " at " << at.second
               << " baud: two gauges with that ID?\n";
    // The summary is left out after a failure, where the count of IDs and rates would claim a
    // complete scan.
    if (code == ExitOk) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        io.err << "levelctl: " << found << (found == 1 ? " gauge" : " gauges") << " answered; " << ids.size()
               << " IDs at " << bauds.size() << (bauds.size() == 1 ? " baud rate" : " baud rates") << " in " << seconds
               << " s\n";
        if (found == 0)
            code = ExitTimeout;
    }
    // A conversion error replaces only ExitOk: with three gauges found and one bad level the code
    // is ExitConversion, while after a hang-up it stays ExitHangUp.
    return job.exitCode(code == ExitOk && errors ? ExitConversion : code);
}

} // namespace levelctl
