#pragma once

#include "platform/PageImage.h"

#include <QString>
#include <QUuid>
#include <optional>

// One entry of the page list. For a PDF page, url is the PDF file and pageNumber its 1-based page;
// a paired entry shows pageNumber and pairedPageNumber side by side. A merged page keeps the file
// of its first source and no page numbers.
struct ImageItem {
    QUuid id = QUuid::createUuid();
    PageImagePtr image;
    QString url;
    std::optional<qint64> pageNumber; // as a project file gives it, kept even on an image file
    std::optional<int> pairedPageNumber;
};
