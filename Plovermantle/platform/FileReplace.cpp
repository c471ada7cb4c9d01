#include "platform/FileReplace.h"

#include "platform/SafeFile.h"

#include <optional>

namespace platform {

bool replaceFile(const QString &from, const QString &to, MediaError *error) {
    // Synced before the rename, as every file the editor replaces: the movie is known to be on the
    // disk before the old one goes.
    const std::optional<QString> failure = SafeFile::replace(from, to);
    if (!failure)
        return true;
    if (error)
        *error = MediaError::make(QStringLiteral("FileReplace"), -1,
                                  QStringLiteral("A fájl nem tehető a helyére: ") + *failure,
                                  from + QStringLiteral(" -> ") + to);
    return false;
}

} // namespace platform
