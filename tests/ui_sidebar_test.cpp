/*
 * Drives a live image sidebar with synthetic mouse, wheel and drag events, then checks the view
 * model behind it, its row widgets and pixels grabbed from the picture. An event goes to a widget,
 * the widget changes the view model, and the rows follow once pending events have run, so the
 * tests drain events or wait before they read widgets. Alerts and file panels are answered from
 * queues in a scripted dialogs object, which also records the requests for later checks. A row
 * drag has to be played in order: press and pull on the row, enter the list, move over rows, then
 * drop or leave. One test works on the thumbnail cache alone, without the sidebar.
 */
#include "app/QtDialogs.h"
#include "model/VideoEditorViewModel.h"
#include "panels/AddPagesButton.h"
#include "panels/ColorWell.h"
#include "panels/DeleteButton.h"
#include "panels/ImageDropDelegate.h"
#include "panels/ImageListView.h"
#include "panels/ImageSidebarView.h"
#include "panels/ImageThumbnailView.h"
#include "panels/MergeButton.h"
#include "panels/NamedColors.h"
#include "panels/ThumbnailCache.h"
#include "platform/Log.h"
#include "support/TestSupport.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

// Readable names in failure messages.
void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Members are destroyed in reverse order of declaration: the view goes before the view model it
// was built on, and the temporary folder with the page files goes last.
struct Sidebar : ::testing::Test {
    QTemporaryDir dir;
    VideoEditorViewModel vm;
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    std::unique_ptr<ImageSidebarView> view;

    void SetUp() override {
        // Set before the view exists, so whatever the sidebar asks is answered from the script.
        // The fixture keeps its own share of the object to queue answers and read the recorded
        // requests.
        vm.setDialogs(dialogs);
        // Requests are counted; the file itself is not what these tests are about.
        vm.setAutoSaveDelay(std::chrono::hours(1));
        // Tests that check isVisible() need the whole parent chain shown, so the view is shown
        // here and not just built.
        view = std::make_unique<ImageSidebarView>(vm);
        view->resize(300, 900);
        view->show();
    }

    ImageListView &list() { return *view->imageList(); }
    // Runs pending events first, so that the row returned reflects the latest model change. The
    // result can be null, and a pointer fetched before pages were moved or removed should be
    // fetched again.
    ImageThumbnailView *row(qsizetype index) {
        testsupport::drainEvents();
        return list().rowAt(index);
    }

    // Writes a picture of one colour into the fixture's temporary folder and returns its full
    // path; the file lasts as long as the fixture.
    QString png(const QString &name, QSize size, QColor color = Qt::gray) {
        const QString path = dir.filePath(name);
        testsupport::writePng(path, size, color);
        return path;
    }
    // Pages named page-1.png, page-2.png, ... of alternating shapes.
    void addPages(int count) {
        // Odd and even pages differ in shape: index 0 is 200 by 280, index 1 is 300 by 200.
        // Colours repeat after five pages. A second call starts again at page-1.png and overwrites
        // the earlier file, so names are unique only within one call.
        const QColor colors[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow, Qt::magenta};
        for (int i = 0; i < count; ++i)
            vm.addImage(png(QStringLiteral("page-%1.png").arg(i + 1),
                            i % 2 ? QSize(300, 200) : QSize(200, 280), colors[i % 5]));
        testsupport::drainEvents();
    }
    // Reads the order from the view model and not from the row widgets, so it shows a move at
    // once, without draining events.
    QStringList pageNames() const {
        QStringList names;
        for (const ImageItem &item : vm.images())
            names.append(QFileInfo(item.url).completeBaseName());
        return names;
    }

    // Clicks the middle of the page card, because the caption below it does not react to clicks. A
    // failed ASSERT here leaves only this helper; the calling test goes on.
    void clickRow(qsizetype index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ImageThumbnailView *target = row(index);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, modifiers, target->cardRect().center().toPoint());
    }

    // A press on a row and a move past the drag distance: what starts a reorder drag.
    void pressAndPull(qsizetype index) {
        ImageThumbnailView *source = row(index);
        ASSERT_NE(source, nullptr);
        const QPointF start = source->cardRect().center();
        // Three times the drag distance puts the move clearly past the threshold below which a
        // press still counts as a click.
        const QPointF end = start + QPointF(0, 3 * QApplication::startDragDistance());
        // The events are built by hand and sent straight to the row, so they do not depend on
        // where the real pointer is.
        QMouseEvent press(QEvent::MouseButtonPress, start, source->mapToGlobal(start), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(source, &press);
        // A move reports no button of its own, but the left button as held; the held state is what
        // tells a pull from plain hovering.
        QMouseEvent move(QEvent::MouseMove, end, source->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(source, &move);
        // The release closes the mouse sequence but not the drag: draggedItem() stays set
        // afterwards, until a drop on the list clears it.
        QMouseEvent release(QEvent::MouseButtonRelease, end, source->mapToGlobal(end), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(source, &release);
    }

    // A drag coming into the list through its top padding, where it shows: the list rests at its
    // head, any scroll to a newly selected row ended. The padding lies in the edge zone, whose
    // scrolling the entry starts; at the head that has nothing to move, however late the next move
    // of the drag comes.
    bool enterList(const QMimeData &mime) {
        // The scroll area's own bar holds the list's position, and running scroll animations are
        // looked up among its children.
        QScrollBar *position = view->scrollArea()->verticalScrollBar();
        const bool rests = testsupport::waitUntil([&] {
            for (const QAbstractAnimation *scroll : position->findChildren<QAbstractAnimation *>())
                if (scroll->state() != QAbstractAnimation::Stopped)
                    return false;
            return true;
        });
        EXPECT_TRUE(rests) << "the list still scrolls";
        // Done only after the animations have stopped, since a running one would overwrite the
        // value set here.
        position->setValue(position->minimum());
        testsupport::drainEvents();
        // Five pixels from the top lies in the padding above row 0, so entering here moves no
        // page. The position is in the list's own coordinates, as the event is sent directly to
        // the list.
        QDragEnterEvent enter(QPoint(int(list().width() / 2), 5), Qt::MoveAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&list(), &enter);
        return enter.isAccepted();
    }
    // The drag's pointer entering the row of an index (the row's middle), as the platform reports it.
    void dragOverRow(qsizetype index, const QMimeData &mime) {
        // Earlier moves change the order and so the layout. Draining first makes the row's
        // rectangle the one that stands after them.
        testsupport::drainEvents();
        const QPointF at = list().rowRect(index).center();
        QDragMoveEvent move(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list(), &move);
    }
    // Returns whether the list accepted the drop. The tests read draggedItem() afterwards, because
    // a drop also ends a row drag still in progress.
    bool dropOnRow(qsizetype index, const QMimeData &mime) {
        const QPointF at = list().rowRect(index).center();
        QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list(), &drop);
        return drop.isAccepted();
    }
    // For a row drag the tests pass the page's id as upper-case text without braces; other text
    // stands for a drag from elsewhere. The events keep only a pointer to the data, so the caller
    // must hold the result until the drop.
    static std::unique_ptr<QMimeData> textDrag(const QString &text) {
        auto mime = std::make_unique<QMimeData>();
        mime->setText(text);
        return mime;
    }
    // Files dragged onto the add button and dropped there.
    void dropFiles(const QStringList &paths) {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // This data is gone when the helper returns, while the pages are added later. The button
        // therefore has to read the paths during the drop itself.
        QMimeData mime;
        mime.setUrls(urls);
        AddPagesButton *button = view->addButton();
        const QPoint at = button->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &enter);
        EXPECT_TRUE(enter.isAccepted());
        // The highlight must be on between enter and drop, and off once the drop has been handled.
        EXPECT_TRUE(button->isDraggingOver());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_FALSE(button->isDraggingOver());
    }
};

