// Pages side by side: the layout of a PDF pair and the merge of selected pages. Every source is
// scaled to the greatest height with its aspect ratio kept and drawn over opaque white, left to
// right, without gaps or rounding of the page's size. The pixels are drawn at the density of the
// sharpest source, so that PDF pages stay as sharp as they were rendered.
#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/PdfDocument.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool isDrawable(const PageImagePtr &source) {
    return source && std::isfinite(source->size.width()) && std::isfinite(source->size.height()) &&
           source->size.width() >= 0 && source->size.height() > 0;
}

// Grey pages that land on whole pixels at their own density (the pages of one score side by side)
// need no drawing: their rows are copied into a grey page, with no 32-bit picture of the whole in
// between, giving the very pixels the painter gives. Null when any page asks for more.
QImage copiedSideBySide(const QList<PageImagePtr> &sources, const QList<QRectF> &rects, QSize pixels,
                        double sx, double sy) {
    constexpr double kExact = 1e-6;
    for (qsizetype k = 0; k < sources.size(); ++k) {
        if (rects[k].width() <= 0 || sources[k]->pixels.isNull())
            continue;
        const QImage &page = sources[k]->pixels;
        const double left = rects[k].x() * sx;
        if (page.format() != QImage::Format_Grayscale8 || std::abs(left - std::round(left)) > kExact ||
            std::abs(rects[k].width() * sx - page.width()) > kExact ||
            std::abs(rects[k].height() * sy - page.height()) > kExact || page.height() != pixels.height() ||
            std::round(left) + page.width() > pixels.width())
            return {};
    }
    QImage merged(pixels, QImage::Format_Grayscale8);
    if (merged.isNull())
        return {};
    merged.fill(255);
    for (qsizetype k = 0; k < sources.size(); ++k) {
        if (rects[k].width() <= 0 || sources[k]->pixels.isNull())
            continue;
        const QImage &page = sources[k]->pixels;
        const int left = int(std::round(rects[k].x() * sx));
        for (int y = 0; y < page.height(); ++y)
            std::memcpy(merged.scanLine(y) + left, page.constScanLine(y), size_t(page.width()));
    }
    return merged;
}

// The size of the page that a merged entry, saved as the file of this first source without page
// numbers, comes back as: the source itself, unless it is another page of a PDF (or a pair) than the
// first page, which a reload shows in its place. A source merged before has that size already.
QSizeF reloadedSizeOf(const ImageItem &first, const std::map<QUuid, QSizeF> &merged) {
    if (const auto known = merged.find(first.id); known != merged.end())
        return known->second;
    const QSizeF own = first.image ? first.image->size : QSizeF();
    if (!isPdfPath(first.url) || (first.pageNumber.value_or(1) == 1 && !first.pairedPageNumber))
        return own;
    const std::unique_ptr<platform::PdfDocument> document = platform::PdfDocument::open(first.url);
    const std::optional<QSizeF> page = document ? document->pageSize(0) : std::nullopt;
    return page.value_or(QSizeF());
}

} // namespace

