#include "render/FrameComposer.h"

#include "model/Frames.h"
#include "model/TimelineCopy.h"
#include "platform/Log.h"
#include "platform/PageScaler.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// The largest picture side we make; far above both canvases.
constexpr int kMaxPictureSide = 16384;
// What a failed buffer creation reports for a size it cannot take (an invalid argument).
constexpr qint32 kInvalidSizeStatus = -6661;

std::optional<FrameLayer> layerOf(const FrameValues &frame, double opacity) {
    if (!frame.bgImage || frame.bgImage->pixels.isNull())
        return std::nullopt;
    // A rectangle without area draws nothing (Qt would mirror a negative one).
    if (frame.bgImageWidth <= 0 || frame.bgImageHeight <= 0)
        return std::nullopt;
    return FrameLayer{frame.bgImage, frame.placement(), opacity};
}

bool meetsCanvas(const Placement &rect, QSize canvas) {
    // In doubles: a hand-edited rectangle may lie far outside anything an integer sum could hold.
    const double x = double(rect.x), y = double(rect.y);
    return x < canvas.width() && x + double(rect.width) > 0 && y < canvas.height() &&
           y + double(rect.height) > 0;
}

void drawLayer(QPainter &painter, const FrameLayer &layer, QSize canvas, ScaledPages &pages) {
    if (!meetsCanvas(layer.rect, canvas))
        return;
    painter.setOpacity(layer.opacity);
    const QRectF target = toTopLeftRect(layer.rect, double(canvas.height()));
    if (ScaledPages::scalable(layer.rect, canvas)) {
        // Whole pixels: the scaled page is copied (or blended) without further resampling.
        painter.drawImage(QPoint(int(target.x()), int(target.y())),
                          pages.scaled(layer.image, QSize(int(layer.rect.width), int(layer.rect.height))));
    } else {
        // Only the part on the picture is drawn, so that the painter never meets coordinates far
        // outside it.
        const QRectF visible = target.intersected(QRectF(QPointF(0, 0), QSizeF(canvas)));
        const QImage &pixels = layer.image->pixels;
        const double sx = double(pixels.width()) / target.width();
        const double sy = double(pixels.height()) / target.height();
        const QRectF source((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                            visible.width() * sx, visible.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(visible, pixels, source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    painter.setOpacity(1.0);
}
} // namespace

namespace {
// `previous` gives the values of the frame a fade starts from, read only during a fade.
template <typename Previous>
FrameRecipe recipeOf(const FrameValues &values, const std::optional<TransitionInfo> &fade,
                     Previous previous) {
    FrameRecipe recipe;
    recipe.fill = values.bgColor;
    if (!fade || fade->blendFactor >= 1.0) {
        recipe.over = layerOf(values, 1.0);
        return recipe;
    }
    const double blend = fade->blendFactor;
    if (const std::optional<FrameValues> under = previous(fade->prevFrameIndex))
        recipe.under = layerOf(*under, 1.0 - blend);
    recipe.over = layerOf(values, blend);
    return recipe;
}
} // namespace

std::optional<FrameRecipe> frameRecipe(const Frames &frames, qint64 frameIndex,
                                       const std::optional<TransitionInfo> &fade) {
    const FramePtr frame = frames.getFrame(frameIndex);
    if (!frame)
        return std::nullopt;
    return recipeOf(frame->values(), fade, [&](qint64 at) -> std::optional<FrameValues> {
        if (const FramePtr previous = frames.getFrame(at))
            return previous->values();
        return std::nullopt;
    });
}

std::optional<FrameRecipe> frameRecipe(const TimelineCopy &frames, qint64 frameIndex,
                                       const std::optional<TransitionInfo> &fade) {
    const FrameValues *values = frames.frame(frameIndex);
    if (!values)
        return std::nullopt;
    return recipeOf(*values, fade, [&](qint64 at) -> std::optional<FrameValues> {
        if (const FrameValues *previous = frames.frame(at))
            return *previous;
        return std::nullopt;
    });
}

bool ScaledPages::scalable(const Placement &rect, QSize canvas) {
    const double area = double(rect.width) * double(rect.height);
    const double canvasArea = double(canvas.width()) * double(canvas.height());
    return rect.width <= kMaxPictureSide && rect.height <= kMaxPictureSide && area <= 4.0 * canvasArea;
}

const QImage &ScaledPages::scaled(const PageImagePtr &page, QSize size) {
    if (m_keep) {
        const auto hit = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](const Entry &e) { return e.page == page && e.size == size; });
        if (hit != m_entries.end()) {
            std::rotate(m_entries.begin(), hit, hit + 1);
            return m_entries.front().image;
        }
    }

    // A windowed-sinc filter keeps staff lines, stems and type crisp where Qt's smooth scaling
    // blurs them; Qt's scaling stays for a page the filter cannot take.
    QImage image = platform::scalePageSharp(page->pixels, size);
    if (image.isNull())
        image = page->pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // An opaque page is copied onto the picture as it is, a page with alpha is blended.
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    if (!m_keep) {
        m_fresh = std::move(image);
        return m_fresh;
    }
    if (m_entries.size() >= kKept)
        m_entries.pop_back();
    m_entries.insert(m_entries.begin(), Entry{page, size, std::move(image)});
    return m_entries.front().image;
}

std::optional<QImage> composeFrame(const FrameRecipe &recipe, QSize size, ScaledPages &pages,
                                   QImage recycled) {
    QImage picture;
    if (!recycled.isNull() && recycled.size() == size &&
        recycled.format() == QImage::Format_ARGB32_Premultiplied && recycled.isDetached())
        picture = std::move(recycled);
    else
        picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        platform::logLine("[Export] ERROR: pixelBuffer is nil after create");
        return std::nullopt;
    }

    // Filling replaces every pixel, which is what an opaque fill drawn source-over gives; a fill
    // with alpha lands as it would on a cleared picture.
    picture.fill(recipe.fill);
    if (!recipe.under && !recipe.over)
        return picture;

    QPainter painter;
    if (!painter.begin(&picture)) {
        platform::logLine("[Export] ERROR: CGContext create failed");
        return std::nullopt;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (recipe.under)
        drawLayer(painter, *recipe.under, size, pages);
    if (recipe.over)
        drawLayer(painter, *recipe.over, size, pages);
    painter.end();
    return picture;
}

std::optional<QSize> exportPictureSize(double width, double height) {
    const auto side = [](double v) -> int {
        if (!std::isfinite(v))
            return 0;
        const double t = std::trunc(v);
        return t >= 1 && t <= kMaxPictureSide ? int(t) : 0;
    };
    const int w = side(width), h = side(height);
    if (w == 0 || h == 0) {
        platform::logLine("[Export] ERROR: CVPixelBufferCreate failed with status " +
                          QString::number(kInvalidSizeStatus));
        return std::nullopt;
    }
    return QSize(w, h);
}

void logMissingExportFrame(qint64 frameIndex) {
    if (frameIndex == 0)
        platform::logLine("[Export] ERROR: getFrame(0) returned nil!");
}
