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
    void close(); // the port's side sees a hang-up
    bool isOpen() const { return master_ >= 0; }

    QString portPath() const { return path_; }
    qintptr handle() const { return master_; } // for a read notifier

    bool write(const QByteArray &bytes); // all of it, or false
    QByteArray readAvailable();

private:
    int master_ = -1;
    int keepOpen_ = -1;
    QString path_;
};
