#pragma once

#include "platform/PageImage.h"

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <memory>

// Scaled pictures of pages for the page rows, shared by all rows of a list and bounded in memory:
// a page is scaled down once for the size a row draws it at, not on every repaint, and a long
// score scrolled from end to end does not keep a picture of every page.
//
// Two levels, each dropping its least recently used entries beyond its budget: the picture at the
// size last drawn, and a reduced copy of the page from which a new size (the zoom slider, a wider
// sidebar) is made quickly. Entries are keyed by the page: pages never change once made, and an
// entry of a page that is gone is never handed to a new page at the same address.
class ThumbnailCache {
public:
    ThumbnailCache(qint64 thumbnailBudgetBytes = 96LL << 20, qint64 reducedBudgetBytes = 64LL << 20);

    // The page scaled to exactly this size in device pixels; null for an empty page or size.
    QPixmap thumbnail(const PageImagePtr &page, QSize pixelSize);

    // How many times a page had to be scaled (to the reduced copy or to a drawn size): what a
    // repaint must not add to.
    int scaleCount() const { return m_scaleCount; }

private:
    struct Thumbnail {
        std::weak_ptr<const PageImage> page;
        QPixmap pixmap;
    };
    struct Reduced {
        std::weak_ptr<const PageImage> page;
        QImage image;
    };
    using Key = const PageImage *;

    QImage reducedCopy(const PageImagePtr &page, QSize pixelSize);

    QCache<Key, Thumbnail> m_thumbnails;
    QCache<Key, Reduced> m_reduced;
    int m_scaleCount = 0;
};
