#pragma once

// What an encoded track holds, for the adapters in this folder that fill it (the AAC segments) and
// write it out (the mux, the m4a writer): it includes FFmpeg headers.
#include "platform/AacInput.h"
#include "platform/AacSegments.h"
#include "platform/PacketSpill.h"

#include <memory>
#include <vector>

namespace platform {

struct EncodedAudio::State {
    aac::ParametersPtr parameters;
    AVRational timeBase{1, 1};
    // The track's packets in order: one spill for each segment that was encoded on its own.
    std::vector<std::unique_ptr<PacketSpill>> packets;
    int64_t sampleLimit = 0;
    int sampleRate = 0;
};

} // namespace platform
