/*
 * Builds the editor first and then the widgets that refer to it, and connects three streams of
 * events to them. State changes reach sync(), which passes the video's aspect ratio to the preview
 * and refreshes the overlay. Posted commands reach handleCommand(), which calls the matching
 * editor operation. Window, screen and frame changes reach followScreen(), which renews its
 * connections where needed and ends in fitMinimumToScreen().
 */
#include "app/ContentView.h"
#include "panels/StateFollower.h"

#include "app/AppDelegate.h"
#include "app/PreviewArea.h"
#include "app/ProgressOverlay.h"
#include "app/QtDialogs.h"
#include "app/ResizableSplitView.h"
#include "app/ScrollingPane.h"
#include "model/VideoEditorViewModel.h"
#include "panels/ControlButtons.h"
#include "panels/ImageSidebarView.h"
#include "panels/VideoPreviewCanvas.h"
#include "panels/WaveformView.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace {

constexpr int kBottomSpacing = 8;
constexpr int kBottomPadding = 8;
constexpr int kWaveformSidePadding = 20;
constexpr int kControlsSidePadding = 12;

// The box starts without a parent: the layout it is added to adopts it, and its own layout adopts
// the content in turn.
QWidget *padded(QWidget *content, int left, int right) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace

ContentView::ContentView(QWidget *parent)
    : QWidget(parent)
    , m_viewModel(std::make_unique<VideoEditorViewModel>()) {
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(kMinimumSize);
    m_viewModel->setDialogs(std::make_shared<QtDialogs>(this));

    m_split = new ResizableSplitView(new ImageSidebarView(*m_viewModel), new ScrollingPane(buildEditorArea()),
                                     this);
    // Made after the split view, so it stacks above that sibling and covers it where they overlap.
    m_overlay = new ProgressOverlay(*m_viewModel, this);

    new StateFollower(*m_viewModel, this, [this] { sync(); });
    followScreen();
    connect(&CommandCenter::defaultCenter(), &CommandCenter::commandPosted, this,
            &ContentView::handleCommand);
    // The first state is read here directly, so the preview has the right ratio before any change
    // is reported.
    sync();
}

ContentView::~ContentView() {
    // The panels observe the editor: they go first, the editor after them.
    const QList<QWidget *> children = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Without this, the QWidget base would delete the children only after the members are gone,
    // and the panels would hold references to a destroyed editor.
    qDeleteAll(children);
}

QWidget *ContentView::buildEditorArea() {
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("editorArea"));
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_preview = new PreviewArea(new VideoPreviewCanvas(*m_viewModel));
    m_preview->setMinimumHeight(kMinimumPreviewHeight);
    // Stretch 1 here against 0 for the bottom part gives all spare height to the preview, and
    // takes it from there first when the window shrinks.
    column->addWidget(m_preview, 1);

    auto *bottom = new QWidget;
    auto *bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(0, 0, 0, kBottomPadding);
    bottomColumn->setSpacing(kBottomSpacing);
    auto *waveform = new WaveformView(*m_viewModel);
    waveform->setFixedHeight(kWaveformHeight);
    bottomColumn->addWidget(padded(waveform, kWaveformSidePadding, kWaveformSidePadding));
    auto *controls = new ControlButtons(*m_viewModel);
    bottomColumn->addWidget(padded(controls, kControlsSidePadding, kControlsSidePadding));
    column->addWidget(bottom, 0);
    return area;
}

void ContentView::handleCommand(Command command) {
    VideoEditorViewModel &vm = *m_viewModel;
    switch (command) {
    case Command::newProject:
        return vm.newProject();
    case Command::saveProject:
        return vm.saveProject();
    case Command::saveProjectAs:
        return vm.saveProjectAs();
    case Command::loadProject:
        return vm.loadProjectDialog();
    case Command::openSettings:
        return vm.openSettings();
    case Command::showAbout:
        return vm.showAbout();
    case Command::deleteAllImages:
        return vm.deleteAllImages();
    case Command::deletePortraitImages:
        return vm.deletePortraitImages();
    case Command::deleteLandscapeImages:
        return vm.deleteLandscapeImages();
    case Command::togglePlayback:
        return vm.togglePlayback();
    }
}