TEST_F(Sidebar, ClickSelectsAndCtrlClickTogglesTheMultiSelection) {
    addPages(4);
    // Starts with a multi-selection that does not contain page 2, so that the plain click below
    // has something to clear.
    vm.setSelectedImageIndices({1, 3});

    clickRow(2);
    EXPECT_EQ(vm.selectedImageIndex(), 2);
    EXPECT_TRUE(vm.selectedImageIndices().empty());
    EXPECT_TRUE(row(2)->isSelected());
    EXPECT_FALSE(row(1)->isSelected());

    // Toggling starts from the empty set: 0 and 3 give {0, 3}, and a second Ctrl-click on 0 leaves
    // {3}.
    clickRow(0, Qt::ControlModifier);
    clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(vm.selectedImageIndices(), (std::set<qint64>{0, 3}));
    EXPECT_EQ(vm.selectedImageIndex(), 2) << "a Ctrl-click leaves the selected page alone";
    EXPECT_TRUE(row(3)->isMultiSelected());

    clickRow(0, Qt::ControlModifier);
    EXPECT_EQ(vm.selectedImageIndices(), (std::set<qint64>{3}));
    EXPECT_FALSE(row(0)->isMultiSelected());

    // The caption is not part of the click area.
    ImageThumbnailView *first = row(0);
    // Three pixels above the row's bottom edge is below the card. Had the caption taken the click,
    // the selected page would change from 2 to 0.
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(first->cardRect().center().x()), first->height() - 3));
    EXPECT_EQ(vm.selectedImageIndex(), 2);
}

TEST_F(Sidebar, ClickDuringARecordingTurnsToThePageAtThePlayhead) {
    addPages(5);
    // The frames must exist before one can be read or assigned; ten seconds at 30 frames a second
    // make 300 of them.
    vm.getFrameManager()->ensureFrameCount(10.0, VideoEditorViewModel::FPS);
    vm.setDuration(10.0);
    // 2.5 seconds at 30 frames a second is frame 75, the one frame the recording click is expected
    // to write.
    vm.setCurrentTime(2.5);

    clickRow(4);
    EXPECT_FALSE(vm.getFrameManager()->getFrame(75)->assignedImageIndex())
        << "no recording, no frame touched";

    vm.setIsRecording(true);
    clickRow(4);
    EXPECT_EQ(vm.selectedImageIndex(), 4);
    EXPECT_EQ(vm.currentAssignmentIndex(), 4);
    // The click must fill in the page index, the picture and the placement together; the preview
    // draws the picture while colours and jumps read the index.
    const FrameValues frame = vm.getFrameManager()->getFrame(75)->values();
    EXPECT_EQ(frame.assignedImageIndex, 4);
    EXPECT_EQ(frame.bgImage, vm.images()[4].image);
    EXPECT_EQ(frame.placement(), vm.computePlacement(vm.images()[4].image));
    EXPECT_FALSE(vm.getFrameManager()->getFrame(76)->assignedImageIndex());
}

