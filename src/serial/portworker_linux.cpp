// Linux: Qt SerialPort opens the port (write only), sets the line and
// writes. A reader thread of our own reads a second descriptor of the same
// port, opened just before: it waits in ppoll() for a byte or for the end
// of the 50 ms gap, and counts each byte from when it woke the thread, so
// that a busy machine does not move the edge.
#include "portworker_p.h"

#include "chunkcutter.h"
#include "reasons.h"
#include "seriallog.h"
#include "wakeclock.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

QString OpenFailureText(QSerialPort::SerialPortError e, const QString &name, const QString &detail)
{
    using level::Why;
    switch (e) {
    case QSerialPort::DeviceNotFoundError:
        return level::Reason(Why::PortMissing, {name});
    case QSerialPort::PermissionError:
        if (QFileInfo::exists(name) && !QFileInfo(name).isWritable()) {
            // Joining the group helps only where the group may read and write.
            const QFileInfo device(name);
            const bool groupMay = device.permission(QFileDevice::ReadGroup | QFileDevice::WriteGroup);
            return level::Reason(groupMay ? Why::PortNoAccessJoinGroup : Why::PortNoAccessAskOwner,
                                 {name, device.owner(), device.group()});
        }
        return level::Reason(Why::PortHeldOrDenied, {name});
    case QSerialPort::OpenError:
        return level::Reason(Why::PortAlreadyOpen, {name});
    default:
        return level::Reason(Why::PortCannotSetUp, {name, detail});
    }
}

// TIOCEXCL, which Qt sets, does not stop root, and Qt's lock file is keyed
// by the name given, so a symbolic link or a second path would get through.
// An advisory lock on the device itself holds for every name and user.
bool LockPortExclusive(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

} // namespace

struct PortWorker::Private {
    explicit Private(PortWorker *worker) : q(worker), port(new QSerialPort(worker)) {}

    void readLoop(int fd, int stop);
    void stopReading();
    void lost();
    void onError(QSerialPort::SerialPortError error);
    void updateQueued();

    PortWorker *const q;
    QSerialPort *const port; // a child of the worker: it moves to the worker's thread too
    int readFd = -1;
    int stopFd = -1; // eventfd: the reader ends
    std::thread reader;
};

PortWorker::PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
                       std::shared_ptr<std::atomic<bool>> alive)
    : generation_(generation), queued_(std::move(queued)), alive_(std::move(alive)), d_(std::make_unique<Private>(this))
{
    connect(d_->port, &QSerialPort::errorOccurred, this, [d = d_.get()](auto error) { d->onError(error); });
    connect(d_->port, &QSerialPort::bytesWritten, this, [d = d_.get()] { d->updateQueued(); });
}

PortWorker::~PortWorker() { d_->stopReading(); }

QString PortWorker::open(const QString &name, qint32 baud)
{
    QSerialPort *const port = d_->port;
    port->setPortName(name);
    port->setBaudRate(baud);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::WriteOnly)) {
        const QString why = OpenFailureText(port->error(), name, port->errorString());
        port->clearError();
        return why;
    }
    const int qtFd = int(port->handle());
    if (!LockPortExclusive(qtFd)) {
        port->close();
        return level::Reason(level::Why::PortHeld, {name});
    }
    // Line settings are applied again after open: some drivers ignore the
    // ones given before. A baud rate the driver refuses fails the open.
    if (!port->setBaudRate(baud) || !port->setDataBits(QSerialPort::Data8) || !port->setParity(QSerialPort::NoParity) ||
        !port->setStopBits(QSerialPort::OneStop) || !port->setFlowControl(QSerialPort::NoFlowControl)) {
        const QString why = OpenFailureText(port->error(), name, port->errorString());
        port->close();
        port->clearError();
        return why;
    }
    // The reading descriptor: the same device, whatever name it was given
    // by. Qt's TIOCEXCL would refuse it, so it is lifted for the moment;
    // our lock keeps other programs out meanwhile.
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
        const QString why = level::Reason(level::Why::PortCannotSetUp,
                                          {name, QString::fromLocal8Bit(std::strerror(fd < 0 ? openErrno : errno))});
        if (fd >= 0)
            ::close(fd);
        port->close();
        return why;
    }
    // A pseudo-terminal has no modem lines: asserting them fails there with
    // UnsupportedOperationError, which is no reason to refuse the port.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    port->clearError();
    port->clear();
    d_->readFd = fd;
    d_->stopFd = stop;
    alive_->store(true);
    d_->reader = std::thread([d = d_.get(), fd, stop] { d->readLoop(fd, stop); });
    return {};
}

void PortWorker::close()
{
    alive_->store(false);
    d_->stopReading();
    if (d_->port->isOpen()) {
        d_->port->clear();
        d_->port->close();
    }
    queued_->store(0);
}

void PortWorker::write(const QByteArray &bytes)
{
    if (!d_->port->isOpen())
        return;
    d_->port->write(bytes);
    d_->updateQueued();
}

void PortWorker::Private::stopReading()
{
    if (reader.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd, &one, sizeof one);
        reader.join();
    }
    if (readFd >= 0)
        ::close(readFd);
    if (stopFd >= 0)
        ::close(stopFd);
    readFd = stopFd = -1;
}

void PortWorker::Private::updateQueued() { q->queued_->store(port->isOpen() ? port->bytesToWrite() : 0); }

void PortWorker::Private::readLoop(int fd, int stop)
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
                emit q->chunk(*c, q->generation_);
            continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            for (const QByteArray &c : cutter.feed(woken, buffer, n))
                emit q->chunk(c, q->generation_);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            break; // hung up
        }
    }
    // The line is gone: what came before it is kept.
    if (auto c = cutter.flush())
        emit q->chunk(*c, q->generation_);
    QMetaObject::invokeMethod(
        q, [this] { lost(); }, Qt::QueuedConnection);
}

void PortWorker::Private::lost()
{
    if (!q->alive_->exchange(false))
        return; // closed meanwhile
    qCDebug(lcSerial) << port->portName() << "stops reading: the line hung up";
    stopReading();
    port->close();
    q->queued_->store(0);
    emit q->hungUp(q->generation_);
}

void PortWorker::Private::onError(QSerialPort::SerialPortError error)
{
    // Writing to a line that hung up: the reader sees it too, but a port
    // that is only written must stop as well.
    if (error != QSerialPort::WriteError && error != QSerialPort::ResourceError)
        return;
    if (!q->alive_->load())
        return;
    qCDebug(lcSerial) << port->portName() << "stops:" << port->errorString();
    lost();
}
