#include "savefile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    struct stat st {};
    // Through symbolic links, as the save itself follows them.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return SaveTarget::Absent;
    const char *kind = nullptr;
    if (S_ISDIR(st.st_mode))
        kind = "a directory";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = "a device";
    else if (S_ISFIFO(st.st_mode))
        kind = "a FIFO (named pipe)";
    else if (S_ISSOCK(st.st_mode))
        kind = "a socket";
    else if (!S_ISREG(st.st_mode))
        kind = "a special file";
    if (kind) {
        *why = QStringLiteral("it is %1, not a regular file, and was left alone.").arg(QLatin1String(kind));
        return SaveTarget::NotAFile;
    }
    if (st.st_nlink > 1 || st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        return SaveTarget::Shared;
    return SaveTarget::Own;
}
