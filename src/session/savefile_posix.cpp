/*
 * Sorts what stands at a save path into absent, not a file, shared or own, and overwrites an
 * existing file through its own inode, so its other links and its owner stay. The rewrite keeps a
 * fixed order: check the opened file, reserve room, write, cut to length, sync, close. A failure
 * while reserving keeps the old content; one after writing has begun can leave old and new bytes
 * mixed.
 */
#include "savefile.h"
#include "savefile_p.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty for a regular file, else what it is.
QString KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("文件夹");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("设备");
    if (S_ISFIFO(mode))
        return QStringLiteral("命名管道（FIFO）");
    if (S_ISSOCK(mode))
        return QStringLiteral("套接字");
    return QStringLiteral("特殊文件");
}

QString SystemReason(int error) { return qt_error_string(error); }

} // namespace

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    struct stat st {};
    // Through symbolic links, as the save itself follows them.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return SaveTarget::Absent;
    if (const QString kind = KindOf(st.st_mode); !kind.isEmpty()) {
        *why = NotAFileReason(kind);
        return SaveTarget::NotAFile;
    }
    // A rename would lose any of these: a second link, another owner or another group.
    if (st.st_nlink > 1 || st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        return SaveTarget::Shared;
    return SaveTarget::Own;
}

QString RewriteInPlace(const QString &path, const QByteArray &bytes)
{
    // Non-blocking: a FIFO put there since the look is found out, not waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemReason(errno);
    auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    // Asks the descriptor, not the path, so the file checked is the one written.
    if (::fstat(fd, &st) != 0)
        return SystemReason(errno);
    if (const QString kind = KindOf(st.st_mode); !kind.isEmpty())
        return NotAFileReason(kind);
    const off_t size = off_t(bytes.size());
    if (size > st.st_size) {
        // Returns the error number itself and leaves errno alone. Content no longer than the old
        // file needs no reserve.
        if (const int error = ::posix_fallocate(fd, 0, size)) {
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_size > st.st_size) {
                [[maybe_unused]] const int cut = ::ftruncate(fd, st.st_size); // what it reserved goes again
            }
            return KeptWholeReason(SystemReason(error));
        }
    }
    for (off_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk instead of looping
        // forever.
        if (n <= 0)
            return SystemReason(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // Drops the old tail: 100 bytes written over 300 would otherwise leave 200 old ones.
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        return SystemReason(errno);
    // Closed by hand below, once, so that an error from close is reported too.
    closeFd.dismiss();
    return ::close(fd) == 0 ? QString() : SystemReason(errno);
}
