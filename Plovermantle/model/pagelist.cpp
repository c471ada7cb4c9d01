// The page list's in-place changes. Frames, the page turns that wait for their recording and the
// recording itself name pages by their position in the list; every change that moves entries
// renumbers them in the same step, so that what the window shows, the export, the saved file and
// its reload show alike. A frame whose page left the list shows the fill colour alone, as after a
// reload; an index that named no page before the change is left as it was.
#include "model/VideoEditorViewModel.h"

#include "project/ProjectRestore.h"

namespace {
// Where the entry at a position of the old list went; null for an index that named no entry.
template <typename Moves> auto moveOf(const Moves &moves, std::optional<qint64> index) {
    return !index || *index < 0 || *index >= qint64(moves.size()) ? nullptr : &moves[size_t(*index)];
}
} // namespace

void VideoEditorViewModel::appendImage(ImageItem item) {
    emit objectWillChange();
    m_images.append(std::move(item)); // moves no entry
}

void VideoEditorViewModel::insertImage(qsizetype at, ImageItem item) {
    at = std::clamp<qsizetype>(at, 0, m_images.size());
    PageMoves moves;
    for (qsizetype k = 0; k < m_images.size(); ++k)
        moves.push_back(PageMove{k < at ? k : k + 1});
    QList<ImageItem> pages = m_images;
    pages.insert(at, std::move(item));
    changePageList(std::move(pages), moves);
}

void VideoEditorViewModel::removeImageAt(qsizetype at) {
    if (at < 0 || at >= m_images.size())
        return;
    PageMoves moves;
    for (qsizetype k = 0; k < m_images.size(); ++k)
        moves.push_back(k == at ? std::nullopt : std::optional(PageMove{k < at ? k : k - 1}));
    QList<ImageItem> pages = m_images;
    pages.removeAt(at);
    changePageList(std::move(pages), moves);
}

void VideoEditorViewModel::moveImage(qsizetype from, qsizetype to) {
    if (from < 0 || from >= m_images.size() || to < 0 || to >= m_images.size())
        return;
    PageMoves moves;
    for (qsizetype k = 0; k < m_images.size(); ++k) {
        qsizetype now = k;
        if (k == from)
            now = to;
        else if (from < to && k > from && k <= to)
            now = k - 1;
        else if (from > to && k >= to && k < from)
            now = k + 1;
        moves.push_back(PageMove{now});
    }
    QList<ImageItem> pages = m_images;
    pages.move(from, to);
    changePageList(std::move(pages), moves);

    // The selected pages stay selected where they now stand.
    const auto follow = [&](qint64 p) {
        const auto *move = moveOf(moves, p);
        return move ? (*move)->to : p;
    };
    if (m_selectedImageIndex && follow(*m_selectedImageIndex) != *m_selectedImageIndex)
        setSelectedImageIndex(follow(*m_selectedImageIndex));
    std::set<qint64> selected;
    for (qint64 p : m_selectedImageIndices)
        selected.insert(follow(p));
    if (selected != m_selectedImageIndices)
        setSelectedImageIndices(std::move(selected));
}

void VideoEditorViewModel::removeAllImages() {
    changePageList({}, PageMoves(size_t(m_images.size())));
}

void VideoEditorViewModel::changePageList(QList<ImageItem> pages, const PageMoves &moves) {
    emit objectWillChange();
    m_images = std::move(pages);
    followPageMoves(moves);
}

void VideoEditorViewModel::followPageMoves(const PageMoves &moves) {
    // The rectangle of each page that others were merged into, computed once, outside the lock.
    std::vector<std::optional<Placement>> mergedPlacements(size_t(m_images.size()));
    for (const std::optional<PageMove> &move : moves)
        if (move && move->merged && move->to >= 0 && move->to < m_images.size() &&
            !mergedPlacements[size_t(move->to)])
            mergedPlacements[size_t(move->to)] = computePlacement(m_images[qsizetype(move->to)].image);
    const auto mergedInto = [&](const PageMove &move) -> const Placement * {
        if (!move.merged || move.to < 0 || move.to >= qint64(mergedPlacements.size()))
            return nullptr;
        return mergedPlacements[size_t(move.to)] ? &*mergedPlacements[size_t(move.to)] : nullptr;
    };

    // The whole timeline in one hold of its lock: an export reading meanwhile sees it before or
    // after, never a mixture.
    m_frameManager->updateAllFrames([&](FrameValues &frame) {
        const auto *move = moveOf(moves, frame.assignedImageIndex);
        if (!move)
            return;
        if (!*move) {
            frame.bgImage.reset();
            frame.assignedImageIndex.reset();
            return;
        }
        frame.assignedImageIndex = (*move)->to;
        if (const Placement *placement = mergedInto(**move)) {
            frame.bgImage = m_images[qsizetype((*move)->to)].image;
            frame.setPlacement(*placement);
        }
    });

    if (m_pendingRestore) {
        for (FrameJSON &frame : m_pendingRestore->saved.frames) {
            const auto *move = moveOf(moves, frame.imageIndex);
            if (!move)
                continue;
            if (!*move) {
                frame.imageIndex.reset();
                continue;
            }
            frame.imageIndex = (*move)->to;
            if (const Placement *placement = mergedInto(**move)) {
                frame.x = placement->x;
                frame.y = placement->y;
                frame.w = placement->width;
                frame.h = placement->height;
            }
        }
    }

    // The page turns a reload is moving meanwhile; one whose page is gone is skipped when they are put
    // back, and still counted among them.
    for (auto &[frame, page] : m_reloadPairs)
        if (const auto *move = moveOf(moves, page))
            page = *move ? (*move)->to : -1;

    // A recording goes on with its page wherever it now stands; when its page is gone it records
    // nothing until the next page turn.
    if (const auto *move = moveOf(moves, m_currentAssignmentIndex)) {
        m_currentAssignmentIndex = *move ? (*move)->to : -1;
        if (*move && (*move)->merged && m_currentAssignmentPlacement)
            m_currentAssignmentPlacement = computePlacement(m_images[qsizetype((*move)->to)].image);
    }
}
