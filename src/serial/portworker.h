// The reading and writing side of TComm; lives on TComm's thread.
#pragma once

#include "chunkcutter.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <atomic>
#include <memory>

class PortWorker : public QObject {
    Q_OBJECT

public:
    PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
               std::shared_ptr<std::atomic<bool>> alive);

    // Run on the worker's thread (blocking queued calls from TComm).
    QString open(const QString &name, qint32 baud); // empty on success
    void close();
    void write(const QByteArray &bytes);

signals:
    void chunk(const QByteArray &bytes, quint64 generation);
    void hungUp(quint64 generation);

private:
    void readAvailable();
    void gapTimeout();
    void armTimer();
    void onError(QSerialPort::SerialPortError error);
    void updateQueued();

    QSerialPort *port_;
    QTimer *gapTimer_;
    ChunkCutter cutter_;
    quint64 generation_;
    std::shared_ptr<std::atomic<qint64>> queued_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
