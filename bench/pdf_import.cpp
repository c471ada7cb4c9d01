// PDF import: a 20-page A4 score rendered page after page with one document (the plain way) against
// the editor's parallel rendering, and the whole import in both modes. Writes one page of each mode
// drawn at canvas size under /tmp, to look at how sharp the staff lines and note heads come out.
#include "model/VideoEditorViewModel.h"
#include "ScoreFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QThread>
#include <cstdio>

namespace {
using benchfixture::writeScore;


double elapsedMs(const std::function<void()> &work, int repeats) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repeats; ++i)
        work();
    return double(timer.nsecsElapsed()) / 1e6 / repeats;
}

void writeCanvas(const PageImagePtr &page, QSizeF canvas, const QString &path) {
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    frames.getFrame(0)->assignPage(page, computePlacementRect(page->size, canvas), 0);
    const std::optional<QImage> image = frames.renderFrame(0, nullptr, canvas);
    if (image && image->save(path))
        std::printf("  wrote %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char **argv) {
    // Nothing is shown: run without a display unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int pages = 20;
    const int repeats = 3;
    const QString pdf = QDir::temp().filePath(QStringLiteral("plovermantle-bench-score.pdf"));
    writeScore(pdf, pages);
    const auto document = platform::PdfDocument::open(pdf);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(pdf));
        return 1;
    }
    QList<int> all;
    for (int i = 0; i < pages; ++i)
        all.append(i);

    const double serial = elapsedMs(
        [&] {
            for (int i : all)
                (void)document->renderPage(i, VideoEditorViewModel::kPDFPixelsPerPoint);
        },
        repeats);
    const double parallel =
        elapsedMs([&] { (void)VideoEditorViewModel::renderPDFPages(*document, all); }, repeats);
    std::printf("%d A4 pages at %.0f px/pt (%d threads available)\n", pages,
                VideoEditorViewModel::kPDFPixelsPerPoint, QThread::idealThreadCount());
    std::printf("  one by one, one document: %8.1f ms\n", serial);
    std::printf("  renderPDFPages (ours):    %8.1f ms   speed-up %.2fx\n", parallel, serial / parallel);

    for (int answer : {0, 1}) {
        QList<ImageItem> imported;
        const double ms = elapsedMs(
            [&] {
                VideoEditorViewModel vm;
                auto dialogs = std::make_shared<platform::ScriptedDialogs>();
                dialogs->alertAnswers = {answer};
                vm.setDialogs(dialogs);
                vm.addPDF(pdf);
                imported = vm.images();
            },
            repeats);
        std::printf("addPDF %-22s %8.1f ms, %lld entries\n",
                    answer == 0 ? "\"Oldalanként\":" : "\"2 oldal egymás mellé\":", ms,
                    qlonglong(imported.size()));
        if (imported.isEmpty())
            continue;
        const PageImagePtr first = imported[0].image;
        std::printf("  first entry: %gx%g pt, %dx%d px\n", first->size.width(), first->size.height(),
                    first->pixels.width(), first->pixels.height());
        const QString mode = answer == 0 ? QStringLiteral("single") : QStringLiteral("paired");
        writeCanvas(first, QSizeF(1920, 1080),
                    QDir::temp().filePath("plovermantle-score-" + mode + "-16x9.png"));
        writeCanvas(first, QSizeF(1080, 1920),
                    QDir::temp().filePath("plovermantle-score-" + mode + "-9x16.png"));
    }
    return 0;
}
