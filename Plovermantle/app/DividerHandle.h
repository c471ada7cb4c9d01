#pragma once

#include <QWidget>
#include <functional>

// The grip between the two panes of a ResizableSplitView: a thin bar that brightens and shows the
// left-right resize pointer under the mouse, and whose drag changes the left pane's width.
class DividerHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 6;
    static constexpr int kMinLeftWidth = 220;
    // Room kept for the right pane and the divider at the end of a drag, at the least: more when
    // the right pane's content needs more.
    static constexpr int kMinRightRoom = 420;

    // leftWidth reads the width the drag changes, setLeftWidth stores a new one; totalWidth is the
    // split view's width now, rightPaneNeed the width the right pane's content needs (0: none).
    DividerHandle(std::function<double()> leftWidth, std::function<void(double)> setLeftWidth,
                  std::function<double()> totalWidth, std::function<double()> rightPaneNeed,
                  QWidget *parent = nullptr);

    bool isHovering() const { return m_isHovering; }
    // The width a drag asks for, held between the limits; the lower limit wins when they cross.
    static double clampedLeftWidth(double wanted, double totalWidth, double rightPaneNeed = 0.0);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void dragTo(double pointerXInSplit);

    std::function<double()> m_leftWidth;
    std::function<void(double)> m_setLeftWidth;
    std::function<double()> m_totalWidth;
    std::function<double()> m_rightPaneNeed;
    bool m_isHovering = false;
    bool m_dragging = false;
    double m_grabOffset = 0.0; // where in the divider it was grabbed
};
