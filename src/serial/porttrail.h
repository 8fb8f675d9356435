// How TComm finds a port again after it hung up: by the name it was opened
// under, or by a second name the system keeps for the same device.
#pragma once

#include <QString>

struct PortTrail {
    QString name;  // as opened
    QString alias; // the same device under a name that outlives a replug; may be empty
    // A pseudo-terminal never comes back: its number goes to the next one
    // made, whoever makes it. Only a link to one that is made anew (a
    // simulated gauge started again) counts as the port's return.
    bool pseudoTerminal = false;
    // Whether the bytes are known to cross a line at the baud rate: a UART,
    // on the board or behind a USB bridge. A pseudo-terminal carries them at
    // once, and so may a gauge's own USB port (CDC ACM) or any COM port,
    // whose driver Windows does not tell.
    bool timedLine = false;
    QByteArray linkStamp; // the link as it was at open
};

// At open, while the port is there. aliasFolder replaces the system's
// folder of stable names (tests only).
PortTrail TrailOf(const QString &name, const QString &aliasFolder = {});

// The path to open when the port is back, or empty while it is gone. A
// port with an alias is back only under it: another adapter that takes the
// old name is not ours.
QString ReturnedPort(const PortTrail &trail);

// The trail after a reopen under it, for the next loss.
PortTrail Retraced(const PortTrail &trail);
