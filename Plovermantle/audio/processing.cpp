#include "model/VideoEditorViewModel.h"

#include "audio/ProcessedAudio.h"
#include "platform/AudioDecoder.h"
#include "platform/Log.h"

std::optional<QString> VideoEditorViewModel::addSilenceToAudio(const QString &sourceURL, double startSilence,
                                                               double endSilence, double volumeBoost) {
    QString error;
    bool outOfMemory = false;
    const std::optional<platform::DecodedAudio> decoded =
        platform::decodeAudioFile(sourceURL, &error, &outOfMemory);
    if (!decoded) {
        platform::logLine(outOfMemory ? QStringLiteral("[Audio] Nem sikerült buffer létrehozása")
                                      : QStringLiteral("[Audio] Hiba a csend hozzáadásakor: ") + error);
        return std::nullopt;
    }
    return audio::writeProcessedAudio(*decoded, startSilence, endSilence, volumeBoost);
}
