#pragma once

#include <QAbstractButton>
#include <QList>
#include <QUrl>
#include <functional>

// The "Képek/PDF hozzáadása" button at the foot of the sidebar. The widget is the button with its
// padding of 12 around it: a click on the face opens the open panel, and the whole padded area is
// the sidebar's one target for dropped files, lit in the accent colour while files hover over it.
class AddPagesButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kPadding = 12;

    explicit AddPagesButton(QWidget *parent = nullptr);

    // Receives the URLs of a file drop, in the order of the drop's items.
    void setDropHandler(std::function<bool(const QList<QUrl> &)> handler) {
        m_dropHandler = std::move(handler);
    }
    bool isDraggingOver() const { return m_isDraggingOver; }

    // The padding above the face, kPadding unless the widget above lends part of it (room that
    // its own shadow keeps below it).
    void setTopPadding(int padding);
    int topPadding() const { return m_topPadding; }
    // The button's face, inside the padding.
    QRectF faceRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setDraggingOver(bool over);

    std::function<bool(const QList<QUrl> &)> m_dropHandler;
    bool m_isDraggingOver = false;
    int m_topPadding = kPadding;
};
