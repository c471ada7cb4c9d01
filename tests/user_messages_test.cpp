// What the editor tells a user about a failure (an alert's text, a log line's reason) is in the
// window's language. Each case strikes the way a user meets it: a recording that is gone, a text
// file named as one, a folder the user may not write into, a disk that fills up.

#include "model/VideoEditorViewModel.h"
#include "platform/AacSegments.h"
#include "platform/AudioDecoder.h"
#include "platform/AudioMuxer.h"
#include "platform/Dialogs.h"
#include "platform/Dispatch.h"
#include "platform/FileReplace.h"
#include "platform/M4aWriter.h"
#include "platform/MovieWriter.h"
#include "platform/SinkAudioPlayer.h"
#include "platform/WavWriter.h"
#include "project/ProjectJSON.h"
#include "render/StretchScheduler.h"
#include "support/TestSupport.h"

#include <QAudioFormat>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::MediaError;

namespace {

// Serves as both group and user id in asOrdinaryUser, and only when the tests themselves run as
// root.
constexpr uid_t kNobody = 65534;

// The editor's own words in a message: what stands before the system's reason (which follows the
// first ": " and may be in any language the system speaks), without the paths it names.
QString ownWords(const QString &message) {
    // The cut comes before the paths are dropped, so "Nem írható: Permission denied" gives "Nem
    // írható". A message without ": " is kept whole.
    QString own = message.section(QStringLiteral(": "), 0, 0);
    // Takes out each run of non-space characters that holds a slash, along with any quote marks
    // stuck to it. A path with a space in it loses only the pieces that have a slash.
    own.remove(QRegularExpression(QStringLiteral("\\S*/\\S*")));
    return own.simplified();
}

// Words an English sentence of ours would be made of; none of them is Hungarian.
const QSet<QString> &englishWords() {
    // Entries must be in lower case, because isHungarian lowers each word before looking it up
    // here.
    static const QSet<QString> words{
        "the",     "cannot",  "can",     "be",      "is",        "are",     "not",    "no",      "has",
        "have",    "does",    "file",    "track",   "movie",     "error",   "failed", "could",   "of",
        "to",      "for",     "from",    "with",    "invalid",   "missing", "exist",  "regular", "read",
        "write",   "written", "open",    "opened",  "create",    "created", "made",   "decoded", "encoded",
        "out",     "memory",  "too",     "long",    "damaged",   "unknown", "number", "finite",  "output",
        "encoder", "sound",   "writing", "closing", "cancelled", "put",     "place",  "holds",   "header"};
    return words;
}

::testing::AssertionResult isHungarian(const QString &message) {
    // Three checks in turn: there are words of our own, none of them is on the English list, and
    // at least one accented letter appears. The last one catches English whose words the list
    // lacks, but it also turns down a Hungarian message that happens to have no accent before its
    // first ": ".
    const QString own = ownWords(message);
    // A step that fails without filling in its error ends here, since an empty message has no
    // words.
    if (own.isEmpty())
        return ::testing::AssertionFailure()
               << "no words of the editor's own in \"" << message.toStdString() << "\"";
    // Splitting on anything but a Unicode letter keeps accented words whole; with plain a-z,
    // "hibás" would fall apart into "hib" and "s".
    const QStringList words = own.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts);
    for (const QString &word : words)
        if (englishWords().contains(word.toLower()))
            return ::testing::AssertionFailure()
                   << "\"" << message.toStdString() << "\" says \"" << word.toStdString() << "\"";
    if (!own.contains(
            QRegularExpression(QStringLiteral("[áéíóöőúüű]"), QRegularExpression::CaseInsensitiveOption)))
        return ::testing::AssertionFailure() << "no Hungarian letter in \"" << message.toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// Runs the step in a child process as an ordinary user (root writes into any folder), and gives
// back the message it made. The folders above `reach` are made passable for the time of the step.
QString asOrdinaryUser(const QString &reach, const std::function<QString()> &step) {
    // Only root has an identity to drop and folders to open up; for anyone else the step runs in
    // the child under the current user.
    const bool root = ::geteuid() == 0;
    std::vector<std::pair<QByteArray, mode_t>> opened;
    // Declared after the list it reads, so it runs while the list still exists, and it puts the
    // modes back on the early return as well.
    const auto restore = qScopeGuard([&] {
        for (const auto &[path, mode] : opened)
            ::chmod(path.constData(), mode);
    });
    // Climbs from `reach` up to, but not including, "/". The path must be absolute: the parent of
    // a relative one settles at "." and the loop would not end.
    if (root)
        for (QString above = reach; above != "/"; above = QFileInfo(above).path()) {
            struct stat info {};
            const QByteArray path = QFile::encodeName(above);
            if (::stat(path.constData(), &info) != 0 || (info.st_mode & S_IXOTH))
                continue;
            // The mask drops the file type bits that stat reports, leaving what chmod accepts. A
            // folder at 0700 becomes 0705 for the step and returns to 0700 afterwards.
            opened.emplace_back(path, info.st_mode & 07777);
            ::chmod(path.constData(), (info.st_mode & 07777) | S_IXOTH | S_IROTH);
        }
    int status = 0;
    // The identity changes in the child alone, so the parent is still root when it restores the
    // folder modes.
    const std::optional<QByteArray> bytes = testsupport::runInChild(
        [&] {
            // The group goes first, because a process that has given up root may no longer change
            // it. If either call fails the child leaves at once, since as root the step would
            // succeed in the locked folder.
            if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(3);
            return step().toUtf8();
        },
        &status);
    // A child that gives no bytes becomes an English sentence on purpose or not, "the" is on the
    // list, so isHungarian rejects it and the status shows in the test's output.
    if (!bytes)
        return QStringLiteral("(the child ended with %1)").arg(status);
    return QString::fromUtf8(*bytes);
}

// An editor with one page over a second of frames, ready to export.
void setUpProject(VideoEditorViewModel &editor) {
    const PageImagePtr page = PageImage::fromImage(testsupport::makeImage({320, 240}, Qt::white));
    editor.appendImage(ImageItem{QUuid::createUuid(), page, "/pages/a.png", {}, {}});
    editor.setDuration(1.0);
    const auto &timeline = editor.getFrameManager();
    // One second at 30 frames a second makes the 30 frames that the loop below fills, so this has
    // to come before getFrame.
    timeline->ensureFrameCount(1.0, 30);
    for (int i = 0; i < 30; ++i)
        timeline->getFrame(i)->assignPage(page, computePlacementRect(page->size, QSizeF(1920, 1080)), 0);
}

} // namespace

