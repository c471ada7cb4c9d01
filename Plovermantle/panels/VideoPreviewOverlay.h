#pragma once

#include <QWidget>

class VideoEditorViewModel;

// Drawn over the preview picture: a thin white border, the output size in the top trailing corner
// and, while a recording runs, a red "REC" badge in the top leading corner. It takes no input:
// the pointer passes through it.
class VideoPreviewOverlay : public QWidget {
    Q_OBJECT

public:
    explicit VideoPreviewOverlay(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    // "1920×1080" or "1080×1920", after the format.
    QString sizeText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideoEditorViewModel &m_vm;
};
