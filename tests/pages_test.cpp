/*
 * Drives a VideoEditorViewModel through the life of its page list: PDF and picture import, the
 * pixel format pages are held in, merging and removal. The list tests build an Editor, fill its
 * list with appendImage, addImage or addPDF, run one operation, and read back the pages, both
 * selections, the log lines and the auto-save counter. Alert answers have to be queued before
 * addPDF runs, because the alert is answered during that call. The removal tests also read the
 * frame timeline, since a frame refers to its page both by picture and by index, and the two have
 * to move together. Alert and log texts are compared literally in Hungarian, so a change of
 * wording has to be made here too.
 */
#include "model/VideoEditorViewModel.h"
#include "platform/Log.h"
#include "render/FrameComposer.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A state object whose alerts answer from a script.
struct Editor {
    VideoEditorViewModel vm;
    // Shared with the view model: a test queues button numbers in alertAnswers before an operation
    // and afterwards finds the requests that were made in alerts.
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    // The body runs once both members exist, so the view model has its scripted dialogs before a
    // test can trigger an alert.
    Editor() { vm.setDialogs(dialogs); }
};

// Makes a list item without reading a file. The logical size comes out equal to the pixel size, so
// page(QSizeF(600, 800)) is 600 × 800 in both. toSize() rounds, so pass whole numbers where the
// exact size matters.
ImageItem page(QSizeF size, QColor color = Qt::gray, QString url = QStringLiteral("/pages/p.png")) {
    ImageItem item;
    item.image = PageImage::fromImage(testsupport::makeImage(size.toSize(), color));
    item.url = std::move(url);
    return item;
}

using testsupport::readFile;
using testsupport::writeFile;

// A hand-written PDF whose page tree may name page objects that do not exist: the reader then counts
// them but gives no page for them (at the end of the document).
void writeBarePdf(const QString &path, const QStringList &mediaBoxes, int danglingPages = 0,
                  const QString &pageExtra = QString(), const QString &trailerExtra = QString()) {
    // An object's number is its position in this list plus one: the catalog is 1, the page tree 2
    // and the pages start at 3. The references in kids and the /Root entry depend on this order.
    QStringList objects;
    QStringList kids;
    for (qsizetype i = 0; i < mediaBoxes.size(); ++i)
        kids << QStringLiteral("%1 0 R").arg(3 + i);
    // These numbers start at 90, which no written object reaches as long as fewer than 88 boxes
    // are given, so the references stay dangling.
    for (int i = 0; i < danglingPages; ++i)
        kids << QStringLiteral("%1 0 R").arg(90 + i);
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    // /Count includes the dangling entries: three boxes and one dangling page give 4, the number
    // that the import alert then shows.
    objects << QStringLiteral("<< /Type /Pages /Kids [%1] /Count %2 >>").arg(kids.join(' ')).arg(kids.size());
    for (const QString &box : mediaBoxes)
        objects << QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [%1] %2 >>").arg(box, pageExtra);
    QByteArray out = "%PDF-1.4\n";
    // Byte position of each object, noted just before it is appended. toLatin1 writes one byte a
    // character, so out.size() is the true position in the file.
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QStringLiteral("%1 0 obj\n%2\nendobj\n").arg(i + 1).arg(objects[i]).toLatin1();
    }
    // Has to be taken before the table is appended, because startxref must point at the table's
    // first byte.
    const qsizetype xref = out.size();
    // The table also counts entry 0, the head of the free list, hence size + 1: five objects give
    // "0 6".
    out += QStringLiteral("xref\n0 %1\n0000000000 65535 f \n").arg(objects.size() + 1).toLatin1();
    // A cross-reference entry has to be exactly 20 bytes, which is why the offset is padded to ten
    // digits and a space stands before the newline. The first object follows the 9 bytes of the
    // header line and gives "0000000009 00000 n ".
    for (qsizetype offset : offsets)
        out += QStringLiteral("%1 00000 n \n").arg(offset, 10, 10, QLatin1Char('0')).toLatin1();
    // trailerExtra is filled in before the xref offset, so it must not bring a numbered marker
    // such as %1 of its own: the next arg call would fill that one instead. The doubled percent
    // sign before EOF has no digit after it and stays as written.
    out += QStringLiteral("trailer\n<< /Size %1 /Root 1 0 R %2 >>\nstartxref\n%3\n%%EOF\n")
               .arg(objects.size() + 1)
               .arg(trailerExtra)
               .arg(xref)
               .toLatin1();
    writeFile(path, out);
}

// Reads the pixel at the centre of a rectangle given in logical units, with a separate scale for
// each direction. In a picture 2400 pixels wide with a logical width of 1200, a centre at x = 300
// is read at pixel 600. The rectangle's centre has to lie inside the picture.
QColor centreOf(const QImage &image, QRectF logical, QSizeF logicalSize) {
    const double sx = image.width() / logicalSize.width();
    const double sy = image.height() / logicalSize.height();
    return image.pixelColor(int(logical.center().x() * sx), int(logical.center().y() * sy));
}

} // namespace

// --- PDF import -------------------------------------------------------------------------------

struct PdfImportCase {
    // Also becomes the last part of the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char *name;
    std::optional<int> answer; // none: the alert is closed
    // The expected list: each page's number, counted from 1, with its right-hand partner's number,
    // or none where the page stands alone.
    std::vector<std::pair<int, std::optional<int>>> entries;
    int autoSaves;
};

class PdfImport : public ::testing::TestWithParam<PdfImportCase> {};

// An answer is the index of a button in the alert: 0 page by page, 1 in pairs, 2 cancel. The
// parameter pairs that answer with the list it has to produce.
TEST_P(PdfImport, FivePagesGiveTheEntriesOfTheChosenMode) {
    const PdfImportCase &c = GetParam();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("five.pdf");
    testsupport::writePdf(pdf, 5, QSizeF(400, 600));
    Editor e;
    // With nothing queued, the scripted alert ends as if closed without a button, which is what
    // the Closed case needs.
    if (c.answer)
        e.dialogs->alertAnswers.push_back(*c.answer);

    e.vm.addPDF(pdf);

    ASSERT_EQ(e.dialogs->alerts.size(), 1);
    const platform::AlertRequest &alert = e.dialogs->alerts[0];
    EXPECT_EQ(alert.title, "PDF importálás");
    EXPECT_EQ(alert.text, "Hogyan importáljuk a 5 oldalas PDF-et?");
    EXPECT_EQ(alert.style, platform::AlertStyle::informational);
    // The order matters as well as the words, because the answers 0, 1 and 2 are positions in this
    // list.
    EXPECT_EQ(alert.buttons, QStringList({"Oldalanként", "2 oldal egymás mellé", "Mégse"}));

    // Stops the test on a wrong count, since the loop below indexes the list by the expected
    // entries.
    ASSERT_EQ(e.vm.images().size(), qsizetype(c.entries.size()));
    for (size_t k = 0; k < c.entries.size(); ++k) {
        const ImageItem &item = e.vm.images()[qsizetype(k)];
        SCOPED_TRACE(k);
        EXPECT_EQ(item.pageNumber, c.entries[k].first);
        EXPECT_EQ(item.pairedPageNumber, c.entries[k].second);
        EXPECT_EQ(item.url, pdf);
        // Sizes in points; pixels at two a point, so that the page is sharp on either canvas.
        const QSizeF expected(c.entries[k].second ? 800 : 400, 600);
        EXPECT_EQ(item.image->size, expected);
        // A pair of 400 × 600 pages is 800 × 600 points and therefore 1600 × 1200 pixels.
        EXPECT_EQ(item.image->pixels.size(), (expected * 2).toSize());
    }
    // One save is requested for the whole import, not one per page; cancelling or closing the
    // alert requests none.
    EXPECT_EQ(e.vm.autoSaveRequestCount(), c.autoSaves);
}

