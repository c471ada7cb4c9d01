/*
 * Sets up the surroundings a test runs in and writes the media files it works on. The first half
 * changes state of the whole process (environment variables, resource limits, signal handling) or
 * forks a child, so its effects reach beyond the calling object, and the folders have to be
 * redirected before a library looks them up. Waiting helpers drive the event loop from the test's
 * own thread. The fixture writers build their bytes in memory and report failure in different
 * ways: WAV and PNG throw, while plain files raise a test assertion.
 */
#include "support/TestSupport.h"

#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>

// QProcess starts its programs with clone(CLONE_VM | CLONE_VFORK): the child runs on the parent's
// memory and thread state until it execs. The thread checker of this compiler takes every clone for a
// fork and has the child undo, on that shared state, what it set up for the fork, which the parent
// then undoes again: from the first program a test starts, the checker no longer sees that thread's
// locks (it reports races on data the thread reads under a lock), or no longer sees its memory at
// all. A clone that shares memory is handed to the C library's own, as a fork is not.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
    va_list rest;
    va_start(rest, arg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // Looks past this definition to the next one in load order; the static makes the lookup happen
    // once.
    static const Clone checked = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    // RTLD_NOLOAD only takes a handle to the C library already in the process, and looking up
    // through that handle bypasses other definitions of the name.
    static const Clone plain =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
    // CLONE_VM | CLONE_VFORK goes to the plain function; flags without CLONE_VM, as for a fork, go
    // to the checked one.
    return ((flags & CLONE_VM) && plain ? plain : checked)(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

namespace testsupport {

// The result travels through a pipe. The parent reads it to the end before it waits for the child:
// a pipe holds a limited amount, so waiting first would deadlock on a large result, with the child
// stuck in write.
std::optional<QByteArray> runInChild(const std::function<QByteArray()> &step, int *status) {
    platform::waitForBackgroundWork();
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const QByteArray bytes = step();
        // A write may take only part of the bytes, so the loop goes on from where the last one
        // stopped. Leaving with _exit skips the exit handlers and static destructors the child
        // copied from the parent.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(channel[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                ::_exit(2);
            done += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // With the parent's own write end closed, the read returns 0 once the child is gone; an open
    // copy here would keep it waiting forever.
    QByteArray bytes;
    char chunk[4096];
    for (ssize_t n; child > 0 && (n = ::read(channel[0], chunk, sizeof chunk)) != 0;)
        if (n > 0)
            bytes.append(chunk, n);
        else if (errno != EINTR)
            break;
    ::close(channel[0]);
    int ended = 0;
    // Bytes that did arrive are discarded unless the child exited normally with 0. The status is
    // the raw one from waitpid, to be taken apart with WIFSIGNALED, WEXITSTATUS and the like.
    if (child < 0 || ::waitpid(child, &ended, 0) != child || !WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
        if (status)
            *status = ended;
        return std::nullopt;
    }
    return bytes;
}

// The members are constructed before this body runs, so all five folders are created under the
// original temporary folder, not inside one another. The variables are not restored on
// destruction.
IsolatedUserFolders::IsolatedUserFolders() {
    const std::pair<const char *, QTemporaryDir *> folders[] = {
        {"XDG_DATA_HOME", &m_dataHome},   {"XDG_CONFIG_HOME", &m_configHome},
        {"XDG_CACHE_HOME", &m_cacheHome}, {"XDG_RUNTIME_DIR", &m_runtimeDir},
        {"TMPDIR", &m_tempHome},
    };
    for (const auto &[variable, folder] : folders) {
        // Aborting here keeps the tests from running against the user's real folders.
        if (!folder->isValid())
            qFatal("no temporary folder for %s: %s", variable, qPrintable(folder->errorString()));
        qputenv(variable, folder->path().toUtf8());
    }
    // Readers of the runtime folder refuse one that others may enter.
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    // The signal's default action ends the process; ignored, the write returns an error the code
    // under test can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_savedSoft = limit.rlim_cur;
    m_saved = true;
    // Only the soft limit is lowered: an unprivileged process may raise it again up to the hard
    // limit, which the destructor relies on.
    limit.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    if (!m_saved || getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    limit.rlim_cur = rlim_t(m_savedSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Call it inside the child: a pending alarm is not inherited across fork. Neither limit is lifted
// again.
void boundThisProcess(int seconds, qint64 addressSpaceBytes) {
    alarm(unsigned(seconds));
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0) {
        // A soft limit above the hard one would be refused, so the smaller wins: asking for 4 GiB
        // under a hard limit of 2 GiB sets 2 GiB.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(addressSpaceBytes));
        setrlimit(RLIMIT_AS, &limit);
    }
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition is asked once more at the deadline, since it may have come true after the
        // last look; it should therefore bear being called twice in a row.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Keeps the loop from taking a whole core while no events are pending.
        QThread::msleep(1);
    }
    return true;
}

void drainEvents() {
    // A step may post another, which a later round picks up. The fixed count ends the loop even
    // when a step keeps posting itself.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {
// WAV numbers are stored low byte first: 0x1234 becomes 34 12.
void put16(QByteArray &b, quint16 v) {
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v) {
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

void writeWav(const QString &path, const QByteArray &data, int sampleRate, int channels, bool isFloat) {
    const int bytesPerSample = isFloat ? 4 : 2;
    QByteArray out;
    out.append("RIFF");
    // The size leaves out the first 8 bytes of the 44-byte header, hence 36: one second of 16-bit
    // mono at 44100 Hz has 88200 data bytes and gives 88236.
    put32(out, quint32(36 + data.size()));
    out.append("WAVEfmt ");
    put32(out, 16);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put16(out, isFloat ? 3 : 1);
    put16(out, quint16(channels));
    put32(out, quint32(sampleRate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
    put32(out, quint32(sampleRate * channels * bytesPerSample));
    put16(out, quint16(channels * bytesPerSample));
    put16(out, quint16(bytesPerSample * 8));
    out.append("data");
    put32(out, quint32(data.size()));
    out.append(data);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        throw std::runtime_error("cannot write WAV fixture");
}
} // namespace

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // A failed assertion returns from this function only; the calling test runs on unless it
    // checks for the failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

void writeSineWav(const QString &path, double seconds, double frequency, int sampleRate, int channels,
                  double amplitude, bool floatSamples) {
    // Rounding keeps a product just under a whole number from losing a frame.
    const qint64 frames = qint64(std::llround(seconds * sampleRate));
    QByteArray data;
    data.reserve(int(frames * channels * (floatSamples ? 4 : 2)));
    for (qint64 i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / sampleRate);
        for (int c = 0; c < channels; ++c) {
            if (floatSamples) {
                const float f = float(v);
                data.append(reinterpret_cast<const char *>(&f), 4);
            } else {
                // Clamping prevents overflow of 16 bits: a peak of 2.0 becomes 32767, and one of
                // 0.5 becomes 16384. Float samples above are stored unclamped.
                const qint16 s = qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
                put16(data, quint16(s));
            }
        }
    }
    writeWav(path, data, sampleRate, channels, floatSamples);
}

void writeFloatWav(const QString &path, const std::vector<float> &interleaved, int sampleRate, int channels) {
    QByteArray data(reinterpret_cast<const char *>(interleaved.data()), qsizetype(interleaved.size() * 4));
    writeWav(path, data, sampleRate, channels, true);
}

QImage makeImage(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new image's pixels are uninitialised until filled.
    image.fill(color);
    return image;
}

void writePng(const QString &path, QSize size, QColor color) {
    if (!makeImage(size, color).save(path, "PNG"))
        throw std::runtime_error("cannot write PNG fixture");
}

void writePdf(const QString &path, int pages, QSizeF pagePoints) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(pagePoints, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so the page size serves directly as
    // coordinates. Page size, margins and resolution are set before the painter starts the first
    // page.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 1; i <= pages; ++i) {
        // The painter already begins on page one, so a new page is needed only from the second on.
        if (i > 1)
            writer.newPage();
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRect(QRectF(20, 20, pagePoints.width() - 40, pagePoints.height() - 40));
        QFont font = painter.font();
        font.setPointSizeF(48);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, pagePoints.width(), pagePoints.height()), Qt::AlignCenter,
                         QString::number(i));
    }
}

} // namespace testsupport
