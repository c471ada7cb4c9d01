#include "app/AppDelegate.h"
#include "app/Commands.h"
#include "app/ContentView.h"
#include "app/DividerHandle.h"
#include "app/PlovermantleApp.h"
#include "app/PreviewArea.h"
#include "app/ProgressOverlay.h"
#include "app/QtDialogs.h"
#include "app/ResizableSplitView.h"
#include "app/ScrollingPane.h"
#include "model/VideoEditorViewModel.h"
#include "panels/AddPagesButton.h"
#include "panels/AudioSettingsSheet.h"
#include "panels/ColorWell.h"
#include "panels/ControlButton.h"
#include "panels/ControlButtons.h"
#include "panels/ImageSidebarView.h"
#include "panels/MediaButton.h"
#include "panels/MergeButton.h"
#include "panels/SegmentedPicker.h"
#include "panels/SymbolPainter.h"
#include "panels/VideoPreviewCanvas.h"
#include "panels/WaveformView.h"
#include "platform/ClockAudioPlayer.h"
#include "platform/Dialogs.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "project/ProjectJSON.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using platform::LogCapture;

namespace {

QString autoSavePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Plovermantle/autosave.plv");
}

QList<Command> postedCommands(const QSignalSpy &spy) {
    QList<Command> commands;
    for (const QList<QVariant> &arguments : spy)
        commands.append(arguments.at(0).value<Command>());
    return commands;
}

// The whole application window, shown and active, with scripted panels and alerts. No autosave
// file of an earlier test is left for it to load.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(autoSavePath());
        ASSERT_TRUE(dir.isValid());
        app = std::make_unique<PlovermantleApp>();
        vm().setDialogs(dialogs);
    }
    void TearDown() override {
        app.reset();
        QFile::remove(autoSavePath());
    }

    void showActive() {
        app->window().resize(1400, 860);
        app->window().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        testsupport::drainEvents();
    }
    VideoEditorViewModel &vm() { return app->contentView().viewModel(); }
    QString png(const QString &name, QSize size) {
        const QString path = dir.filePath(name);
        testsupport::writePng(path, size);
        return path;
    }
    QAction *action(const QString &objectName) { return app->window().findChild<QAction *>(objectName); }
    // Audio on a clock, its waveform, and two pages: every row of the control bar shows, and the
    // waveform's settings button.
    void addAudioAndPages() {
        vm().setAudioPlayer(std::make_shared<platform::ClockAudioPlayer>(10.0));
        vm().setDuration(10.0);
        vm().setWaveformData(QList<float>(200, 0.5f));
        vm().getFrameManager()->ensureFrameCount(10.0, VideoEditorViewModel::FPS);
        vm().setAudioURL(QStringLiteral("/tmp/processed.wav"));
        vm().addImage(png("a.png", {40, 30}));
        vm().addImage(png("b.png", {30, 40}));
        testsupport::drainEvents();
    }
    // The window launched on a screen, as the delegate sizes it after launching: its frame fills
    // the screen's free area. Audio and pages are in.
    void launchOn(QScreen *screen) {
        QMainWindow &window = app->window();
        window.setScreen(screen);
        const QRect available = screen->availableGeometry();
        window.setGeometry(available);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        addAudioAndPages();
        const QMargins frame(window.geometry().left() - window.frameGeometry().left(),
                             window.geometry().top() - window.frameGeometry().top(),
                             window.frameGeometry().right() - window.geometry().right(),
                             window.frameGeometry().bottom() - window.geometry().bottom());
        window.setGeometry(available.marginsRemoved(frame));
        testsupport::drainEvents();
        ASSERT_EQ(window.screen(), screen);
    }
    // Only the offscreen platform has the small screens the widget tests give it.
    static bool hasTheTestScreens() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }
    static constexpr const char *kNoTestScreens =
        "the small screens are those the widget tests give the offscreen platform";
    // A fresh editor launched on one of the screens the widget tests give the offscreen platform.
    void relaunchOn(const char *name, QScreen *&screen) {
        screen = nullptr;
        for (QScreen *candidate : QGuiApplication::screens())
            if (candidate->name() == QLatin1String(name))
                screen = candidate;
        ASSERT_NE(screen, nullptr) << "the widget tests' screens";
        app = std::make_unique<PlovermantleApp>();
        vm().setDialogs(dialogs);
        ASSERT_NO_FATAL_FAILURE(launchOn(screen));
    }
    // The audio-settings sheet, opened with a click on the waveform's settings button and shown.
    void openAudioSheet(AudioSettingsSheet *&sheet) {
        sheet = nullptr;
        auto *settings = app->window().findChild<QToolButton *>(QStringLiteral("audioSettingsButton"));
        ASSERT_NE(settings, nullptr);
        QTest::mouseClick(settings, Qt::LeftButton);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            sheet = app->window().findChild<AudioSettingsSheet *>();
            return sheet && sheet->isVisible();
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        testsupport::drainEvents();
    }
    // Saves a picture of the window when PLOVERMANTLE_GRAB_DIR names a folder (to look at by hand).
    void grabIfAsked(const QString &name) {
        const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR");
        if (!folder.isEmpty())
            app->window().grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    std::unique_ptr<PlovermantleApp> app;
};

TEST(Commands, NamesEqualTheirConstantsAndRoundTrip) {
    const QStringList expected = {
        "newProject", "saveProject",     "saveProjectAs",        "loadProject",           "openSettings",
        "showAbout",  "deleteAllImages", "deletePortraitImages", "deleteLandscapeImages", "togglePlayback"};
    QStringList names;
    for (Command command : kAllCommands) {
        names.append(commandName(command));
        EXPECT_EQ(commandFromName(commandName(command)), command);
    }
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(commandFromName(QStringLiteral("quit")).has_value());
}

TEST_F(Shell, MenusHoldTheItemsInOrderWithOneDividerAndAllEnabled) {
    QStringList menus;
    for (QAction *menu : app->window().menuBar()->actions())
        menus.append(menu->text());
    EXPECT_EQ(menus, (QStringList{"Plovermantle", "Fájl", "Lejátszás", "Képek"}));

    auto itemsOf = [&](int index) {
        QStringList items;
        for (QAction *item : app->window().menuBar()->actions().at(index)->menu()->actions()) {
            items.append(item->isSeparator() ? QStringLiteral("---") : item->text());
            if (!item->isSeparator()) {
                EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
            }
        }
        return items;
    };
    EXPECT_EQ(itemsOf(0), (QStringList{"Névjegy", "---", "Beállítások...", "---", "Kilépés"}));
    EXPECT_EQ(itemsOf(1),
              (QStringList{"Új projekt", "Projekt mentése", "Mentés más néven...", "Projekt betöltése..."}));
    EXPECT_EQ(itemsOf(2), (QStringList{"Play / Pause"}));
    EXPECT_EQ(itemsOf(3),
              (QStringList{"Összes kép törlése", "---", "Álló képek törlése", "Fekvő képek törlése"}));

    // The items without a shortcut have none at all.
    for (const char *name : {"showAbout", "deletePortraitImages", "deleteLandscapeImages"})
        EXPECT_TRUE(action(name)->shortcuts().isEmpty()) << name;
    EXPECT_EQ(action("togglePlayback")->shortcut(), QKeySequence(Qt::Key_Space));
}

TEST_F(Shell, EachShortcutPostsExactlyItsOwnCommand) {
    showActive();
    QSignalSpy spy(&CommandCenter::defaultCenter(), &CommandCenter::commandPosted);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<Command> posted;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    const Case cases[] = {
        {Qt::Key_N, ctrl, {Command::newProject}},
        {Qt::Key_S, ctrl, {Command::saveProject}},
        {Qt::Key_S, shiftCtrl, {Command::saveProjectAs}},
        {Qt::Key_O, ctrl, {Command::loadProject}},
        {Qt::Key_Comma, ctrl, {Command::openSettings}},
        {Qt::Key_Space, Qt::NoModifier, {Command::togglePlayback}},
        {Qt::Key_Space, ctrl, {}},
        {Qt::Key_Backspace, shiftCtrl, {Command::deleteAllImages}},
        {Qt::Key_Delete, shiftCtrl, {Command::deleteAllImages}},
        {Qt::Key_Backspace, ctrl, {}},
        {Qt::Key_S, Qt::NoModifier, {}},
    };
    for (const Case &c : cases) {
        spy.clear();
        QTest::keyClick(&app->contentView(), c.key, c.modifiers);
        testsupport::drainEvents();
        EXPECT_EQ(postedCommands(spy), c.posted)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }
}

