/*
 * Builds the modal dialog that edits four audio settings of the view model and shows how loud the
 * result will be. The constructor fills one SliderBinding per setting, lets makeCard() create its
 * slider and value label, and only then calls bind(), because bind() needs the slider to exist.
 * From there a user's move goes slider, bound setter, view model, and the new state comes back
 * through sync(), which refreshes the labels, sliders, loudness row and Apply button. m_syncing
 * separates the two directions, so that a refresh is not taken for a move of the user. Accepting
 * and rejecting both end in done(), which clears the flag that presents the sheet.
 */
#include "panels/AudioSettingsSheet.h"

#include "panels/StateFollower.h"
#include "panels/WindowFrame.h"

#include "model/VideoEditorViewModel.h"
#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"
#include "platform/NumberFormat.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

constexpr int kStandardPadding = 12;
constexpr int kCaptionPixelSize = 10;

// Sets both text roles, since widgets differ in the one they draw with. A plain QFrame line is
// drawn in WindowText too, which is why the divider can be coloured through here.
void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Takes the family and the other attributes from the base and fixes the size in pixels, which
// replaces any point size the base had.
QFont sizedFont(const QFont &base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Used for the numbers that change while the sheet is open: digits of equal width keep a value
// from shifting as it counts.
QFont monospacedFont(int pixelSize, QFont::Weight weight) {
    return sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize, weight);
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// Also called again on an existing label when its colour changes. The pixmap is drawn for the
// label's pixel ratio at the time of the call, and the label's size is rounded up so that a
// fractional side is not cut: 15.2 would give 16.
void showSymbol(QLabel *label, const QString &name, qreal pointSize, const QColor &color) {
    const qreal side = SymbolPainter::boxSide(pointSize);
    label->setPixmap(SymbolPainter::pixmap(name, side, color, label->devicePixelRatioF()));
    label->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
}

QLabel *symbolLabel(const QString &name, qreal pointSize, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    showSymbol(label, name, pointSize, color);
    return label;
}

// A rounded box tinted with a colour at low opacity.
QWidget *tintedBox(const QString &name, const QColor &tint, int radius, QWidget *parent) {
    // The name does double duty: it identifies the box and is the selector of its style rule. With
    // a bare "background" rule instead, the tint would also apply to each label and slider inside
    // the box.
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    // Has the style draw the rule's background for a plain QWidget.
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor fill = namedcolors::withOpacity(tint, 0.1);
    // The alpha is passed as a whole number from 0 to 255, as QColor returns it, and not as the
    // fraction 0.1.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2, %3, %4, %5); border-radius: %6px; }")
                           .arg(name)
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue())
                           .arg(fill.alpha())
                           .arg(radius));
    return box;
}

QPushButton *sheetButton(const QString &name, const QString &text, const QColor &background,
                         QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Not a default button: Return presses nothing here.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Without focus the space bar cannot press the button either, and a click leaves the keyboard
    // on the slider that had it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFont(sizedFont(button->font(), 16, QFont::DemiBold));
    // The disabled look is the same colour at lower opacity. In this sheet it is Apply that needs
    // it, while there is no original audio.
    const QColor dimmed = namedcolors::withOpacity(background, 0.4);
    // Each arg() replaces every occurrence of the lowest marker left, so %1 to %3 serve the normal
    // and the disabled rule from one set of values, and the order of the calls must follow the
    // numbers. darker(115) divides the brightness by 1.15, so 230 becomes 200 while the button is
    // pressed.
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: rgb(%1, %2, %3); color: white; border: none; border-radius: 10px;"
            " padding: 14px 0px; }"
            "QPushButton:pressed { background: rgb(%4, %5, %6); }"
            "QPushButton:disabled { background: rgba(%1, %2, %3, %7); color: rgba(255, 255, 255, 128); }")
            .arg(background.red())
            .arg(background.green())
            .arg(background.blue())
            .arg(background.darker(115).red())
            .arg(background.darker(115).green())
            .arg(background.darker(115).blue())
            .arg(dimmed.alpha()));
    return button;
}

} // namespace

