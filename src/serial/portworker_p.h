// The reading and writing side of TComm, one back end per platform:
// portworker_linux.cpp, portworker_win.cpp. It lives on TComm's thread,
// where TComm calls open, close and write (blocking or queued); what only
// one back end keeps is in its own Private.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class PortWorker : public QObject {
    Q_OBJECT

public:
    // queued: bytes handed over and not yet sent; alive: open and not hung
    // up. Both are shared with TComm, which reads them on its own thread.
    PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
               std::shared_ptr<std::atomic<bool>> alive);
    ~PortWorker() override;

    QString open(const QString &name, qint32 baud); // empty on success
    void close();
    void write(const QByteArray &bytes);

signals:
    void chunk(const QByteArray &bytes, quint64 generation);
    void hungUp(quint64 generation);

private:
    struct Private;
    const quint64 generation_;
    const std::shared_ptr<std::atomic<qint64>> queued_;
    const std::shared_ptr<std::atomic<bool>> alive_;
    const std::unique_ptr<Private> d_;
};