// Builds the good and bad inputs first, then a table of steps that each cause one failure and
// return its text, and last runs every row through isHungarian. The rows share these files, so
// none may spoil what a later one needs.
TEST(UserMessages, EveryFailureAUserMeetsIsToldInTheWindowsLanguage) {
    // Declared first and so removed last, after the guard below has made the locked folder
    // writable again.
    QTemporaryDir dir;
    const QString wav = dir.filePath("take.wav");
    testsupport::writeSineWav(wav, 1.0, 440.0, 44100, 2, 0.5, true);
    // The name promises a recording, so only the contents can give it away. The export row also
    // uses this file as if it were a folder.
    const QString text = dir.filePath("notes.wav");
    testsupport::writeFile(text, "these are notes, not a recording\n");
    const QString folder = dir.filePath("takes.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString movie = dir.filePath("movie.mov");
    {
        // The block ends the writer's life before any row opens the movie. Its 15 frames at 30 a
        // second last 0.5 s.
        MediaError error;
        auto writer = StretchScheduler::create(
            movie,
            [] {
                StretchScheduler::Settings s;
                s.size = {64, 48};
                s.fps = 30;
                s.frameCount = 15;
                return s;
            }(),
            [](qint64) {
                return FrameRecipe{QColor(Qt::white), std::nullopt, std::nullopt};
            },
            &error);
        ASSERT_NE(writer, nullptr) << error.fullDescription.toStdString();
        ASSERT_TRUE(writer->startWriting());
        std::atomic<bool> cancel{false};
        writer->writeAll({}, cancel);
        writer->finishWriting();
        ASSERT_EQ(writer->status(), StretchScheduler::Status::completed);
    }
    // A folder the user may look into but not write into.
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Both sets of bits matter: the owner's when the tests run as an ordinary user, the others'
    // when root hands the step to kNobody.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther));
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    MediaError encodeError;
    // Encoded ahead from a good recording, so that the row using it can fail only at writing.
    const std::shared_ptr<const platform::EncodedAudio> track =
        platform::encodeAudioAsAac(wav, 0.5, &encodeError);
    ASSERT_NE(track, nullptr) << encodeError.fullDescription.toStdString();

    auto decodeError = [](const QString &path) {
        QString error;
        EXPECT_FALSE(platform::decodeAudioFile(path, &error));
        return error;
    };
    // The steps capture by reference and run only in the loop at the end, so whatever they name
    // must outlive the table.
    const struct {
        const char *name;
        bool locked; // made in the locked folder, by an ordinary user
        std::function<QString()> message;
    } cases[] = {
        {"a recording that is gone", false, [&] { return decodeError(dir.filePath("gone.wav")); }},
        {"a folder chosen as the recording", false, [&] { return decodeError(folder); }},
        {"a text file named as a recording", false, [&] { return decodeError(text); }},
        {"the player given a text file", false,
         [&] {
             // Matches the good recording's 44100 Hz and two channels, leaving the text contents
             // as the thing to fail on.
             QAudioFormat format;
             format.setSampleRate(44100);
             format.setChannelCount(2);
             format.setSampleFormat(QAudioFormat::Float);
             QString error;
             EXPECT_EQ(platform::openSampleFeed(text, format, 0.0, &error), nullptr);
             return error;
         }},
        {"the sound of the movie from a text file", false,
         [&] {
             MediaError error;
             EXPECT_EQ(platform::encodeAudioAsAac(text, 1.0, &error), nullptr);
             return error.localizedDescription;
         }},
        {"sound added to a movie that is gone", false,
         [&] {
             platform::AudioMuxer::OpenFailure failure;
             MediaError error;
             EXPECT_EQ(platform::AudioMuxer::open(dir.filePath("gone.mov"), wav, &failure, &error), nullptr);
             return error.localizedDescription;
         }},
        {"a finished movie that is gone before it is put in place", false,
         [&] {
             MediaError error;
             // The muxer row further down opens `movie`, so it relies on this failed call leaving
             // that file as it was.
             EXPECT_FALSE(platform::replaceFile(dir.filePath("gone.mov"), movie, &error));
             return error.localizedDescription;
         }},
        {"the processed recording on a disk that fills up", false,
         [&] {
             QString error;
             auto writer = platform::WavWriter::create(dir.filePath("full.wav"), 44100, 2, &error);
             EXPECT_NE(writer, nullptr) << error.toStdString();
             // Set after the file is created, so that the failure falls on the writing. A second
             // of stereo is 88200 samples, which even at one byte each passes the 65536 allowed.
             testsupport::FileSizeLimit limit(64 * 1024);
             // The failure may show in the write or only at the close, and either will do. A null
             // writer would also satisfy this line, which is why the check above it stands apart.
             EXPECT_FALSE(writer && writer->writeSilence(44100, &error) && writer->close(&error));
             return error;
         }},
        {"a project whose length is not a number", false,
         [&] {
             VideoEditorViewModel::ProjectJSON project;
             // JSON has no way to write a number that is NaN, so encoding has to refuse it.
             project.duration = std::numeric_limits<double>::quiet_NaN();
             QString error;
             EXPECT_FALSE(project.encode(&error));
             return error;
         }},
        {"an export into a folder that is a file", false,
         [&] {
             VideoEditorViewModel editor;
             setUpProject(editor);
             auto dialogs = std::make_shared<platform::ScriptedDialogs>();
             // The path runs through notes.wav, a regular file, so no folder can exist there. The
             // answer must be queued before exportVideo asks for it.
             dialogs->saveAnswers.push_back(dir.filePath("notes.wav/video.mov"));
             editor.setDialogs(dialogs);
             editor.exportVideo();
             // The export goes on after exportVideo returns, so the alerts are read only once it
             // has ended or a minute has passed.
             EXPECT_TRUE(testsupport::waitUntil([&] { return !editor.isExporting(); }, 60000));
             EXPECT_EQ(dialogs->alerts.size(), 1);
             return dialogs->alerts.isEmpty() ? QString() : dialogs->alerts[0].text;
         }},
        {"the processed recording in a locked folder", true,
         [&] {
             QString error;
             EXPECT_EQ(platform::WavWriter::create(locked + "/processed.wav", 44100, 2, &error), nullptr);
             return error;
         }},
        {"a movie in a locked folder", true,
         [&] {
             MediaError error;
             EXPECT_EQ(platform::MovieWriter::create(locked + "/movie.mov", {64, 48}, 30, &error), nullptr);
             return error.localizedDescription;
         }},
        {"the movie with its sound in a locked folder", true,
         [&] {
             platform::AudioMuxer::OpenFailure failure;
             MediaError error;
             // Both inputs are good, so opening should succeed and leave prepareOutput to fail. If
             // it does not, the English text returned below fails the row and carries the reason
             // out of the child.
             auto muxer = platform::AudioMuxer::open(movie, wav, &failure, &error);
             if (!muxer)
                 return QStringLiteral("(the muxer did not open: %1)").arg(error.fullDescription);
             EXPECT_FALSE(muxer->prepareOutput(locked + "/temp_with_audio.mov", &error));
             return error.localizedDescription;
         }},
        {"the sound alone in a locked folder", true,
         [&] {
             MediaError error;
             EXPECT_FALSE(platform::writeEncodedAudio(*track, locked + "/sound.m4a", &error));
             return error.localizedDescription;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the temporary folder as `reach` opens it and its parents to the ordinary user,
        // who could not otherwise get as far as the locked folder.
        const QString message = c.locked ? asOrdinaryUser(dir.path(), c.message) : c.message();
        EXPECT_TRUE(isHungarian(message));
    }
}
