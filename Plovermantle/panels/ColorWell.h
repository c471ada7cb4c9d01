#pragma once

#include <QAbstractButton>
#include <QColorDialog>
#include <QPointer>

class VideoEditorViewModel;

// A small swatch of the canvas fill colour. A click opens the colour panel (no opacity), a window
// of its own that blocks nothing; a second click brings it to the front. The colour the user points
// at is written to fillColor at once, as a colour well does, and a cancelled panel puts back the
// colour it started with. A new project or a project load closes the panel and keeps the colour as
// it is: the colour it started with belongs to the project that is gone.
class ColorWell : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorWell(VideoEditorViewModel &viewModel, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {24, 24}; }
    // The open colour panel, or null.
    QColorDialog *colorPanel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPanel();
    // Closes the panel without putting anything back.
    void closePanelKeepingColor();

    VideoEditorViewModel &m_viewModel;
    QPointer<QColorDialog> m_panel;
};
