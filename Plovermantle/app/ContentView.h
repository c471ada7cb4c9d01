#pragma once

#include "app/Commands.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <memory>

class PreviewArea;
class ProgressOverlay;
class ResizableSplitView;
class VideoEditorViewModel;

// The content of the main window. It owns the window's one editor for its whole life, lays out
// the sidebar and the editor area (preview, waveform, controls) in the split view over a dark
// background, shows the progress card while a project is saved or a video exported, loads the
// autosave file when it first appears, and turns each menu command into one operation of the
// editor. It decides nothing itself: the operations do.
//
// Its minimum size is 1400 x 800 wherever the screen has room for that. On a smaller screen the
// minimum shrinks to what the screen's free area leaves (the window fits it), the preview gives up
// its height first, and only where even the waveform and the controls do not fit does the editor
// area scroll, so that every control can still be reached.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1400, 800};
    static constexpr int kWaveformHeight = 120;
    // The least the preview keeps before the editor area starts to scroll.
    static constexpr int kMinimumPreviewHeight = 160;

    // The minimum size on a screen whose free area is `available`, when the window around this
    // view (frame, menu bar) takes `chrome` of it.
    static QSize minimumSizeFor(QSize available, QSize chrome);

    explicit ContentView(QWidget *parent = nullptr);
    ~ContentView() override;

    VideoEditorViewModel &viewModel() const { return *m_viewModel; }
    bool didAutoLoad() const { return m_didAutoLoad; }

    ResizableSplitView *splitView() const { return m_split; }
    PreviewArea *previewArea() const { return m_preview; }
    ProgressOverlay *progressOverlay() const { return m_overlay; }

    // One command, one operation of the editor, whoever posted it.
    void handleCommand(Command command);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildEditorArea();
    // What this view shows, read once a change of the editor is in.
    void sync();
    // The minimum size for the screen the window is on now; again whenever that screen, its free
    // area or the window's frame changes.
    void fitMinimumToScreen();
    void followScreen();

    std::unique_ptr<VideoEditorViewModel> m_viewModel;
    bool m_didAutoLoad = false;
    ResizableSplitView *m_split = nullptr;
    PreviewArea *m_preview = nullptr;
    ProgressOverlay *m_overlay = nullptr;
    QWidget *m_watchedWindow = nullptr;
    QPointer<QScreen> m_screen;
};
