#pragma once

#include "platform/Dialogs.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <ostream>

namespace testsupport {

// For the life of a test program: every folder a library may write to on the user's behalf is a
// temporary folder of the run's own, so no test touches the user's files and nothing is left behind.
// That is the data folder (where the autosave lives), the settings folder (the file panels' history,
// the sound server's client files), the cache, the runtime folder (mode 0700, as the system gives it)
// and the temporary folder (where every audio load writes its processed file). Child processes of
// the run inherit them.
class IsolatedUserFolders {
public:
    IsolatedUserFolders();

private:
    QTemporaryDir m_dataHome;
    QTemporaryDir m_configHome;
    QTemporaryDir m_cacheHome;
    QTemporaryDir m_runtimeDir;
    QTemporaryDir m_tempHome;
};

// While it lives, no file of this process may grow past the given size, as on a disk that fills
// up; a write beyond it fails instead of raising SIGXFSZ (ignored for the rest of the program).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long m_savedSoft = 0;
    bool m_saved = false;
};

// For a test step run in a child process of its own (a death test): the child is killed after the
// given seconds and may reserve no more than the given address space, so that a hang or a read
// without end shows as a failed test instead of one that never ends or starves the machine.
void boundThisProcess(int seconds, qint64 addressSpaceBytes);

// Runs the step in a forked child process (once the shared pool is idle, so that no pool thread
// holds a lock across the fork) and gives the bytes it returned; none, with the child's wait status
// in *status, when the child did not end with them (a step may end the child itself with _exit).
// Nothing the child does reaches this process but its files.
std::optional<QByteArray> runInChild(const std::function<QByteArray()> &step, int *status = nullptr);

// Spins the event loop until the condition holds or the time is up; gives the condition's value.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Runs every queued step that is ready now (posted steps, zero timers), a few rounds deep.
void drainEvents();

// A whole file's bytes (empty when it cannot be read), and a file written whole (a failed test
// assertion when it cannot be).
QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// A sine tone as a WAV file: 16-bit PCM, or 32-bit float when floatSamples is set.
void writeSineWav(const QString &path, double seconds, double frequency = 440.0, int sampleRate = 44100,
                  int channels = 1, double amplitude = 0.5, bool floatSamples = false);
// A WAV of 32-bit float samples given interleaved.
void writeFloatWav(const QString &path, const std::vector<float> &interleaved, int sampleRate, int channels);

// A solid image of the given pixel size; saved as PNG when a path is given.
QImage makeImage(QSize size, QColor color = Qt::gray);
void writePng(const QString &path, QSize size, QColor color = Qt::gray);
// A PDF with the given number of pages of the given size in points, each page showing its number.
void writePdf(const QString &path, int pages, QSizeF pagePoints = QSizeF(595, 842));

} // namespace testsupport

namespace platform {
// A panel's file types by name and extensions in failure messages, where they are compared.
inline void PrintTo(const FileType &type, std::ostream *out) {
    *out << '"' << type.name.toStdString() << "\" (" << type.extensions.join(", ").toStdString() << ')';
}
} // namespace platform
