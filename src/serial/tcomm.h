// TComm: one serial port, opened with fixed line settings (8N1, no flow
// control, DTR and RTS asserted), read and written on a thread of its own.
//
// Contract:
//  - OpenPort() opens CommName at BaudRate with exclusive access, or throws
//    CommError and leaves the port closed. On success the queues are empty,
//    reception runs and WriteBytes accepts data.
//  - ClosePort() stops reading and writing, drops what is queued or unread
//    and releases the port before it returns. Nothing when closed.
//  - WriteBytes() copies the bytes, queues them behind earlier writes and
//    returns true at once; false (nothing sent) when closed, for Length 0,
//    or when the bytes cannot be queued.
//  - OnReceiveData is emitted on the owner's thread, once per chunk, in
//    order of arrival, with the exact bytes (1..4096). A chunk ends after a
//    pause of more than 50 ms or at 4096 bytes. Buffer is valid during the
//    call only. No chunk is delivered after ClosePort returns.
//  - A port that hangs up (adapter unplugged, peer closed) stops reading;
//    PortHungUp is emitted once, writes are refused, and ClosePort then
//    OpenPort work as usual.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

class QThread;
class PortWorker;

class CommError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TComm : public QObject {
    Q_OBJECT

public:
    explicit TComm(QObject *parent = nullptr);
    ~TComm() override;

    QString CommName = QStringLiteral("COM1");
    qint32 BaudRate = 9600;

    void OpenPort();
    void ClosePort();
    bool WriteBytes(const void *Buffer, quint16 Length);

    // Most bytes that may wait to be sent before a write is refused.
    static constexpr qint64 MaxQueuedBytes = 64 * 1024;

signals:
    void OnReceiveData(QObject *Sender, const char *Buffer, quint16 BufferLength);
    void PortHungUp();

private:
    void deliver(const QByteArray &chunk, quint64 generation);
    void hungUp(quint64 generation);

    std::unique_ptr<QThread> thread_;
    PortWorker *worker_ = nullptr;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<qint64>> queued_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
