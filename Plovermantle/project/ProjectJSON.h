#pragma once

#include "model/VideoEditorViewModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The project file: one JSON object that refers to the pages and the audio by absolute path and
// holds the settings and, for every frame of the 30 fps timeline, the page assigned to it and its
// rectangle on the canvas. There is no version field: a file is a project when it decodes.
//
// Decoding is strict: the text must be JSON to the letter (no raw control character in a string,
// UTF-8 only; a byte-order mark before it is skipped); a string keeps every character as written,
// U+FEFF, U+0000 and unpaired surrogates of \u escapes included; a required key must be present,
// not null and of its type; an optional key that is absent or null has no value; any number is
// accepted for a real (one too small for a double reads as zero, one too large is rejected); an
// integer is taken as written, and a number whose written value is not whole or lies outside 64
// bits is rejected for it; a frame list longer than the timeline can hold (a day) is refused before
// it is read; one error anywhere rejects the file. Unknown keys are ignored; of a key given twice
// the last one counts. Encoding writes the keys in the order of the fields below, leaves out
// optionals without a value and fails as a whole on a non-finite real.

// One page: an image file, or a page (or a side-by-side pair of pages) of a PDF file.
struct VideoEditorViewModel::ImagePathInfo {
    QString path;
    std::optional<qint64> pageNumber;       // 1-based PDF page, the left one of a pair
    std::optional<qint64> pairedPageNumber; // 1-based PDF page shown to its right

    friend bool operator==(const ImagePathInfo &, const ImagePathInfo &) = default;
};

// One frame: its page as a position in imagePaths (absent: unassigned) and its rectangle in canvas
// pixels, bottom-left origin.
struct VideoEditorViewModel::FrameJSON {
    std::optional<qint64> imageIndex;
    qint64 x = 0;
    qint64 y = 0;
    qint64 w = 0;
    qint64 h = 0;

    Placement placement() const { return {x, y, w, h}; }
    void setPlacement(const Placement &p) {
        x = p.x;
        y = p.y;
        w = p.width;
        h = p.height;
    }
    friend bool operator==(const FrameJSON &, const FrameJSON &) = default;
};

struct VideoEditorViewModel::ProjectJSON {
    std::optional<QString> audioPath;         // the processed audio in use
    std::optional<QString> originalAudioPath; // the file the user chose
    QList<ImagePathInfo> imagePaths;
    std::vector<FrameJSON> frames;
    double duration = 0;
    double currentTime = 0;
    double startSilence = 0;
    double endSilence = 0;
    std::optional<double> transitionDuration;
    std::optional<double> volumeBoost;
    std::optional<QString> videoFormat; // "16:9" or "9:16"; anything else is left to the loader
    std::optional<double> fillColorR;   // sRGB, nominally 0 ... 1, not range-checked
    std::optional<double> fillColorG;
    std::optional<double> fillColorB;

    // Pretty-printed JSON text, or none (and *error says why) when a real is not finite.
    std::optional<QByteArray> encode(QString *error = nullptr) const;
    // The project, or none (and *error says where and why) when the text is not one.
    static std::optional<ProjectJSON> decode(const QByteArray &text, QString *error = nullptr);
};
