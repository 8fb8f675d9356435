/*
 * Keeps one row for each pair of gauge ID and baud rate, holding what was last heard from it.
 * Updates go through row(), which finds the pair or appends it, and they return its index so that
 * the caller can refresh that row. No function here removes or reorders rows.
 */
#include "bustable.h"
#include "uMakeCmd.h"

std::string IdField(std::int32_t id)
{
    const auto f = level::FrameField(id);
    return std::string(f.data(), 2);
}

std::int32_t IdNumber(const std::string &field)
{
    // Takes exactly two ASCII digits, so "07" gives 7; anything else gives -1, which idsAt()
    // leaves out.
    if (field.size() != 2 || field[0] < '0' || field[0] > '9' || field[1] < '0' || field[1] > '9')
        return -1;
    return (field[0] - '0') * 10 + (field[1] - '0');
}

std::size_t BusTable::row(const std::string &id, std::int32_t baud, bool asked)
{
    for (std::size_t i = 0; i < gauges_.size(); ++i)
        if (gauges_[i].id == id && gauges_[i].baud == baud) {
            // Once asked, a gauge stays marked so, even if it is later heard unasked.
            gauges_[i].asked = gauges_[i].asked || asked;
            return i;
        }
    BusGauge g;
    g.id = id;
    g.baud = baud;
    g.asked = asked;
    gauges_.push_back(std::move(g));
    return gauges_.size() - 1;
}

std::size_t BusTable::found(const DecodedReply &reply, std::int32_t baud, qint64 atMs, bool asked)
{
    const std::size_t i = row(reply.id, baud, asked);
    BusGauge &g = gauges_[i];
    // A reply without a level or a paired time leaves the earlier value standing; only heardMs
    // moves on regardless.
    if (reply.level)
        g.level = reply.level;
    if (reply.answer.kind == level::RequestPairing::Match::Paired)
        g.replyMs = reply.answer.ms;
    g.heardMs = atMs;
    return i;
}

std::size_t BusTable::damaged(std::int32_t id, std::int32_t baud, std::size_t frames)
{
    const std::size_t i = row(IdField(id), baud, true);
    // The caller passes the total so far, so it replaces the old count instead of adding to it.
    gauges_[i].damaged = frames;
    return i;
}

std::size_t BusTable::read(const DecodedReply &reply, std::int32_t baud, qint64 atMs)
{
    const std::size_t i = found(reply, baud, atMs);
    if (reply.level) {
        auto &h = gauges_[i].history;
        // One reading is added per call, so dropping the oldest at the limit keeps the history
        // within MaxHistory.
        if (h.size() == MaxHistory)
            h.pop_front();
        h.push_back({atMs, *reply.level});
    }
    return i;
}

std::vector<std::int32_t> BusTable::idsAt(std::int32_t baud) const
{
    std::vector<std::int32_t> ids;
    for (const BusGauge &g : gauges_) {
        const std::int32_t id = IdNumber(g.id);
        if (g.baud == baud && id >= 1 && id <= 99 && g.heardMs > 0)
            ids.push_back(id);
    }
    return ids;
}
