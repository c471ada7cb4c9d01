// The whole audio load of a 10- and a 60-minute stereo MP3 (decode, loudness, processed WAV, player,
// waveform, timeline, up to its last main-queue step) against ffmpeg decoding the same file and
// measuring its volume. Each run is a child process of its own, so that its peak resident memory
// (ru_maxrss) is its own figure. Run by hand: bench/audio_load [rounds]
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
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Loads the file once in this process and prints the seconds the load took.
int loadOnce(const QString &path) {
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
        return 1;
    }
    platform::waitForBackgroundWork();
    QFile::remove(*vm.audioURL());
    std::printf("%.6f\n", seconds);
    return 0;
}

struct ChildRun {
    double seconds = 0;   // wall time seen from here
    double maxRssMiB = 0; // the child's peak resident memory
    std::string output;   // what it printed
};

// Runs a program as a child and waits for it; its output is read through a pipe.
ChildRun runChild(const std::vector<std::string> &arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    ChildRun run;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.maxRssMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        QCoreApplication app(argc, argv);
        return loadOnce(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "ffmpeg is needed to make the recording and as the peer\n");
        return 1;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    for (const int minutes : {10, 60}) {
        const int seconds = minutes * 60;
        const QString path =
            QDir(QDir::tempPath()).filePath(QStringLiteral("plovermantle_bench_tone_%1s.mp3").arg(seconds));
        if (!QFile::exists(path)) {
            QProcess make;
            make.start(ffmpeg,
                       {"-v", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                        "-ac", "2", "-b:a", "192k", path});
            if (!make.waitForFinished(600000) || make.exitCode() != 0) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
                return 1;
            }
        }
        std::vector<double> ours, peer, ourMemory, peerMemory;
        for (int i = 0; i < rounds; ++i) {
            const ChildRun load = runChild({self, "--load", path.toStdString()});
            // The load's log lines come first; its time is the last line.
            const size_t lastLine = load.output.rfind('\n', load.output.size() - 2);
            ours.push_back(std::stod(load.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1)));
            ourMemory.push_back(load.maxRssMiB);
            const ChildRun detect =
                runChild({ffmpeg.toStdString(), "-hide_banner", "-nostats", "-loglevel", "error", "-i",
                          path.toStdString(), "-af", "volumedetect", "-f", "null", "-"});
            peer.push_back(detect.seconds);
            peerMemory.push_back(detect.maxRssMiB);
            std::printf(
                "%d min, round %d: load %.3f s (peak %.0f MiB), ffmpeg volumedetect %.3f s (peak %.0f MiB)\n",
                minutes, i + 1, ours.back(), ourMemory.back(), peer.back(), peerMemory.back());
            std::fflush(stdout);
        }
        std::printf(
            "%d-minute stereo MP3, median of %d: load %.3f s, peak %.0f MiB; ffmpeg %.3f s, peak %.0f MiB; "
            "ratio load/ffmpeg %.2f\n",
            minutes, rounds, median(ours), median(ourMemory), median(peer), median(peerMemory),
            median(ours) / median(peer));
        std::fflush(stdout);
    }
    return 0;
}
