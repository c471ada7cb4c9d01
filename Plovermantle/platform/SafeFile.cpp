#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::SafeFile {
namespace {

QString systemError(int error) {
    return qt_error_string(error);
}

// The file a destination names: a symbolic link stays a link to the replaced file.
QString resolved(const QString &destination) {
    const QFileInfo info(destination);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return destination;
}

// A hidden name in the destination's folder that keeps its extension: a writer that picks its
// format by the extension (a movie muxer) still sees the destination's.
QString candidateBeside(const QString &destination) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 8; ++i)
        tag.append(QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet) - 1)]));
    const QFileInfo info(destination);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = QStringLiteral(".") + base + QStringLiteral("-") + tag;
    if (!suffix.isEmpty())
        name += QStringLiteral(".") + suffix;
    return info.dir().filePath(name);
}

// The new file takes over the permissions of the one it replaces.
void takeOverMode(int fd, const QByteArray &destination) {
    struct stat existing {};
    if (::stat(destination.constData(), &existing) == 0)
        ::fchmod(fd, existing.st_mode & 07777);
}

// Every byte written, or the error that stopped it.
int writeAll(int fd, const QByteArray &bytes) {
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<qint64>(left, 1LL << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO; // no progress and no reason: never taken for a success
        data += n;
        left -= n;
    }
    return 0;
}

// Synced and closed: only then are write errors that the file system reports late known.
int syncAndClose(int fd) {
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

int renameOver(const QByteArray &from, const QByteArray &to) {
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return error;
    }
    return 0;
}

} // namespace

std::optional<QString> write(const QString &destination, const QByteArray &bytes) {
    const QByteArray target = QFile::encodeName(resolved(destination));
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = QFile::encodeName(candidateBeside(QFile::decodeName(target)));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return systemError(errno);
    }
    if (fd < 0)
        return systemError(EEXIST);
    takeOverMode(fd, target);

    int error = writeAll(fd, bytes);
    if (error != 0) {
        ::close(fd);
        ::unlink(temporary.constData());
        return systemError(error);
    }
    if ((error = syncAndClose(fd)) != 0 || (error = renameOver(temporary, target)) != 0) {
        ::unlink(temporary.constData());
        return systemError(error);
    }
    return std::nullopt;
}

std::optional<QString> replace(const QString &temporary, const QString &destination) {
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray target = QFile::encodeName(resolved(destination));
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        ::unlink(from.constData());
        return systemError(error);
    }
    takeOverMode(fd, target);
    int error = syncAndClose(fd);
    if (error == 0)
        error = renameOver(from, target);
    if (error != 0) {
        ::unlink(from.constData());
        return systemError(error);
    }
    return std::nullopt;
}

} // namespace platform::SafeFile
