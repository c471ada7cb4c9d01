#include "model/VideoEditorViewModel.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"
#include "project/ProjectRestore.h"

namespace {
// The sRGB components of a colour as doubles; white when there is no colour to convert.
std::array<double, 3> srgbComponents(const QColor &color) {
    if (!color.isValid())
        return {1.0, 1.0, 1.0};
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    if (rgb.spec() == QColor::ExtendedRgb)
        return {double(rgb.redF()), double(rgb.greenF()), double(rgb.blueF())};
    // Computed from the 16-bit channels in double: a float would add digits of its own.
    const QRgba64 c = rgb.rgba64();
    return {c.red() / 65535.0, c.green() / 65535.0, c.blue() / 65535.0};
}
} // namespace

void VideoEditorViewModel::saveProject() {
    if (!m_audioURL && m_images.isEmpty())
        return;
    platform::SavePanelRequest request;
    request.title = QStringLiteral("Projekt mentése");
    request.proposedName = QStringLiteral("project.plv");
    request.canCreateDirectories = true; // no types: the name is taken exactly as typed
    QPointer<VideoEditorViewModel> self(this);
    runProjectSavePanel(request, [self](std::optional<QString> chosen) {
        if (!chosen || chosen->isEmpty() || !self)
            return;
        VideoEditorViewModel *vm = self.data();
        // Emptied while the panel was open: an empty project would take the place of whatever
        // file was chosen.
        if (!vm->m_audioURL && vm->m_images.isEmpty()) {
            platform::logLine(QStringLiteral("[Save] Nincs mit menteni"));
            return;
        }
        vm->setIsSavingProject(true);
        vm->setSavingProgress(0.5);
        vm->saveProjectToFileSync(*chosen);
        platform::postToMain(vm, [vm] {
            vm->setIsSavingProject(false);
            vm->setSavingProgress(1.0);
        });
    });
}

void VideoEditorViewModel::saveProjectAs() {
    saveProject();
}

VideoEditorViewModel::ProjectJSON VideoEditorViewModel::makeProjectJSON() const {
    ProjectJSON p;
    p.audioPath = m_audioURL;
    p.originalAudioPath = m_originalAudioURL;
    p.imagePaths.reserve(m_images.size());
    for (const ImageItem &item : m_images)
        p.imagePaths.append({item.url, item.pageNumber, item.pairedPageNumber});

    if (m_pendingRestore) {
        // The project's audio is still loading: its page turns are not on the timeline yet, and
        // writing the empty timeline would lose them.
        p.frames = m_pendingRestore->saved.frames;
        if (!p.audioPath && !p.originalAudioPath) {
            // The recording could not be found: the file keeps pointing at it.
            p.audioPath = m_pendingRestore->saved.audioPath;
            p.originalAudioPath = m_pendingRestore->saved.originalAudioPath;
        }
        p.currentTime = m_pendingRestore->saved.currentTime;
        p.startSilence = m_pendingRestore->saved.startSilence;
        p.endSilence = m_pendingRestore->saved.endSilence;
    } else {
        const std::vector<FrameValues> frames = m_frameManager->snapshot();
        p.frames.reserve(frames.size());
        for (const FrameValues &f : frames)
            p.frames.push_back(
                {f.assignedImageIndex, f.bgImageX, f.bgImageY, f.bgImageWidth, f.bgImageHeight});
        p.currentTime = m_currentTime;
        // The frames of a loaded recording were recorded against the silences of its processed
        // file; settings changed in the sheet but not applied would shift them on the next load.
        p.startSilence = m_audioURL ? m_previousStartSilence : m_startSilenceDuration;
        p.endSilence = m_audioURL ? m_previousEndSilence : m_endSilenceDuration;
    }
    // A merged page is saved as the file of its first source, and a reload shows that page alone:
    // its frames are saved where the placement puts that page, so that none is drawn out of shape.
    std::vector<std::optional<Placement>> reloadedPlacements(size_t(m_images.size()));
    bool merged = false;
    for (qsizetype k = 0; k < m_images.size(); ++k)
        if (const auto size = m_reloadedSizes.find(m_images[k].id); size != m_reloadedSizes.end()) {
            reloadedPlacements[size_t(k)] = computePlacementRect(size->second, canvasSize());
            merged = true;
        }
    if (merged)
        for (FrameJSON &frame : p.frames)
            if (frame.imageIndex && *frame.imageIndex >= 0 && *frame.imageIndex < m_images.size())
                if (const std::optional<Placement> &placement = reloadedPlacements[size_t(*frame.imageIndex)])
                    frame.setPlacement(*placement);
    p.duration = m_pendingRestore && m_duration <= 0 ? m_pendingRestore->saved.duration : m_duration;
    p.transitionDuration = m_transitionDuration;
    p.volumeBoost = m_volumeBoost;
    p.videoFormat = m_videoFormat.rawValue();

    const std::array<double, 3> rgb = m_fillColorFromFile && m_fillColor == m_fillColorMadeFromFile
                                          ? *m_fillColorFromFile
                                          : srgbComponents(m_fillColor);
    p.fillColorR = rgb[0];
    p.fillColorG = rgb[1];
    p.fillColorB = rgb[2];
    return p;
}

void VideoEditorViewModel::saveProjectToFileSync(const QString &destURL) {
    QString error;
    const std::optional<QByteArray> text = makeProjectJSON().encode(&error);
    if (!text) {
        platform::logLine(QStringLiteral("[Save] Hiba: ") + error);
        return;
    }
    // Written beside the destination and renamed over it once every byte is known to be on the
    // disk: a write that fails, however late, leaves the old file whole.
    if (const std::optional<QString> failure = platform::SafeFile::write(destURL, *text)) {
        platform::logLine(QStringLiteral("[Save] Hiba: ") + *failure);
        return;
    }
    platform::logLine(
        QStringLiteral("[Save] Projekt mentve (JSON): %1 (%2 byte)").arg(destURL).arg(text->size()));
}
