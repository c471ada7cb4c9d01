#include "app/ProgressOverlay.h"

#include "app/ProgressSpinner.h"
#include "model/VideoEditorViewModel.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kCardPadding = 40;
constexpr int kCardSpacing = 20;
constexpr double kCardCornerRadius = 16.0;
constexpr int kSpinnerSide = 32;
constexpr double kSpinnerScale = 1.5;
constexpr int kBarWidth = 300;
constexpr int kBarScale = 1000; // the bar counts per mille

// The card's rounded background; its content lies inside the padding, so nothing needs clipping.
class OverlayCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCardCornerRadius, kCardCornerRadius);
        painter.fillPath(path, QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.95f));
    }
};

// The bar of the share done: a grey track and the blue fill, drawn by the bar itself and anew on
// every change of the value. A plain progress bar skips repainting a change smaller than one of
// its chunks (about 3 % here) and draws its fill through the style sheet; the export's reports on a
// long movie are 2.6 % apart.
class ShareBar : public QProgressBar {
public:
    explicit ShareBar(QWidget *parent)
        : QProgressBar(parent) {
        connect(this, &QProgressBar::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(rect());
        const double radius = track.height() / 2;
        painter.setBrush(QColor(255, 255, 255, 38));
        painter.drawRoundedRect(track, radius, radius);
        const double span = double(maximum()) - minimum();
        const double share = span > 0 ? std::clamp((double(value()) - minimum()) / span, 0.0, 1.0) : 0.0;
        if (share <= 0)
            return;
        painter.setBrush(QColor(0x0a, 0x84, 0xff));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()),
                                radius, radius);
    }
};

// Keeps the enlarged spinner centred on the slot that holds its normal size in the column.
class CentreOnSlot : public QObject {
public:
    CentreOnSlot(QWidget *slot, QWidget *follower)
        : QObject(slot)
        , m_slot(slot)
        , m_follower(follower) {
        slot->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_slot && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            const QPoint centre = m_slot->geometry().center();
            m_follower->move(centre.x() - m_follower->width() / 2 + 1,
                             centre.y() - m_follower->height() / 2 + 1);
        }
        return false;
    }

private:
    QWidget *m_slot;
    QWidget *m_follower;
};

QFont systemFont(const QFont &base, int pixelSize, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

ProgressOverlay::ProgressOverlay(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm) {
    setObjectName(QStringLiteral("progressOverlay"));
    // Keyboard input goes to the overlay while it shows, not to a field beneath it; the window's
    // shortcuts still work.
    setFocusPolicy(Qt::StrongFocus);

    m_card = new OverlayCard(this);
    m_card->setObjectName(QStringLiteral("progressCard"));
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardSpacing);
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_spinnerSlot = new QWidget(m_card);
    m_spinnerSlot->setFixedSize(kSpinnerSide, kSpinnerSide);
    column->addWidget(m_spinnerSlot, 0, Qt::AlignHCenter);
    // Drawn one and a half times as large, but the column keeps the normal size for it.
    m_spinner = new ProgressSpinner(Qt::white, m_card);
    const int enlarged = int(std::lround(kSpinnerSide * kSpinnerScale));
    m_spinner->setFixedSize(enlarged, enlarged);
    new CentreOnSlot(m_spinnerSlot, m_spinner);

    m_title = new QLabel(kTitle, m_card);
    m_title->setObjectName(QStringLiteral("progressTitle"));
    m_title->setFont(systemFont(font(), 18, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_bar = new ShareBar(m_card);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, kBarScale);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(kBarWidth, 6);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);

    m_detail = new QLabel(m_card);
    m_detail->setObjectName(QStringLiteral("progressDetail"));
    m_detail->setFont(systemFont(font(), 16, QFont::Medium));
    m_detail->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204);"));
    m_detail->setAlignment(Qt::AlignCenter);
    column->addWidget(m_detail, 0, Qt::AlignHCenter);

    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.33f));
    m_card->setGraphicsEffect(shadow);

    m_spinner->raise();
    setVisible(false);
    sync();
}

QString ProgressOverlay::detailText(const QString &progressText, double progress) {
    if (!progressText.isEmpty())
        return progressText;
    const double percent = std::trunc(progress * 100.0);
    // The writers keep the progress finite and within 0 ... 1; anything else still shows a number.
    if (!std::isfinite(percent))
        return QStringLiteral("0%");
    const double shown = std::clamp(percent, -1e15, 1e15);
    return QString::number(static_cast<long long>(shown)) + QLatin1Char('%');
}

void ProgressOverlay::sync() {
    const bool show = m_vm.isSavingProject();
    const double progress = m_vm.savingProgress();
    const double perMille = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) * kBarScale : 0.0;
    m_bar->setValue(int(std::lround(perMille)));
    m_detail->setText(detailText(m_vm.savingProgressText(), progress));
    placeCard();
    if (show == isVisible())
        return;
    setVisible(show);
    if (show) {
        raise();
        setFocus(Qt::OtherFocusReason);
    }
}

QString ProgressOverlay::title() const {
    return m_title->text();
}
QString ProgressOverlay::shownDetail() const {
    return m_detail->text();
}
int ProgressOverlay::barValue() const {
    return m_bar->value();
}

void ProgressOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.7f));
}

void ProgressOverlay::resizeEvent(QResizeEvent *) {
    placeCard();
}

void ProgressOverlay::placeCard() {
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void ProgressOverlay::mousePressEvent(QMouseEvent *event) {
    event->accept();
}
void ProgressOverlay::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
}
void ProgressOverlay::mouseDoubleClickEvent(QMouseEvent *event) {
    event->accept();
}
void ProgressOverlay::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
}
void ProgressOverlay::wheelEvent(QWheelEvent *event) {
    event->accept();
}
