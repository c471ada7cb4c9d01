#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Files replaced as a whole. The new content goes to a file of its own beside the destination;
// only once every byte of it is known to be on the disk (each write checked, then flushed and
// synced) is it renamed over the destination, in one step, and the folder synced so that the
// rename itself outlives a power cut. Until the rename, and whenever anything fails, the file at
// the destination stays exactly as it was and the new file is removed.
//
// Errors are the system's own words ("No space left on device", "File too large"); an empty
// optional means the file was replaced. A destination that is a symbolic link, or a chain of them,
// keeps every link: the file at the end of the chain is the one replaced, in its own folder. A
// chain that ends at nothing gets its file made there, as a shell's `echo > link` does.
namespace platform::SafeFile {

// Writes bytes as the whole new content of the file at destination.
std::optional<QString> write(const QString &destination, const QByteArray &bytes);

// Makes a new, empty file for another writer to fill and replace() to move over destination: in
// the folder of the file destination leads to, named "<stem>.<8 hex digits>.part" (stem is that
// file's name when none is given). It is created exclusively, never over a file or a link that is
// there already, so it belongs to the caller alone: two writers in one folder never share one, and
// removing it touches nothing of anyone else's. Empty, with the system's words, when it cannot be made.
QString createPartialBeside(const QString &destination, QString *error, const QString &stem = {});

// Makes the finished file at temporary (made by createPartialBeside() for this destination) the file
// at destination: synced to the disk, then renamed over it. On failure temporary is removed and
// destination is left untouched.
std::optional<QString> replace(const QString &temporary, const QString &destination);

} // namespace platform::SafeFile