TEST_F(Shell, ShortcutsReachTheEditor) {
    showActive();
    vm().addImage(png("a.png", {40, 30}));
    vm().addImage(png("b.png", {40, 30}));
    ASSERT_EQ(vm().images().size(), 2);
    QTest::keyClick(&app->contentView(), Qt::Key_Backspace, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(vm().images().isEmpty());

    vm().setAudioPlayer(std::make_shared<platform::ClockAudioPlayer>(10.0));
    vm().setDuration(10.0);
    QTest::keyClick(&app->contentView(), Qt::Key_Space);
    EXPECT_TRUE(vm().isPlaying());
    QTest::keyClick(&app->contentView(), Qt::Key_Space);
    EXPECT_FALSE(vm().isPlaying());
}

// A command posted by anyone reaches exactly its operation, once per delivery.
TEST_F(Shell, EveryCommandReachesItsOperation) {
    const QString portrait = png("portrait.png", {30, 60});
    const QString landscape = png("landscape.png", {60, 30});
    struct Case {
        Command command;
        std::function<void()> setUp;
        std::function<void(const LogCapture &)> check;
    };
    auto twoPages = [&] {
        vm().addImage(portrait);
        vm().addImage(landscape);
    };
    auto onlyPage = [&](const QString &url) {
        ASSERT_EQ(vm().images().size(), 1);
        EXPECT_EQ(vm().images().first().url, url);
    };
    const Case cases[] = {
        {Command::newProject, twoPages, [&](const LogCapture &) { EXPECT_TRUE(vm().images().isEmpty()); }},
        {Command::deleteAllImages, twoPages,
         [&](const LogCapture &) { EXPECT_TRUE(vm().images().isEmpty()); }},
        {Command::deletePortraitImages, twoPages, [&](const LogCapture &) { onlyPage(landscape); }},
        {Command::deleteLandscapeImages, twoPages, [&](const LogCapture &) { onlyPage(portrait); }},
        {Command::saveProject, twoPages,
         [&](const LogCapture &) {
             ASSERT_EQ(dialogs->savePanels.size(), 1);
             EXPECT_EQ(dialogs->savePanels.first().title, "Projekt mentése");
         }},
        {Command::saveProjectAs, twoPages,
         [&](const LogCapture &) { EXPECT_EQ(dialogs->savePanels.size(), 1); }},
        {Command::loadProject,
         {},
         [&](const LogCapture &) {
             ASSERT_EQ(dialogs->openPanels.size(), 1);
             EXPECT_EQ(dialogs->openPanels.first().title, "Projekt betöltése");
         }},
        {Command::showAbout,
         {},
         [&](const LogCapture &) {
             ASSERT_EQ(dialogs->alerts.size(), 1);
             EXPECT_EQ(dialogs->alerts.first().title, "Plovermantle");
         }},
        {Command::openSettings,
         {},
         [&](const LogCapture &log) {
             EXPECT_EQ(log.linesStartingWith("[Settings] Beállítások megnyitása...").size(), 1);
         }},
        {Command::togglePlayback,
         [&] {
             vm().setAudioPlayer(std::make_shared<platform::ClockAudioPlayer>(10.0));
             vm().setDuration(10.0);
         },
         [&](const LogCapture &) { EXPECT_TRUE(vm().isPlaying()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(commandName(c.command).toStdString());
        app = std::make_unique<PlovermantleApp>();
        dialogs = std::make_shared<platform::ScriptedDialogs>();
        vm().setDialogs(dialogs);
        if (c.setUp)
            c.setUp();
        LogCapture log;
        CommandCenter::defaultCenter().post(c.command);
        c.check(log);
    }
}

TEST_F(Shell, TheRootViewInstallsTheQtDialogs) {
    PlovermantleApp fresh;
    EXPECT_NE(dynamic_cast<QtDialogs *>(&fresh.contentView().viewModel().dialogs()), nullptr);
    // A test replaces them, and the editor then asks the scripted ones.
    EXPECT_NE(dynamic_cast<platform::ScriptedDialogs *>(&vm().dialogs()), nullptr);
}

TEST_F(Shell, OverlayFollowsTheSavingFlagsAndTakesThePointer) {
    showActive();
    ProgressOverlay *overlay = app->contentView().progressOverlay();
    EXPECT_FALSE(overlay->isVisible());

    vm().setSavingProgress(0.5);
    vm().setIsSavingProject(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->isVisible(); }));
    EXPECT_EQ(overlay->title(), "Export folyamatban...");
    EXPECT_EQ(overlay->shownDetail(), "50%");
    EXPECT_EQ(overlay->barValue(), 500);
    EXPECT_EQ(overlay->geometry(), app->contentView().rect());
    // The card is centred in the window.
    EXPECT_LE((overlay->card()->geometry().center() - overlay->rect().center()).manhattanLength(), 2);
    // Whatever lies beneath, a point in the editor area belongs to the overlay now.
    const QPoint inEditor(app->contentView().width() - 50, 50);
    QWidget *hit = app->contentView().childAt(inEditor);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == overlay || overlay->isAncestorOf(hit));

    vm().setSavingProgressText(QStringLiteral("40%\n120/300 frame"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->shownDetail() == "40%\n120/300 frame"; }));

    // The space bar still toggles playback while the card shows.
    vm().setAudioPlayer(std::make_shared<platform::ClockAudioPlayer>(10.0));
    vm().setDuration(10.0);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : overlay, Qt::Key_Space);
    EXPECT_TRUE(vm().isPlaying());

    vm().setIsSavingProject(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !overlay->isVisible(); }));
    hit = app->contentView().childAt(inEditor);
    EXPECT_FALSE(hit == overlay || overlay->isAncestorOf(hit));
}

// The bar's fill as it reaches the screen: the logical columns of its middle row in the fill's
// blue, read from what the window shows (not a fresh rendering of the widget).
int drawnFillWidth(ProgressOverlay &overlay) {
    auto *bar = overlay.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    if (!bar)
        return -1;
    QWidget *window = overlay.window();
    const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    const double scale = double(picture.width()) / window->width();
    const QPoint origin = bar->mapTo(window, QPoint(0, 0));
    const int y = int((origin.y() + bar->height() / 2.0) * scale);
    int filled = 0;
    for (int x = int(origin.x() * scale); x < int((origin.x() + bar->width()) * scale); ++x) {
        const QColor c = picture.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 60 && c.green() > 100 && c.green() < 160)
            ++filled;
    }
    return int(std::lround(filled / scale));
}

TEST_F(Shell, OverlayBarFillsToTheShareDone) {
    showActive();
    ProgressOverlay *overlay = app->contentView().progressOverlay();
    vm().setIsSavingProject(true);
    vm().setSavingProgress(0.0);
    vm().setSavingProgressText(QStringLiteral("0%\nIndítás..."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return overlay->isVisible(); }));
    testsupport::drainEvents();
    EXPECT_EQ(drawnFillWidth(*overlay), 0);
    // As an export of 3000 frames reports: every 100 frames, the bar a little further each time,
    // with the spinner turning in between.
    const int total = 3000;
    for (int done = 100; done <= 1200; done += 100) {
        const double share = double(done) / total;
        vm().setSavingProgress(share * 0.8);
        vm().setSavingProgressText(
            QStringLiteral("%1%\n%2/%3 frame").arg(int(share * 100)).arg(done).arg(total));
        QTest::qWait(100);
    }
    EXPECT_NEAR(drawnFillWidth(*overlay), 0.32 * 300, 4);
}

