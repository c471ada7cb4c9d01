#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>

// What the ffprobe and ffmpeg command-line tools say about a movie, for tests that check files the
// editor wrote.
namespace testsupport {

// ffprobe's streams and format of the file, frames counted; an empty object when it fails.
QJsonObject probeMovie(const QString &path);
// The streams of one type ("video", "audio") from a probe.
QList<QJsonObject> probeStreams(const QJsonObject &probe, const QString &type);
// The picture of the movie at the given time, as ffmpeg decodes it to RGB; null on failure.
QImage movieFrameAt(const QString &path, double seconds);
// ffmpeg's framemd5 of every decoded video and audio frame of the movie (stream, times, size and
// digest of each), without the comment lines; empty on failure.
QStringList movieFrameDigests(const QString &path);
// Mean absolute difference per channel (0..255) of two pictures of one size over a rectangle.
double meanDifference(const QImage &a, const QImage &b, QRect area = QRect());

} // namespace testsupport
