#include "portworker.h"
#include "portlock.h"
#include "seriallog.h"

#include "wakeclock.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    : port_(new QSerialPort(this)), generation_(generation), queued_(std::move(queued)), alive_(std::move(alive))
{
    connect(port_, &QSerialPort::errorOccurred, this, &PortWorker::onError);
    connect(port_, &QSerialPort::bytesWritten, this, &PortWorker::updateQueued);
}

PortWorker::~PortWorker() { stopReading(); }

QString PortWorker::open(const QString &name, qint32 baud)
{
    port_->setPortName(name);
    port_->setBaudRate(baud);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::WriteOnly)) {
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
    // The reading descriptor: the same device, whatever name it was given
    // by. Qt's TIOCEXCL would refuse it, so it is lifted for the moment;
    // our lock keeps other programs out meanwhile.
    const int qtFd = int(port_->handle());
    ::ioctl(qtFd, TIOCNXCL);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(qtFd);
    int fd = ::open(self.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(
            QFile::encodeName(name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name).constData(),
            O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openErrno = errno;
    ::ioctl(qtFd, TIOCEXCL);
    const int stop = fd >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (stop < 0) {
        const QString why = QStringLiteral("%1 无法设置：%2")
                                .arg(name, QString::fromLocal8Bit(std::strerror(fd < 0 ? openErrno : errno)));
        if (fd >= 0)
            ::close(fd);
        port_->close();
        return why;
    }
    // A pseudo-terminal has no modem lines: asserting them fails there with
    // UnsupportedOperationError, which is no reason to refuse the port.
    port_->setDataTerminalReady(true);
    port_->setRequestToSend(true);
    port_->clearError();
    port_->clear();
    readFd_ = fd;
    stopFd_ = stop;
    alive_->store(true);
    reader_ = std::thread([this, fd, stop] { readLoop(fd, stop); });
    return {};
}

void PortWorker::stopReading()
{
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
        reader_.join();
    }
    if (readFd_ >= 0)
        ::close(readFd_);
    if (stopFd_ >= 0)
        ::close(stopFd_);
    readFd_ = stopFd_ = -1;
}

void PortWorker::close()
{
    alive_->store(false);
    stopReading();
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

void PortWorker::readLoop(int fd, int stop)
{
    // Where the system allows it, the reader runs at real-time priority so
    // that busy threads do not keep it from a byte: it only waits in
    // ppoll() and hands over what it read. Elsewhere the wake-up is
    // reckoned from the time it waited to run.
    sched_param rt{};
    rt.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
    qCDebug(lcSerial) << "reader at real-time priority:" << realTime;
    ChunkCutter cutter;
    WakeClock wake; // of this thread
    char buffer[4096];
    for (;;) {
        timespec wait{};
        timespec *timeout = nullptr;
        if (const auto due = cutter.deadline()) {
            const auto left = std::max(ChunkCutter::Clock::duration::zero(), *due - ChunkCutter::Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        wake.mark();
        const int ready = ::ppoll(fds, 2, timeout, nullptr);
        // Not the time we got to run: on a busy machine that can be
        // milliseconds after the byte came, and would cut a shorter pause.
        // A byte that came while we waited to run counts from the wake-up
        // too; if the gap's end woke us, it is cut off, as it should be.
        const auto woken = wake.wokenAt();
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            return; // closing: what is pending goes with the port
        if (ready == 0) {
            if (auto c = cutter.poll(ChunkCutter::Clock::now()))
                emit chunk(*c, generation_);
            continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            for (const QByteArray &c : cutter.feed(woken, buffer, n))
                emit chunk(c, generation_);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break; // hung up
        }
    }
    // The line is gone: what came before it is kept.
    if (auto c = cutter.flush())
        emit chunk(*c, generation_);
    QMetaObject::invokeMethod(this, &PortWorker::lost, Qt::QueuedConnection);
}

void PortWorker::lost()
{
    if (!alive_->exchange(false))
        return; // closed meanwhile
    qCDebug(lcSerial) << port_->portName() << "stops reading: the line hung up";
    stopReading();
    port_->close();
    queued_->store(0);
    emit hungUp(generation_);
}

void PortWorker::onError(QSerialPort::SerialPortError error)
{
    // Writing to a line that hung up: the reader sees it too, but a port
    // that is only written must stop as well.
    if (error != QSerialPort::WriteError && error != QSerialPort::ResourceError)
        return;
    if (!alive_->load())
        return;
    qCDebug(lcSerial) << port_->portName() << "stops:" << port_->errorString();
    lost();
}
