#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/SafeFile.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <limits>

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