// The selection the playhead makes, the waveform's colours and the page jumps all read the frames'
// page indices; after the user moves and removes pages they must still tell of the page the
// preview shows.
TEST_F(Sidebar, AfterADragAndADeleteTheSelectionColoursAndJumpsFollowThePreview) {
    addPages(3); // page-1, page-2, page-3
    vm.getFrameManager()->ensureFrameCount(2.0, VideoEditorViewModel::FPS);
    vm.setDuration(2.0);
    // Recorded: page-1 for frames 0 to 19, page-2 for 20 to 39, page-3 for 40 to 59.
    for (qint64 i = 0; i < 60; ++i)
        vm.assignImageWithIndex(vm.images()[i / 20].image, i, i / 20);

    // Compares what the view model says about a frame with the picture stored in that frame. It
    // reads the current list on every call, so it can be repeated after the list has changed.
    const auto expectAgreement = [&](const char *step) {
        SCOPED_TRACE(step);
        // A copy of the frames, taken once, so that the expected values do not come from the
        // lookups under test.
        const std::vector<FrameValues> frames = vm.getFrameManager()->snapshot();
        // The samples lie inside the recorded runs and on their edges: 19 and 20 are either side
        // of the first change, and 59 is the last frame.
        for (qint64 f : {5, 19, 20, 30, 45, 59}) {
            SCOPED_TRACE(f);
            vm.seekTo(VideoEditorViewModel::timeForFrame(f));
            const PageImagePtr shown = frames[size_t(f)].bgImage; // what the preview draws
            // A frame may have no picture, for example when its page has been deleted. Then no
            // colour is expected, and the selection and the jump are not checked.
            if (shown) {
                const std::optional<qint64> selected = vm.selectedImageIndex();
                ASSERT_TRUE(selected && *selected < vm.images().size());
                EXPECT_EQ(vm.images()[*selected].image, shown) << "the page selected under the playhead";
                EXPECT_TRUE(row(*selected)->isSelected());
                // The sixteen page colours repeat, so index 17 would use colour 1. The waveform
                // draws them at nine tenths of their own opacity.
                QColor colour = vm.pageColors()[size_t(*selected % 16)];
                colour.setAlphaF(colour.alphaF() * 0.9f);
                EXPECT_EQ(vm.colorForFrame(f), colour) << "the waveform's colour of that page";
            } else {
                EXPECT_EQ(vm.colorForFrame(f), std::nullopt);
            }
            // The next page is where the picture next changes to another page.
            qint64 next = f;
            // Scans forward to the first frame with a different picture and skips frames without
            // one. As recorded, frame 5 gives 20, while frame 45 finds nothing and leaves next at
            // 45, so the jump must stay put.
            for (qint64 g = f + 1; g < qint64(frames.size()) && next == f; ++g)
                if (frames[size_t(g)].bgImage && frames[size_t(g)].bgImage != shown)
                    next = g;
            if (shown) {
                vm.jumpToNextPage();
                EXPECT_EQ(vm.frameIndexForTime(vm.currentTime()), next) << "the next page jump";
            }
        }
    };
    expectAgreement("as recorded");

    // page-3 dragged to the top of the list.
    pressAndPull(2);
    // Taken before the drag moves anything, while index 2 still means page-3.
    const auto mime = textDrag(vm.images()[2].id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(enterList(*mime));
    // The pointer passes row 1 on its way up, so page-3 goes from index 2 to 1 and then to 0.
    dragOverRow(1, *mime);
    dragOverRow(0, *mime);
    ASSERT_TRUE(dropOnRow(0, *mime));
    ASSERT_EQ(pageNames(), (QStringList{"page-3", "page-1", "page-2"}));
    expectAgreement("after the drag");

    // page-1 deleted with its row's button, and its frames then recorded onto page-2, which has
    // taken its place in the list.
    QTest::mouseClick(row(1)->findChild<QAbstractButton *>(), Qt::LeftButton);
    ASSERT_EQ(pageNames(), (QStringList{"page-3", "page-2"}));
    // Afterwards frames 0 to 39 all show page-2, so a jump from frame 5 must go on to 40. A stale
    // index left in frames 20 to 39 would make it stop at 20.
    for (qint64 i = 0; i < 20; ++i)
        vm.assignImagePublic(vm.images()[1].image, i, 1);
    expectAgreement("after the delete and a new recording");
}

TEST_F(Sidebar, MergeButtonShowsFromTwoPagesAndMerges) {
    addPages(3);
    MergeButton *merge = view->mergeButton();
    // One page in the multi-selection is not enough to merge, so the button has to stay hidden.
    vm.insertSelectedImageIndex(0);
    testsupport::drainEvents();
    EXPECT_FALSE(merge->isVisibleTo(view.get()));

    vm.insertSelectedImageIndex(2);
    testsupport::drainEvents();
    ASSERT_TRUE(merge->isVisibleTo(view.get()));
    // The number counts the pages in the multi-selection, here 0 and 2, and not the three pages in
    // the list.
    EXPECT_EQ(merge->text(), QStringLiteral("Összefűzés (2 kép)"));

    QTest::mouseClick(merge, Qt::LeftButton, Qt::NoModifier, merge->rect().center());
    // Two pages became one: three less two, plus the merged page, leaves two. The merged page
    // takes index 0 and is selected.
    EXPECT_EQ(vm.images().size(), 2);
    EXPECT_EQ(vm.selectedImageIndex(), 0);
    testsupport::drainEvents();
    EXPECT_FALSE(merge->isVisibleTo(view.get()));
    EXPECT_EQ(list().rowCount(), 2);
}

TEST_F(Sidebar, DeleteButtonRemovesThePageOfItsRowWithoutSelecting) {
    addPages(4);
    vm.setSelectedImageIndex(3);
    // Ids are kept because the indices shift with each removal; they show which page really went.
    const QUuid third = vm.images()[2].id;
    const QUuid fourth = vm.images()[3].id;
    // Created right before the clicks, so that the log lines read below belong to the deletions.
    platform::LogCapture log;

    ImageThumbnailView *target = row(2);
    auto *button = target->findChild<QAbstractButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Törlés"));
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(log.linesStartingWith(QStringLiteral("[DELETE] ")),
              QStringList{QStringLiteral("[DELETE] Törlés: 2")});
    ASSERT_EQ(vm.images().size(), 3);
    EXPECT_NE(vm.images()[2].id, third);
    EXPECT_EQ(vm.selectedImageIndex(), 2) << "renumbered by the removal, not set by the click";

    // The row of the last page now stands at index 2: its button deletes that page, not index 3.
    ImageThumbnailView *moved = row(2);
    // Confirms that the row at index 2 now carries the former page 3. A button that kept its old
    // index would ask for index 3, which no longer exists.
    ASSERT_EQ(moved->item().id, fourth);
    QTest::mouseClick(moved->findChild<QAbstractButton *>(), Qt::LeftButton);
    ASSERT_EQ(vm.images().size(), 2);
    for (const ImageItem &item : vm.images())
        EXPECT_NE(item.id, fourth);
    testsupport::drainEvents();
    EXPECT_EQ(list().rowCount(), 2);
}

TEST_F(Sidebar, DroppedFilesArePagesAndPdfsGoByTheirExtension) {
    const QString image = png(QStringLiteral("cover.png"), QSize(40, 30));
    // The upper-case extension is deliberate: the file must still be imported as a PDF and not
    // read as an image.
    const QString pdf = dir.filePath(QStringLiteral("SCORE.PDF"));
    testsupport::writePdf(pdf, 2);
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    // An empty file is enough; the temporary QFile closes it at the end of the statement.
    QFile(text).open(QIODevice::WriteOnly);
    dialogs->alertAnswers = {0}; // "Oldalanként"

    dropFiles({image, pdf, text});
    EXPECT_TRUE(vm.images().isEmpty()) << "the pages are added on the main queue, after the drop";
    // One image and two PDF pages make three; the text file adds none.
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm.images().size() == 3; }));
    testsupport::drainEvents();

    // Only the PDF asks how to import it, so one alert is expected for three dropped files.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, QStringLiteral("PDF importálás"));
    EXPECT_EQ(vm.images()[0].url, image);
    EXPECT_EQ(vm.images()[1].pageNumber, 1);
    EXPECT_EQ(vm.images()[2].pageNumber, 2);
    EXPECT_EQ(list().rowCount(), 3);
}

// Answers as a user would: the alert's own event loop runs while it waits, as a modal alert's does.
struct WaitingDialogs : platform::ScriptedDialogs {
    int runAlert(const platform::AlertRequest &request) override {
        // Lets queued work run while the first alert is open. If the second PDF's import could
        // start at this point, the alerts or the pages of the two files would mix.
        testsupport::drainEvents();
        return ScriptedDialogs::runAlert(request);
    }
};

