#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files from outside (pages, recordings, projects) are read only when they are regular files: a
// named pipe would block the reader until someone writes into it, and a device such as /dev/zero
// never ends. A regular file is read at most up to the size it had when it was opened.
namespace platform {

// True when the path names a regular file, through any symbolic links; nothing is opened.
bool isRegularFile(const QString &path);

// The file's bytes, read once; none when the path is no regular file or cannot be read. A file that
// grows while it is read is cut at the size it had when opened.
std::optional<QByteArray> readRegularFile(const QString &path);

} // namespace platform