// Five pages in pairs give 1 with 2, 3 with 4, and 5 alone, so the odd last page keeps its own
// width.
INSTANTIATE_TEST_SUITE_P(
    Modes, PdfImport,
    ::testing::Values(PdfImportCase{"PageByPage", 0, {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}}, 1},
                      PdfImportCase{"Paired", 1, {{1, 2}, {3, 4}, {5, {}}}, 1},
                      PdfImportCase{"Cancel", 2, {}, 0}, PdfImportCase{"Closed", std::nullopt, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The file announces four pages but holds three. Page by page, the fourth is dropped; in pairs, 3
// should stand beside 4 and is kept alone, at its own 100 × 300 and not widened by an empty half.
TEST(PdfPages, MissingPagesAreSkippedAndLeaveTheirPartnerAlone) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("dangling.pdf");
    writeBarePdf(pdf, {"0 0 200 300", "0 0 300 300", "0 0 100 300"}, 1);
    for (int answer : {0, 1}) {
        Editor e;
        e.dialogs->alertAnswers = {answer};
        e.vm.addPDF(pdf);
        ASSERT_EQ(e.dialogs->alerts.size(), 1);
        EXPECT_EQ(e.dialogs->alerts[0].text, "Hogyan importáljuk a 4 oldalas PDF-et?");
        QList<std::pair<std::optional<int>, std::optional<int>>> numbers;
        for (const ImageItem &item : e.vm.images())
            numbers.append({item.pageNumber, item.pairedPageNumber});
        if (answer == 0) {
            EXPECT_EQ(numbers,
                      (QList<std::pair<std::optional<int>, std::optional<int>>>{{1, {}}, {2, {}}, {3, {}}}));
        } else {
            EXPECT_EQ(numbers, (QList<std::pair<std::optional<int>, std::optional<int>>>{{1, 2}, {3, {}}}));
            // Pages 1 and 2 are both 300 high, so they join unscaled: 200 + 300 = 500.
            EXPECT_EQ(e.vm.images()[0].image->size, QSizeF(500, 300));
            EXPECT_EQ(e.vm.images()[1].image->size, QSizeF(100, 300));
        }
        EXPECT_EQ(e.vm.autoSaveRequestCount(), 1);
    }
}

// /Rotate 90 turns the 200 × 300 media box into a page of 300 × 200 points, so the size has to be
// taken after the rotation; at two pixels a point that makes 600 × 400 pixels.
TEST(PdfPages, ARotatedPageKeepsItsShape) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("rotated.pdf");
    writeBarePdf(pdf, {"0 0 200 300"}, 0, "/Rotate 90");
    const auto document = platform::PdfDocument::open(pdf);
    ASSERT_TRUE(document);
    const PageImagePtr rendered = VideoEditorViewModel::renderPDFPage(*document, 0);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->size, QSizeF(300, 200));
    EXPECT_EQ(rendered->pixels.size(), QSize(600, 400));
}

TEST(PdfPages, ADocumentWithoutPagesStillAsks) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("none.pdf");
    writeBarePdf(pdf, {});
    for (int answer : {0, 1, 2}) {
        Editor e;
        e.dialogs->alertAnswers = {answer};
        e.vm.addPDF(pdf);
        ASSERT_EQ(e.dialogs->alerts.size(), 1);
        EXPECT_EQ(e.dialogs->alerts[0].text, "Hogyan importáljuk a 0 oldalas PDF-et?");
        EXPECT_TRUE(e.vm.images().isEmpty());
        // Choosing either import mode requests a save even though no page was added; only the
        // cancel button, answer 2, requests none.
        EXPECT_EQ(e.vm.autoSaveRequestCount(), answer == 2 ? 0 : 1);
    }
}

TEST(PdfPages, RenderOpaqueWhiteAndKeepLeftAndRightInTheirHalves) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("two.pdf");
    testsupport::writePdf(pdf, 2, QSizeF(300, 500));
    const auto document = platform::PdfDocument::open(pdf);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 2);
    // Index 2 is one past the last of two pages: the page size and the rendered page both come
    // back empty.
    EXPECT_FALSE(document->pageSize(2));
    EXPECT_FALSE(VideoEditorViewModel::renderPDFPage(*document, 2));

    // The fixture draws on no background: the page's empty areas must come out white and opaque.
    const PageImagePtr first = VideoEditorViewModel::renderPDFPage(*document, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, QSizeF(300, 500));
    // Pixel (10, 10) lies 5 pt in from the corner, outside the frame line, so it shows the
    // untouched background.
    EXPECT_EQ(first->pixels.pixelColor(10, 10), QColor(Qt::white));
    // The frame drawn 20 pt in from the edges is black.
    EXPECT_LT(first->pixels.pixelColor(40, 500).lightness(), 80);

    // The variant that takes a path has to give the same pixels as rendering from a document that
    // is already open.
    const PageImagePtr again = VideoEditorViewModel::renderPDFPageOfFile(pdf, 0);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, first->pixels);

    // Both pages are 500 pt high, so neither is scaled and the second begins exactly at x = 300
    // pt, which is pixel 600.
    const PageImagePtr pair = VideoEditorViewModel::mergeImagesHorizontally(
        first, VideoEditorViewModel::renderPDFPage(*document, 1));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->size, QSizeF(600, 500));
    EXPECT_EQ(pair->pixels.size(), QSize(1200, 1000));
    // Each page's frame line lies in its own half: x = 20 pt on the left, 320 pt on the right.
    EXPECT_LT(pair->pixels.pixelColor(40, 500).lightness(), 80);
    EXPECT_LT(pair->pixels.pixelColor(640, 500).lightness(), 80);
    // The first pixel column of the right page, 5 pt from the top: the join itself must not leave
    // a line or a gap.
    EXPECT_EQ(pair->pixels.pixelColor(600, 10), QColor(Qt::white));
}

TEST(PdfPages, ManyPagesRenderInParallelAsOneByOne) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("many.pdf");
    testsupport::writePdf(pdf, 12, QSizeF(200, 300));
    const auto document = platform::PdfDocument::open(pdf);
    ASSERT_TRUE(document);
    // Shuffled, so that a result stored by page number or by the order of finishing would not
    // match its index below.
    const QList<int> indices = {11, 0, 5, 3, 7, 1, 2, 4, 6, 8, 9, 10};
    const QList<PageImagePtr> pages = VideoEditorViewModel::renderPDFPages(*document, indices);
    ASSERT_EQ(pages.size(), indices.size());
    for (qsizetype k = 0; k < indices.size(); ++k) {
        const PageImagePtr alone = VideoEditorViewModel::renderPDFPage(*document, indices[k]);
        // Both pointers are dereferenced on the next line, so a page that failed to render has to
        // end the test here.
        ASSERT_TRUE(pages[k] && alone);
        EXPECT_EQ(pages[k]->pixels, alone->pixels) << "page index " << indices[k];
    }
    // If the fixture's pages looked alike, the comparisons above would pass in any order.
    EXPECT_NE(pages[0]->pixels, pages[1]->pixels); // the pages differ by their number
}

