// The reading and writing side of TComm on Windows, on the Win32 serial
// API. Same interface as the Qt SerialPort worker of the other platforms.
//
// The driver cuts the chunks: with ReadIntervalTimeout 50 and no total
// time-out a ReadFile of 4096 bytes waits for its first byte, then ends
// after more than 50 ms without one or when it is full. A reader thread
// runs such reads back to back, a writer thread empties the write queue.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class PortWorker : public QObject {
    Q_OBJECT

public:
    PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
               std::shared_ptr<std::atomic<bool>> alive);
    ~PortWorker() override;

    // Run on TComm's thread (blocking queued calls from TComm).
    QString open(const QString &name, qint32 baud); // empty on success
    void close();
    void write(const QByteArray &bytes);

signals:
    void chunk(const QByteArray &bytes, quint64 generation);
    void hungUp(quint64 generation);

private:
    void readLoop();
    void writeLoop();
    void lost();

    QString name_;
    void *port_ = nullptr;  // HANDLE of the open port, null when closed
    void *stop_ = nullptr;  // manual-reset event: the threads end
    void *claim_ = nullptr; // named mutex: this port is ours
    std::thread reader_, writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QByteArray> pending_;
    bool stopping_ = false;
    quint64 generation_;
    std::shared_ptr<std::atomic<qint64>> queued_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
