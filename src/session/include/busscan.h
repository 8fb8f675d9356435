// A scan of the bus: a read to each ID in turn, at each baud rate, and
// every gauge that answers. Each ID gets as long as its request and the
// reply take on the line, the 50 ms pause and a few ms for the delivery; a
// gauge that thinks longer is still found when it answers on the next ID's
// turn, and that ID, whose request the late reply may have drowned, is
// asked again if it stays silent. Damaged frames (two gauges of one ID
// garble each other's replies) are counted for the ID in whose turn they
// come. The scan writes its start, each gauge found and its end into the
// session's journal.
#pragma once

#include "gaugesession.h"

#include <QObject>

#include <map>
#include <set>
#include <string>
#include <vector>

class QTimer;

class BusScan : public QObject {
    Q_OBJECT

public:
    enum class End { Done, Stopped, OpenFailed, Refused };

    // The room for the delivery of a reply beyond what the line takes: the
    // median delivery. A reply delivered later is found on the next ID's
    // turn all the same, at the cost of asking that ID again.
    static constexpr double DeliveryMs = 2.0;
    // After the last ID at a baud rate the scan listens this long at least
    // (twice as long as the latest gauge was late), so that a gauge that
    // thinks is still heard when no next ID's turn comes.
    static constexpr double LingerMs = 100.0;

    // The session is opened at each baud rate in turn (its comm() names the
    // port) and, when the scan ends, at the baud rate it had before.
    BusScan(GaugeSession &session, std::vector<std::int32_t> ids, std::vector<std::int32_t> bauds, bool ad,
            QObject *parent = nullptr);

    void start();
    // Ends the scan at once; the session goes back to its baud rate.
    void stop();
    bool running() const { return running_; }

    // The time per ID at a baud rate, and what is left of the scan.
    double waitMs(std::int32_t baud) const;
    double msLeft() const;
    std::size_t asked() const { return asked_; }
    std::size_t total() const { return ids_.size() * bauds_.size(); }

signals:
    void baudStarted(std::int32_t baud);
    // A gauge that answered its read (reply.answer says whether it is timed).
    void found(const DecodedReply &reply, std::int32_t baud);
    // A reply from an ID that was not asked at this baud rate.
    void heard(const DecodedReply &reply, std::int32_t baud);
    // Damaged frames that came in this ID's turn (`frames` so far at this
    // baud rate): a second gauge of the same ID, most likely.
    void damaged(std::int32_t id, std::int32_t baud, std::size_t frames);
    void progress();
    // why: the reason the port did not open (OpenFailed), else empty.
    void finished(BusScan::End end, const QString &why);

private:
    bool openAt(std::size_t b);
    void ask();
    void next();
    void onChunk(const ReceivedChunk &chunk);
    void countDamaged(const ReceivedChunk &chunk);
    void journalDamaged();
    void end(End how, const QString &why = {});

    GaugeSession &session_;
    std::vector<std::int32_t> ids_, bauds_;
    const char *keyword_;
    QTimer *wait_;
    std::size_t baudAt_ = 0, idAt_ = 0, asked_ = 0;
    std::set<std::int32_t> answered_;             // at this baud rate
    std::set<std::string> heardIds_;              // outside the scan, at this baud rate
    std::map<std::int32_t, std::size_t> damaged_; // at this baud rate
    std::size_t found_ = 0;
    GaugeSession::Clock::time_point askedAt_{}, started_{};
    std::int32_t restoreBaud_ = 0;
    double lateMs_ = 0; // the most a reply came after its ID's wait
    bool lingering_ = false;
    bool drowned_ = false; // a late reply came during this ID's turn
    bool wasOpen_ = false;
    bool running_ = false;
    QMetaObject::Connection chunks_;
};
