// Gauges on a pseudo-terminal: each answers the command frames for its ID
// like a device, sends levels on its own when an upload interval is set, and
// the line can misbehave on request (noise, bad checksums, split frames,
// bursts, hang-ups). Several IDs make a bus: one line, gauges of their own;
// gauges of one ID answer together and garble each other's replies where
// they differ. A production line has its gauges come onto the line one
// after another, each at the first ID, and leave once they have answered a
// read after taking an ID.
#pragma once

#include "gaugemodel.h"
#include "pty.h"

#include <QElapsedTimer>
#include <QObject>

#include <deque>
#include <vector>

class QSocketNotifier;
class QTimer;

struct SimOptions {
    std::vector<int> ids{1};
    int baud = 0;          // the line's speed: bytes take their time, other speeds are not understood (0: any, instant)
    int delayMs = 10;      // before each reply
    int splitMs = 0;       // pause after the first 8 bytes of a reply
    int noise = 0;         // stray bytes before each reply
    int badSumPercent = 0; // share of replies with a wrong checksum
    int burst = 1;         // level frames per reply write
    int hangupAfter = 0;   // hang up after this many replies (0: never)
    int noiseRate = 0;     // random bytes per second, sent all the time
    QByteArray prefix;     // sent just before each reply, e.g. a text in code page 936
    int line = 0;          // a production line of this many gauges, each at ids[0] (0: a bus of ids)
};

class SimulatedGauge : public QObject {
    Q_OBJECT

public:
    explicit SimulatedGauge(const SimOptions &options = {}, QObject *parent = nullptr);
    ~SimulatedGauge() override;

    bool start(QString *error);
    void stop();
    QString portPath() const { return pty_.portPath(); }

    // The last bytes received (at most ReceivedKept), and how many in all.
    QByteArray received() const { return received_; }
    qint64 receivedTotal() const { return receivedTotal_; }
    static constexpr qsizetype ReceivedKept = 4096;
    int repliesSent() const { return repliesSent_; }
    // Bytes the line did not take because nobody read them.
    qint64 dropped() const { return dropped_; }
    const GaugeModel &model() const { return models_.front(); }
    // On a production line: every gauge of it, those gone and those to come.
    const std::vector<GaugeModel> &models() const { return models_; }
    // The gauge the swap takes after one leaves the line.
    static constexpr int SwapMs = 1000;

signals:
    void log(const QString &line);
    void hungUp();
    // A production line's gauge n (from 1) is on the line now; 0: none.
    void lineChanged(int n);

private:
    struct Segment {
        qint64 dueMs;
        QByteArray bytes;
        bool endsReply;
    };
    void quiet(); // stops answering, keeps the line
    void readCommands();
    void sendReply(QByteArray frames, const QString &what, qsizetype requestBytes);
    qint64 lineMs(qsizetype bytes) const;
    void drain();
    void upload();
    void sendNoise();
    void send(const QByteArray &bytes);
    void syncUploadTimer();
    void nextOnLine();
    std::vector<GaugeModel *> onLine();
    double now() const;

    SimOptions options_;
    std::vector<GaugeModel> models_;
    QByteArray pending_;
    PseudoTerminal pty_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *drainTimer_;
    QTimer *uploadTimer_;
    QTimer *noiseTimer_;
    QElapsedTimer clock_;
    std::deque<Segment> queue_;
    QByteArray received_;
    qint64 receivedTotal_ = 0;
    qint64 dropped_ = 0;
    bool dropping_ = false;
    int repliesSent_ = 0;
    int uploadShown_ = 0;
    int lineAt_ = -1;     // the production line's gauge on the line, -1: none
    int lineNext_ = 0;    // the one the swap brings
    bool tookId_ = false; // it has taken an ID since it came
};
