#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <limits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::formatDouble;

TEST(NumberFormat, ShortestRoundTripWithDecimalOnWholeNumbers) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {3.0, "3.0"},     {150.0, "150.0"},    {0.1, "0.1"},   {-2.0, "-2.0"},
        {1.5, "1.5"},     {0.0, "0.0"},        {18.0, "18.0"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e-05, "1e-05"}, {2.5e20, "2.5e+20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDouble(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(platform::formatFloat(0.1f), "0.1");
    EXPECT_EQ(platform::formatFixed("%+.1f", -0.04), "-0.0");
    EXPECT_EQ(platform::formatFixed("%+.1f", 2.25), "+2.2");
}

TEST(Log, CapturesWholeLinesFromAnyThread) {
    platform::LogCapture capture;
    platform::logLine("[Audio] egy");
    QThread *thread = QThread::create([] {
        for (int i = 0; i < 100; ++i)
            platform::logLine(QStringLiteral("[Export] sor %1").arg(i));
    });
    thread->start();
    thread->wait();
    delete thread;
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines.first(), "[Audio] egy");
    EXPECT_EQ(lines.last(), "[Export] sor 99");
    EXPECT_EQ(capture.linesStartingWith("[Export] ").size(), 100);
}

TEST(Dispatch, MainQueueRunsStepsInOrderAndDropsStepsOfDeadObjects) {
    std::vector<int> order;
    std::atomic<int> posted{0};
    platform::runInBackground([&] {
        for (int i = 0; i < 50; ++i)
            platform::postToMain([&order, i] { order.push_back(i); });
        posted = 1;
    });
    platform::waitForBackgroundWork();
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);

    bool ran = false;
    auto *context = new QObject;
    platform::postToMain(context, [&] { ran = true; });
    delete context;
    testsupport::drainEvents();
    EXPECT_FALSE(ran);
}

#include "platform/ClockAudioPlayer.h"
#include <QTemporaryDir>

TEST(ClockAudioPlayer, RunsWithItsClockAndStopsAtTheEnd) {
    platform::ManualClock clock;
    platform::ClockAudioPlayer player(10.0, clock.clock());
    player.play();
    clock.advance(2.5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 2.5);
    player.pause();
    clock.advance(5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 2.5);
    player.setCurrentTime(9.0);
    player.play();
    clock.advance(4);
    EXPECT_DOUBLE_EQ(player.currentTime(), 10.0);
    player.setCurrentTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
}

