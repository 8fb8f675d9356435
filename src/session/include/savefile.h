// Writing a file the operator chose, so that it gets the new content
// whatever stood there: a regular file of one's own is replaced atomically,
// one shared through hard links or owned by someone else is rewritten in
// place, and anything that is no regular file is left alone.
#pragma once

#include <QByteArray>
#include <QString>

// Empty on success, otherwise why the file was not written.
QString SaveFileContent(const QString &path, const QByteArray &bytes);

// What stands at a path, as far as saving over it goes (one per platform).
enum class SaveTarget { Absent, Own, Shared, NotAFile };
SaveTarget InspectSaveTarget(const QString &path, QString *why);
