#pragma once

class CommandCenter;
class QMenuBar;

// The menu bar of the main window. Every item of ours posts one command and does nothing else; no
// item is ever disabled, whatever the editor holds: the operation a command reaches decides.
//
// Menus, left to right: the application menu ("Plovermantle": "Névjegy", "Beállítások...", and the
// standard quit item), "Fájl", "Lejátszás", "Képek". Shortcuts use Ctrl where a Mac uses Command.
void installMenuCommands(QMenuBar *menuBar, CommandCenter &center);
