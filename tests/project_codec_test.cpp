/*
 * Checks the JSON reader and writer of saved projects from both sides: texts that must or must not
 * decode, the exact bytes encode writes, and values that must come back unchanged after both. Most
 * decoding cases start from one valid text, and small helpers add, remove or replace a single
 * member, so a wrong result points at that member. Each table row then goes through decode with an
 * error string, and a refusal has to leave a message there. The string tests at the end run paths
 * through encode and decode together, first a chosen list and then generated ones.
 */
#include "model/Frames.h"
#include "project/ProjectJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string_view>
#include <sys/resource.h>

using ProjectJSON = VideoEditorViewModel::ProjectJSON;
using namespace std::string_view_literals;

namespace {
// The very code units given (QString::fromUtf16 drops a leading U+FEFF).
QString utf16(std::u16string_view units) {
    // The length is passed explicitly, so a U+0000 inside the literal stays part of the string
    // instead of ending it.
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}

// A small valid project; cases below change one thing of it.
QByteArray validProject(const QByteArray &rootExtra = {}, const QByteArray &frameExtra = {},
                        const QByteArray &pageExtra = {}) {
    // The raw literal is split just before a closing brace at three places: the first page, the
    // first frame and the root object. Each extra is therefore pasted after an existing member and
    // has to begin with a comma, as in `, "note" : "x"`.
    return R"({
  "originalAudioPath" : "\/music\/take.wav",
  "imagePaths" : [ { "path" : "\/scores\/p1.png")" +
           pageExtra + R"( }, { "path" : "\/scores\/s.pdf", "pageNumber" : 3, "pairedPageNumber" : 4 } ],
  "frames" : [ { "imageIndex" : 1, "x" : 10, "y" : 20, "w" : 300, "h" : 400)" +
           frameExtra + R"( }, { "x" : 0, "y" : 0, "w" : 1920, "h" : 1080 } ],
  "duration" : 2.5,
  "currentTime" : 1.25,
  "startSilence" : 3.5,
  "endSilence" : 5.0)" +
           rootExtra + "\n}";
}

// The frames member of validProject(), to be replaced by a case.
const QByteArray kFrames =
    R"("frames" : [ { "imageIndex" : 1, "x" : 10, "y" : 20, "w" : 300, "h" : 400 }, { "x" : 0, "y" : 0, "w" : 1920, "h" : 1080 } ],)";

// Removes the first occurrence only. Cases that swap a member append the new one through
// rootExtra, at the end of the root, and then cut the original here, so the key appears once in
// the text.
QByteArray without(QByteArray text, const QByteArray &member) {
    const qsizetype at = text.indexOf(member);
    // A member that doesn't match the base text byte for byte, spaces included, would leave the
    // text unchanged and the case testing nothing. EXPECT is used because ASSERT can't return from
    // a function with a result.
    EXPECT_GE(at, 0) << member.constData();
    return text.remove(at, member.size());
}
} // namespace

// Decoding looks at whether required keys are there and whether values have the right JSON type.
// It doesn't judge meaning: "4:3" as a format or 2 as a colour component passes, while 169 as a
// format fails.
TEST(ProjectJSONDecode, AcceptsAndRejectsByPresenceAndTypeOnly) {
    // `check` looks at the decoded values. Rejected rows give nullptr, since there is no project
    // to look at.
    struct Case {
        const char *name;
        QByteArray text;
        bool valid;
        std::function<void(const ProjectJSON &)> check;
    };
    // Two rows turn on number limits. 9007199254740993 is 2^53 + 1, which a double can't hold, so
    // reading it through one would give ...992. 1e19 is a whole number but lies above the 64-bit
    // maximum of about 9.22e18, so it is refused.
    const std::vector<Case> cases = {
        {"the base project", validProject(), true,
         [](const ProjectJSON &p) {
             EXPECT_FALSE(p.audioPath);
             EXPECT_EQ(p.originalAudioPath, "/music/take.wav");
             ASSERT_EQ(p.imagePaths.size(), 2);
             EXPECT_EQ(p.imagePaths[0].path, "/scores/p1.png");
             // A page number that isn't in the text stays empty instead of becoming 0 or 1, so a
             // plain image can be told from a PDF page.
             EXPECT_FALSE(p.imagePaths[0].pageNumber);
             EXPECT_EQ(p.imagePaths[1].pageNumber, 3);
             EXPECT_EQ(p.imagePaths[1].pairedPageNumber, 4);
             ASSERT_EQ(p.frames.size(), 2u);
             EXPECT_EQ(p.frames[0], (VideoEditorViewModel::FrameJSON{1, 10, 20, 300, 400}));
             // The second frame of the base text has no imageIndex, which is how a frame without a
             // page is stored. Index 0 would name the first page.
             EXPECT_FALSE(p.frames[1].imageIndex);
             EXPECT_EQ(p.currentTime, 1.25);
             EXPECT_EQ(p.endSilence, 5.0);
             EXPECT_FALSE(p.transitionDuration);
             EXPECT_FALSE(p.volumeBoost);
             EXPECT_FALSE(p.videoFormat);
             EXPECT_FALSE(p.fillColorR);
         }},
        {"a null optional counts as absent", validProject(R"(, "audioPath" : null, "volumeBoost" : null)"),
         true,
         [](const ProjectJSON &p) {
             // An explicit null gives the same result as a missing key for optional members only;
             // the "null duration" row shows that a required one is refused.
             EXPECT_FALSE(p.audioPath);
             EXPECT_FALSE(p.volumeBoost);
         }},
        {"an integer for a real",
         without(validProject(R"(, "startSilence" : 3)"), R"("startSilence" : 3.5,)"), true,
         [](const ProjectJSON &p) { EXPECT_EQ(p.startSilence, 3.0); }},
        {"unknown keys anywhere",
         validProject(R"(, "zoom" : [1, 2], "audioPath" : "\/a.wav")", R"(, "note" : "x")",
                      R"(, "rotation" : 90.5)"),
         true,
         [](const ProjectJSON &p) {
             // The unknown "zoom" array stands just before audioPath, so this also proves that the
             // reader skips a whole nested value and picks up the next key correctly.
             EXPECT_EQ(p.audioPath, "/a.wav");
             EXPECT_EQ(p.frames.size(), 2u);
         }},
        {"empty lists",
         R"({"imagePaths":[],"frames":[],"duration":0,"currentTime":0,"startSilence":0,"endSilence":0})",
         true,
         [](const ProjectJSON &p) {
             EXPECT_TRUE(p.imagePaths.isEmpty());
             EXPECT_TRUE(p.frames.empty());
         }},
        {"every optional given", validProject(R"(, "transitionDuration" : 1, "volumeBoost" : 150.5,
             "videoFormat" : "4:3", "fillColorR" : 0.25, "fillColorG" : 2, "fillColorB" : -0.5)"),
         true,
         [](const ProjectJSON &p) {
             EXPECT_EQ(p.transitionDuration, 1.0);
             EXPECT_EQ(p.volumeBoost, 150.5);
             EXPECT_EQ(p.videoFormat, "4:3"); // the meaning is the loader's concern
             // Colour components outside 0 to 1 come through as written; nothing is clamped while
             // decoding.
             EXPECT_EQ(p.fillColorG, 2.0);
             EXPECT_EQ(p.fillColorB, -0.5);
         }},
        {"a big exact integer",
         without(
             validProject(
                 R"(, "frames" : [ { "imageIndex" : 9007199254740993, "x" : 0, "y" : 0, "w" : 1, "h" : 1 } ])"),
             kFrames),
         true, [](const ProjectJSON &p) { EXPECT_EQ(p.frames.at(0).imageIndex, 9007199254740993LL); }},
        {"missing duration", without(validProject(), R"("duration" : 2.5,)"), false, nullptr},
        {"null duration", without(validProject(R"(, "duration" : null)"), R"("duration" : 2.5,)"), false,
         nullptr},
        {"missing frames", without(validProject(), kFrames), false, nullptr},
        {"a fraction for an integer",
         without(validProject(R"(, "frames" : [ { "x" : 12.5, "y" : 0, "w" : 1, "h" : 1 } ])"), kFrames),
         false, nullptr},
        {"an integer beyond 64 bits", validProject({}, R"(, "imageIndex" : 1e19)"), false, nullptr},
        {"a string for a page number", validProject({}, {}, R"(, "pageNumber" : "2")"), false, nullptr},
        {"a number for the format", validProject(R"(, "videoFormat" : 169)"), false, nullptr},
        {"a string for a real", validProject(R"(, "transitionDuration" : "0.5")"), false, nullptr},
        {"a frame that is not an object", without(validProject(R"(, "frames" : [ 1 ])"), kFrames), false,
         nullptr},
        {"a top-level array", "[" + validProject() + "]", false, nullptr},
        {"a top-level number", "42", false, nullptr},
        {"not JSON", "PK\x03\x04 not a project", false, nullptr},
        {"a byte-order mark before the text", "\xEF\xBB\xBF" + validProject(), true,
         [](const ProjectJSON &p) { EXPECT_EQ(p.imagePaths.size(), 2); }},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + validProject(), false, nullptr},
        {"a byte-order mark after white space", " \xEF\xBB\xBF" + validProject(), false, nullptr},
        {"a byte-order mark alone", "\xEF\xBB\xBF", false, nullptr},
        {"cut short", validProject().left(120), false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<ProjectJSON> p = ProjectJSON::decode(c.text, &error);
        // ASSERT ends the whole test at the first row with the wrong outcome, so later rows don't
        // run. The decoder's message is printed to explain an unexpected refusal.
        ASSERT_EQ(p.has_value(), c.valid) << error.toStdString();
        if (p && c.check)
            c.check(*p);
        if (!p) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(ProjectJSONDecode, NamesTheBadElement) {
    QString error;
    // The second of the two frames lacks "h". Positions in messages count from zero, so the
    // expected place is frames[1].h.
    const QByteArray text =
        without(validProject(R"(, "frames" : [ {"x":0,"y":0,"w":1,"h":1}, {"x":0,"y":0,"w":1} ])"), kFrames);
    EXPECT_FALSE(ProjectJSON::decode(text, &error));
    EXPECT_EQ(error, "frames[1].h: a required key is missing");

    // A key written with escapes is the same key, and names the place as plainly.
    EXPECT_FALSE(ProjectJSON::decode(validProject(R"(, "im\u0061gePaths" : { "\u0061" : 1 })"), &error));
    EXPECT_EQ(error, "imagePaths: expected an array");
    // The error argument is left out here; callers that only need success or failure may do so.
    const std::optional<ProjectJSON> escaped =
        ProjectJSON::decode(validProject(R"(, "vol\u0075meBoost" : 120)"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->volumeBoost, 120.0);
}

TEST(ProjectJSONDecode, NumbersAndStringsAtTheEdgesOfTheFormat) {
    // Each case puts one value as written into an integer field (a frame's x), a real field
    // (currentTime) or a string field (a page's path) of the base project.
    enum Field { integer, real, string };
    struct Case {
        Field field;
        QByteArray written;
        bool valid;
        std::function<void(const ProjectJSON &)> check;
    };
    // Looks at the second frame, because that is where the replacement below lands: the first
    // frame has "x" : 10, which the search text "x" : 0, doesn't match.
    const auto x = [](qint64 want) {
        return [want](const ProjectJSON &p) { EXPECT_EQ(p.frames.at(1).x, want); };
    };
    // -0.0 and 0.0 compare equal, so the sign bit is compared as well. Without it, "-1e-400" read
    // as plain zero would pass.
    const auto time = [](double want) {
        return [want](const ProjectJSON &p) {
            EXPECT_EQ(p.currentTime, want);
            EXPECT_EQ(std::signbit(p.currentTime), std::signbit(want));
        };
    };
    const auto path = [](const QString &want) {
        return [want](const ProjectJSON &p) { EXPECT_EQ(p.imagePaths.at(0).path, want); };
    };
    constexpr qint64 kMin = std::numeric_limits<qint64>::min(), kMax = std::numeric_limits<qint64>::max();
    // For reals the exponent alone doesn't decide. 0.01e311 equals 1e309, above the double maximum
    // of about 1.8e308, and is refused; 0.01e308 equals 1e306 and is accepted. The exponent
    // 1000000000000000000000 doesn't fit 64 bits itself, so it must not wrap round into a small
    // one.
    const std::vector<Case> cases = {
        {integer, "-9223372036854775808", true, x(kMin)},
        {integer, "9223372036854775807", true, x(kMax)},
        {integer, "-9223372036854775809", false, nullptr},
        {integer, "9223372036854775808", false, nullptr},
        {integer, "-0", true, x(0)},
        {integer, "9007199254740993.0", true, x(9007199254740993LL)}, // not rounded through a double
        {integer, "1.25e2", true, x(125)},
        {integer, "9.223372036854775807e18", true, x(kMax)},
        {integer, "1e-400", false, nullptr},
        {integer, "3.0000000000000000001", false, nullptr},
        {integer, "0.5e1000000000000000000000", false, nullptr},
        {real, "1e-400", true, time(0.0)},
        {real, "-1e-400", true, time(-0.0)},
        {real, "4e-320", true, time(4e-320)},
        {real, "1.7976931348623157e308", true, time(std::numeric_limits<double>::max())},
        {real, "1e400", false, nullptr},
        {real, "0.01e311", false, nullptr},
        {real, "0.01e308", true, time(1e306)},
        {real, "12", true, time(12.0)},
        {real, "01", false, nullptr},
        {real, "1.", false, nullptr},
        {real, "+1", false, nullptr},
        {real, "NaN", false, nullptr},
        {string, "\"a\tb\"", false, nullptr},
        {string,
         "\"a\x01"
         "b\"",
         false, nullptr},
        {string, "\"a\nb\"", false, nullptr},
        {string, R"("a\tb\u0001")", true, path("a\tb\x01")},
        {string, "\"\\/n\\u00f3ta \xc3\xa9s \\ud834\\udd1e\"", true,
         path(QString::fromUtf8("/n\xc3\xb3ta \xc3\xa9s \xf0\x9d\x84\x9e"))},
        {string, "\"\xef\xbb\xbf\\/\xef\xbb\xbfp\\n\xef\xbb\xbf\\\"\xef\xbb\xbf\"", true,
         path(utf16(u"\uFEFF/\uFEFFp\n\uFEFF\"\uFEFF"sv))},
        {string, "\"\xc3\x28\"", false, nullptr},     // not UTF-8
        {string, "\"\xed\xa0\x80\"", false, nullptr}, // a surrogate written out in UTF-8
        {string, "\"\xc0\xaf\"", false, nullptr},     // an overlong slash
        {string, R"("\x41")", false, nullptr},
        {string, R"("\u12")", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written.constData());
        QByteArray text;
        // QByteArray::replace changes every match, so each search text has to occur exactly once
        // in the base project: one "x" : 0, one 1.25 and one first page path.
        if (c.field == integer)
            text = validProject().replace(R"("x" : 0,)", "\"x\" : " + c.written + ",");
        else if (c.field == real)
            text = validProject().replace("1.25", c.written);
        else
            text = validProject().replace(R"("\/scores\/p1.png")", c.written);
        // Catches a search text that no longer matches after an edit of validProject(). The
        // untouched base would otherwise decode and the row would test nothing.
        ASSERT_NE(text, validProject());
        QString error;
        const std::optional<ProjectJSON> p = ProjectJSON::decode(text, &error);
        ASSERT_EQ(p.has_value(), c.valid) << error.toStdString();
        if (p && c.check)
            c.check(*p);
        if (!p) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

namespace {
// The most memory this process has held so far, in bytes.
qint64 peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes, hence the factor of 1024. It is a high-water mark that
    // never falls when memory is freed.
    return qint64(usage.ru_maxrss) * 1024;
}

// Each repeated frame ends in a comma and chopped(1) drops the last one, so count has to be at
// least 1.
QByteArray projectOfFrames(qint64 count) {
    return R"({"imagePaths":[],"duration":0,"currentTime":0,"startSilence":0,"endSilence":0,"frames":[)" +
           QByteArray(R"({"x":0,"y":0,"w":0,"h":0},)").repeated(count).chopped(1) + "]}";
}
} // namespace

TEST(ProjectJSONDecode, AFrameListLongerThanADayIsRefusedBeforeItIsRead) {
    // One frame over the limit. The text is built before the first memory reading, so its own size
    // isn't counted as growth caused by decoding.
    const QByteArray tooLong = projectOfFrames(Frames::kMaxFrameCount + 1);
    // Since the peak never goes down, the refused list has to be measured before the accepted one
    // below is decoded. In the other order, the accepted frames would already have raised the peak
    // and hidden any growth.
    const qint64 peakBefore = peakResidentBytes();
    QString error;
    EXPECT_FALSE(ProjectJSON::decode(tooLong, &error));
    EXPECT_TRUE(error.startsWith("frames: ")) << error.toStdString();
    // What shows the refusal came early is the memory: a wall-clock limit only measures the machine.
    EXPECT_LT(peakResidentBytes() - peakBefore, 32 << 20) << "the frames were kept before the refusal";

    // A day exactly is a timeline the editor can hold.
    const std::optional<ProjectJSON> day =
        ProjectJSON::decode(projectOfFrames(Frames::kMaxFrameCount), &error);
    ASSERT_TRUE(day) << error.toStdString();
    EXPECT_EQ(qint64(day->frames.size()), Frames::kMaxFrameCount);
}

// Compares the output byte for byte, which pins the key order, the two-space indent, the spaces
// around colons, the escaped slashes and the final newline. Optionals left unset, such as
// volumeBoost, must not appear at all.
TEST(ProjectJSONEncode, WritesTheFormatsOwnLayout) {
    ProjectJSON p;
    p.audioPath = "/tmp/audio_with_silence_1.wav";
    // The first path holds both characters that JSON requires to be escaped, a quote and a
    // backslash. The second entry has both page numbers, so keys written and keys left out are
    // seen side by side.
    p.imagePaths = {{"/scores/a \"b\"\\c.png", std::nullopt, std::nullopt}, {"/scores/s.pdf", 3, 4}};
    // Index 0 is a real page and must be written, while the empty index of the second frame leaves
    // the key out. A test for zero in place of a test for presence would lose the first page.
    p.frames = {{0, 10, -20, 300, 400}, {std::nullopt, 0, 0, 1920, 1080}};
    // A whole real is written without a fraction, so 18.0 becomes 18. Decoding accepts an integer
    // where a real is expected, which lets it read back.
    p.duration = 18.0;
    p.currentTime = 0.1;
    p.startSilence = 3.0;
    p.endSilence = 1e-7;
    p.videoFormat = "9:16";
    // One third has no finite decimal form. The 16 digits expected below are enough to read back
    // the identical double, which the exact comparison near the end confirms.
    p.fillColorR = 1.0 / 3.0;
    const QByteArray expected = R"({
  "audioPath" : "\/tmp\/audio_with_silence_1.wav",
  "imagePaths" : [
    {
      "path" : "\/scores\/a \"b\"\\c.png"
    },
    {
      "path" : "\/scores\/s.pdf",
      "pageNumber" : 3,
      "pairedPageNumber" : 4
    }
  ],
  "frames" : [
    {
      "imageIndex" : 0,
      "x" : 10,
      "y" : -20,
      "w" : 300,
      "h" : 400
    },
    {
      "x" : 0,
      "y" : 0,
      "w" : 1920,
      "h" : 1080
    }
  ],
  "duration" : 18,
  "currentTime" : 0.1,
  "startSilence" : 3,
  "endSilence" : 1e-07,
  "videoFormat" : "9:16",
  "fillColorR" : 0.3333333333333333
}
)";
    const std::optional<QByteArray> text = p.encode();
    ASSERT_TRUE(text);
    // Converted to std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(text->toStdString(), expected.toStdString());

    // What any JSON reader makes of it.
    const QJsonObject root = QJsonDocument::fromJson(*text).object();
    // Qt's own parser is used as an independent reader. A writer and a reader sharing the same
    // escaping mistake would still agree with each other.
    EXPECT_EQ(root.value("imagePaths").toArray().at(0).toObject().value("path").toString(),
              "/scores/a \"b\"\\c.png");
    const std::optional<ProjectJSON> back = ProjectJSON::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fillColorR, 1.0 / 3.0);
    EXPECT_EQ(back->endSilence, 1e-7);
    EXPECT_EQ(back->frames, p.frames);
    EXPECT_EQ(back->imagePaths, p.imagePaths);
}

TEST(ProjectJSONEncode, EmptyListsAndExtremeValuesReadBack) {
    ProjectJSON p;
    p.duration = std::numeric_limits<double>::max();
    // The smallest positive double, about 4.9e-324. A writer with a fixed number of decimals would
    // turn it into 0.
    p.currentTime = std::numeric_limits<double>::denorm_min();
    p.startSilence = -0.0;
    p.endSilence = 123456789.123;
    // The index is the lowest 64-bit integer and x the highest, both far beyond 2^53, so neither
    // may pass through a double on the way out or back.
    p.frames = {{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0, 0, 0}};
    const std::optional<QByteArray> text = p.encode();
    ASSERT_TRUE(text);
    // An empty list is written on one line as [], not opened and closed on separate lines.
    EXPECT_TRUE(text->contains(R"("imagePaths" : [],)")) << text->constData();
    const std::optional<ProjectJSON> back = ProjectJSON::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration, p.duration);
    EXPECT_EQ(back->currentTime, p.currentTime);
    EXPECT_EQ(back->endSilence, p.endSilence);
    EXPECT_EQ(back->frames, p.frames);
}

// JSON has no notation for NaN or infinity, so encode gives no text at all, even when a single
// optional member is affected, and names that member in the error.
TEST(ProjectJSONEncode, ANonFiniteRealFailsTheWholeEncode) {
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        ProjectJSON p;
        p.volumeBoost = bad;
        QString error;
        EXPECT_FALSE(p.encode(&error));
        EXPECT_TRUE(error.contains("volumeBoost")) << error.toStdString();
    }
}

