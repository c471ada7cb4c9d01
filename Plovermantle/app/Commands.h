#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>

// The ten menu commands. A menu item only posts its command; the root view turns each one into one
// operation of the editor. Nothing else posts or observes them, and none carries a payload.
enum class Command {
    newProject,
    saveProject,
    saveProjectAs,
    loadProject,
    openSettings,
    showAbout,
    deleteAllImages,
    deletePortraitImages,
    deleteLandscapeImages,
    togglePlayback,
};

inline constexpr std::array<Command, 10> kAllCommands = {
    Command::newProject,      Command::saveProject,          Command::saveProjectAs,
    Command::loadProject,     Command::openSettings,         Command::showAbout,
    Command::deleteAllImages, Command::deletePortraitImages, Command::deleteLandscapeImages,
    Command::togglePlayback,
};

// The command's name, equal to its constant's name ("newProject", ...).
QString commandName(Command command);
std::optional<Command> commandFromName(const QString &name);

// Carries posted commands to whoever listens. Posting from another thread is allowed: a receiver
// living on the main thread gets the command there, queued, through the ordinary connection rules.
class CommandCenter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The process-wide centre the menus post to and the root view listens to.
    static CommandCenter &defaultCenter();

    void post(Command command) { emit commandPosted(command); }

signals:
    void commandPosted(Command command);
};

Q_DECLARE_METATYPE(Command)
