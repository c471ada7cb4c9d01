#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files replaced as a whole. The new content goes to a file of its own beside the destination;
// only once every byte of it is known to be on the disk (each write checked, then flushed and
// synced) is it renamed over the destination, in one step. Until then, and whenever anything
// fails, the file at the destination stays exactly as it was and the new file is removed.
//
// Errors are the system's own words ("No space left on device", "File too large"); an empty
// optional means the file was replaced. A destination that is a symbolic link keeps the link: the
// file it points to is the one replaced.
namespace platform::SafeFile {

// Writes bytes as the whole new content of the file at destination.
std::optional<QString> write(const QString &destination, const QByteArray &bytes);

// Makes the finished file at temporary (a file another writer filled, in the destination's folder) the file at destination: synced to the disk, then renamed
// over it. On failure temporary is removed and destination is left untouched.
std::optional<QString> replace(const QString &temporary, const QString &destination);

} // namespace platform::SafeFile
