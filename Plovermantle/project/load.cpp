#include "model/VideoEditorViewModel.h"

#include "audio/AudioAnalysis.h"
#include "audio/SettingRange.h"
#include "platform/Log.h"
#include "platform/NumberFormat.h"
#include "platform/Parallel.h"
#include "platform/PdfDocument.h"
#include "platform/RegularFile.h"
#include "project/ProjectRestore.h"

#include <QFile>
#include <QFileInfo>
#include <map>

namespace {
// Paths in a project file come from anywhere: only an absolute path of an existing regular file is
// opened, anything else counts as missing.
bool isUsableFile(const QString &path) {
    return QFileInfo(path).isAbsolute() && platform::isRegularFile(path);
}

std::optional<VideoEditorViewModel::ProjectJSON> readProject(const QString &path) {
    if (!isUsableFile(path))
        return std::nullopt;
    QFile file(path);
    // The file of a day-long recording is a few hundred megabytes; anything far larger is no project
    // and is not read into memory.
    constexpr qint64 kMaxProjectFileBytes = 1LL << 30;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxProjectFileBytes)
        return std::nullopt;
    return VideoEditorViewModel::ProjectJSON::decode(file.readAll());
}

// An entry that cannot be rebuilt stays in the list as a page without pixels: it keeps its place,
// its file and its page numbers, so that every save writes it back and a load once the file is
// there again brings the page back. Its size is that of the rectangle its frames were given (a
// fitted page has its page's proportions), so that a new format or a recording places it as before;
// drawn, it shows only the fill colour.
ImageItem missingPage(const VideoEditorViewModel::ImagePathInfo &entry, QSizeF size) {
    ImageItem item;
    item.image = PageImage::withSize(QImage(), size);
    item.url = entry.path;
    item.pageNumber = entry.pageNumber;
    item.pairedPageNumber = entry.pairedPageNumber;
    return item;
}

// For every entry, the size of the first rectangle with an area among the frames shown on it.
std::vector<QSizeF> shownSizes(qsizetype entryCount,
                               const std::vector<VideoEditorViewModel::FrameJSON> &frames) {
    std::vector<QSizeF> sizes(static_cast<size_t>(entryCount));
    for (const VideoEditorViewModel::FrameJSON &frame : frames) {
        if (!frame.imageIndex || *frame.imageIndex < 0 || *frame.imageIndex >= entryCount)
            continue;
        QSizeF &size = sizes[size_t(*frame.imageIndex)];
        if (size.isEmpty() && frame.w > 0 && frame.h > 0)
            size = QSizeF(double(frame.w), double(frame.h));
    }
    return sizes;
}

// The pages the entries of a file stand for, built again from their files, in the order of the
// entries; none for an entry whose file is missing or unreadable or whose page does not exist.
// Every PDF file is opened once and its pages rendered together, spread over the cores.
struct RebuiltPage {
    std::optional<ImageItem> item;
    QString skipped; // why there is no item
};

