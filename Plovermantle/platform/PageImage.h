#pragma once

#include <QImage>
#include <QSizeF>
#include <memory>

// A page as the editor handles it: its pixels plus the size every layout and placement uses.
// A PDF page keeps its size in points while its pixels are rendered denser, so placement does not
// depend on the rendering density. Pages are shared, never changed after they are made: frames
// hold the very page of the page list, and identity (the pointer) tells two pages apart.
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
};

using PageImagePtr = std::shared_ptr<const PageImage>;
