/*
 * Runs the audio strip, which has two faces: a drop zone while the editor has no waveform, and the
 * ruler, bars and playhead once it has one. hasWaveform() is asked afresh by painting, mouse and
 * drag handling, so the face can change in the middle of a gesture. A chosen or dropped file
 * travels through postToMain to the editor's loadAudio, and a press or drag on the waveform
 * becomes a seek snapped to a near page turn. Changes come back from the editor as a repaint and
 * through syncWithState, which shows, hides and places the progress bar, the settings button and
 * the settings sheet. Ruler and bars are kept in an image, so a moving playhead does not redraw
 * them.
 */
#include "panels/WaveformView.h"
#include "panels/StateFollower.h"

#include "model/VideoEditorViewModel.h"
#include "panels/AudioSettingsSheet.h"
#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QDialog>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr double kStripHeight = 120;
constexpr double kCornerRadius = 12;
constexpr double kRulerHeight = 20;
constexpr double kTickHeight = 12;
constexpr double kLabelTop = 13;
constexpr double kLabelRoom = 40; // a tick closer than this to the right edge carries no label
// Bars are centred in the space below this line. In a strip 120 high that is 94, so a value of 1
// gives a bar 94 × 0.8 = 75.2 high, starting at 26 + 9.4 = 35.4.
constexpr double kBarsTop = 26;
constexpr double kBarFill = 0.8; // the loudest bar takes this share of the bars' height
constexpr double kProgressSideInset = 24;
constexpr double kProgressTopInset = 8;
constexpr int kProgressBarHeight = 6;
constexpr int kProgressSteps = 1000;
constexpr double kSettingsButtonInset = 8;
constexpr double kSettingsSymbolSize = 16;
constexpr double kDropSymbolSize = 30;
constexpr double kDropTextSize = 14;
constexpr double kDropRowSpacing = 8;
constexpr qint64 kSnapReachFrames = VideoEditorViewModel::FPS; // one second of the timeline

const QString kDropText = QStringLiteral("Húzz ide egy hangfájlt (WAV/MP3) vagy kattints ide");

QColor backgroundGrey() {
    return namedcolors::grey(0.18);
}

// Goes by the suffix alone, in any letter case, so "Song.WAV" passes. The list is shorter than the
// one the open panel offers.
bool isDroppableAudio(const QUrl &url) {
    if (!url.isLocalFile())
        return false;
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    return suffix == QLatin1String("wav") || suffix == QLatin1String("mp3") || suffix == QLatin1String("m4a");
}

// Looser than isDroppableAudio: one local file of any kind is enough to accept a drag, and the
// suffix is looked at only when the drop is handled.
bool hasFileUrl(const QMimeData *mime) {
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

WaveformView::WaveformView(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_progressBar(new QProgressBar(this))
    , m_settingsButton(new QToolButton(this)) {
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_progressBar->setObjectName(QStringLiteral("audioLoadingProgress"));
    m_progressBar->setRange(0, kProgressSteps);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(kProgressBarHeight);
    m_progressBar->setAttribute(Qt::WA_TransparentForMouseEvents); // seeking goes on under it
    const QColor accent = namedcolors::accent();
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 40); border: none; "
                       "border-radius: 3px; }"
                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
            .arg(accent.name()));
    m_progressBar->hide();

    m_settingsButton->setObjectName(QStringLiteral("audioSettingsButton"));
    // A screen reader says what the button opens; the picture alone says nothing to it.
    m_settingsButton->setAccessibleName(QStringLiteral("Hangsáv beállítások"));
    m_settingsButton->setFocusPolicy(Qt::NoFocus); // the space bar stays with play / pause
    m_settingsButton->setCursor(Qt::ArrowCursor);
    const qreal side = SymbolPainter::boxSide(kSettingsSymbolSize);
    // Rounded up so that the icon's box is not smaller than its picture: a symbol of size 16 has a
    // side of 18.4 and gets 19.
    m_settingsButton->setIconSize(QSize(int(std::ceil(side)), int(std::ceil(side))));
    m_settingsButton->setIcon(
        SymbolPainter::pixmap(QStringLiteral("slider.horizontal.3"), side, Qt::white, devicePixelRatioF()));
    m_settingsButton->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0, 0, 0, 128); border: none; "
                       "border-radius: 8px; padding: 8px; }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 170); }"));
    m_settingsButton->hide();
    // The click only sets the editor's flag; the sheet is opened by syncAudioSettingsSheet when it
    // finds the flag set.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { m_vm.setShowAudioSettings(true); });

    connect(&m_vm, &VideoEditorViewModel::objectWillChange, this, qOverload<>(&WaveformView::update));
    new StateFollower(m_vm, this, [this] { syncWithState(); });
    // The first sync is made by hand, so the children match a state the editor already had before
    // this view was made.
    syncWithState();
}