TEST(ProgressOverlayText, PercentIsTruncatedAndTextWins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        QString text;
        double progress;
        QString shown;
    } cases[] = {
        {"", 0.0, "0%"},
        {"", 0.5, "50%"},
        {"", 1.0, "100%"},
        {"", 0.999, "99%"},
        {"", nan, "0%"},
        {"", inf, "0%"},
        {"95%\nBefejezés...", 0.95, "95%\nBefejezés..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressOverlay::detailText(c.text, c.progress), c.shown) << c.progress;
    // Far outside a whole number's range: still a text, never a failure.
    EXPECT_FALSE(ProgressOverlay::detailText("", 1e300).isEmpty());
}

TEST_F(Shell, AutoloadRunsOnceAtTheFirstAppearance) {
    {
        VideoEditorViewModel earlier;
        earlier.addImage(png("page.png", {80, 60}));
        earlier.autoSaveProject();
    }
    ASSERT_TRUE(QFile::exists(autoSavePath()));
    app = std::make_unique<PlovermantleApp>(); // built after the file exists, loads nothing yet
    vm().setDialogs(dialogs);
    EXPECT_TRUE(vm().images().isEmpty());
    EXPECT_FALSE(app->contentView().didAutoLoad());

    LogCapture log;
    showActive();
    EXPECT_EQ(AppDelegate::viewModel.data(), &vm());
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().images().size() == 1; }));
    EXPECT_EQ(log.linesStartingWith("[AutoLoad] Betöltés innen: ").size(), 1);

    // Appearing again stores the editor again but loads nothing.
    AppDelegate::viewModel = nullptr;
    app->window().hide();
    app->window().show();
    testsupport::drainEvents();
    EXPECT_EQ(AppDelegate::viewModel.data(), &vm());
    EXPECT_EQ(log.linesStartingWith("[AutoLoad]").size(), 1);
}

TEST_F(Shell, QuitSavesOnlyAnEditorTheRootViewHandedOver) {
    AppDelegate delegate;
    AppDelegate::viewModel = nullptr;
    {
        LogCapture log;
        delegate.applicationWillTerminate();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    showActive();
    vm().addImage(png("page.png", {80, 60}));
    LogCapture log;
    delegate.applicationWillTerminate(); // synchronous: the file is there when it returns
    EXPECT_EQ(log.linesStartingWith("[AutoSave] Mentés ide: ").size(), 1);
    EXPECT_TRUE(QFile::exists(autoSavePath()));

    delegate.install(*qApp);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

// What main() does after the event loop: the window goes, taking the editor with it, and the
// background work still running ends without reaching it.
TEST_F(Shell, TakingTheWindowDownDuringAnAudioLoadOrAnExportNeitherCrashesNorHangs) {
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 20.0, 440.0, 44100, 2);
    const QString movie = dir.filePath("video.mov");
    for (bool duringExport : {false, true}) {
        SCOPED_TRACE(duringExport ? "export" : "audio load");
        app = std::make_unique<PlovermantleApp>();
        vm().setDialogs(dialogs);
        vm().addImage(png("page.png", {80, 60}));
        vm().loadAudio(wav);
        if (duringExport) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return !vm().isLoadingAudio() && vm().duration() > 0; }));
            dialogs->saveAnswers.push_back(movie);
            vm().exportVideo();
            ASSERT_TRUE(testsupport::waitUntil([&] { return vm().isSavingProject(); }));
        }
        QElapsedTimer clock;
        clock.start();
        app.reset();
        platform::waitForBackgroundWork();
        testsupport::drainEvents();
        EXPECT_LT(clock.elapsed(), 5000);
    }
}

TEST(Delegate, SizesTheFirstWindowToTheScreenOnceAfterADelay) {
    AppDelegate::sizeFirstWindowToScreen(); // no window: nothing to do, nothing fails
    QWidget window;
    window.setGeometry(10, 20, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(window.geometry(), before); // not at once
    const QRect target = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(testsupport::waitUntil([&] { return window.frameGeometry() == target; }, 2000))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

TEST(SplitView, DividerDragKeepsTheLeftPaneWithinItsLimits) {
    ResizableSplitView split(new QWidget, new QWidget);
    split.resize(1400, 800);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    EXPECT_EQ(split.leftPane()->geometry(), QRect(0, 0, 325, 800));
    EXPECT_EQ(split.divider()->geometry(), QRect(325, 0, 6, 800));
    EXPECT_EQ(split.rightPane()->geometry(), QRect(331, 0, 1069, 800));

    auto drag = [&](int dx) {
        DividerHandle *divider = split.divider();
        const QPoint grab(3, 400);
        QTest::mousePress(divider, Qt::LeftButton, {}, grab);
        QTest::mouseMove(divider, grab + QPoint(dx / 2, 0));
        QTest::mouseMove(divider, grab + QPoint(dx - dx / 2, 0));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, grab + QPoint(dx - dx / 2, 0));
    };
    const struct {
        int dx;
        double leftWidth;
    } steps[] = {{50, 375}, {-1000, 220}, {2000, 980}, {-80, 900}};
    for (const auto &step : steps) {
        drag(step.dx);
        EXPECT_EQ(split.leftWidth(), step.leftWidth) << step.dx;
    }
    EXPECT_EQ(split.rightPane()->width(), 1400 - 900 - 6);

    // A narrower window moves only the right pane; a mere press then pulls the width back in.
    split.resize(1000, 800);
    EXPECT_EQ(split.leftWidth(), 900);
    EXPECT_EQ(split.rightPane()->width(), 94);
    split.resize(800, 800);
    EXPECT_EQ(split.rightPane()->width(), 0);
    split.resize(1000, 800);
    QTest::mousePress(split.divider(), Qt::LeftButton, {}, QPoint(3, 400));
    QTest::mouseRelease(split.divider(), Qt::LeftButton, {}, QPoint(3, 400));
    EXPECT_EQ(split.leftWidth(), 580);
    // Limits that cross: the lower one wins.
    EXPECT_EQ(DividerHandle::clampedLeftWidth(500, 600), 220);
}

// The right pane's content needs a width of its own: no drag takes it, and a narrower window takes
// it from the left pane (down to the left pane's minimum) while the chosen width is kept.
TEST(SplitView, TheRightPaneKeepsTheWidthItsContentNeeds) {
    // A pane that asks for 700 through its layout, as the editor area does.
    auto *right = new QWidget;
    auto *row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setMinimumWidth(700);
    row->addWidget(content);
    ResizableSplitView split(new QWidget, right);
    ASSERT_EQ(split.rightPaneNeed(), 700);
    split.resize(1400, 800);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));
    const QPoint grab(3, 400);
    QTest::mousePress(split.divider(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(split.divider(), grab + QPoint(2000, 0));
    QTest::mouseRelease(split.divider(), Qt::LeftButton, {}, grab + QPoint(2000, 0));
    EXPECT_EQ(split.leftWidth(), 1400 - 706);

    const struct {
        int windowWidth;
        int shownLeft;
    } widths[] = {{1400, 694}, {1000, 294}, {900, 220}, {1600, 694}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.windowWidth);
        split.resize(w.windowWidth, 800);
        EXPECT_EQ(split.leftPane()->width(), w.shownLeft);
        EXPECT_EQ(split.divider()->x(), w.shownLeft);
        EXPECT_EQ(split.rightPane()->geometry().right(), w.windowWidth - 1);
        EXPECT_EQ(split.leftWidth(), 694) << "the chosen width is kept";
    }
}

