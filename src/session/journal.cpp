#include "journal.h"
#include "journalline.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
const QString ConsoleStem = QStringLiteral("调试日志");

struct Entry {
    Entry(JournalKind k, QByteArray d) : ms(QDateTime::currentMSecsSinceEpoch()), kind(k), data(std::move(d)) {}
    qint64 ms;
    JournalKind kind;
    QByteArray data;
    // Start only.
    QString target, program;
    bool append = false;
    qint32 baud = 0;
    quint64 session = 0;
};

} // namespace

struct Journal::Writer {
    Journal *owner;

    mutable std::mutex m;
    std::condition_variable wake, done;
    std::deque<Entry> waiting; // grows without moving what it holds: no long pause for the caller
    std::size_t dropped = 0;
    bool stop = false;
    bool flushNow = false;
    quint64 flushAsked = 0, flushDone = 0;
    QString path, failure;
    std::thread thread;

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
        if (waiting.size() >= MaxWaiting) {
            ++dropped;
            return;
        }
        waiting.push_back(std::move(e));
    }

    void run()
    {
        std::unique_lock lock(m);
        for (;;) {
            wake.wait_for(lock, WriteInterval, [this] { return stop || flushNow; });
            std::deque<Entry> batch;
            batch.swap(waiting);
            const std::size_t lost = std::exchange(dropped, 0);
            const bool stopping = stop;
            flushNow = false;
            const quint64 upTo = flushAsked;
            lock.unlock();
            write(batch, lost);
            batch.clear(); // freed here, not under the lock the caller waits for
            if (stopping)
                closeFile();
            lock.lock();
            flushDone = upTo;
            done.notify_all();
            if (stopping)
                return;
        }
    }

    void write(const std::deque<Entry> &batch, std::size_t lost)
    {
        QByteArray out;
        if (lost > 0 && file)
            out += JournalLine(QDateTime::currentDateTime(), JournalKind::Text,
                               QStringLiteral("有 %1 条记录因磁盘太慢未能写入").arg(lost).toUtf8());
        for (const Entry &e : batch) {
            if (e.kind == JournalKind::Start) {
                put(out);
                begin(e);
                continue;
            }
            if (!file)
                continue;
            const QByteArray line = JournalLine(QDateTime::fromMSecsSinceEpoch(e.ms), e.kind, e.data);
            if (bytes + out.size() > 0 && bytes + out.size() + line.size() > limit.load()) {
                put(out);
                next(e.ms);
                if (!file)
                    continue;
            }
            out += line;
        }
        put(out);
    }

    void begin(const Entry &e)
    {
        closeFile();
        current = e.session;
        broken = false;
        port = QString::fromUtf8(e.data);
        baud = e.baud;
        program = e.program;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.ms);
        if (e.append) {
            dir = QFileInfo(e.target).absolutePath();
            stem = QFileInfo(e.target).completeBaseName();
            auto f = std::make_unique<QFile>(e.target);
            // A device (a terminal, /dev/null) has no end to seek to.
            const QFileInfo info(e.target);
            const auto mode = !info.exists() || info.isFile() ? QIODevice::Append : QIODevice::NotOpen;
            if (!f->open(QIODevice::WriteOnly | mode | QIODevice::Unbuffered)) {
                fail(e.target, f->errorString());
                return;
            }
            file = std::move(f);
            bytes = file->isSequential() ? 0 : file->size();
            {
                std::lock_guard lock(m);
                path = e.target;
            }
            emit owner->opened(e.target);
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
            fail(QString(), QStringLiteral("找不到文档文件夹"));
            return false;
        }
        if (!QDir().mkpath(dir)) {
            fail(dir, QStringLiteral("无法建立文件夹"));
            return false;
        }
        for (int attempt = 1; attempt <= 1000; ++attempt) {
            const QString candidate = QDir(dir).filePath(JournalFileName(stem, when, attempt));
            if (QFileInfo::exists(candidate))
                continue;
            auto f = std::make_unique<QFile>(candidate);
            // NewOnly: a file that appeared since the look is not overwritten either.
            if (f->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                file = std::move(f);
                bytes = 0;
                {
                    std::lock_guard lock(m);
                    path = candidate;
                }
                emit owner->opened(candidate);
                return true;
            }
            if (QFileInfo::exists(candidate))
                continue;
            fail(candidate, f->errorString());
            return false;
        }
        fail(dir, QStringLiteral("同名文件太多"));
        return false;
    }

    void head(const QDateTime &when, const QString &continues, const QString &line)
    {
        QByteArray out = JournalHead(when, program, continues);
        out += JournalLine(when, JournalKind::Text, line.toUtf8());
        put(out);
    }

    void put(QByteArray &out)
    {
        if (out.isEmpty() || !file) {
            out.clear();
            return;
        }
        // A short write says nothing; the next one says why (a full disk).
        qint64 sent = 0;
        while (sent < out.size()) {
            const qint64 n = file->write(out.constData() + sent, out.size() - sent);
            if (n <= 0)
                break;
            sent += n;
        }
        if (sent != out.size()) {
            const QString why = file->errorString();
            const QString name = file->fileName();
            // What is there ends with the last whole line that fitted.
            const qsizetype whole = sent > 0 ? out.lastIndexOf('\n', sent - 1) + 1 : 0;
            if (!file->isSequential())
                file->resize(bytes + whole);
            closeFile();
            fail(name, why);
        } else {
            bytes += sent;
        }
        out.clear();
    }

    void fail(const QString &where, const QString &why)
    {
        if (broken)
            return;
        broken = true;
        failedSession.store(current);
        const QString reason = where.isEmpty() ? QStringLiteral("调试日志无法写入：%1").arg(why)
                                               : QStringLiteral("调试日志无法写入 %1：%2").arg(where, why);
        {
            std::lock_guard lock(m);
            failure = reason;
        }
        emit owner->failed(reason);
    }

    void closeFile()
    {
        if (file)
            file->close();
        file.reset();
    }
};