QSize WaveformView::sizeHint() const {
    return {800, int(kStripHeight)};
}

QSize WaveformView::minimumSizeHint() const {
    return {200, int(kStripHeight)};
}

bool WaveformView::hasWaveform() const {
    return !m_vm.waveformData().isEmpty();
}

// --- Following the state --------------------------------------------------------------------------

void WaveformView::syncWithState() {
    const bool loaded = hasWaveform();
    // The bar belongs to the waveform face: loading without any waveform data yet does not show
    // it.
    const bool loading = loaded && m_vm.isLoadingAudio();
    if (loading) {
        const double progress = m_vm.loadingProgress();
        // std::clamp would pass a NaN through to the integer conversion, so a progress that is not
        // finite counts as 0. A progress of 0.4567 becomes step 457 of 1000.
        const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
        m_progressBar->setValue(int(std::lround(clamped * kProgressSteps)));
    }
    m_progressBar->setVisible(loading);
    m_settingsButton->setVisible(loaded);
    // Audio may arrive while a file is held over the strip; the highlight must not outlive the
    // drop zone.
    if (loaded && m_isDraggingOver)
        setDraggingOver(false);
    placeChildren();
    syncAudioSettingsSheet();
}

void WaveformView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void WaveformView::placeChildren() {
    const int inset = int(kProgressSideInset);
    // A strip 800 wide gives a bar of 752; one narrower than the two insets gives 0 rather than a
    // negative width.
    m_progressBar->setGeometry(inset, int(kProgressTopInset), std::max(0, width() - 2 * inset),
                               kProgressBarHeight);
    m_settingsButton->setGeometry(settingsButtonRect());
    m_settingsButton->raise();
}

// Also read by drawTimeRuler to keep labels clear of the button, so the button has to be placed by
// this rectangle and no other. A button 36 wide in a strip 800 wide starts at 800 - 8 - 36 = 756.
QRect WaveformView::settingsButtonRect() const {
    const QSize button = m_settingsButton->sizeHint();
    return QRect(width() - int(kSettingsButtonInset) - button.width(), int(kSettingsButtonInset),
                 button.width(), button.height());
}

// Makes the sheet follow the editor's showAudioSettings flag, with one sheet at most. A closed
// sheet has to be forgotten first, or the test for an open one below would block the next request.
void WaveformView::syncAudioSettingsSheet() {
    if (m_sheet && !m_sheet->isVisible())
        m_sheet.clear(); // closed: it deletes itself, and a new request gets a new sheet
    if (!m_vm.showAudioSettings()) {
        if (m_sheet)
            m_sheet->reject();
        return;
    }
    if (m_sheet)
        return;
    QDialog *sheet = makeAudioSettingsSheet();
    if (!sheet)
        return;
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet is closed, the editor hears of it.
    connect(sheet, &QDialog::finished, this, [this] {
        if (m_vm.showAudioSettings())
            m_vm.setShowAudioSettings(false);
    });
    // open() returns at once, unlike exec(), so the sync that led here can finish while the sheet
    // is up. The connection above is made before the sheet can finish.
    sheet->open();
}