TEST(ClockAudioPlayer, OpensAWavAndRefusesWhatIsNot) {
    QTemporaryDir dir;
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.5, 440, 8000);
    QString error;
    auto player = platform::openAudioPlayer(wav, &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_DOUBLE_EQ(player->duration(), 1.5);

    QFile junk(dir.filePath("junk.wav"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not audio at all");
    junk.close();
    EXPECT_FALSE(platform::openAudioPlayer(junk.fileName(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SafeFile, ReplacesTheFileWholeAndKeepsItsModeAndItsLink) {
    QTemporaryDir dir;
    const QString target = dir.filePath("project.plv"), link = dir.filePath("link.plv");
    testsupport::writeFile(target, "old");
    ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(QFile::link(target, link));

    EXPECT_EQ(platform::SafeFile::write(link, "new content"), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testsupport::readFile(target), "new content");
    // Still private to its owner, as it was (a new file would be readable by all).
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_EQ(QFile::permissions(target) & (others | QFileDevice::WriteOwner), QFileDevice::WriteOwner);

    // A file another writer filled, moved over the destination.
    const QString written = dir.filePath(".project-new.plv");
    testsupport::writeFile(written, "from elsewhere");
    EXPECT_EQ(platform::SafeFile::replace(written, target), std::nullopt);
    EXPECT_EQ(testsupport::readFile(target), "from elsewhere");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"link.plv", "project.plv"}));

    // A folder that is not there: the system's words, nothing made.
    EXPECT_EQ(platform::SafeFile::write(dir.filePath("gone/p.plv"), "x"), qt_error_string(ENOENT));
    EXPECT_EQ(platform::SafeFile::replace(dir.filePath("none"), target), qt_error_string(ENOENT));
    EXPECT_EQ(testsupport::readFile(target), "from elsewhere");
}

namespace {

// The text a symbolic link holds, or empty when the path is no link.
QString linkText(const QString &path) {
    char text[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(text, n));
}

// Every name in a folder, hidden ones too, with what each link says: "name -> target".
QStringList entriesOf(const QString &folder) {
    QStringList out;
    const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(folder).entryList(all, QDir::Name)) {
        const QString link = linkText(folder + "/" + name);
        out.append(link.isEmpty() ? name : name + " -> " + link);
    }
    return out;
}

} // namespace

// A project or a movie saved through a chain of links (a "latest" link to a link to the file, or
// a link into another folder) lands in the file at the chain's end, in that file's folder; every
// link stays the link it was. A chain that ends at nothing gets its file, as `echo > link` would.
TEST(SafeFile, FollowsTheWholeChainOfLinksToTheFileItReplaces) {
    const struct {
        const char *name;
        std::vector<std::pair<const char *, const char *>> links; // name, then what it says
        const char *savedAt;
        const char *file; // at the chain's end
        bool fileExists;
    } cases[] = {
        {"two links in one folder",
         {{"a/middle.plv", "real.plv"}, {"a/first.plv", "middle.plv"}},
         "a/first.plv",
         "a/real.plv",
         true},
        {"into another folder, relative then absolute",
         {{"b/middle.plv", "@/b/real.plv"}, {"a/first.plv", "../b/middle.plv"}},
         "a/first.plv",
         "b/real.plv",
         true},
        {"a folder given by a link",
         {{"c", "a"}, {"a/first.plv", "real.plv"}},
         "c/first.plv",
         "a/real.plv",
         true},
        {"a chain that ends at nothing",
         {{"a/middle.plv", "new.plv"}, {"a/first.plv", "middle.plv"}},
         "a/first.plv",
         "a/new.plv",
         false},
    };
    enum class Way { write, replace };
    for (const auto &c : cases)
        for (const Way way : {Way::write, Way::replace}) {
            SCOPED_TRACE(std::string(c.name) + (way == Way::write ? ", written" : ", replaced"));
            QTemporaryDir dir;
            ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
            const QString file = dir.filePath(c.file);
            if (c.fileExists) {
                testsupport::writeFile(file, "old");
                ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            }
            for (const auto &[name, target] : c.links) {
                const QString text = QString(target).replace("@", dir.path());
                ASSERT_EQ(::symlink(QFile::encodeName(text).constData(),
                                    QFile::encodeName(dir.filePath(name)).constData()),
                          0);
            }
            const QStringList before[] = {entriesOf(dir.filePath("a")), entriesOf(dir.filePath("b"))};

            const QString savedAt = dir.filePath(c.savedAt);
            if (way == Way::write) {
                EXPECT_EQ(platform::SafeFile::write(savedAt, "new content"), std::nullopt);
            } else {
                QString error;
                const QString partial = platform::SafeFile::createPartialBeside(savedAt, &error);
                ASSERT_FALSE(partial.isEmpty()) << error.toStdString();
                EXPECT_EQ(QFileInfo(partial).canonicalPath(),
                          QFileInfo(dir.filePath(c.file)).absoluteDir().canonicalPath());
                EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(QFileInfo(file).fileName()) +
                                               "\\.[0-9A-F]{8}\\.part$")
                                .match(QFileInfo(partial).fileName())
                                .hasMatch())
                    << partial.toStdString();
                testsupport::writeFile(partial, "new content");
                EXPECT_EQ(platform::SafeFile::replace(partial, savedAt), std::nullopt);
            }
            EXPECT_EQ(testsupport::readFile(file), "new content");
            EXPECT_EQ(testsupport::readFile(savedAt), "new content");
            if (c.fileExists) {
                EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::WriteOwner),
                          QFileDevice::WriteOwner);
            }
            // The links say what they said; beside them only the file at the chain's end.
            QStringList expected[] = {before[0], before[1]};
            if (!c.fileExists) {
                expected[0].append(QFileInfo(file).fileName());
                expected[0].sort();
            }
            EXPECT_EQ(entriesOf(dir.filePath("a")), expected[0]);
            EXPECT_EQ(entriesOf(dir.filePath("b")), expected[1]);
        }
}

TEST(SafeFile, RefusesALoopOfLinksAndMakesNothing) {
    QTemporaryDir dir;
    ASSERT_EQ(::symlink("y", QFile::encodeName(dir.filePath("x")).constData()), 0);
    ASSERT_EQ(::symlink("x", QFile::encodeName(dir.filePath("y")).constData()), 0);
    const QString loop = qt_error_string(ELOOP);
    EXPECT_EQ(platform::SafeFile::write(dir.filePath("x"), "content"), loop);
    QString error;
    EXPECT_TRUE(platform::SafeFile::createPartialBeside(dir.filePath("x"), &error).isEmpty());
    EXPECT_EQ(error, loop);
    const QString written = dir.filePath("written.part");
    testsupport::writeFile(written, "content");
    EXPECT_EQ(platform::SafeFile::replace(written, dir.filePath("x")), loop);
    EXPECT_EQ(entriesOf(dir.path()), QStringList({"x -> y", "y -> x"}));
}

// Each partial file is a new one of the caller's own: two writers asking at once for one
// destination get two files, and a stem names them after something else.
TEST(SafeFile, PartialFilesAreNewAndNeverShared) {
    QTemporaryDir dir;
    const QString movie = dir.filePath("take.mov");
    testsupport::writeFile(movie, "the user's take");
    QString error;
    const QString first = platform::SafeFile::createPartialBeside(movie, &error);
    const QString second = platform::SafeFile::createPartialBeside(movie, &error);
    const QString named = platform::SafeFile::createPartialBeside(movie, &error, "temp_with_audio.mov");
    EXPECT_NE(first, second);
    for (const QString &partial : {first, second, named}) {
        EXPECT_TRUE(QFileInfo(partial).isFile()) << partial.toStdString();
        EXPECT_EQ(QFileInfo(partial).size(), 0);
    }
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("take.mov."));
    EXPECT_TRUE(QFileInfo(named).fileName().startsWith("temp_with_audio.mov."));
    EXPECT_EQ(testsupport::readFile(movie), "the user's take");
    EXPECT_TRUE(platform::SafeFile::createPartialBeside(dir.filePath("gone/take.mov"), &error).isEmpty());
    EXPECT_EQ(error, qt_error_string(ENOENT));
}

