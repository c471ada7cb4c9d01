#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"

#include <QPointer>
#include <QtGlobal>
#include <algorithm>
#include <utility>

void VideoEditorViewModel::resetProjectContents() {
    emit projectWillBeReplaced();
    closeProjectSavePanels();
    pause();
    // A load still under way belongs to the project being left: neither its audio nor its restore
    // may reach the next one. Dropped before the timeline is emptied.
    supersedeAudioLoads();
    dropPendingRestore();
    setImages({});
    setAudioURL(std::nullopt);
    m_audioPlayer.reset();
    m_frameManager->clear();
    setCurrentTime(0.0);
    setDuration(0.0);
    setWaveformData({});
    setIsRecording(false);
    setSelectedImageIndex(std::nullopt);
    setSelectedImageIndices({});
}

void VideoEditorViewModel::runProjectSavePanel(const platform::SavePanelRequest &request,
                                               std::function<void(std::optional<QString>)> done) {
    m_projectSavePanels.push_back({request, m_dialogs});
    QPointer<VideoEditorViewModel> self(this);
    const quint64 generation = m_projectGeneration;
    m_dialogs->runSavePanel(request, [self, generation, request,
                                      done = std::move(done)](std::optional<QString> chosen) {
        if (self) {
            std::vector<ProjectSavePanel> &open = self->m_projectSavePanels;
            const auto panel = std::find_if(open.begin(), open.end(),
                                            [&](const ProjectSavePanel &p) { return p.request == request; });
            if (panel != open.end())
                open.erase(panel);
            if (chosen && self->m_projectGeneration != generation) {
                platform::logLine(
                    QStringLiteral("[Panel] %1: a választott név egy azóta lecserélt projekthez tartozik, "
                                   "nem íródik semmi")
                        .arg(request.title));
                chosen.reset();
            }
        }
        done(std::move(chosen));
    });
}

void VideoEditorViewModel::closeProjectSavePanels() {
    // Taken first: a panel may answer inside the close, and its completion looks for its entry.
    const std::vector<ProjectSavePanel> open = std::exchange(m_projectSavePanels, {});
    for (const ProjectSavePanel &panel : open)
        if (const std::shared_ptr<platform::Dialogs> dialogs = panel.dialogs.lock())
            dialogs->closeSavePanel(panel.request);
}

void VideoEditorViewModel::newProject() {
    resetProjectContents();
    // Where the last playback started belongs to the old recording: the first stop of the new
    // project must not jump there.
    m_lastStartPlayPosition = 0.0;
    m_wasPaused = false;
    platform::logLine(QStringLiteral("[New] Új projekt létrehozva"));
}

void VideoEditorViewModel::openSettings() {
    platform::logLine(QStringLiteral("[Settings] Beállítások megnyitása..."));
}

void VideoEditorViewModel::showAbout() {
    platform::AlertRequest alert;
    alert.title = QStringLiteral("Plovermantle");
    alert.text =
        QStringLiteral("Verzió 1.0\n\nKotta videó készítő alkalmazás\nKészült Qt %1 keretrendszerrel")
            .arg(QLatin1String(QT_VERSION_STR));
    alert.style = platform::AlertStyle::informational;
    alert.buttons = {QStringLiteral("OK")};
    dialogs().runAlert(alert);
}
