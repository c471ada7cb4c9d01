#pragma once

#include "platform/Dialogs.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QFileDialog;
class QMessageBox;
class QWidget;

// The window's panels and alerts: Qt's file dialog for the save and open panels, a message box for
// alerts. A panel is a window of its own that blocks nothing: the call returns at once, playback
// and a recording go on, and the completion runs later on the main thread, once, when the panel is
// confirmed or cancelled (never, when the window goes first). A request equal to a panel still
// open raises that panel and is answered as cancelled; a panel its caller closes is answered as
// cancelled too, later, as a user's cancel is. Alerts are modal and answer before the call
// returns. The panels remember the last folder one was confirmed in, for the next panel.
class QtDialogs : public platform::Dialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr);

    void runSavePanel(const platform::SavePanelRequest &request,
                      std::function<void(std::optional<QString>)> done) override;
    void runOpenPanel(const platform::OpenPanelRequest &request,
                      std::function<void(QStringList)> done) override;
    void closeSavePanel(const platform::SavePanelRequest &request) override;
    // The index of the pressed button; -1 when the alert was closed or escaped without one.
    int runAlert(const platform::AlertRequest &request) override;

    // The dialogs as shown, built but not run.
    std::unique_ptr<QFileDialog> makeSavePanel(const platform::SavePanelRequest &request) const;
    std::unique_ptr<QFileDialog> makeOpenPanel(const platform::OpenPanelRequest &request) const;
    std::unique_ptr<QMessageBox> makeAlert(const platform::AlertRequest &request) const;

    // Name filters for the file types, "QuickTime-videó (*.mov)"; none for no types (any file).
    static QStringList nameFilters(const QList<platform::FileType> &types);

private:
    template <typename Request> struct ShownPanel {
        Request request;
        QPointer<QFileDialog> dialog;
    };
    // Brings the panel still open for an equal request to the front; false when there is none.
    template <typename Request>
    static bool raiseShown(std::vector<ShownPanel<Request>> &shown, const Request &request);
    // Shows the panel without blocking and hands the confirmed files to the completion.
    QFileDialog *showPanel(std::unique_ptr<QFileDialog> panel,
                           std::function<void(std::optional<QStringList>)> done);

    QPointer<QWidget> m_parent;
    // Shared with the open panels, which may answer after these dialogs are gone.
    std::shared_ptr<QString> m_lastFolder;
    std::vector<ShownPanel<platform::SavePanelRequest>> m_shownSavePanels;
    std::vector<ShownPanel<platform::OpenPanelRequest>> m_shownOpenPanels;
};
