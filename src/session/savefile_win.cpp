#include "savefile.h"

#include <QFileInfo>

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return SaveTarget::Absent;
    if (!info.isFile()) {
        *why = QStringLiteral("它是%1，不是普通文件，未作改动")
                   .arg(info.isDir() ? QStringLiteral("文件夹") : QStringLiteral("设备"));
        return SaveTarget::NotAFile;
    }
    return SaveTarget::Own;
}
