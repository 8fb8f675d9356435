// What the port commands share: one session on the port, its event loop
// and the command's exit code.
#pragma once

#include "commands.h"
#include "gaugesession.h"
#include "levelctl.h"

#include <QCoreApplication>

#include <cstdint>
#include <string>

namespace levelctl {

// Port commands run an event loop; one application object per process.
QCoreApplication &App();

// The baud rates the console offers.
inline constexpr std::int32_t BaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

// Local time to the millisecond, as the console's journal writes it.
std::string Now();

// "01": a reply's ID as it came, escaped for the terminal.
std::string IdText(const std::string &id);

class PortJob {
public:
    // journal: a file the session appends its journal to; empty for none.
    PortJob(const QString &port, qint32 baud, const QString &journal, Io io);

    GaugeSession session;
    Io io;

    // ExitOk; or, after the reason on stderr, ExitJournal when the journal
    // would go to what is no regular file (then nothing is sent at all), or
    // ExitOpenFailed when the port does not open.
    int open();
    // Runs the event loop until finish(); then closes the port, ends the
    // journal and says its failure once.
    int run();
    void finish(int code);
    bool done() const { return done_; }
    // From now on Ctrl-C, a termination request or a hang-up of the
    // terminal finish the command (ExitOk), the cause in the journal.
    void finishOnEndRequests();
    // The command's exit code from its own: ExitJournal instead of ExitOk
    // when the journal could not be written.
    int exitCode(int own) const { return own == ExitOk && journalFailed_ ? int(ExitJournal) : own; }

private:
    void journalFailed(const Journal::Failure &failure);

    QString journalFile_;
    QString endCause_; // of an end request
    bool done_ = false;
    int code_ = 0;
    bool journalFailed_ = false;
};

} // namespace levelctl
