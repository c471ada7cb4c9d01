#include "platform/ImageFile.h"

#include <QImageReader>
#include <mutex>

namespace platform {
namespace {
// A 600 dpi A3 scan is about 7000 × 9900 pixels, some 280 MB at four bytes a pixel: above Qt's
// default limit of 256 MB.
constexpr int kImageAllocationLimitMB = 1024;
} // namespace

QImage readImageFile(const QString &path) {
    // The limit is process-wide; pages may be decoded on more than one thread.
    static std::once_flag raised;
    std::call_once(raised, [] {
        if (QImageReader::allocationLimit() < kImageAllocationLimitMB)
            QImageReader::setAllocationLimit(kImageAllocationLimitMB);
    });
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

} // namespace platform
