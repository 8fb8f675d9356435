#include "journal.h"
#include "journalline.h"
#include "reasons.h"
#include "savefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Each written batch reaches the system at once; half a second keeps the
// crash loss well inside a second.
constexpr auto WriteInterval = std::chrono::milliseconds(500);
// A disk that stalls must not cost the window its memory: past this many
// waiting events new ones are counted, not kept.
constexpr std::size_t MaxWaiting = 200000;
// A call on the file (open, write, close) that has not returned in this
// time is a stalled target, and end() and flush() wait no longer for it.
constexpr qint64 StallMs = 500;
// The most one write hands the system, so that a slow disk is seen making
// progress and not taken for a stalled one.
constexpr qint64 WriteChunk = 64 * 1024;
// The wall clock this far behind the steady clock since the last line was
// set back; a clock that is slewed drifts far less.
constexpr qint64 StepBackMs = 1000;
const QString ConsoleStem = QStringLiteral("调试日志");

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString Stamp(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

struct Entry {
    Entry(JournalKind k, QByteArray d) : kind(k), data(std::move(d)) {}
    qint64 ms = 0; // the wall clock when it was handed over
    JournalKind kind;
    QByteArray data;
    // Start only.
    QString target, program;
    bool append = false;
    qint32 baud = 0;
    quint64 session = 0;
};

qint64 Lines(const std::deque<Entry> &entries)
{
    return qint64(
        std::count_if(entries.begin(), entries.end(), [](const Entry &e) { return e.kind != JournalKind::Start; }));
}

} // namespace

QString Journal::Failure::text() const
{
    return where.isEmpty() ? level::Reason(level::Why::JournalNotWritten, {why})
                           : level::Reason(level::Why::JournalNotWrittenTo, {where, why});
}

struct Journal::Writer {
    mutable std::mutex m;
    std::condition_variable wake, done;
    std::deque<Entry> waiting; // grows without moving what it holds: no long pause for the caller
    std::size_t dropped = 0;
    bool stop = false, finished = false;
    bool flushNow = false;
    quint64 flushAsked = 0, flushDone = 0;
    QString target, path; // what the session was started on; the file written now
    Failure failure;
    std::function<qint64()> wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    qint64 lastWall = 0, lastSteady = 0; // when the last line was handed over
    QStringList files;                   // of the session, path the last
    std::thread thread;

    // Who hears of opened files and failures: no one once the journal has
    // given this writer up.
    std::mutex telling;
    Journal *owner = nullptr;

    // Read across the sides without the lock.
    std::atomic<bool> abandoned{false};
    std::atomic<qint64> callSince{0}; // steady ms when the call on the file under way began; 0: none
    std::atomic<qint64> inFlight{0};  // lines taken from `waiting` and not yet written

    // The caller's side.
    quint64 session = 0;
    std::atomic<quint64> failedSession{0};
    std::atomic<qint64> limit{DefaultFileLimit};

    // The writer's side.
    std::unique_ptr<QFile> file;
    qint64 bytes = 0;
    QString dir, port, program;
    qint32 baud = 0;
    quint64 current = 0;
    bool broken = false;
    QString stem;

    void push(Entry e)
    {
        std::lock_guard lock(m);
        const qint64 wall = wallClock(), steady = SteadyMs();
        if (e.kind != JournalKind::Start && lastWall != 0) {
            const qint64 expected = lastWall + (steady - lastSteady);
            if (wall < lastWall || wall < expected - StepBackMs)
                queue(Entry(JournalKind::Text,
                            QStringLiteral("系统时钟回拨 从 %1 到 %2").arg(Stamp(expected), Stamp(wall)).toUtf8()),
                      wall);
        }
        lastWall = wall;
        lastSteady = steady;
        queue(std::move(e), wall);
    }

    void queue(Entry e, qint64 wall)
    {
        if (waiting.size() >= MaxWaiting) {
            ++dropped;
            return;
        }
        e.ms = wall;
        waiting.push_back(std::move(e));
    }

    // Waits until `ready`; false when the writer has been stuck in one call
    // on the file for StallMs, and this wait has lasted as long.
    template <typename Ready>
    bool await(std::unique_lock<std::mutex> &lock, Ready ready)
    {
        const qint64 from = SteadyMs();
        while (!done.wait_for(lock, std::chrono::milliseconds(50), ready)) {
            const qint64 since = callSince.load(), now = SteadyMs();
            if (since != 0 && now - since >= StallMs && now - from >= StallMs)
                return false;
        }
        return true;
    }