// The view model is held by reference and must outlive the sheet. Widgets are made top to bottom
// in the order they show; the binding, the follower and the first sync() come last because they
// reach into widgets made before them.
AudioSettingsSheet::AudioSettingsSheet(VideoEditorViewModel &vm, QWidget *parent)
    : QDialog(parent)
    , m_vm(vm) {
    setObjectName(QStringLiteral("AudioSettingsSheet"));
    setWindowTitle(QStringLiteral("Hangsáv beállítások"));
    setModal(true);
    setAutoFillBackground(true);

    // Both text colours derive from the palette once, here, and are then set on each label;
    // makeCard() derives the same pair for its own labels.
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = namedcolors::withOpacity(primary, 0.5);
    const QFont base = font();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(24);

    // Header: the title and the close button.
    auto *header = new QHBoxLayout;
    // The 8 below the header add to the layout's spacing of 24, so the divider sits 32 pixels
    // under the title.
    header->setContentsMargins(0, 0, 0, 8);
    header->addWidget(
        textLabel(QStringLiteral("Hangsáv beállítások"), sizedFont(base, 24, QFont::Bold), primary, this));
    header->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Bezárás")); // the symbol alone says nothing to a screen reader
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 0px; }"));
    const qreal closeSide = SymbolPainter::boxSide(24);
    close->setIcon(QIcon(SymbolPainter::pixmap(QStringLiteral("xmark.circle.fill"), closeSide, secondary,
                                               devicePixelRatioF())));
    close->setIconSize(QSize(int(std::ceil(closeSide)), int(std::ceil(closeSide))));
    // reject() leads to done(), so the symbol, like the Cancel button, also resets the view
    // model's flag. Values already set by the sliders are not undone.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    m_closeButton = close;
    header->addWidget(close);
    root->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTextColor(divider, namedcolors::withOpacity(primary, 0.15));
    root->addWidget(divider);

    // The settings: a section title, four cards and the warning. They scroll between the header and
    // the buttons when the screen is too low for all of them, so that the buttons always show.
    auto *scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("settingsScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so the wrapped notes reflow when the sheet is
    // resized, and the stretch at the end of the column has height to fill.
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(textLabel(QStringLiteral("Csend időtartamok"), sizedFont(base, 18, QFont::DemiBold),
                                primary, content));

    // The slider and the label stay null until makeCard() creates them. The range must be set
    // before that call, which reads it for the captions and the slider's limits; the getter,
    // setter and text function are first used by bind() and sync().
    m_startSilence = {nullptr,
                      nullptr,
                      audio::kSilenceRange,
                      &VideoEditorViewModel::startSilenceDuration,
                      &VideoEditorViewModel::setStartSilenceDuration,
                      &AudioSettingsSheet::secondsText};
    column->addWidget(makeCard(content, QStringLiteral("startSilenceCard"), namedcolors::blue(),
                               QStringLiteral("photo.fill"), QStringLiteral("Kezdő csend (borítókép)"),
                               m_startSilence));

    m_endSilence = {nullptr,
                    nullptr,
                    audio::kSilenceRange,
                    &VideoEditorViewModel::endSilenceDuration,
                    &VideoEditorViewModel::setEndSilenceDuration,
                    &AudioSettingsSheet::secondsText};
    column->addWidget(makeCard(content, QStringLiteral("endSilenceCard"), namedcolors::green(),
                               QStringLiteral("text.bubble.fill"), QStringLiteral("Vég csend (felirat)"),
                               m_endSilence));

    // Same shape as the silences, but with fadeText(), which names a duration of zero instead of
    // printing it.
    m_transition = {nullptr,
                    nullptr,
                    audio::kTransitionRange,
                    &VideoEditorViewModel::transitionDuration,
                    &VideoEditorViewModel::setTransitionDuration,
                    &AudioSettingsSheet::fadeText};
    // makeCard() returns the card with its two rows in place, so the note added below becomes a
    // third row inside the tinted box.
    QWidget *fadeCard = makeCard(content, QStringLiteral("transitionCard"), namedcolors::purple(),
                                 QStringLiteral("rectangle.on.rectangle.angled"),
                                 QStringLiteral("Képek közötti átmenet (fade)"), m_transition);
    auto *fadeNote = textLabel(
        QStringLiteral("Az átmenet időtartama, ameddig az egyik kép fokozatosan átúszik a másikba."),
        sizedFont(base, kCaptionPixelSize, QFont::Normal), secondary, fadeCard);
    fadeNote->setWordWrap(true);
    fadeCard->layout()->addWidget(fadeNote);
    column->addWidget(fadeCard);

    // Steps of 25 from 25: the position counts quarters of the original level.
    m_volume = {nullptr,
                nullptr,
                audio::kVolumeBoostRange,
                &VideoEditorViewModel::volumeBoost,
                &VideoEditorViewModel::setVolumeBoost,
                &AudioSettingsSheet::percentText};
    // The only card that passes a unit: its end captions read like "25%", where the durations show
    // bare numbers.
    QWidget *volumeCard = makeCard(content, QStringLiteral("volumeCard"), namedcolors::red(),
                                   QStringLiteral("speaker.wave.3.fill"), QStringLiteral("Hangerő erősítés"),
                                   m_volume, QStringLiteral("%"));
    // The cast holds because makeCard() installs a QVBoxLayout. It is needed for addLayout(),
    // which the QLayout returned by layout() does not offer.
    auto *volumeLayout = static_cast<QVBoxLayout *>(volumeCard->layout());

    auto *verdict = new QHBoxLayout;
    verdict->setSpacing(8);
    // Grey only until the first sync(), which recolours the symbol, the verdict text and the
    // boosted level together.
    m_verdictSymbol = symbolLabel(QStringLiteral("play.rectangle.fill"), 13, namedcolors::gray(), volumeCard);
    verdict->addWidget(m_verdictSymbol);
    verdict->addWidget(textLabel(QStringLiteral("YouTube-hoz képest:"), sizedFont(base, 12, QFont::Medium),
                                 secondary, volumeCard));
    m_verdictText = textLabel(QString(), sizedFont(base, 12, QFont::Bold), namedcolors::gray(), volumeCard);
    m_verdictText->setObjectName(QStringLiteral("verdictText"));
    verdict->addWidget(m_verdictText);
    verdict->addStretch(1);
    volumeLayout->addLayout(verdict);

    // A widget of its own rather than a bare layout, so that sync() can hide the captions, the
    // arrow and the levels in one call and the card closes up around them.
    m_comparisonRow = new QWidget(volumeCard);
    m_comparisonRow->setObjectName(QStringLiteral("comparisonRow"));
    auto *comparison = new QHBoxLayout(m_comparisonRow);
    comparison->setContentsMargins(0, 0, 0, 0);
    comparison->setSpacing(16);
    const QFont smallFont = sizedFont(base, 10, QFont::Normal);
    const QFont levelFont = monospacedFont(12, QFont::DemiBold);
    // Puts a small caption above a level. The value label is made by the caller, which keeps the
    // pointer when sync() has to update it. Capturing by reference is fine here, as the lambda is
    // not used after the constructor.
    const auto levelStack = [&](const QString &caption, QLabel *value, Qt::Alignment alignment) {
        auto *stack = new QVBoxLayout;
        stack->setSpacing(2);
        stack->addWidget(textLabel(caption, smallFont, secondary, m_comparisonRow), 0, alignment);
        stack->addWidget(value, 0, alignment);
        return stack;
    };
    m_measuredLevel = textLabel(QString(), levelFont, primary, m_comparisonRow);
    m_measuredLevel->setObjectName(QStringLiteral("measuredLevel"));
    comparison->addLayout(levelStack(QStringLiteral("Eredeti"), m_measuredLevel, Qt::AlignLeft));
    comparison->addWidget(symbolLabel(QStringLiteral("arrow.right"), 10, secondary, m_comparisonRow));
    m_boostedLevel = textLabel(QString(), levelFont, namedcolors::gray(), m_comparisonRow);
    m_boostedLevel->setObjectName(QStringLiteral("boostedLevel"));
    comparison->addLayout(levelStack(QStringLiteral("Erősítve"), m_boostedLevel, Qt::AlignLeft));
    comparison->addStretch(1);
    // The stretch before this column pushes it to the right edge. Its level is fixed text, so no
    // member points to it.
    comparison->addLayout(
        levelStack(QStringLiteral("YouTube cél"),
                   textLabel(QStringLiteral("-16.0 dB"), levelFont, namedcolors::green(), m_comparisonRow),
                   Qt::AlignRight));
    volumeLayout->addWidget(m_comparisonRow);

    auto *volumeNote =
        textLabel(QStringLiteral("100% = eredeti hangerő. A YouTube ajánlott szintje kb -14 LUFS."),
                  sizedFont(base, kCaptionPixelSize, QFont::Normal), secondary, volumeCard);
    volumeNote->setWordWrap(true);
    volumeLayout->addWidget(volumeNote);
    column->addWidget(volumeCard);

    QWidget *warning = tintedBox(QStringLiteral("warningBox"), namedcolors::orange(), 8, content);
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(kStandardPadding, kStandardPadding, kStandardPadding, kStandardPadding);
    warningRow->setSpacing(12);
    warningRow->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 13, namedcolors::orange(), warning), 0,
        Qt::AlignVCenter);
    auto *warningText =
        textLabel(QStringLiteral("Az alkalmazás gomb megnyomásával a hangsáv újra fog töltődni és az "
                                 "összes oldal hozzárendelés törlődni fog!"),
                  sizedFont(base, kCaptionPixelSize, QFont::Normal), secondary, warning);
    warningText->setWordWrap(true);
    warningText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    warningRow->addWidget(warningText, 1);
    column->addWidget(warning);
    // Where the sheet is taller than its settings, the room lies between them and the buttons.
    column->addStretch(1);
    // The scroll area takes ownership of the content, whose layout is already in place by now.
    scrollArea->setWidget(content);
    // The only row of the root layout with a stretch factor: extra height goes to the settings,
    // and they are what shrinks when the sheet is low.
    root->addWidget(scrollArea, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    m_cancelButton =
        sheetButton(QStringLiteral("cancelButton"), QStringLiteral("Mégse"), namedcolors::gray(), this);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    m_applyButton =
        sheetButton(QStringLiteral("applyButton"), QStringLiteral("Alkalmaz"), namedcolors::blue(), this);
    connect(m_applyButton, &QPushButton::clicked, this, &AudioSettingsSheet::apply);
    // Equal stretch factors together with the expanding size policy give both buttons the same
    // width, whatever the length of their texts.
    buttons->addWidget(m_cancelButton, 1);
    buttons->addWidget(m_applyButton, 1);
    root->addLayout(buttons);

    // Binding waits until all cards are built. setRange() in makeCard() can itself move a slider,
    // from 0 to 1 for a range that starts at position 1, and with the handler already connected
    // that move would be written to the view model as a setting.
    for (SliderBinding *binding : {&m_startSilence, &m_endSilence, &m_transition, &m_volume})
        bind(*binding);
    // The follower runs sync() for later changes; the direct call after it fills the value labels,
    // which are empty until then.
    new StateFollower(m_vm, this, [this] { sync(); });
    sync();
}

