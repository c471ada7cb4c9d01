#pragma once

#include <QWidget>

// The preview's place in the editor area: a dark backdrop, and in it the largest box of the video's
// aspect ratio that fits, centred. The canvas lies 20 inside that box (so the canvas itself is not
// quite of the format's ratio), with a thin white outline exactly on its edge.
class PreviewArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMargin = 20;

    // Takes ownership of the canvas.
    explicit PreviewArea(QWidget *canvas, QWidget *parent = nullptr);

    // Width over height of the box, margin included; non-finite or non-positive ratios are ignored.
    void setAspectRatio(double ratio);
    double aspectRatio() const { return m_aspectRatio; }

    // The box of the ratio, centred in a rectangle of the given size, and the canvas inside it.
    static QRectF fittedBox(QSizeF area, double ratio);
    QRect boxRect() const;
    QRect canvasRect() const;
    QWidget *canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCanvas();

    QWidget *m_canvas;
    QWidget *m_outline;
    double m_aspectRatio = 16.0 / 9.0;
};
