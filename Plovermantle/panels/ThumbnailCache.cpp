#include "panels/ThumbnailCache.h"

#include <algorithm>

namespace {
// A reduced copy is this many times wider than the size asked for (but at least kReducedMinimum),
// so that the zoom slider's range is covered without going back to the full page.
constexpr int kReducedFactor = 3;
constexpr int kReducedMinimum = 600;
// QCache counts in whole units; a kilobyte is fine enough.
qsizetype kilobytes(qint64 bytes) {
    return qsizetype(std::max<qint64>(1, bytes / 1024));
}
} // namespace

ThumbnailCache::ThumbnailCache(qint64 thumbnailBudgetBytes, qint64 reducedBudgetBytes)
    : m_thumbnails(kilobytes(thumbnailBudgetBytes))
    , m_reduced(kilobytes(reducedBudgetBytes)) {}

QImage ThumbnailCache::reducedCopy(const PageImagePtr &page, QSize pixelSize) {
    const QImage &pixels = page->pixels;
    if (Reduced *found = m_reduced.object(page.get()); found && found->page.lock() == page &&
                                                       found->image.width() >= pixelSize.width() &&
                                                       found->image.height() >= pixelSize.height())
        return found->image;

    const int width = std::max(kReducedMinimum, pixelSize.width() * kReducedFactor);
    const int height = std::max(kReducedMinimum, pixelSize.height() * kReducedFactor);
    if (pixels.width() <= width && pixels.height() <= height)
        return pixels; // small enough as it is
    QImage reduced = pixels.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ++m_scaleCount;
    // A copy larger than the whole budget is not kept (the cache drops it at once).
    m_reduced.insert(page.get(), new Reduced{page, reduced}, kilobytes(reduced.sizeInBytes()));
    return reduced;
}

QPixmap ThumbnailCache::thumbnail(const PageImagePtr &page, QSize pixelSize) {
    if (!page || page->pixels.isNull() || pixelSize.isEmpty())
        return {};
    if (Thumbnail *found = m_thumbnails.object(page.get());
        found && found->page.lock() == page && found->pixmap.size() == pixelSize)
        return found->pixmap;

    const QImage source = reducedCopy(page, pixelSize);
    QPixmap pixmap =
        QPixmap::fromImage(source.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    ++m_scaleCount;
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * 4;
    m_thumbnails.insert(page.get(), new Thumbnail{page, pixmap}, kilobytes(bytes));
    return pixmap;
}
