/*
 * Runs one COM port with two threads over overlapped I/O: one emits each received chunk as a
 * signal, the other sends queued blocks in order. open() takes the claim, the handle and the line
 * settings before it starts the threads; close() wakes both, joins them and only then closes the
 * handles they use. The stop event ends their waits on I/O, while the condition variable ends the
 * writer's wait for work. A lost line clears the shared alive flag but leaves the handles open
 * until close().
 */
#include "portworker_win.h"
#include "seriallog.h"

#include <windows.h>

namespace {

constexpr DWORD ReadSize = 4096;
constexpr DWORD ChunkGapMs = 50;

// "COM10" and above open only through the device namespace.
QString DevicePath(const QString &name)
{
    return name.startsWith(QLatin1String("\\\\")) ? name : QStringLiteral("\\\\.\\") + name;
}

QString OpenFailureText(DWORD error, const QString &name)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return QStringLiteral("%1 不存在").arg(name);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return QStringLiteral("%1 被其他程序占用，或无权访问").arg(name);
    default:
        return QStringLiteral("%1 无法打开：%2").arg(name, qt_error_string(int(error)));
    }
}

// The port's one claim in the session. Windows' own drivers open a COM
// port for one handle only, but emulated and virtual ports (Wine's among
// them) let a second program in.
HANDLE ClaimPort(const QString &name)
{
    // Mutex names are case-sensitive and take no backslash after the Global prefix, so com3 and
    // \\.\COM3 must both come out as COM3 to meet in one claim.
    QString key = name.toUpper();
    if (key.startsWith(QLatin1String("\\\\.\\")))
        key = key.mid(4);
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString mutexName = QStringLiteral("Global\\level-console-port-") + key;
    HANDLE claim = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(mutexName.utf16()));
    // CreateMutexW also succeeds on a name that exists; only the last error tells. Holding the
    // handle is the claim, and the mutex itself is never waited on. Null means taken,
    // INVALID_HANDLE_VALUE that no claim could be made.
    if (claim && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        return nullptr;
    }
    return claim ? claim : INVALID_HANDLE_VALUE; // no claim possible: the driver decides alone
}

bool SetLine(HANDLE port, qint32 baud)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = DWORD(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE; // no end-of-file character
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE; // NUL bytes are delivered
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = 500;
    dcb.XoffLim = 500;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
    if (!SetCommState(port, &dcb))
        return false;
    COMMTIMEOUTS timeouts{};
    // The gap is timed from the first byte on: a read ends after 50 ms without another byte or
    // when its 4096 bytes are full.
    timeouts.ReadIntervalTimeout = ChunkGapMs; // totals 0: no overall limit
    return SetCommTimeouts(port, &timeouts) != 0;
}

} // namespace

PortWorker::PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
                       std::shared_ptr<std::atomic<bool>> alive)
    : generation_(generation), queued_(std::move(queued)), alive_(std::move(alive))
{
}

PortWorker::~PortWorker() { close(); }

