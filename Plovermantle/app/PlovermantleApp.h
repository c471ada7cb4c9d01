#pragma once

#include <QMainWindow>
#include <memory>

class AppDelegate;
class ContentView;
class QApplication;

// The application: its delegate, and its one scene, the main window holding the root view with
// the menu commands. main() builds it, runs the event loop, and takes it down so that quitting
// during an audio load or an export neither crashes nor hangs.
class PlovermantleApp {
public:
    PlovermantleApp();
    ~PlovermantleApp();

    // The process entry: the whole run of the application. Returns the event loop's exit code.
    static int main(int argc, char **argv);

    // Installs the delegate on the application (quit with the last window, save at quit, size the
    // window after launch).
    void installDelegate(QApplication &app);

    QMainWindow &window() const { return *m_window; }
    ContentView &contentView() const { return *m_contentView; }
    AppDelegate &delegate() const { return *m_delegate; }

    // The look of the whole application: a dark palette under the platform-neutral style.
    static void applyDarkAppearance(QApplication &app);

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QMainWindow> m_window;
    ContentView *m_contentView;
};
