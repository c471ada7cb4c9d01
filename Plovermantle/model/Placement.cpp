#include "model/Placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Rounds half away from zero; anything that is not a finite number of sane size becomes 0.
qint64 roundToPixels(double value) {
    constexpr double kLimit = double(std::numeric_limits<qint32>::max());
    if (!std::isfinite(value))
        return 0;
    return qint64(std::clamp(std::round(value), -kLimit, kLimit));
}

double usable(double side) { return std::isfinite(side) && side > 0 ? side : 0.0; }
} // namespace

Placement computePlacementRect(QSizeF image, QSizeF canvas) {
    const double cw = usable(canvas.width());
    const double ch = usable(canvas.height());
    const double iw = usable(image.width());
    const double ih = usable(image.height());

    // A zero side imposes no limit on the scale; with both sides zero there is nothing to scale.
    double scale = 0.0;
    if (iw > 0 && ih > 0)
        scale = std::min(cw / iw, ch / ih);
    else if (iw > 0)
        scale = cw / iw;
    else if (ih > 0)
        scale = ch / ih;

    Placement p;
    p.width = roundToPixels(iw * scale);
    p.height = roundToPixels(ih * scale);
    p.x = roundToPixels((cw - double(p.width)) / 2.0);
    p.y = roundToPixels((ch - double(p.height)) / 2.0);
    return p;
}