TEST_F(Sidebar, EachDroppedPdfAsksInTurnAndItsPagesKeepTheirPlace) {
    auto waiting = std::make_shared<WaitingDialogs>();
    vm.setDialogs(waiting);
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    testsupport::writePdf(first, 2);
    testsupport::writePdf(second, 3);
    // One answer for each PDF; both ask for single pages, which gives 2 + 3 = 5 pages.
    waiting->alertAnswers = {0, 0};

    dropFiles({first, second});
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm.images().size() == 5; }));
    ASSERT_EQ(waiting->alerts.size(), 2);
    // The leading space ties the match to the whole number, so that a text saying 12 pages would
    // not pass for 2.
    EXPECT_TRUE(waiting->alerts[0].text.contains(QStringLiteral(" 2 oldalas")))
        << waiting->alerts[0].text.toStdString();
    EXPECT_TRUE(waiting->alerts[1].text.contains(QStringLiteral(" 3 oldalas")))
        << waiting->alerts[1].text.toStdString();
    // Joins the file's base name and the page number, giving entries such as second3, so one
    // comparison covers both the order of the files and the order of the pages.
    QStringList sources;
    for (const ImageItem &item : vm.images())
        sources.append(QFileInfo(item.url).completeBaseName() + QString::number(*item.pageNumber));
    EXPECT_EQ(sources, (QStringList{"first1", "first2", "second1", "second2", "second3"}));
}

