#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QUrl>
#include <QWidget>
#include <vector>

class QDialog;
class QProgressBar;
class QToolButton;
class VideoEditorViewModel;

// The audio strip. Before any waveform exists it is one drop zone that is also a button: a click
// opens an open panel for an audio file, a dropped WAV, MP3 or M4A file is taken directly. Once
// the waveform exists it shows its bars coloured by the page of their frames, a time ruler and
// the playhead; a press or a drag seeks, snapped to the nearest page turn within one second; a
// thin bar shows the progress of a load or reload; a small button opens the audio settings.
//
// The ruler and the bars change only with the waveform, the duration, the size or the pages of
// the frames, so they are drawn once into a picture that later paints reuse; only the playhead is
// drawn every time.
class WaveformView : public QWidget {
    Q_OBJECT

public:
    explicit WaveformView(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // True while a file drag hovers over the empty face.
    bool isDraggingOver() const { return m_isDraggingOver; }

    // The time of the nearest page turn (also the first and the last frame) within one second of
    // the given time; the time itself when there is none. Of two equally near, the earlier wins.
    double snapToPageBoundary(double time) const;

    // The ruler's spacing of ticks, in seconds, for a strip of the given width.
    static double rulerInterval(double width, double duration);
    // A ruler label: the time in whole seconds as "mm:ss" (minutes are not carried into hours).
    static QString rulerLabel(double seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool hasWaveform() const;
    void selectAudioFile();
    bool handleAudioDrop(const QList<QUrl> &urls);
    void seekToPointer(double x);
    void setDraggingOver(bool on);

    void paintEmptyFace(QPainter &painter) const;
    void paintLoadedFace(QPainter &painter);
    void drawTimeRuler(QPainter &painter, QSizeF size, double duration) const;
    void drawBars(QPainter &painter, QSizeF size, const QList<float> &data,
                  const std::vector<QRgb> &colors) const;
    std::vector<QRgb> barColors() const;

    // Children and the sheet follow the state once a change is in (the notice comes before it).
    void syncWithState();
    void placeChildren();
    // Where the settings button sits: the top-right corner, 8 in.
    QRect settingsButtonRect() const;
    void syncAudioSettingsSheet();
    // The audio-settings sheet for this editor, shown while showAudioSettings is true.
    QDialog *makeAudioSettingsSheet();

    VideoEditorViewModel &m_vm;
    QProgressBar *m_progressBar;
    QToolButton *m_settingsButton;
    QPointer<QDialog> m_sheet;
    bool m_isDraggingOver = false;
    bool m_pressedOnDropZone = false;
    bool m_seeking = false;

    // The ruler and the bars as last drawn, and what they were drawn from.
    struct StaticLayer {
        QList<float> data;
        double duration = 0;
        QSize size;
        qreal devicePixelRatio = 0;
        QRgb accent = 0;
        std::vector<QRgb> colors;
        QImage image;
    };
    StaticLayer m_layer;
};
