/*
 * Sorts what stands at a save path by its kind and link count, and overwrites an existing file
 * through a handle to it, so its other names keep showing the same content. The rewrite first
 * grows the file to its new size, then writes from the start, sets the final end and flushes. If
 * growing fails, the old size is put back and the old content is untouched; a later failure can
 * leave a partly written file.
 */
#include "savefile.h"
#include "savefile_p.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <windows.h>

namespace {

HANDLE OpenExisting(const QString &path, DWORD access)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

QString SystemReason() { return qt_error_string(int(GetLastError())); }

// Moves the file pointer as a side effect, so a caller that writes next has to seek first.
bool EndAt(HANDLE h, LONGLONG at)
{
    LARGE_INTEGER to;
    to.QuadPart = at;
    return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h);
}

} // namespace

SaveTarget InspectSaveTarget(const QString &path, QString *why)
{
    const QFileInfo info(path);
    if (!info.exists())
        return SaveTarget::Absent;
    if (!info.isFile()) {
        *why = NotAFileReason(info.isDir() ? QStringLiteral("文件夹") : QStringLiteral("设备"));
        return SaveTarget::NotAFile;
    }
    // Another name of the same file: a rename over this one would cut it off.
    const HANDLE h = OpenExisting(path, FILE_READ_ATTRIBUTES);
    // The link count cannot be read then, and the file is taken to have one name.
    if (h == INVALID_HANDLE_VALUE)
        return SaveTarget::Own;
    BY_HANDLE_FILE_INFORMATION fi{};
    const bool linked = GetFileInformationByHandle(h, &fi) && fi.nNumberOfLinks > 1;
    CloseHandle(h);
    return linked ? SaveTarget::Shared : SaveTarget::Own;
}

QString RewriteInPlace(const QString &path, const QByteArray &bytes)
{
    const HANDLE h = OpenExisting(path, GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return SystemReason();
    // A returned reason is built before this guard runs, so CloseHandle cannot replace the last
    // error it reads.
    auto closeHandle = qScopeGuard([h] { CloseHandle(h); });
    if (GetFileType(h) != FILE_TYPE_DISK)
        return NotAFileReason(QStringLiteral("设备"));
    LARGE_INTEGER old{};
    if (!GetFileSizeEx(h, &old))
        return SystemReason();
    // Setting the end allocates the clusters: a full disk says so here.
    const LONGLONG size = bytes.size();
    if (size > old.QuadPart && !EndAt(h, size)) {
        // Taken before the size is put back, as those calls may set a new last error.
        const QString why = SystemReason();
        EndAt(h, old.QuadPart);
        return KeptWholeReason(why);
    }
    // Growing left the pointer at the new end; without this the data would land after it.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN))
        return SystemReason();
    for (LONGLONG done = 0; done < size;) {
        DWORD n = 0;
        // WriteFile counts in a DWORD, so at most 1 MiB goes at a time: 2.5 MiB takes writes of 1,
        // 1 and 0.5.
        const DWORD chunk = DWORD(std::min<LONGLONG>(size - done, 1 << 20));
        if (!WriteFile(h, bytes.constData() + done, chunk, &n, nullptr) || n == 0)
            return SystemReason();
        done += n;
    }
    // Cuts off what a longer old file had past the new size.
    if (!EndAt(h, size) || !FlushFileBuffers(h))
        return SystemReason();
    closeHandle.dismiss();
    return CloseHandle(h) ? QString() : SystemReason();
}