TEST_F(Sidebar, FilesDraggedOverTheListAreNotTaken) {
    addPages(1);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(png(QStringLiteral("other.png"), QSize(10, 10)))});
    // Text is set as well, so the refusal cannot come from missing text: the list has to turn the
    // drag down although it carries some, as row drags do.
    mime.setText(QStringLiteral("other.png"));
    QDragEnterEvent enter(list().rowRect(0).center().toPoint(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&list(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(Sidebar, OpenPanelTakesSeveralFilesInItsOrder) {
    const QString first = png(QStringLiteral("b.png"), QSize(20, 20));
    const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
    testsupport::writePdf(pdf, 2);
    // One panel answer holding two files. The names are not in alphabetical order, b.png before
    // a.pdf, so sorting the files would show in the checks below.
    dialogs->openAnswers = {{first, pdf}};
    dialogs->alertAnswers = {1}; // "2 oldal egymás mellé"

    AddPagesButton *button = view->addButton();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_EQ(dialogs->openPanels.size(), 1);
    EXPECT_TRUE(dialogs->openPanels[0].allowsMultipleSelection);
    // The two PDF pages share one image, so the image and the PDF together give two entries.
    // Unlike after a drop, they are there as soon as the click returns.
    ASSERT_EQ(vm.images().size(), 2);
    EXPECT_EQ(vm.images()[0].url, first);
    EXPECT_EQ(vm.images()[1].pairedPageNumber, 2);

    // The padding around the button takes drops, not clicks.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // Still the one panel from the first click; a click in the padding would have opened a second.
    EXPECT_EQ(dialogs->openPanels.size(), 1);
}

// What a newcomer sees first in the add panel: the score's PDF and its images together, whatever
// the case of their extensions, and nothing else.
TEST_F(Sidebar, AddPanelStartsWithImagesAndPdfsTogether) {
    // This click serves to capture the request the button builds. The same request is then handed
    // to the real Qt dialog, so the filters tested are the ones users get.
    AddPagesButton *button = view->addButton();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_EQ(dialogs->openPanels.size(), 1);

    // A separate folder keeps files from the fixture's own folder out of the listing.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char *name : {"cover.png", "scan.JPG", "photo.jpeg"})
        testsupport::writePng(folder.filePath(QString::fromLatin1(name)), QSize(8, 8));
    testsupport::writePdf(folder.filePath(QStringLiteral("score.PDF")), 1);
    testsupport::writeFile(folder.filePath(QStringLiteral("notes.txt")), "not a page");
    testsupport::writeFile(folder.filePath(QStringLiteral("take.wav")), "not a page");

    QtDialogs qtDialogs;
    std::unique_ptr<QFileDialog> panel = qtDialogs.makeOpenPanel(dialogs->openPanels.first());
    panel->setDirectory(folder.path());
    panel->show();
    // listView is the object name of the file list inside Qt's own widget dialog; a native system
    // dialog has no such child.
    auto *files = panel->findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(files, nullptr);
    const QStringList expected = {"cover.png", "photo.jpeg", "scan.JPG", "score.PDF"};
    QStringList listed;
    // The dialog reads the folder in the background, so the listing is rebuilt on every poll until
    // it matches or the wait runs out.
    const bool shown = testsupport::waitUntil([&] {
        listed.clear();
        const QModelIndex root = files->rootIndex();
        for (int row = 0; row < files->model()->rowCount(root); ++row)
            listed.append(files->model()->index(row, 0, root).data().toString());
        // The comparison should not depend on the order in which the dialog shows the files.
        // Ignoring case puts scan.JPG before score.PDF.
        listed.sort(Qt::CaseInsensitive);
        return listed == expected;
    });
    EXPECT_TRUE(shown) << listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(panel->selectedNameFilter(), panel->nameFilters().first());
}

TEST_F(Sidebar, DraggingARowDownMovesItOnePlacePerRowEntered) {
    addPages(4); // page-1 ... page-4
    // Adding pages may itself ask for saves, so the checks below count from here.
    const int requestsBefore = vm.autoSaveRequestCount();

    pressAndPull(0);
    ASSERT_EQ(view->draggedItem(), vm.images()[0].id);
    EXPECT_TRUE(row(0)->isDimmed());
    EXPECT_EQ(vm.selectedImageIndex(), std::nullopt) << "a drag is not a click";

    const auto mime = textDrag(vm.images()[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(enterList(*mime));
    // The order goes 2 1 3 4, then 2 3 1 4, then 2 3 4 1. Each step is one move and one save
    // request, three in total.
    for (qsizetype target = 1; target < 4; ++target)
        dragOverRow(target, *mime);
    EXPECT_EQ(pageNames(), (QStringList{"page-2", "page-3", "page-4", "page-1"}));
    EXPECT_EQ(vm.autoSaveRequestCount() - requestsBefore, 3);

    // The page already stands where it belongs, so the drop only ends the drag: it clears the
    // dragged id and the dimming and asks for no further save.
    EXPECT_TRUE(dropOnRow(3, *mime));
    EXPECT_EQ(view->draggedItem(), std::nullopt);
    EXPECT_FALSE(row(3)->isDimmed());
    EXPECT_EQ(row(3)->item().id, vm.images()[3].id);
    EXPECT_EQ(vm.autoSaveRequestCount() - requestsBefore, 3);
}

// While its row is dragged the whole row is half there: the page card and the delete button alike.
TEST_F(Sidebar, ADraggedRowDimsWholeWithItsDeleteButton) {
    addPages(2);
    auto *button = row(0)->findChild<DeleteButton *>();
    ASSERT_NE(button, nullptr);
    // Grabs the whole sidebar and not the widget alone, so the colour read includes the background
    // a half-transparent row is blended with.
    auto shownAt = [&](QWidget *widget, QPointF at) {
        testsupport::drainEvents();
        return view->grab().toImage().pixelColor(widget->mapTo(view.get(), at.toPoint()));
    };
    const QPoint buttonMiddle = button->rect().center();
    const QPointF cardMiddle = row(0)->cardRect().center();
    // The cross is white: a point of the red disc beside it.
    const QPoint onDisc = buttonMiddle + QPoint(button->width() / 3, 0);
    const QColor redBefore = shownAt(button, onDisc);
    // Makes sure that the sampled point really lies on the red disc; otherwise the dimmed values
    // below would prove nothing.
    ASSERT_GT(redBefore.red(), 240);
    ASSERT_LT(redBefore.green(), 20);

    pressAndPull(0);
    ASSERT_TRUE(row(0)->isDimmed());
    const QColor background = namedcolors::grey(0.14);
    const QColor redDimmed = shownAt(button, onDisc);
    // Half red over the background: 0.14 of 255 is about 36, so red should be near (255 + 36) / 2
    // = 145 and green near 18, give or take 8.
    EXPECT_NEAR(redDimmed.red(), (255 + background.red()) / 2, 8);
    EXPECT_NEAR(redDimmed.green(), background.green() / 2, 8);
    const QColor card = shownAt(row(0), cardMiddle);
    EXPECT_LT(card.red(), 200) << "the page card dims with it";
    // The other row has the same button at the same offset, and its colour must not have changed:
    // the dimming stops at the dragged row.
    EXPECT_EQ(shownAt(row(1)->findChild<DeleteButton *>(), onDisc), redBefore);

    const auto mime = textDrag(vm.images()[0].id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(enterList(*mime));
    // Dropped on its own row, so the order stays and only the end of the drag is tested.
    EXPECT_TRUE(dropOnRow(0, *mime));
    EXPECT_EQ(shownAt(button, onDisc), redBefore);
}

// Between the merge button's face and the add button's face lie 12, the merge button's shadow
// drawn in the room the layout keeps for it.
TEST_F(Sidebar, MergeAndAddButtonsLieTwelveApart) {
    addPages(2);
    // Measured while the merge button is still hidden, to be compared once it takes up room above.
    const double faceHeight = view->addButton()->faceRect().height();
    vm.insertSelectedImageIndex(0);
    vm.insertSelectedImageIndex(1);
    testsupport::drainEvents();
    MergeButton *merge = view->mergeButton();
    AddPagesButton *add = view->addButton();
    ASSERT_TRUE(merge->isVisible());
    // The faces as drawn: down the middle column, the last orange row and the first row of the add
    // button's outline.
    const QImage picture = view->grab().toImage();
    const int x = view->width() / 2;
    int mergeBottom = -1;
    int addTop = -1;
    const int from = merge->mapTo(view.get(), QPoint(0, 0)).y();
    for (int y = from; y < view->height(); ++y) {
        const QColor c = picture.pixelColor(x, y);
        // The bounds single out the orange of the face. The last matching row wins, so mergeBottom
        // ends at the lower edge.
        const bool orange = c.red() > 200 && c.green() > 100 && c.green() < 180 && c.blue() < 60;
        if (orange)
            mergeBottom = y;
        // The outline is a light grey; the shadow above it is orange.
        const bool outline = c.red() > 60 && std::abs(c.red() - c.blue()) < 10;
        // Counts only after orange has been seen, and only once, so addTop keeps the first grey
        // row.
        if (addTop < 0 && mergeBottom >= 0 && outline)
            addTop = y;
    }
    ASSERT_GE(mergeBottom, 0);
    ASSERT_GE(addTop, 0);
    // Counts the rows strictly between the two: with the face ending at 99 and the outline at 112,
    // 112 - 99 - 1 = 12. One row of tolerance allows for smoothed edges.
    EXPECT_NEAR(addTop - mergeBottom - 1, 12, 1);
    // The add button's face keeps its size.
    EXPECT_EQ(add->faceRect().height(), faceHeight);

    // With the multi-selection emptied, the merge button must give its room back, leaving only the
    // padding above the add button's face.
    vm.setSelectedImageIndices({});
    testsupport::drainEvents();
    EXPECT_FALSE(merge->isVisible());
    EXPECT_EQ(add->faceRect().top(), AddPagesButton::kPadding);
}

// The scroll bar lies over the list: rows keep their width and place when it comes and goes.
TEST_F(Sidebar, ScrollBarIsDrawnOverTheListWithoutTakingWidth) {
    // At this height one page fits without scrolling and nine do not, so both states of the bar
    // can be reached.
    view->resize(300, 600);
    addPages(1);
    QScrollBar *shown = view->overlayScrollBar();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isVisible());
    const double width = list().rowWidth();
    const QRectF first = list().rowRect(0);
    EXPECT_DOUBLE_EQ(width, 300 - 2 * ImageListView::kPadding);

    addPages(8);
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown->isVisible(); }));
    EXPECT_DOUBLE_EQ(list().rowWidth(), width);
    EXPECT_EQ(list().rowRect(0).left(), first.left());
    // The two widgets have different parents, so both rectangles are brought into the sidebar's
    // coordinates before they are compared.
    const QRect bar(shown->mapTo(view.get(), QPoint(0, 0)), shown->size());
    const QRect listArea(view->scrollArea()->mapTo(view.get(), QPoint(0, 0)), view->scrollArea()->size());
    EXPECT_EQ(bar.right(), listArea.right());
    EXPECT_EQ(bar.top(), listArea.top());
    EXPECT_EQ(bar.height(), listArea.height());
    // Its handle is drawn, light on the dark list, at the right edge.
    const QImage picture = view->grab().toImage();
    // The list is at its head, so the handle starts at the top of the bar, and 20 pixels down
    // should hit it. It must be clearly lighter than the list's background.
    EXPECT_GT(qGray(picture.pixel(bar.center().x(), bar.top() + 20)),
              qGray(namedcolors::grey(0.14).rgb()) + 20);

    // The wheel over the list and the shown bar move the same position.
    QScrollBar *position = view->scrollArea()->verticalScrollBar();
    // An angle of -120 is one notch of an ordinary wheel turned towards the user, which scrolls
    // down.
    QWheelEvent wheel(QPointF(50, 50), view->scrollArea()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->scrollArea()->viewport(), &wheel);
    EXPECT_GT(position->value(), 0);
    EXPECT_EQ(shown->value(), position->value());
    // Tests the other direction: setting the overlay bar must move the scroll area, just as the
    // wheel moved the overlay bar.
    shown->setValue(shown->maximum());
    EXPECT_EQ(position->value(), position->maximum());

    vm.deleteAllImages();
    addPages(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shown->isVisible(); }));
    EXPECT_DOUBLE_EQ(list().rowWidth(), width);
}

