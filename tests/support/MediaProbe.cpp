/*
 * Runs ffprobe and ffmpeg as child processes, blocks until each one ends, and turns its output
 * into Qt values. A probe is taken once and then filtered by stream type, while decoded frames
 * come back as images that can be compared with a tolerance or as text digests that can be
 * compared exactly. A tool that cannot start, overruns its time or exits with an error yields an
 * empty result, not an exception.
 */
#include "support/MediaProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace testsupport {

QJsonObject probeMovie(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_format"), QStringLiteral("-show_streams"), QStringLiteral("-of"),
                   QStringLiteral("json"), path});
    // The wait also reports false when the program could not be started, so a machine without
    // ffprobe ends here too.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QList<QJsonObject> probeStreams(const QJsonObject &probe, const QString &type) {
    QList<QJsonObject> out;
    // A probe without "streams", such as the empty object of a failed probe, reads as an empty
    // array and gives an empty list.
    for (const QJsonValue &stream : probe.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            out.append(stream.toObject());
    return out;
}

QImage movieFrameAt(const QString &path, double seconds) {
    QTemporaryDir dir;
    // The folder and the picture in it are deleted on return, after the image has been loaded into
    // memory.
    const QString png = dir.filePath(QStringLiteral("frame.png"));
    QProcess process;
    // Seeking after the input decodes from the start: exact to the frame.
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-ss"), QString::number(seconds, 'f', 4), QStringLiteral("-frames:v"),
                   QStringLiteral("1"), QStringLiteral("-y"), png});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // If no picture was written, the image is null and stays null through the conversion.
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

QStringList movieFrameDigests(const QString &path) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QStringList lines;
    // The output ends with a newline, so the split leaves an empty last piece, which is dropped
    // along with the '#' header lines.
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines.append(line);
    return lines;
}

double meanDifference(const QImage &a, const QImage &b, QRect area) {
    // 255 is the largest possible mean, so pictures that cannot be compared count as wholly
    // different.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    // Both get 32 bits per pixel, which lets the scan lines below be read as QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (area.isNull())
        area = x.rect();
    // Clipping keeps the indexes inside both pictures; a rectangle wholly outside leaves nothing
    // to count and gives 255.
    area = area.intersected(x.rect());
    double sum = 0;
    qint64 count = 0;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = area.left(); col <= area.right(); ++col) {
            // For pixels (10, 20, 30) and (13, 20, 24) this adds 3 + 0 + 6 = 9 over three
            // channels, a mean of 3.
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
            count += 3;
        }
    }
    return count ? sum / double(count) : 255.0;
}

} // namespace testsupport