PageImagePtr VideoEditorViewModel::mergeImagesSideBySide(const QList<PageImagePtr> &sources) {
    double height = 0;
    for (const PageImagePtr &source : sources)
        if (isDrawable(source))
            height = std::max(height, source->size.height());

    // A source without height has no scale: it takes no width and is not drawn.
    QList<QRectF> rects;
    double width = 0;
    for (const PageImagePtr &source : sources) {
        const double scaled =
            isDrawable(source) ? source->size.width() * (height / source->size.height()) : 0.0;
        rects.append(QRectF(width, 0, scaled, height));
        width += scaled;
    }

    double density = 0;
    for (const PageImagePtr &source : sources)
        if (isDrawable(source) && height > 0)
            density = std::max(density, source->pixels.height() / height);
    if (std::isfinite(width) && std::max(width, height) * density > kMaxDrawnPageSide)
        density = kMaxDrawnPageSide / std::max(width, height);

    QImage merged;
    double pixelWidth = 0;
    double pixelHeight = 0;
    bool copied = false;
    if (std::isfinite(width) && width > 0 && height > 0 && density > 0) {
        // The bound above may come out a hair over the limit in floating point: cut that back.
        pixelWidth = std::clamp(std::ceil(width * density - 1e-6), 1.0, double(kMaxDrawnPageSide));
        pixelHeight = std::clamp(std::ceil(height * density - 1e-6), 1.0, double(kMaxDrawnPageSide));
        const QSize size{int(pixelWidth), int(pixelHeight)};
        merged = copiedSideBySide(sources, rects, size, pixelWidth / width, pixelHeight / height);
        copied = !merged.isNull();
        if (!copied)
            merged = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    if (merged.isNull()) {
        platform::logLine(QStringLiteral("[merge] Az összefűzött kép nem hozható létre, méret: %1x%2")
                              .arg(platform::formatDouble(width), platform::formatDouble(height)));
        return nullptr;
    }
    if (copied)
        return PageImage::withSize(std::move(merged), QSizeF(width, height));

    merged.fill(Qt::white);
    QPainter painter(&merged);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.scale(pixelWidth / width, pixelHeight / height);
    for (qsizetype k = 0; k < sources.size(); ++k)
        if (rects[k].width() > 0 && !sources[k]->pixels.isNull())
            painter.drawImage(rects[k], sources[k]->pixels);
    painter.end();
    // Grey pages side by side on white make a grey page: it is held in 8 bits like its sources.
    return PageImage::withSize(PageImage::compactPixels(std::move(merged)), QSizeF(width, height));
}

PageImagePtr VideoEditorViewModel::mergeImagesHorizontally(const PageImagePtr &left,
                                                           const PageImagePtr &right) {
    return mergeImagesSideBySide({left, right});
}

void VideoEditorViewModel::mergeSelectedImages() {
    // std::set keeps its positions ascending: the order of the list, not of the clicks.
    QList<qsizetype> positions;
    for (qint64 p : selectedImageIndices())
        if (p >= 0 && p < images().size())
            positions.append(qsizetype(p));
    if (positions.size() < 2) {
        platform::logLine(QStringLiteral("[merge] Legalább 2 kép kell az összefűzéshez"));
        return;
    }

    QList<PageImagePtr> sources;
    for (qsizetype p : positions)
        sources.append(images()[p].image);
    PageImagePtr merged = mergeImagesSideBySide(sources);
    if (!merged)
        return; // logged; the list stays as it was
    const QSizeF size = merged->size;
    const qsizetype first = positions.front();
    ImageItem entry;
    entry.image = std::move(merged);
    entry.url = images()[first].url;
    const QUuid id = entry.id;
    const QSizeF reloadedSize = reloadedSizeOf(images()[first], m_reloadedSizes);

    // The merged page takes the place of the first source, and the frames of every source show it
    // from now on. The saved file knows no merged page: it names the first source, which a reload
    // shows on all those frames, each placed for that page's own shape (m_reloadedSizes).
    QList<ImageItem> pages;
    PageMoves moves;
    for (qsizetype k = 0; k < images().size(); ++k) {
        if (!std::binary_search(positions.cbegin(), positions.cend(), k)) {
            pages.append(images()[k]);
            moves.push_back(PageMove{qint64(pages.size() - 1)});
            continue;
        }
        if (k == first)
            pages.append(std::move(entry));
        moves.push_back(PageMove{first, true});
    }
    changePageList(std::move(pages), moves);
    std::erase_if(m_reloadedSizes, [&](const auto &known) {
        return std::none_of(m_images.cbegin(), m_images.cend(),
                            [&](const ImageItem &item) { return item.id == known.first; });
    });
    m_reloadedSizes[id] = reloadedSize;
    setSelectedImageIndices({});
    setSelectedImageIndex(first);

    emit objectWillChange();
    scheduleAutoSave();
    // Whole-number parts, cut off: the size itself keeps its fraction.
    platform::logLine(QStringLiteral("[merge] %1 kép összefűzve, méret: %2x%3")
                          .arg(positions.size())
                          .arg(qint64(std::trunc(size.width())))
                          .arg(qint64(std::trunc(size.height()))));
}
