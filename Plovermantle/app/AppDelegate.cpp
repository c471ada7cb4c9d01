#include "app/AppDelegate.h"

#include "model/VideoEditorViewModel.h"
#include "panels/WindowFrame.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

QPointer<VideoEditorViewModel> AppDelegate::viewModel;

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent) {}

void AppDelegate::install(QApplication &app) {
    app.setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(&app, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // Launching has finished once the event loop runs its first round.
    QTimer::singleShot(0, this, &AppDelegate::applicationDidFinishLaunching);
}

void AppDelegate::applicationDidFinishLaunching() {
    QTimer::singleShot(kWindowSizingDelay, this, &AppDelegate::sizeFirstWindowToScreen);
}

void AppDelegate::applicationWillTerminate() {
    if (viewModel)
        viewModel->autoSaveProject();
}

QWidget *AppDelegate::firstWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Menus, tooltips and the like are top-level too, but they are not windows of the app.
        if (widget->windowType() == Qt::Window && widget->isVisible())
            return widget;
    }
    return nullptr;
}

void AppDelegate::sizeFirstWindowToScreen() {
    QWidget *window = firstWindow();
    if (!window)
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return; // the window's own frame: nothing moves
    const QRect target = screen->availableGeometry();
    // The target is the whole frame, decorations included; geometry() is the inside of it.
    window->setGeometry(target.marginsRemoved(windowDecorations(*window)));
}
