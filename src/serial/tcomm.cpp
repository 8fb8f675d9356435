#include "tcomm.h"
#ifdef Q_OS_WIN
#include "portworker_win.h"
#else
#include "portworker.h"
#endif
#include "seriallog.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcSerial, "level.serial", QtInfoMsg)

TComm::TComm(QObject *parent)
    : QObject(parent), queued_(std::make_shared<std::atomic<qint64>>(0)),
      alive_(std::make_shared<std::atomic<bool>>(false))
{
}

TComm::~TComm() { ClosePort(); }

void TComm::OpenPort()
{
    if (thread_)
        throw CommError("a port is already open");

    ++generation_;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("TComm"));
    auto *worker = new PortWorker(generation_, queued_, alive_);
    worker->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &PortWorker::chunk, this, &TComm::deliver, Qt::QueuedConnection);
    connect(worker, &PortWorker::hungUp, this, &TComm::hungUp, Qt::QueuedConnection);
    thread->start();

    QString failure;
    const QString name = CommName;
    const qint32 baud = BaudRate;
    QMetaObject::invokeMethod(worker, [&] { failure = worker->open(name, baud); }, Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        qCDebug(lcSerial) << "open" << name << "at" << baud << "failed:" << failure;
        thread->quit();
        thread->wait();
        throw CommError(failure.toStdString());
    }
    thread_ = std::move(thread);
    worker_ = worker;
}

void TComm::ClosePort()
{
    if (!thread_)
        return;
    ++generation_; // chunks still queued for this thread are dropped
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->close(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    thread_.reset();
    worker_ = nullptr;
}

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
    QMetaObject::invokeMethod(worker_, [w = worker_, copy] { w->write(copy); }, Qt::QueuedConnection);
    return true;
}

void TComm::deliver(const QByteArray &chunk, quint64 generation)
{
    if (generation != generation_ || chunk.isEmpty())
        return;
    emit OnReceiveData(this, chunk.constData(), static_cast<quint16>(chunk.size()));
}

void TComm::hungUp(quint64 generation)
{
    if (generation != generation_)
        return;
    qCDebug(lcSerial) << CommName << "hung up";
    emit PortHungUp();
}