// The first render of a process sets up state that the PDF library shares between its threads, and
// a user meets that at the first import after a start, or at the start itself when the autoload
// brings back PDF pages. A fresh process whose first render is a parallel one must live through
// it. The helper forks one cold process per trial (it renders nothing itself); the fault struck about
// once in fifty trials.
TEST(PdfPages, TheFirstRenderOfAFreshProcessMayBeAParallelOne) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("cold.pdf");
    testsupport::writePdf(pdf, 8, QSizeF(100, 150));
    // At one failure in about fifty trials, 300 trials all pass by luck with a chance of 0.98 to
    // the 300th power, roughly 0.2 %. Fewer trials would make the test miss the fault more often.
    constexpr int kTrials = 300;
    QProcess helper;
    // Puts the helper's error output into the same stream, so the readAll() in the last check
    // shows it on a failure.
    helper.setProcessChannelMode(QProcess::MergedChannels);
    // PDF_RENDER_CHILD is a macro that has to expand to a string literal with the helper's path.
    helper.start(QStringLiteral(PDF_RENDER_CHILD), {pdf, QString::number(kTrials)});
    // The limit is in milliseconds, 100 seconds for all trials together. The call also returns
    // false when the helper could not be started.
    ASSERT_TRUE(helper.waitForFinished(100'000)) << "the trials did not end";
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAll().toStdString();
}

TEST(PdfPages, UnreadableFilesAddNothingAndAskNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.pdf");
    testsupport::writePdf(good, 3);
    const QByteArray bytes = readFile(good);
    const QString truncated = dir.filePath("truncated.pdf");
    // A PDF keeps its cross-reference table and trailer at the end, so the first third has a valid
    // header but lacks both.
    writeFile(truncated, bytes.left(bytes.size() / 3));
    const QString garbage = dir.filePath("garbage.pdf");
    writeFile(garbage, QByteArray("%PDF-1.4\nthis is no document at all\n"));
    const QString png = dir.filePath("image.pdf");
    // Picture bytes under a .pdf name: the content has to decide, not the extension.
    testsupport::writePng(png, QSize(20, 20));
    const QString empty = dir.filePath("empty.pdf");
    writeFile(empty, QByteArray());
    // Encrypted with a user password: the empty password does not open it.
    const QString locked = dir.filePath("locked.pdf");
    // 64 hex digits make the 32 bytes that /O and /U each hold in this encryption scheme; the
    // single arg call below fills both places.
    const QString key(64, QLatin1Char('7'));
    writeBarePdf(
        locked, {"0 0 200 300"}, 0, QString(),
        QStringLiteral("/Encrypt << /Filter /Standard /V 1 /R 2 /O <%1> /U <%1> /P -4 >> /ID [<0123> <0123>]")
            .arg(key));

    Editor e;
    // A page that is already in the list shows that a failed import leaves it there. appendImage
    // requests no save, so the counter below reflects addPDF alone.
    e.vm.appendImage(page(QSizeF(10, 10)));
    platform::LogCapture log;
    for (const QString &path : {truncated, garbage, png, empty, locked, dir.filePath("missing.pdf")}) {
        // The assignment resets the queue in each round. Answer 0 would import page by page, so an
        // alert shown by mistake would not pass as a cancelled one.
        e.dialogs->alertAnswers = {0};
        e.vm.addPDF(path);
        EXPECT_TRUE(e.dialogs->alerts.isEmpty()) << path.toStdString();
        EXPECT_TRUE(log.contains("[addPDF] Nem nyitható meg a PDF, kihagyva: " + path)) << path.toStdString();
    }
    EXPECT_EQ(e.vm.images().size(), 1);
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 0);
}

// A named pipe blocks whoever opens it until something is written into it, and a device never
// ends: chosen or dropped as a page, each is passed over at once as an unreadable file.
namespace {

// fifo chooses the kind of file and pdf the import that receives it; together they give four
// cases. The name is used as the file name inside a temporary directory.
struct OddFileCase {
    const char *name;
    bool fifo; // else a symbolic link to /dev/zero
    bool pdf;
};

// Returns its verdict as a bool because it runs in a child process, from which only the exit code
// gets back to the test.
bool passesOverOddFile(const OddFileCase &c) {
    QTemporaryDir dir;
    const QString path = dir.filePath(c.name);
    const QByteArray native = QFile::encodeName(path);
    // If the pipe or the link cannot be made, the case counts as failed, so it cannot pass without
    // the odd file being there.
    if (c.fifo ? ::mkfifo(native.constData(), 0600) != 0 : ::symlink("/dev/zero", native.constData()) != 0)
        return false;
    Editor e;
    e.vm.appendImage(page(QSizeF(10, 10)));
    e.dialogs->alertAnswers = {0};
    platform::LogCapture log;
    if (c.pdf)
        e.vm.addPDF(path);
    else
        e.vm.addImage(path);
    const QString line = c.pdf ? "[addPDF] Nem nyitható meg a PDF, kihagyva: " + path
                               : "[addImage] Nem olvasható kép, kihagyva: " + path;
    // Goes to the child's error output, which googletest includes in its message when the case
    // fails.
    std::fprintf(stderr, "%s\n", qPrintable(log.lines().join('\n')));
    // The whole log is compared, so one line has to appear and no other; the page added beforehand
    // must still be the only one.
    return log.lines() == QStringList{line} && e.dialogs->alerts.isEmpty() && e.vm.images().size() == 1 &&
           e.vm.autoSaveRequestCount() == 0;
}

} // namespace

// Each case runs in a child process that is killed after a few seconds and may not take more than
// a few gigabytes: the way the fault strikes, without hanging the run or starving the machine.
TEST(PageFiles, NamedPipesAndDevicesArePassedOverAtOnce) {
    // In this style the child starts the test program afresh and runs just this test, instead of
    // forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const OddFileCase cases[] = {
        {"pipe.png", true, false},
        {"pipe.pdf", true, true},
        {"zero.pdf", false, true},
        {"zero.png", false, false},
    };
    for (const OddFileCase &c : cases) {
        // The child may run for 5 seconds and take 3 GiB; the LL suffix is needed because 3 << 30
        // is 3221225472, beyond a 32-bit int. A child killed at a limit has not exited with code
        // 0, so the case fails. _Exit ends it at once, without running destructors or exit
        // handlers.
        EXPECT_EXIT(
            {
                testsupport::boundThisProcess(5, 3LL << 30);
                std::_Exit(passesOverOddFile(c) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

// --- Image files ------------------------------------------------------------------------------

TEST(ImageFiles, AppendWithPixelSizeAndANewIdEachTime) {
    QTemporaryDir dir;
    const QString png = dir.filePath("page.png");
    testsupport::writePng(png, QSize(30, 40), Qt::red);
    Editor e;
    e.vm.appendImage(page(QSizeF(5, 5)));
    e.vm.addImage(png);
    e.vm.addImage(png);
    ASSERT_EQ(e.vm.images().size(), 3);
    const ImageItem &a = e.vm.images()[1];
    const ImageItem &b = e.vm.images()[2];
    // Adding the same file twice gives two independent entries: neither the id nor the page object
    // is shared.
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.image, b.image);
    EXPECT_EQ(a.url, png);
    // For picture files the logical size is the pixel size, unlike PDF pages, which have two
    // pixels a point.
    EXPECT_EQ(a.image->size, QSizeF(30, 40));
    EXPECT_EQ(a.image->pixels.pixelColor(15, 20), QColor(Qt::red));
    EXPECT_FALSE(a.pageNumber);
    EXPECT_FALSE(a.pairedPageNumber);
    // One request for each addImage; the appendImage above adds none.
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 2);
}

TEST(ImageFiles, BrokenFilesAreSkippedWithALogLineOnly) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.png");
    testsupport::writePng(good, QSize(64, 64), Qt::blue);
    const QByteArray bytes = readFile(good);
    const QString truncated = dir.filePath("truncated.png");
    writeFile(truncated, bytes.left(bytes.size() / 2));
    const QString text = dir.filePath("notes.png");
    writeFile(text, QByteArray("not an image\n"));

    Editor e;
    platform::LogCapture log;
    // The last entry is a directory, which exists and can be named but holds no picture.
    const QStringList broken{truncated, text, dir.filePath("missing.png"), dir.path()};
    for (const QString &path : broken)
        e.vm.addImage(path);
    EXPECT_TRUE(e.vm.images().isEmpty());
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 0);
    // One line for each broken file, checked before the loop indexes the log by the same
    // positions.
    ASSERT_EQ(log.lines().size(), broken.size());
    for (qsizetype i = 0; i < broken.size(); ++i)
        EXPECT_EQ(log.lines()[i], "[addImage] Nem olvasható kép, kihagyva: " + broken[i]);
}

