/*
 * Drives the control bar, its buttons and the audio settings sheet with simulated clicks and key
 * presses, then checks the view model's state and what the widgets show. A test fills an Editor
 * with audio or pages and builds the widget on its view model, which is the state the two share.
 * Widgets are found by object name, so those names must stay in step with the panels. Updates can
 * arrive through the event loop: click() drains it, and a test that changes the view model
 * directly drains it before reading a label or an icon.
 */
#include "model/VideoEditorViewModel.h"
#include "panels/AudioSettingsSheet.h"
#include "panels/ControlButton.h"
#include "panels/ControlButtons.h"
#include "panels/MediaButton.h"
#include "panels/NamedColors.h"
#include "panels/SegmentedPicker.h"
#include "panels/SymbolPainter.h"
#include "platform/ClockAudioPlayer.h"
#include "platform/Log.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// An editor whose audio plays on a clock the test moves, with a timeline for its duration.
struct Editor {
    VideoEditorViewModel vm;
    // The player made in loadAudio() reads its time from this clock. No test in this file advances
    // it, so no time passes while the editor plays and exact comparisons of currentTime() hold.
    platform::ManualClock clock;

    // Puts the editor in the state of having audio without going through vm.loadAudio(): player,
    // duration, timeline and URL are set by hand. The same length goes to the first three, so they
    // agree; the default 10 s is a timeline of 300 frames at 30 frames a second.
    void loadAudio(double seconds = 10.0) {
        vm.setAudioPlayer(std::make_shared<platform::ClockAudioPlayer>(seconds, clock.clock()));
        vm.setDuration(seconds);
        vm.getFrameManager()->ensureFrameCount(seconds, VideoEditorViewModel::FPS);
        vm.setAudioURL(QStringLiteral("/tmp/processed.wav"));
    }
    // Pages of different shapes, so that their rectangles differ from canvas to canvas.
    void addPages() {
        // One portrait page and one landscape page. The picture behind both is a tiny 4 × 4 image,
        // because the page size is passed separately and placement is what matters here.
        for (QSizeF size : {QSizeF(2480, 3508), QSizeF(1190, 842)}) {
            ImageItem item;
            item.image = PageImage::withSize(testsupport::makeImage(QSize(4, 4)), size);
            vm.appendImage(item);
        }
    }
};

