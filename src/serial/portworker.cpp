#include "portworker.h"
#include "portlock.h"
#include "seriallog.h"

#include <QFileInfo>

namespace {

QString OpenFailureText(QSerialPort::SerialPortError e, const QString &name, const QString &detail)
{
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("%1 不存在").arg(name);
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        if (QFileInfo::exists(name) && !QFileInfo(name).isWritable()) {
            // Joining the group helps only where the group may read and write.
            const QFileInfo device(name);
            const QString who =
                QStringLiteral("无权打开 %1（属主 %2，组 %3）").arg(name, device.owner(), device.group());
            if (device.permission(QFileDevice::ReadGroup | QFileDevice::WriteGroup))
                return who +
                       QStringLiteral("：请加入组 %1（sudo usermod -aG %1 $USER），然后重新登录").arg(device.group());
            return who + QStringLiteral("：该组不能读写它；请改它的权限（例如用 udev 规则），或请 %1 开放访问")
                             .arg(device.owner());
        }
#endif
        return QStringLiteral("%1 被其他程序占用，或无权访问").arg(name);
    case QSerialPort::OpenError:
        return QStringLiteral("%1 已经打开").arg(name);
    default:
        return QStringLiteral("%1 无法设置：%2").arg(name, detail);
    }
}

} // namespace

PortWorker::PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
                       std::shared_ptr<std::atomic<bool>> alive)
    : port_(new QSerialPort(this)), gapTimer_(new QTimer(this)), generation_(generation),
      queued_(std::move(queued)), alive_(std::move(alive))
{
    // The default coarse timer is off by up to 5 %, which would merge or split chunks.
    gapTimer_->setTimerType(Qt::PreciseTimer);
    gapTimer_->setSingleShot(true);
    connect(gapTimer_, &QTimer::timeout, this, &PortWorker::gapTimeout);
    connect(port_, &QSerialPort::readyRead, this, &PortWorker::readAvailable);
    connect(port_, &QSerialPort::errorOccurred, this, &PortWorker::onError);
    connect(port_, &QSerialPort::bytesWritten, this, &PortWorker::updateQueued);
}

QString PortWorker::open(const QString &name, qint32 baud)
{
    port_->setPortName(name);
    port_->setBaudRate(baud);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setReadBufferSize(0);
    if (!port_->open(QIODevice::ReadWrite)) {
        const QString why = OpenFailureText(port_->error(), name, port_->errorString());
        port_->clearError();
        return why;
    }
    if (!LockPortExclusive(port_->handle())) {
        port_->close();
        return QStringLiteral("%1 被其他程序占用").arg(name);
    }
    // Line settings are applied again after open: some drivers ignore the
    // ones given before. A baud rate the driver refuses fails the open.
    if (!port_->setBaudRate(baud) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop) ||
        !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        const QString why = OpenFailureText(port_->error(), name, port_->errorString());
        port_->close();
        port_->clearError();
        return why;
    }
    // A pseudo-terminal has no modem lines: asserting them fails there with
    // UnsupportedOperationError, which is no reason to refuse the port.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    port_->clearError();
    port_->clear();
    cutter_.clear();
    alive_->store(true);
    return {};
}

void PortWorker::close()
{
    gapTimer_->stop();
    cutter_.clear();
    alive_->store(false);
    if (port_->isOpen()) {
        port_->clear();
        port_->close();
    }
    queued_->store(0);
}

void PortWorker::write(const QByteArray &bytes)
{
    if (!port_->isOpen())
        return;
    port_->write(bytes);
    updateQueued();
}

void PortWorker::updateQueued() { queued_->store(port_->isOpen() ? port_->bytesToWrite() : 0); }

void PortWorker::readAvailable()
{
    const QByteArray bytes = port_->readAll();
    if (bytes.isEmpty())
        return;
    for (const QByteArray &c : cutter_.feed(ChunkCutter::Clock::now(), bytes.constData(), bytes.size()))
        emit chunk(c, generation_);
    armTimer();
}

void PortWorker::armTimer()
{
    const auto due = cutter_.deadline();
    if (!due) {
        gapTimer_->stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - ChunkCutter::Clock::now());
    gapTimer_->start(static_cast<int>(std::clamp<qint64>(wait.count(), 0, 1000)));
}

void PortWorker::gapTimeout()
{
    // A read may be waiting behind the timer: take it first so no byte
    // that came within the gap is cut off into the next chunk.
    if (port_->isOpen() && port_->bytesAvailable() > 0)
        readAvailable();
    if (auto c = cutter_.poll(ChunkCutter::Clock::now()))
        emit chunk(*c, generation_);
    armTimer();
}

void PortWorker::onError(QSerialPort::SerialPortError error)
{
    // After a hang-up Qt reports ReadError (or ResourceError) in a tight
    // loop while the port still claims to be open: stop reading at once.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (!alive_->exchange(false))
        return;
    qCDebug(lcSerial) << port_->portName() << "stops reading:" << port_->errorString();
    gapTimer_->stop();
    if (auto c = cutter_.flush())
        emit chunk(*c, generation_);
    port_->close();
    queued_->store(0);
    emit hungUp(generation_);
}