// A 600 dpi scan of an A3 page decodes to some 280 MB, above Qt's default allocation limit.
TEST(ImageFiles, AnA3ScanAt600DpiLoads) {
    QTemporaryDir dir;
    const QString png = dir.filePath("scan.png");
    // 7016 × 9921 pixels at 4 bytes each are 278422944 bytes, just over the 256 MB that Qt allows
    // by default. A smaller or 8-bit picture would stay under the limit and test nothing.
    QImage scan(7016, 9921, QImage::Format_RGB32);
    scan.fill(Qt::white);
    ASSERT_TRUE(QImageWriter(png, "png").write(scan));
    // Frees the pixels before the file is read back, so that two such pictures are not held at
    // once.
    scan = QImage();
    Editor e;
    e.vm.addImage(png);
    ASSERT_EQ(e.vm.images().size(), 1);
    EXPECT_EQ(e.vm.images()[0].image->size, QSizeF(7016, 9921));
}

TEST(ImageFiles, TurnedUprightByTheirOrientation) {
    QTemporaryDir dir;
    const QString jpeg = dir.filePath("rotated.jpg");
    QImageWriter writer(jpeg, "jpeg");
    // Without orientation in the file the size check below could not succeed, so the test is
    // skipped instead of failing.
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        GTEST_SKIP() << "this Qt writes no orientation into JPEG files";
    // The JPEG keeps its 60 × 20 pixels and only records the turn beside them; the loader has to
    // apply it to arrive at 20 × 60.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(testsupport::makeImage(QSize(60, 20), Qt::green)));
    Editor e;
    e.vm.addImage(jpeg);
    ASSERT_EQ(e.vm.images().size(), 1);
    EXPECT_EQ(e.vm.images()[0].image->size, QSizeF(20, 60));
}

// --- Pages in memory ----------------------------------------------------------------------------

namespace {

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage &a, const QImage &b) {
    // A common format lets an 8-bit grey picture be compared with a 32-bit one, channel by
    // channel.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    // 256 is more than two channels can differ, so pictures of different sizes exceed whatever
    // limit a caller sets.
    if (x.size() != y.size())
        return 256;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            largest = std::max(
                {largest, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                 std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return largest;
}

// The page as every page was held before: 32 bits a pixel, premultiplied.
PageImagePtr in32Bits(const PageImagePtr &page) {
    // Passes a missing page through, so the caller can check the final result once.
    if (!page)
        return nullptr;
    // The size is handed on explicitly because it cannot be read off the pixels: a PDF page has
    // two of them to a point.
    return PageImage::withSize(page->pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied), page->size);
}

// A page on the canvas, plain or fading in over another, as the export draws it.
QImage exportFrame(const PageImagePtr &page, const PageImagePtr &under, QSize canvas) {
    // The upper layer is drawn at 0.4 over one at 0.6 when there is a page underneath, and at full
    // strength when it stands alone.
    FrameRecipe recipe;
    recipe.fill = QColor(10, 20, 30);
    recipe.over = FrameLayer{page, computePlacementRect(page->size, QSizeF(canvas)), under ? 0.4 : 1.0};
    if (under)
        recipe.under = FrameLayer{under, computePlacementRect(under->size, QSizeF(canvas)), 0.6};
    // New for each call, so a page scaled for one picture cannot be reused in the picture it is
    // compared with.
    ScaledPages fresh(false);
    return composeFrame(recipe, canvas, fresh).value_or(QImage());
}

// The preview's picture of a page on the canvas.
QImage previewFrame(const PageImagePtr &page, QSize canvas) {
    // Frames have to exist before getFrame is called; one second at 30 a second is more than the
    // single frame drawn here.
    Frames frames;
    frames.ensureFrameCount(1.0, 30);
    frames.getFrame(0)->assignPage(page, computePlacementRect(page->size, QSizeF(canvas)), 0);
    return frames.renderFrame(0, nullptr, QSizeF(canvas)).value_or(QImage());
}

} // namespace

// A score's pages are black on white: held in 8-bit grey they take a quarter of the memory, and
// every picture made of them is the one their 32-bit pixels gave, on both canvases and mid-fade.
TEST(PageMemory, GreyScorePagesTakeAQuarterAndDrawAsIn32Bits) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("score.pdf");
    testsupport::writePdf(pdf, 2, QSizeF(595, 842));
    const auto document = platform::PdfDocument::open(pdf);
    ASSERT_TRUE(document);
    // Renders both pages at 595 × 842 pt, so each has 1190 × 1684 pixels.
    const QList<PageImagePtr> pages = VideoEditorViewModel::renderPDFPages(*document, {0, 1});
    ASSERT_TRUE(pages[0] && pages[1]);
    const PageImagePtr pair = VideoEditorViewModel::mergeImagesHorizontally(pages[0], pages[1]);
    ASSERT_TRUE(pair);
    // The pair as it was made before: drawn from 32-bit pages into a 32-bit page.
    const PageImagePtr pair32 =
        in32Bits(VideoEditorViewModel::mergeImagesHorizontally(in32Bits(pages[0]), in32Bits(pages[1])));
    ASSERT_TRUE(pair32);

    for (const PageImagePtr &page : {pages[0], pair}) {
        EXPECT_EQ(page->pixels.format(), QImage::Format_Grayscale8);
        // Rows of a QImage are padded to a multiple of four bytes, at most 3 more than the width.
        // A page 1190 pixels wide takes 1192 bytes a row in grey, against 4760 in 32 bits.
        EXPECT_LE(page->pixels.sizeInBytes(), qint64(page->pixels.width() + 3) * page->pixels.height());
    }
    EXPECT_EQ(largestDifference(pair->pixels, pair32->pixels), 0) << "the pair is laid out as in 32 bits";

    // The pair is 2380 pixels wide, so on the portrait canvas, 1080 wide, it shrinks about 2.2
    // times; this is the case that needs the wider tolerance at the end of the loop.
    for (const QSize canvas : {QSize(1920, 1080), QSize(1080, 1920)}) {
        SCOPED_TRACE(canvas.width());
        EXPECT_EQ(largestDifference(exportFrame(pages[0], nullptr, canvas),
                                    exportFrame(in32Bits(pages[0]), nullptr, canvas)),
                  0);
        EXPECT_EQ(largestDifference(exportFrame(pair, nullptr, canvas), exportFrame(pair32, nullptr, canvas)),
                  0);
        EXPECT_LE(largestDifference(exportFrame(pages[1], pages[0], canvas),
                                    exportFrame(in32Bits(pages[1]), in32Bits(pages[0]), canvas)),
                  1)
            << "mid-fade a grey page is drawn as an opaque one, rounded alike to a level";
        // A single page, shrunk less than the pair, has to match exactly in the preview as well.
        EXPECT_EQ(largestDifference(previewFrame(pages[0], canvas), previewFrame(in32Bits(pages[0]), canvas)),
                  0);
        // Shrunk more than twice (the pair on the portrait canvas), Qt's smooth drawing of 32-bit
        // pixels takes a coarser shortcut than it does for grey: a few levels on the edges of lines.
        EXPECT_LE(largestDifference(previewFrame(pair, canvas), previewFrame(pair32, canvas)), 12);
    }
}

