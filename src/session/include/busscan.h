// A scan of the bus: a read to each ID in turn, at each baud rate, and
// every gauge that answers. Each ID gets as long as its request and the
// reply take on the line, the 50 ms pause and a few ms for the delivery; a
// gauge that thinks longer is still found when it answers on the next ID's
// turn, and that ID, whose request the late reply may have drowned, is
// asked again if it stays silent.
#pragma once

#include "gaugesession.h"

#include <QObject>

#include <set>
#include <vector>

class QTimer;

class BusScan : public QObject {
    Q_OBJECT

public:
    // The room for the delivery of a reply beyond what the line takes.
    static constexpr double DeliveryMs = 5.0;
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
    void progress();
    // why is empty when the scan ran through (or was stopped), else why the
    // port did not open or took no frame.
    void finished(const QString &why);

private:
    bool openAt(std::size_t b);
    void ask();
    void next();
    void onChunk(const ReceivedChunk &chunk);
    void end(const QString &why);

    GaugeSession &session_;
    std::vector<std::int32_t> ids_, bauds_;
    const char *keyword_;
    QTimer *wait_;
    std::size_t baudAt_ = 0, idAt_ = 0, asked_ = 0;
    std::set<std::int32_t> answered_; // at this baud rate
    std::int32_t restoreBaud_ = 0;
    double lateMs_ = 0; // the most a reply came after its ID's wait
    bool lingering_ = false;
    bool drowned_ = false; // a late reply came during this ID's turn
    bool wasOpen_ = false;
    bool running_ = false;
    QMetaObject::Connection chunks_;
};
