/*
 * Resizes a page with libswscale, treating it as separate 8-bit planes. A grey page goes through
 * in one pass. A page in another format is first converted to 32 bits, split into planes, filtered
 * plane by plane and put together again. One scaling context serves all the planes, since they
 * share the same sizes and format.
 */
#include "platform/PageScaler.h"

#include "platform/FfmpegHandles.h"

#include <algorithm>
#include <array>
#include <vector>

namespace platform {

namespace {
// One 8-bit plane through the context; false when the library refuses it.
bool scalePlane(SwsContext *ctx, const uchar *source, int sourceStride, int sourceHeight, uchar *target,
                int targetStride) {
    // The library expects arrays of four planes and strides; a grey picture fills only the first.
    const uint8_t *const sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {sourceStride, 0, 0, 0};
    uint8_t *const targetPlanes[4] = {target, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {targetStride, 0, 0, 0};
    return sws_scale(ctx, sourcePlanes, sourceStrides, 0, sourceHeight, targetPlanes, targetStrides) > 0;
}
} // namespace

QImage scalePageSharp(const QImage &pixels, QSize size) {
    if (pixels.isNull() || size.isEmpty())
        return QImage();
    const bool grey = pixels.format() == QImage::Format_Grayscale8;
    const bool alpha = !grey && pixels.hasAlphaChannel();
    // Brings other formats to four bytes per pixel, which the splitting below counts on. Colours
    // are premultiplied here, before the filter sees them.
    const QImage source =
        grey ? pixels
             : pixels.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const int sw = source.width(), sh = source.height(), tw = size.width(), th = size.height();

    ffmpeg::quietLibraryLog();
    const ffmpeg::SwsPtr ctx(sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, tw, th, AV_PIX_FMT_GRAY8,
                                            SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                            nullptr, nullptr));
    if (!ctx)
        return QImage();

    if (grey) {
        QImage target(size, QImage::Format_Grayscale8);
        if (target.isNull() || !scalePlane(ctx.get(), source.constBits(), int(source.bytesPerLine()), sh,
                                           target.bits(), int(target.bytesPerLine())))
            return QImage();
        return target;
    }

    // Blue, green, red and alpha apart, each filtered as a grey plane, then woven back. Alpha that
    // is opaque everywhere (a rendered PDF page) stays exactly opaque, unfiltered.
    bool opaque = true;
    // The search stops after the first row that holds a pixel with alpha below 255.
    if (alpha)
        for (int y = 0; y < sh && opaque; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            opaque = std::all_of(row, row + sw, [](QRgb p) { return qAlpha(p) == 255; });
        }
    // Alpha gets a plane only when some pixel needs it; a page with an alpha channel that is fully
    // opaque is handled as three channels and comes back as RGB32.
    const int channels = alpha && !opaque ? 4 : 3;
    // The planes lie one after another without row padding, so the stride equals the width. For
    // 100 x 50 pixels and three channels that makes 15000 bytes, with the second plane starting at
    // 5000.
    std::vector<uchar> planesIn(size_t(sw) * size_t(sh) * size_t(channels));
    std::vector<uchar> planesOut(size_t(tw) * size_t(th) * size_t(channels));
    const size_t inPlane = size_t(sw) * size_t(sh), outPlane = size_t(tw) * size_t(th);
    for (int y = 0; y < sh; ++y) {
        // On a little-endian machine a 32-bit pixel lies in memory as blue, green, red, alpha, so
        // channel 3 is the alpha.
        const uchar *row = source.constScanLine(y);
        for (int c = 0; c < channels; ++c) {
            uchar *plane = planesIn.data() + size_t(c) * inPlane + size_t(y) * size_t(sw);
            for (int x = 0; x < sw; ++x)
                plane[x] = row[4 * x + c];
        }
    }
    for (int c = 0; c < channels; ++c)
        if (!scalePlane(ctx.get(), planesIn.data() + size_t(c) * inPlane, sw, sh,
                        planesOut.data() + size_t(c) * outPlane, tw))
            return QImage();

    QImage target(size, channels == 4 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (target.isNull())
        return QImage();
    for (int y = 0; y < th; ++y) {
        uchar *row = target.scanLine(y);
        std::array<const uchar *, 4> planes{};
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)] = planesOut.data() + size_t(c) * outPlane + size_t(y) * size_t(tw);
        for (int x = 0; x < tw; ++x) {
            // With a filtered alpha of 120, a colour that came out as 130 is cut to 120. On an
            // opaque page the limit is 255 and changes nothing.
            const uchar a = channels == 4 ? planes[3][x] : uchar(255);
            // The filter's overshoot beside an edge may lift a colour above its coverage, which is
            // no premultiplied pixel at all.
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = std::min(planes[size_t(c)][x], a);
            // RGB32 needs this byte too: Qt expects 0xff in its unused bits.
            row[4 * x + 3] = a;
        }
    }
    return target;
}

} // namespace platform