    // A call that may block on the file, timed so that a stall is seen.
    template <typename Call>
    auto onFile(Call &&call)
    {
        callSince.store(SteadyMs());
        const auto over = qScopeGuard([this] { callSince.store(0); });
        return call();
    }

    void run()
    {
        std::unique_lock lock(m);
        while (!abandoned) {
            wake.wait_for(lock, WriteInterval, [this] { return stop || flushNow || abandoned; });
            if (abandoned)
                break;
            std::deque<Entry> batch;
            batch.swap(waiting);
            const std::size_t lost = std::exchange(dropped, 0);
            const bool stopping = stop;
            flushNow = false;
            const quint64 upTo = flushAsked;
            inFlight = Lines(batch) + qint64(lost);
            lock.unlock();
            write(batch, lost);
            batch.clear(); // freed here, not under the lock the caller waits for
            if (stopping)
                closeFile();
            lock.lock();
            inFlight = 0;
            flushDone = upTo;
            done.notify_all();
            if (stopping)
                break;
        }
        finished = true;
        done.notify_all();
        lock.unlock();
        closeFile(); // given up: closed without another line (an end closed it above)
    }

    void write(const std::deque<Entry> &batch, std::size_t lost)
    {
        QByteArray out;
        qint64 lines = 0; // of the events in `out`
        const auto send = [&] {
            if (put(out))
                inFlight -= lines;
            lines = 0;
        };
        if (lost > 0 && file) {
            out += JournalLine(QDateTime::currentDateTime(), JournalKind::Text,
                               QStringLiteral("有 %1 条记录因磁盘太慢未能写入").arg(lost).toUtf8());
            lines += qint64(lost);
        }
        for (const Entry &e : batch) {
            if (abandoned)
                return;
            if (e.kind == JournalKind::Start) {
                send();
                begin(e);
                continue;
            }
            if (!file)
                continue;
            const QByteArray line = JournalLine(QDateTime::fromMSecsSinceEpoch(e.ms), e.kind, e.data);
            if (bytes + out.size() > 0 && bytes + out.size() + line.size() > limit.load()) {
                send();
                next(e.ms);
                if (!file)
                    continue;
            }
            out += line;
            ++lines;
        }
        send();
    }

    void begin(const Entry &e)
    {
        closeFile();
        {
            std::lock_guard lock(m);
            files.clear();
        }
        current = e.session;
        broken = false;
        port = QString::fromUtf8(e.data);
        baud = e.baud;
        program = e.program;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.ms);
        if (e.append) {
            dir = QFileInfo(e.target).absolutePath();
            stem = QFileInfo(e.target).completeBaseName();
            // A FIFO would hold the writer until someone reads it, and a
            // device or a socket keeps nothing.
            QString why;
            if (onFile([&] { return InspectSaveTarget(e.target, &why); }) == SaveTarget::NotAFile) {
                fail(e.target, why);
                return;
            }
            auto f = std::make_unique<QFile>(e.target);
            if (!onFile([&] { return f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered); })) {
                fail(e.target, f->errorString());
                return;
            }
            if (abandoned)
                return;
            file = std::move(f);
            bytes = onFile([&] { return file->size(); });
            opened(e.target);
        } else {
            dir = e.target;
            stem = ConsoleStem;
            if (!openNew(when))
                return;
        }
        head(when, QString(), QStringLiteral("打开串口 %1 波特率 %2").arg(port).arg(baud));
    }

    // The next file of a session that has passed the limit; its head names
    // the one before.
    void next(qint64 ms)
    {
        const QString before = QFileInfo(file->fileName()).fileName();
        closeFile();
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms);
        if (openNew(when))
            head(when, before, QStringLiteral("串口 %1 波特率 %2").arg(port).arg(baud));
    }

    bool openNew(const QDateTime &when)
    {
        if (dir.isEmpty()) {
            fail(QString(), level::Reason(level::Why::NoDocumentsFolder));
            return false;
        }
        if (!onFile([&] { return QDir().mkpath(dir); })) {
            fail(dir, level::Reason(level::Why::FolderNotMade));
            return false;
        }
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            const QString candidate = QDir(dir).filePath(JournalFileName(stem, when, attempt));
            if (onFile([&] { return QFileInfo::exists(candidate); }))
                continue;
            auto f = std::make_unique<QFile>(candidate);
            // NewOnly: a file that appeared since the look is not overwritten either.
            if (onFile([&] { return f->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered); })) {
                if (abandoned)
                    return false;
                file = std::move(f);
                bytes = 0;
                opened(candidate);
                return true;
            }
            if (onFile([&] { return QFileInfo::exists(candidate); }))
                continue;
            fail(candidate, f->errorString());
            return false;
        }
        fail(dir, level::Reason(level::Why::TooManyNames));
        return false;
    }

    void opened(const QString &name)
    {
        {
            std::lock_guard lock(m);
            path = name;
            files << name;
        }
        tell(&Journal::opened, name);
    }

    void head(const QDateTime &when, const QString &continues, const QString &line)
    {
        QByteArray out = JournalHead(when, program, continues);
        out += JournalLine(when, JournalKind::Text, line.toUtf8());
        put(out);
    }

    // True when all of `out` was written.
    bool put(QByteArray &out)
    {
        const auto clear = qScopeGuard([&] { out.clear(); });
        if (out.isEmpty())
            return true;
        if (!file || abandoned)
            return false;
        // A short write says nothing; the next one says why (a full disk).
        qint64 sent = 0;
        while (sent < out.size() && !abandoned) {
            const qint64 n =
                onFile([&] { return file->write(out.constData() + sent, std::min(out.size() - sent, WriteChunk)); });
            if (n <= 0)
                break;
            sent += n;
        }
        if (sent == out.size()) {
            bytes += sent;
            return true;
        }
        const QString why = file->errorString();
        const QString name = file->fileName();
        // What is there ends with the last whole line that fitted.
        const qsizetype whole = sent > 0 ? out.lastIndexOf('\n', sent - 1) + 1 : 0;
        onFile([&] { return file->resize(bytes + whole); });
        closeFile();
        fail(name, why);
        return false;
    }

    void fail(const QString &where, const QString &why)
    {
        if (broken || abandoned)
            return;
        broken = true;
        failedSession.store(current);
        const Failure f{where, why};
        {
            std::lock_guard lock(m);
            failure = f;
        }
        tell(&Journal::failed, f.text());
    }

    void tell(void (Journal::*signal)(const QString &), const QString &text)
    {
        std::lock_guard lock(telling);
        if (owner)
            emit(owner->*signal)(text);
    }

    void closeFile()
    {
        if (file)
            onFile([&] { file->close(); });
        file.reset();
    }
};