TEST(PageMemory, ColourAndTransparencyKeepTheir32Bits) {
    struct Case {
        const char *name;
        QImage::Format format;
        QRgb odd; // one pixel among greys
        bool grey;
    };
    // A picture may turn grey when each pixel has equal red, green and blue and is fully opaque.
    // The cases miss this by as little as one level of blue, or by a single transparent pixel.
    const Case cases[] = {
        {"opaque greys", QImage::Format_RGB32, qRgb(7, 7, 7), true},
        {"greys with alpha, all opaque", QImage::Format_ARGB32, qRgba(200, 200, 200, 255), true},
        {"a premultiplied grey", QImage::Format_ARGB32_Premultiplied, qRgba(0, 0, 0, 255), true},
        {"one red pixel", QImage::Format_RGB32, qRgb(255, 0, 0), false},
        {"a hint of blue", QImage::Format_ARGB32, qRgba(128, 128, 129, 255), false},
        {"one clear pixel", QImage::Format_ARGB32, qRgba(255, 255, 255, 0), false},
        {"a half-clear grey", QImage::Format_ARGB32_Premultiplied, qRgba(64, 64, 64, 128), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(33, 7, c.format);
        image.fill(QColor(128, 128, 128));
        // In the last row and the last column but one of a 33 × 7 picture, so a check that samples
        // pixels or stops early would overlook it.
        image.setPixel(31, 6, c.odd);
        const QImage compact = PageImage::compactPixels(image);
        EXPECT_EQ(compact.format(), c.grey ? QImage::Format_Grayscale8 : c.format);
        // Whatever the format chosen, the picture itself must not change by a single level.
        EXPECT_EQ(largestDifference(compact, image), 0);
    }
    // Fewer bits than eight a pixel stay as they are.
    const QImage mono = QImage(16, 16, QImage::Format_Mono);
    // Eight bits a pixel would make such a picture larger: 16 × 16 takes 64 bytes in mono, with
    // rows padded to 4 bytes, and 256 in grey.
    EXPECT_EQ(PageImage::compactPixels(mono).format(), QImage::Format_Mono);

    // A colour page, rendered or read from a file, keeps its colour.
    QTemporaryDir dir;
    const QString pdf = dir.filePath("colour.pdf");
    {
        // The inner block matters: the painter is destroyed first and then the writer, so the file
        // is complete before it is rendered below.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QSizeF(200, 300), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dots an inch one painter unit is one point, so the square covers 50 to 150 pt.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRectF(50, 50, 100, 100), QColor(200, 30, 40));
    }
    const PageImagePtr rendered = VideoEditorViewModel::renderPDFPageOfFile(pdf, 0);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->pixels.format(), QImage::Format_ARGB32_Premultiplied);
    // Pixel 200 is at 100 pt, the middle of the square, away from its smoothed edges.
    EXPECT_EQ(rendered->pixels.pixelColor(200, 200), QColor(200, 30, 40));
    const QString png = dir.filePath("colour.png");
    testsupport::writePng(png, QSize(20, 20), QColor(10, 200, 90));
    const PageImagePtr read = VideoEditorViewModel::loadImageFile(png);
    ASSERT_TRUE(read);
    EXPECT_NE(read->pixels.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(read->pixels.pixelColor(5, 5), QColor(10, 200, 90));
    // Beside a grey page, a colour page keeps the pair in colour.
    const PageImagePtr pair = VideoEditorViewModel::mergeImagesHorizontally(
        rendered, VideoEditorViewModel::renderPDFPageOfFile(pdf, 0));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->pixels.format(), QImage::Format_ARGB32_Premultiplied);
}

// --- Merging ----------------------------------------------------------------------------------

TEST(Merge, SelectedPagesJoinInListOrderInPlaceOfTheFirst) {
    Editor e;
    e.vm.appendImage(page(QSizeF(600, 800), Qt::red, "/pages/a.png"));
    e.vm.appendImage(page(QSizeF(300, 400), Qt::green, "/pages/b.png"));
    e.vm.appendImage(page(QSizeF(300, 400), Qt::blue, "/pages/c.png"));
    // A copy, because the merge changes the list and a reference into it might no longer be valid.
    const ImageItem b = e.vm.images()[1];
    // A std::set keeps these as 0, 2, so the order in which pages were selected is not passed on;
    // the page nearer the top goes on the left.
    e.vm.setSelectedImageIndices({2, 0});
    platform::LogCapture log;

    e.vm.mergeSelectedImages();

    ASSERT_EQ(e.vm.images().size(), 2);
    const ImageItem &merged = e.vm.images()[0];
    // C is 400 high and is doubled to the 800 of A, so the widths add up to 600 + 600.
    EXPECT_EQ(merged.image->size, QSizeF(1200, 800));
    EXPECT_EQ(merged.url, "/pages/a.png");
    EXPECT_FALSE(merged.pageNumber);
    EXPECT_FALSE(merged.pairedPageNumber);
    EXPECT_EQ(e.vm.images()[1].id, b.id);
    // The merged page becomes the single selection, at the place of the first page joined, and the
    // multiple selection is cleared.
    EXPECT_EQ(e.vm.selectedImageIndex(), 0);
    EXPECT_TRUE(e.vm.selectedImageIndices().empty());
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 1);
    EXPECT_EQ(log.lines(), QStringList{"[merge] 2 kép összefűzve, méret: 1200x800"});
    // A on the left, C enlarged to 600 × 800 on the right.
    const QImage &pixels = merged.image->pixels;
    EXPECT_EQ(centreOf(pixels, QRectF(0, 0, 600, 800), merged.image->size), QColor(Qt::red));
    EXPECT_EQ(centreOf(pixels, QRectF(600, 0, 600, 800), merged.image->size), QColor(Qt::blue));
}

// logSize is the size as the log writes it, with the fraction cut off, while size is the exact
// one.
struct MergeSizeCase {
    std::vector<QSizeF> sources;
    QSizeF size;
    const char *logSize;
};

TEST(Merge, SizesFollowTheGreatestHeightWithoutRounding) {
    // Each width is multiplied by the greatest height over the page's own. In the first case 500 ×
    // 800 / 600 = 666.67, so the sum is 1266.67 and the log says 1266. In the third, 100 × 200
    // becomes 300 × 600 and 50 × 50 becomes 600 × 600.
    const MergeSizeCase cases[] = {
        {{{600, 800}, {500, 600}}, {600 + 500 * 800.0 / 600, 800}, "1266x800"},
        {{{200, 100}, {300, 100}}, {500, 100}, "500x100"},
        {{{100, 200}, {300, 600}, {50, 50}}, {300 + 300 + 600, 600}, "1200x600"},
        {{{120, 90}, {90, 90}, {90, 90}, {90, 90}}, {390, 90}, "390x90"},
    };
    for (const MergeSizeCase &c : cases) {
        Editor e;
        for (const QSizeF &s : c.sources)
            e.vm.appendImage(page(s));
        std::set<qint64> all;
        for (qint64 p = 0; p < qint64(c.sources.size()); ++p)
            all.insert(p);
        e.vm.setSelectedImageIndices(all);
        platform::LogCapture log;
        e.vm.mergeSelectedImages();
        ASSERT_EQ(e.vm.images().size(), 1) << c.logSize;
        // The width is a sum of scaled values and needs a tolerance; the height is taken over from
        // the tallest page and has to match exactly.
        EXPECT_NEAR(e.vm.images()[0].image->size.width(), c.size.width(), 1e-9) << c.logSize;
        EXPECT_EQ(e.vm.images()[0].image->size.height(), c.size.height()) << c.logSize;
        EXPECT_TRUE(log.contains(
            QStringLiteral("[merge] %1 kép összefűzve, méret: %2").arg(c.sources.size()).arg(c.logSize)))
            << log.lines().join('\n').toStdString();
    }
}

