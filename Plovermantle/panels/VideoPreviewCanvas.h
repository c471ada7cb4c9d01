#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

class VideoEditorViewModel;
class VideoPreviewOverlay;

// The preview: the frame under the playhead as the export would draw it (without cross-fade),
// fitted into the widget with its proportions kept, on the fill colour, with the overlay over the
// whole widget. Before any audio is loaded it shows the first page, and with no pages at all a
// placeholder. The window gives it an area of the output format's proportions. It takes no input.
//
// It paints again on every change of the editor. The editor hands back its last picture while the
// frame under the playhead draws alike, so the picture scaled to the screen is kept and scaled
// again only when the picture or the area changes.
class VideoPreviewCanvas : public QWidget {
    Q_OBJECT

public:
    explicit VideoPreviewCanvas(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    VideoPreviewOverlay *overlay() const { return m_overlay; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paintPicture(QPainter &painter, const QImage &source, QSizeF sourceSize, const QRectF &area);
    void paintPlaceholder(QPainter &painter, const QRectF &area) const;

    VideoEditorViewModel &m_vm;
    VideoPreviewOverlay *m_overlay;

    // The picture last shown, scaled to the screen, and what it was scaled from.
    struct ScaledPicture {
        qint64 sourceKey = 0;
        QSize pixelSize;
        QImage image;
    };
    ScaledPicture m_scaled;
};