QDialog *WaveformView::makeAudioSettingsSheet() {
    return new AudioSettingsSheet(m_vm, this);
}

// --- Input ----------------------------------------------------------------------------------------

void WaveformView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The face at the moment of the press decides which gesture starts; move and release then go
    // by the flag set here.
    if (hasWaveform()) {
        m_seeking = true;
        seekToPointer(event->position().x());
    } else {
        m_pressedOnDropZone = true;
        update(); // the label dims while pressed, as a plain button's does
    }
    event->accept();
}

void WaveformView::mouseMoveEvent(QMouseEvent *event) {
    // The waveform is asked for again because it may be gone before the drag ends.
    if (m_seeking && hasWaveform())
        seekToPointer(event->position().x());
    event->accept();
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Follows the gesture begun at the press. If audio arrives while the drop zone is held down,
    // the release neither seeks nor opens the panel.
    if (m_seeking) {
        m_seeking = false;
        if (hasWaveform())
            seekToPointer(event->position().x());
    } else if (m_pressedOnDropZone) {
        m_pressedOnDropZone = false;
        update();
        // As with a button, sliding off the strip before letting go cancels the click.
        if (!hasWaveform() && rect().contains(event->position().toPoint()))
            selectAudioFile();
    }
    event->accept();
}

void WaveformView::seekToPointer(double x) {
    const double w = width();
    const double duration = m_vm.duration();
    // The negated comparisons also turn away NaN, which a plain "<= 0" would let through.
    if (!(w > 0) || !(duration > 0) || !std::isfinite(duration) || !std::isfinite(x))
        return;
    // Clamping lets a drag past either edge rest at the start or the end. At x = 200 in a strip
    // 800 wide, a duration of 60 s gives 15 s before snapping.
    const double fraction = std::clamp(x / w, 0.0, 1.0);
    m_vm.seekTo(snapToPageBoundary(fraction * duration));
}

// Moves a time to the nearest of the first frame, the page turns and the last frame, if one lies
// within kSnapReachFrames; otherwise returns it unchanged. Were FPS 30, a time of 10.41 s would be
// frame 312: with turns at 300 and 330, the distances 12 and 18 make 300 win.
double WaveformView::snapToPageBoundary(double time) const {
    const double scaled = time * double(VideoEditorViewModel::FPS);
    if (!std::isfinite(scaled))
        return time;
    constexpr double kFrameLimit = 9.0e15;
    // The clamp comes before the conversion, since a double outside the range of qint64 has no
    // defined result. It also leaves room to add or subtract the reach without overflow.
    const qint64 frame = qint64(std::trunc(std::clamp(scaled, -kFrameLimit, kFrameLimit)));
    const std::shared_ptr<Frames> &frames = m_vm.getFrameManager();
    const qint64 count = frames->getFrameCount();
    if (count < 1)
        return time;

    // The page turns are the frames whose page differs from the last page seen before them; only
    // those within reach can win, so only the frames within reach are walked, once the page seen
    // last before them is known. Candidates come in frame order, so the earlier of two equally
    // near ones wins.
    std::optional<qint64> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    const auto consider = [&](qint64 boundary) {
        const qint64 distance = boundary > frame ? boundary - frame : frame - boundary;
        // The reach is inclusive: a boundary exactly kSnapReachFrames away still counts.
        if (distance < bestDistance && distance <= kSnapReachFrames) {
            best = boundary;
            bestDistance = distance;
        }
    };
    // Empty both for a frame that is not there and for one without a page; the walk below treats
    // the two alike.
    const auto pageOf = [&](qint64 i) -> std::optional<qint64> {
        const FramePtr f = frames->getFrame(i);
        return f ? f->assignedImageIndex() : std::nullopt;
    };

    consider(0);
    const qint64 lo = std::max<qint64>(0, frame - kSnapReachFrames);
    const qint64 hi = std::min<qint64>(count - 1, frame + kSnapReachFrames);
    // Fails when the time lies more than the reach past the last frame. No boundary is near enough
    // then, and the time comes back as it was.
    if (lo <= hi) {
        std::optional<qint64> lastPage;
        // Goes back only to the nearest earlier frame that has a page. Without this, the first
        // frame of the window would look like a page turn even in the middle of a page.
        for (qint64 i = lo - 1; i >= 0 && !lastPage; --i)
            lastPage = pageOf(i);
        for (qint64 i = lo; i <= hi; ++i) {
            const std::optional<qint64> page = pageOf(i);
            // A frame without a page is passed over and does not reset lastPage: pages 5, none, 5
            // hold no turn, while 5, none, 7 turn at the frame of 7.
            if (!page)
                continue;
            // With no page before it, the first frame that has one counts as a turn too.
            if (!lastPage || *lastPage != *page)
                consider(i);
            lastPage = page;
        }
    }
    // Considered last to keep the candidates in frame order, on which the rule for equal distances
    // rests.
    consider(count - 1);

    return best ? VideoEditorViewModel::timeForFrame(*best) : time;
}

