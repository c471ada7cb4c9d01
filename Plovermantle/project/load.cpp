#include "model/VideoEditorViewModel.h"

#include "platform/Log.h"
#include "project/ProjectRestore.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {
// Paths in a project file come from anywhere: only an absolute path of an existing regular file is
// opened, anything else counts as missing.
bool isUsableFile(const QString &path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile();
}

std::optional<VideoEditorViewModel::ProjectJSON> readProject(const QString &path) {
    if (!isUsableFile(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return VideoEditorViewModel::ProjectJSON::decode(file.readAll());
}

std::optional<int> pageNumberOf(std::optional<qint64> n) {
    if (!n)
        return std::nullopt;
    return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The page an entry of the file stands for, built again from its file; none when the file is
// missing or unreadable or the page does not exist.
std::optional<ImageItem> rebuildPage(const VideoEditorViewModel::ImagePathInfo &info) {
    if (!isUsableFile(info.path))
        return std::nullopt;
    if (info.path.toLower().endsWith(QStringLiteral(".pdf")))
        return std::nullopt; // PDF pages: rendered by the page sources
    QImageReader reader(info.path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    ImageItem item;
    item.image = PageImage::fromImage(std::move(image));
    item.url = info.path;
    item.pageNumber = pageNumberOf(info.pageNumber);
    return item;
}
} // namespace

void VideoEditorViewModel::loadProjectDialog() {
    platform::OpenPanelRequest request;
    request.title = QStringLiteral("Projekt betöltése");
    request.types = {platform::FileType{QStringLiteral("Plovermantle projekt"), {QStringLiteral("plv")}}};
    request.allowsMultipleSelection = false;
    QPointer<VideoEditorViewModel> self(this);
    dialogs().runOpenPanel(request, [self](QStringList chosen) {
        if (chosen.isEmpty() || chosen.first().isEmpty() || !self)
            return;
        self->loadProject(chosen.first());
    });
}

void VideoEditorViewModel::loadProject(const QString &from) {
    if (!readProject(from)) {
        platform::logLine(QStringLiteral("[Load] Ismeretlen formátum, skip"));
        return;
    }
    loadProjectJSON(from);
}

void VideoEditorViewModel::loadProjectJSON(const QString &from) {
    platform::logLine(QStringLiteral("[Load] Projekt betöltés: ") + from);
    std::optional<ProjectJSON> project = readProject(from);
    if (!project) {
        platform::logLine(QStringLiteral("[Load] Hiba: nem sikerült beolvasni"));
        return;
    }

    // Reset. Whatever an earlier load still has in flight belongs to that project.
    dropPendingRestore();
    const quint64 generation = m_projectGeneration;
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

    // Settings.
    setStartSilenceDuration(project->startSilence);
    setEndSilenceDuration(project->endSilence);
    setTransitionDuration(project->transitionDuration.value_or(0.5));
    setVolumeBoost(project->volumeBoost.value_or(100.0));
    if (project->videoFormat)
        if (const std::optional<VideoFormat> format = VideoFormat::fromRawValue(*project->videoFormat))
            setVideoFormat(*format);
    if (project->fillColorR && project->fillColorG && project->fillColorB) {
        const std::array<double, 3> rgb{*project->fillColorR, *project->fillColorG, *project->fillColorB};
        // A QColor holds 0 ... 1; the file's own values are kept to be written back.
        const auto channel = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
        const QColor color = QColor::fromRgbF(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 1.0f);
        setFillColor(color);
        m_fillColorFromFile = rgb;
        m_fillColorMadeFromFile = color;
        m_frameManager->setDefaultFillColor(color);
    }

    // Pages. Entries that cannot be rebuilt leave no page; frames follow their pages to the new
    // positions, and frames of a lost page become unassigned.
    const qsizetype filePageCount = project->imagePaths.size();
    std::vector<std::optional<qint64>> newPosition(static_cast<size_t>(filePageCount));
    for (qsizetype k = 0; k < filePageCount; ++k) {
        std::optional<ImageItem> item = rebuildPage(project->imagePaths[k]);
        if (!item)
            continue;
        newPosition[size_t(k)] = m_images.size();
        appendImage(std::move(*item));
    }

    // Audio.
    const std::optional<QString> audio =
        project->originalAudioPath ? project->originalAudioPath : project->audioPath;
    if (!audio) {
        platform::logLine(
            QStringLiteral("[Load] Projekt betöltve (audio nélkül): %1 kép").arg(m_images.size()));
        return;
    }
    if (!isUsableFile(*audio))
        return;

    auto restore = std::make_shared<PendingRestore>();
    restore->generation = generation;
    restore->currentTime = project->currentTime;
    restore->startSilence = project->startSilence;
    restore->endSilence = project->endSilence;
    restore->frames = std::move(project->frames);
    for (FrameJSON &frame : restore->frames) {
        if (frame.imageIndex && *frame.imageIndex < 0)
            frame.imageIndex.reset();
        else if (frame.imageIndex && *frame.imageIndex < filePageCount)
            frame.imageIndex = newPosition[size_t(*frame.imageIndex)];
        // An index beyond the file's pages named no page when it was saved and names none now.
    }
    m_pendingRestore = restore;
    // The audio load and its end: joined with the audio processing.
}

void VideoEditorViewModel::dropPendingRestore() {
    ++m_projectGeneration;
    m_pendingRestore.reset();
}

void VideoEditorViewModel::restorePendingPageTurns(quint64 generation) {
    if (!m_pendingRestore || m_pendingRestore->generation != generation)
        return; // overtaken by another load or a new project
    const std::shared_ptr<PendingRestore> restore = std::move(m_pendingRestore);

    emit objectWillChange();
    const qint64 count = m_frameManager->getFrameCount();
    const qint64 toWrite = std::min<qint64>(count, qint64(restore->frames.size()));
    for (qint64 i = 0; i < toWrite; ++i) {
        const FramePtr frame = m_frameManager->getFrame(i);
        if (!frame)
            continue;
        const FrameJSON &saved = restore->frames[size_t(i)];
        PageImagePtr image;
        if (saved.imageIndex && *saved.imageIndex < m_images.size())
            image = m_images[qsizetype(*saved.imageIndex)].image;
        frame->update([&](FrameValues &v) {
            v.assignedImageIndex = saved.imageIndex;
            v.bgImageX = saved.x;
            v.bgImageY = saved.y;
            v.bgImageWidth = saved.w;
            v.bgImageHeight = saved.h;
            if (image)
                v.bgImage = image;
        });
    }
    platform::logLine(QStringLiteral("[Load] Projekt betöltve: %1 kép, %2 frame")
                          .arg(m_images.size())
                          .arg(restore->frames.size()));
}