// Builds one setting's card and stores the new slider and value label in the binding, whose range
// must already be set. The card is not put in a layout: the caller may add rows first and then
// places it. Child names derive from the card's, such as "volumeCardSlider".
QWidget *AudioSettingsSheet::makeCard(QWidget *parent, const QString &name, const QColor &color,
                                      const QString &symbol, const QString &label, SliderBinding &binding,
                                      const QString &captionUnit) {
    const QColor secondary = namedcolors::withOpacity(palette().color(QPalette::WindowText), 0.5);
    QWidget *card = tintedBox(name, color, 12, parent);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(kStandardPadding, kStandardPadding, kStandardPadding, kStandardPadding);
    rows->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->addWidget(symbolLabel(symbol, 13, color, card));
    header->addWidget(
        textLabel(label, sizedFont(font(), 14, QFont::Medium), palette().color(QPalette::WindowText), card));
    header->addStretch(1);
    binding.value = textLabel(QString(), monospacedFont(14, QFont::DemiBold), color, card);
    binding.value->setObjectName(name + QStringLiteral("Value"));
    header->addWidget(binding.value);
    rows->addLayout(header);

    auto *sliderRow = new QHBoxLayout;
    const QFont captionFont = sizedFont(font(), kCaptionPixelSize, QFont::Normal);
    // QString::number() drops trailing zeros, so an end of 25.0 reads "25" before the unit and 0.5
    // stays "0.5".
    const auto caption = [&](double end) {
        return textLabel(QString::number(end) + captionUnit, captionFont, secondary, card);
    };
    sliderRow->addWidget(caption(binding.range.lower));
    binding.slider = new QSlider(Qt::Horizontal, card);
    binding.slider->setObjectName(name + QStringLiteral("Slider"));
    // QSlider counts in whole numbers, so the ends are scaled to positions. With a step of 25
    // there are 0.04 positions per unit, and 25 becomes position 1 and 100 position 4. Rounding
    // matters because a product just under a whole number would otherwise lose a position.
    binding.slider->setRange(qRound(binding.range.lower * binding.stepsPerUnit()),
                             qRound(binding.range.upper * binding.stepsPerUnit()));
    binding.slider->setSingleStep(1);
    // A page is one step as well; the toolkit's default of 10 could cross much of a short range
    // with one click beside the handle.
    binding.slider->setPageStep(1);
    sliderRow->addWidget(binding.slider, 1);
    sliderRow->addWidget(caption(binding.range.upper));
    rows->addLayout(sliderRow);
    return card;
}

