#include "savefile.h"

#include <QFileInfo>

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return SaveTarget::Absent;
    if (!info.isFile()) {
        *why = QStringLiteral("it is %1, not a regular file, and was left alone.")
                   .arg(info.isDir() ? QStringLiteral("a directory") : QStringLiteral("a device"));
        return SaveTarget::NotAFile;
    }
    return SaveTarget::Own;
}
