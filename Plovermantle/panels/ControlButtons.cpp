/*
 * Builds the control bar once, in the constructor, and from then on changes only what its widgets
 * show. A button click runs a lambda that calls the view model, and sync() later reads the model
 * back to set enabled states, icons, texts and visibility. A pick in one of the two pickers is
 * compared with the model, stored there if it differs, and read back into the picker.
 * m_shownFormat is shared by sync() and pickFormat(), so that a change of format re-places the
 * pages once, whichever of them meets it first. The model is held by reference and has to outlive
 * the bar.
 */
#include "panels/ControlButtons.h"
#include "panels/StateFollower.h"

#include "model/VideoEditorViewModel.h"
#include "panels/ControlButton.h"
#include "panels/MediaButton.h"
#include "panels/NamedColors.h"
#include "panels/SegmentedPicker.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The padding and the spacings below are used twice, in the layouts and in the sums of
// minimumSizeHint(), so a row must keep using its constant for the computed width to match the
// real one.
constexpr int kStandardPadding = 16;
constexpr int kTransportSpacing = 20;
constexpr int kPageRowSpacing = 12;
constexpr int kOutputRowSpacing = 20;
// The position of a rate is its segment number: the picker's labels, fpsSegment() and
// pickExportFPS() all go by this order, so segment 1 is 30.
constexpr std::array<int, 3> kExportRates{24, 30, 60};

QFont monospacedFont(int pixelSize, QFont::Weight weight) {
    // Digits of equal width keep the read-out from shifting sideways as the time runs.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor whiteAt(double opacity) {
    return namedcolors::withOpacity(Qt::white, opacity);
}

QLabel *makeLabel(const QString &name, const QFont &font, double opacity, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAt(opacity));
    label->setPalette(palette);
    return label;
}

// A caption and a picker on a dark rounded card.
QWidget *makeCard(const QString &name, const QString &caption, SegmentedPicker *picker, QWidget *parent) {
    auto *card = new QWidget(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, as in "#formatCard", so it paints the card itself and does
    // not spread to the label and picker inside. Each card therefore needs a name of its own.
    card->setStyleSheet(
        QStringLiteral("#%1 { background: rgb(38, 38, 38); border-radius: 10px; }").arg(name));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    QFont font = card->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    auto *label = makeLabel(name + QStringLiteral("Caption"), font, 0.9, card);
    label->setText(caption);
    row->addWidget(label);
    // The picker is made without a parent; from here the card owns it.
    picker->setParent(card);
    row->addWidget(picker);
    return card;
}

// Counterpart of pickFormat(): the numbers follow the order of the picker's labels, 16:9 then
// 9:16. A format other than portrait selects segment 0.
int formatSegment(VideoFormat format) {
    return format == VideoFormat::portrait ? 1 : 0;
}

// Turns a rate into its place in kExportRates: 60 gives 2, while 25 runs through the loop and
// gives -1.
int fpsSegment(int fps) {
    for (size_t i = 0; i < kExportRates.size(); ++i)
        if (kExportRates[i] == fps)
            return int(i);
    return -1; // a rate the picker does not offer selects no segment
}

} // namespace