// Connects a slider to its setter. The handler keeps a reference to the binding, so it must be a
// member of the sheet and not a temporary. Each change of position is written at once, during a
// drag too.
void AudioSettingsSheet::bind(SliderBinding &binding) {
    connect(binding.slider, &QSlider::valueChanged, this, [this, &binding](int position) {
        if (m_syncing)
            return; // showing the state object's value, not a move of the user
        // Division rather than multiplication by the step: 3 / 10 is the double nearest 0.3.
        const double value = double(position) / binding.stepsPerUnit();
        (m_vm.*binding.set)(value);
    });
}

QString AudioSettingsSheet::secondsText(double seconds) {
    return platform::formatFixed("%.1f", seconds) + QStringLiteral(" mp");
}

// Comparing with exactly 0.0 works for the slider, since position 0 divided by the steps per unit
// is exactly zero. A tiny value from elsewhere, such as 0.04, is not "Ki" but reads "0.0 mp".
QString AudioSettingsSheet::fadeText(double seconds) {
    return seconds == 0.0 ? QStringLiteral("Ki") : secondsText(seconds);
}

QString AudioSettingsSheet::percentText(double percent) {
    // Only a project file can bring a value that is no whole number of per cent in an int's range.
    if (!std::isfinite(percent) || std::abs(percent) >= double(std::numeric_limits<int>::max()))
        return QStringLiteral("–%");
    // Cuts the fraction off instead of rounding, so 137.9 reads "137%". The check above has to
    // come first, because converting NaN or an oversized double to an integer is undefined.
    return QString::number(qint64(std::trunc(percent))) + QStringLiteral("%");
}

