#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"

#include <QtGlobal>

void VideoEditorViewModel::resetProjectContents() {
    emit projectWillBeReplaced();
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