TEST(SplitView, DividerBrightensUnderThePointer) {
    ResizableSplitView split(new QWidget, new QWidget);
    split.resize(1400, 800);
    DividerHandle *divider = split.divider();
    EXPECT_EQ(divider->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(divider->accessibleName(), "Resizable divider");
    const QImage dim = divider->grab().toImage();
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(divider, &enter);
    EXPECT_TRUE(divider->isHovering());
    const QImage bright = divider->grab().toImage();
    EXPECT_GT(qGray(bright.pixel(3, 3)), qGray(dim.pixel(3, 3)));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(divider, &leave);
    EXPECT_FALSE(divider->isHovering());
}

TEST_F(Shell, PreviewBoxFollowsTheFormat) {
    showActive();
    // The window cannot be made smaller than the root view's minimum.
    app->window().resize(600, 400);
    testsupport::drainEvents();
    EXPECT_GE(app->contentView().width(), 1400);
    EXPECT_GE(app->contentView().height(), 800);

    PreviewArea *preview = app->contentView().previewArea();
    auto expectFitted = [&](double ratio) {
        const QRect box = preview->boxRect();
        EXPECT_NEAR(double(box.width()) / box.height(), ratio, 0.01);
        // Touches the area on one side, centred on the other.
        EXPECT_TRUE(box.width() == preview->width() || box.height() == preview->height());
        EXPECT_LE((box.center() - preview->rect().center()).manhattanLength(), 2);
        EXPECT_EQ(preview->canvas()->geometry(), box.adjusted(20, 20, -20, -20));
    };
    expectFitted(16.0 / 9.0);
    vm().setVideoFormat(VideoFormat::portrait);
    ASSERT_TRUE(testsupport::waitUntil([&] { return preview->aspectRatio() < 1.0; }));
    expectFitted(9.0 / 16.0);
    EXPECT_EQ(preview->boxRect().height(), preview->height());
}

TEST_F(Shell, PanelsTakeTheirPlaces) {
    showActive();
    ResizableSplitView *split = app->contentView().splitView();
    EXPECT_NE(qobject_cast<ImageSidebarView *>(split->leftPane()), nullptr);
    EXPECT_EQ(split->leftPane()->width(), 325);
    QWidget *editor = split->rightPane();
    auto *waveform = editor->findChild<WaveformView *>();
    auto *controls = editor->findChild<ControlButtons *>();
    auto *canvas = editor->findChild<VideoPreviewCanvas *>();
    ASSERT_TRUE(waveform && controls && canvas);
    EXPECT_EQ(canvas, app->contentView().previewArea()->canvas());
    const QRect wave(waveform->mapTo(editor, QPoint(0, 0)), waveform->size());
    const QRect bar(controls->mapTo(editor, QPoint(0, 0)), controls->size());
    EXPECT_EQ(wave.height(), 120);
    EXPECT_EQ(wave.left(), 20);
    EXPECT_EQ(editor->width() - wave.right() - 1, 20);
    EXPECT_EQ(bar.left(), 12);
    EXPECT_EQ(editor->width() - bar.right() - 1, 12);
    EXPECT_EQ(bar.top() - wave.bottom() - 1, 8);
    EXPECT_EQ(editor->height() - bar.bottom() - 1, 8);
    // The preview takes what the bottom area leaves.
    EXPECT_EQ(app->contentView().previewArea()->geometry().bottom() + 1, wave.top());
}

// Every control of the editor area that is on screen now: the round and the labelled buttons, the
// pickers' segments and captions, the export button and the audio-settings button.
QList<QWidget *> editorControls(QWidget *editor) {
    QList<QWidget *> controls;
    for (QWidget *widget : editor->findChildren<QWidget *>()) {
        const bool control = qobject_cast<MediaButton *>(widget) || qobject_cast<ControlButton *>(widget) ||
                             qobject_cast<QToolButton *>(widget) ||
                             widget->objectName().endsWith(QStringLiteral("CardCaption"));
        if (control && widget->isVisibleTo(editor->window()))
            controls.append(widget);
    }
    return controls;
}

QRect inWindow(QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Each control at no less than its full width, inside the window and inside the part of the
// editor area that shows.
void expectWholeAndShown(QWidget *control, ScrollingPane *pane) {
    SCOPED_TRACE(control->objectName().isEmpty() ? control->metaObject()->className()
                                                 : control->objectName().toStdString());
    EXPECT_GE(control->width(), control->sizeHint().width());
    EXPECT_GE(control->height(), control->sizeHint().height());
    EXPECT_TRUE(control->window()->rect().contains(inWindow(control)));
    EXPECT_TRUE(inWindow(pane->viewport()).contains(inWindow(control)));
}

// On a screen smaller than the window's minimum the window fits the screen's free area and every
// control is whole and inside it; on a screen too small even for the controls, each can be
// scrolled into view.
TEST_F(Shell, OnASmallScreenTheWindowFitsAndEveryControlCanBeReached) {
    const struct {
        const char *screen;
        bool fitsUnscrolled;
    } cases[] = {{"2-hd720", true}, {"3-wxga", true}, {"4-netbook", false}};
    if (!hasTheTestScreens())
        GTEST_SKIP() << kNoTestScreens;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        QScreen *screen = nullptr;
        // A launch on that screen, sized as the delegate sizes the window after launching.
        ASSERT_NO_FATAL_FAILURE(relaunchOn(c.screen, screen));
        QMainWindow &window = app->window();
        const QRect available = screen->availableGeometry();
        EXPECT_TRUE(available.contains(window.frameGeometry()))
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();

        auto *pane = qobject_cast<ScrollingPane *>(app->contentView().splitView()->rightPane());
        ASSERT_NE(pane, nullptr);
        const QList<QWidget *> controls = editorControls(pane->widget());
        // The three rows of the bar, the settings button and the pickers' five segments.
        EXPECT_GE(controls.size(), 4 + 3 + 2 + 5 + 1 + 1);
        EXPECT_EQ(pane->horizontalScrollBar()->isVisible() || pane->verticalScrollBar()->isVisible(),
                  !c.fitsUnscrolled);
        for (QWidget *control : controls) {
            if (!c.fitsUnscrolled) {
                pane->ensureWidgetVisible(control, 0, 0);
                testsupport::drainEvents();
            }
            expectWholeAndShown(control, pane);
        }
        grabIfAsked(QStringLiteral("window_on_") + QString::fromLatin1(c.screen));
    }
}

QRect onScreen(QWidget *widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The audio-settings sheet opens inside the screen's free area, frame and all, with its three
// closing controls whole and shown; the settings between them can each be scrolled into view. It
// takes a size the user gives it and keeps all that.
TEST_F(Shell, TheAudioSettingsSheetFitsTheScreenWithItsButtonsShown) {
    const struct {
        const char *screen;
        bool fullSize; // the screen has room for the sheet's whole 520 × 780
    } cases[] = {{"1-main", true}, {"3-wxga", false}, {"4-netbook", false}};
    if (!hasTheTestScreens())
        GTEST_SKIP() << kNoTestScreens;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.screen);
        QScreen *screen = nullptr;
        // A launch on that screen, sized as the delegate sizes the window after launching.
        ASSERT_NO_FATAL_FAILURE(relaunchOn(c.screen, screen));
        const QRect available = screen->availableGeometry();

        AudioSettingsSheet *sheet = nullptr;
        ASSERT_NO_FATAL_FAILURE(openAudioSheet(sheet));
        if (c.fullSize) {
            EXPECT_EQ(sheet->size(), AudioSettingsSheet::kPreferredSize)
                << sheet->width() << "x" << sheet->height();
        }

        auto *area = sheet->findChild<QScrollArea *>(QStringLiteral("settingsScrollArea"));
        EXPECT_NE(area, nullptr) << "the settings scroll between the header and the buttons";
        const auto expectFitted = [&](const char *step) {
            SCOPED_TRACE(step);
            EXPECT_TRUE(available.contains(sheet->frameGeometry()))
                << sheet->frameGeometry().width() << "x" << sheet->frameGeometry().height() << " at "
                << sheet->frameGeometry().y();
            for (const char *name : {"cancelButton", "applyButton", "closeButton"}) {
                SCOPED_TRACE(name);
                auto *button = sheet->findChild<QAbstractButton *>(QString::fromLatin1(name));
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible());
                EXPECT_GE(button->height(), button->sizeHint().height());
                EXPECT_TRUE(sheet->rect().contains(inWindow(button)));
                EXPECT_TRUE(available.contains(onScreen(button)));
            }
            if (!area)
                return;
            for (QWidget *part :
                 sheet->findChildren<QWidget *>(QRegularExpression(QStringLiteral("Card$|Box$")))) {
                SCOPED_TRACE(part->objectName().toStdString());
                area->ensureWidgetVisible(part, 0, 0);
                testsupport::drainEvents();
                const QRect shown(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
                EXPECT_TRUE(shown.contains(onScreen(part)));
                EXPECT_TRUE(available.contains(onScreen(part)));
            }
        };
        expectFitted("as opened");
        // The netbook's screen is too low for all the settings: they scroll.
        if (area && std::string(c.screen) == "4-netbook") {
            EXPECT_TRUE(area->verticalScrollBar()->isVisible());
        }

        const QSize resized(sheet->width() + 40, sheet->height() - 120);
        sheet->resize(resized);
        testsupport::drainEvents();
        EXPECT_EQ(sheet->size(), resized)
            << "the sheet takes the size the user gives it, not " << sheet->width() << "x" << sheet->height();
        if (area) {
            EXPECT_TRUE(area->verticalScrollBar()->isVisible());
        }
        expectFitted("made lower by the user");

        if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty())
            sheet->grab().save(folder + QStringLiteral("/audio_sheet_on_") + QString::fromLatin1(c.screen) +
                               QStringLiteral(".png"));
        sheet->reject();
        EXPECT_TRUE(testsupport::waitUntil([&] { return !vm().showAudioSettings(); }));
    }
}

