#include "savefile.h"
#include "savefile_p.h"

#include <QSaveFile>

namespace {

// Unbuffered, so a short write is retried and the next one fails with the
// system's reason (a full disk) instead of leaving Qt's "Unknown error".
bool WriteAll(QFileDevice &file, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString NotAFileReason(const QString &kind) { return QStringLiteral("它是%1，不是普通文件，未作改动").arg(kind); }

QString KeptWholeReason(const QString &why) { return QStringLiteral("%1，原有内容未作改动").arg(why); }

QString SaveFileContent(const QString &path, const QByteArray &bytes)
{
    QString why;
    const SaveTarget target = InspectSaveTarget(path, &why);
    switch (target) {
    case SaveTarget::NotAFile:
        return why;
    case SaveTarget::Shared:
        // Renaming a new file over it would cut its other links and give it
        // our owner and mode.
        return RewriteInPlace(path, bytes);
    case SaveTarget::Absent:
    case SaveTarget::Own:
        break;
    }
    // Written beside the target and renamed over it: a failed save leaves
    // no half-written file behind that could pass for the log.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // A folder that takes no new file: the file in it is rewritten.
        return target == SaveTarget::Own ? RewriteInPlace(path, bytes) : file.errorString();
    }
    if (!WriteAll(file, bytes)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}
