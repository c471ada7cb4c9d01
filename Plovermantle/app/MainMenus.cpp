#include "app/MainMenus.h"

#include "app/Commands.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction *addCommandItem(QMenu *menu, const QString &text, Command command, CommandCenter &center,
                        const QList<QKeySequence> &shortcuts = {}) {
    QAction *action = menu->addAction(text);
    action->setObjectName(commandName(command));
    action->setShortcuts(shortcuts);
    // Our own items must not be merged into a platform's standard places under other names.
    action->setMenuRole(QAction::NoRole);
    QObject::connect(action, &QAction::triggered, &center, [&center, command] { center.post(command); });
    return action;
}

} // namespace

void installMenuCommands(QMenuBar *menuBar, CommandCenter &center) {
    QMenu *appMenu = menuBar->addMenu(QStringLiteral("Plovermantle"));
    addCommandItem(appMenu, QStringLiteral("Névjegy"), Command::showAbout, center);
    appMenu->addSeparator();
    addCommandItem(appMenu, QStringLiteral("Beállítások..."), Command::openSettings, center,
                   {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    appMenu->addSeparator();
    // The standard quit item of the application menu; quitting saves the project on its way out.
    QAction *quit = appMenu->addAction(QStringLiteral("Kilépés"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcuts(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu *fileMenu = menuBar->addMenu(QStringLiteral("Fájl"));
    addCommandItem(fileMenu, QStringLiteral("Új projekt"), Command::newProject, center,
                   {QKeySequence(Qt::CTRL | Qt::Key_N)});
    addCommandItem(fileMenu, QStringLiteral("Projekt mentése"), Command::saveProject, center,
                   {QKeySequence(Qt::CTRL | Qt::Key_S)});
    addCommandItem(fileMenu, QStringLiteral("Mentés más néven..."), Command::saveProjectAs, center,
                   {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S)});
    addCommandItem(fileMenu, QStringLiteral("Projekt betöltése..."), Command::loadProject, center,
                   {QKeySequence(Qt::CTRL | Qt::Key_O)});

    QMenu *playbackMenu = menuBar->addMenu(QStringLiteral("Lejátszás"));
    // The bare space bar: no modifier at all, so Ctrl+Space and Shift+Space are not this item.
    addCommandItem(playbackMenu, QStringLiteral("Play / Pause"), Command::togglePlayback, center,
                   {QKeySequence(Qt::Key_Space)});

    QMenu *pagesMenu = menuBar->addMenu(QStringLiteral("Képek"));
    // The Mac's Delete key is Backspace here; the forward Delete key is the same command.
    addCommandItem(pagesMenu, QStringLiteral("Összes kép törlése"), Command::deleteAllImages, center,
                   {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Backspace),
                    QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Delete)});
    pagesMenu->addSeparator();
    addCommandItem(pagesMenu, QStringLiteral("Álló képek törlése"), Command::deletePortraitImages, center);
    addCommandItem(pagesMenu, QStringLiteral("Fekvő képek törlése"), Command::deleteLandscapeImages, center);
}