TEST_F(Sidebar, ARowDragEndedElsewhereKeepsItsOrderAndMovesNothingLater) {
    addPages(3);
    const QUuid first = vm.images()[0].id;
    pressAndPull(0);
    const auto mime = textDrag(first.toString(QUuid::WithoutBraces).toUpper());
    enterList(*mime);
    dragOverRow(1, *mime);
    // Leaving does not end the row drag: page-1 keeps index 1, its id is still held and its row
    // stays dimmed.
    QDragLeaveEvent leave; // released outside the list
    QApplication::sendEvent(&list(), &leave);
    EXPECT_EQ(pageNames(), (QStringList{"page-2", "page-1", "page-3"}));
    EXPECT_EQ(view->draggedItem(), first);
    EXPECT_TRUE(row(1)->isDimmed());

    // Some text from another program, dragged over the rows later.
    const auto foreign = textDrag(QStringLiteral("Allegro ma non troppo"));
    // The id of page-1 is still held at this point. The foreign text is not that id, so passing
    // over rows must not move the page.
    enterList(*foreign);
    dragOverRow(0, *foreign);
    dragOverRow(2, *foreign);
    EXPECT_EQ(pageNames(), (QStringList{"page-2", "page-1", "page-3"}));
    // The list takes this drop too, and doing so clears what was left of the earlier drag.
    EXPECT_TRUE(dropOnRow(2, *foreign));
    EXPECT_EQ(view->draggedItem(), std::nullopt);
    EXPECT_FALSE(row(1)->isDimmed());
}

TEST_F(Sidebar, ADragAtTheFootOfTheListScrollsAndTakesThePageAlong) {
    // A low window with small rows shows several rows at once and still leaves something to
    // scroll.
    view->resize(300, 500);
    view->setThumbnailScale(0.3);
    addPages(8);
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->maximum() > 0; }));
    // Kept as an id, because the page's index changes while the list scrolls.
    const QUuid dragged = vm.images()[0].id;
    pressAndPull(0);
    const auto mime = textDrag(dragged.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(enterList(*mime));

    // The pointer rests just above the bottom edge of the visible list.
    QWidget *viewport = view->scrollArea()->viewport();
    // Four pixels above the viewport's lower edge lies in the edge zone. The event needs list
    // coordinates, which differ from the viewport's by the scroll position.
    const QPoint nearBottom = list().mapFrom(viewport, QPoint(viewport->width() / 2, viewport->height() - 4));
    QDragMoveEvent move(nearBottom, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list(), &move);
    // Only one move was sent, so the list has to keep scrolling on its own while the pointer
    // rests.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->value() == bar->maximum(); }));
    EXPECT_EQ(vm.images().back().id, dragged) << "the page follows the rows that pass under the pointer";

    QDragLeaveEvent leave;
    QApplication::sendEvent(&list(), &leave);
    // Back at the head there is room to scroll again, so scrolling that was still running would
    // move the bar away from 0.
    bar->setValue(0);
    testsupport::drainEvents();
    EXPECT_EQ(bar->value(), 0) << "leaving the list ends the scrolling";
}

TEST_F(Sidebar, NoDragStartsWhileThePlaybackRuns) {
    addPages(3);
    vm.setIsPlaying(true);
    pressAndPull(1);
    // Press and pull are the same as in the other drag tests; the running playback alone keeps the
    // drag from starting.
    EXPECT_EQ(view->draggedItem(), std::nullopt);
    EXPECT_FALSE(row(1)->isDimmed());

    // A text dragged in from elsewhere moves nothing, and its drop is still taken.
    const auto mime = textDrag(QStringLiteral("hello"));
    enterList(*mime);
    dragOverRow(0, *mime);
    dragOverRow(2, *mime);
    EXPECT_EQ(pageNames(), (QStringList{"page-1", "page-2", "page-3"}));
    EXPECT_TRUE(dropOnRow(2, *mime));
}

// One case: the indices of the dragged and the entered page in the starting order, the order
// expected afterwards, and whether that costs a save request.
struct Reorder {
    qsizetype dragged; // none when < 0
    qsizetype target;
    QStringList order;
    bool autoSave;
};

TEST_F(Sidebar, EnteringARowPutsTheDraggedPageAtItsIndex) {
    // The page is taken out and put back at the target's index: page-1 from 0 to 2 leaves 2 3 4,
    // then gives 2 3 1 4. Entering its own row, or having no dragged page, changes nothing and
    // requests no save.
    const Reorder cases[] = {
        {0, 2, {"page-2", "page-3", "page-1", "page-4"}, true},
        {3, 1, {"page-1", "page-4", "page-2", "page-3"}, true},
        {2, 2, {"page-1", "page-2", "page-3", "page-4"}, false},
        {-1, 1, {"page-1", "page-2", "page-3", "page-4"}, false},
    };
    addPages(4);
    const QList<ImageItem> original = vm.images();
    for (const Reorder &c : cases) {
        // Each case starts from the original order. The counter is read after this reset, so a
        // request made by the reset itself is not counted.
        vm.setImages(original);
        const int requestsBefore = vm.autoSaveRequestCount();
        std::optional<QUuid> dragged;
        if (c.dragged >= 0)
            dragged = original[c.dragged].id;
        // The target is named by its id, and one dropEntered() call stands for the pointer
        // entering one row.
        ImageDropDelegate(original[c.target].id, vm, dragged).dropEntered();
        EXPECT_EQ(pageNames(), c.order) << c.dragged << " onto " << c.target;
        EXPECT_EQ(vm.autoSaveRequestCount() - requestsBefore, c.autoSave ? 1 : 0);
    }
}

TEST_F(Sidebar, ZoomSetsRowWidthAndSpacing) {
    addPages(2);
    // A list outside the sidebar, with its size set directly, so the numbers below do not depend
    // on the sidebar's layout.
    ImageListView standalone(vm);
    standalone.resize(300, 600);
    standalone.sync();
    // 300 wide less 20 on either side is 260. At scale 0.3 the width becomes 260 * 0.3 = 78 and
    // the spacing 20 * 0.3 = 6.
    EXPECT_DOUBLE_EQ(standalone.rowWidth(), 260);
    EXPECT_DOUBLE_EQ(standalone.rowSpacing(), 20);
    EXPECT_NEAR(standalone.rowRect(1).top() - standalone.rowRect(0).bottom(), 20, 1e-9);

    standalone.setThumbnailScale(0.3);
    EXPECT_DOUBLE_EQ(standalone.rowWidth(), 78);
    EXPECT_NEAR(standalone.rowRect(1).top() - standalone.rowRect(0).bottom(), 6, 1e-9);
    EXPECT_DOUBLE_EQ(standalone.rowAt(0)->maxWidth(), 78);
    EXPECT_DOUBLE_EQ(standalone.rowRect(0).center().x(), 150) << "a narrow row is centred";
    // The card is the page fitted into the width less 10 on either side.
    EXPECT_DOUBLE_EQ(standalone.rowAt(0)->cardRect().height(), 58.0 * 280 / 200);

    // Pages without a usable shape give a card that stays within bounds.
    for (const QSizeF size : {QSizeF(2, 30000), QSizeF(0, 100), QSizeF(100, 0), QSizeF(qInf(), 10)}) {
        // The stated size is independent of the 2 by 2 pixels, which allows shapes that no real
        // picture could have.
        const ImageItem item{QUuid::createUuid(),
                             PageImage::withSize(testsupport::makeImage(QSize(2, 2)), size),
                             QStringLiteral("/x.png"),
                             {},
                             {}};
        // At a card width of 240, the 2 by 30000 page would come out 3,600,000 high, and a zero
        // width would divide by zero. The result has to be finite and between 0 and 2400.
        const double height = ImageThumbnailView::cardHeight(item, 260);
        EXPECT_TRUE(std::isfinite(height) && height >= 0 && height <= 2400)
            << size.width() << "x" << size.height();
    }
}

