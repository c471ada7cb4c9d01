#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// One timer, restarted by every request: a burst of changes gives one write, one delay after the
// last of them. It belongs to the state object, so it never fires at an editor that is gone.
void VideoEditorViewModel::scheduleAutoSave() {
    ++m_autoSaveRequestCount;
    if (!m_autoSaveTimer) {
        m_autoSaveTimer = std::make_unique<QTimer>();
        m_autoSaveTimer->setSingleShot(true);
        // A coarse timer may fire up to 5 % early; the write is promised after the full delay.
        m_autoSaveTimer->setTimerType(Qt::PreciseTimer);
        connect(m_autoSaveTimer.get(), &QTimer::timeout, this, [this] { autoSaveProject(); });
    }
    m_autoSaveTimer->start(m_autoSaveDelay); // restarts a pending count
}

QString VideoEditorViewModel::getAutoSavePath() const {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = base + QStringLiteral("/Plovermantle");
    // A failure shows in the write that follows.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/autosave.plv");
}

void VideoEditorViewModel::autoSaveProject() {
    if (!m_audioURL && m_images.isEmpty()) {
        platform::logLine(QStringLiteral("[AutoSave] Nincs mit menteni"));
        return;
    }
    const QString path = getAutoSavePath();
    platform::logLine(QStringLiteral("[AutoSave] Mentés ide: ") + path);
    saveProjectToFileSync(path);
}

void VideoEditorViewModel::autoLoadProject() {
    const QString path = getAutoSavePath();
    if (!QFileInfo::exists(path)) {
        platform::logLine(QStringLiteral("[AutoLoad] Nincs mentett projekt"));
        return;
    }
    platform::logLine(QStringLiteral("[AutoLoad] Betöltés innen: ") + path);
    loadProjectJSON(path);
}