// A missing name is recorded as a failure without ending the test, and null comes back. click()
// checks for that null; callers that use the result directly count on the name being there.
template <typename T> T *child(QWidget &parent, const char *name) {
    T *widget = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Lists titles in the order of the row's children. isVisibleTo() asks whether a button would show
// if the bar did, so this also works in the tests that never show the bar, where isVisible() would
// be false throughout.
QStringList visiblePageButtons(ControlButtons &bar) {
    QStringList titles;
    for (ControlButton *button :
         bar.findChild<QWidget *>(QStringLiteral("pageRow"))->findChildren<ControlButton *>())
        if (button->isVisibleTo(&bar))
            titles.append(button->title());
    return titles;
}

// The assertion on null leaves only this helper, not the calling test. Events are drained after
// the click so that updates it queued have reached the widgets before the caller's next check.
void click(QAbstractButton *button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    testsupport::drainEvents();
}

// WindowText is the palette role in which a QLabel draws its text by default, so this reads the
// colour without grabbing and searching pixels.
QColor textColor(QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

// Saves a picture of the widget when PLOVERMANTLE_GRAB_DIR names a folder (to look at by hand).
// The control bar is drawn for a dark editor area: it is grabbed on one.
void grabIfAsked(QWidget &widget, const char *name, std::optional<QColor> background = std::nullopt) {
    const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR");
    if (folder.isEmpty())
        return;
    // The palette colour alone is not enough for a widget that does not paint its own background,
    // hence the auto-fill as well. The change stays on the widget, so a grab belongs after the
    // checks that depend on its palette.
    if (background) {
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, *background);
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
    }
    // Takes the height from the size hint and widens to at least 1000: a bar 700 wide is grabbed
    // at 1000, one 1200 wide stays as it is. The result of saving is not checked, so a folder that
    // cannot be written does not fail a test.
    widget.adjustSize();
    widget.resize(std::max(widget.width(), 1000), widget.height());
    widget.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

} // namespace

TEST(ControlBar, WhatIsShownAndEnabledFollowsAudioAndPages) {
    struct Case {
        const char *name;
        bool audio;
        bool pages;
        bool transportEnabled;
        bool recordEnabled;
        bool rowsAfterTransport;
        bool outputRow;
    };
    // The four combinations of audio and pages. Transport, readout and page row depend on audio
    // alone; recording and the output row need both, which is why the two middle rows matter:
    // either half on its own must leave them off.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, false},
        {"pages only", false, true, false, false, false, false},
        {"audio only", true, false, true, false, true, false},
        {"audio and pages", true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh editor for each case, as the click on the record button further down may start a
        // recording that would otherwise leak into the next one. It is filled before the bar is
        // built, so the bar must read the state it finds, not wait for a change.
        Editor editor;
        if (c.audio)
            editor.loadAudio();
        if (c.pages)
            editor.addPages();
        ControlButtons bar(editor.vm);
        // The checks below use isVisible(), which is false for children of a window that has not
        // been shown.
        bar.show();
        testsupport::drainEvents();
        for (const char *name : {"jumpToStartButton", "playPauseButton", "stopButton"})
            EXPECT_EQ(child<MediaButton>(bar, name)->isEnabled(), c.transportEnabled) << name;
        auto *record = child<MediaButton>(bar, "recordButton");
        EXPECT_EQ(record->isEnabled(), c.recordEnabled);
        EXPECT_EQ(child<QWidget>(bar, "readout")->isVisible(), c.audio);
        EXPECT_EQ(child<QWidget>(bar, "pageRow")->isVisible(), c.rowsAfterTransport);
        EXPECT_EQ(child<QWidget>(bar, "outputRow")->isVisible(), c.outputRow);

        // A disabled record button takes no click: no recording starts.
        click(record);
        EXPECT_EQ(editor.vm.isRecording(), c.recordEnabled);
        // With audio alone the click on the disabled record button has changed nothing, so the row
        // must still offer the jumps between recorded pages that belong to a stopped playhead.
        if (c.audio && !c.pages) {
            EXPECT_EQ(visiblePageButtons(bar),
                      QStringList({"Előző oldalhoz", "Következő oldalhoz", "Utolsó oldalhoz"}));
        }
        if (c.audio && c.pages)
            grabIfAsked(bar, "control_bar", namedcolors::grey(0.1));
        if (!c.audio && !c.pages)
            grabIfAsked(bar, "control_bar_empty", namedcolors::grey(0.1));
    }
}

// The icon and the accessible name say what the next click will do, not the current state, so both
// must flip with playback. The page row swaps its buttons at the same moment: jumps between pages
// when stopped, a step of three seconds back while playing.
TEST(ControlBar, PlayButtonTogglesPlaybackAndThePageRowFollows) {
    Editor editor;
    editor.loadAudio();
    ControlButtons bar(editor.vm);
    auto *play = child<MediaButton>(bar, "playPauseButton");
    EXPECT_EQ(play->iconName(), "play.fill");
    // A screen reader names what the button does now, in the window's language.
    EXPECT_EQ(play->accessibleName(), "Lejátszás");

    click(play);
    EXPECT_TRUE(editor.vm.isPlaying());
    EXPECT_EQ(play->iconName(), "pause.fill");
    EXPECT_EQ(play->accessibleName(), "Szünet");
    // The whole list is compared, so this also proves that the three jump buttons have gone.
    EXPECT_EQ(visiblePageButtons(bar), QStringList({"Vissza 3 mp"}));

    click(play);
    EXPECT_FALSE(editor.vm.isPlaying());
    EXPECT_EQ(play->iconName(), "play.fill");
    EXPECT_EQ(visiblePageButtons(bar),
              QStringList({"Előző oldalhoz", "Következő oldalhoz", "Utolsó oldalhoz"}));

    // Stop ends the playback and returns the playhead to where it began.
    editor.vm.seekTo(2.0);
    click(play);
    editor.vm.seekTo(4.0);
    // Playback began at 2.0 and was moved to 4.0 while running. Stop must go back to the
    // remembered 2.0, neither to 0 nor to the place of the last seek.
    click(child<MediaButton>(bar, "stopButton"));
    EXPECT_FALSE(editor.vm.isPlaying());
    EXPECT_DOUBLE_EQ(editor.vm.currentTime(), 2.0);
}

// During a recording the play button means "end it". The second pass pauses through the view model
// first, where the button shows the play icon and yet must end the recording instead of resuming
// it.
TEST(ControlBar, PlayButtonEndsARecordingInsteadOfPausingIt) {
    for (const bool pausedFromMenu : {false, true}) {
        SCOPED_TRACE(pausedFromMenu ? "paused from the menu first" : "while it runs");
        Editor editor;
        editor.loadAudio();
        editor.addPages();
        ControlButtons bar(editor.vm);
        // The pointer is kept for the whole pass: the bar has to change this button in place,
        // since the last check reads the icon from the same object.
        auto *record = child<MediaButton>(bar, "recordButton");
        click(record);
        ASSERT_TRUE(editor.vm.isRecording());
        EXPECT_TRUE(editor.vm.isPlaying());
        EXPECT_EQ(record->iconName(), "record.circle.fill");
        // Recording has its own pair of buttons, which turn the page being recorded, in place of
        // the jumps between pages already recorded.
        EXPECT_EQ(visiblePageButtons(bar), QStringList({"Előző oldal", "Következő oldal"}));

        // A page turn from the bar moves the recording to the next page.
        click(bar.findChild<QWidget *>(QStringLiteral("pageRow"))->findChildren<ControlButton *>().at(1));
        // The click above takes the second ControlButton among the row's children, and that count
        // includes hidden ones. Reordering or adding buttons in the row can therefore make it
        // press another button, which this check on the selected page would show.
        EXPECT_EQ(editor.vm.selectedImageIndex(), 1);

        // Pausing must leave the recording open and the recording's page buttons in place; only
        // the play icon changes. The events are drained by hand because no click() does it here.
        if (pausedFromMenu) {
            editor.vm.togglePlayback();
            testsupport::drainEvents();
            EXPECT_TRUE(editor.vm.isRecording());
            EXPECT_EQ(child<MediaButton>(bar, "playPauseButton")->iconName(), "play.fill");
            EXPECT_EQ(visiblePageButtons(bar), QStringList({"Előző oldal", "Következő oldal"}));
        }
        // Both passes come together here: one click ends recording and playback, whether playback
        // was running or paused.
        click(child<MediaButton>(bar, "playPauseButton"));
        EXPECT_FALSE(editor.vm.isRecording());
        EXPECT_FALSE(editor.vm.isPlaying());
        EXPECT_EQ(record->iconName(), "record.circle");
    }
}

TEST(ControlBar, RecordButtonStartsAndEndsARecording) {
    Editor editor;
    editor.loadAudio();
    editor.addPages();
    ControlButtons bar(editor.vm);
    auto *record = child<MediaButton>(bar, "recordButton");
    click(record);
    EXPECT_TRUE(editor.vm.isRecording());
    // A recording that starts with no page chosen by the test begins on the first page.
    EXPECT_EQ(editor.vm.selectedImageIndex(), 0);
    click(record);
    EXPECT_FALSE(editor.vm.isRecording());
    EXPECT_FALSE(editor.vm.isPlaying());
}

// Finds a button by the title a user sees. Hidden buttons are passed over, so a title that belongs
// to another state of the bar counts as missing. The failure is recorded here, and the null
// returned makes click() fail as well.
ControlButton *pageButton(ControlButtons &bar, const QString &title) {
    for (ControlButton *button : bar.findChildren<ControlButton *>())
        if (button->title() == title && button->isVisibleTo(&bar))
            return button;
    ADD_FAILURE() << "no page button shown: " << title.toStdString();
    return nullptr;
}

TEST(ControlBar, PageButtonsMoveThePlayheadByRecordedPages) {
    Editor editor;
    editor.loadAudio();
    editor.addPages();
    // Records two pages of one second: frame / 30 is 0 for frames 0 to 29 and 1 for frames 30 to
    // 59. Frames from 60 on have no page.
    for (qint64 frame = 0; frame < 60; ++frame)
        editor.vm.assignImageWithIndex(editor.vm.images()[frame / 30].image, frame, frame / 30);
    ControlButtons bar(editor.vm);

    // The steps build on each other from a playhead at 0, so their order matters. Next goes to 30,
    // where the second page begins. Last goes to 59, the final recorded frame and not the start of
    // its page. Previous from 59 goes to the start of that same page, 30, and from there to 0.
    const std::pair<const char *, qint64> steps[] = {
        {"Következő oldalhoz", 30},
        {"Utolsó oldalhoz", 59},
        {"Előző oldalhoz", 30},
        {"Előző oldalhoz", 0},
    };
    for (const auto &[title, frame] : steps) {
        SCOPED_TRACE(title);
        click(pageButton(bar, QString::fromUtf8(title)));
        // Compares frames and not seconds, so a rounding difference in the time of a frame cannot
        // decide the result.
        EXPECT_EQ(editor.vm.frameIndexForTime(editor.vm.currentTime()), frame);
    }

    editor.vm.seekTo(5.0);
    // The three-second step exists only while playing, so playback has to start first. From 5.0 it
    // lands on exactly 2.0, as the clock stands still.
    click(child<MediaButton>(bar, "playPauseButton"));
    click(pageButton(bar, QStringLiteral("Vissza 3 mp")));
    EXPECT_DOUBLE_EQ(editor.vm.currentTime(), 2.0);
    click(child<MediaButton>(bar, "jumpToStartButton"));
    EXPECT_DOUBLE_EQ(editor.vm.currentTime(), 0.0);
}

TEST(ControlBar, ExportButtonAsksWhereToWriteTheMovie) {
    Editor editor;
    // No answer is scripted, so the save panel is recorded and then counts as cancelled. That
    // leaves the test to look at what was asked, with no export to wait for.
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    editor.vm.setDialogs(dialogs);
    editor.loadAudio();
    editor.addPages();
    ControlButtons bar(editor.vm);
    click(child<ControlButton>(bar, "exportButton"));
    // Fatal on purpose: the next lines index the first entry of this list.
    ASSERT_EQ(dialogs->savePanels.size(), 1);
    EXPECT_EQ(dialogs->savePanels[0].title, "Videó exportálása");
    EXPECT_EQ(dialogs->savePanels[0].proposedName, "video.mov");
    // Cancelled: nothing runs.
    EXPECT_FALSE(editor.vm.isSavingProject());
}

TEST(ControlBar, FormatPickerStoresTheFormatAndReplacesThePagesOnce) {
    Editor editor;
    editor.loadAudio();
    editor.addPages();
    const PageImagePtr page = editor.vm.images()[0].image;
    // Gives frame 0 a page so that there is a placement to recompute when the format changes.
    editor.vm.assignImageWithIndex(page, 0, 0);
    // The pointer to the frame is held across the format changes. The new placement must therefore
    // be written into the existing frame; a replacement frame would leave this one with its old
    // values.
    const FramePtr frame = editor.vm.getFrameManager()->getFrame(0);
    const Placement landscape = frame->values().placement();
    // Confirms the starting point: the placement stored by the assignment equals the one computed
    // for 1920 × 1080. Without this the later comparison with the portrait one would prove little.
    ASSERT_EQ(landscape, editor.vm.computePlacement(page, QSizeF(1920, 1080)));

    ControlButtons bar(editor.vm);
    auto *picker = child<SegmentedPicker>(bar, "formatPicker");
    ASSERT_EQ(picker->currentIndex(), 0);
    // Later checks compare with this count, since loading and assigning may have asked for
    // autosaves already.
    const int requestsBefore = editor.vm.autoSaveRequestCount();

    click(picker->segment(1));
    EXPECT_EQ(editor.vm.videoFormat(), VideoFormat::portrait);
    EXPECT_EQ(frame->values().placement(), editor.vm.computePlacement(page, QSizeF(1080, 1920)));
    // Guards against a page whose placement happens to be equal on both canvases, which would let
    // a format change that does nothing pass.
    EXPECT_FALSE(frame->values().placement() == landscape);
    // Re-placed exactly once (each re-placement asks for an autosave), also after the bar re-read.
    EXPECT_EQ(editor.vm.autoSaveRequestCount(), requestsBefore + 1);
    EXPECT_EQ(picker->currentIndex(), 1);

    // The selected segment again: nothing.
    click(picker->segment(1));
    EXPECT_EQ(editor.vm.videoFormat(), VideoFormat::portrait);
    EXPECT_EQ(editor.vm.autoSaveRequestCount(), requestsBefore + 1);

    // A change made elsewhere while the picker is shown re-places the pages too, and is shown.
    editor.vm.setVideoFormat(VideoFormat::landscape);
    testsupport::drainEvents();
    // Back to exactly the first placement: it is computed anew from the page and the canvas, not
    // derived from the portrait one, so going there and back does not drift.
    EXPECT_EQ(frame->values().placement(), landscape);
    EXPECT_EQ(editor.vm.autoSaveRequestCount(), requestsBefore + 2);
    EXPECT_EQ(picker->currentIndex(), 0);
}

TEST(ControlBar, FrameRatePickerOnlyStoresTheRate) {
    Editor editor;
    editor.loadAudio();
    editor.addPages();
    ControlButtons bar(editor.vm);
    auto *picker = child<SegmentedPicker>(bar, "fpsPicker");
    EXPECT_EQ(picker->currentIndex(), 1);
    const int requestsBefore = editor.vm.autoSaveRequestCount();
    // The order 24, 60, 30 starts from the default of 30, so each click selects a segment that was
    // not selected before and is a real change.
    for (const auto &[segment, fps] : {std::pair{0, 24}, {2, 60}, {1, 30}}) {
        click(picker->segment(segment));
        EXPECT_EQ(editor.vm.exportFPS(), fps);
        EXPECT_EQ(picker->currentIndex(), segment);
    }
    // The rate is used for export and leaves the pages where they are, so unlike the format it
    // asks for no autosave.
    EXPECT_EQ(editor.vm.autoSaveRequestCount(), requestsBefore);
    EXPECT_EQ(editor.vm.videoFormat(), VideoFormat::landscape);
}

TEST(ControlBar, ReadoutShowsClockAndFrames) {
    struct Case {
        double time;
        double duration;
        const char *clock;
        const char *durationText;
        const char *frames;
    };
    // Clock texts drop the fraction, so 75.9 s reads 01:15, and minutes run past 60 with no hours:
    // 3725 s is 62:05. The current frame rounds down, 0.99 × 30 = 29.7 giving 29, while the frame
    // count rounds up, 10.01 × 30 = 300.3 giving 301.
    const Case cases[] = {
        {75.9, 100.0, "01:15", "01:40", "Frame: 2277 / 3000"},
        {0.99, 10.0, "00:00", "00:10", "Frame: 29 / 300"},
        {3725.0, 3725.5, "62:05", "62:05", "Frame: 111750 / 111765"},
        {1.0, 10.0, "00:01", "00:10", "Frame: 30 / 300"},
        {1.0, 10.01, "00:01", "00:10", "Frame: 30 / 301"},
    };
    Editor editor;
    editor.loadAudio();
    ControlButtons bar(editor.vm);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        // The duration goes first, so that a time such as 3725.0 is never set against the 10 s of
        // the case before it.
        editor.vm.setDuration(c.duration);
        editor.vm.setCurrentTime(c.time);
        testsupport::drainEvents();
        EXPECT_EQ(child<QLabel>(bar, "currentTimeLabel")->text(), c.clock);
        EXPECT_EQ(child<QLabel>(bar, "durationLabel")->text(), c.durationText);
        EXPECT_EQ(child<QLabel>(bar, "frameLabel")->text(), c.frames);
    }
    // Values that have no sensible clock text: not a number and negative times read as zero, and
    // 1e300, far outside any integer type, gives the same text as 2.0e9 instead of overflowing in
    // the conversion.
    EXPECT_EQ(ControlButtons::timeString(std::nan("")), "00:00");
    EXPECT_EQ(ControlButtons::timeString(-5.0), "00:00");
    EXPECT_EQ(ControlButtons::timeString(1e300), ControlButtons::timeString(2.0e9));
}