TEST_F(Sidebar, PagesAreScaledOnceForTheSizeTheyAreDrawnAt) {
    addPages(3);
    // Grabbing forces a paint, and painting is when the pages get scaled.
    view->grab();
    const int scaled = list().thumbnailCache().scaleCount();
    EXPECT_GT(scaled, 0);

    vm.setCurrentTime(1.0); // a change of the state object: the rows repaint
    vm.setSelectedImageIndex(1);
    testsupport::drainEvents();
    view->grab();
    // The same count after a second grab means the repaint used the stored pictures.
    EXPECT_EQ(list().thumbnailCache().scaleCount(), scaled);

    // At the new zoom the rows need other sizes, so further scaling is expected.
    view->setThumbnailScale(0.5);
    testsupport::drainEvents();
    view->grab();
    EXPECT_GT(list().thumbnailCache().scaleCount(), scaled);
}

TEST(ThumbnailCacheTest, SizesAndBudget) {
    ThumbnailCache cache(1LL << 20, 1LL << 20);
    const PageImagePtr page = PageImage::fromImage(testsupport::makeImage(QSize(1200, 1600), Qt::blue));
    const QPixmap first = cache.thumbnail(page, QSize(120, 160));
    EXPECT_EQ(first.size(), QSize(120, 160));
    // Equal cache keys mean that the same pixmap came back and nothing was scaled a second time.
    EXPECT_EQ(cache.thumbnail(page, QSize(120, 160)).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache.thumbnail(page, QSize(60, 80)).size(), QSize(60, 80));
    // An empty size or a missing page gives a null pixmap, so a caller has to be ready for one.
    EXPECT_TRUE(cache.thumbnail(page, QSize()).isNull());
    EXPECT_TRUE(cache.thumbnail(nullptr, QSize(10, 10)).isNull());

    // A page that is gone leaves nothing behind for the page made after it (often at its address).
    const int before = cache.scaleCount();
    PageImagePtr gone = PageImage::fromImage(testsupport::makeImage(QSize(40, 40), Qt::green));
    cache.thumbnail(gone, QSize(60, 80));
    // Drops the test's reference to the green page. An entry found by address alone could now
    // answer for the red page, and the pixel check below would read green.
    gone.reset();
    const PageImagePtr other = PageImage::fromImage(testsupport::makeImage(QSize(40, 40), Qt::red));
    EXPECT_EQ(cache.thumbnail(other, QSize(60, 80)).toImage().pixelColor(30, 40), QColor(Qt::red));
    EXPECT_GT(cache.scaleCount(), before);

    // Pictures beyond the budget are dropped, the newest kept.
    for (int i = 0; i < 20; ++i)
        cache.thumbnail(PageImage::fromImage(testsupport::makeImage(QSize(400, 400))), QSize(300, 300));
    // Twenty pictures of 300 by 300 are 1.8 million pixels, more than 1 << 20 even before bytes
    // are counted. The 60 by 80 picture made near the start must be gone, so asking for it scales
    // again.
    const int afterMany = cache.scaleCount();
    cache.thumbnail(page, QSize(60, 80));
    EXPECT_GT(cache.scaleCount(), afterMany) << "an old picture was kept over the budget";
}

TEST_F(Sidebar, FillColourChangesReachTheTimeline) {
    // One second makes 30 frames, so frame 29 below is the last one.
    vm.getFrameManager()->ensureFrameCount(1.0, VideoEditorViewModel::FPS);
    testsupport::drainEvents();
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), QColor(Qt::white));

    vm.setFillColor(QColor(20, 40, 60));
    // The timeline takes over the colour when pending events run, so it is read only after this.
    testsupport::drainEvents();
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), QColor(20, 40, 60));
    EXPECT_EQ(vm.getFrameManager()->getFrame(29)->values().bgColor, QColor(20, 40, 60));
    // The new colour reaches the timeline without asking for an automatic save.
    EXPECT_EQ(vm.autoSaveRequestCount(), 0);
}

TEST_F(Sidebar, ColourPanelWritesTheFillColourAndCancelPutsItBack) {
    ColorWell *well = view->colorWell();
    QTest::mouseClick(well, Qt::LeftButton);
    QColorDialog *panel = well->colorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));

    // Picking is live: the view model has the colour at once, before the dialog is accepted, and
    // the timeline follows with the next events.
    panel->setCurrentColor(QColor(200, 10, 10));
    EXPECT_EQ(vm.fillColor(), QColor(200, 10, 10));
    testsupport::drainEvents();
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), QColor(200, 10, 10));

    // Cancelling restores the colour in place when the panel opened, here the initial white.
    panel->reject();
    EXPECT_EQ(vm.fillColor(), QColor(Qt::white));
    testsupport::drainEvents();
    EXPECT_EQ(vm.getFrameManager()->defaultFillColor(), QColor(Qt::white));
}

