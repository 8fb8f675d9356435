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
        kind = "文件夹";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        kind = "设备";
    else if (S_ISFIFO(st.st_mode))
        kind = "命名管道（FIFO）";
    else if (S_ISSOCK(st.st_mode))
        kind = "套接字";
    else if (!S_ISREG(st.st_mode))
        kind = "特殊文件";
    if (kind) {
        *why = QStringLiteral("它是%1，不是普通文件，未作改动").arg(QString::fromUtf8(kind));
        return SaveTarget::NotAFile;
    }
    if (st.st_nlink > 1 || st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        return SaveTarget::Shared;
    return SaveTarget::Own;
}
