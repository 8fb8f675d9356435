// Windows has no pseudo-terminals, so no simulated gauge: open() says so.
#include "pty.h"

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::open(QString *error)
{
    if (error)
        *error = QStringLiteral("no pseudo-terminals on this platform");
    return false;
}

void PseudoTerminal::close() {}
bool PseudoTerminal::write(const QByteArray &) { return false; }
qsizetype PseudoTerminal::offer(const QByteArray &) { return -1; }
QByteArray PseudoTerminal::readAvailable() { return {}; }
qint32 PseudoTerminal::lineSpeed() const { return 0; }
