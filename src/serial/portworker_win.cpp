// Windows: the Win32 serial API. The driver cuts the chunks: with
// ReadIntervalTimeout 50 and no total time-out a ReadFile of 4096 bytes
// waits for its first byte, then ends after more than 50 ms without one or
// when it is full. A reader thread runs such reads back to back, a writer
// thread empties the write queue.
#include "portworker_p.h"
#include "reasons.h"
#include "seriallog.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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
    using level::Why;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return level::Reason(Why::PortMissing, {name});
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return level::Reason(Why::PortHeldOrDenied, {name});
    default:
        return level::Reason(Why::PortCannotOpen, {name, qt_error_string(int(error))});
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

struct PortWorker::Private {
    explicit Private(PortWorker *worker) : q(worker) {}

    void readLoop();
    void writeLoop();
    void lost();

    PortWorker *const q;
    QString name;
    HANDLE port = nullptr;  // null when closed
    HANDLE stop = nullptr;  // manual-reset event: the threads end
    HANDLE claim = nullptr; // named mutex: this port is ours
    std::thread reader, writer;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> pending;
    bool stopping = false;
};

PortWorker::PortWorker(quint64 generation, std::shared_ptr<std::atomic<qint64>> queued,
                       std::shared_ptr<std::atomic<bool>> alive)
    : generation_(generation), queued_(std::move(queued)), alive_(std::move(alive)), d_(std::make_unique<Private>(this))
{
}

PortWorker::~PortWorker() { close(); }

QString PortWorker::open(const QString &name, qint32 baud)
{
    if (d_->port)
        return level::Reason(level::Why::ComponentAlreadyOpen);
    HANDLE claim = ClaimPort(name);
    if (!claim)
        return level::Reason(level::Why::PortHeld, {name});
    HANDLE port = CreateFileW(reinterpret_cast<LPCWSTR>(DevicePath(name).utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (claim != INVALID_HANDLE_VALUE)
            CloseHandle(claim);
        return OpenFailureText(error, name);
    }
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop || !SetupComm(port, ReadSize, ReadSize) || !SetLine(port, baud) ||
        !PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
        const QString why = level::Reason(level::Why::PortCannotSetUp, {name, qt_error_string(int(GetLastError()))});
        if (stop)
            CloseHandle(stop);
        CloseHandle(port);
        if (claim != INVALID_HANDLE_VALUE)
            CloseHandle(claim);
        return why;
    }
    Private &d = *d_;
    d.port = port;
    d.name = name;
    d.stop = stop;
    d.claim = claim == INVALID_HANDLE_VALUE ? nullptr : claim;
    d.stopping = false;
    d.pending.clear();
    alive_->store(true);
    d.reader = std::thread([&d] { d.readLoop(); });
    d.writer = std::thread([&d] { d.writeLoop(); });
    return {};
}

void PortWorker::close()
{
    alive_->store(false);
    Private &d = *d_;
    if (d.port) {
        SetEvent(d.stop);
        {
            std::lock_guard lock(d.mutex);
            d.stopping = true;
            d.pending.clear();
        }
        d.wake.notify_all();
        CancelIoEx(d.port, nullptr);
        d.reader.join();
        d.writer.join();
        PurgeComm(d.port, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        CloseHandle(d.port);
        CloseHandle(d.stop);
        if (d.claim)
            CloseHandle(d.claim);
        d.port = d.stop = d.claim = nullptr;
    }
    queued_->store(0);
}

void PortWorker::write(const QByteArray &bytes)
{
    if (!d_->port || !alive_->load()) {
        queued_->fetch_sub(bytes.size());
        return;
    }
    {
        std::lock_guard lock(d_->mutex);
        d_->pending.push_back(bytes);
    }
    d_->wake.notify_one();
}

void PortWorker::Private::readLoop()
{
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE waits[] = {ov.hEvent, stop};
    QByteArray buffer(ReadSize, Qt::Uninitialized);
    for (;;) {
        ResetEvent(ov.hEvent);
        DWORD got = 0;
        if (!ReadFile(port, buffer.data(), ReadSize, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                lost();
                break;
            }
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(port, &ov);
                GetOverlappedResult(port, &ov, &got, TRUE);
                break;
            }
        }
        if (!GetOverlappedResult(port, &ov, &got, FALSE)) {
            lost();
            break;
        }
        if (got > 0)
            emit q->chunk(buffer.left(qsizetype(got)), q->generation_);
        else if (WaitForSingleObject(stop, 10) == WAIT_OBJECT_0) // no byte is no chunk; do not spin
            break;
    }
    CloseHandle(ov.hEvent);
}

void PortWorker::Private::writeLoop()
{
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE waits[] = {ov.hEvent, stop};
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !pending.empty(); });
            if (stopping)
                break;
            bytes = std::move(pending.front());
            pending.pop_front();
        }
        ResetEvent(ov.hEvent);
        DWORD done = 0;
        // A failed transmission is not reported; the bytes are gone either way.
        if (WriteFile(port, bytes.constData(), DWORD(bytes.size()), nullptr, &ov) ||
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIoEx(port, &ov);
            GetOverlappedResult(port, &ov, &done, TRUE);
        }
        q->queued_->fetch_sub(bytes.size());
    }
    CloseHandle(ov.hEvent);
}

void PortWorker::Private::lost()
{
    // A read that fails while the port is not being closed: the adapter
    // is gone or the line hung up. Reading stops; ClosePort cleans up.
    const DWORD error = GetLastError();
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
        return;
    if (!q->alive_->exchange(false))
        return;
    qCDebug(lcSerial) << name << "stops reading:" << qt_error_string(int(error));
    emit q->hungUp(q->generation_);
}
