#include "platform/RegularFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool isRegularFile(const QString &path) {
    struct stat info = {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

std::optional<QByteArray> readRegularFile(const QString &path) {
    if (path.isEmpty())
        return std::nullopt;
    // Opening without blocking and checking the open file itself: a named pipe would block the open
    // already, and a path checked before the open may name something else by then.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
        quint64(info.st_size) < quint64(std::numeric_limits<qsizetype>::max())) {
        QByteArray bytes;
        bool failed = false;
        try {
            bytes.resize(qsizetype(info.st_size));
        } catch (const std::bad_alloc &) {
            failed = true; // larger than the memory there is: as unreadable as a broken file
        }
        failed = failed || bytes.size() != qsizetype(info.st_size);
        qsizetype done = 0;
        while (!failed && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got > 0)
                done += got;
            else if (got == 0)
                break; // shorter than it was: what is there is what the file holds
            else if (errno != EINTR)
                failed = true;
        }
        if (!failed) {
            bytes.truncate(done);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

} // namespace platform