ControlButtons::ControlButtons(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm) {
    auto *bar = new QVBoxLayout(this);
    bar->setContentsMargins(kStandardPadding, kStandardPadding, kStandardPadding, kStandardPadding);
    bar->setSpacing(16);

    // Row 1: the transport buttons centred between the left edge and the read-out.
    auto *transportRow = new QWidget(this);
    transportRow->setObjectName(QStringLiteral("transportRow"));
    auto *row1 = new QHBoxLayout(transportRow);
    row1->setContentsMargins(0, 8, 0, 8);
    row1->setSpacing(0);
    auto *transport = new QHBoxLayout;
    transport->setSpacing(kTransportSpacing);
    m_jumpToStartButton = new MediaButton(QStringLiteral("backward.end.fill"), 60, Qt::white, false,
                                          [this] { m_vm.jumpToStart(); });
    m_jumpToStartButton->setObjectName(QStringLiteral("jumpToStartButton"));
    m_playPauseButton =
        new MediaButton(QStringLiteral("play.fill"), 70, namedcolors::accent(), false, [this] {
            // A recording is never only paused from here: it ends (and pauses).
            if (m_vm.isRecording())
                m_vm.stopRecording();
            else
                m_vm.togglePlayback();
        });
    m_playPauseButton->setObjectName(QStringLiteral("playPauseButton"));
    m_stopButton =
        new MediaButton(QStringLiteral("stop.fill"), 60, Qt::white, false, [this] { m_vm.stop(); });
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_recordButton = new MediaButton(QStringLiteral("record.circle"), 70, namedcolors::red(), false, [this] {
        if (m_vm.isRecording())
            m_vm.stopRecording();
        else
            m_vm.startRecording();
    });
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    for (MediaButton *button : {m_jumpToStartButton, m_playPauseButton, m_stopButton, m_recordButton})
        transport->addWidget(button);
    // Equal stretches on both sides centre the buttons in the room the read-out leaves. While the
    // read-out is hidden it takes no room, and the buttons centre on the whole row.
    row1->addStretch(1);
    // The four media buttons get their parent here: joining this layout to row1 hands them to
    // transportRow, which then owns them.
    row1->addLayout(transport);
    row1->addStretch(1);

    m_readout = new QWidget(transportRow);
    m_readout->setObjectName(QStringLiteral("readout"));
    auto *readout = new QVBoxLayout(m_readout);
    readout->setContentsMargins(0, 0, 8, 0);
    readout->setSpacing(4);
    auto *clock = new QHBoxLayout;
    clock->setSpacing(8);
    const QFont clockFont = monospacedFont(20, QFont::Medium);
    m_currentTimeLabel = makeLabel(QStringLiteral("currentTimeLabel"), clockFont, 1.0, m_readout);
    auto *slash = makeLabel(QStringLiteral("clockSlash"), font(), 0.5, m_readout);
    slash->setText(QStringLiteral("/"));
    m_durationLabel = makeLabel(QStringLiteral("durationLabel"), clockFont, 0.7, m_readout);
    clock->addWidget(m_currentTimeLabel);
    clock->addWidget(slash);
    clock->addWidget(m_durationLabel);
    readout->addLayout(clock);
    m_frameLabel = makeLabel(QStringLiteral("frameLabel"), monospacedFont(11, QFont::Normal), 0.6, m_readout);
    readout->addWidget(m_frameLabel, 0, Qt::AlignRight);
    row1->addWidget(m_readout, 0, Qt::AlignVCenter);
    bar->addWidget(transportRow);

    // Row 2: one group of page buttons at a time, chosen by recording, playing or at rest.
    m_pageRow = new QWidget(this);
    m_pageRow->setObjectName(QStringLiteral("pageRow"));
    auto *row2 = new QHBoxLayout(m_pageRow);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->setSpacing(kPageRowSpacing);
    // Captures by reference because it runs only inside this constructor. The action it stores
    // lives on with the button, so that one holds its own copy of the member pointer. The three
    // groups share one layout, where hidden buttons take no room.
    const auto addPageButton = [&](QList<ControlButton *> &group, const QString &title, const QColor &color,
                                   const QString &icon, void (VideoEditorViewModel::*operation)()) {
        auto *button = new ControlButton(
            title, color, icon, [this, operation] { (m_vm.*operation)(); }, m_pageRow);
        group.append(button);
        row2->addWidget(button);
    };
    addPageButton(m_recordingButtons, QStringLiteral("Előző oldal"), namedcolors::purple(),
                  QStringLiteral("arrow.left.circle.fill"),
                  &VideoEditorViewModel::previousPageDuringRecording);
    addPageButton(m_recordingButtons, QStringLiteral("Következő oldal"), namedcolors::blue(),
                  QStringLiteral("arrow.right.circle.fill"), &VideoEditorViewModel::nextPageDuringRecording);
    addPageButton(m_playingButtons, QStringLiteral("Vissza 3 mp"), namedcolors::orange(),
                  QStringLiteral("gobackward.3"), &VideoEditorViewModel::jumpBack3Seconds);
    addPageButton(m_restButtons, QStringLiteral("Előző oldalhoz"), namedcolors::purple(),
                  QStringLiteral("arrow.left.circle.fill"), &VideoEditorViewModel::jumpToPreviousPage);
    addPageButton(m_restButtons, QStringLiteral("Következő oldalhoz"), namedcolors::blue(),
                  QStringLiteral("arrow.right.circle.fill"), &VideoEditorViewModel::jumpToNextPage);
    addPageButton(m_restButtons, QStringLiteral("Utolsó oldalhoz"), namedcolors::red(),
                  QStringLiteral("arrow.right.to.line"), &VideoEditorViewModel::jumpToLastPage);
    bar->addWidget(m_pageRow, 0, Qt::AlignHCenter);

    // Row 3: format, export frame rate and the export itself.
    m_outputRow = new QWidget(this);
    m_outputRow->setObjectName(QStringLiteral("outputRow"));
    auto *row3 = new QHBoxLayout(m_outputRow);
    row3->setContentsMargins(0, 0, 0, 0);
    row3->setSpacing(kOutputRowSpacing);
    // The order of these labels is fixed by formatSegment() and pickFormat(): swapping them here
    // alone would make each label choose the other format.
    m_formatPicker = new SegmentedPicker({QStringLiteral("16:9"), QStringLiteral("9:16")}, 120);
    m_formatPicker->setObjectName(QStringLiteral("formatPicker"));
    connect(m_formatPicker, &SegmentedPicker::picked, this, &ControlButtons::pickFormat);
    row3->addWidget(
        makeCard(QStringLiteral("formatCard"), QStringLiteral("Formátum:"), m_formatPicker, m_outputRow));
    QStringList rates;
    for (const int rate : kExportRates)
        rates.append(QString::number(rate));
    m_fpsPicker = new SegmentedPicker(rates, 150);
    m_fpsPicker->setObjectName(QStringLiteral("fpsPicker"));
    connect(m_fpsPicker, &SegmentedPicker::picked, this, &ControlButtons::pickExportFPS);
    row3->addWidget(makeCard(QStringLiteral("fpsCard"), QStringLiteral("FPS:"), m_fpsPicker, m_outputRow));
    m_exportButton = new ControlButton(
        QStringLiteral("Videó exportálása"), namedcolors::green(), QStringLiteral("film"),
        [this] { m_vm.exportVideo(); }, ControlButton::exportLook(), m_outputRow);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    row3->addWidget(m_exportButton);
    bar->addWidget(m_outputRow, 0, Qt::AlignHCenter);

    // Comes after the last widget is built, since sync() uses the widgets without null checks.
    new StateFollower(m_vm, this, [this] { sync(); });
    // Starts from the model's format instead of the default landscape. The first sync() cannot
    // re-place pages in either case, because m_formatPickerShown is still false.
    m_shownFormat = m_vm.videoFormat();
    sync();
}

