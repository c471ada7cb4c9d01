#pragma once

#include <QImage>
#include <QSizeF>
#include <memory>

// A page as the editor handles it: its pixels plus the size every layout and placement uses.
// A PDF page keeps its size in points while its pixels are rendered denser, so placement does not
// depend on the rendering density. Pages are shared, never changed after they are made: frames
// hold the very page of the page list, and identity (the pointer) tells two pages apart.
//
// A page whose every pixel is an opaque grey (a score: black on white) is held as 8-bit grey, a
// quarter of the memory of 32 bits for the very same pixels, so that a score of hundreds of pages
// fits in memory. Whatever draws a page takes any QImage format; the sources of pages (the PDF
// renderer, the image reader, the merge) compact what they make on the thread that makes it.
struct PageImage {
    QImage pixels;
    QSizeF size;

    static std::shared_ptr<const PageImage> fromImage(QImage image) {
        auto page = std::make_shared<PageImage>();
        page->size = QSizeF(image.size());
        page->pixels = std::move(image);
        return page;
    }
    static std::shared_ptr<const PageImage> withSize(QImage image, QSizeF size) {
        auto page = std::make_shared<PageImage>();
        page->pixels = std::move(image);
        page->size = size;
        return page;
    }

    // The image as 8-bit grey when it is a 32-bit image whose every pixel is an opaque grey, else
    // the image as it is. Grey values are copied, not weighed, so the pixels stay exactly the same.
    static QImage compactPixels(QImage image);
};

using PageImagePtr = std::shared_ptr<const PageImage>;
