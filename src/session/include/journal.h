// The session journal: every line sent and received, each setting and its
// echo, hang-ups, returns and clears, one line per event in a UTF-8 text
// file. The caller's thread only hands the event over; a thread of the
// journal's own writes it within half a second, so a crash loses at most
// that much, and at end() everything.
//
// A session starts with startInFolder() (a new file named after the time,
// never one that exists) or startInFile() (appended to; it must be a
// regular file or not yet there). Past fileLimit() bytes the session goes on
// in a new file beside it, whose first line names the one before. When a
// file cannot be made or written, failed() is emitted once and the
// session's later events are dropped; the next start tries again.
//
// Nothing waits for the file for long: a target that stops taking anything
// (a network share that hangs) costs the caller about half a second at
// end(), which then gives it up and says how many lines were not written;
// while it stalls, the waiting lines are bounded.
#pragma once

#include "echo.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Journal : public QObject {
    Q_OBJECT

public:
    // 16 MiB: three and a half hours of reading every 100 ms (132 bytes a
    // request and its reply), more than a day at one reading a second; still
    // opens at once in an editor and goes by mail.
    static constexpr qint64 DefaultFileLimit = 16 * 1024 * 1024;

    // Why a session writes no more.
    struct Failure {
        QString where; // the file or folder, where there is one to name
        QString why;
        QString text() const; // "调试日志无法写入 where：why", in the programs' language
    };

    explicit Journal(QObject *parent = nullptr);
    ~Journal() override; // as end(), but tells no one: its owner may be half gone

    void startInFolder(const QString &folder, const QString &port, qint32 baud);
    void startInFile(const QString &file, const QString &port, qint32 baud);
    // Writes what is waiting, closes the file and stops the thread; or,
    // when the file has stalled, gives it up (failed(): how many lines
    // were not written).
    void end();
    // Returns once everything handed over so far has been written, or the
    // file has stalled.
    void flush();

    bool active() const;
    QString path() const; // the file written now; empty until it is open
    // Every file of the session so far, the first one first: the one it
    // started in and those it went on in past the limit.
    QStringList files() const;
    QString failure() const; // why this session writes no more; empty while it does
    Failure failureDetail() const;
    void setFileLimit(qint64 bytes);
    qint64 fileLimit() const;
    // The wall clock that stamps the lines, ms since the epoch; tests step it.
    void setWallClock(std::function<qint64()> clock);

    void tx(const void *bytes, qsizetype n);
    void rx(const void *bytes, qsizetype n);
    // cause: why the port was closed when it was not the user's own doing
    // ("收到 SIGTERM", "系统关机"); empty otherwise.
    void closed(const QString &port, const QString &cause = {});
    void setting(level::Setting what, qint32 value);
    // `settled`: the setting the echo settles, named as its 设置 line names
    // it; none (verdict None) for an echo that no setting waited for.
    void echo(const QString &code, const QString &id, const QString &value, level::EchoVerdict verdict,
              const level::SentSetting *settled = nullptr);
    void unanswered(const level::SentSetting &setting);
    // A reply that `fit` open requests could each be the request of.
    void unpaired(const QString &code, const QString &id, int fit);
    void hungUp(const QString &port);
    void returned(const QString &port);
    void logCleared(const QString &why, qint32 txCount, qint32 rxCount);
    void historyCleared(const QString &why, qint32 points);
    void baudChanged(qint32 baud);
    // A line of the bus's scans, rounds of reading and commissioning
    // (buslines.h words them).
    void note(const QString &line) { text(line); }

signals:
    void opened(const QString &path);
    void failed(const QString &reason);

private:
    struct Writer;
    void start(const QString &target, bool append, const QString &port, qint32 baud);
    void text(const QString &line);
    void endWriter(bool tell);
    void abandonWriter(bool tell);
    // Shared with the writer's thread, which may outlive the journal when
    // its file has stalled.
    std::shared_ptr<Writer> w_;
};

// Where the console's journals go: the user's documents folder, or
// LEVEL_JOURNAL_DIR when that is set. Empty when there is none.
QString JournalFolder();
