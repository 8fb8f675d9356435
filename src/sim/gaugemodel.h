// What a gauge does with the command frames it receives; no I/O.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class GaugeModel {
public:
    explicit GaugeModel(int id = 1);

    struct Reply {
        QByteArray frame;
        QString what; // for the log
    };

    // Bytes from the line at time `now` (seconds); the replies they ask for.
    // Frames with a bad checksum, an unknown code or another ID are ignored.
    std::vector<Reply> receive(const QByteArray &bytes, double now);

    // The reply the gauge sends on its own while an upload interval is set.
    QByteArray levelReply(double now);

    int id() const { return id_; }
    int damping() const { return damping_; }
    int uploadInterval() const { return uploadInterval_; }
    double level(double now); // percent, 0..100

    static QByteArray MakeReply(const char *code, int id, const QByteArray &value);

private:
    std::vector<Reply> handle(const QByteArray &frame, double now);

    int id_;
    int damping_ = 1;
    int uploadInterval_ = 0;
    QByteArray pending_;
    double level_ = 20.0;
    double lastTime_ = 0.0;
    bool started_ = false;
};
