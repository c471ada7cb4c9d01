#include "platform/SafeFile.h"

#include "platform/Log.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::SafeFile {
namespace {

// As many links as the system itself follows before it calls the path a loop (ELOOP).
constexpr int kMaxLinks = 40;

QString systemError(int error) {
    return qt_error_string(error);
}

// The folder part of a path, with its last slash ("" for a bare name), and the name after it.
QByteArray folderOf(const QByteArray &path) {
    return path.left(path.lastIndexOf('/') + 1);
}
QByteArray nameOf(const QByteArray &path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a destination names at the end of its whole chain of symbolic links, or nothing, with
// ELOOP, for a chain that never ends. A relative link is read from the folder of the link itself,
// and paths are joined, never tidied: "folder/../x" means what the system makes of it when folder
// is a link too. Anything but a link (a file, a folder, nothing at all) ends the chain; what the
// path then is wrong with, the open or the rename says in the system's words.
std::optional<QByteArray> chainEnd(QByteArray path, int *error) {
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (links == kMaxLinks) {
            *error = ELOOP;
            return std::nullopt;
        }
        QByteArray target(std::max<qint64>(info.st_size, 255) + 1, Qt::Uninitialized);
        ssize_t length;
        while ((length = ::readlink(path.constData(), target.data(), size_t(target.size()))) ==
               ssize_t(target.size()))
            target.resize(target.size() * 2); // the link grew since lstat
        if (length < 0) {
            if (errno == EINVAL) // no longer a link: the chain ends here
                return path;
            *error = errno;
            return std::nullopt;
        }
        target.truncate(length);
        path = target.startsWith('/') ? target : folderOf(path) + target;
    }
}

// A hidden name in the destination's folder that keeps its extension: a writer that picks its
// format by the extension still sees the destination's.
QByteArray candidateBeside(const QByteArray &destination) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray tag;
    for (int i = 0; i < 8; ++i)
        tag.append(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet) - 1)]);
    const QByteArray name = nameOf(destination);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0)
        return folderOf(destination) + '.' + name + '-' + tag;
    return folderOf(destination) + '.' + name.left(dot) + '-' + tag + name.mid(dot);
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

// A file of its own under the first name `candidate` gives that no file has yet: the open
// descriptor and its name, or -1 with the system's error.
int createNew(const std::function<QByteArray()> &candidate, QByteArray *path, int *error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = candidate();
        const int fd = ::open(path->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST && errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

int syncFd(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

// Synced and closed: only then are write errors that the file system reports late known.
int syncAndClose(int fd) {
    int error = syncFd(fd);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

// A rename lives in the folder until the folder itself is synced: without this, a save reported
// as done can come back as the old file after a power cut. The new file is in place either way,
// so a folder that cannot be synced is only logged.
void syncFolderOf(const QByteArray &file) {
    QByteArray folder = folderOf(file);
    if (folder.isEmpty())
        folder = ".";
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 ? errno : syncFd(fd);
    if (fd >= 0)
        ::close(fd);
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    if (error != 0)
        logLine(QStringLiteral("[File] A mappa nem szinkronizálható: ") + QFile::decodeName(folder) +
                QStringLiteral(": ") + systemError(error));
}

// The finished file at from becomes the file at to; from is left for the caller to remove when
// this fails.
int renameOver(const QByteArray &from, const QByteArray &to) {
    if (::rename(from.constData(), to.constData()) != 0)
        return errno;
    syncFolderOf(to);
    return 0;
}

} // namespace

std::optional<QString> write(const QString &destination, const QByteArray &bytes) {
    int error = 0;
    const std::optional<QByteArray> target = chainEnd(QFile::encodeName(destination), &error);
    if (!target)
        return systemError(error);
    QByteArray temporary;
    const int fd = createNew([&] { return candidateBeside(*target); }, &temporary, &error);
    if (fd < 0)
        return systemError(error);
    takeOverMode(fd, *target);

    error = writeAll(fd, bytes);
    if (error != 0) {
        ::close(fd);
        ::unlink(temporary.constData());
        return systemError(error);
    }
    if ((error = syncAndClose(fd)) != 0 || (error = renameOver(temporary, *target)) != 0) {
        ::unlink(temporary.constData());
        return systemError(error);
    }
    return std::nullopt;
}

QString createPartialBeside(const QString &destination, QString *error, const QString &stem) {
    int code = 0;
    const std::optional<QByteArray> target = chainEnd(QFile::encodeName(destination), &code);
    if (!target) {
        *error = systemError(code);
        return {};
    }
    const QByteArray name = stem.isEmpty() ? nameOf(*target) : QFile::encodeName(stem);
    QByteArray partial;
    const int fd = createNew(
        [&] {
            const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate(), 16)
                                       .rightJustified(8, '0')
                                       .toUpper();
            return folderOf(*target) + name + '.' + tag + ".part";
        },
        &partial, &code);
    if (fd < 0) {
        *error = systemError(code);
        return {};
    }
    ::close(fd);
    return QFile::decodeName(partial);
}

std::optional<QString> replace(const QString &temporary, const QString &destination) {
    const QByteArray from = QFile::encodeName(temporary);
    int error = 0;
    const std::optional<QByteArray> target = chainEnd(QFile::encodeName(destination), &error);
    const int fd = target ? ::open(from.constData(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        if (target)
            error = errno;
        ::unlink(from.constData());
        return systemError(error);
    }
    takeOverMode(fd, *target);
    error = syncAndClose(fd);
    if (error == 0)
        error = renameOver(from, *target);
    if (error != 0) {
        ::unlink(from.constData());
        return systemError(error);
    }
    return std::nullopt;
}

} // namespace platform::SafeFile
