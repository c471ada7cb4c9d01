#pragma once

#include <QImage>
#include <QSize>

namespace platform {

// A page resampled to exactly `size` with a windowed-sinc (Lanczos) filter, which keeps staff
// lines, stems and small type crisper than Qt's box-like smooth scaling and much closer to the
// page as a finer rendering shows it. Every channel is filtered on its own through the same 8-bit
// path, so a grey page and the same page held in 32 bits give the very same pixels. Grey pages
// come back grey; others as RGB32 when every pixel is opaque, else premultiplied (filtered
// premultiplied, so that clear pixels do not bleed their colour). A null image when the pixels
// cannot be scaled.
QImage scalePageSharp(const QImage &pixels, QSize size);

} // namespace platform