TEST(ControlBar, ButtonLooks) {
    // Counts the clicks of both media buttons together. It must read 1 after the enabled one and
    // still 1 after the disabled one.
    int clicks = 0;
    MediaButton plain(QStringLiteral("play.fill"), [&] { ++clicks; });
    EXPECT_EQ(plain.sizeHint(), QSize(60, 60));
    // The symbol is 0.45 of the diameter: 60 gives 27 here and 70 gives 31.5 below.
    EXPECT_DOUBLE_EQ(plain.symbolPointSize(), 27.0);
    EXPECT_EQ(plain.circleColor(), QColor(Qt::white));
    EXPECT_EQ(plain.symbolColor(), QColor(Qt::black));
    click(&plain);
    EXPECT_EQ(clicks, 1);

    MediaButton off(QStringLiteral("record.circle"), 70, namedcolors::red(), false, [&] { ++clicks; });
    EXPECT_DOUBLE_EQ(off.symbolPointSize(), 31.5);
    // Disabled, the button loses the red it was given: both circle and symbol turn grey.
    EXPECT_EQ(off.circleColor(), namedcolors::withOpacity(namedcolors::gray(), 0.3));
    EXPECT_EQ(off.symbolColor(), namedcolors::gray());
    click(&off);
    EXPECT_EQ(clicks, 1);

    ControlButton shortTitle(QStringLiteral("Ok"), namedcolors::blue(), QStringLiteral("arrow.right"), [] {});
    // A short title still gets the least width of 120; the height is 44 for short and long titles
    // alike.
    EXPECT_EQ(shortTitle.sizeHint(), QSize(120, 44));
    ControlButton longTitle(QStringLiteral("Egy nagyon hosszú cím, amely nem fér el a gombon"),
                            namedcolors::blue(), QStringLiteral("arrow.right"), [] {});
    EXPECT_GT(longTitle.sizeHint().width(), 120);
    EXPECT_EQ(longTitle.sizeHint().height(), 44);
    // Narrower than the title needs, so the drawn text is shortened to end in an ellipsis, while
    // title() keeps the full text for lookups such as pageButton().
    longTitle.resize(160, 44);
    EXPECT_NE(longTitle.shownTitle(), longTitle.title());
    EXPECT_TRUE(longTitle.shownTitle().endsWith(QChar(0x2026)));
}

