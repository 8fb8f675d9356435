/*
 * Asks a list of gauges for their level in turn, round after round, with one request open at a
 * time. round() starts at the first ID and ask() sends; the reply or its absence comes back
 * through the session's signals, is tallied, and next() moves on or arms the timer for another
 * round. waiting_ holds the number of the open request, 0 for none, and both handlers ignore
 * whatever does not match it. Receivers may call stop() from a signal, so running_ is looked at
 * again after emitting.
 */
#include "buswatch.h"
#include "buslines.h"

#include <QTimer>

#include <algorithm>

BusWatch::BusWatch(GaugeSession &session, QObject *parent) : QObject(parent), session_(session), tick_(new QTimer(this))
{
    // Armed anew after each round, so a slow round is never overtaken by the next.
    tick_->setSingleShot(true);
    tick_->setTimerType(Qt::PreciseTimer);
    connect(tick_, &QTimer::timeout, this, &BusWatch::round);
}

void BusWatch::start(std::vector<std::int32_t> ids, int periodMs, bool ad)
{
    stop();
    if (ids.empty())
        return;
    ids_ = std::move(ids);
    periodMs_ = std::clamp(periodMs, MinPeriodMs, MaxPeriodMs);
    keyword_ = ad ? "readAD" : "read";
    // Cleared here and not in stop(), so summary() still answers for a run that has ended.
    tallies_.clear();
    rounds_ = 0;
    running_ = true;
    connections_ = {connect(&session_, &GaugeSession::received, this, &BusWatch::onChunk),
                    connect(&session_, &GaugeSession::unanswered, this, &BusWatch::onUnanswered)};
    session_.journal().note(buslines::WatchStarted(ids_, periodMs_));
    round();
}

void BusWatch::stop()
{
    if (!running_)
        return;
    running_ = false;
    tick_->stop();
    waiting_ = 0;
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    session_.journal().note(buslines::WatchStopped(rounds_));
}

level::ReplyTimeSummary BusWatch::summary(std::int32_t id) const
{
    level::ReplyTimeSummary s;
    const auto it = tallies_.find(id);
    if (it == tallies_.end())
        return s;
    const Tally &t = it->second;
    s.paired = t.times.size();
    s.unpaired = t.unpaired;
    s.unanswered = t.unanswered;
    if (!t.times.empty()) {
        // Sorted in a copy, as the tally itself stays in order of arrival.
        std::vector<double> v = t.times;
        std::sort(v.begin(), v.end());
        s.minMs = v.front();
        s.maxMs = v.back();
        const std::size_t mid = v.size() / 2;
        // An even count takes the mean of the middle two: 10, 12, 20, 40 gives (12 + 20) / 2 = 16.
        s.medianMs = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2.0;
    }
    return s;
}

void BusWatch::round()
{
    if (!running_)
        return;
    roundStart_ = std::chrono::steady_clock::now();
    at_ = 0;
    ask();
}

void BusWatch::ask()
{
    // A refusal gives 0 and abandons the round: roundDone is not emitted and the timer starts over
    // at the first ID.
    waiting_ = session_.send(keyword_, ids_[at_]);
    if (waiting_ == 0) {
        // The port takes nothing now (a hang-up): the next round tries again.
        tick_->start(periodMs_);
    }
}

void BusWatch::next()
{
    waiting_ = 0;
    if (++at_ < ids_.size()) {
        ask();
        return;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - roundStart_).count();
    emit roundDone(++rounds_, ms);
    // The period runs from start to start: with 1000 ms and a round of 300 ms the timer waits 700
    // ms. A round longer than the period is followed at once.
    if (running_)
        tick_->start(std::max(0, periodMs_ - int(ms)));
}

void BusWatch::onChunk(const ReceivedChunk &chunk)
{
    for (const DecodedReply &r : chunk.replies) {
        // Checked for each reply, since handling the one before may have stopped the watch or met
        // a refused request.
        if (!running_ || waiting_ == 0)
            return;
        if (!r.answer.request || r.answer.request->number != waiting_)
            continue;
        const std::int32_t id = ids_[at_];
        Tally &t = tallies_[id];
        if (r.answer.kind == level::RequestPairing::Match::Paired)
            t.times.push_back(r.answer.ms);
        else
            ++t.unpaired;
        emit answered(id, r);
        if (running_)
            next();
    }
}

void BusWatch::onUnanswered(const level::RequestPairing::Open &request)
{
    if (!running_ || waiting_ == 0 || request.number != waiting_)
        return;
    const std::int32_t id = ids_[at_];
    ++tallies_[id].unanswered;
    emit missed(id);
    if (running_)
        next();
}
