// The journal's lines of the bus: scans, rounds of reading and
// commissioning, each a keyword ("扫描", "巡检", "批量调试"), what happened,
// then names and values separated by blanks; a reason, which may hold
// blanks, comes last.
#pragma once

#include "busscan.h"
#include "commissioning.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace buslines {

// "1-99", "3,7,12", "1-5,9": the IDs in the order given, runs joined.
QString IdList(const std::vector<std::int32_t> &ids);

QString ScanStarted(const std::vector<std::int32_t> &ids, const std::vector<std::int32_t> &bauds);
QString ScanFound(const DecodedReply &reply, std::int32_t baud);
QString ScanHeard(const std::string &id, std::int32_t baud);
QString ScanDamaged(std::int32_t id, std::int32_t baud, std::size_t frames);
QString ScanEnded(BusScan::End end, std::size_t found, double seconds, const QString &why);

QString WatchStarted(const std::vector<std::int32_t> &ids, int periodMs);
QString WatchStopped(std::size_t rounds);

QString PlanStarted(std::size_t rows, Commissioning::Next next);
// row: its place in the plan, from 0.
QString RowStarted(std::size_t row, const Commissioning::Row &r);
QString RowDone(std::size_t row, const Commissioning::Row &r);
QString PlanEnded(const std::vector<Commissioning::Row> &rows, Commissioning::End end, const QString &why);

} // namespace buslines
