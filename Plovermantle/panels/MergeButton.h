#pragma once

#include <QAbstractButton>

// The orange "Összefűzés (N kép)" button under the page list, shown while two or more pages are
// multi-selected. The widget is larger than its face by the room its shadow needs.
class MergeButton : public QAbstractButton {
    Q_OBJECT

public:
    // The room below the face that its shadow (radius 4, 2 down) is drawn in.
    static constexpr int kShadowBottom = 6;

    explicit MergeButton(QWidget *parent = nullptr);

    void setCount(qsizetype count);
    qsizetype count() const { return m_count; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QRectF faceRect() const;
    qsizetype m_count = 0;
};