// The record button's face while recording is told apart at a glance: its centre turns from the
// symbol's black to the button's red, and most of the symbol changes, not only a ring's width.
TEST(ControlBar, TheRecordingFaceDiffersFromTheRecordFaceAtAGlance) {
    MediaButton button(QStringLiteral("record.circle"), 70, namedcolors::red(), true, [] {});
    button.resize(button.sizeHint());
    // Draws one and the same button with either icon, so size, circle and colours are equal and
    // any difference between the pictures comes from the symbol.
    const auto face = [&](const QString &icon) {
        button.setIconName(icon);
        return button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage idle = face(QStringLiteral("record.circle"));
    const QImage recording = face(QStringLiteral("record.circle.fill"));
    ASSERT_EQ(idle.size(), recording.size());

    const QPointF centre = QRectF(idle.rect()).center();
    // Adds up the differences of the three channels and allows less than 60 in total: (20, 20, 19)
    // still counts as black, (20, 20, 20) does not. The slack absorbs smoothed edges.
    const auto near = [](QRgb pixel, const QColor &colour) {
        const QColor p = QColor::fromRgb(pixel);
        return std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                   std::abs(p.blue() - colour.blue()) <
               60;
    };
    const QPoint middle = centre.toPoint();
    EXPECT_TRUE(near(idle.pixel(middle), Qt::black));
    EXPECT_TRUE(near(recording.pixel(middle), namedcolors::red()));

    // The share of the symbol's disc whose colour changes between the two faces.
    const double radius = SymbolPainter::boxSide(button.symbolPointSize()) * 0.47;
    // The factor 0.47 above is just under half the box side, which keeps the disc within the
    // symbol's box. Counting the whole button instead would dilute the share with circle that
    // never changes.
    int inside = 0;
    int changed = 0;
    for (int y = 0; y < idle.height(); ++y) {
        for (int x = 0; x < idle.width(); ++x) {
            // The half added to each coordinate measures from the middle of a pixel rather than
            // its corner.
            if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius)
                continue;
            ++inside;
            if (!near(idle.pixel(x, y), QColor::fromRgb(recording.pixel(x, y))))
                ++changed;
        }
    }
    // An empty disc would make the share below a division by zero.
    ASSERT_GT(inside, 0);
    EXPECT_GT(double(changed) / inside, 0.5) << changed << " of " << inside;
    // Saves the two faces side by side with a gap of 10, enlarged three times, for comparing by
    // eye.
    if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty()) {
        QImage both(idle.width() * 2 + 10, idle.height(), QImage::Format_ARGB32);
        both.fill(namedcolors::grey(0.1));
        QPainter painter(&both);
        painter.drawImage(0, 0, idle);
        painter.drawImage(idle.width() + 10, 0, recording);
        // Painting has to finish before the image is read for scaling.
        painter.end();
        both.scaled(both.size() * 3).save(folder + QStringLiteral("/record_faces.png"));
    }
}

