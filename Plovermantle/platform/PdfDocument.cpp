#include "platform/PdfDocument.h"

#include "platform/PageImage.h"
#include "platform/Parallel.h"
#include "platform/RegularFile.h"

#include <QPainter>
#include <atomic>
#include <cmath>
#include <mutex>
#include <poppler-qt6.h>
#include <vector>

namespace platform {
namespace {

std::unique_ptr<Poppler::Document> loadDocument(const QByteArray &data) {
    // The library reports every flaw of a damaged file on the error output; an unreadable file is
    // skipped without a word, so its chatter goes nowhere.
    static std::once_flag quiet;
    std::call_once(
        quiet, [] { Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant()); });
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderBackend(Poppler::Document::SplashBackend);
    document->setPaperColor(Qt::white);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document;
}

// Poppler composes onto the paper colour already; the pass over white also covers a backend that
// leaves alpha, so that no transparent pixel reaches a page. A page of greys only (most of a score)
// comes as 8-bit grey, made here on the rendering thread before the next page is rendered.
QImage onWhite(QImage rendered) {
    if (rendered.isNull())
        return {};
    QImage page;
    if (!rendered.hasAlphaChannel()) {
        page = std::move(rendered);
    } else {
        page = QImage(rendered.size(), QImage::Format_ARGB32_Premultiplied);
        if (page.isNull())
            return {};
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.drawImage(0, 0, rendered);
    }
    page = PageImage::compactPixels(std::move(page));
    if (page.format() != QImage::Format_Grayscale8)
        page.convertTo(QImage::Format_ARGB32_Premultiplied);
    return page;
}

QImage renderWith(const Poppler::Document &document, int index, double pixelsPerPoint, int maxSidePixels) {
    if (!std::isfinite(pixelsPerPoint) || pixelsPerPoint <= 0 || index < 0 || index >= document.numPages())
        return {};
    const std::unique_ptr<Poppler::Page> page = document.page(index);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0) || !(points.height() > 0) || !std::isfinite(points.width() * pixelsPerPoint) ||
        !std::isfinite(points.height() * pixelsPerPoint))
        return {};
    const double longerSide = std::max(points.width(), points.height());
    if (maxSidePixels > 0 && longerSide * pixelsPerPoint > maxSidePixels)
        pixelsPerPoint = maxSidePixels / longerSide;
    const double dpi = 72.0 * pixelsPerPoint;
    // The first page drawn in a process sets up state the library shares between all its documents
    // (Poppler 22.12 makes its colour profiles on first use, without a lock, and two threads that
    // get there together free one twice). So the first draw of the process runs alone, on its
    // caller's thread, and every other draw begins after it.
    static std::once_flag firstDraw;
    QImage drawn;
    bool drewFirst = false;
    std::call_once(firstDraw, [&] {
        drawn = page->renderToImage(dpi, dpi);
        drewFirst = true;
    });
    if (!drewFirst)
        drawn = page->renderToImage(dpi, dpi);
    return onWhite(std::move(drawn));
}

} // namespace

struct PdfDocument::Impl {
    std::unique_ptr<Poppler::Document> document;
};

PdfDocument::PdfDocument(QString path, QByteArray data, std::unique_ptr<Impl> impl)
    : m_path(std::move(path))
    , m_data(std::move(data))
    , m_impl(std::move(impl)) {}

PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const QString &path) {
    // Read once and no further than the file's size; the workers' documents share these bytes.
    std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes || bytes->isEmpty())
        return nullptr;
    QByteArray data = std::move(*bytes);
    auto impl = std::make_unique<Impl>();
    impl->document = loadDocument(data);
    if (!impl->document)
        return nullptr;
    return std::unique_ptr<PdfDocument>(new PdfDocument(path, std::move(data), std::move(impl)));
}

int PdfDocument::pageCount() const {
    return m_impl->document->numPages();
}

std::optional<QSizeF> PdfDocument::pageSize(int index) const {
    if (index < 0 || index >= pageCount())
        return std::nullopt;
    const std::unique_ptr<Poppler::Page> page = m_impl->document->page(index);
    if (!page)
        return std::nullopt;
    return page->pageSizeF();
}

QImage PdfDocument::renderPage(int index, double pixelsPerPoint, int maxSidePixels) const {
    return renderWith(*m_impl->document, index, pixelsPerPoint, maxSidePixels);
}

QList<QImage> PdfDocument::renderPages(const QList<int> &indices, double pixelsPerPoint,
                                       int maxSidePixels) const {
    std::vector<QImage> results(size_t(indices.size()));
    const int workers = parallelWorkerCount(indices.size());
    if (workers <= 1) {
        for (qsizetype i = 0; i < indices.size(); ++i)
            results[size_t(i)] = renderPage(indices[i], pixelsPerPoint, maxSidePixels);
    } else {
        // One document per worker; each worker takes the next page still to do, and every result slot
        // is written by one worker only.
        std::atomic<qsizetype> next{0};
        parallelFor(workers, [&](qsizetype) {
            const std::unique_ptr<Poppler::Document> document = loadDocument(m_data);
            if (!document)
                return;
            for (qsizetype i = next++; i < indices.size(); i = next++)
                results[size_t(i)] = renderWith(*document, indices[i], pixelsPerPoint, maxSidePixels);
        });
    }
    return QList<QImage>(std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
}

} // namespace platform
