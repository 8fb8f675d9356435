// One commissioning session on one serial port: the only owner of what
// goes out and what comes back. Every request is built the one way, handed
// to the port, journalled and kept open until a reply is paired with it or
// it times out; every chunk is scanned once and each valid frame decoded
// once, paired and judged. The console and levelctl only show what the
// session tells them, so both journal the same lines.
#pragma once

#include "journal.h"
#include "levelseries.h"
#include "pairing.h"
#include "tcomm.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One valid frame of a chunk, decoded once.
struct DecodedReply {
    std::size_t offset = 0; // in the chunk
    level::ReplyFrame frame{};
    level::ReplyCode code = level::ReplyCode::None;
    std::string id;    // bytes 4..5, as they came
    std::string value; // bytes 6..11, as they came
    std::optional<double> level;
    // A CFV value that is not hexadecimal: the conversion error's text. The
    // scan stops behind such a frame, as the console's error report does.
    std::string levelError;
    level::RequestPairing::Match answer; // which request it answers, if the line proves one
};

// The valid frames of a chunk, each decoded once, with no pairing: the one
// decoder of the session and of the journal's reader. The scan stops behind
// a CFV value that is not hexadecimal.
std::vector<DecodedReply> DecodeChunk(const std::uint8_t *bytes, quint16 length);

struct ReceivedChunk {
    QByteArray bytes;
    std::vector<DecodedReply> replies; // the valid frames, in order
    std::size_t damaged = 0;           // reply starts that made no valid frame
    level::RequestPairing::Clock::time_point at;
    qint64 atMs = 0; // wall clock, ms since the epoch
};

// A setting sent, and what became of it.
struct SettingRecord {
    std::uint64_t request = 0; // its number in the pairing
    qint64 sentMs = 0;
    level::SentSetting setting{};
    level::EchoVerdict outcome = level::EchoVerdict::None; // None while it waits
    std::string echoCode, echoValue;                       // of the echo that settled it
};

class GaugeSession : public QObject {
    Q_OBJECT

public:
    using Clock = level::RequestPairing::Clock;

    // Longer chunks are dropped whole, unread: they are no answer to a
    // request of ours, and this bounds the work per chunk.
    static constexpr int MaxChunkLength = 126;
    static constexpr int MaxSettingsKept = 1000;
    static constexpr int DefaultAnswerMs = 1000;

    explicit GaugeSession(QObject *parent = nullptr);
    ~GaugeSession() override;

    TComm &comm() { return comm_; }
    Journal &journal() { return journal_; }
    LevelSeries &history() { return history_; }
    const LevelSeries &history() const { return history_; }

    // Where each open starts its journal: a new file in `folder`, or
    // appended to `file`; neither set, no journal.
    void setJournalFolder(const QString &folder);
    void setJournalFile(const QString &file);
    // How long a request waits for its reply (and a setting for its echo).
    void setAnswerMs(int ms);
    // Tests set the time replies are paired by.
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // Opens the port that comm() names at its baud rate and starts the
    // journal; false with the serial component's reason.
    bool open(QString *why = nullptr);
    // Journals the close (with its cause when it was not the user's own
    // doing: "收到 SIGTERM") and closes the port; open requests are forgotten.
    void close(const QString &cause = {});
    // The open port at another baud rate, in the same journal: a scan
    // switches the line and returns it. Opens it when it is closed.
    bool reopenAt(qint32 baud, QString *why = nullptr);
    bool isOpen() const { return open_; }

    // Builds the request (CmdBuffer, CmdLength) and hands it to the port:
    // its number in the pairing, or 0 when the port refused it. A setting is
    // journalled before its frame and waits for its echo.
    std::uint64_t send(std::string_view keyword, std::int32_t deviceId, std::int32_t damping = 1,
                       std::int32_t uploadInterval = 0);

    // Scans a chunk from the port once: each valid frame decoded, journalled,
    // paired and judged; then received(). The window calls it from its own
    // receive handler; listen() has the session call it on every chunk.
    ReceivedChunk receive(const char *buffer, quint16 length);
    void listen();

    // Settles what waited past its time; the session's own timer calls it,
    // and tests that set the clock call it after moving it.
    void expire();

    const level::RequestPairing &pairing() const { return pairing_; }
    const std::vector<SettingRecord> &settings() const { return settings_; }
    const std::string &lastReplyId() const { return lastReplyId_; }

    // The journal's text of a setting's outcome: "已确认", "应答不符" ...
    static QString OutcomeName(level::EchoVerdict outcome);
    // "阻尼系数" for damping: the setting as the window names it.
    static QString SettingTitle(level::Setting what);

signals:
    // A request handed to the port, its frame still in CmdBuffer.
    void sent(std::uint64_t number, const level::Request &request);
    void received(const ReceivedChunk &chunk);
    void settingSettled(const SettingRecord &record);
    void unanswered(const level::RequestPairing::Open &request);
    void linkLost();
    void linkBack();
    void journalOpened(const QString &path);
    void journalFailed(const QString &reason);

private:
    void settle(std::uint64_t request, level::EchoVerdict outcome, const DecodedReply *echo);
    void settleUnanswered(const std::vector<level::RequestPairing::Open> &gone);
    void armTimer();
    double floorMs() const;

    TComm comm_;
    Journal journal_;
    LevelSeries history_;
    level::RequestPairing pairing_{level::ChunkPauseMs, DefaultAnswerMs};
    std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };
    class QTimer *timer_;
    QString journalTarget_;
    bool journalAppends_ = false;
    bool open_ = false;
    std::vector<SettingRecord> settings_;
    std::string lastReplyId_;
};