TEST(AudioSheet, SlidersWriteTheSettingsInTheirSteps) {
    Editor editor;
    AudioSettingsSheet sheet(editor.vm);
    // The defaults of a new view model. The key presses below start from them, so a changed
    // default changes the expected values there too.
    EXPECT_EQ(child<QLabel>(sheet, "startSilenceCardValue")->text(), "3.0 mp");
    EXPECT_EQ(child<QLabel>(sheet, "endSilenceCardValue")->text(), "5.0 mp");
    EXPECT_EQ(child<QLabel>(sheet, "transitionCardValue")->text(), "0.5 mp");
    EXPECT_EQ(child<QLabel>(sheet, "volumeCardValue")->text(), "100%");
    // The ends of each slider are captioned.
    const std::pair<const char *, QStringList> captions[] = {{"startSilenceCard", {"0", "10"}},
                                                             {"endSilenceCard", {"0", "10"}},
                                                             {"transitionCard", {"0", "3"}},
                                                             {"volumeCard", {"25%", "1000%"}}};
    // Looks through all labels of a card, its value label among them. contains() needs an equal
    // text, so a value such as "10.0 mp" cannot pass for the caption "10".
    for (const auto &[card, ends] : captions) {
        QStringList texts;
        for (const QLabel *label : child<QWidget>(sheet, card)->findChildren<QLabel *>())
            texts << label->text();
        for (const QString &end : ends)
            EXPECT_TRUE(texts.contains(end)) << card << ": " << end.toStdString();
    }

    struct Case {
        const char *card;
        Qt::Key key;
        double expected;
        const char *text;
        // The getter to check after the key press, so one loop can serve four settings.
        double (VideoEditorViewModel::*get)() const;
    };
    // Runs on one sheet, so a row starts from what the row before left. Arrow keys show the step:
    // 3.0 to 3.5, 5.0 to 4.5, 0.0 to 0.1 and 100 to 125. Home and End show the limits. A
    // transition of zero reads "Ki" instead of a number.
    const Case cases[] = {
        {"startSilenceCard", Qt::Key_Right, 3.5, "3.5 mp", &VideoEditorViewModel::startSilenceDuration},
        {"startSilenceCard", Qt::Key_End, 10.0, "10.0 mp", &VideoEditorViewModel::startSilenceDuration},
        {"endSilenceCard", Qt::Key_Left, 4.5, "4.5 mp", &VideoEditorViewModel::endSilenceDuration},
        {"endSilenceCard", Qt::Key_Home, 0.0, "0.0 mp", &VideoEditorViewModel::endSilenceDuration},
        {"transitionCard", Qt::Key_Home, 0.0, "Ki", &VideoEditorViewModel::transitionDuration},
        {"transitionCard", Qt::Key_Right, 0.1, "0.1 mp", &VideoEditorViewModel::transitionDuration},
        {"transitionCard", Qt::Key_End, 3.0, "3.0 mp", &VideoEditorViewModel::transitionDuration},
        {"volumeCard", Qt::Key_Right, 125.0, "125%", &VideoEditorViewModel::volumeBoost},
        {"volumeCard", Qt::Key_Home, 25.0, "25%", &VideoEditorViewModel::volumeBoost},
        {"volumeCard", Qt::Key_End, 1000.0, "1000%", &VideoEditorViewModel::volumeBoost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.card) + " -> " + c.text);
        // Object names are the card's name with a suffix: "volumeCard" leads to "volumeCardSlider"
        // and "volumeCardValue".
        const QByteArray card(c.card);
        QTest::keyClick(child<QSlider>(sheet, card + "Slider"), c.key);
        testsupport::drainEvents();
        EXPECT_EQ((editor.vm.*c.get)(), c.expected); // exact: 0.1 is the double nearest 0.1
        EXPECT_EQ(child<QLabel>(sheet, card + "Value")->text(), c.text);
    }

    // A value from elsewhere is shown, not rounded and written back.
    editor.vm.setStartSilenceDuration(3.3);
    testsupport::drainEvents();
    EXPECT_EQ(child<QLabel>(sheet, "startSilenceCardValue")->text(), "3.3 mp");
    // 3.3 lies between two half-second steps. The slider can only stand on a step, so moving it to
    // follow the model must not count as the user's input, or 3.5 would be written back.
    EXPECT_EQ(editor.vm.startSilenceDuration(), 3.3);
    editor.vm.setVolumeBoost(std::nan(""));
    testsupport::drainEvents();
    // The same holds for a value that is not a number: it stays in the model, and the label shows
    // a dash for it.
    EXPECT_TRUE(std::isnan(editor.vm.volumeBoost()));
    EXPECT_EQ(child<QLabel>(sheet, "volumeCardValue")->text(), "–%");
}

