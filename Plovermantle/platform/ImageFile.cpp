#include "platform/ImageFile.h"

#include "platform/PageImage.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QFileInfo>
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
    // The file is read once, whole and only as far as its size, and decoded from memory.
    std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes || bytes->isEmpty())
        return {};
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    // The suffix is a hint, as it is for a reader given the file's name; the content decides.
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        return {};
    return PageImage::compactPixels(std::move(image));
}

} // namespace platform
