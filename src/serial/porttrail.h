// How TComm finds a port again after it hung up: by the name it was opened
// under, or by a second name the system keeps for the same device.
#pragma once

#include <QString>

struct PortTrail {
    QString name;  // as opened
    QString alias; // the same device under a name that outlives a replug; may be empty
};

// At open, while the port is there. aliasFolder replaces the system's
// folder of stable names (tests only).
PortTrail TrailOf(const QString &name, const QString &aliasFolder = {});

// The path to open when the port is back, or empty while it is gone. A
// port with an alias is back only under it: another adapter that takes the
// old name is not ours.
QString ReturnedPort(const PortTrail &trail);