// 75.9 is truncated to 75 and reads 01:15; 3725 reads 62:05, as there is no hours field.
QString ControlButtons::timeString(double seconds) {
    // Beyond about 68 years of minutes the text would not fit an int; such a time is not a recording.
    constexpr double kLimit = 2.0e9;
    // The finiteness test has to come first: clamp() would pass a NaN through to the integer
    // conversion, which is undefined for it, and would turn infinity into the limit instead of 0.
    const double whole = std::isfinite(seconds) ? std::trunc(std::clamp(seconds, 0.0, kLimit)) : 0.0;
    const qint64 n = qint64(whole);
    return QString::asprintf("%02lld:%02lld", n / 60, n % 60);
}

QSize ControlButtons::minimumSizeHint() const {
    // The layout leaves hidden widgets out, so this width covers only the rows and buttons shown
    // now.
    const QSize shown = QWidget::minimumSizeHint();
    // The rows hidden now count too: a row that appears later (audio is loaded) must find its room.
    const auto rowWidth = [](const QList<QWidget *> &widgets, int spacing) {
        // Sums the full widths plus one gap between neighbours: three buttons of 150, 160 and 140
        // with a spacing of 12 need 450 + 24 = 474. The max() keeps an empty list from counting a
        // gap of -1.
        int width = 0;
        for (const QWidget *widget : widgets)
            width += widget->sizeHint().width();
        return width + spacing * std::max<int>(0, int(widgets.size()) - 1);
    };
    // No gap is added before the read-out because row1 has a spacing of 0.
    int widest =
        rowWidth({m_jumpToStartButton, m_playPauseButton, m_stopButton, m_recordButton}, kTransportSpacing) +
        m_readout->sizeHint().width();
    // The groups are measured button by button because sync() hides the buttons themselves, so the
    // hint of m_pageRow would miss the groups not shown. In the output row only the row as a whole
    // is hidden, so its own hint still counts its contents.
    for (const QList<ControlButton *> *group : {&m_recordingButtons, &m_playingButtons, &m_restButtons})
        widest = std::max(widest, rowWidth(QList<QWidget *>(group->begin(), group->end()), kPageRowSpacing));
    widest = std::max(widest, m_outputRow->sizeHint().width());
    return {std::max(shown.width(), widest + 2 * kStandardPadding), shown.height()};
}

