// Writing a file that the user chose, so that it ends with the new content
// or keeps the old one whole: a regular file of one's own is replaced
// atomically; one that must stay where it stands (other hard links, another
// owner, a folder that takes no new file) is rewritten in place, once room
// for the new content is reserved; anything that is no regular file is left
// alone. The window's 保存, 导出曲线 and 生成报告 save through it.
#pragma once

#include <QByteArray>
#include <QString>

// Empty on success, otherwise why the file was not written.
QString SaveFileContent(const QString &path, const QByteArray &bytes);

// What stands at a path, as far as writing over it goes (one per platform).
// NotAFile: `why` says what it is instead.
enum class SaveTarget { Absent, Own, Shared, NotAFile };
SaveTarget InspectSaveTarget(const QString &path, QString *why);
