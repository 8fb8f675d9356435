// The platform's half of SaveFileContent.
#pragma once

#include <QByteArray>
#include <QString>

// Rewrites an existing regular file where it stands. Room for all of
// `bytes` is reserved before the first byte is written, so a disk without
// it leaves the old content whole. Empty on success, otherwise why.
QString RewriteInPlace(const QString &path, const QByteArray &bytes);

// "它是命名管道（FIFO），不是普通文件，未作改动": kind is what stands there.
QString NotAFileReason(const QString &kind);
// The system's reason, and that the old content is still there.
QString KeptWholeReason(const QString &why);
