#pragma once

#include "model/Placement.h"
#include "platform/PageImage.h"

#include <QColor>
#include <memory>
#include <mutex>
#include <optional>

// The contents of one frame, copied out or written back as a whole.
struct FrameValues {
    PageImagePtr bgImage;                      // the page shown, shared with the page list
    QColor bgColor = QColor(Qt::white);        // fill colour under the page
    qint64 bgImageX = 0;                       // page rectangle, canvas pixels, bottom-left origin
    qint64 bgImageY = 0;
    qint64 bgImageWidth = 1920;
    qint64 bgImageHeight = 1080;
    std::optional<qint64> assignedImageIndex;  // position in the page list when it was assigned

    Placement placement() const { return {bgImageX, bgImageY, bgImageWidth, bgImageHeight}; }
    friend bool operator==(const FrameValues &, const FrameValues &) = default;
    void setPlacement(const Placement &p) {
        bgImageX = p.x;
        bgImageY = p.y;
        bgImageWidth = p.width;
        bgImageHeight = p.height;
    }
};

// One frame of the timeline. Every access holds the lock of the timeline that made the frame, so
// another thread can read frames while the main thread records into them (the export reads none: it
// reads a TimelineCopy). Readers that use more than one field take values() once; writers that
// change more than one field use update(), so that nobody ever sees a new page with an old rectangle.
class FrameData {
public:
    using Lock = std::shared_ptr<std::recursive_mutex>;

    FrameData(Lock lock, FrameValues values) : m_lock(std::move(lock)), m_values(std::move(values)) {}

    FrameValues values() const {
        std::lock_guard guard(*m_lock);
        return m_values;
    }
    void setValues(const FrameValues &values) {
        std::lock_guard guard(*m_lock);
        m_values = values;
    }
    template <typename Change> void update(Change &&change) {
        std::lock_guard guard(*m_lock);
        change(m_values);
    }
    // Lets `look` read the values in place, under the lock, without copying them.
    template <typename Look> void inspect(Look &&look) const {
        std::lock_guard guard(*m_lock);
        look(static_cast<const FrameValues &>(m_values));
    }

    // Assigns a page: image, rectangle and page index together.
    void assignPage(PageImagePtr image, const Placement &placement, std::optional<qint64> index) {
        std::lock_guard guard(*m_lock);
        m_values.bgImage = std::move(image);
        m_values.setPlacement(placement);
        m_values.assignedImageIndex = index;
    }

    PageImagePtr bgImage() const { return read(&FrameValues::bgImage); }
    QColor bgColor() const { return read(&FrameValues::bgColor); }
    qint64 bgImageX() const { return read(&FrameValues::bgImageX); }
    qint64 bgImageY() const { return read(&FrameValues::bgImageY); }
    qint64 bgImageWidth() const { return read(&FrameValues::bgImageWidth); }
    qint64 bgImageHeight() const { return read(&FrameValues::bgImageHeight); }
    std::optional<qint64> assignedImageIndex() const { return read(&FrameValues::assignedImageIndex); }
    Placement placement() const {
        std::lock_guard guard(*m_lock);
        return m_values.placement();
    }

    void setBgImage(PageImagePtr v) { write(&FrameValues::bgImage, std::move(v)); }
    void setBgColor(QColor v) { write(&FrameValues::bgColor, v); }
    void setBgImageX(qint64 v) { write(&FrameValues::bgImageX, v); }
    void setBgImageY(qint64 v) { write(&FrameValues::bgImageY, v); }
    void setBgImageWidth(qint64 v) { write(&FrameValues::bgImageWidth, v); }
    void setBgImageHeight(qint64 v) { write(&FrameValues::bgImageHeight, v); }
    void setAssignedImageIndex(std::optional<qint64> v) { write(&FrameValues::assignedImageIndex, v); }
    void setPlacement(const Placement &p) {
        std::lock_guard guard(*m_lock);
        m_values.setPlacement(p);
    }

private:
    template <typename T> T read(T FrameValues::*field) const {
        std::lock_guard guard(*m_lock);
        return m_values.*field;
    }
    template <typename T, typename V> void write(T FrameValues::*field, V &&value) {
        std::lock_guard guard(*m_lock);
        m_values.*field = std::forward<V>(value);
    }

    Lock m_lock; // shared, so a frame kept after clear() or after the timeline is gone stays usable
    FrameValues m_values;
};

using FramePtr = std::shared_ptr<FrameData>;
