/*
 * Sorts a save path through QFileInfo into absent, not a file or own; Shared is not returned here,
 * and why is set only for NotAFile.
 */
#include "reasons.h"
#include "savefile.h"

#include <QFileInfo>

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return SaveTarget::Absent;
    if (!info.isFile()) {
        using level::Why;
        *why = level::Reason(Why::NotARegularFile, {level::Reason(info.isDir() ? Why::KindFolder : Why::KindDevice)});
        return SaveTarget::NotAFile;
    }
    return SaveTarget::Own;
}
