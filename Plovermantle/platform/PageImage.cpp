#include "platform/PageImage.h"

QImage PageImage::compactPixels(QImage image) {
    QRgb ignored = 0; // the bits that do not count for a pixel to be an opaque grey
    switch (image.format()) {
    case QImage::Format_RGB32:
        ignored = 0xff000000u; // no alpha: those bits are only padding
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        return image;
    }
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return image; // no memory for the grey copy: the page stays as it came
    grey.setDotsPerMeterX(image.dotsPerMeterX());
    grey.setDotsPerMeterY(image.dotsPerMeterY());
    grey.setDevicePixelRatio(image.devicePixelRatio());
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *target = grey.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = source[x];
            const QRgb value = pixel & 0xffu;
            if ((pixel | ignored) != (0xff000000u | value * 0x010101u))
                return image; // a colour or a transparent pixel: the page keeps its 32 bits
            target[x] = uchar(value);
        }
    }
    return grey;
}
