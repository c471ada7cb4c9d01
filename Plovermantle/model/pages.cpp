// Adding pages: image files, and PDF documents page by page or two pages side by side. Pages are
// always appended, so adding never moves a page already in the list, and nothing here touches the
// frame timeline.
#include "model/VideoEditorViewModel.h"

#include "platform/ImageFile.h"
#include "platform/Log.h"
#include "platform/Parallel.h"

#include <QFileInfo>

namespace {

QString absolutePath(const QString &path) {
    return QFileInfo(path).absoluteFilePath();
}

void logRenderFailure(const platform::PdfDocument &document, int pageIndex) {
    platform::logLine(QStringLiteral("[PDF] Az oldal nem renderelhető: %1 (%2)")
                          .arg(QString::number(pageIndex + 1), document.path()));
}

ImageItem pageEntry(PageImagePtr image, const QString &url, std::optional<int> pageNumber = std::nullopt,
                    std::optional<qint64> pairedPageNumber = std::nullopt) {
    ImageItem item;
    item.image = std::move(image);
    item.url = url;
    item.pageNumber = pageNumber;
    item.pairedPageNumber = pairedPageNumber;
    return item;
}

// One entry of a document import: a page alone, or a pair shown side by side.
struct PlannedEntry {
    int left;
    std::optional<int> right;
};

} // namespace

PageImagePtr VideoEditorViewModel::loadImageFile(const QString &path) {
    QImage image = platform::readImageFile(path);
    if (image.isNull())
        return nullptr;
    return PageImage::fromImage(std::move(image));
}

QList<PageImagePtr> VideoEditorViewModel::renderPDFPages(const platform::PdfDocument &document,
                                                         const QList<int> &pageIndices) {
    const QList<QImage> rendered = document.renderPages(pageIndices, kPDFPixelsPerPoint, kMaxDrawnPageSide);
    QList<PageImagePtr> pages;
    pages.reserve(pageIndices.size());
    for (qsizetype i = 0; i < pageIndices.size(); ++i) {
        const std::optional<QSizeF> points = document.pageSize(pageIndices[i]);
        if (!points) {
            pages.append(nullptr); // a page the document does not give is skipped without a word
            continue;
        }
        if (rendered[i].isNull()) {
            logRenderFailure(document, pageIndices[i]);
            pages.append(nullptr);
            continue;
        }
        pages.append(PageImage::withSize(rendered[i], *points));
    }
    return pages;
}

PageImagePtr VideoEditorViewModel::renderPDFPage(const platform::PdfDocument &document, int pageIndex) {
    return renderPDFPages(document, {pageIndex}).value(0);
}

PageImagePtr VideoEditorViewModel::renderPDFPageOfFile(const QString &path, int pageIndex) {
    const std::unique_ptr<platform::PdfDocument> document = platform::PdfDocument::open(path);
    if (!document)
        return nullptr;
    return renderPDFPage(*document, pageIndex);
}

void VideoEditorViewModel::addImage(const QString &from) {
    PageImagePtr image = loadImageFile(from);
    if (!image) {
        // No alert interrupts a drop of many files; the log still says which one was passed over.
        platform::logLine(QStringLiteral("[addImage] Nem olvasható kép, kihagyva: ") + from);
        return;
    }
    appendImage(pageEntry(std::move(image), absolutePath(from)));
    scheduleAutoSave();
}

void VideoEditorViewModel::addPDF(const QString &from) {
    const std::unique_ptr<platform::PdfDocument> document = platform::PdfDocument::open(from);
    if (!document) {
        platform::logLine(QStringLiteral("[addPDF] Nem nyitható meg a PDF, kihagyva: ") + from);
        return;
    }
    platform::AlertRequest question;
    question.title = QStringLiteral("PDF importálás");
    question.text = QStringLiteral("Hogyan importáljuk a %1 oldalas PDF-et?").arg(document->pageCount());
    question.style = platform::AlertStyle::informational;
    question.buttons = {QStringLiteral("Oldalanként"), QStringLiteral("2 oldal egymás mellé"),
                        QStringLiteral("Mégse")};
    const int answer = dialogs().runAlert(question);
    if (answer == 2 || answer < 0) // "Mégse", or the alert closed without an answer
        return;
    const QString url = absolutePath(from);
    if (answer == 1)
        addPDFPaired(*document, url);
    else
        addPDFSingle(*document, url);
    scheduleAutoSave();
}

// Every page is rendered before the first is appended (the rendering runs in parallel); each page is
// still appended on its own.
void VideoEditorViewModel::addPDFSingle(const platform::PdfDocument &document, const QString &url) {
    QList<int> indices;
    for (int i = 0; i < document.pageCount(); ++i)
        if (document.pageSize(i))
            indices.append(i);
    const QList<PageImagePtr> pages = renderPDFPages(document, indices);
    for (qsizetype k = 0; k < indices.size(); ++k)
        if (pages[k])
            appendImage(pageEntry(pages[k], url, indices[k] + 1));
}

// Pairs start at the first page; a page the document does not give is passed over, and an odd last
// page (or one whose right neighbour is missing) stands alone.
void VideoEditorViewModel::addPDFPaired(const platform::PdfDocument &document, const QString &url) {
    const int count = document.pageCount();
    QList<PlannedEntry> plan;
    QList<int> indices;
    for (int i = 0; i < count;) {
        if (!document.pageSize(i)) {
            i += 1;
        } else if (i + 1 < count && document.pageSize(i + 1)) {
            plan.append({i, i + 1});
            indices << i << i + 1;
            i += 2;
        } else {
            plan.append({i, std::nullopt});
            indices << i;
            i += 1;
        }
    }
    QList<PageImagePtr> rendered = renderPDFPages(document, indices);

    // The pairs are laid out in parallel too, each pair letting go of its two pages once it is made,
    // so that a long score is not held twice; the entries are then appended in order.
    struct Made {
        PageImagePtr image;
        int pageNumber = 0;
        std::optional<int> pairedPageNumber;
    };
    std::vector<Made> made(size_t(plan.size()));
    QList<qsizetype> firstRendered;
    for (qsizetype k = 0, next = 0; k < plan.size(); next += plan[k].right ? 2 : 1, ++k)
        firstRendered.append(next);
    PageImagePtr *pages = rendered.data(); // detached here, once: each worker touches its own slots
    platform::parallelFor(plan.size(), [&](qsizetype k) {
        const PlannedEntry &entry = plan[k];
        PageImagePtr left = std::move(pages[firstRendered[k]]);
        PageImagePtr right = entry.right ? std::move(pages[firstRendered[k] + 1]) : nullptr;
        Made &out = made[size_t(k)];
        // A page that failed to render (logged) leaves its partner standing alone; a pair that could
        // not be laid out (logged) is left out.
        if (left && right)
            out = {mergeImagesHorizontally(left, right), entry.left + 1, *entry.right + 1};
        else if (left)
            out = {std::move(left), entry.left + 1, std::nullopt};
        else if (right)
            out = {std::move(right), *entry.right + 1, std::nullopt};
    });

    for (Made &entry : made)
        if (entry.image)
            appendImage(pageEntry(std::move(entry.image), url, entry.pageNumber, entry.pairedPageNumber));
}
