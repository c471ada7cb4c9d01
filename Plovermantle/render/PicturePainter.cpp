#include "render/PicturePainter.h"

#include <utility>

PicturePainter::PicturePainter(bool reuse)
    : m_reuse(reuse)
    , m_pages(reuse) {}

std::optional<PicturePainter::Painted> PicturePainter::paint(const FrameRecipe &recipe, QSize size) {
    if (m_reuse && m_lastRecipe == recipe && !m_lastPicture.isNull() && m_lastPicture.size() == size)
        return Painted{m_lastPicture, true};

    // Hand the old buffer over so that it can be drawn into when nobody else holds it.
    std::optional<QImage> picture =
        composeFrame(recipe, size, m_pages, m_reuse ? std::exchange(m_lastPicture, QImage()) : QImage());
    m_lastRecipe.reset();
    m_lastPicture = QImage();
    if (!picture)
        return std::nullopt;
    if (m_reuse) {
        m_lastRecipe = recipe;
        m_lastPicture = *picture;
    }
    return Painted{std::move(*picture), false};
}