TEST(AudioSheet, ClosingKeepsTheSettingsAndApplyNeedsTheOriginalAudio) {
    Editor editor;
    platform::LogCapture log;
    // Both ways of closing run on one editor, each after one step to the right, so the start
    // silence goes from 3.0 to 3.5 and then to 4.0. A sheet that undid its changes on cancel would
    // end at 3.0.
    for (const char *control : {"cancelButton", "closeButton"}) {
        SCOPED_TRACE(control);
        editor.vm.setShowAudioSettings(true);
        AudioSettingsSheet sheet(editor.vm);
        sheet.show();
        // This editor has no audio at all, so there is nothing to process again and the button is
        // off. The click on it below must neither close the sheet nor start a reload.
        EXPECT_FALSE(child<QPushButton>(sheet, "applyButton")->isEnabled());
        QTest::keyClick(child<QSlider>(sheet, "startSilenceCardSlider"), Qt::Key_Right);
        click(child<QAbstractButton>(sheet, "applyButton"));
        EXPECT_TRUE(sheet.isVisible());
        click(child<QAbstractButton>(sheet, control));
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(editor.vm.showAudioSettings());
    }
    EXPECT_EQ(editor.vm.startSilenceDuration(), 4.0);
    EXPECT_FALSE(log.contains(QStringLiteral("[Audio] Újratöltés")));
    // The next sheet opens with the value the closed one left.
    AudioSettingsSheet again(editor.vm);
    EXPECT_EQ(child<QLabel>(again, "startSilenceCardValue")->text(), "4.0 mp");
}

