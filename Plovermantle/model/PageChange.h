#pragma once

#include "model/Placement.h"

#include <optional>
#include <vector>

// What a change of the page list, or of the canvas the pages are placed on, does to whatever names a
// page by its position in the list: the frames of the timeline, the page turns a reload or a project
// load holds until they are put back, the page being recorded. The model makes one for each change
// and applies it to what it holds; whoever else keeps page positions follows the same change
// (VideoEditorViewModel::pagePositionsChanged), so that all of them name the same pages afterwards.
//
// A position that named an entry of the old list has a step of its own. A position past the old
// list stands for a page still to come after the last one: a page added at the end is the first of
// them arriving, and takes the first such position; any other change of the list moves them all as
// it moves a page standing after the last (one place up for a page inserted before it, down for
// each page removed or merged away), and an emptied list leaves them, as it leaves the numbers of
// its own pages, for the score imported next.
class PageChange {
public:
    enum class Picture {
        kept,     // the holder goes on showing what it showed
        page,     // it now shows the page at its (new) position
        fillOnly, // no page stands at its position: the fill colour alone
    };
    struct Step {
        std::optional<qint64> index; // the position named from now on; none: no page at all
        Picture picture = Picture::kept;
        std::optional<Placement> placement; // the rectangle from now on; none: the one it had
    };

    // Changes nothing.
    PageChange() = default;
    // steps: one for each entry of the old list (none: that position is left as it was; fewer than
    // the old list: the rest are left too). arrived: the rectangle of every page added at the end,
    // standing at oldCount, oldCount + 1, ... after the change. pastShift: how far every other
    // position past the old list moves.
    PageChange(std::vector<std::optional<Step>> steps, qint64 oldCount, std::vector<Placement> arrived,
               qint64 pastShift = 0)
        : m_steps(std::move(steps))
        , m_oldCount(oldCount)
        , m_arrived(std::move(arrived))
        , m_pastShift(pastShift) {}

    // What becomes of a holder that named the position; none when it is left as it was.
    std::optional<Step> stepFor(std::optional<qint64> index) const {
        if (!index || *index < 0)
            return std::nullopt;
        if (*index < m_oldCount)
            return *index < qint64(m_steps.size()) ? m_steps[size_t(*index)] : std::nullopt;
        const qint64 arrival = *index - m_oldCount;
        if (arrival < qint64(m_arrived.size()))
            return Step{index, Picture::page, m_arrived[size_t(arrival)]};
        if (m_pastShift == 0)
            return std::nullopt;
        return Step{*index + m_pastShift, Picture::fillOnly, std::nullopt};
    }

    // Applies the step of the holder's position to its index and rectangle; gives what its picture
    // becomes.
    Picture follow(std::optional<qint64> &index, Placement &placement) const {
        const std::optional<Step> step = stepFor(index);
        if (!step)
            return Picture::kept;
        index = step->index;
        if (step->placement)
            placement = *step->placement;
        return step->picture;
    }

    // True when no position of the old list changes and none past it moves: only positions past it
    // may now have a page.
    bool onlyPastTheOldList() const {
        if (m_pastShift != 0)
            return false;
        for (const std::optional<Step> &step : m_steps)
            if (step)
                return false;
        return true;
    }

private:
    std::vector<std::optional<Step>> m_steps;
    qint64 m_oldCount = 0;
    std::vector<Placement> m_arrived;
    qint64 m_pastShift = 0;
};
