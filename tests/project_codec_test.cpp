#include "project/ProjectJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using ProjectJSON = VideoEditorViewModel::ProjectJSON;

namespace {
// A small valid project; cases below change one thing of it.
QByteArray validProject(const QByteArray &rootExtra = {}, const QByteArray &frameExtra = {},
                        const QByteArray &pageExtra = {}) {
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

QByteArray without(QByteArray text, const QByteArray &member) {
    const qsizetype at = text.indexOf(member);
    EXPECT_GE(at, 0) << member.constData();
    return text.remove(at, member.size());
}
} // namespace

TEST(ProjectJSONDecode, AcceptsAndRejectsByPresenceAndTypeOnly) {
    struct Case {
        const char *name;
        QByteArray text;
        bool valid;
        std::function<void(const ProjectJSON &)> check;
    };
    const std::vector<Case> cases = {
        {"the base project", validProject(), true,
         [](const ProjectJSON &p) {
             EXPECT_FALSE(p.audioPath);
             EXPECT_EQ(p.originalAudioPath, "/music/take.wav");
             ASSERT_EQ(p.imagePaths.size(), 2);
             EXPECT_EQ(p.imagePaths[0].path, "/scores/p1.png");
             EXPECT_FALSE(p.imagePaths[0].pageNumber);
             EXPECT_EQ(p.imagePaths[1].pageNumber, 3);
             EXPECT_EQ(p.imagePaths[1].pairedPageNumber, 4);
             ASSERT_EQ(p.frames.size(), 2u);
             EXPECT_EQ(p.frames[0], (VideoEditorViewModel::FrameJSON{1, 10, 20, 300, 400}));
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
        {"cut short", validProject().left(120), false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<ProjectJSON> p = ProjectJSON::decode(c.text, &error);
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
    const QByteArray text =
        without(validProject(R"(, "frames" : [ {"x":0,"y":0,"w":1,"h":1}, {"x":0,"y":0,"w":1} ])"), kFrames);
    EXPECT_FALSE(ProjectJSON::decode(text, &error));
    EXPECT_EQ(error, "frames[1].h: a required key is missing");
}

TEST(ProjectJSONEncode, WritesTheFormatsOwnLayout) {
    ProjectJSON p;
    p.audioPath = "/tmp/audio_with_silence_1.wav";
    p.imagePaths = {{"/scores/a \"b\"\\c.png", std::nullopt, std::nullopt}, {"/scores/s.pdf", 3, 4}};
    p.frames = {{0, 10, -20, 300, 400}, {std::nullopt, 0, 0, 1920, 1080}};
    p.duration = 18.0;
    p.currentTime = 0.1;
    p.startSilence = 3.0;
    p.endSilence = 1e-7;
    p.videoFormat = "9:16";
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
    EXPECT_EQ(text->toStdString(), expected.toStdString());

    // What any JSON reader makes of it.
    const QJsonObject root = QJsonDocument::fromJson(*text).object();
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
    p.currentTime = std::numeric_limits<double>::denorm_min();
    p.startSilence = -0.0;
    p.endSilence = 123456789.123;
    p.frames = {{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0, 0, 0}};
    const std::optional<QByteArray> text = p.encode();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(R"("imagePaths" : [],)")) << text->constData();
    const std::optional<ProjectJSON> back = ProjectJSON::decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration, p.duration);
    EXPECT_EQ(back->currentTime, p.currentTime);
    EXPECT_EQ(back->endSilence, p.endSilence);
    EXPECT_EQ(back->frames, p.frames);
}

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