// Asks for one file and returns without a result; the load happens later, from the panel's answer.
// A cancelled panel, seen as an empty list or path, changes nothing.
void WaveformView::selectAudioFile() {
    platform::OpenPanelRequest request;
    request.message = QStringLiteral("Válassz egy hangfájlt");
    request.allowsMultipleSelection = false;
    request.types = {
        platform::FileType{QStringLiteral("Hangfájl"),
                           {QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"),
                            QStringLiteral("aac"), QStringLiteral("aif"), QStringLiteral("aiff"),
                            QStringLiteral("aifc"), QStringLiteral("caf"), QStringLiteral("flac"),
                            QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
                            QStringLiteral("wma"), QStringLiteral("mp2"), QStringLiteral("ac3")}},
        platform::FileType{QStringLiteral("WAV"), {QStringLiteral("wav")}},
        platform::FileType{QStringLiteral("MP3"), {QStringLiteral("mp3")}},
        platform::FileType{QStringLiteral("MPEG-4-hang"), {QStringLiteral("m4a")}},
    };
    // The panel may answer after this view is gone; the editor lives as long as the window.
    QPointer<VideoEditorViewModel> vm(&m_vm);
    m_vm.dialogs().runOpenPanel(request, [vm](QStringList chosen) {
        if (!vm || chosen.isEmpty() || chosen.front().isEmpty())
            return;
        // The editor is tested again inside the posted call, as it may go away between the answer
        // and the moment the call runs.
        platform::postToMain(vm, [vm, path = chosen.front()] {
            if (!vm)
                return;
            // The panel is asked for only while there is no recording; one that arrived while it was
            // open (a drop, a project load) is not replaced by a panel opened before it.
            if (!vm->waveformData().isEmpty()) {
                platform::logLine(QStringLiteral("[Audio] Már van betöltött audio, a kérés elutasítva"));
                return;
            }
            vm->loadAudio(path);
        });
    });
}

void WaveformView::setDraggingOver(bool on) {
    if (m_isDraggingOver == on)
        return;
    m_isDraggingOver = on;
    update();
}

void WaveformView::dragEnterEvent(QDragEnterEvent *event) {
    // An ignored enter event also keeps the later move and drop events of this drag from coming
    // here.
    if (hasWaveform() || !hasFileUrl(event->mimeData())) {
        event->ignore();
        return;
    }
    setDraggingOver(true);
    event->acceptProposedAction();
}

