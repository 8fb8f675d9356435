// Rounds of reading several gauges on one line (巡检): one addressed read per
// gauge, in turn, the next after its reply or once its request has timed
// out, and a new round every period (at once when a round takes longer).
#pragma once

#include "gaugesession.h"

#include <QObject>

#include <chrono>
#include <map>
#include <vector>

class QTimer;

class BusWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int MinPeriodMs = 100;
    static constexpr int MaxPeriodMs = 10000;

    explicit BusWatch(GaugeSession &session, QObject *parent = nullptr);

    // The period is held to MinPeriodMs..MaxPeriodMs; ad reads the raw level.
    void start(std::vector<std::int32_t> ids, int periodMs, bool ad = false);
    void stop();
    bool running() const { return running_; }
    const std::vector<std::int32_t> &ids() const { return ids_; }
    std::size_t rounds() const { return rounds_; }
    // Per gauge: its replies paired and unpaired, its requests unanswered
    // and the times of the paired ones.
    level::ReplyTimeSummary summary(std::int32_t id) const;

signals:
    // The reply to a gauge's read (reply.answer says whether it is timed).
    void answered(std::int32_t id, const DecodedReply &reply);
    void missed(std::int32_t id);
    // Every gauge read once; ms from the round's first request to its end.
    void roundDone(std::size_t round, double ms);

private:
    void round();
    void ask();
    void next();
    void onChunk(const ReceivedChunk &chunk);
    void onUnanswered(const level::RequestPairing::Open &request);

    struct Tally {
        std::vector<double> times;
        std::size_t unpaired = 0, unanswered = 0;
    };

    GaugeSession &session_;
    QTimer *tick_;
    std::vector<std::int32_t> ids_;
    std::map<std::int32_t, Tally> tallies_;
    const char *keyword_ = "read";
    int periodMs_ = 1000;
    std::size_t at_ = 0, rounds_ = 0;
    std::uint64_t waiting_ = 0; // the request of the gauge read now
    std::chrono::steady_clock::time_point roundStart_{};
    bool running_ = false;
    std::vector<QMetaObject::Connection> connections_;
};
