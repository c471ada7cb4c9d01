// Taking pages out of the page list. The frames follow their pages (model/pagelist.cpp): a frame
// of a removed page shows the fill colour alone, the others keep their pages under new indices.
#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"

// The index is checked against the list first, so the cast below cannot go out of range and a bad
// index changes nothing. The page leaves the list before the selection is corrected, because both
// selections still hold numbers from the old list.
void VideoEditorViewModel::removeImage(qint64 at) {
    const qsizetype count = images().size();
    if (at < 0 || at >= count) {
        platform::logLine(
            QStringLiteral("[removeImage] HIBA: érvénytelen index: %1, images.count: %2").arg(at).arg(count));
        return;
    }
    platform::logLine(QStringLiteral("[removeImage] Törlés előtt: %1 kép").arg(count));
    removeImageAt(qsizetype(at));
    platform::logLine(QStringLiteral("[removeImage] Törlés után: %1 kép").arg(images().size()));

    // With page 3 removed, a selected page 5 becomes 4, a selected page 1 stays, and a selected
    // page 3 leaves nothing selected.
    if (const std::optional<qint64> selected = selectedImageIndex()) {
        if (*selected == at)
            setSelectedImageIndex(std::nullopt);
        else if (*selected > at)
            setSelectedImageIndex(*selected - 1);
    }
    // A set's elements cannot be changed in place, so a new one is built: removing 3 from {1, 3,
    // 5} gives {1, 4}.
    std::set<qint64> lowered;
    for (qint64 p : selectedImageIndices())
        if (p != at)
            lowered.insert(p > at ? p - 1 : p);
    setSelectedImageIndices(std::move(lowered));

    emit objectWillChange();
    scheduleAutoSave();
}

void VideoEditorViewModel::deleteAllImages() {
    if (images().isEmpty())
        return;
    // Read before the list is emptied, since the log line comes last.
    const qsizetype count = images().size();
    removeAllImages();
    setSelectedImageIndex(std::nullopt);
    setSelectedImageIndices({});

    emit objectWillChange();
    scheduleAutoSave();
    platform::logLine(QStringLiteral("[deleteAllImages] %1 kép törölve").arg(count));
}

// Builds the surviving list and, in step with it, one move per old page. A page without an image
// is kept, and picks is not called for it.
void VideoEditorViewModel::deleteImagesWhere(const std::function<bool(const QSizeF &)> &picks,
                                             const QString &logTag, const QString &logText) {
    const qsizetype before = images().size();
    QList<ImageItem> kept;
    PageMoves moves;
    for (const ImageItem &item : images()) {
        const bool stays = !item.image || !picks(item.image->size);
        if (stays)
            kept.append(item);
        // The page just kept sits at the end of kept, so its new index is size - 1. If the middle
        // one of three pages goes, the moves are 0, none, 1.
        moves.push_back(stays ? std::optional(PageMove{qint64(kept.size() - 1)}) : std::nullopt);
    }
    changePageList(std::move(kept), moves);
    // Cleared even when no page matched.
    setSelectedImageIndex(std::nullopt);
    setSelectedImageIndices({});

    emit objectWillChange();
    scheduleAutoSave();
    platform::logLine(logTag + QString::number(before - images().size()) + logText);
}

// A square page is neither portrait nor landscape: both commands keep it.
void VideoEditorViewModel::deletePortraitImages() {
    deleteImagesWhere([](const QSizeF &size) { return size.width() < size.height(); },
                      QStringLiteral("[deletePortraitImages] "), QStringLiteral(" álló kép törölve"));
}

void VideoEditorViewModel::deleteLandscapeImages() {
    deleteImagesWhere([](const QSizeF &size) { return size.width() > size.height(); },
                      QStringLiteral("[deleteLandscapeImages] "), QStringLiteral(" fekvő kép törölve"));
}
