#pragma once

#include "platform/AacSegments.h"
#include "platform/MediaError.h"

#include <QString>

namespace platform {

// Writes an encoded track alone into an MPEG-4 audio file (.m4a), for listening to it or measuring.
bool writeEncodedAudio(const EncodedAudio &audio, const QString &path, MediaError *error);

} // namespace platform
