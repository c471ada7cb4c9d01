#pragma once

#include "app/Commands.h"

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
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1400, 800};
    static constexpr int kWaveformHeight = 120;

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
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildEditorArea();
    // What this view shows, read once a change of the editor is in.
    void sync();

    std::unique_ptr<VideoEditorViewModel> m_viewModel;
    bool m_didAutoLoad = false;
    ResizableSplitView *m_split = nullptr;
    PreviewArea *m_preview = nullptr;
    ProgressOverlay *m_overlay = nullptr;
};