namespace {
// A page with the path given, through the real writer and reader; none when either fails.
std::optional<QString> pathAfterRoundTrip(const QString &path) {
    // The same path goes into a page entry and into originalAudioPath, so both places where
    // strings are written and read are covered. If they come back different from each other, the
    // result is none.
    ProjectJSON p;
    p.imagePaths = {{path, std::nullopt, std::nullopt}};
    p.originalAudioPath = path;
    const std::optional<QByteArray> text = p.encode();
    if (!text)
        return std::nullopt;
    const std::optional<ProjectJSON> back = ProjectJSON::decode(*text);
    if (!back || back->imagePaths.size() != 1 || back->originalAudioPath != back->imagePaths[0].path)
        return std::nullopt;
    return back->imagePaths[0].path;
}
} // namespace

TEST(ProjectJSONStrings, EveryCharacterOfAPathSurvivesTheWriterAndReader) {
    // Each escape the writer makes ends a stretch of plain text, and the next one begins there.
    const std::vector<QString> paths = {
        utf16(u"\uFEFF"sv),
        utf16(u"\uFEFF/scores/p1.png"sv),
        utf16(u"/\uFEFFscores/\uFEFFp1.png"sv),
        utf16(u"/a\"\uFEFFb"sv),
        utf16(u"/a\\\uFEFFb"sv),
        utf16(u"/a\n\uFEFFb\t\uFEFF"sv),
        utf16(u"/\uFEFF\uFEFF/\uFEFF"sv),
        utf16(u"/\uFFFE/\uFFFF/\u00e9/\u0800/\u07ff/\u0080/\u007f"sv),
        utf16(u"/note\U0001D11E/\U0010FFFF\uFEFF"sv),
        utf16(u"/nul\u0000/\u0000\uFEFF/\u001f"sv),
        utf16(u"/lone\xD800/\xDC00\uFEFF/\xDBFF"sv), // unpaired surrogates: no file name, but a QString
        utf16(u"/\xDC00\xD800"sv),                   // a pair in the wrong order is two lone ones
    };
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toUtf8().toStdString());
        EXPECT_EQ(pathAfterRoundTrip(path), path);
    }
}

