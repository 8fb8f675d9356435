#include "savefile.h"

#include <QFile>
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

QString SaveFileContent(const QString &path, const QByteArray &bytes)
{
    QString why;
    switch (InspectSaveTarget(path, &why)) {
    case SaveTarget::NotAFile:
        return why;
    case SaveTarget::Shared: {
        // Renaming a new file over it would cut its other links and give it
        // our owner and mode: its content is replaced where it stands.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) || !WriteAll(file, bytes))
            return file.errorString();
        file.close();
        return file.error() == QFileDevice::NoError ? QString() : file.errorString();
    }
    case SaveTarget::Absent:
    case SaveTarget::Own:
        break;
    }
    // Written beside the target and renamed over it: a failed save leaves
    // no half-written file behind that could pass for the log. Only where
    // the folder takes no new file is an existing one written directly.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !WriteAll(file, bytes)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    return file.commit() ? QString() : file.errorString();
}
