// TComm: one serial port, opened with fixed line settings (8N1, no flow
// control, DTR and RTS asserted), read and written on a thread of its own.
//
// Contract:
//  - OpenPort() opens CommName at BaudRate with exclusive access, or throws
//    CommError (its text says why) and leaves the port closed. On success
//    the queues are empty, reception runs and WriteBytes accepts data.
//  - ClosePort() stops reading and writing, drops what is queued or unread
//    and releases the port before it returns. Nothing when closed. It also
//    ends the wait for a port that hung up.
//  - WriteBytes() copies the bytes, queues them behind earlier writes and
//    returns true at once; false (nothing sent) when closed, for Length 0,
//    while hung up, or when the bytes cannot be queued.
//  - OnReceiveData is emitted on the owner's thread, once per chunk, in
//    order of arrival, with the exact bytes (1..4096). A chunk ends after a
//    pause of more than 50 ms on the line (however late a busy machine lets
//    the reader run) or at 4096 bytes. Buffer is valid during the call
//    only. No chunk is delivered after ClosePort returns.
//  - A port that hangs up (adapter unplugged, peer closed) stops reading,
//    drops what was queued and emits PortHungUp once. The port counts as
//    open until ClosePort: OpenPort still throws.
//  - With Reconnect set, TComm then looks for the port every RetryMs (a
//    file check, no open, while it is gone) and reopens it with the same
//    settings when it is back: under the same name, or on Linux under the
//    /dev/serial/by-id name it had (the same adapter by its USB serial
//    number, whatever ttyUSB number it gets; another adapter that takes
//    the old name is not taken), on Windows under the same COM name. A
//    pseudo-terminal's number goes to whoever makes the next one: it comes
//    back only through a link to it that is made anew. Then the queues are
//    empty, PortReopened is emitted and WriteBytes accepts data again. This
//    repeats for every loss. Without Reconnect the port stays hung up.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

class QThread;
class QTimer;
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
    bool Reconnect = false; // read when the port hangs up

    static constexpr int RetryMs = 200;

    void OpenPort();
    void ClosePort();
    bool WriteBytes(const void *Buffer, quint16 Length);

    // Whether bytes on the open port are known to take their time at
    // BaudRate (a UART); false where they may pass at once: a
    // pseudo-terminal, a USB CDC port, any port on Windows.
    bool LineTimed() const { return lineTimed_; }

    // Most bytes that may wait to be sent before a write is refused.
    static constexpr qint64 MaxQueuedBytes = 64 * 1024;

signals:
    void OnReceiveData(QObject *Sender, const char *Buffer, quint16 BufferLength);
    void PortHungUp();
    void PortReopened();

private:
    void deliver(const QByteArray &chunk, quint64 generation);
    void hungUp(quint64 generation);
    void reopened(quint64 generation);

    std::unique_ptr<QThread> thread_;
    PortWorker *worker_ = nullptr;
    QTimer *retry_ = nullptr; // on the worker's thread
    quint64 generation_ = 0;
    bool lineTimed_ = false;
    std::shared_ptr<std::atomic<qint64>> queued_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
