// udev names each USB serial adapter in /dev/serial/by-id after its maker,
// model and serial number; /dev/ttyUSB0 may become /dev/ttyUSB1 on a replug.
#include "porttrail.h"

#include <QDir>
#include <QFileInfo>

PortTrail TrailOf(const QString &name, const QString &aliasFolder)
{
    PortTrail trail{name, {}};
    const QString device = QFileInfo(name).canonicalFilePath();
    if (device.isEmpty())
        return trail;
    const QDir folder(aliasFolder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : aliasFolder);
    for (const QFileInfo &link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.isSymLink() && link.canonicalFilePath() == device) {
            trail.alias = link.absoluteFilePath();
            break;
        }
    }
    return trail;
}

QString ReturnedPort(const PortTrail &trail)
{
    if (trail.alias.isEmpty())
        return QFileInfo::exists(trail.name) ? trail.name : QString();
    const QString device = QFileInfo(trail.alias).canonicalFilePath();
    if (device.isEmpty())
        return {};
    // The name the operator chose, while it still leads to this device.
    return QFileInfo(trail.name).canonicalFilePath() == device ? trail.name : trail.alias;
}
