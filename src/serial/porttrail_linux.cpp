// udev names each USB serial adapter in /dev/serial/by-id after its maker,
// model and serial number; /dev/ttyUSB0 may become /dev/ttyUSB1 on a replug.
#include "porttrail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix 98 pseudo-terminal slaves (Linux: majors 136 to 143).
bool IsPseudoTerminal(const QString &device)
{
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    return (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) || device.startsWith(QLatin1String("/dev/pts/"));
}

// Who the link is: a link removed and made again differs here even when it
// names the same target.
QByteArray LinkStamp(const QString &name)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    return QByteArray::number(qulonglong(st.st_ino)) + ' ' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

} // namespace

PortTrail TrailOf(const QString &name, const QString &aliasFolder)
{
    PortTrail trail;
    trail.name = name;
    const QString device = QFileInfo(name).canonicalFilePath();
    if (device.isEmpty())
        return trail;
    if (IsPseudoTerminal(device)) {
        trail.pseudoTerminal = true;
        trail.linkStamp = LinkStamp(name);
        return trail;
    }
    trail.timedLine = !QFileInfo(device).fileName().startsWith(QLatin1String("ttyACM"));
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
    if (trail.pseudoTerminal) {
        const QByteArray stamp = LinkStamp(trail.name);
        if (stamp.isEmpty() || stamp == trail.linkStamp)
            return {};
        return QFileInfo::exists(trail.name) ? trail.name : QString();
    }
    if (trail.alias.isEmpty())
        return QFileInfo::exists(trail.name) ? trail.name : QString();
    const QString device = QFileInfo(trail.alias).canonicalFilePath();
    if (device.isEmpty())
        return {};
    // The name the operator chose, while it still leads to this device.
    return QFileInfo(trail.name).canonicalFilePath() == device ? trail.name : trail.alias;
}

PortTrail Retraced(const PortTrail &trail)
{
    PortTrail now = trail;
    if (now.pseudoTerminal)
        now.linkStamp = LinkStamp(now.name);
    return now;
}
