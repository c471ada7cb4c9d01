/*
 * Builds a row of checkable buttons in an exclusive group, each with its position as its id. A
 * click checks the button first and is then reported through picked() if it differs from the index
 * the owner last showed; the owner answers with setCurrentIndex(), which updates that index.
 */
#include "panels/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

SegmentedPicker::SegmentedPicker(const QStringList &segments, int width, QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("SegmentedPicker"));
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(width);
    setStyleSheet(QStringLiteral(
        "#SegmentedPicker { background: rgba(255, 255, 255, 26); border-radius: 6px; }"
        "QToolButton { color: white; background: transparent; border: none; border-radius: 5px;"
        " padding: 3px 0px; font-size: 13px; }"
        "QToolButton:checked { background: rgba(255, 255, 255, 72); }"
        "QToolButton:pressed { background: rgba(255, 255, 255, 48); }"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    m_group->setExclusive(true);
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setText(segments[i]);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The explicit id makes the group's ids equal the segment positions, which picked(),
        // setCurrentIndex() and segment() rely on.
        m_group->addButton(button, i);
        row->addWidget(button);
    }
    // The click has already checked the segment; the owner stores the value and shows it back.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Compared with the shown index and not with checkedId(), which already names the clicked
        // segment here. With 0 shown, a click on 2 emits picked(2).
        if (id != m_shownIndex)
            emit picked(id);
    });
}

int SegmentedPicker::currentIndex() const {
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index) {
    m_shownIndex = index;
    if (QAbstractButton *button = m_group->button(index)) {
        button->setChecked(true);
        return;
    }
    // No segment: an exclusive group keeps one checked, so let go of it for a moment.
    m_group->setExclusive(false);
    // While the group is exclusive, Qt ignores an attempt to uncheck its checked button.
    if (QAbstractButton *checked = m_group->checkedButton())
        checked->setChecked(false);
    m_group->setExclusive(true);
}

QAbstractButton *SegmentedPicker::segment(int index) const {
    return m_group->button(index);
}

int SegmentedPicker::count() const {
    return int(m_group->buttons().size());
}
