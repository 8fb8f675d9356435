// The gauges heard on the bus, one row per ID and baud rate: what a scan
// found, what a round of reading read, and how many damaged frames came in
// each one's turn. The console's 仪表列表 shows it.
#pragma once

#include "gaugesession.h"
#include "levelseries.h"

#include <QtGlobal>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

struct BusGauge {
    std::string id; // as the replies carry it: "03"
    std::int32_t baud = 0;
    bool asked = true; // false: heard from an ID outside the scan
    std::optional<double> level;
    std::optional<double> replyMs; // of the last reply the line proves
    qint64 heardMs = 0;            // the last valid reply, ms since the epoch; 0: none
    std::size_t damaged = 0;       // damaged frames in its turn
    struct Point {
        qint64 ms; // since the epoch
        double level;
    };
    std::deque<Point> history; // of the rounds of reading: the last day's points

    // Checksum failures in its turn: two gauges that answer to one ID
    // garble each other's replies.
    bool suspectConflict() const { return damaged > 0; }
};

class BusTable {
public:
    // As many points per gauge as the single chart keeps.
    static constexpr std::size_t MaxHistory = LevelSeries::MaxPoints;

    const std::vector<BusGauge> &gauges() const { return gauges_; }
    const BusGauge &at(std::size_t row) const { return gauges_[row]; }
    std::size_t size() const { return gauges_.size(); }
    void clear() { gauges_.clear(); }

    // Each returns the row it changed (added at the end when new).
    std::size_t found(const DecodedReply &reply, std::int32_t baud, qint64 atMs, bool asked = true);
    std::size_t damaged(std::int32_t id, std::int32_t baud, std::size_t frames);
    // A round's reading: the row as found, and a point of its history.
    std::size_t read(const DecodedReply &reply, std::int32_t baud, qint64 atMs);

    // The rows at one baud rate whose ID is a number 1..99, in table order.
    std::vector<std::int32_t> idsAt(std::int32_t baud) const;

private:
    std::size_t row(const std::string &id, std::int32_t baud, bool asked);
    std::vector<BusGauge> gauges_;
};

// "05" for 5: an ID as a frame carries it.
std::string IdField(std::int32_t id);
// The ID a reply's field names, or -1 when it is no two-digit number.
std::int32_t IdNumber(const std::string &field);
