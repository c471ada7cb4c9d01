#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The H.264 movie writer of the export: a QuickTime file (whatever the extension of its name) with
// one video track of a fixed size, frames appended at time stamps counted in 1/fps.
//
// It follows the life of a platform asset writer: make it for a path, start writing, start the
// session at time zero, append frames while it is ready for more, mark the input finished, finish
// the file. Appended frames are converted to BT.709 YUV 4:2:0 on the calling thread and handed to
// the writer's encoder threads. A frame that shows the same picture as the one before it is appended
// without a picture and reuses the converted one.
//
// The movie is cut into stretches of a fixed number of frames, each starting with a key frame and
// referring to nothing outside it, and the stretches are encoded side by side, one encoder a core,
// each with the same parameters: their packets join, in order and with continuous time stamps, into
// one standard H.264 track at a constant frame rate. Still pages make almost every frame a repeat,
// which costs an encoder little but still a whole frame's work. A stretch that shows one picture
// throughout encodes exactly as any other of that picture and length, so it is encoded once and the
// others of the page take a copy of its packets at their own times: a page's repeats cost one
// stretch, whatever its length. While too many new pictures wait for the encoders (or too many
// encoded stretches wait for the ones before them) the writer is not ready, so a caller that
// renders frames runs only so far ahead.
namespace platform {

// An error as the export shows it: a short text for the user and a full one for the log.
struct MediaError {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QString fullDescription;

    static MediaError make(QString domain, int code, QString localized, QString details = {});
};

// The defaults were chosen by measuring a three-minute export of two score pages (bench/export):
// of the presets from ultrafast to medium, superfast with the still-image tune gave the best
// likeness to the drawn pages short of ultrafast (whose files are half again as large), in the
// least time but one.
struct MovieEncoderSettings {
    QString preset = QStringLiteral("superfast");
    QString tune = QStringLiteral("stillimage"); // empty: no tune
    double crf = 20.0;
    int threads = 0;    // threads of each encoder; 0: our choice (one)
    int encoders = 0;   // encoders side by side; 0: one a core
    QString x264Params; // further "key=value:key=value" options of the encoder
};

class MovieWriter {
public:
    // The numbers of the platform's writer status, printed as such in the log.
    enum class Status : int { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    // Makes the writer and creates its file. None, with the error, when the file cannot be made
    // (a folder that does not exist or cannot be written, a size or rate out of range).
    static std::unique_ptr<MovieWriter> create(const QString &path, QSize size, int fps, MediaError *error,
                                               const MovieEncoderSettings &settings = MovieEncoderSettings());
    ~MovieWriter();
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;

    // Opens the encoder and writes the file header; false (status failed, error set) when it cannot.
    bool startWriting();
    // The session starts at time zero; time stamps of appended frames count from there.
    void startSessionAtZero();

    bool isReadyForMoreMediaData() const;
    // Waits until the writer takes another frame, or no longer can (failed, cancelled, finished),
    // at most the given time; gives isReadyForMoreMediaData() then.
    bool waitUntilReady(std::chrono::milliseconds timeout) const;

    // A BGRA picture (Format_ARGB32_Premultiplied or Format_RGB32) of the writer's size, shown from
    // frameNumber / fps on. False when the writer does not take it (not writing, a picture of
    // another size or format, time stamps not increasing).
    bool appendFrame(const QImage &picture, qint64 frameNumber);
    // The picture of the last appended frame again, at a new time stamp, without converting it.
    bool appendRepeatedFrame(qint64 frameNumber);

    // No more frames follow.
    void markAsFinished();
    // Flushes the encoder and writes the end of the file on the encoder thread, then calls done on
    // that thread, exactly once, whatever the outcome.
    void finishWriting(std::function<void()> done);
    // Stops at once: the encoder thread ends, the file is left as it is, status cancelled.
    void cancelWriting();

    Status status() const;
    std::optional<MediaError> error() const;
    qint64 framesWritten() const;

private:
    struct State;
    explicit MovieWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace platform