// A screen reader names a button by what it says, or by its text when it says nothing of its own.
// With two pages selected and the recording loaded, every button shown in the window, and in the
// audio-settings sheet, has a name in words: none is silent and none is told by its symbol's name.
TEST_F(Shell, EveryButtonShownHasANameAScreenReaderCanSay) {
    const QRegularExpression symbolName(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)+$"));
    // The buttons shown under root that show no text, by class and object name; each failure says
    // which.
    const auto checkNames = [&](QWidget *root) {
        QStringList checked;
        for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || !button->text().isEmpty())
                continue;
            const QString what = button->objectName().isEmpty()
                                     ? QString::fromLatin1(button->metaObject()->className())
                                     : button->objectName();
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            EXPECT_NE(face, nullptr) << what.toStdString();
            const QString name = face ? face->text(QAccessible::Name) : QString();
            EXPECT_FALSE(name.trimmed().isEmpty()) << what.toStdString() << " has no name";
            EXPECT_FALSE(SymbolPainter::knows(name) || symbolName.match(name).hasMatch())
                << what.toStdString() << " is named by its symbol: " << name.toStdString();
            checked << QString::fromLatin1(button->metaObject()->className());
            if (!button->objectName().isEmpty())
                checked << button->objectName();
        }
        return checked;
    };

    showActive();
    addAudioAndPages();
    vm().setSelectedImageIndices({0, 1});
    testsupport::drainEvents();
    auto *merge = app->window().findChild<MergeButton *>();
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(merge->isVisible()) << "two pages selected show the merge button";

    const QStringList inWindow = checkNames(&app->window());
    for (const char *expected : {"audioSettingsButton", "DeleteButton", "MediaButton", "ColorWell"})
        EXPECT_TRUE(inWindow.contains(QString::fromLatin1(expected)))
            << expected << " among " << inWindow.join(QStringLiteral(", ")).toStdString();

    AudioSettingsSheet *sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAudioSheet(sheet));
    EXPECT_TRUE(checkNames(sheet).contains(QStringLiteral("closeButton")));
    sheet->reject();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !vm().showAudioSettings(); }));
}

// The sidebar's header keeps its title, fill colour and zoom apart and inside it at the widths the
// window gives it, down to the narrowest the divider allows: the zoom slider yields width and
// keeps its handle whole between the two magnifier symbols.
TEST_F(Shell, TheSidebarHeaderFitsItsControlsOnEveryScreen) {
    if (!hasTheTestScreens())
        GTEST_SKIP() << kNoTestScreens;
    for (const char *name : {"1-main", "3-wxga", "4-netbook"}) {
        SCOPED_TRACE(name);
        QScreen *screen = nullptr;
        // A launch on that screen, sized as the delegate sizes the window after launching.
        ASSERT_NO_FATAL_FAILURE(relaunchOn(name, screen));
        ResizableSplitView *split = app->contentView().splitView();

        const auto expectApart = [&](const std::string &step) {
            SCOPED_TRACE(step);
            testsupport::drainEvents();
            auto *sidebar = app->window().findChild<ImageSidebarView *>();
            ASSERT_NE(sidebar, nullptr);
            QSlider *slider = sidebar->zoomSlider();
            QWidget *header = slider->parentWidget();
            EXPECT_EQ(header->width(), sidebar->width());
            QList<QWidget *> items;
            for (QWidget *item : header->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (item->isVisible())
                    items.append(item);
            ASSERT_EQ(items.size(), 6) << "title, fill caption and well, two symbols and the slider";
            for (qsizetype i = 0; i < items.size(); ++i) {
                EXPECT_TRUE(header->rect().contains(items[i]->geometry())) << i;
                for (qsizetype j = i + 1; j < items.size(); ++j)
                    EXPECT_FALSE(items[i]->geometry().intersects(items[j]->geometry())) << i << " and " << j;
            }
            // The handle, at either end, lies whole inside the slider with room to move.
            for (int value : {slider->minimum(), slider->maximum()}) {
                QStyleOptionSlider option;
                option.initFrom(slider);
                option.orientation = slider->orientation();
                option.minimum = slider->minimum();
                option.maximum = slider->maximum();
                option.sliderPosition = value;
                option.sliderValue = value;
                const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                     QStyle::SC_SliderHandle, slider);
                EXPECT_FALSE(handle.isEmpty());
                EXPECT_TRUE(slider->rect().contains(handle)) << value;
                EXPECT_GE(slider->width(), 2 * handle.width());
            }
        };
        expectApart("as launched");
        if (std::string(name) == "1-main") {
            EXPECT_EQ(app->window().findChild<ImageSidebarView *>()->zoomSlider()->width(), 80)
                << "its full width where the header has room";
        }
        // The divider as far left as it goes.
        split->setLeftWidth(DividerHandle::kMinLeftWidth);
        expectApart("at the narrowest sidebar");
    }
}

// A divider dragged as far right as it goes leaves the control bar the width its widest row needs,
// also a row that was not there at the drag (the output row appears once audio and pages are in),
// without the sidebar having to give way when it appears.
TEST_F(Shell, TheDividerLeavesTheControlsTheirWidth) {
    showActive();
    ResizableSplitView *split = app->contentView().splitView();
    const auto dragFarRight = [&] {
        const QPoint grab(3, 400);
        QTest::mousePress(split->divider(), Qt::LeftButton, {}, grab);
        QTest::mouseMove(split->divider(), grab + QPoint(1000, 0));
        QTest::mouseMove(split->divider(), grab + QPoint(2000, 0));
        QTest::mouseRelease(split->divider(), Qt::LeftButton, {}, grab + QPoint(2000, 0));
        testsupport::drainEvents();
    };
    dragFarRight();
    EXPECT_GT(split->leftWidth(), ResizableSplitView::kInitialLeftWidth);
    addAudioAndPages();
    // The drag already kept the room: the sidebar need not give way when the rows appear.
    EXPECT_EQ(split->leftPane()->width(), int(std::lround(split->leftWidth())));
    auto *pane = qobject_cast<ScrollingPane *>(split->rightPane());
    ASSERT_NE(pane, nullptr);
    for (const char *step : {"after the drag", "dragged again", "recording"}) {
        SCOPED_TRACE(step);
        if (QLatin1String(step) == QLatin1String("dragged again"))
            dragFarRight();
        if (QLatin1String(step) == QLatin1String("recording")) {
            vm().startRecording();
            testsupport::drainEvents();
        }
        EXPECT_FALSE(pane->horizontalScrollBar()->isVisible());
        for (QWidget *control : editorControls(pane->widget()))
            expectWholeAndShown(control, pane);
        grabIfAsked(QStringLiteral("divider_far_right_") + QString::fromLatin1(step).replace(' ', '_'));
    }
}

// Runs once the alert is up: it is modal, so it answers inside runAlert.
void whenAlertShows(const std::function<void(QMessageBox *)> &act) {
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start(10);
}