Journal::Journal(QObject *parent) : QObject(parent), w_(std::make_unique<Writer>()) { w_->owner = this; }

Journal::~Journal() { end(); }

void Journal::start(const QString &target, bool append, const QString &port, qint32 baud)
{
    if (!w_->thread.joinable()) {
        w_->stop = false;
        w_->thread = std::thread([w = w_.get()] { w->run(); });
    }
    ++w_->session;
    QString program = QCoreApplication::applicationName();
    if (!QCoreApplication::applicationVersion().isEmpty())
        program += QLatin1Char(' ') + QCoreApplication::applicationVersion();
    {
        std::lock_guard lock(w_->m);
        w_->failure.clear();
        w_->path.clear();
    }
    Entry e(JournalKind::Start, port.toUtf8());
    e.target = target;
    e.program = program;
    e.append = append;
    e.baud = baud;
    e.session = w_->session;
    w_->push(std::move(e));
}

void Journal::startInFolder(const QString &folder, const QString &port, qint32 baud)
{
    start(folder, false, port, baud);
}

void Journal::startInFile(const QString &file, const QString &port, qint32 baud) { start(file, true, port, baud); }

void Journal::end()
{
    if (!w_->thread.joinable())
        return;
    {
        std::lock_guard lock(w_->m);
        w_->stop = true;
    }
    w_->wake.notify_one();
    w_->thread.join();
    w_->session = 0;
}

void Journal::flush()
{
    if (!w_->thread.joinable())
        return;
    std::unique_lock lock(w_->m);
    const quint64 upTo = ++w_->flushAsked;
    w_->flushNow = true;
    w_->wake.notify_one();
    w_->done.wait(lock, [&] { return w_->flushDone >= upTo; });
}

bool Journal::active() const { return w_->session != 0 && w_->failedSession.load() != w_->session; }

QString Journal::path() const
{
    std::lock_guard lock(w_->m);
    return w_->path;
}

QString Journal::failure() const
{
    std::lock_guard lock(w_->m);
    return w_->failure;
}

void Journal::setFileLimit(qint64 bytes) { w_->limit.store(bytes); }

qint64 Journal::fileLimit() const { return w_->limit.load(); }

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

void Journal::closed(const QString &port) { text(QStringLiteral("关闭串口 %1").arg(port)); }

void Journal::setting(level::Setting what, qint32 value)
{
    const char *name = what == level::Setting::Id        ? "ID"
                       : what == level::Setting::Damping ? "阻尼系数"
                                                         : "自动上传间隔";
    text(QStringLiteral("设置 %1 %2").arg(QString::fromUtf8(name)).arg(value));
}

void Journal::echo(const QString &code, const QString &id, const QString &value, level::EchoVerdict verdict)
{
    QString line = QStringLiteral("应答 %1 ID %2 值 %3").arg(code, id, value);
    if (verdict == level::EchoVerdict::Confirmed)
        line += QStringLiteral(" 已确认");
    else if (verdict == level::EchoVerdict::Differs)
        line += QStringLiteral(" 未确认");
    text(line);
}

void Journal::unanswered() { text(QStringLiteral("设置无应答")); }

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