// One decimal, like the fixed target level beside it, so that the three numbers compare at a
// glance.
QString AudioSettingsSheet::levelText(double dB) {
    return platform::formatFixed("%.1f", dB) + QStringLiteral(" dB");
}

void AudioSettingsSheet::sync() {
    // setValue() emits valueChanged before it returns. Without this flag a stored value between
    // steps would be replaced by its rounded one: with steps of 0.1, 0.33 shows at position 3 and
    // would come back as 0.3.
    m_syncing = true;
    for (SliderBinding *binding : {&m_startSilence, &m_endSilence, &m_transition, &m_volume}) {
        const double value = (m_vm.*binding->get)();
        // The label shows the value as stored, neither clamped nor rounded to a step, so it can
        // differ from where the handle stands.
        binding->value->setText(binding->text(value));
        // A value off the range or between steps is shown at the nearest position, clamped as a
        // project file's silences are taken; it is not written back.
        binding->slider->setValue(int(std::round(binding->range.clamp(value) * binding->stepsPerUnit())));
    }
    m_syncing = false;

    const VideoEditorViewModel::LoudnessInfo info = m_vm.youtubeLoudnessInfo();
    m_verdictText->setText(info.text);
    // The sheet re-reads on every change of the editor, many a second while the audio plays.
    if (info.color != m_verdictColor) {
        // The first sync() gets here because a default QColor equals no valid colour. Afterwards
        // palettes and pixmap are renewed only when the verdict's colour changes; the text above
        // is set each time.
        m_verdictColor = info.color;
        setTextColor(m_verdictText, info.color);
        setTextColor(m_boostedLevel, info.color);
        showSymbol(m_verdictSymbol, QStringLiteral("play.rectangle.fill"), 13, info.color);
    }

    const std::optional<double> measured = m_vm.audioLoudnessDB();
    const std::optional<double> boosted = m_vm.boostedLoudnessDB();
    // Both levels are needed for a comparison. While either is absent the row is hidden and its
    // labels keep their old texts, which are replaced before the row matters again.
    m_comparisonRow->setVisible(measured && boosted);
    if (measured && boosted) {
        m_measuredLevel->setText(levelText(*measured));
        m_boostedLevel->setText(levelText(*boosted));
    }

    // Applying rebuilds from the original audio, so without one there is nothing to press for.
    m_applyButton->setEnabled(m_vm.originalAudioURL().has_value());
}