TEST(QtDialogsTest, PanelsAndAlertsAreBuiltFromTheRequest) {
    QtDialogs qtDialogs;
    platform::SavePanelRequest save;
    save.title = QStringLiteral("Videó exportálása");
    save.message = QStringLiteral("Videó fájl mentése (MOV/MP4)");
    save.proposedName = QStringLiteral("video.mov");
    save.types = {{"QuickTime-videó", {"mov"}}, {"MPEG-4-videó", {"mp4"}}};
    std::unique_ptr<QFileDialog> savePanel = qtDialogs.makeSavePanel(save);
    EXPECT_EQ(savePanel->windowTitle(), save.title);
    EXPECT_EQ(savePanel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(savePanel->nameFilters(), (QStringList{"QuickTime-videó (*.mov)", "MPEG-4-videó (*.mp4)"}));
    EXPECT_EQ(savePanel->defaultSuffix(), "mov");
    ASSERT_FALSE(savePanel->selectedFiles().isEmpty());
    EXPECT_TRUE(savePanel->selectedFiles().first().endsWith("/video.mov"));
    auto *message = savePanel->findChild<QLabel *>("panelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), save.message);

    platform::OpenPanelRequest open;
    open.title = QStringLiteral("Képek hozzáadása");
    open.allowsMultipleSelection = true;
    std::unique_ptr<QFileDialog> openPanel = qtDialogs.makeOpenPanel(open);
    EXPECT_EQ(openPanel->windowTitle(), open.title);
    EXPECT_EQ(openPanel->fileMode(), QFileDialog::ExistingFiles);
    open.allowsMultipleSelection = false;
    EXPECT_EQ(qtDialogs.makeOpenPanel(open)->fileMode(), QFileDialog::ExistingFile);

    platform::AlertRequest alert{"PDF importálás",
                                 "Hogyan?",
                                 platform::AlertStyle::warning,
                                 {"Oldalanként", "2 oldal egymás mellé", "Mégse"}};
    std::unique_ptr<QMessageBox> box = qtDialogs.makeAlert(alert);
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    EXPECT_EQ(texts, alert.buttons);
    EXPECT_EQ(box->defaultButton()->text(), "Oldalanként");
    EXPECT_EQ(box->text(), alert.title);
    EXPECT_EQ(box->informativeText(), alert.text);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
}

// A long path in an alert is broken only after its separators, in lines the box shows whole.
TEST(QtDialogsTest, AlertBreaksALongPathOnlyAtItsSeparators) {
    QtDialogs qtDialogs;
    const QString path =
        QStringLiteral("/home/zenesz/Kottak/Bach-Goldberg-variaciok/2026-december-felvetelek/"
                       "vegleges-valtozat-a-teljes-darabbal/video-a-teljes-darabbal.mov");
    const platform::AlertRequest alert{"Export kész!",
                                       QStringLiteral("3030 frame exportálva:\n") + path,
                                       platform::AlertStyle::informational,
                                       {"OK"}};
    std::unique_ptr<QMessageBox> box = qtDialogs.makeAlert(alert);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(label, nullptr);
    QStringList lines = label->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << "the path is wider than a line";
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("3030 frame exportálva:"));
    EXPECT_EQ(lines.join(QString()), path) << "nothing of the path is lost";
    const QFontMetrics metrics(label->font());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        if (i + 1 < lines.size()) {
            EXPECT_TRUE(lines[i].endsWith(QLatin1Char('/')));
        }
        // Narrow enough that the label keeps the line whole.
        EXPECT_LE(metrics.horizontalAdvance(lines[i]), label->contentsRect().width());
    }
}

// The widest line of a label's text as the label lays it out at its width: wider than the label
// means it runs past the label's edge.
int widestLaidOutLine(const QLabel *label) {
    QString text = label->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    const int width = label->contentsRect().width();
    int widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, int(std::ceil(line.naturalTextWidth())));
    }
    layout.endLayout();
    return widest;
}

// An alert is as wide as its title and the lines of its text (a short path stays on its line), and
// wide enough for the window's title beside a window manager's buttons; a name too long for any
// line breaks anywhere and stays inside the alert, every character of it shown.
TEST(QtDialogsTest, AlertIsAsWideAsItsTextAndBreaksALongNameAnywhere) {
    QtDialogs qtDialogs;
    const QString longName = QString(200, QLatin1Char('a'));
    const struct {
        const char *name;
        platform::AlertRequest request;
        bool linesWhole;
    } cases[] = {
        {"short path",
         {"Export kész!",
          "3030 frame exportálva:\n/home/zenesz/Videok/felvetel-2026-12-18.mov",
          platform::AlertStyle::informational,
          {"OK"}},
         true},
        {"about", {"Plovermantle", "Verzió 1.0", platform::AlertStyle::informational, {"OK"}}, true},
        {"long name in a path",
         {"Export hiba", "/tmp/" + longName + ".mov", platform::AlertStyle::critical, {"OK"}},
         false},
        {"long name in a sentence",
         {"Export hiba", "Nem írható: " + longName, platform::AlertStyle::critical, {"OK"}},
         false},
    };
    // Close, maximise, minimise and a window menu, each about a title bar's height wide.
    constexpr int kTitleBarButtons = 4 * 32;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMessageBox> box = qtDialogs.makeAlert(c.request);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        auto *title = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(title && label);
        const QFontMetrics metrics(label->font());
        EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + kTitleBarButtons);
        EXPECT_GE(title->contentsRect().width(), metrics.horizontalAdvance(c.request.title));
        if (c.linesWhole) {
            for (const QString &line : c.request.text.split(QLatin1Char('\n')))
                EXPECT_GE(label->contentsRect().width(), metrics.horizontalAdvance(line))
                    << line.toStdString();
        }
        EXPECT_LE(widestLaidOutLine(label), label->contentsRect().width());
        EXPECT_TRUE(box->rect().contains(label->geometry()));
        // Only line breaks and break marks were added: every character is shown, in order.
        const auto withoutBreaks = [](QString text) {
            return text.remove(QChar(0x200B)).remove(QLatin1Char('\n'));
        };
        EXPECT_EQ(withoutBreaks(label->text()), withoutBreaks(c.request.text));
        if (const QString folder = qEnvironmentVariable("PLOVERMANTLE_GRAB_DIR"); !folder.isEmpty())
            box->grab().save(folder + QStringLiteral("/alert_") +
                             QString::fromLatin1(c.name).replace(' ', '_') + QStringLiteral(".png"));
    }
}

TEST(QtDialogsTest, AlertAnswersTheButtonIndexOrMinusOneWhenClosed) {
    QtDialogs qtDialogs;
    const platform::AlertRequest alert{"Export kész!", "", platform::AlertStyle::informational, {"OK"}};
    const platform::AlertRequest three{"PDF importálás",
                                       "",
                                       platform::AlertStyle::informational,
                                       {"Oldalanként", "2 oldal egymás mellé", "Mégse"}};

    whenAlertShows([](QMessageBox *box) { box->close(); });
    EXPECT_EQ(qtDialogs.runAlert(alert), -1);
    whenAlertShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(qtDialogs.runAlert(alert), -1);
    whenAlertShows([](QMessageBox *box) { box->buttons().at(1)->click(); });
    EXPECT_EQ(qtDialogs.runAlert(three), 1);
    whenAlertShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(qtDialogs.runAlert(three), 0);
}

QDialog *shownPanel() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() &&
            (qobject_cast<QFileDialog *>(dialog) || qobject_cast<QColorDialog *>(dialog)))
            return dialog;
    }
    return nullptr;
}

