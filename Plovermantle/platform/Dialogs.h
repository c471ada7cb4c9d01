#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// Open and save panels and alerts, asked for by the core without knowing about widgets. The window
// installs the Qt implementation; tests install ScriptedDialogs and script the answers.
namespace platform {

struct FileType {
    QString name;           // "QuickTime movie"
    QStringList extensions; // {"mov"}
};

struct SavePanelRequest {
    QString title;
    QString message;
    QString proposedName;
    QList<FileType> types;
    bool canCreateDirectories = true;
};

struct OpenPanelRequest {
    QString title;
    QString message;
    QList<FileType> types;
    bool allowsMultipleSelection = false;
};

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    QString title;
    QString text;
    AlertStyle style = AlertStyle::informational;
    QStringList buttons; // in the order they are shown; the first is the default
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The answer is an absolute path, or none when the user cancelled. The callback may run before
    // or after the call returns; callers must not rely on either.
    virtual void runSavePanel(const SavePanelRequest &request, std::function<void(std::optional<QString>)> done) = 0;
    // The chosen absolute paths; empty when the user cancelled.
    virtual void runOpenPanel(const OpenPanelRequest &request, std::function<void(QStringList)> done) = 0;
    // Modal: the index of the pressed button, or -1 when the alert was closed without one.
    virtual int runAlert(const AlertRequest &request) = 0;
};

// Answers from queues filled by a test, and a record of every request. An empty queue answers as a
// user who cancels (and closes alerts).
class ScriptedDialogs : public Dialogs {
public:
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<QStringList> openAnswers;
    std::deque<int> alertAnswers;

    QList<SavePanelRequest> savePanels;
    QList<OpenPanelRequest> openPanels;
    QList<AlertRequest> alerts;

    void runSavePanel(const SavePanelRequest &request, std::function<void(std::optional<QString>)> done) override {
        savePanels.append(request);
        std::optional<QString> answer;
        if (!saveAnswers.empty()) {
            answer = saveAnswers.front();
            saveAnswers.pop_front();
        }
        done(answer);
    }
    void runOpenPanel(const OpenPanelRequest &request, std::function<void(QStringList)> done) override {
        openPanels.append(request);
        QStringList answer;
        if (!openAnswers.empty()) {
            answer = openAnswers.front();
            openAnswers.pop_front();
        }
        done(answer);
    }
    int runAlert(const AlertRequest &request) override {
        alerts.append(request);
        if (alertAnswers.empty())
            return -1;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
};

} // namespace platform