TEST(AudioSheet, ApplyReloadsTheAudioAndCloses) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    testsupport::writeSineWav(wav, 1.0);
    Editor editor;
    editor.vm.loadAudio(wav);
    // Loading runs in the background; the sheet is opened after it ends so that the apply button
    // finds the original audio.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.vm.isLoadingAudio(); }));
    ASSERT_TRUE(editor.vm.audioURL().has_value());

    // Capture starts after the first load, so the line looked for below can only come from the
    // reload.
    platform::LogCapture log;
    editor.vm.setShowAudioSettings(true);
    AudioSettingsSheet sheet(editor.vm);
    sheet.show();
    // One step left: 3.0 becomes 2.5, the value that makes the new duration differ from the first
    // load's 9 s.
    QTest::keyClick(child<QSlider>(sheet, "startSilenceCardSlider"), Qt::Key_Left);
    auto *apply = child<QPushButton>(sheet, "applyButton");
    ASSERT_TRUE(apply->isEnabled());
    click(apply);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(editor.vm.showAudioSettings());
    EXPECT_TRUE(log.contains(QStringLiteral("[Audio] Újratöltés új csend értékekkel...")));
    // The sheet has closed by now, but the reload goes on behind it and the duration is final only
    // at its end.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !editor.vm.isLoadingAudio(); }));
    // The processed audio now has 2.5 s before and 5 s after the one-second tone.
    EXPECT_NEAR(editor.vm.duration(), 8.5, 0.01);
}

