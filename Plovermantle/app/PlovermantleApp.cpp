#include "app/PlovermantleApp.h"

#include "app/AppDelegate.h"
#include "app/Commands.h"
#include "app/ContentView.h"
#include "app/MainMenus.h"
#include "platform/Dispatch.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QPalette>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTranslator>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void writeSignalByte(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// A terminal's Ctrl+C or the session's end quits like the quit item: through the event loop, so
// the project is saved and background work ends before the process does. The handler itself only
// writes a byte; the event loop does the rest.
void quitOnTerminationSignals(QApplication &app) {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

} // namespace

PlovermantleApp::PlovermantleApp()
    : m_delegate(std::make_unique<AppDelegate>())
    , m_window(std::make_unique<QMainWindow>()) {
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Plovermantle"));
    m_contentView = new ContentView;
    m_window->setCentralWidget(m_contentView);
    installMenuCommands(m_window->menuBar(), CommandCenter::defaultCenter());
}

PlovermantleApp::~PlovermantleApp() = default;

void PlovermantleApp::installDelegate(QApplication &app) {
    m_delegate->install(app);
}

void PlovermantleApp::applyDarkAppearance(QApplication &app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    const QColor window = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    const QColor base = QColor::fromRgbF(0.16f, 0.16f, 0.16f);
    const QColor button = QColor::fromRgbF(0.22f, 0.22f, 0.22f);
    const QColor text = QColor(235, 235, 235);
    const QColor accent = QColor(10, 132, 255);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    app.setPalette(palette);
}

int PlovermantleApp::main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plovermantle"));
    QApplication::setApplicationDisplayName(QStringLiteral("Plovermantle"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    applyDarkAppearance(app);
    // The editor speaks Hungarian whatever the desktop's language: Qt's own dialogs too.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Hungarian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    quitOnTerminationSignals(app);

    int result = 0;
    {
        PlovermantleApp scene;
        scene.installDelegate(app);
        scene.window().show();
        result = app.exec();
        // The save at quit has run (aboutToQuit). Taking the window down takes the editor with
        // it, which tells a running export to stop; audio work in flight holds the editor weakly.
    }
    // Background jobs may still post their last steps: let them end while the application exists.
    platform::waitForBackgroundWork();
    return result;
}
