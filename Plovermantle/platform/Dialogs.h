#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <type_traits>

// Open and save panels and alerts, asked for by the core without knowing about widgets. The window
// installs the Qt implementation; tests install ScriptedDialogs and script the answers.
namespace platform {

struct FileType {
    QString name;           // "QuickTime-videó"
    QStringList extensions; // {"mov"}

    bool operator==(const FileType &) const = default;
};

struct SavePanelRequest {
    QString title;
    QString message;
    QString proposedName;
    QList<FileType> types;
    bool canCreateDirectories = true;

    bool operator==(const SavePanelRequest &) const = default;
};

struct OpenPanelRequest {
    QString title;
    QString message;
    QList<FileType> types;
    bool allowsMultipleSelection = false;

    bool operator==(const OpenPanelRequest &) const = default;
};

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
    QString title;
    QString text;
    AlertStyle style = AlertStyle::informational;
    QStringList buttons; // in the order they are shown; the first is the default
};

// A panel does not block: the project may change while it is open, so a completion checks again
// whatever the request needed. Equal requests are one panel: a request equal to a panel still open
// opens no other but brings that one to the front, and is itself answered as cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The answer is an absolute path, or none when the user cancelled. The callback may run before
    // or after the call returns; callers must not rely on either.
    virtual void runSavePanel(const SavePanelRequest &request,
                              std::function<void(std::optional<QString>)> done) = 0;
    // The chosen absolute paths; empty when the user cancelled.
    virtual void runOpenPanel(const OpenPanelRequest &request, std::function<void(QStringList)> done) = 0;
    // Closes the save panel still open for an equal request and answers it as cancelled, as if the
    // user had cancelled it: what it was opened for is gone. Nothing when no such panel is open.
    virtual void closeSavePanel(const SavePanelRequest &request) = 0;
    // Modal: the index of the pressed button, or -1 when the alert was closed without one.
    virtual int runAlert(const AlertRequest &request) = 0;
};

// Answers from queues filled by a test, and a record of every request. An empty queue answers as a
// user who cancels (and closes alerts). With holdPanels set, a panel stays open, as the window's
// do, until the test answers it, and the test may change the project under it meanwhile; a request
// equal to a panel still open is counted in raisedPanels and answered as cancelled; a panel closed
// by its caller is counted in closedPanels.
class ScriptedDialogs : public Dialogs {
public:
    std::deque<std::optional<QString>> saveAnswers;
    std::deque<QStringList> openAnswers;
    std::deque<int> alertAnswers;

    QList<SavePanelRequest> savePanels;
    QList<OpenPanelRequest> openPanels;
    QList<AlertRequest> alerts;

    bool holdPanels = false;
    int raisedPanels = 0;
    int closedPanels = 0;

    void runSavePanel(const SavePanelRequest &request,
                      std::function<void(std::optional<QString>)> done) override {
        savePanels.append(request);
        if (holdPanels) {
            hold(m_heldSavePanels, request, std::move(done));
            return;
        }
        done(takeAnswer(saveAnswers, std::optional<QString>()));
    }
    void runOpenPanel(const OpenPanelRequest &request, std::function<void(QStringList)> done) override {
        openPanels.append(request);
        if (holdPanels) {
            hold(m_heldOpenPanels, request, std::move(done));
            return;
        }
        done(takeAnswer(openAnswers, QStringList()));
    }
    void closeSavePanel(const SavePanelRequest &request) override {
        const auto held = std::find_if(m_heldSavePanels.begin(), m_heldSavePanels.end(),
                                       [&](const auto &panel) { return panel.request == request; });
        if (held == m_heldSavePanels.end())
            return;
        std::function<void(std::optional<QString>)> done = std::move(held->done);
        m_heldSavePanels.erase(held);
        ++closedPanels;
        done(std::nullopt);
    }
    int runAlert(const AlertRequest &request) override {
        alerts.append(request);
        return takeAnswer(alertAnswers, -1);
    }

    // The panels held open, save and open panels together.
    qsizetype openPanelCount() const { return qsizetype(m_heldSavePanels.size() + m_heldOpenPanels.size()); }
    // Confirms (a path, files) or cancels (none, empty) the oldest save or open panel held open;
    // false when none is.
    bool answerSavePanel(std::optional<QString> answer) {
        return answerOldest(m_heldSavePanels, std::move(answer));
    }
    bool answerOpenPanel(QStringList answer) { return answerOldest(m_heldOpenPanels, std::move(answer)); }

private:
    template <typename Request, typename Answer> struct Held {
        Request request;
        std::function<void(Answer)> done;
    };
    template <typename Answer> static Answer takeAnswer(std::deque<Answer> &queue, Answer none) {
        Answer answer = std::move(none);
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
        return answer;
    }
    // A cancel answers with the empty answer (no path, no files).
    template <typename Request, typename Answer>
    void hold(std::deque<Held<Request, Answer>> &held, const Request &request,
              std::type_identity_t<std::function<void(Answer)>> done) {
        for (const Held<Request, Answer> &panel : held)
            if (panel.request == request) {
                ++raisedPanels;
                done(Answer());
                return;
            }
        held.push_back({request, std::move(done)});
    }
    template <typename Request, typename Answer>
    static bool answerOldest(std::deque<Held<Request, Answer>> &held, std::type_identity_t<Answer> answer) {
        if (held.empty())
            return false;
        // Closed before it answers: the completion may open the same panel again.
        std::function<void(Answer)> done = std::move(held.front().done);
        held.pop_front();
        done(std::move(answer));
        return true;
    }

    std::deque<Held<SavePanelRequest, std::optional<QString>>> m_heldSavePanels;
    std::deque<Held<OpenPanelRequest, QStringList>> m_heldOpenPanels;
};

} // namespace platform