// The panels as the window shows them, with Qt's own dialogs: each is a window of its own, and the
// editor under it keeps playing and answering while it is open.
TEST_F(Shell, PanelsLeaveTheEditorWorkingAndAnswerWhenClosed) {
    vm().setDialogs(std::make_shared<QtDialogs>(&app->contentView()));
    showActive();
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.0);
    vm().setStartSilenceDuration(0);
    vm().setEndSilenceDuration(0);
    vm().loadAudio(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoadingAudio() && vm().duration() > 0; }));
    vm().addImage(png("first.png", {80, 60}));
    testsupport::drainEvents();

    auto *play = app->contentView().findChild<QAbstractButton *>("playPauseButton");
    ASSERT_NE(play, nullptr);
    auto clickOn = [](QWidget *widget, QPoint at) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        testsupport::drainEvents();
    };
    // Opens a panel as a user does; the click returns with the panel up and the editor live.
    auto openPanel = [&](QWidget *control, QPoint at) -> QDialog * {
        // A panel that held the click until it closed would hang the test: it is closed after a
        // while, and the checks below fail instead.
        auto opening = std::make_shared<bool>(true);
        QTimer::singleShot(3000, qApp, [opening] {
            while (*opening && shownPanel())
                shownPanel()->reject();
        });
        if (at.x() < 0)
            CommandCenter::defaultCenter().post(Command::saveProject); // what Ctrl+S posts
        else
            clickOn(control, at);
        *opening = false;
        QDialog *panel = shownPanel();
        EXPECT_NE(panel, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        clickOn(play, play->rect().center());
        EXPECT_TRUE(vm().isPlaying());
        clickOn(play, play->rect().center());
        EXPECT_FALSE(vm().isPlaying());
        return panel;
    };
    // A file named in the panel as a user does: its path typed into the name field and Return.
    auto choose = [](QFileDialog *panel, const QString &path) {
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
    auto *sidebar = app->contentView().findChild<ImageSidebarView *>();
    ASSERT_NE(sidebar, nullptr);

    {
        SCOPED_TRACE("fill colour");
        auto *panel = qobject_cast<QColorDialog *>(
            openPanel(sidebar->colorWell(), sidebar->colorWell()->rect().center()));
        ASSERT_NE(panel, nullptr);
        panel->setCurrentColor(QColor(10, 20, 200));
        QMetaObject::invokeMethod(panel, "accept");
        EXPECT_EQ(vm().fillColor(), QColor(10, 20, 200));
    }
    {
        SCOPED_TRACE("pages");
        AddPagesButton *add = sidebar->addButton();
        auto *panel = qobject_cast<QFileDialog *>(openPanel(add, add->rect().center()));
        ASSERT_NE(panel, nullptr);
        const QString second = png("second.png", {60, 80});
        choose(panel, second);
        ASSERT_TRUE(testsupport::waitUntil([&] { return vm().images().size() == 2; }));
        EXPECT_EQ(vm().images().last().url, second);
    }
    {
        SCOPED_TRACE("audio");
        vm().setWaveformData({}); // the empty face, whose click asks for a recording
        testsupport::drainEvents();
        auto *waveform = app->contentView().findChild<WaveformView *>();
        auto *panel = qobject_cast<QFileDialog *>(openPanel(waveform, waveform->rect().center()));
        ASSERT_NE(panel, nullptr);
        choose(panel, wav);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return !vm().waveformData().isEmpty() && !vm().isLoadingAudio(); }));
    }
    {
        SCOPED_TRACE("export");
        auto *exportButton = app->contentView().findChild<QWidget *>("exportButton");
        QDialog *panel = openPanel(exportButton, exportButton->rect().center());
        ASSERT_NE(panel, nullptr);
        panel->reject();
        testsupport::drainEvents();
        EXPECT_FALSE(vm().isSavingProject());
    }
    {
        SCOPED_TRACE("project save");
        auto *panel = qobject_cast<QFileDialog *>(openPanel(&app->contentView(), QPoint(-1, -1)));
        ASSERT_NE(panel, nullptr);
        const QString project = dir.filePath("take.plv");
        choose(panel, project);
        EXPECT_TRUE(testsupport::waitUntil([&] { return QFileInfo(project).size() > 0; }));
    }
    EXPECT_EQ(shownPanel(), nullptr);
}

QList<QDialog *> shownPanels() {
    QList<QDialog *> panels;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() &&
            (qobject_cast<QFileDialog *>(dialog) || qobject_cast<QColorDialog *>(dialog)))
            panels.append(dialog);
    }
    return panels;
}

// Every control that opens a panel, pressed again while its panel is open behind the window: the
// open panel comes to the front, and no second one is stacked on it.
TEST_F(Shell, ASecondClickBringsTheOpenPanelForward) {
    vm().setDialogs(std::make_shared<QtDialogs>(&app->contentView()));
    showActive();
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.0);
    vm().loadAudio(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoadingAudio() && vm().duration() > 0; }));
    vm().addImage(png("first.png", {80, 60}));
    testsupport::drainEvents();
    auto *sidebar = app->contentView().findChild<ImageSidebarView *>();
    auto *waveform = app->contentView().findChild<WaveformView *>();
    auto *exportButton = app->contentView().findChild<QWidget *>("exportButton");
    ASSERT_TRUE(sidebar && waveform && exportButton);
    auto click = [](QWidget *widget) {
        return [widget] { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); };
    };
    auto post = [](Command command) { return [command] { CommandCenter::defaultCenter().post(command); }; };
    const struct {
        const char *name;
        std::function<void()> open;
        std::function<void()> again;
    } cases[] = {
        {"pages", click(sidebar->addButton()), click(sidebar->addButton())},
        {"export", click(exportButton), click(exportButton)},
        {"project save", post(Command::saveProject), post(Command::saveProjectAs)},
        {"project load", post(Command::loadProject), post(Command::loadProject)},
        {"fill colour", click(sidebar->colorWell()), click(sidebar->colorWell())},
        {"audio",
         [&] {
             vm().setWaveformData({}); // the empty face, whose click asks for a recording
             testsupport::drainEvents();
             click(waveform)();
         },
         click(waveform)},
    };
    // A panel that held the click until it closed would hang the test: it is closed after a while,
    // and the checks below fail instead.
    auto guarded = [](const std::function<void()> &open) {
        auto opening = std::make_shared<bool>(true);
        QTimer::singleShot(3000, qApp, [opening] {
            while (*opening && !shownPanels().isEmpty())
                shownPanels().first()->reject();
        });
        open();
        *opening = false;
        testsupport::drainEvents();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        guarded(c.open);
        ASSERT_EQ(shownPanels().size(), 1);
        QDialog *panel = shownPanels().first();
        app->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));

        guarded(c.again);
        EXPECT_EQ(shownPanels(), QList<QDialog *>{panel});
        EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == panel; }));
        EXPECT_FALSE(vm().isSavingProject());

        panel->reject();
        testsupport::drainEvents();
        EXPECT_TRUE(shownPanels().isEmpty());
        // Once closed, the control opens its panel anew.
        guarded(c.again);
        ASSERT_EQ(shownPanels().size(), 1);
        shownPanels().first()->reject();
        testsupport::drainEvents();
    }
}

// A save panel its caller closes is answered once, as cancelled, after the call, as a user's
// cancel is; the panel of another request stays open.
TEST(QtDialogsTest, AClosedSavePanelIsAnsweredAsCancelledAndTheOthersStay) {
    QtDialogs qtDialogs;
    platform::SavePanelRequest project;
    project.title = QStringLiteral("Projekt mentése");
    project.proposedName = QStringLiteral("project.plv");
    platform::SavePanelRequest movie = project;
    movie.title = QStringLiteral("Videó exportálása");
    std::vector<std::optional<QString>> projectAnswers, movieAnswers;
    qtDialogs.runSavePanel(project, [&](std::optional<QString> a) { projectAnswers.push_back(a); });
    qtDialogs.runSavePanel(movie, [&](std::optional<QString> a) { movieAnswers.push_back(a); });
    testsupport::drainEvents();
    ASSERT_EQ(shownPanels().size(), 2);

    qtDialogs.closeSavePanel(project);
    EXPECT_TRUE(projectAnswers.empty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !projectAnswers.empty(); }));
    EXPECT_EQ(projectAnswers, std::vector<std::optional<QString>>{std::nullopt});
    ASSERT_EQ(shownPanels().size(), 1);
    EXPECT_EQ(shownPanels().first()->windowTitle(), movie.title);

    qtDialogs.closeSavePanel(project); // none is open for it any more
    testsupport::drainEvents();
    EXPECT_EQ(projectAnswers.size(), 1u);
    EXPECT_TRUE(movieAnswers.empty());
    shownPanels().first()->reject();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !movieAnswers.empty(); }));
    EXPECT_EQ(projectAnswers.size(), 1u);
}

