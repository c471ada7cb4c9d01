#pragma once

#include "platform/PageImage.h"

#include <QString>
#include <QUuid>
#include <optional>

// One entry of the page list. For a PDF page, url is the PDF file and pageNumber its 1-based page;
// a paired entry shows pageNumber and pairedPageNumber side by side. A merged page keeps the file
// of its first source and no page numbers. An entry of a project whose file could not be read at
// load (a drive not mounted, a page no longer in its PDF) is a missing page: its image has a size
// but no pixels, it is kept and saved as it was read, and it is drawn as the fill colour alone.
struct ImageItem {
    QUuid id = QUuid::createUuid();
    PageImagePtr image;
    QString url;
    std::optional<qint64> pageNumber; // as a project file gives it, kept even on an image file
    std::optional<qint64> pairedPageNumber;

    bool isMissing() const { return !image || image->pixels.isNull(); }
};

// How a project load tells a PDF entry from an image file: by the name alone.
inline bool isPdfPath(const QString &path) {
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}
