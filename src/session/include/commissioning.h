// Commissioning a series of gauges one after another on one line, by a
// plan: for each row the next gauge is waited for, gets its ID, damping and
// upload interval, each confirmed by its echo, and is read once at its new
// ID. The row passes (合格) when every setting is confirmed and a level is
// read, else fails (不合格) with the reason; a failed step ends its row.
//
// The ID and upload frames carry no address: every gauge on the line takes
// them. So the next gauge is either the operator's word (nextGauge()), or,
// automatically, the line is first scanned for exactly one gauge, and for
// every later row the tool waits until the gauge just done no longer
// answers at its ID and sends the ID frame once an answer time until a
// gauge echoes it. Automatic commissioning ends at a row whose ID was not
// confirmed: the next ID frame would reach that gauge again.
#pragma once

#include "busscan.h"
#include "commissionplan.h"
#include "gaugesession.h"

#include <QElapsedTimer>
#include <QObject>

#include <optional>
#include <string>
#include <vector>

class QTimer;

class Commissioning : public QObject {
    Q_OBJECT

public:
    enum class Next { Operator, Auto };
    enum class End { Done, Stopped, GaveUp, NotOneGauge, IdUnconfirmed, OpenFailed, Refused };
    static constexpr int DefaultWaitSeconds = 120;
    // Between two reads of the gauge that is to leave the line.
    static constexpr int PollMs = 1000;

    struct Step {
        Step(level::Setting w, std::int32_t v) : what(w), value(v) {}
        level::Setting what;
        std::int32_t value;
        bool sent = false;
        level::EchoVerdict outcome = level::EchoVerdict::None;
        std::string echoCode, echoValue; // of the echo that settled it
    };
    struct Row {
        PlanRow plan;
        std::vector<Step> settings; // the ID, then damping and upload where the plan gives them
        bool started = false, done = false;
        bool readSent = false, readAnswered = false;
        std::optional<double> level, replyMs;

        bool passed() const;
        // Empty when it passed: "阻尼系数 未确认 应答 000004", "设备ID 无应答", "读取 无应答".
        QString reason() const;
    };

    // "setDamping": the keyword of the request that sends a setting.
    static const char *KeywordOf(level::Setting what);

    Commissioning(GaugeSession &session, const std::vector<PlanRow> &plan, Next next,
                  int waitSeconds = DefaultWaitSeconds, QObject *parent = nullptr);
    ~Commissioning() override;

    void start();
    // The operator has put the next gauge on the line.
    void nextGauge();
    void stop();
    bool running() const { return state_ != State::Idle; }
    bool waitsForOperator() const { return state_ == State::WaitOperator; }
    Next next() const { return next_; }
    const std::vector<Row> &rows() const { return rows_; }
    std::size_t current() const { return row_; }
    // How many gauges the automatic start found on the line.
    std::size_t gaugesFound() const { return found_; }

signals:
    // Automatic: the line is scanned for exactly one gauge first.
    void checking(BusScan *scan);
    void waitingForOperator(std::size_t row);
    // Automatic: first while the gauge before still answers at its ID
    // (leaving), then while the ID frame goes out until a gauge echoes it.
    void waitingForGauge(std::size_t row, bool leaving);
    void rowStarted(std::size_t row);
    void rowChanged(std::size_t row); // a step settled
    void rowDone(std::size_t row);
    void finished(Commissioning::End end, const QString &why);

private:
    enum class State { Idle, Checking, WaitOperator, Leaving, Arriving, Setting, Reading };

    void checked(std::size_t found);
    void beginRow(std::size_t row);
    void startRow();
    void leave();
    void arrive();
    void sendStep();
    void read();
    void endRow();
    void finish(End end, const QString &why = {});
    bool waitedTooLong();
    void onSettled(const SettingRecord &record);
    void onChunk(const ReceivedChunk &chunk);
    void onUnanswered(const level::RequestPairing::Open &request);

    GaugeSession &session_;
    std::vector<Row> rows_;
    Next next_;
    int waitSeconds_;
    State state_ = State::Idle;
    std::size_t row_ = 0, step_ = 0, found_ = 0;
    std::uint64_t waiting_ = 0; // the request whose answer decides the next step
    bool leaverAnswered_ = false;
    QElapsedTimer waited_; // for the next gauge, automatically
    QTimer *poll_;
    BusScan *scan_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
};