TEST(AudioSheet, VerdictFollowsTheVolumeSliderAtOnce) {
    Editor editor;
    AudioSettingsSheet sheet(editor.vm);
    auto *verdict = child<QLabel>(sheet, "verdictText");
    EXPECT_EQ(verdict->text(), "Nincs audio");
    EXPECT_EQ(textColor(verdict), namedcolors::gray());
    // Asked relative to the sheet, which this test never shows.
    EXPECT_FALSE(child<QWidget>(sheet, "comparisonRow")->isVisibleTo(&sheet));

    editor.vm.setAudioLoudnessDB(-18.0);
    testsupport::drainEvents();
    // The number in brackets is the distance from -16 dB: -18 is 2 below it. The boost is still
    // 100 %, which adds nothing.
    EXPECT_EQ(verdict->text(), "Jó! YouTube szint (-2.0 dB)");
    EXPECT_EQ(textColor(verdict), namedcolors::green());
    EXPECT_TRUE(child<QWidget>(sheet, "comparisonRow")->isVisibleTo(&sheet));
    EXPECT_EQ(child<QLabel>(sheet, "measuredLevel")->text(), "-18.0 dB");

    editor.vm.setAudioLoudnessDB(-20.0);
    auto *slider = child<QSlider>(sheet, "volumeCardSlider");
    for (int step = 0; step < 12; ++step) // 100 % to 400 % in steps of 25
        QTest::keyClick(slider, Qt::Key_Right);
    testsupport::drainEvents();
    EXPECT_EQ(editor.vm.volumeBoost(), 400.0);
    // Four times the amplitude adds 20 × log10(4), about 12.04 dB: -20 becomes -7.96, shown as
    // -8.0. That is 8.04 above -16, hence the +8.0 in the verdict.
    EXPECT_EQ(child<QLabel>(sheet, "boostedLevel")->text(), "-8.0 dB");
    EXPECT_EQ(textColor(child<QLabel>(sheet, "boostedLevel")), namedcolors::red());
    EXPECT_EQ(verdict->text(), "Túl hangos! (+8.0 dB)");
    EXPECT_EQ(textColor(verdict), namedcolors::red());
    grabIfAsked(sheet, "audio_settings_sheet");
}
