// What the port commands share: one session on the port, its event loop
// and the command's exit code.
#pragma once

#include "commands.h"
#include "gaugesession.h"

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

    // False, after the reason on stderr, when the port does not open.
    bool open();
    // Runs the event loop until finish(); then closes the port, ends the
    // journal and says its failure once.
    int run();
    void finish(int code);
    bool done() const { return done_; }

private:
    void journalFailed(const QString &reason);

    bool done_ = false;
    int code_ = 0;
    bool journalFailureSaid_ = false;
};

} // namespace levelctl