TEST(Merge, FewerThanTwoPagesInTheListChangeNothing) {
    // The list has indices 0 to 2, and only those count. {2, 3, 9} names three pages but a single
    // one that exists, and {5, 7} none.
    const std::set<qint64> selections[] = {{}, {1}, {5, 7}, {-1, 2}, {2, 3, 9}};
    for (const std::set<qint64> &selection : selections) {
        Editor e;
        e.vm.appendImage(page(QSizeF(10, 10)));
        e.vm.appendImage(page(QSizeF(10, 10)));
        e.vm.appendImage(page(QSizeF(10, 10)));
        const QList<ImageItem> before = e.vm.images();
        e.vm.setSelectedImageIndex(1);
        e.vm.setSelectedImageIndices(selection);
        platform::LogCapture log;
        e.vm.mergeSelectedImages();
        EXPECT_EQ(log.lines(), QStringList{"[merge] Legalább 2 kép kell az összefűzéshez"});
        ASSERT_EQ(e.vm.images().size(), 3);
        for (qsizetype k = 0; k < 3; ++k)
            EXPECT_EQ(e.vm.images()[k].id, before[k].id);
        // The selection stays exactly as it was set, including the indices that point outside the
        // list.
        EXPECT_EQ(e.vm.selectedImageIndices(), selection);
        EXPECT_EQ(e.vm.selectedImageIndex(), 1);
        EXPECT_EQ(e.vm.autoSaveRequestCount(), 0);
    }
}

TEST(Merge, PagesWithoutHeightNeverDivideByZero) {
    ImageItem flat;
    // One row of pixels but a logical height of 0, so scaling by the page's own height would
    // divide by zero.
    flat.image = PageImage::withSize(testsupport::makeImage(QSize(50, 1)), QSizeF(50, 0));
    flat.url = "/pages/flat.png";

    // Beside a real page, a flat page takes no width.
    Editor e;
    e.vm.appendImage(flat);
    e.vm.appendImage(page(QSizeF(100, 200), Qt::red));
    e.vm.setSelectedImageIndices({0, 1});
    e.vm.mergeSelectedImages();
    ASSERT_EQ(e.vm.images().size(), 1);
    EXPECT_EQ(e.vm.images()[0].image->size, QSizeF(100, 200));
    // The url still comes from the first page in the list, even when that page adds nothing to the
    // width.
    EXPECT_EQ(e.vm.images()[0].url, "/pages/flat.png");

    // Only flat pages: no image can be made; logged, and the list stays as it was.
    Editor f;
    f.vm.appendImage(flat);
    f.vm.appendImage(flat);
    f.vm.setSelectedImageIndices({0, 1});
    platform::LogCapture log;
    f.vm.mergeSelectedImages();
    // With only flat pages the greatest height is 0 as well, so there is nothing to scale to;
    // pages, selection and save counter all stay as they were.
    EXPECT_EQ(f.vm.images().size(), 2);
    EXPECT_EQ(f.vm.selectedImageIndices(), std::set<qint64>({0, 1}));
    EXPECT_EQ(f.vm.autoSaveRequestCount(), 0);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[merge] Az összefűzött kép nem hozható létre"))
        << log.lines()[0].toStdString();
}

TEST(Merge, KeepsTheDensityOfRenderedPdfPagesAndBoundsTheRest) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("two.pdf");
    testsupport::writePdf(pdf, 2, QSizeF(300, 400));
    Editor e;
    e.dialogs->alertAnswers = {0};
    e.vm.addPDF(pdf);
    e.vm.appendImage(page(QSizeF(150, 100), Qt::red));
    e.vm.setSelectedImageIndices({0, 1, 2});
    e.vm.mergeSelectedImages();
    ASSERT_EQ(e.vm.images().size(), 1);
    const PageImagePtr merged = e.vm.images()[0].image;
    EXPECT_EQ(e.vm.images()[0].url, pdf);
    // The red page is enlarged four times, from 150 × 100 to 600 × 400, and joins the two 300 pt
    // wide PDF pages: 300 + 300 + 600.
    EXPECT_EQ(merged->size, QSizeF(1200, 400));
    // The merged page keeps the two pixels a point of the PDF pages, although the red page itself
    // has only one.
    EXPECT_EQ(merged->pixels.size(), QSize(2400, 800));

    // Wide enough to need more than the bound: fewer pixels, the same size.
    const PageImagePtr wide = PageImage::fromImage(testsupport::makeImage(QSize(6000, 1000)));
    const PageImagePtr joined = VideoEditorViewModel::mergeImagesHorizontally(wide, wide);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size, QSizeF(12000, 1000));
    EXPECT_EQ(joined->pixels.width(), VideoEditorViewModel::kMaxDrawnPageSide);
    // The height shrinks by the same factor as the width, the bound over 12000. 683 is written
    // out, so a change of the bound needs a new number here.
    EXPECT_EQ(joined->pixels.height(), 683);
}

// --- Removing ---------------------------------------------------------------------------------

TEST(Remove, OutsideTheListOnlyLogs) {
    // -1 and 3 are the nearest indices outside a list of three pages.
    for (qint64 at : {qint64(-1), qint64(3), qint64(100)}) {
        Editor e;
        for (int i = 0; i < 3; ++i)
            e.vm.appendImage(page(QSizeF(10, 10)));
        e.vm.setSelectedImageIndex(1);
        platform::LogCapture log;
        e.vm.removeImage(at);
        // The error is the only line: the before and after lines of a real removal must not
        // appear.
        EXPECT_EQ(log.lines(),
                  QStringList{
                      QStringLiteral("[removeImage] HIBA: érvénytelen index: %1, images.count: 3").arg(at)});
        EXPECT_EQ(e.vm.images().size(), 3);
        EXPECT_EQ(e.vm.selectedImageIndex(), 1);
        EXPECT_EQ(e.vm.autoSaveRequestCount(), 0);
    }
}

TEST(Remove, RenumbersTheSelectionsAndTheFrames) {
    struct Case {
        qint64 at;
        std::optional<qint64> selected;
        std::set<qint64> multi;
        std::optional<qint64> selectedAfter;
        std::set<qint64> multiAfter;
    };
    // Indices above the removed one drop by one, those below stay, and the removed one disappears.
    // Removing 2 clears the single selection and turns {1, 3, 4} into {1, 2, 3}; removing 3 leaves
    // the selection at 2 and turns the set into {1, 3}.
    const Case cases[] = {
        {2, 2, {1, 3, 4}, std::nullopt, {1, 2, 3}},
        {0, 2, {1, 3, 4}, 1, {0, 2, 3}},
        {3, 2, {1, 3, 4}, 2, {1, 3}},
        {4, std::nullopt, {}, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        Editor e;
        for (int i = 0; i < 5; ++i)
            e.vm.appendImage(page(QSizeF(10 + i, 10)));
        // The copies keep ids and pictures at hand after the removal, for comparison with the list
        // and the frames.
        const QList<ImageItem> before = e.vm.images();
        e.vm.getFrameManager()->ensureFrameCount(1.0, 30);
        for (qint64 k = 0; k < 5; ++k)
            e.vm.getFrameManager()->getFrame(k)->assignPage(before[k].image, Placement{1, 2, 3, 4}, k);
        e.vm.setSelectedImageIndex(c.selected);
        e.vm.setSelectedImageIndices(c.multi);
        platform::LogCapture log;

        e.vm.removeImage(c.at);

        SCOPED_TRACE(c.at);
        EXPECT_EQ(log.lines(),
                  QStringList({"[removeImage] Törlés előtt: 5 kép", "[removeImage] Törlés után: 4 kép"}));
        ASSERT_EQ(e.vm.images().size(), 4);
        // from runs over the old positions and skips the removed one. With at = 2, the new
        // positions 0, 1, 2, 3 are compared with the old 0, 1, 3, 4.
        for (qsizetype k = 0, from = 0; k < 4; ++k, ++from) {
            if (from == c.at)
                ++from;
            EXPECT_EQ(e.vm.images()[k].id, before[from].id);
        }
        EXPECT_EQ(e.vm.selectedImageIndex(), c.selectedAfter);
        EXPECT_EQ(e.vm.selectedImageIndices(), c.multiAfter);
        EXPECT_EQ(e.vm.autoSaveRequestCount(), 1);
        // Each frame keeps its page under the page's new index; the removed page's frame has none.
        for (qint64 k = 0; k < 5; ++k) {
            const FrameValues kept = e.vm.getFrameManager()->getFrame(k)->values();
            EXPECT_EQ(kept.bgImage, k == c.at ? nullptr : before[k].image) << k;
            // After removing 2, frame 3 holds index 2 and frame 4 index 3, while frames 0 and 1
            // keep theirs.
            EXPECT_EQ(kept.assignedImageIndex, k == c.at ? std::nullopt : std::optional(k < c.at ? k : k - 1))
                << k;
            // The rectangle is left alone, even on the frame whose page is gone.
            EXPECT_EQ(kept.placement(), (Placement{1, 2, 3, 4})) << k;
        }
    }
}

TEST(Remove, AllPages) {
    Editor e;
    // Index 4 points nowhere in an empty list. Deleting from an empty list does nothing at all, so
    // even this selection survives.
    e.vm.setSelectedImageIndex(4);
    platform::LogCapture log;
    e.vm.deleteAllImages();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(e.vm.selectedImageIndex(), 4);
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 0);

    for (int i = 0; i < 3; ++i)
        e.vm.appendImage(page(QSizeF(10, 10)));
    e.vm.setSelectedImageIndices({0, 2});
    e.vm.deleteAllImages();
    EXPECT_EQ(log.lines(), QStringList{"[deleteAllImages] 3 kép törölve"});
    EXPECT_TRUE(e.vm.images().isEmpty());
    EXPECT_FALSE(e.vm.selectedImageIndex());
    EXPECT_TRUE(e.vm.selectedImageIndices().empty());
    EXPECT_EQ(e.vm.autoSaveRequestCount(), 1);
}

