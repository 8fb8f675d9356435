// Journals read back: the lines of one or more journal files (the console's
// or levelctl's; the files a session went on in, 接续, joined to the one
// before) turned into what happened, gauge by gauge, so that a report made
// from them says what the journal says. A file that is no journal is
// refused with the line that shows it; a journal line that cannot be placed
// (one of a newer program, say) is counted, never dropped unsaid.
#pragma once

#include "pairing.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// Journal time: the local time a line carries, to the millisecond, as ms
// since 1970-01-01 00:00 of that same clock. Shown as UTC it reads as the
// line does, on any machine and in any time zone.
QDateTime JournalDateTime(qint64 ms);

struct RecordedSetting {
    qint64 sentMs = 0;
    level::Setting what = level::Setting::Id;
    qint32 value = 0;                                      // as its 设置 line has it
    std::optional<level::Request> request;                 // of the frame that carried it
    std::string gauge;                                     // the ID it is for; empty where none is known
    level::EchoVerdict outcome = level::EchoVerdict::None; // None: unsettled when the journal ends
    std::string echoCode, echoValue;                       // of the echo that settled it
    qint64 settledMs = 0;
    bool sessionEnded = false; // the port closed (or a new session began) while it waited
};

struct RecordedLevel {
    qint64 ms = 0;
    double level = 0;
    // An outage, a close, a new session, a clock set back or lost lines lie
    // between the gauge's level before and this one.
    bool afterBreak = false;
};

struct RecordedGauge {
    std::string id;  // the ID field as it came
    qint32 baud = 0; // of the line when it was last heard; 0: unknown
    std::vector<RecordedLevel> levels;
    std::vector<std::size_t> settings; // into JournalRecord::settings, in the order sent
    std::size_t replies = 0;           // valid frames from it
    std::size_t readsSent = 0;         // reads addressed to it
    std::size_t unpaired = 0;          // replies that no request could be proved for
    std::size_t badValues = 0;         // CFV values that are not hexadecimal
    std::size_t strayEchoes = 0;       // echoes that no setting waited for
};

// From an 打开串口 to its 关闭串口 (or the journal's end).
struct RecordedConnection {
    qint64 openedMs = 0, endedMs = 0;
    QString port;
    qint32 baud = 0;
    QString program; // that wrote it, as the file's first line names it
    bool closed = false;
    int hangUps = 0;
    std::vector<qint32> switchedTo; // the rates the line was switched to, in turn
};

// The bus: scans, rounds of reading and commissioning plans, as their lines say.
struct RecordedScan {
    struct Found {
        std::string id; // as the reply carried it
        qint32 baud = 0;
        std::optional<double> level;   // none: the value was no level
        std::optional<qint64> replyMs; // none: unknown
    };
    struct Heard {
        std::string id;
        qint32 baud = 0;
    };
    struct Damaged {
        std::string id;
        qint32 baud = 0;
        qint64 frames = 0;
    };
    enum class End { None, Done, Stopped, Aborted }; // None: the journal ends first
    qint64 startedMs = 0, endedMs = 0;
    QString ids; // "1-99", "3,7,12", as the line has it
    std::vector<qint32> bauds;
    std::vector<Found> found;
    std::vector<Heard> heard;     // IDs outside the range
    std::vector<Damaged> damaged; // 疑似ID冲突
    End end = End::None;
    qint64 foundCount = 0; // as its last line says
    double seconds = 0;
    QString why; // of an abort
};

struct RecordedWatch {
    qint64 startedMs = 0, endedMs = 0;
    QStringList ids; // "03"
    qint32 periodMs = 0;
    std::optional<qint64> rounds; // none: the journal ends first
};

struct RecordedPlanRow {
    qint64 row = 0;                        // from 1
    qint32 id = 0;                         // to assign
    std::optional<qint32> damping, upload; // none: left alone
    bool done = false, passed = false;
    QString reason; // why it failed
    std::optional<double> level;
    std::optional<qint64> replyMs;
    qint64 startedMs = 0, doneMs = 0;
};

struct RecordedPlan {
    qint64 startedMs = 0, endedMs = 0;
    qint64 rowCount = 0;               // in the plan
    bool automatic = false;            // 下一台 自动
    std::vector<RecordedPlanRow> rows; // those begun, in the order begun
    bool ended = false;
    qint64 passed = 0, failed = 0, left = 0; // as its last line says
    QString why;                             // why it ended early
};

struct RecordedLogLine {
    qint64 ms = 0;
    bool tx = false;
    QByteArray bytes;
};

struct JournalRecord {
    QStringList files;   // as read, each session's files in their order
    QStringList missing; // files that 接续 names and that were not given
    QString zone;        // "UTC+08:00", as the first file says
    std::vector<RecordedConnection> connections;
    std::vector<RecordedSetting> settings;
    std::vector<RecordedGauge> gauges; // ordered by ID
    std::vector<RecordedScan> scans;
    std::vector<RecordedWatch> watches;
    std::vector<RecordedPlan> plans;
    std::deque<RecordedLogLine> logTail;
    qint64 firstMs = 0, lastMs = 0;
    std::size_t lines = 0, txLines = 0, rxLines = 0;
    std::size_t unplaced = 0;
    QString firstUnplacedFile; // where the first of them stands
    qint64 firstUnplacedLine = 0;
    qint64 linesLost = 0; // that the journal says it could not write
    int clockSteps = 0, logClears = 0, historyClears = 0;
};

struct JournalRefusal {
    QString file;
    qint64 line = 0; // from 1; 0: the file as a whole
    QString why;
    QString text() const; // "FILE 第 N 行：why"
};

struct JournalReading {
    JournalRecord record;
    std::optional<JournalRefusal> refused;
};

// Reads the files as one journal; keeps the last tailLines TX and RX lines.
JournalReading ReadJournal(const QStringList &files, std::size_t tailLines = 40);
