#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A segmented picker: a row of segments of which exactly one is selected. picked() reports a click
// on a segment other than the selected one, and only that: showing a value with setCurrentIndex()
// reports nothing, and a click on the selected segment changes nothing. The picker holds no value
// of its own beyond what it shows; its owner stores the picked value and shows it back.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    SegmentedPicker(const QStringList &segments, int width, QWidget *parent = nullptr);

    int currentIndex() const;
    // Shows the segment as selected; -1 selects none.
    void setCurrentIndex(int index);
    QAbstractButton *segment(int index) const;
    int count() const;

signals:
    void picked(int index);

private:
    QButtonGroup *m_group;
    int m_shownIndex = -1; // the segment last shown by the owner
};