std::vector<RebuiltPage> rebuildPages(const QList<VideoEditorViewModel::ImagePathInfo> &entries) {
    using VM = VideoEditorViewModel;
    struct Planned {
        platform::PdfDocument *document = nullptr; // none: an image file
        int left = 0;                              // 0-based pages of the document
        std::optional<int> right;
        qsizetype leftSlot = -1, rightSlot = -1; // positions in the document's rendered pages
    };
    struct Document {
        std::unique_ptr<platform::PdfDocument> pdf;
        QList<int> pages;
        QList<PageImagePtr> rendered;
    };
    std::map<QString, Document> documents;
    std::vector<std::optional<Planned>> plan(static_cast<size_t>(entries.size()));
    std::vector<RebuiltPage> pages(plan.size());

    for (qsizetype k = 0; k < entries.size(); ++k) {
        const VM::ImagePathInfo &entry = entries[k];
        QString &skipped = pages[size_t(k)].skipped;
        if (!isUsableFile(entry.path)) {
            skipped = QStringLiteral("nincs ilyen fájl");
            continue;
        }
        if (!isPdfPath(entry.path)) {
            plan[size_t(k)] = Planned{};
            continue;
        }
        Document &document = documents[entry.path];
        if (!document.pdf)
            document.pdf = platform::PdfDocument::open(entry.path);
        if (!document.pdf) {
            skipped = QStringLiteral("nem nyitható meg a PDF");
            continue;
        }
        const qint64 count = document.pdf->pageCount();
        const auto exists = [&](qint64 n) { return n >= 1 && n <= count; };
        const qint64 first = entry.pageNumber.value_or(1);
        if (!exists(first) || (entry.pairedPageNumber && !exists(*entry.pairedPageNumber))) {
            skipped = QStringLiteral("nincs ilyen oldal");
            continue;
        }
        Planned p;
        p.document = document.pdf.get();
        p.left = int(first - 1);
        p.leftSlot = document.pages.size();
        document.pages.append(p.left);
        if (entry.pairedPageNumber) {
            p.right = int(*entry.pairedPageNumber - 1);
            p.rightSlot = document.pages.size();
            document.pages.append(*p.right);
        }
        plan[size_t(k)] = p;
    }
    for (auto &[path, document] : documents)
        if (document.pdf)
            document.rendered = VM::renderPDFPages(*document.pdf, document.pages);
    const auto renderedOf = [&](const VM::ImagePathInfo &entry, qsizetype slot) {
        return documents.at(entry.path).rendered.value(slot);
    };

    // Image files are read, and pairs laid out, in parallel too; the pages themselves are made on
    // whatever thread and only handed back.
    platform::parallelFor(qsizetype(plan.size()), [&](qsizetype k) {
        if (!plan[size_t(k)])
            return;
        const Planned &p = *plan[size_t(k)];
        const VM::ImagePathInfo &entry = entries[k];
        PageImagePtr image;
        if (!p.document)
            image = VM::loadImageFile(entry.path);
        else if (!p.right)
            image = renderedOf(entry, p.leftSlot);
        else if (PageImagePtr left = renderedOf(entry, p.leftSlot), right = renderedOf(entry, p.rightSlot);
                 left && right)
            image = VM::mergeImagesHorizontally(left, right);
        if (!image) {
            pages[size_t(k)].skipped = QStringLiteral("nem olvasható");
            return;
        }
        ImageItem item;
        item.image = std::move(image);
        item.url = entry.path;
        item.pageNumber = entry.pageNumber;
        if (p.document)
            item.pairedPageNumber = entry.pairedPageNumber;
        pages[size_t(k)].item = std::move(item);
    });
    return pages;
}

// The page turns of a file were recorded against its own start silence. Cut to the settings' range,
// the music starts earlier in the processed audio, and the turns and the playhead move with it, as
// a change of the silences in the settings sheet moves them: the frames cut with the silence go.
// A silence longer than the frames themselves is none they were recorded against (a damaged file):
// they stay where they are.
void moveWithTheStartSilence(VideoEditorViewModel::ProjectJSON &project, double takenStart) {
    const double fileStart = audio::nonNegativeOrZero(project.startSilence);
    const qint64 shift = audio::frameShiftForSilenceChange(takenStart - fileStart, VideoEditorViewModel::FPS);
    if (shift >= 0)
        return;
    const QString line = QStringLiteral("[Load] Kezdő csend levágva: ") + platform::formatDouble(fileStart) +
                         QStringLiteral("s \u2192 ") + platform::formatDouble(takenStart) +
                         QStringLiteral("s");
    if (!project.frames.empty() &&
        !(fileStart * VideoEditorViewModel::FPS <= double(project.frames.size()))) {
        platform::logLine(line + QStringLiteral(", hosszabb a mentett frame-eknél: a lapozások maradnak"));
        return;
    }
    project.frames.erase(project.frames.begin(),
                         project.frames.begin() + std::min<qint64>(-shift, qint64(project.frames.size())));
    project.currentTime = std::max(0.0, project.currentTime - (fileStart - takenStart));
    platform::logLine(line + QStringLiteral(", a lapozások eltolva ") + QString::number(shift) +
                      QStringLiteral(" frame-mel"));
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

    resetProjectContents();
    const quint64 generation = m_projectGeneration;

    // Settings. The silences are taken as the settings sheet shows them: far past its range (a
    // damaged or hand-edited file) they would make a processed file of gigabytes and a timeline of
    // as many frames. What is taken is what the window shows, and so what the next save writes.
    const double takenStart = audio::kSilenceRange.clamp(project->startSilence);
    moveWithTheStartSilence(*project, takenStart);
    project->startSilence = takenStart;
    project->endSilence = audio::kSilenceRange.clamp(project->endSilence);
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
        // Before the audio load makes the frames, so every new frame starts with it.
        updateFillColor(color);
    }

    // Pages. An entry that cannot be rebuilt keeps its place as a missing page, so positions in the
    // file and in the list stay the same and the saved page indices need no renumbering.
    std::vector<RebuiltPage> pages = rebuildPages(project->imagePaths);
    std::vector<QSizeF> sizes;
    for (qsizetype k = 0; k < project->imagePaths.size(); ++k) {
        RebuiltPage &page = pages[size_t(k)];
        if (page.item) {
            appendImage(std::move(*page.item));
            continue;
        }
        if (sizes.empty())
            sizes = shownSizes(project->imagePaths.size(), project->frames);
        platform::logLine(
            QStringLiteral("[Load] Hiányzó oldal (%1): %2").arg(page.skipped, project->imagePaths[k].path));
        appendImage(missingPage(project->imagePaths[k], sizes[size_t(k)]));
    }

    // Audio.
    const std::optional<QString> audio =
        project->originalAudioPath ? project->originalAudioPath : project->audioPath;
    if (!audio) {
        platform::logLine(
            QStringLiteral("[Load] Projekt betöltve (audio nélkül): %1 kép").arg(m_images.size()));
        return;
    }
    auto restore = std::make_shared<PendingRestore>();
    restore->generation = generation;
    restore->saved = std::move(*project);
    for (FrameJSON &frame : restore->saved.frames)
        if (frame.imageIndex && *frame.imageIndex < 0)
            frame.imageIndex.reset();
    // The saved page turns name positions in the page list: they follow the pages as the frames do,
    // for as long as they wait.
    restore->following = connect(this, &VideoEditorViewModel::pagePositionsChanged, this,
                                 [waiting = std::weak_ptr(restore)](const PageChange &change) {
                                     if (const std::shared_ptr<PendingRestore> r = waiting.lock())
                                         r->follow(change);
                                 });
    m_pendingRestore = restore;
    if (!isUsableFile(*audio)) {
        // The pages stay. The page turns have no timeline yet: they wait for audio (a drive that
        // was not mounted, a recording the user finds again) and every save keeps them meanwhile,
        // so the next autosave does not wipe the recording.
        platform::logLine(QStringLiteral("[Load] Az audio fájl nem található: ") + *audio);
        awaitAudioForPendingRestore(generation);
        return;
    }
    // The restore runs on the main thread right after the load's last step, success or not, and
    // so before the autosave that a successful load asks for.
    loadAudio(*audio, [this, generation](bool) { restorePendingPageTurns(generation); });
}