// Width and height are limited separately. With 1280 x 720 available and chrome of 10 x 60, the
// room is 1270 x 660 and so is the result; with 1920 x 1080 it stays 1400 x 800. Chrome larger
// than the screen gives 0, not a negative size.
QSize ContentView::minimumSizeFor(QSize available, QSize chrome) {
    const QSize room = (available - chrome).expandedTo(QSize(0, 0));
    return kMinimumSize.boundedTo(room);
}

void ContentView::fitMinimumToScreen() {
    QWidget *window = this->window();
    QScreen *screen = window->screen();
    if (!screen) {
        setMinimumSize(kMinimumSize);
        return;
    }
    // What the window adds around this view: its frame (known once the window manager has framed
    // it) and, inside the window, what its layout puts beside this view (the menu bar).
    QSize chrome = window->frameGeometry().size() - window->geometry().size();
    // Taking this view's current minimum out of the layout's total leaves what surrounds it: a
    // total of 1400 x 825 around 1400 x 800 leaves 0 x 25. Because the current minimum is used,
    // the remainder still holds after an earlier shrink.
    if (window != this && window->layout())
        chrome += (window->layout()->totalMinimumSize() - minimumSize()).expandedTo(QSize(0, 0));
    const QSize fitted = minimumSizeFor(screen->availableGeometry().size(), chrome);
    // A new minimum can resize the window, whose Resize event leads back here. The next pass
    // computes the same size and stops at this test.
    if (fitted != minimumSize())
        setMinimumSize(fitted);
}

// Runs many times for the same window and screen, so each step must be repeatable: the filter
// moves only when the window differs, and the screen connection only when the screen does.
void ContentView::followScreen() {
    QWidget *window = this->window();
    if (window != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        window->installEventFilter(this);
    }
    // There is no handle until the native window is created, so this is tried again on later
    // calls; the unique connection keeps those from stacking up.
    if (QWindow *handle = window->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &ContentView::followScreen, Qt::UniqueConnection);
    QScreen *screen = window->screen();
    if (screen != m_screen) {
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = screen;
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, &ContentView::fitMinimumToScreen);
    }
    // Done even when the screen is unchanged, since the frame may have appeared or changed size.
    fitMinimumToScreen();
}

bool ContentView::event(QEvent *event) {
    // Put into a window: follow that window's screen from before it is first shown, so that it
    // opens at a size the screen can hold.
    if (event->type() == QEvent::ParentChange)
        followScreen();
    return QWidget::event(event);
}

bool ContentView::eventFilter(QObject *watched, QEvent *event) {
    // The native window (and with it the screen) exists just before the window first takes its
    // size; the frame arrives after it is shown, and a move may take it to another screen.
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WinIdChange:
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ScreenChangeInternal:
            followScreen();
            break;
        default:
            break;
        }
    }
    // The window's events are only observed: they go on to the window as usual.
    return QWidget::eventFilter(watched, event);
}

void ContentView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.12f, 0.12f, 0.12f));
}

void ContentView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    followScreen();
    // Repeated on each show, whereas the load below happens once.
    AppDelegate::viewModel = m_viewModel.get();
    if (m_didAutoLoad)
        return;
    // Set before the load, so a show event arriving while it runs cannot start a second one.
    m_didAutoLoad = true;
    m_viewModel->autoLoadProject();
}

// This view has no layout of its own, so both children are sized by hand to the same full area.
void ContentView::resizeEvent(QResizeEvent *) {
    m_split->setGeometry(rect());
    m_overlay->setGeometry(rect());
}

void ContentView::sync() {
    m_preview->setAspectRatio(m_viewModel->videoFormat().aspectRatio());
    m_overlay->sync();
}