void WaveformView::dragMoveEvent(QDragMoveEvent *event) {
    // Checked again on each move because a recording may have been loaded since the drag entered.
    if (hasWaveform() || !hasFileUrl(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void WaveformView::dragLeaveEvent(QDragLeaveEvent *event) {
    setDraggingOver(false);
    event->accept();
}

void WaveformView::dropEvent(QDropEvent *event) {
    // Qt sends no leave event after a drop, so the highlight is cleared here, before the drop is
    // judged.
    setDraggingOver(false);
    if (hasWaveform() || !hasFileUrl(event->mimeData())) {
        event->ignore();
        return;
    }
    handleAudioDrop(event->mimeData()->urls());
    event->acceptProposedAction();
}

bool WaveformView::handleAudioDrop(const QList<QUrl> &urls) {
    // One load per drop: the first file, in the drop's order, that is audio we take from a drop.
    for (const QUrl &url : urls) {
        if (!isDroppableAudio(url))
            continue;
        // Posted rather than called, so the load is not started from inside the drop handler. Of
        // cover.png, a.mp3 and b.wav dropped together, a.mp3 is loaded.
        platform::postToMain(&m_vm, [vm = QPointer<VideoEditorViewModel>(&m_vm), path = url.toLocalFile()] {
            if (vm)
                vm->loadAudio(path);
        });
        break;
    }
    return true; // the drop counts as taken, whatever its items were
}

// --- Drawing --------------------------------------------------------------------------------------

void WaveformView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasWaveform())
        paintLoadedFace(painter);
    else
        paintEmptyFace(painter);
}

void WaveformView::paintEmptyFace(QPainter &p) const {
    const QRectF area = rect();
    const QColor accent = namedcolors::accent();
    const bool over = m_isDraggingOver;

    QPainterPath shape;
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
    // The same rounded shape serves both states: a faint accent while a file is held over it, the
    // strip's grey otherwise.
    p.fillPath(shape, over ? namedcolors::withOpacity(namedcolors::accent(), 0.15) : backgroundGrey());

    // The dashed outline lies just inside the edge, so the whole of its width shows.
    QPen dash(over ? accent : namedcolors::withOpacity(Qt::white, 0.1), 2, Qt::CustomDashLine, Qt::FlatCap,
              Qt::MiterJoin);
    dash.setDashPattern({2.5, 2.5}); // 5 pt drawn, 5 pt gap, in units of the pen's width
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    // The outline is inset by 1, half the pen's width, and its radius is smaller by the same 1, so
    // its curve runs parallel to the corner of the fill.
    p.drawRoundedRect(area.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);

    // Set after the background and outline are drawn, so only the symbol and the text dim.
    if (m_pressedOnDropZone)
        p.setOpacity(0.6);
    QFont font = this->font();
    font.setPixelSize(int(kDropTextSize));
    const QFontMetricsF metrics(font);
    const qreal side = SymbolPainter::boxSide(kDropSymbolSize);
    const QSizeF symbol(side, side);
    const double textWidth = metrics.horizontalAdvance(kDropText);
    const double rowWidth = symbol.width() + kDropRowSpacing + textWidth;
    // Symbol, gap and text are centred as one row: 34.5 + 8 + a text 300 wide makes 342.5, which
    // starts at 400 - 171.25 = 228.75 in a strip 800 wide.
    const double left = area.center().x() - rowWidth / 2;
    SymbolPainter::paint(
        p, QStringLiteral("waveform"),
        QRectF(left, area.center().y() - symbol.height() / 2, symbol.width(), symbol.height()),
        over ? accent : namedcolors::withOpacity(namedcolors::gray(), 0.5));
    p.setFont(font);
    p.setPen(over ? accent : namedcolors::withOpacity(namedcolors::gray(), 0.7));
    p.drawText(QRectF(left + symbol.width() + kDropRowSpacing, area.top(), textWidth + 1, area.height()),
               Qt::AlignLeft | Qt::AlignVCenter, kDropText);
}

// Gives one colour for each value of the waveform, in the same order, which drawBars requires. A
// bar maps to a frame and the frame to its colour; where the editor has none, the accent stands
// in.
std::vector<QRgb> WaveformView::barColors() const {
    const qint64 n = m_vm.waveformData().size();
    const QRgb accent = namedcolors::accent().rgba();
    std::vector<QRgb> colors;
    colors.reserve(size_t(n));
    for (qint64 i = 0; i < n; ++i) {
        const std::optional<QColor> c = m_vm.colorForFrame(m_vm.frameIndexForWaveformBar(i, n));
        colors.push_back(c ? c->rgba() : accent);
    }
    return colors;
}

void WaveformView::paintLoadedFace(QPainter &p) {
    const QSizeF size = this->size();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), kCornerRadius, kCornerRadius);
    // The clip stays on for the rest of the paint, so the kept image and the playhead are cut at
    // the rounded corners as well.
    p.setClipPath(shape);
    p.fillRect(rect(), backgroundGrey());

    const double duration = m_vm.duration();
    const qreal dpr = devicePixelRatioF();
    const QRgb accent = namedcolors::accent().rgba();
    // Worked out at every paint, because comparing it with the kept list is how a changed page
    // colour is noticed.
    std::vector<QRgb> colors = barColors();
    StaticLayer &layer = m_layer;
    // Everything compared here goes into the ruler or the bars. A new input to either drawing must
    // join this test and the assignments below, or a stale image stays on screen. The playhead is
    // left out on purpose, as it is drawn on top.
    if (layer.image.isNull() || layer.size != this->size() || layer.devicePixelRatio != dpr ||
        layer.duration != duration || layer.accent != accent || layer.colors != colors ||
        layer.data != m_vm.waveformData()) {
        layer.data = m_vm.waveformData();
        layer.duration = duration;
        layer.size = this->size();
        layer.devicePixelRatio = dpr;
        layer.accent = accent;
        layer.colors = std::move(colors);
        // Sized in device pixels: 800×120 at a ratio of 1.5 is 1200×180. At least one pixel each
        // way keeps the image from being null, which could not be painted on.
        layer.image = QImage((QSizeF(layer.size) * dpr).toSize().expandedTo(QSize(1, 1)),
                             QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that the drawing below works in the widget's own
        // coordinates.
        layer.image.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels until it is filled.
        layer.image.fill(Qt::transparent);
        QPainter lp(&layer.image);
        lp.setRenderHint(QPainter::Antialiasing);
        drawTimeRuler(lp, QSizeF(size.width(), kRulerHeight), duration);
        drawBars(lp, size, layer.data, layer.colors);
    }
    p.drawImage(QPointF(0, 0), layer.image);

    // The playhead spans the bars, not the ruler.
    const double waveH = size.height() - kBarsTop;
    const double fraction = m_vm.currentTime() / duration;
    // A duration of 0 makes the fraction infinite or NaN, and this test keeps it out of the
    // drawing. At 15 s of 60 in a strip 800 wide the line is centred on x = 200 and covers 199 to
    // 201.
    if (duration > 0 && waveH > 0 && !m_vm.waveformData().isEmpty() && std::isfinite(fraction)) {
        const double x = size.width() * fraction;
        p.fillRect(QRectF(x - 1, kBarsTop, 2, waveH), namedcolors::red());
    }
}

