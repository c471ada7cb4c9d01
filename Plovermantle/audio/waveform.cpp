#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "platform/AudioDecoder.h"
#include "platform/Dispatch.h"

void VideoEditorViewModel::generateWaveformSync(const QString &from) {
    QString error;
    const std::optional<platform::DecodedAudio> decoded = platform::decodeAudioFile(from, &error);
    if (!decoded || decoded->channels.empty())
        return;
    audio::ProcessedLayout layout;
    layout.audioFrames = decoded->frameCount();
    QList<float> peaks = audio::waveformPeaks(decoded->channels[0].data(), layout);
    QPointer<VideoEditorViewModel> self(this);
    platform::postToMain([self, peaks = std::move(peaks)]() mutable {
        if (self)
            self->setWaveformData(std::move(peaks));
    });
}