Journal::Journal(QObject *parent) : QObject(parent), w_(std::make_shared<Writer>()) { w_->owner = this; }

Journal::~Journal() { endWriter(false); }

void Journal::start(const QString &target, bool append, const QString &port, qint32 baud)
{
    Writer &w = *w_;
    if (!w.thread.joinable()) {
        {
            std::lock_guard lock(w.m);
            w.stop = w.finished = false;
        }
        w.thread = std::thread([shared = w_] { shared->run(); });
    }
    ++w.session;
    QString program = QCoreApplication::applicationName();
    if (!QCoreApplication::applicationVersion().isEmpty())
        program += QLatin1Char(' ') + QCoreApplication::applicationVersion();
    {
        std::lock_guard lock(w.m);
        w.failure = {};
        w.path.clear();
        w.target = target;
        w.files.clear();
    }
    Entry e(JournalKind::Start, port.toUtf8());
    e.target = target;
    e.program = program;
    e.append = append;
    e.baud = baud;
    e.session = w.session;
    w.push(std::move(e));
}

void Journal::startInFolder(const QString &folder, const QString &port, qint32 baud)
{
    start(folder, false, port, baud);
}

void Journal::startInFile(const QString &file, const QString &port, qint32 baud) { start(file, true, port, baud); }

void Journal::end() { endWriter(true); }

void Journal::endWriter(bool tell)
{
    Writer &w = *w_;
    if (!w.thread.joinable())
        return;
    std::unique_lock lock(w.m);
    w.stop = true;
    w.wake.notify_one();
    if (!w.await(lock, [&w] { return w.finished; })) {
        lock.unlock();
        abandonWriter(tell);
        return;
    }
    lock.unlock();
    w.thread.join();
    w.session = 0;
    w.failedSession = 0;
}

// The writer is stuck on its file: it is left to itself, to write nothing
// more and to go when the file lets it, and a new one takes its place.
void Journal::abandonWriter(bool tell)
{
    const std::shared_ptr<Writer> old = w_;
    qint64 unwritten = 0;
    Failure said;
    QString where;
    std::function<qint64()> clock;
    {
        std::lock_guard lock(old->m);
        old->abandoned = true;
        unwritten = qint64(old->dropped) + old->inFlight.load() + Lines(old->waiting);
        old->waiting.clear();
        said = old->failure;
        where = old->path.isEmpty() ? old->target : old->path;
        clock = old->wallClock;
    }
    old->wake.notify_one();
    {
        std::lock_guard lock(old->telling);
        old->owner = nullptr;
    }
    old->thread.detach();
    w_ = std::make_shared<Writer>();
    w_->owner = this;
    w_->limit.store(old->limit.load());
    w_->wallClock = std::move(clock);
    if (!said.why.isEmpty()) { // the session's failure was said already
        w_->failure = said;
        return;
    }
    w_->failure = {where, level::Reason(level::Why::JournalStalled, {QString::number(unwritten)})};
    if (tell)
        emit failed(w_->failure.text());
}

