// The reading and writing side of TComm; lives on TComm's thread.
//
// Qt SerialPort opens the port (write only), sets the line and writes. A
// reader thread of our own reads a second descriptor of the same port,
// opened just before: it waits in ppoll() for a byte or for the end of the
// 50 ms gap, and counts each byte from when it woke the thread, so that a
// busy machine does not move the edge.
#pragma once

#include "chunkcutter.h"

#include <QObject>
#include <QSerialPort>

#include <atomic>
#include <memory>
#include <thread>

class PortWorker : public QObject {
    Q_OBJECT

public:
    PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
               std::shared_ptr<std::atomic<bool>> alive);
    ~PortWorker() override;

    // Run on the worker's thread (blocking queued calls from TComm).
    QString open(const QString &name, qint32 baud); // empty on success
    void close();
    void write(const QByteArray &bytes);

signals:
    void chunk(const QByteArray &bytes, quint64 generation);
    void hungUp(quint64 generation);

private:
    void readLoop(int fd, int stop);
    void stopReading();
    void lost();
    void onError(QSerialPort::SerialPortError error);
    void updateQueued();

    QSerialPort *port_;
    int readFd_ = -1;
    int stopFd_ = -1; // eventfd: the reader ends
    std::thread reader_;
    quint64 generation_;
    std::shared_ptr<std::atomic<qint64>> queued_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
