#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>

class QApplication;
class QWidget;
class VideoEditorViewModel;

// The application's answers to its own life: shortly after launch the main window fills the usable
// area of the screen, closing the last window quits, and quitting saves the project to the
// autosave file through the editor that the root view handed over.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr auto kWindowSizingDelay = std::chrono::milliseconds(100);

    explicit AppDelegate(QObject *parent = nullptr);

    // Makes this the delegate of the application: the callbacks below are wired to its signals.
    void install(QApplication &app);

    // The editor to save at quit. Set by the root view each time it appears, never cleared. The
    // window owns the editor and outlives the save at quit, so the reference need not own it; a
    // guarded pointer keeps a quit after the window was destroyed from touching a dead editor.
    static QPointer<VideoEditorViewModel> viewModel;

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // Sizes the first window once, kWindowSizingDelay after the call.
    void applicationDidFinishLaunching();
    // The synchronous save at quit: the file is complete when this returns.
    void applicationWillTerminate();

    // The sizing step itself: the first visible top-level window, or none.
    static QWidget *firstWindow();
    static void sizeFirstWindowToScreen();
};