// The panel was opened for the project that a load or a new project replaces: cancelling it must
// not put that project's colour over the one now in place. The panel closes, keeping the colour.
TEST_F(Sidebar, ALoadOrANewProjectClosesTheColourPanelAndKeepsTheColourInPlace) {
    const QColor saved(30, 160, 90);
    const QString project = dir.filePath(QStringLiteral("green.plv"));
    {
        // A second view model writes the project file and is destroyed at the end of the block,
        // before the project is loaded.
        VideoEditorViewModel other;
        auto answers = std::make_shared<platform::ScriptedDialogs>();
        answers->saveAnswers.push_back(project);
        other.setDialogs(answers);
        other.addImage(png(QStringLiteral("page.png"), QSize(40, 30)));
        other.setFillColor(saved);
        other.saveProject();
        // The file is not necessarily there when saveProject() returns, so the test waits until it
        // has content.
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(project).size() > 0; }));
    }
    const QColor picked(200, 10, 10);
    // After a load the project's own colour must stand; a new project keeps the colour just
    // picked.
    const struct {
        const char *name;
        std::function<void()> replace;
        QColor kept;
    } cases[] = {
        {"load", [&] { vm.loadProject(project); }, saved},
        {"new project", [&] { vm.newProject(); }, picked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The panel opens on white, which is neither expected result, so a cancel that puts the
        // old colour back would be caught in both cases.
        vm.setFillColor(Qt::white);
        ColorWell *well = view->colorWell();
        QTest::mouseClick(well, Qt::LeftButton);
        // The pointer turns null when the dialog is deleted, which lets the code below tell a
        // closed panel from an open one.
        QPointer<QColorDialog> panel = well->colorPanel();
        ASSERT_NE(panel, nullptr);
        panel->setCurrentColor(picked);
        ASSERT_EQ(vm.fillColor(), picked);

        c.replace();
        testsupport::drainEvents();
        if (panel)
            panel->reject(); // as the user would, were it still open
        testsupport::drainEvents();
        // Compares the 8-bit channels only; QColor equality also looks at how a colour is stored.
        EXPECT_EQ(vm.fillColor().rgb(), c.kept.rgb());
        EXPECT_EQ(vm.getFrameManager()->defaultFillColor().rgb(), c.kept.rgb());
        EXPECT_TRUE(testsupport::waitUntil([&] { return panel.isNull(); }));
        EXPECT_EQ(well->colorPanel(), nullptr);
    }
}

TEST_F(Sidebar, ANewSelectionScrollsItsRowToTheMiddle) {
    addPages(20);
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->maximum() > 0; }));
    // Row centre less half the viewport, kept within the bar's range: a centre at 3000 in a
    // viewport 700 high gives 2650. Rows near either end cannot reach the middle, hence the clamp.
    const auto expected = [&](qsizetype index) {
        const double centred =
            list().rowRect(index).center().y() - view->scrollArea()->viewport()->height() / 2.0;
        return std::clamp(int(std::lround(centred)), bar->minimum(), bar->maximum());
    };

    vm.setSelectedImageIndex(12);
    // The scroll is animated, so the bar arrives some time after the selection; the target is
    // worked out anew on every poll.
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->value() == expected(12); }));
    const int there = bar->value();
    EXPECT_GT(there, 0);

    vm.setSelectedImageIndex(std::nullopt);
    // With 20 pages the last index is 19, so 40 names no row to scroll to.
    vm.setSelectedImageIndex(40);
    testsupport::drainEvents();
    EXPECT_EQ(bar->value(), there) << "no selection, or one past the end, leaves the list where it is";

    // The scroll range follows the list: it shrinks when the last page goes.
    const int longest = bar->maximum();
    vm.removeImage(19);
    EXPECT_TRUE(testsupport::waitUntil([&] { return bar->maximum() < longest; }));
}

TEST_F(Sidebar, CaptionShowsThePdfPageNumber) {
    const QString pdf = dir.filePath(QStringLiteral("score.pdf"));
    testsupport::writePdf(pdf, 2);
    // Answer 0 imports the PDF as single pages, giving indices 0 and 1; the two PNG pages follow
    // as 2 and 3.
    dialogs->alertAnswers = {0};
    vm.addPDF(pdf);
    addPages(2);
    vm.setSelectedImageIndex(1);
    vm.setSelectedImageIndices({1, 3});
    testsupport::drainEvents();
    // A PDF row is taller by its page-number line.
    EXPECT_GT(ImageThumbnailView::rowHeight(vm.images()[0], 200),
              ImageThumbnailView::rowHeight(ImageItem{QUuid(), vm.images()[0].image, pdf, {}, {}}, 200));
    // For a look at the sidebar: PLOVERMANTLE_GRAB_DIR=/some/folder saves its picture there.
    if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty())
        view->grab().save(QDir(folder).filePath(QStringLiteral("sidebar.png")));
    view->setThumbnailScale(0.45);
    vm.setSelectedImageIndex(2);
    vm.setSelectedImageIndices({1, 3});
    vm.addImage(png(QStringLiteral("a-rather-long-file-name-of-a-scanned-score-page.png"), QSize(400, 300)));
    testsupport::drainEvents();
    // The long file name must not widen the rows: with a list 300 wide this is 260 * 0.45 = 117.
    EXPECT_DOUBLE_EQ(list().rowAt(0)->maxWidth(), (list().width() - 40) * 0.45);
    if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty())
        view->grab().save(QDir(folder).filePath(QStringLiteral("sidebar-zoomed.png")));
}

TEST_F(Sidebar, AMissingPageHasARowThatSaysItIsMissing) {
    // Pages whose files a project load could not read: one whose proportions its frames gave, one
    // whose proportions nobody knows.
    addPages(1);
    // The null QImage stands for the unreadable file, while the 300 by 400 size still gives the
    // card its shape.
    vm.appendImage(
        {QUuid::createUuid(), PageImage::withSize(QImage(), QSizeF(300, 400)), "/drive/gone.png", {}, {}});
    // Here the size is missing as well, so the row has to find a usable card height by itself.
    vm.appendImage({QUuid::createUuid(), PageImage::withSize(QImage(), QSizeF()), "/drive/score.pdf", 3, {}});
    testsupport::drainEvents();
    for (qsizetype k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        ImageThumbnailView *missing = row(k);
        ASSERT_NE(missing, nullptr);
        const QRectF card = missing->cardRect();
        ASSERT_GT(card.height(), 20);
        // Grey, not the white card of a page.
        const QImage picture = missing->grab().toImage();
        // A point a quarter of the way in keeps clear of the card's middle and edges. The grabbed
        // image is in device pixels, hence the factor.
        const QColor inside = picture.pixelColor(
            QPointF(card.left() + card.width() / 4, card.top() + card.height() / 4).toPoint() *
            picture.devicePixelRatio());
        // The range excludes both a white card and the dark list showing through.
        EXPECT_LT(inside.lightnessF(), 0.95);
        EXPECT_GT(inside.lightnessF(), 0.6);
    }
    // Cards of equal width are as high as their proportions say. At a row width of 260, page-1 is
    // 240 * 1.4 = 336 high, and 336 * (4 / 3) / 1.4 = 320 is the height expected for the missing
    // page.
    EXPECT_DOUBLE_EQ(row(1)->cardRect().height(),
                     ImageThumbnailView::cardHeight(vm.images()[0], row(1)->maxWidth()) * (400.0 / 300.0) /
                         (280.0 / 200.0));
    if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty())
        view->grab().save(QDir(folder).filePath(QStringLiteral("sidebar-missing.png")));
}

} // namespace