// A rename is on the disk only once its folder is: right after the rename the folder itself is
// opened to be synced. A watch on the folder sees both, in the order they happened; the folder is
// reached through a link to it, as a user's shortcut would.
TEST(SafeFile, OpensTheFolderToSyncItAfterTheRename) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("real"));
    ASSERT_EQ(::symlink("real", QFile::encodeName(dir.filePath("shortcut")).constData()), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.filePath("real")).constData(),
                                  IN_MOVED_TO | IN_OPEN),
              0);
    // What happened in the folder since the last look: files moved in, and the folder opened.
    auto happened = [&] {
        QStringList seen;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->mask & IN_MOVED_TO)
                    seen.append(QStringLiteral("moved in ") + QString::fromUtf8(event->name));
                else if ((event->mask & IN_OPEN) && event->len == 0)
                    seen.append(QStringLiteral("folder opened"));
                at += sizeof(inotify_event) + event->len;
            }
        return seen;
    };
    platform::LogCapture log;

    EXPECT_EQ(platform::SafeFile::write(dir.filePath("shortcut/project.plv"), "saved"), std::nullopt);
    EXPECT_EQ(happened(), QStringList({"moved in project.plv", "folder opened"}));

    QString error;
    const QString partial =
        platform::SafeFile::createPartialBeside(dir.filePath("shortcut/movie.mov"), &error);
    testsupport::writeFile(partial, "a movie");
    EXPECT_TRUE(happened().filter("moved in").isEmpty());
    EXPECT_EQ(platform::SafeFile::replace(partial, dir.filePath("shortcut/movie.mov")), std::nullopt);
    EXPECT_EQ(happened(), QStringList({"moved in movie.mov", "folder opened"}));

    EXPECT_EQ(testsupport::readFile(dir.filePath("real/project.plv")), "saved");
    EXPECT_EQ(testsupport::readFile(dir.filePath("real/movie.mov")), "a movie");
    EXPECT_TRUE(log.linesStartingWith("[File]").isEmpty());
}

// A folder one may write into but not read (a drop box) takes the file, but cannot be opened to be
// synced: the save is done all the same, and the log says why the folder was not synced. Root
// reads every folder, so the save runs in a child process as an ordinary user, who owns the box
// and may pass through the folders above it.
TEST(SafeFile, AFolderThatCannotBeSyncedIsLoggedAndTheFileIsInPlace) {
    QTemporaryDir dir;
    const QString box = dir.filePath("box");
    ASSERT_TRUE(QDir().mkpath(box));
    const QByteArray boxPath = QFile::encodeName(box);
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    std::vector<std::pair<QByteArray, mode_t>> opened; // folders made passable, with their modes
    const auto restore = qScopeGuard([&] {
        for (const auto &[path, mode] : opened)
            ::chmod(path.constData(), mode);
    });
    if (root) {
        ASSERT_EQ(::chown(boxPath.constData(), kNobody, kNobody), 0);
        for (QString above = dir.path(); above != "/"; above = QFileInfo(above).path()) {
            struct stat info {};
            const QByteArray path = QFile::encodeName(above);
            ASSERT_EQ(::stat(path.constData(), &info), 0);
            if (info.st_mode & S_IXOTH)
                continue;
            if (!above.startsWith(QDir::tempPath()))
                GTEST_SKIP() << "no ordinary user may reach " << path.constData();
            opened.emplace_back(path, info.st_mode & 07777);
            ASSERT_EQ(::chmod(path.constData(), (info.st_mode & 07777) | S_IXOTH), 0);
        }
    }
    int status = 0;
    const std::optional<QByteArray> bytes = testsupport::runInChild(
        [&] {
            if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(3);
            if (::chmod(boxPath.constData(), 0300) != 0)
                ::_exit(4);
            QStringList report;
            platform::LogCapture log;
            const std::optional<QString> failure = platform::SafeFile::write(box + "/project.plv", "saved");
            report << (failure ? *failure : QStringLiteral("saved")) << log.lines();
            return report.join('\n').toUtf8();
        },
        &status);
    ASSERT_TRUE(bytes) << status;

    EXPECT_EQ(QString::fromUtf8(*bytes).split('\n'),
              QStringList(
                  {"saved", "[File] A mappa nem szinkronizálható: " + box + ": " + qt_error_string(EACCES)}));
    ASSERT_EQ(::chmod(boxPath.constData(), 0700), 0);
    EXPECT_EQ(testsupport::readFile(box + "/project.plv"), "saved");
    EXPECT_EQ(entriesOf(box), QStringList{"project.plv"});
}
