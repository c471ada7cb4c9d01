/*
 * Turns commands into names and back, and creates the one shared centre. The switch is the single
 * source of the names; the reverse lookup runs through it.
 */
#include "app/Commands.h"

QString commandName(Command command) {
    switch (command) {
    case Command::newProject:
        return QStringLiteral("newProject");
    case Command::saveProject:
        return QStringLiteral("saveProject");
    case Command::saveProjectAs:
        return QStringLiteral("saveProjectAs");
    case Command::loadProject:
        return QStringLiteral("loadProject");
    case Command::openSettings:
        return QStringLiteral("openSettings");
    case Command::showAbout:
        return QStringLiteral("showAbout");
    case Command::deleteAllImages:
        return QStringLiteral("deleteAllImages");
    case Command::deletePortraitImages:
        return QStringLiteral("deletePortraitImages");
    case Command::deleteLandscapeImages:
        return QStringLiteral("deleteLandscapeImages");
    case Command::togglePlayback:
        return QStringLiteral("togglePlayback");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new constant lacks a name.
    return {};
}

std::optional<Command> commandFromName(const QString &name) {
    // Asking commandName keeps both directions in step. A command left out of kAllCommands would
    // have a name but never be found by it.
    for (Command command : kAllCommands)
        if (commandName(command) == name)
            return command;
    return std::nullopt;
}

CommandCenter &CommandCenter::defaultCenter() {
    // Queued deliveries across threads need the type known to the meta-object system.
    static const int registered = qRegisterMetaType<Command>();
    Q_UNUSED(registered);
    static CommandCenter center;
    return center;
}