void WaveformView::drawBars(QPainter &p, QSizeF size, const QList<float> &data,
                            const std::vector<QRgb> &colors) const {
    const qsizetype n = data.size();
    const double waveH = size.height() - kBarsTop;
    // The loop reads a colour for each value, so lists of different lengths draw nothing.
    if (n <= 0 || !(waveH > 0) || size_t(n) != colors.size())
        return;
    const double barW = size.width() / double(n);
    // The corner shrinks with the bar: 200 bars across 800 are 4 wide and get a radius of 1, while
    // 1600 bars are 0.5 wide and get 0.15.
    const double radius = std::min(1.0, barW * 0.3);
    // Bars of one colour next to each other are filled as one path, in bar order.
    QPainterPath run;
    QRgb runColor = colors.front();
    const auto flush = [&] {
        if (!run.isEmpty())
            p.fillPath(run, QColor::fromRgba(runColor));
        run = QPainterPath();
    };
    for (qsizetype i = 0; i < n; ++i) {
        // A value that is not finite counts as silence, and a bar without height is left out of
        // the path.
        const double value = std::isfinite(data[i]) ? double(data[i]) : 0.0;
        const double barH = value * waveH * kBarFill;
        if (colors[size_t(i)] != runColor) {
            // The finished run must be filled before runColor changes, or it would take the next
            // bar's colour.
            flush();
            runColor = colors[size_t(i)];
        }
        if (barH > 0)
            run.addRoundedRect(
                QRectF(double(i) * barW, (waveH - barH) / 2 + kBarsTop, std::max(1.0, barW), barH), radius,
                radius);
    }
    // The loop fills a run only when the colour changes, so the last one is still waiting here.
    flush();
}

