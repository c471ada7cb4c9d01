/*
 * Works out the waveform peaks of channel 0 of a recording and posts them to the main thread. A
 * file that WavReader can open is streamed through BlockSink, and the reader supplies samples
 * again where the peaks ask for them; other sources are decoded whole. When decoding fails nothing
 * is posted, so the present waveform stays.
 */
#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "platform/AudioDecoder.h"
#include "platform/Dispatch.h"
#include "platform/WavReader.h"

namespace {
// Gathers the block peaks of channel 0 as the file is decoded.
class BlockSink : public platform::AudioSink {
public:
    // write() reads channels[0], so a format without channels is refused here.
    bool begin(const platform::AudioFormat &format) override { return format.channels > 0; }
    bool write(const float *const *channels, qint64 frames) override {
        blocks.add(channels[0], frames);
        return true;
    }
    audio::WaveformBlocks blocks{1.0f};
};
} // namespace

void VideoEditorViewModel::generateWaveformSync(const QString &from) {
    QList<float> peaks;
    QString error;
    std::unique_ptr<platform::WavReader> file = platform::WavReader::open(from, &error);
    if (file) {
        BlockSink sink;
        if (!platform::decodeAudioStream(from, sink, &error))
            return;
        audio::ProcessedLayout layout;
        layout.audioFrames = sink.blocks.frames();
        peaks = sink.blocks.peaks(layout, [&](qint64 at, qint64 count, float *out) {
            return file->readChannel(0, at, count, out);
        });
    } else {
        // Not a file the reader can open at any frame: decoded whole.
        const std::optional<platform::DecodedAudio> decoded = platform::decodeAudioFile(from, &error);
        if (!decoded || decoded->channels.empty())
            return;
        audio::ProcessedLayout layout;
        layout.audioFrames = decoded->frameCount();
        peaks = audio::waveformPeaks(decoded->channels[0].data(), layout);
    }
    QPointer<VideoEditorViewModel> self(this);
    // The model may be gone when this runs, so the pointer is checked inside; mutable lets the
    // captured list be moved rather than copied.
    platform::postToMain([self, peaks = std::move(peaks)]() mutable {
        if (self)
            self->setWaveformData(std::move(peaks));
    });
}
