// The gauge's end of a pseudo-terminal pair; the other end is a serial
// port by its device path.
#pragma once

#include <QByteArray>
#include <QString>

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Creates the pair in raw mode (no echo, no line editing, every byte
    // value passed). False with a reason when the platform has none.
    bool open(QString *error);
    // The port's side sees a hang-up; its path stays gone until open() or
    // destruction.
    void close();
    bool isOpen() const { return master_ >= 0; }

    QString portPath() const { return path_; }
    qintptr handle() const { return master_; } // for a read notifier

    // All of it, waiting for the reader at most a few seconds, or false.
    bool write(const QByteArray &bytes);
    // What the line takes now, never waiting: the count written (0 when
    // the reader's buffer is full), or -1 when the line is gone.
    qsizetype offer(const QByteArray &bytes);
    QByteArray readAvailable();
    // The baud rate the port's side has set (0 when unknown).
    qint32 lineSpeed() const;

private:
    void releasePath();
    int master_ = -1;
    int keepOpen_ = -1;
    QString path_;
};