QString PortWorker::open(const QString &name, qint32 baud)
{
    if (port_)
        return QStringLiteral("%1：已有串口打开").arg(name);
    HANDLE claim = ClaimPort(name);
    if (!claim)
        return QStringLiteral("%1 被其他程序占用").arg(name);
    // Overlapped mode lets a write proceed while a read is pending on the same handle.
    HANDLE port = CreateFileW(reinterpret_cast<LPCWSTR>(DevicePath(name).utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (claim != INVALID_HANDLE_VALUE)
            CloseHandle(claim);
        return OpenFailureText(error, name);
    }
    // Manual reset, so that one signal stays visible to both threads and to lost(); an auto-reset
    // event would be used up by the first wait.
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop || !SetupComm(port, ReadSize, ReadSize) || !SetLine(port, baud) ||
        !PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
        // The error is read before the CloseHandle calls, which may overwrite it.
        const QString why = QStringLiteral("%1 无法设置：%2").arg(name, qt_error_string(int(GetLastError())));
        if (stop)
            CloseHandle(stop);
        CloseHandle(port);
        if (claim != INVALID_HANDLE_VALUE)
            CloseHandle(claim);
        return why;
    }
    port_ = port;
    name_ = name;
    stop_ = stop;
    claim_ = claim == INVALID_HANDLE_VALUE ? nullptr : claim;
    // Set before the threads start, because a worker can be opened again after close() and would
    // otherwise stop at once.
    stopping_ = false;
    pending_.clear();
    alive_->store(true);
    reader_ = std::thread([this] { readLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
    return {};
}

void PortWorker::close()
{
    // Cleared first, so a read that fails during the shutdown does not count as a hang-up in
    // lost().
    alive_->store(false);
    if (port_) {
        SetEvent(stop_);
        {
            std::lock_guard lock(mutex_);
            // Changed under the lock, so the writer cannot test its condition, miss the notify and
            // sleep on while join() waits for it.
            stopping_ = true;
            pending_.clear();
        }
        wake_.notify_all();
        CancelIoEx(port_, nullptr);
        reader_.join();
        writer_.join();
        PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        CloseHandle(port_);
        CloseHandle(stop_);
        if (claim_)
            CloseHandle(claim_);
        port_ = stop_ = claim_ = nullptr;
    }
    // Zeroed after the join, so the writer's last subtraction cannot follow it.
    queued_->store(0);
}

void PortWorker::write(const QByteArray &bytes)
{
    if (!port_ || !alive_->load()) {
        // A block refused here is taken off the count just as a sent one is.
        queued_->fetch_sub(bytes.size());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(bytes);
    }
    wake_.notify_one();
}

void PortWorker::readLoop()
{
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE waits[] = {ov.hEvent, stop_};
    QByteArray buffer(ReadSize, Qt::Uninitialized);
    for (;;) {
        ResetEvent(ov.hEvent);
        DWORD got = 0;
        if (!ReadFile(port_, buffer.data(), ReadSize, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                lost();
                break;
            }
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(port_, &ov);
                // Waits until the cancelled read has really ended: until then the system may still
                // write to ov and buffer, which this function is about to release.
                GetOverlappedResult(port_, &ov, &got, TRUE);
                break;
            }
        }
        if (!GetOverlappedResult(port_, &ov, &got, FALSE)) {
            lost();
            break;
        }
        if (got > 0)
            emit chunk(buffer.left(qsizetype(got)), generation_);
        else if (WaitForSingleObject(stop_, 10) == WAIT_OBJECT_0) // no byte is no chunk; do not spin
            break;
    }
    CloseHandle(ov.hEvent);
}

void PortWorker::writeLoop()
{
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE waits[] = {ov.hEvent, stop_};
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (stopping_)
                break;
            // Taken out under the lock but sent outside it, so write() does not wait for the line.
            bytes = std::move(pending_.front());
            pending_.pop_front();
        }
        ResetEvent(ov.hEvent);
        DWORD done = 0;
        // A failed transmission is not reported; the bytes are gone either way.
        if (WriteFile(port_, bytes.constData(), DWORD(bytes.size()), nullptr, &ov) ||
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIoEx(port_, &ov);
            // Waits for the end in both cases, sent or cancelled, since bytes and ov must outlive
            // the operation.
            GetOverlappedResult(port_, &ov, &done, TRUE);
        }
        queued_->fetch_sub(bytes.size());
    }
    CloseHandle(ov.hEvent);
}

// Runs on the reader thread, so it cannot call close(), which would join the thread from within
// itself. The exchange lets either this or close() clear the flag first, and hungUp is emitted
// only if this did.
void PortWorker::lost()
{
    // A read that fails while the port is not being closed: the adapter
    // is gone or the line hung up. Reading stops; ClosePort cleans up.
    const DWORD error = GetLastError();
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0)
        return;
    if (!alive_->exchange(false))
        return;
    qCDebug(lcSerial) << name_ << "stops reading:" << qt_error_string(int(error));
    emit hungUp(generation_);
}
