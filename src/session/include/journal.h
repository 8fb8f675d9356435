// The session journal: every line sent and received, each setting and its
// echo, hang-ups, returns and clears, one line per event in a UTF-8 text
// file. The caller's thread only hands the event over; a thread of the
// journal's own writes it within half a second, so a crash loses at most
// that much, and at end() everything.
//
// A session starts with startInFolder() (a new file named after the time,
// never one that exists) or startInFile() (appended to). Past fileLimit()
// bytes the session goes on in a new file beside it, whose first line names
// the one before. When a file cannot be made or written, failed() is
// emitted once and the session's later events are dropped; the next start
// tries again.
#pragma once

#include "echo.h"

#include <QObject>
#include <QString>

#include <memory>

class Journal : public QObject {
    Q_OBJECT

public:
    // 16 MiB: three and a half hours of reading every 100 ms (132 bytes a
    // request and its reply), more than a day at one reading a second; still
    // opens at once in an editor and goes by mail.
    static constexpr qint64 DefaultFileLimit = 16 * 1024 * 1024;

    explicit Journal(QObject *parent = nullptr);
    ~Journal() override; // as end()

    void startInFolder(const QString &folder, const QString &port, qint32 baud);
    void startInFile(const QString &file, const QString &port, qint32 baud);
    // Writes what is waiting, closes the file and stops the thread.
    void end();
    // Returns once everything handed over so far has been written.
    void flush();

    bool active() const;
    QString path() const;    // the file written now; empty until it is open
    QString failure() const; // why this session writes no more; empty while it does
    void setFileLimit(qint64 bytes);
    qint64 fileLimit() const;

    void tx(const void *bytes, qsizetype n);
    void rx(const void *bytes, qsizetype n);
    void closed(const QString &port);
    void setting(level::Setting what, qint32 value);
    // verdict None: an echo that answers no setting waiting for it.
    void echo(const QString &code, const QString &id, const QString &value, level::EchoVerdict verdict);
    void unanswered();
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
    std::unique_ptr<Writer> w_;
};

// Where the console's journals go: the user's documents folder, or
// LEVEL_JOURNAL_DIR when that is set. Empty when there is none.
QString JournalFolder();