// Picks the shortest candidate that puts ticks at least 60 pt apart; width and duration must be
// positive. At 800 pt for 60 s a second takes 13.3 pt, so 2 s (26.7) is too close and 5 s (66.7)
// is chosen.
double WaveformView::rulerInterval(double width, double duration) {
    const double pxPerSec = width / duration;
    static constexpr double kCandidates[] = {0.1, 0.25, 0.5, 1, 2, 5, 10, 30};
    double interval = 30;
    for (const double candidate : kCandidates) {
        if (pxPerSec * candidate >= 60) {
            interval = candidate;
            break;
        }
    }
    // Reached with 30 s still too dense: an hour across 800 pt gives 6.7 pt per 30 s, so the
    // interval becomes 270 s. Spacing from 40 up to 60 pt is accepted and keeps 30 s.
    if (pxPerSec * interval < 40)
        interval = std::max(interval, 60 / pxPerSec); // ticks exactly 60 pt apart
    return interval;
}

QString WaveformView::rulerLabel(double seconds) {
    const double rounded = std::round(seconds); // halves away from zero
    // Clamped before the conversion to stay within the integer's range. Minutes are not carried
    // into hours: 65.4 s reads 01:05 and 3725 s reads 62:05.
    const long long s = std::isfinite(rounded) ? (long long)std::clamp(rounded, -1e15, 1e15) : 0;
    return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

void WaveformView::drawTimeRuler(QPainter &p, QSizeF size, double duration) const {
    const double w = size.width();
    if (!(duration > 0) || !std::isfinite(duration) || !(w > 0))
        return;
    const double interval = rulerInterval(w, duration);
    // An interval of 0 would keep the tick loop below from ever advancing.
    if (!(interval > 0) || !std::isfinite(interval))
        return;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const QColor tick = namedcolors::withOpacity(Qt::white, 0.35);
    const QColor label = namedcolors::withOpacity(Qt::white, 0.65);
    // A label is drawn whole or not at all: none that the settings button in the corner would
    // cover, or the right edge would cut.
    const QRectF covered = QRectF(settingsButtonRect()).adjusted(-2, 0, 0, 0);
    // Ticks lie at least 40 pt apart, so their number is bounded by the width.
    for (double t = 0; t <= duration; t += interval) {
        const double x = w * (t / duration);
        // Adding up the interval gathers rounding error, so the position is checked as well as the
        // time.
        if (x < 0 || x > w)
            continue;
        p.fillRect(QRectF(x, 0, 1, kTickHeight), tick);
        // Skips only the label; the tick above is already drawn. The test after it uses the
        // measured width, which may be more than this fixed room.
        if (x + kLabelRoom > w)
            continue;
        const QString text = rulerLabel(t);
        const QRectF box(x + 2, kLabelTop, metrics.horizontalAdvance(text), metrics.height());
        if (box.right() > w || box.intersects(covered))
            continue;
        p.setPen(label);
        // drawText at a point takes the baseline, so the ascent is added to put the top of the
        // text at kLabelTop.
        p.drawText(QPointF(box.left(), kLabelTop + metrics.ascent()), text);
    }
}
