// Encoding and decoding the project file of an hour-long recording (108 000 frames), as the
// autosave does on the main thread: our ordered writer against QJsonDocument writing the same
// values (which sorts the keys and so cannot write the format), and our strict reader.
#include "project/ProjectJSON.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using ProjectJSON = VideoEditorViewModel::ProjectJSON;

namespace {
// 108 000 frames over 3600 s make 30 a second. Every optional that peerEncode reads without a
// check has to be set here.
ProjectJSON hourLongProject() {
    ProjectJSON p;
    p.audioPath = "/tmp/audio_with_silence_0F3A.wav";
    p.originalAudioPath = "/home/user/Music/Sonata in A minor.wav";
    for (int k = 0; k < 40; ++k)
        p.imagePaths.append({QStringLiteral("/home/user/Scores/sonata.pdf"), 2 * k + 1, 2 * k + 2});
    // The first 90 frames carry no image. After that the index moves on every 2700 frames: frame
    // 2699 gives 0, frame 2700 gives 1, and the last, 107 999, gives 39, which is the last of the
    // 40 pages above. A change to either count must keep i / 2700 below the number of pages.
    for (int i = 0; i < 108000; ++i)
        p.frames.push_back({i < 90 ? std::nullopt : std::optional<qint64>(i / 2700), 0, 123, 1920, 834});
    p.duration = 3600.0;
    p.currentTime = 1234.5666666;
    p.startSilence = 3;
    p.endSilence = 5;
    p.transitionDuration = 0.5;
    p.volumeBoost = 100;
    p.videoFormat = "16:9";
    p.fillColorR = p.fillColorG = p.fillColorB = 1;
    return p;
}

// Builds the whole tree of values before writing it, and that building is part of the time
// measured. Apart from a frame's imageIndex, the optionals are dereferenced unchecked, so this
// suits only a project filled like the one above.
QByteArray peerEncode(const ProjectJSON &p) {
    QJsonObject root;
    root["audioPath"] = *p.audioPath;
    root["originalAudioPath"] = *p.originalAudioPath;
    QJsonArray pages;
    for (const auto &page : p.imagePaths)
        pages.append(QJsonObject{{"path", page.path},
                                 {"pageNumber", *page.pageNumber},
                                 {"pairedPageNumber", *page.pairedPageNumber}});
    root["imagePaths"] = pages;
    QJsonArray frames;
    for (const auto &f : p.frames) {
        QJsonObject o{{"x", f.x}, {"y", f.y}, {"w", f.w}, {"h", f.h}};
        // A frame without an image gets no key at all, not a null.
        if (f.imageIndex)
            o["imageIndex"] = *f.imageIndex;
        frames.append(o);
    }
    root["frames"] = frames;
    root["duration"] = p.duration;
    root["currentTime"] = p.currentTime;
    root["startSilence"] = p.startSilence;
    root["endSilence"] = p.endSilence;
    root["transitionDuration"] = *p.transitionDuration;
    root["volumeBoost"] = *p.volumeBoost;
    root["videoFormat"] = *p.videoFormat;
    root["fillColorR"] = *p.fillColorR;
    root["fillColorG"] = *p.fillColorG;
    root["fillColorB"] = *p.fillColorB;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Keeps the fastest run, so that a slow first run or an interruption by other work doesn't count.
// The result of f is dropped; callers carry out what they need through captured variables. With
// runs at 0 the starting 1e300 would come back.
template <typename F> double bestMs(F &&f, int runs = 5) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const ProjectJSON project = hourLongProject();
    qsizetype ours = 0, peer = 0;
    const double oursMs = bestMs([&] { ours = project.encode()->size(); });
    const double peerMs = bestMs([&] { peer = peerEncode(project).size(); });
    const QByteArray text = *project.encode();
    bool decoded = false;
    const double decodeMs = bestMs([&] { decoded = ProjectJSON::decode(text).has_value(); });
    // If the strict reader failed, && skips this parse and its time means nothing; the output then
    // says FAILED.
    const double peerParseMs = bestMs([&] { decoded = decoded && QJsonDocument::fromJson(text).isObject(); });
    std::printf("frames: %zu, file: %.1f MB (QJsonDocument's text: %.1f MB)\n", project.frames.size(),
                ours / 1e6, peer / 1e6);
    // This ratio is peer over ours, so above 1 means our writer is faster; the decode ratio below
    // is ours over peer, where above 1 means our reader is slower.
    std::printf("encode: ours %.1f ms, QJsonDocument %.1f ms, ratio %.2f\n", oursMs, peerMs, peerMs / oursMs);
    std::printf(
        "decode: ours (parse + strict check) %.1f ms, QJsonDocument parse alone %.1f ms, ratio %.2f%s\n",
        decodeMs, peerParseMs, decodeMs / peerParseMs, decoded ? "" : " (FAILED)");
    return decoded ? 0 : 1;
}
