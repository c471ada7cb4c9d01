// The whole audio load of a 10-minute stereo MP3 (decode, loudness, processed WAV, player,
// waveform, timeline, up to its last main-queue step) against ffmpeg decoding the same file and
// measuring its volume. Run by hand: bench/audio_load [rounds]
#include "model/VideoEditorViewModel.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double loadOnce(const QString &path) {
    VideoEditorViewModel vm;
    platform::LogCapture log; // keeps the processed file's name for the cleanup
    QElapsedTimer timer;
    timer.start();
    vm.loadAudio(path);
    while (vm.isLoadingAudio())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!vm.audioURL() || vm.getFrameManager()->getFrameCount() == 0) {
        std::fprintf(stderr, "the load failed\n");
        std::exit(1);
    }
    platform::waitForBackgroundWork();
    QFile::remove(*vm.audioURL());
    return seconds;
}

double peerOnce(const QString &ffmpeg, const QString &path) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(ffmpeg, {"-hide_banner", "-nostats", "-i", path, "-af", "volumedetect", "-f", "null", "-"});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "ffmpeg is needed to make the recording and as the peer\n");
        return 1;
    }
    const QString path = QDir(QDir::tempPath()).filePath("plovermantle_bench_tone_600s.mp3");
    if (!QFile::exists(path)) {
        QProcess make;
        make.start(ffmpeg,
                   {"-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=44100:duration=600", "-ac", "2", "-b:a", "192k", path});
        if (!make.waitForFinished(300000) || make.exitCode() != 0) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            return 1;
        }
    }

    std::vector<double> ours, peer;
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(loadOnce(path));
        peer.push_back(peerOnce(ffmpeg, path));
        std::printf("round %d: load %.3f s, ffmpeg volumedetect %.3f s\n", i + 1, ours.back(), peer.back());
        std::fflush(stdout);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const double ourMedian = ours[ours.size() / 2];
    const double peerMedian = peer[peer.size() / 2];
    std::printf("10-minute stereo MP3, median of %d: load %.3f s, ffmpeg %.3f s, ratio load/ffmpeg %.2f\n",
                rounds, ourMedian, peerMedian, ourMedian / peerMedian);
    return 0;
}
