// The page list's in-place changes. Frames, the page turns that wait for their recording and the
// recording itself name pages by their position in the list; every change that moves entries
// renumbers them in the same step, so that what the window shows, the export, the saved file and
// its reload show alike. A frame whose page left the list shows the fill colour alone, as after a
// reload. A number past the end of the list stands for a page still to come after the last one: a
// page added at the end takes the first of them, and every other change moves them as it moves the
// end of the list. A list emptied keeps every number: the score imported next shows under the page
// turns that were recorded, as a reload of the emptied project would show it.
#include "model/VideoEditorViewModel.h"

namespace {
// Where the entry at a position of the old list went; null for an index that named no entry.
template <typename Moves> auto moveOf(const Moves &moves, std::optional<qint64> index) {
    return !index || *index < 0 || *index >= qint64(moves.size()) ? nullptr : &moves[size_t(*index)];
}
} // namespace

void VideoEditorViewModel::appendImage(ImageItem item) {
    // Moves no entry; what named the position it takes now shows it.
    changePageList(m_images + QList<ImageItem>{std::move(item)}, PageMoves());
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
    const qint64 oldCount = m_images.size();
    m_images = std::move(pages);

    // Each rectangle computed once, outside the timeline's lock: that of each page that others were
    // merged into, and of each page standing where no page stood before.
    const bool emptied = m_images.isEmpty();
    std::vector<std::optional<Placement>> mergedPlacements(size_t(m_images.size()));
    std::vector<std::optional<PageChange::Step>> steps;
    steps.reserve(moves.size());
    for (size_t from = 0; from < moves.size(); ++from) {
        const std::optional<PageMove> &move = moves[from];
        if (!move) {
            // Gone. An emptied list keeps the number for the page imported next.
            steps.push_back(PageChange::Step{emptied ? std::optional(qint64(from)) : std::nullopt,
                                             PageChange::Picture::fillOnly, std::nullopt});
            continue;
        }
        if (move->merged && move->to >= 0 && move->to < m_images.size()) {
            std::optional<Placement> &placement = mergedPlacements[size_t(move->to)];
            if (!placement)
                placement = computePlacement(m_images[qsizetype(move->to)].image);
            steps.push_back(PageChange::Step{move->to, PageChange::Picture::page, placement});
            continue;
        }
        steps.push_back(move->to == qint64(from) ? std::nullopt
                                                 : std::optional(PageChange::Step{
                                                       move->to, PageChange::Picture::kept, std::nullopt}));
    }
    // Numbers past the old list stand for pages still to come after its last page. Pages added at
    // the end are the next of them arriving; any other change moves them as it moves the end of the
    // list, but an emptied list keeps every number.
    bool appendedOnly = true;
    for (size_t from = 0; from < moves.size() && appendedOnly; ++from)
        appendedOnly = moves[from] && !moves[from]->merged && moves[from]->to == qint64(from);
    std::vector<Placement> arrived;
    if (appendedOnly)
        for (qint64 p = oldCount; p < m_images.size(); ++p)
            arrived.push_back(computePlacement(m_images[qsizetype(p)].image));
    const qint64 pastShift = appendedOnly || emptied ? 0 : m_images.size() - oldCount;
    followPageChange(PageChange(std::move(steps), oldCount, std::move(arrived), pastShift));
}

void VideoEditorViewModel::followPageChange(const PageChange &change) {
    const qint64 count = m_images.size();
    const auto pictureAt = [&](std::optional<qint64> index) -> PageImagePtr {
        return index && *index >= 0 && *index < count ? m_images[qsizetype(*index)].image : nullptr;
    };

    // The whole timeline in one hold of its lock: an audio load growing it meanwhile sees it before
    // or after, never a mixture. A page added at the end changes no frame unless a frame may name a
    // position past the list.
    if (!change.onlyPastTheOldList() || m_framesMayNamePastTheList) {
        bool pastTheList = false;
        m_frameManager->updateAllFrames([&](FrameValues &frame) {
            Placement placement = frame.placement();
            switch (change.follow(frame.assignedImageIndex, placement)) {
            case PageChange::Picture::kept:
                break;
            case PageChange::Picture::page:
                frame.bgImage = pictureAt(frame.assignedImageIndex);
                break;
            case PageChange::Picture::fillOnly:
                frame.bgImage.reset();
                break;
            }
            frame.setPlacement(placement);
            pastTheList = pastTheList || (frame.assignedImageIndex && *frame.assignedImageIndex >= count);
        });
        m_framesMayNamePastTheList = pastTheList;
    }

    // The page turns a reload is moving meanwhile; one whose page is gone is skipped when they are put
    // back, and still counted among them.
    for (auto &[frame, page] : m_reloadPairs)
        if (const std::optional<PageChange::Step> step = change.stepFor(page))
            page = step->index.value_or(-1);

    // A recording goes on with its page wherever it now stands; when its page is gone it records
    // nothing until the next page turn, and when the list was emptied it goes on with the page
    // imported at its number.
    if (const std::optional<PageChange::Step> step = change.stepFor(m_currentAssignmentIndex)) {
        m_currentAssignmentIndex = step->index.value_or(-1);
        if (step->placement && m_currentAssignmentPlacement)
            m_currentAssignmentPlacement = step->placement;
    }

    emit pagePositionsChanged(change);
}