// Emptied by whatever removal, the list leaves every frame its page's number, with no page at it
// (the fill colour alone, the rectangle kept); the pages added next show at those numbers, each in
// its own rectangle. A removal that leaves pages takes the number of the pages it removes.
TEST(Remove, AnEmptiedListKeepsTheNumbersForThePagesAddedNext) {
    const QSizeF portrait(300, 400), landscape(400, 300);
    const struct {
        const char *name;
        std::vector<QSizeF> pages;
        std::function<void(VideoEditorViewModel &)> remove;
        // Decides what the frames of removed pages keep: their number when the list ends up empty,
        // no number when pages remain.
        bool empties;
    } cases[] = {
        {"all pages", {portrait, landscape}, [](VideoEditorViewModel &v) { v.deleteAllImages(); }, true},
        {"the portrait pages",
         {portrait, portrait},
         [](VideoEditorViewModel &v) { v.deletePortraitImages(); },
         true},
        {"the landscape pages",
         {landscape, landscape},
         [](VideoEditorViewModel &v) { v.deleteLandscapeImages(); },
         true},
        {"the last page", {portrait}, [](VideoEditorViewModel &v) { v.removeImage(0); }, true},
        {"the portrait page beside a landscape one",
         {portrait, landscape},
         [](VideoEditorViewModel &v) { v.deletePortraitImages(); },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        for (const QSizeF &size : c.pages)
            e.vm.appendImage(page(size));
        const QList<ImageItem> before = e.vm.images();
        const auto &timeline = e.vm.getFrameManager();
        // 4/30 of a second at 30 frames a second gives the four frames used below; with two pages
        // they take the numbers 0, 1, 0, 1.
        timeline->ensureFrameCount(4.0 / 30, 30);
        const qint64 count = qint64(before.size());
        for (qint64 k = 0; k < 4; ++k)
            timeline->getFrame(k)->assignPage(before[k % count].image, Placement{1, 2, 3, 4}, k % count);

        c.remove(e.vm);
        for (qint64 k = 0; k < 4; ++k) {
            const FrameValues frame = timeline->getFrame(k)->values();
            // In the last case the landscape page stays and moves to index 0, so frames 1 and 3
            // are skipped and frames 0 and 2 are checked.
            const bool removed = e.vm.images().isEmpty() || e.vm.images()[0].id != before[k % count].id;
            if (!removed)
                continue;
            EXPECT_EQ(frame.assignedImageIndex, c.empties ? std::optional(k % count) : std::nullopt) << k;
            EXPECT_EQ(frame.bgImage, nullptr) << k;
            EXPECT_EQ(frame.placement(), (Placement{1, 2, 3, 4})) << k;
            const std::optional<QImage> drawn = timeline->renderFrame(k, nullptr, QSizeF(8, 8));
            ASSERT_TRUE(drawn);
            // Without a page only the fill is drawn, and these frames still have their white one.
            EXPECT_EQ(drawn->pixelColor(1, 1), QColor(Qt::white)) << k;
        }
        if (!c.empties)
            continue;

        // The corrected score, page by page: each page shows on the frames of its number at once.
        const QSizeF shapes[] = {QSizeF(800, 300), QSizeF(300, 900)};
        // After the first of two pages, frames 0 and 2 show it while 1 and 3 still hold their
        // number without a picture; the second page fills those.
        for (qint64 added = 0; added < count; ++added) {
            e.vm.appendImage(page(shapes[added], Qt::darkRed));
            for (qint64 k = 0; k < 4; ++k) {
                const FrameValues frame = timeline->getFrame(k)->values();
                EXPECT_EQ(frame.assignedImageIndex, k % count) << k;
                if (k % count <= added) {
                    EXPECT_EQ(frame.bgImage, e.vm.images()[k % count].image) << k;
                    // The {1, 2, 3, 4} from before is replaced by a rectangle computed for the new
                    // page, whose shape differs from the removed one's.
                    EXPECT_EQ(frame.placement(), e.vm.computePlacement(e.vm.images()[k % count].image)) << k;
                } else {
                    EXPECT_EQ(frame.bgImage, nullptr) << k;
                }
            }
        }
    }
}

// The numbers past the list stand for the pages still to come after its last page. With half of a
// recorded score imported again, each change of the list moves them as it moves the pages that never
// left it; the rest imported afterwards shows as the score kept in the list shows, frame by frame, in
// the window and in the waveform's colours.
TEST(Remove, NumbersPastTheListMoveWithTheEndOfTheList) {
    // Landscape pages of their own colours, the second portrait (for an orientation delete).
    std::vector<ImageItem> score;
    const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::cyan, Qt::magenta, Qt::yellow};
    // The pages differ in colour and the landscape ones also in width, from 400 to 500, so a page
    // shown on the wrong frame changes the picture.
    for (int k = 0; k < 6; ++k)
        score.push_back(page(k == 1 ? QSizeF(300, 400) : QSizeF(400 + 20 * k, 300), colours[k]));
    const struct {
        const char *name;
        std::function<void(VideoEditorViewModel &)> change;
    } cases[] = {
        {"the first two merged",
         [](VideoEditorViewModel &v) {
             v.setSelectedImageIndices({0, 1});
             v.mergeSelectedImages();
         }},
        {"the portrait page deleted", [](VideoEditorViewModel &v) { v.deletePortraitImages(); }},
        {"the third removed", [](VideoEditorViewModel &v) { v.removeImage(2); }},
        {"a page inserted before the third",
         [](VideoEditorViewModel &v) {
             // Inserting moves the numbers past the list up by one, just as removing or merging
             // moves them down.
             v.insertImage(2, page({50, 50}));
         }},
        {"the third dragged to the top", [](VideoEditorViewModel &v) { v.moveImage(2, 0); }},
        {"a new format",
         [](VideoEditorViewModel &v) {
             // The format is set first, since the placements are then recalculated for it.
             v.setVideoFormat(VideoFormat::portrait);
             v.recalculatePlacementsForFormat();
         }},
    };
    // Two seconds at 30 a second are 60 frames, ten for each of the six pages: frame 37 shows page
    // 3.
    const auto recorded = [&](Editor &e) {
        for (const ImageItem &item : score)
            e.vm.appendImage(item);
        const auto &timeline = e.vm.getFrameManager();
        timeline->ensureFrameCount(2.0, 30);
        for (qint64 k = 0; k < 60; ++k)
            timeline->getFrame(k)->assignPage(score[size_t(k / 10)].image,
                                              e.vm.computePlacement(score[size_t(k / 10)].image), k / 10);
    };
    // Collects what a user would see of each frame: its page number, its picture and its colour in
    // the waveform. A fortieth of the video size keeps the many renderings small.
    const auto shown = [](const VideoEditorViewModel &vm) {
        std::vector<std::tuple<std::optional<qint64>, QImage, std::optional<QColor>>> frames;
        for (qint64 k = 0; k < 60; ++k)
            frames.emplace_back(vm.getFrameManager()->getFrame(k)->assignedImageIndex(),
                                *vm.getFrameManager()->renderFrame(k, nullptr, vm.videoSize() / 40),
                                vm.colorForFrame(k));
        return frames;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reference: the whole score stays in the list while the change is made.
        Editor kept;
        recorded(kept);
        c.change(kept.vm);

        // Here the same change meets a list of three pages, with the numbers 3 to 5 pointing past
        // its end. If the first two are merged, those become 2 to 4, and the three pages added
        // afterwards land at exactly these positions.
        Editor partly;
        recorded(partly);
        partly.vm.deleteAllImages();
        for (size_t k = 0; k < 3; ++k)
            partly.vm.appendImage(score[k]);
        c.change(partly.vm);
        // Looks at the first frame of each run of ten; a number past the end of the list has no
        // page to take a colour from.
        for (qint64 k = 0; k < 60; k += 10)
            if (const std::optional<qint64> index =
                    partly.vm.getFrameManager()->getFrame(k)->assignedImageIndex();
                index && *index >= partly.vm.images().size()) {
                EXPECT_EQ(partly.vm.colorForFrame(k), std::nullopt) << "no page yet at frame " << k;
            }
        for (size_t k = 3; k < score.size(); ++k)
            partly.vm.appendImage(score[k]);
        // Both lists must be equally long before the frames can be compared by index.
        ASSERT_EQ(partly.vm.images().size(), kept.vm.images().size());

        const auto want = shown(kept.vm), got = shown(partly.vm);
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(std::get<0>(got[k]), std::get<0>(want[k])) << "the number of frame " << k;
            // Comparing inside EXPECT_TRUE keeps the QImage itself out of the failure message,
            // which names the frame.
            EXPECT_TRUE(std::get<1>(got[k]) == std::get<1>(want[k])) << "the picture of frame " << k;
            EXPECT_EQ(std::get<2>(got[k]), std::get<2>(want[k])) << "the colour of frame " << k;
        }
    }
}