// Can run any number of times: it sets each widget from the model's present state and does not
// depend on what changed. The one thing it sets off in the model is the re-placement at the end.
void ControlButtons::sync() {
    const bool audioLoaded = m_vm.audioURL().has_value();
    const bool pagesPresent = !m_vm.images().isEmpty();
    const bool playing = m_vm.isPlaying();
    const bool recording = m_vm.isRecording();

    m_jumpToStartButton->setEnabled(audioLoaded);
    m_playPauseButton->setEnabled(audioLoaded);
    m_playPauseButton->setIconName(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_stopButton->setEnabled(audioLoaded);
    // Recording needs pages as well as audio; the other transport buttons need only audio.
    m_recordButton->setEnabled(audioLoaded && pagesPresent);
    m_recordButton->setIconName(recording ? QStringLiteral("record.circle.fill")
                                          : QStringLiteral("record.circle"));

    m_readout->setVisible(audioLoaded);
    m_currentTimeLabel->setText(timeString(m_vm.currentTime()));
    m_durationLabel->setText(timeString(m_vm.duration()));
    m_frameLabel->setText(QStringLiteral("Frame: %1 / %2")
                              .arg(m_vm.frameIndexForTime(m_vm.currentTime()))
                              .arg(m_vm.totalFrameCount()));

    m_pageRow->setVisible(audioLoaded);
    // Exactly one group is visible for each pair of flags. Recording is tested first, so while
    // recording and playing are both true the page turns show and the jump back does not.
    for (ControlButton *button : m_recordingButtons)
        button->setVisible(recording);
    for (ControlButton *button : m_playingButtons)
        button->setVisible(!recording && playing);
    for (ControlButton *button : m_restButtons)
        button->setVisible(!recording && !playing);

    const bool outputShown = audioLoaded && pagesPresent;
    m_outputRow->setVisible(outputShown);
    m_formatPicker->setCurrentIndex(formatSegment(m_vm.videoFormat()));
    m_fpsPicker->setCurrentIndex(fpsSegment(m_vm.exportFPS()));

    // A change of format found while the picker is on screen re-places the pages, once; a change
    // made while it was away is taken as it is (the picker only appears with the value in force).
    const VideoFormat format = m_vm.videoFormat();
    const bool formatChanged = !(format == m_shownFormat);
    const bool wasShown = m_formatPickerShown;
    // Both fields are stored before the call below, so a sync that follows from the re-placement
    // finds the format unchanged and does not start another.
    m_shownFormat = format;
    m_formatPickerShown = outputShown;
    // If landscape becomes portrait between two syncs that both show the row, the pages are
    // re-placed. If the row was hidden at the earlier sync, wasShown is false and the new format
    // is only recorded.
    if (outputShown && wasShown && formatChanged)
        m_vm.recalculatePlacementsForFormat();
}

void ControlButtons::pickFormat(int segment) {
    const VideoFormat format = segment == 1 ? VideoFormat::portrait : VideoFormat::landscape;
    // Picking the format already in force neither writes to the model nor re-places pages; the
    // picker is just set to that format again.
    if (format == m_vm.videoFormat()) {
        m_formatPicker->setCurrentIndex(formatSegment(format));
        return;
    }
    m_vm.setVideoFormat(format);
    // Re-placed here, right after the store, so that the sync that follows finds nothing new.
    m_shownFormat = format;
    m_vm.recalculatePlacementsForFormat();
    // Read back from the model, not taken from segment, so the picker shows the value actually in
    // force.
    m_formatPicker->setCurrentIndex(formatSegment(m_vm.videoFormat()));
}

void ControlButtons::pickExportFPS(int segment) {
    // Checked before the cast to size_t, which would turn -1 into a huge index.
    if (segment < 0 || segment >= int(kExportRates.size()))
        return;
    // Writes only a real change. With a rate the picker does not offer, such as 25, each segment
    // counts as one.
    if (kExportRates[size_t(segment)] != m_vm.exportFPS())
        m_vm.setExportFPS(kExportRates[size_t(segment)]);
    m_fpsPicker->setCurrentIndex(fpsSegment(m_vm.exportFPS()));
}
