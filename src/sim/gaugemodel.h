// What a gauge does with the command frames it receives; no I/O.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class GaugeModel {
public:
    // phase: where in its fill-and-drain cycle the tank starts (0..1), so
    // gauges on one line show levels of their own.
    explicit GaugeModel(int id = 1, double phase = 0.0);

    struct Reply {
        QByteArray frame;
        QString what; // for the log
    };

    // Bytes from the line at time `now` (seconds); the replies they ask for.
    // Frames with a bad checksum, an unknown code or another ID are ignored.
    std::vector<Reply> receive(const QByteArray &bytes, double now);

    // One whole command frame (already checked) and the replies it asks for.
    std::vector<Reply> answer(const QByteArray &frame, double now);

    // The command frames in the bytes received so far; a frame cut at the
    // end is kept in `pending` for the next call.
    static std::vector<QByteArray> TakeFrames(QByteArray &pending, const QByteArray &bytes);

    // The reply the gauge sends on its own while an upload interval is set.
    QByteArray levelReply(double now);

    int id() const { return id_; }
    int damping() const { return damping_; }
    int uploadInterval() const { return uploadInterval_; }
    double level(double now); // percent, 0..100

    static QByteArray MakeReply(const char *code, int id, const QByteArray &value);

private:
    int id_;
    double phase_;
    int damping_ = 1;
    int uploadInterval_ = 0;
    QByteArray pending_;
    double level_ = 20.0;
    double lastTime_ = 0.0;
    bool started_ = false;
};