void Journal::flush()
{
    Writer &w = *w_;
    if (!w.thread.joinable())
        return;
    std::unique_lock lock(w.m);
    const quint64 upTo = ++w.flushAsked;
    w.flushNow = true;
    w.wake.notify_one();
    w.await(lock, [&] { return w.flushDone >= upTo || w.finished; });
}

bool Journal::active() const { return w_->session != 0 && w_->failedSession.load() != w_->session; }

QString Journal::path() const
{
    std::lock_guard lock(w_->m);
    return w_->path;
}

QStringList Journal::files() const
{
    std::lock_guard lock(w_->m);
    return w_->files;
}

QString Journal::failure() const
{
    const Failure f = failureDetail();
    return f.why.isEmpty() ? QString() : f.text();
}

Journal::Failure Journal::failureDetail() const
{
    std::lock_guard lock(w_->m);
    return w_->failure;
}

void Journal::setFileLimit(qint64 bytes) { w_->limit.store(bytes); }

qint64 Journal::fileLimit() const { return w_->limit.load(); }

void Journal::setWallClock(std::function<qint64()> clock)
{
    std::lock_guard lock(w_->m);
    w_->wallClock = std::move(clock);
}

void Journal::tx(const void *bytes, qsizetype n)
{
    if (active())
        w_->push(Entry(JournalKind::Tx, QByteArray(static_cast<const char *>(bytes), n)));
}

void Journal::rx(const void *bytes, qsizetype n)
{
    if (active())
        w_->push(Entry(JournalKind::Rx, QByteArray(static_cast<const char *>(bytes), n)));
}

void Journal::text(const QString &line)
{
    if (active())
        w_->push(Entry(JournalKind::Text, line.toUtf8()));
}

void Journal::closed(const QString &port, const QString &cause)
{
    text(cause.isEmpty() ? QStringLiteral("关闭串口 %1").arg(port)
                         : QStringLiteral("关闭串口 %1（%2）").arg(port, cause));
}

void Journal::setting(level::Setting what, qint32 value)
{
    text(QStringLiteral("设置 ") + JournalSettingName(what, value));
}

void Journal::echo(const QString &code, const QString &id, const QString &value, level::EchoVerdict verdict,
                   const level::SentSetting *settled)
{
    QString line = QStringLiteral("应答 %1 ID %2 值 %3").arg(code, id, value);
    if (verdict == level::EchoVerdict::Confirmed)
        line += QStringLiteral(" 已确认");
    else if (verdict == level::EchoVerdict::Differs)
        line += QStringLiteral(" 未确认");
    // Which setting it settles, where two may wait at once.
    if (settled)
        line += QLatin1Char(' ') + JournalSettingName(settled->what, settled->value);
    text(line);
}

void Journal::unanswered(const level::SentSetting &setting)
{
    text(QStringLiteral("设置无应答 ") + JournalSettingName(setting.what, setting.value));
}

void Journal::unpaired(const QString &code, const QString &id, int fit)
{
    text(QStringLiteral("应答未配对 %1 ID %2 可能的请求 %3 个").arg(code, id).arg(fit));
}

void Journal::hungUp(const QString &port) { text(QStringLiteral("串口已断开 %1").arg(port)); }

void Journal::returned(const QString &port) { text(QStringLiteral("已重新连接 %1").arg(port)); }

void Journal::logCleared(const QString &why, qint32 txCount, qint32 rxCount)
{
    text(QStringLiteral("清空通信记录 %1 txCount %2 rxCount %3").arg(why).arg(txCount).arg(rxCount));
}

void Journal::historyCleared(const QString &why, qint32 points)
{
    text(QStringLiteral("清空曲线 %1 点数 %2").arg(why).arg(points));
}

void Journal::baudChanged(qint32 baud) { text(QStringLiteral("切换波特率 %1").arg(baud)); }

QString JournalFolder()
{
    const QString chosen = qEnvironmentVariable("LEVEL_JOURNAL_DIR");
    if (!chosen.isEmpty())
        return chosen;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QString() : QDir(documents).filePath(QStringLiteral("液位计调试日志"));
}
