/*
 * Runs a serial port on a worker thread and hands its chunks and state changes back to the thread
 * TComm lives on. Opening and closing block until the worker has done them; writes are posted and
 * return at once. Chunks, hang-ups and reopenings come back as queued calls stamped with a
 * generation, and a stamp that no longer matches is dropped. The shared atomics for queued bytes
 * and liveness let a write be refused without asking the worker.
 */
#include "tcomm.h"
#include "porttrail.h"
#include "portworker_p.h"
#include "seriallog.h"

#include <QThread>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSerial, "level.serial", QtInfoMsg)

TComm::TComm(QObject *parent)
    : QObject(parent), queued_(std::make_shared<std::atomic<qint64>>(0)),
      alive_(std::make_shared<std::atomic<bool>>(false))
{
}

TComm::~TComm() { ClosePort(); }

// thread_, worker_ and retry_ are set only after the worker has opened the port, so a failed open
// throws with thread_ still null and may be tried again.
void TComm::OpenPort()
{
    if (thread_)
        throw CommError("已有串口打开");

    // If this open makes it 5, closing makes it 6 and the next open 7: a late chunk stamped 5
    // matches neither.
    ++generation_;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("TComm"));
    auto *worker = new PortWorker(generation_, queued_, alive_);
    // A child moves with the worker, so it ticks on the worker's thread.
    auto *retry = new QTimer(worker);
    retry->setInterval(RetryMs);
    worker->moveToThread(thread.get());
    // The worker has no parent; it is deleted as its thread finishes, before wait() returns.
    connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &PortWorker::chunk, this, &TComm::deliver, Qt::QueuedConnection);
    connect(worker, &PortWorker::hungUp, this, &TComm::hungUp, Qt::QueuedConnection);
    thread->start();

    QString failure;
    const QString name = CommName;
    const qint32 baud = BaudRate;
    PortTrail trail;
    // The lambda writes to locals by reference, which holds only because this call blocks until it
    // has run.
    QMetaObject::invokeMethod(
        worker,
        [&] {
            failure = worker->open(name, baud);
            if (failure.isEmpty())
                trail = TrailOf(name);
        },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        qCDebug(lcSerial) << "open" << name << "at" << baud << "failed:" << failure;
        thread->quit();
        thread->wait();
        throw CommError(failure.toStdString());
    }
    const quint64 generation = generation_;
    connect(retry, &QTimer::timeout, worker, [this, worker, retry, trail, baud, generation]() mutable {
        const QString path = ReturnedPort(trail);
        if (path.isEmpty())
            return;
        // Needed even after a hang-up: the Windows worker keeps its handle until close(), and its
        // open() refuses while one is held.
        worker->close();
        // Right after a replug the device may not be ready (udev has not set
        // its group yet): the next tick tries again.
        const QString why = worker->open(path, baud);
        if (!why.isEmpty()) {
            qCDebug(lcSerial) << "reopen of" << path << "failed:" << why;
            return;
        }
        retry->stop();
        trail = Retraced(trail);
        QMetaObject::invokeMethod(
            this, [this, generation] { reopened(generation); }, Qt::QueuedConnection);
    });
    qCDebug(lcSerial) << "opened" << name << "at" << baud << (trail.alias.isEmpty() ? QString() : "as " + trail.alias);
    lineTimed_ = trail.timedLine;
    thread_ = std::move(thread);
    worker_ = worker;
    retry_ = retry;
}

void TComm::ClosePort()
{
    if (!thread_)
        return;
    ++generation_; // chunks still queued for this thread are dropped
    // The timer must be stopped on its own thread. A start posted earlier by hungUp() runs first,
    // so the stop wins.
    QMetaObject::invokeMethod(
        worker_,
        [w = worker_, r = retry_] {
            r->stop();
            w->close();
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    thread_.reset();
    worker_ = nullptr;
    retry_ = nullptr;
}

// True means queued, not sent. The count rises here, before the worker runs, so back-to-back calls
// see each other's bytes; landing exactly on MaxQueuedBytes is still accepted.
bool TComm::WriteBytes(const void *Buffer, quint16 Length)
{
    const char *refused = nullptr;
    if (!thread_)
        refused = "the port is closed";
    else if (Length == 0)
        refused = "nothing to send";
    else if (!alive_->load())
        refused = "the port hung up";
    else if (queued_->load() + Length > MaxQueuedBytes)
        refused = "too much is waiting to be sent";
    if (refused) {
        qCDebug(lcSerial) << "write of" << Length << "bytes refused:" << refused;
        return false;
    }
    const QByteArray copy(static_cast<const char *>(Buffer), Length);
    queued_->fetch_add(Length);
    QMetaObject::invokeMethod(
        worker_, [w = worker_, copy] { w->write(copy); }, Qt::QueuedConnection);
    return true;
}

void TComm::deliver(const QByteArray &chunk, quint64 generation)
{
    if (generation != generation_ || chunk.isEmpty())
        return;
    // The pointer is into chunk: a receiver that keeps the bytes must copy them.
    emit OnReceiveData(this, chunk.constData(), static_cast<quint16>(chunk.size()));
}

void TComm::hungUp(quint64 generation)
{
    if (generation != generation_)
        return;
    qCDebug(lcSerial) << CommName << "hung up" << (Reconnect ? "; waiting for it to return" : "");
    if (Reconnect)
        QMetaObject::invokeMethod(
            retry_, [r = retry_] { r->start(); }, Qt::QueuedConnection);
    emit PortHungUp();
}

// A reopened port keeps its generation, so its chunks still pass deliver().
void TComm::reopened(quint64 generation)
{
    if (generation != generation_)
        return;
    qCDebug(lcSerial) << CommName << "is back";
    emit PortReopened();
}