// Takes the preferred size, cuts it to the free area of the screen less the window frame, then
// raises it to the layout's minimum. With 1366 × 728 free and a frame of 8 left, 8 right, 31 above
// and 8 below, the room is 1350 × 689 and the sheet opens at 520 × 689.
void AudioSettingsSheet::fitToScreen() {
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    // The parent's window decides the screen; the sheet's own screen counts only when there is no
    // parent.
    QScreen *screen = over ? over->screen() : this->screen();
    if (!screen) {
        resize(kPreferredSize);
        return;
    }
    // The sheet is not framed before it first shows; the window it opens over has the frame the
    // same window manager will give it.
    const QMargins decorations = windowDecorations(over && over->isVisible() ? *over : *this);
    // Margins larger than the free area would give a negative size, so the room is held at zero or
    // more.
    const QSize room = screen->availableGeometry().marginsRemoved(decorations).size().expandedTo(QSize(0, 0));
    // The layout's minimum still holds: the header, the buttons and a little of the settings.
    resize(kPreferredSize.boundedTo(room).expandedTo(minimumSizeHint()));
}

void AudioSettingsSheet::showEvent(QShowEvent *event) {
    // originalAudioURL notifies nobody: read it afresh whenever the sheet appears.
    sync();
    // Sized before the dialog places itself over its window, which keeps it on that screen. Shown
    // again, it keeps the size the user gave it.
    if (!m_fitted && !event->spontaneous()) {
        // Set before fitting and never cleared, so the size is chosen once per sheet. Spontaneous
        // shows, such as a restore from the minimised state, do not count as the first one.
        m_fitted = true;
        fitToScreen();
    }
    QDialog::showEvent(event);
}

void AudioSettingsSheet::keyPressEvent(QKeyEvent *event) {
    // Swallowed here, because QDialog would answer the cancel key with reject(). Other keys go on
    // to QDialog; Return then finds no default button, as sheetButton() clears those flags.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// No values are handed over: the sliders have already written them. The reload is called before
// accept(), so the presenting flag drops only after it has been asked for.
void AudioSettingsSheet::apply() {
    m_vm.reloadAudioWithNewSilence();
    accept();
}

// accept() and reject() both come through here, which makes it the one place to reset the flag.
void AudioSettingsSheet::done(int result) {
    QDialog::done(result);
    // Read first, so that a sheet closed because the flag was already cleared does not set it
    // again.
    if (m_vm.showAudioSettings())
        m_vm.setShowAudioSettings(false);
}