// The export and the project save, each asked for in the window with its own panels, while Ctrl+N
// or the load of another project replaces the project: the panel closes, as the colour panel does,
// and nothing is written under a name chosen for the project that is gone, also when the panel was
// confirmed just before the load. Pages deleted under an open export panel leave it open (the
// project is the same), and its confirm is refused.
TEST_F(Shell, APanelOpenWhenTheProjectIsReplacedClosesAndWritesNothing) {
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 1.0);
    VideoEditorViewModel::ProjectJSON other;
    other.originalAudioPath = wav;
    other.imagePaths = {{png("other.png", {60, 80}), std::nullopt, std::nullopt}};
    const QString otherProject = dir.filePath("other.plv");
    const std::optional<QByteArray> otherText = other.encode();
    ASSERT_TRUE(otherText);
    testsupport::writeFile(otherProject, *otherText);

    // A file named in the panel as a user does: its path typed into the name field and Return.
    auto choose = [](QFileDialog *panel, const QString &path) {
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    };
    auto loadOther = [&] {
        vm().loadProject(otherProject);
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !vm().isLoadingAudio() && !vm().hasPendingRestore() && vm().duration() > 0; },
            20000));
    };
    // An alert (an export's "done", a save's error) is modal and would hold the test: each is
    // closed and counted, and none may come.
    int alertsShown = 0;
    QTimer alertCloser;
    alertCloser.setInterval(20);
    QObject::connect(&alertCloser, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                ++alertsShown;
                box->reject();
            }
    });
    alertCloser.start();
    enum class Change { newProject, load, confirmedJustBeforeALoad, deleteAllPages };
    const struct {
        const char *name;
        std::function<void()> open;
        const char *chosen;
    } panels[] = {
        {"export",
         [&] {
             auto *button = app->contentView().findChild<QWidget *>("exportButton");
             ASSERT_NE(button, nullptr);
             QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
         },
         "video.mov"},
        {"project save", [&] { QTest::keyClick(&app->contentView(), Qt::Key_S, Qt::ControlModifier); },
         "take.plv"},
    };
    const struct {
        const char *name;
        Change change;
        qsizetype pagesAfter;
    } changes[] = {{"Ctrl+N", Change::newProject, 0},
                   {"load", Change::load, 1},
                   {"confirmed just before a load", Change::confirmedJustBeforeALoad, 1},
                   {"delete all pages", Change::deleteAllPages, 0}};
    for (const auto &panel : panels)
        for (const auto &change : changes) {
            if (change.change == Change::deleteAllPages && panel.name != std::string("export"))
                continue; // the recording is still there to be saved
            SCOPED_TRACE(std::string(panel.name) + ", " + change.name);
            app = std::make_unique<PlovermantleApp>();
            vm().setDialogs(std::make_shared<QtDialogs>(&app->contentView()));
            showActive();
            vm().loadAudio(wav);
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return !vm().isLoadingAudio() && vm().duration() > 0; }));
            vm().addImage(png("page.png", {80, 60}));
            testsupport::drainEvents();
            const QString chosen =
                dir.filePath(QString::fromLatin1(change.name) + QLatin1Char(' ') + panel.chosen);

            panel.open();
            testsupport::drainEvents();
            QPointer<QFileDialog> shown = qobject_cast<QFileDialog *>(shownPanel());
            ASSERT_NE(shown, nullptr);
            LogCapture log;
            switch (change.change) {
            case Change::newProject:
                // Back in the window, whose shortcuts answer only while it is the active one.
                app->window().windowHandle()->requestActivate();
                ASSERT_TRUE(
                    testsupport::waitUntil([&] { return QApplication::activeWindow() == &app->window(); }));
                QTest::keyClick(&app->contentView(), Qt::Key_N, Qt::ControlModifier);
                break;
            case Change::load:
                loadOther();
                break;
            case Change::confirmedJustBeforeALoad:
                // The panel's answer is on its way to the editor when the load replaces the project.
                choose(shown, chosen);
                loadOther();
                break;
            case Change::deleteAllPages:
                vm().deleteAllImages();
                break;
            }
            testsupport::drainEvents();
            ASSERT_EQ(vm().images().size(), change.pagesAfter);
            if (change.change == Change::deleteAllPages) {
                ASSERT_EQ(shownPanel(), shown.data());
            } else {
                EXPECT_EQ(shownPanel(), nullptr);
            }
            // Named and confirmed, as a user would in a panel still open.
            if (shown && shown->isVisible())
                choose(shown, chosen);
            platform::waitForBackgroundWork();
            testsupport::drainEvents();

            EXPECT_FALSE(QFileInfo::exists(chosen));
            EXPECT_EQ(QDir(dir.path()).entryList({"*.part"}, QDir::Files | QDir::Hidden), QStringList());
            EXPECT_EQ(shownPanel(), nullptr);
            EXPECT_EQ(std::exchange(alertsShown, 0), 0);
            EXPECT_FALSE(vm().isSavingProject());
            EXPECT_FALSE(vm().isExporting());
            EXPECT_EQ(log.linesStartingWith("[Panel] ").size(),
                      change.change == Change::confirmedJustBeforeALoad ? 1 : 0);
            EXPECT_EQ(log.linesStartingWith("[Export] Nincs mit exportálni, a kérés elutasítva").size(),
                      change.change == Change::deleteAllPages ? 1 : 0);
        }
}

} // namespace

#include "platform/MovieEncoderSettings.h"
#include "support/MediaProbe.h"

// The window stays usable during an export (its overlay covers only the content): Ctrl+N pressed
// while the movie is being written empties the window, not the movie, which is written whole with
// its sound under the alert that says so.
TEST_F(Shell, CtrlNDuringAnExportLeavesTheMovieWhole) {
    const QString wav = dir.filePath("tone.wav");
    testsupport::writeSineWav(wav, 15.0);
    showActive();
    vm().setStartSilenceDuration(0.5);
    vm().setEndSilenceDuration(0.5);
    vm().loadAudio(wav);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoadingAudio() && vm().duration() > 0; }, 20000));
    vm().addImage(png("a.png", {400, 300}));
    vm().addImage(png("b.png", {300, 400}));
    const QList<ImageItem> pages = vm().images();
    const auto &timeline = vm().getFrameManager();
    const qint64 frames = timeline->getFrameCount();
    ASSERT_EQ(frames, 480);
    for (qint64 i = 0; i < frames; ++i) {
        const int page = int(i / 30) % 2;
        timeline->getFrame(i)->assignPage(pages[page].image, vm().computePlacement(pages[page].image), page);
    }
    platform::MovieEncoderSettings one;
    one.encoders = 1;
    one.preset = QStringLiteral("ultrafast");
    vm().setExportEncoderSettings(one);
    const QString movie = dir.filePath("take.mov");
    dialogs->saveAnswers.push_back(movie);
    testsupport::drainEvents();

    auto *button = app->contentView().findChild<QWidget *>("exportButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(vm().isExporting());
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().savingProgress() > 0; }, 30000));
    ASSERT_TRUE(vm().isExporting()) << "the export ended before Ctrl+N";
    grabIfAsked(QStringLiteral("export_under_way"));
    QTest::keyClick(&app->contentView(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(vm().images().isEmpty()) << "Ctrl+N answers during the export";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isExporting(); }, 60000));

    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].title, "Export kész audio-val!");
    EXPECT_EQ(dialogs->alerts[0].text, QString::number(frames) + " frame + audio exportálva:\n" + movie);
    const QJsonObject probe = testsupport::probeMovie(movie);
    const auto video = testsupport::probeStreams(probe, "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(video[0]["nb_read_frames"].toString().toLongLong(), frames);
    const auto audio = testsupport::probeStreams(probe, "audio");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_NEAR(audio[0]["duration"].toString().toDouble(), 16.0, 0.05);
}
