#pragma once

#include "platform/MediaError.h"

#include <QString>

namespace platform {

// Puts the file at from in place of the file at to in one step (a rename over it, after a sync):
// to holds either its old contents or the new ones, never nothing. A failure removes from.
bool replaceFile(const QString &from, const QString &to, MediaError *error);

} // namespace platform