TEST(ProjectJSONStrings, RandomPathsSurviveTheWriterAndReader) {
    // Components of characters drawn mostly from those that trip a codec up.
    const std::u16string_view pool[] = {
        u"a"sv,          u"Z"sv,          u"0"sv,          u" "sv,      u"."sv,      u"/"sv,
        u"\""sv,         u"\\"sv,         u"\n"sv,         u"\t"sv,     u"\b"sv,     u"\u0001"sv,
        u"\u001f"sv,     u"\u007f"sv,     u"\u0080"sv,     u"\u00e9"sv, u"\u07ff"sv, u"\u0800"sv,
        u"\uFEFF"sv,     u"\uFEFF"sv,     u"\uFEFF"sv,     u"\uFFFE"sv, u"\uFFFF"sv, u"\u2028"sv,
        u"\U0001D11E"sv, u"\U00010000"sv, u"\U0010FFFF"sv, u"\u0000"sv, u"\xD800"sv, u"\xDFFF"sv,
    };
    // A fixed seed makes a failing run repeatable. U+FEFF fills 3 of the 30 pool entries, so about
    // one pick in ten is the mark. Picks can also join up: \xD800 followed by \xDFFF forms the
    // valid pair U+103FF.
    std::mt19937 random(20261218);
    int changed = 0, withFeff = 0;
    std::string firstChanged;
    for (int n = 0; n < 2000; ++n) {
        QString path;
        const int components = std::uniform_int_distribution(1, 6)(random);
        for (int c = 0; c < components; ++c) {
            path += QLatin1Char('/');
            // A length of 0 is allowed, which gives empty components and so doubled or trailing
            // slashes.
            const int length = std::uniform_int_distribution(0, 8)(random);
            for (int i = 0; i < length; ++i)
                path += utf16(pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(random)]);
        }
        withFeff += path.contains(QChar(0xFEFF)) ? 1 : 0;
        // changed++ runs only when the path differs, and the condition as a whole holds only for
        // the first such path. All failures are counted, but just one is kept for the message.
        if (pathAfterRoundTrip(path) != path && changed++ == 0)
            firstChanged = path.toUtf8().toStdString();
    }
    EXPECT_GT(withFeff, 500); // the mark is common enough to land at a component's start often
    EXPECT_EQ(changed, 0) << "the first one changed: " << firstChanged;
}
