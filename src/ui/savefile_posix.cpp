/*
 * Sorts whatever stands at a save path into absent, not a file, shared or own from one stat call,
 * filling in why only for the not-a-file answer.
 */
#include "reasons.h"
#include "savefile.h"

#include <QFile>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    struct stat st {};
    // Through symbolic links, as the save itself follows them.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return SaveTarget::Absent;
    using level::Why;
    std::optional<Why> kind;
    if (S_ISDIR(st.st_mode))
        kind = Why::KindFolder;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = Why::KindDevice;
    else if (S_ISFIFO(st.st_mode))
        kind = Why::KindFifo;
    else if (S_ISSOCK(st.st_mode))
        kind = Why::KindSocket;
    else if (!S_ISREG(st.st_mode))
        kind = Why::KindSpecialFile;
    if (kind) {
        *why = level::Reason(Why::NotARegularFile, {level::Reason(*kind)});
        return SaveTarget::NotAFile;
    }
    // A second hard link, or an owner or group other than the process's effective ones, is enough:
    // a file with two links is Shared even when the user owns it.
    if (st.st_nlink > 1 || st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        return SaveTarget::Shared;
    return SaveTarget::Own;
}