void VideoEditorViewModel::awaitAudioForPendingRestore(quint64 generation) {
    m_audioSettledCallbacks.append([this, generation](bool) { restorePendingPageTurns(generation); });
}

void VideoEditorViewModel::dropPendingRestore() {
    ++m_projectGeneration;
    m_pendingRestore.reset();
}

void VideoEditorViewModel::restorePendingPageTurns(quint64 generation) {
    if (!m_pendingRestore || m_pendingRestore->generation != generation)
        return; // overtaken by another load or a new project
    const qint64 count = m_frameManager->getFrameCount();
    if (count == 0 && !m_pendingRestore->saved.frames.empty()) {
        // The recording did not load: nothing to put the page turns on, so they go on waiting.
        platform::logLine(QStringLiteral("[Load] Projekt betöltve: %1 kép, %2 frame")
                              .arg(m_images.size())
                              .arg(m_pendingRestore->saved.frames.size()));
        awaitAudioForPendingRestore(generation);
        return;
    }
    const std::shared_ptr<PendingRestore> restore = std::move(m_pendingRestore);

    // A recording now shorter than its page turns (the file was trimmed) keeps every one of them,
    // as the timeline keeps its frames past the end when a reload makes the recording shorter:
    // the file and the movie go on holding them.
    const qint64 saved = qint64(restore->saved.frames.size());
    if (saved > count)
        m_frameManager->ensureFrameCount(double(saved), 1);

    emit objectWillChange();
    const qint64 toWrite = std::min<qint64>(m_frameManager->getFrameCount(), saved);
    for (qint64 i = 0; i < toWrite; ++i) {
        const FramePtr frame = m_frameManager->getFrame(i);
        if (!frame)
            continue;
        const FrameJSON &saved = restore->saved.frames[size_t(i)];
        PageImagePtr image;
        if (saved.imageIndex && *saved.imageIndex < m_images.size())
            image = m_images[qsizetype(*saved.imageIndex)].image;
        // A page turn recorded onto a missing page of unknown size was given a rectangle without
        // area; with its file back, it shows the page where a recording would place it.
        const bool placedBlind = image && !image->pixels.isNull() && (saved.w <= 0 || saved.h <= 0);
        const Placement placement = placedBlind ? computePlacement(image) : saved.placement();
        frame->update([&](FrameValues &v) {
            v.assignedImageIndex = saved.imageIndex;
            v.setPlacement(placement);
            if (image)
                v.bgImage = image;
        });
        // A number with no page at it (an emptied list, a hand-edited file) waits for the page
        // added there.
        if (saved.imageIndex && *saved.imageIndex >= m_images.size())
            m_framesMayNamePastTheList = true;
    }
    // The recording ended with the reset, so this seek paints nothing over the restored frames.
    seekTo(restore->saved.currentTime);
    platform::logLine(QStringLiteral("[Load] Projekt betöltve: %1 kép, %2 frame")
                          .arg(m_images.size())
                          .arg(restore->saved.frames.size()));
}