TEST(Remove, ByOrientationKeepsSquarePages) {
    struct Case {
        bool portrait;
        std::vector<QSizeF> pages;
        std::vector<QSizeF> kept;
        const char *log;
    };
    // 300 × 301 and 301 × 300 are one unit away from square and still count as portrait and
    // landscape; only equal sides are left alone by both deletes.
    const std::vector<QSizeF> mixed = {{600, 800}, {800, 600}, {500, 500}, {300, 301}, {301, 300}};
    const Case cases[] = {
        {true, mixed, {{800, 600}, {500, 500}, {301, 300}}, "[deletePortraitImages] 2 álló kép törölve"},
        {false, mixed, {{600, 800}, {500, 500}, {300, 301}}, "[deleteLandscapeImages] 2 fekvő kép törölve"},
        {true, {{800, 600}, {10, 10}}, {{800, 600}, {10, 10}}, "[deletePortraitImages] 0 álló kép törölve"},
        {false, {}, {}, "[deleteLandscapeImages] 0 fekvő kép törölve"},
    };
    for (const Case &c : cases) {
        Editor e;
        for (const QSizeF &s : c.pages)
            e.vm.appendImage(page(s));
        e.vm.setSelectedImageIndex(0);
        e.vm.setSelectedImageIndices({0, 1});
        platform::LogCapture log;
        c.portrait ? e.vm.deletePortraitImages() : e.vm.deleteLandscapeImages();
        EXPECT_EQ(log.lines(), QStringList{c.log});
        ASSERT_EQ(e.vm.images().size(), qsizetype(c.kept.size())) << c.log;
        for (size_t k = 0; k < c.kept.size(); ++k)
            EXPECT_EQ(e.vm.images()[qsizetype(k)].image->size, c.kept[k]) << c.log;
        // Both selections are cleared and a save is requested even when no page matched, or when
        // the list was empty. This differs from deleteAllImages, which does nothing on an empty
        // list.
        EXPECT_FALSE(e.vm.selectedImageIndex());
        EXPECT_TRUE(e.vm.selectedImageIndices().empty());
        EXPECT_EQ(e.vm.autoSaveRequestCount(), 1);
    }
}

// Views redraw on objectWillChange, sent before each store; removing and merging send it once more
// after their last change, so a view that reads the state then sees the result. Adding sends none.
TEST(PageOperations, RemovalsAndMergeNotifyOnceMoreAfterTheirChanges) {
    QTemporaryDir dir;
    const QString png = dir.filePath("page.png");
    testsupport::writePng(png, QSize(8, 6));
    struct Case {
        const char *name;
        std::function<void(VideoEditorViewModel &)> operation;
        bool notifiesAfter;
    };
    const Case cases[] = {
        {"removeImage", [](VideoEditorViewModel &vm) { vm.removeImage(1); }, true},
        {"deleteAllImages", [](VideoEditorViewModel &vm) { vm.deleteAllImages(); }, true},
        {"deletePortraitImages", [](VideoEditorViewModel &vm) { vm.deletePortraitImages(); }, true},
        {"deleteLandscapeImages", [](VideoEditorViewModel &vm) { vm.deleteLandscapeImages(); }, true},
        {"mergeSelectedImages", [](VideoEditorViewModel &vm) { vm.mergeSelectedImages(); }, true},
        {"addImage", [&](VideoEditorViewModel &vm) { vm.addImage(png); }, false},
    };
    for (const Case &c : cases) {
        Editor e;
        // Portrait, landscape, portrait: each of the deletes finds something to remove, and the
        // merge has pages 0 and 2 to join.
        e.vm.appendImage(page(QSizeF(10, 20)));
        e.vm.appendImage(page(QSizeF(20, 10)));
        e.vm.appendImage(page(QSizeF(10, 20)));
        e.vm.setSelectedImageIndices({0, 2});
        using State = std::tuple<qsizetype, std::optional<qint64>, std::set<qint64>>;
        // Reads the view model anew at each call, so it gives the state at the moment of a signal
        // and, after the operation, the final one.
        auto state = [&] {
            return State(e.vm.images().size(), e.vm.selectedImageIndex(), e.vm.selectedImageIndices());
        };
        std::vector<State> seen;
        // Connected after the set-up, so only the operation's own signals are recorded. The lambda
        // runs while the signal is being sent and sees the state as it is at that moment.
        QObject::connect(&e.vm, &VideoEditorViewModel::objectWillChange, [&] { seen.push_back(state()); });
        c.operation(e.vm);
        ASSERT_FALSE(seen.empty()) << c.name;
        // The last snapshot equals the final state only if a signal followed the last change. For
        // addImage the last signal comes before the page is stored, so the snapshot still has
        // three pages where the list ends with four.
        const bool lastSawResult = seen.back() == state();
        EXPECT_EQ(lastSawResult, c.notifiesAfter) << c.name;
    }
}
