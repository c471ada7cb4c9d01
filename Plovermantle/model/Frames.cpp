#include "model/Frames.h"

#include <QPainter>
#include <cmath>

Frames::Frames()
    : m_lock(std::make_shared<std::recursive_mutex>()) {}

void Frames::ensureFrameCount(double duration, int fps) {
    const double product = std::ceil(duration * double(fps));
    if (!std::isfinite(product) || product <= 0 || product > double(kMaxFrameCount))
        return;
    const qint64 target = qint64(product);

    QColor fill;
    qint64 have = 0;
    {
        std::lock_guard guard(*m_lock);
        have = qint64(m_frames.size());
        fill = m_defaultFillColor;
    }
    if (have >= target)
        return;

    // The frames are made outside the lock; only the append holds it.
    std::vector<FramePtr> fresh;
    fresh.reserve(size_t(target - have));
    FrameValues values;
    values.bgColor = fill;
    for (qint64 i = have; i < target; ++i)
        fresh.push_back(std::make_shared<FrameData>(m_lock, values));

    std::lock_guard guard(*m_lock);
    // Meanwhile another thread may have grown the list, emptied it or changed the fill colour: the
    // frames that join now are those still missing, in the colour of this moment.
    const qint64 now = qint64(m_frames.size());
    if (now >= target)
        return;
    const QColor current = m_defaultFillColor;
    auto from = fresh.begin();
    if (now < have) {
        values.bgColor = current;
        m_frames.reserve(size_t(target));
        for (qint64 i = now; i < have; ++i)
            m_frames.push_back(std::make_shared<FrameData>(m_lock, values));
    } else {
        from += now - have;
    }
    if (current != fill)
        for (auto it = from; it != fresh.end(); ++it)
            (*it)->setBgColor(current);
    m_frames.insert(m_frames.end(), from, fresh.end());
}

qint64 Frames::getFrameCount() const {
    std::lock_guard guard(*m_lock);
    return qint64(m_frames.size());
}

FramePtr Frames::getFrame(qint64 at) const {
    std::lock_guard guard(*m_lock);
    if (at < 0 || at >= qint64(m_frames.size()))
        return nullptr;
    return m_frames[size_t(at)];
}

void Frames::clear() {
    std::lock_guard guard(*m_lock);
    std::vector<FramePtr>().swap(m_frames);
}

void Frames::setFillColorForAllFrames(const QColor &color) {
    std::lock_guard guard(*m_lock);
    for (const FramePtr &frame : m_frames)
        frame->setBgColor(color);
}

void Frames::updateAllFrames(const std::function<void(FrameValues &)> &change) {
    std::lock_guard guard(*m_lock);
    for (const FramePtr &frame : m_frames)
        frame->update(change);
}

QColor Frames::defaultFillColor() const {
    std::lock_guard guard(*m_lock);
    return m_defaultFillColor;
}

void Frames::setDefaultFillColor(const QColor &color) {
    std::lock_guard guard(*m_lock);
    m_defaultFillColor = color;
}

std::vector<FrameValues> Frames::snapshot() const {
    std::lock_guard guard(*m_lock); // the count and the frames it counts, under one hold
    std::vector<FrameValues> out;
    out.reserve(m_frames.size());
    visitAllFrames([&](const FrameValues &values) { out.push_back(values); });
    return out;
}

void Frames::visitAllFrames(const std::function<void(const FrameValues &)> &look) const {
    std::lock_guard guard(*m_lock);
    for (const FramePtr &frame : m_frames)
        frame->inspect(look);
}

std::optional<QImage> Frames::renderFrame(qint64 at, QImage *canvas, QSizeF size) const {
    const FramePtr frame = getFrame(at);
    if (!frame)
        return std::nullopt;
    const FrameValues values = frame->values(); // copied under the lock, drawn outside it

    if (canvas) {
        renderFrameContent(*canvas, values, size);
        return *canvas;
    }
    const int w = int(std::clamp(std::ceil(size.width()), 0.0, 16384.0));
    const int h = int(std::clamp(std::ceil(size.height()), 0.0, 16384.0));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    renderFrameContent(image, values, size);
    return image;
}

void Frames::renderFrameContent(QImage &target, const FrameValues &frame, QSizeF size) {
    if (target.isNull())
        return;
    // The drawing area and the rectangle are measured from the target's bottom-left corner, so a
    // target taller than the area shows it at its bottom.
    const double targetHeight = target.deviceIndependentSize().height();
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(toTopLeftRect(QRectF(QPointF(0, 0), size), targetHeight), frame.bgColor);
    const Placement rect = frame.placement();
    // A rectangle without area draws nothing (Qt would mirror a negative one).
    if (frame.bgImage && !frame.bgImage->pixels.isNull() && rect.width > 0 && rect.height > 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(toTopLeftRect(rect, targetHeight), frame.bgImage->pixels);
    }
}
