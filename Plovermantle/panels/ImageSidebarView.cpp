#include "panels/ImageSidebarView.h"
#include "panels/StateFollower.h"

#include "model/VideoEditorViewModel.h"
#include "panels/AddPagesButton.h"
#include "panels/ColorWell.h"
#include "panels/ImageListView.h"
#include "panels/MergeButton.h"
#include "panels/NamedColors.h"
#include "panels/SymbolPainter.h"
#include "platform/Dispatch.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kZoomSteps = 1000; // the slider's integer range per unit of zoom
constexpr int kScrollAnimationMs = 250;
constexpr int kZoomSliderWidth = 80;
constexpr int kZoomSliderMinWidth = 32;

QFont pixelFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel *symbolLabel(const QString &name, int side, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolPainter::pixmap(name, side, color, parent->devicePixelRatioF()));
    label->setFixedSize(side, side);
    return label;
}

void fillBackground(QWidget *widget, const QColor &color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace

ImageSidebarView::ImageSidebarView(VideoEditorViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(vm)
    , m_lastFillColor(vm.fillColor())
    , m_lastSelection(vm.selectedImageIndex()) {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    root->addWidget(makeHeader());

    m_list = new ImageListView(m_viewModel);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's own scroll bar stays hidden and keeps the position; the one shown lies over the
    // list's right edge, so the rows neither narrow nor shift when it comes and goes.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidget(m_list);
    m_overlayScrollBar = new QScrollBar(Qt::Vertical, m_scrollArea);
    m_overlayScrollBar->setObjectName(QStringLiteral("overlayScrollBar"));
    // A slim light indicator on the dark list, not the desktop's bright scroll bar.
    m_overlayScrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px;"
        " min-height: 32px; margin: 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    QScrollBar *position = m_scrollArea->verticalScrollBar();
    connect(position, &QScrollBar::rangeChanged, this, [this] { syncOverlayScrollBar(); });
    connect(position, &QScrollBar::valueChanged, m_overlayScrollBar, &QScrollBar::setValue);
    connect(m_overlayScrollBar, &QScrollBar::valueChanged, position, &QScrollBar::setValue);
    m_scrollArea->installEventFilter(this);
    syncOverlayScrollBar();
    fillBackground(m_scrollArea->viewport(), namedcolors::grey(0.14));
    fillBackground(m_list, namedcolors::grey(0.14));
    root->addWidget(m_scrollArea, 1);

    m_mergeRow = new QWidget(this);
    auto *mergeLayout = new QHBoxLayout(m_mergeRow);
    // 12 at the sides and 8 above the face; the button's widget already holds its shadow's room.
    mergeLayout->setContentsMargins(8, 6, 8, 0);
    m_mergeButton = new MergeButton(m_mergeRow);
    mergeLayout->addWidget(m_mergeButton);
    connect(m_mergeButton, &QAbstractButton::clicked, this, [this] { m_viewModel.mergeSelectedImages(); });
    m_mergeRow->setVisible(false);
    root->addWidget(m_mergeRow);

    m_addButton = new AddPagesButton(this);
    m_addButton->setDropHandler([this](const QList<QUrl> &urls) { return handleDrop(urls); });
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { selectImages(); });
    root->addWidget(m_addButton);

    new StateFollower(m_viewModel, this, [this] { sync(); });
    sync();
}

QWidget *ImageSidebarView::makeHeader() {
    auto *header = new QWidget(this);
    fillBackground(header, namedcolors::grey(0.18));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);

    row->addWidget(textLabel(QStringLiteral("Képek"), pixelFont(13, QFont::Bold), Qt::white, header));
    row->addStretch(1);

    auto *fill = new QHBoxLayout;
    fill->setSpacing(4);
    fill->addWidget(
        textLabel(QStringLiteral("Háttér:"), pixelFont(10, QFont::Normal), namedcolors::white(0.6), header));
    m_colorWell = new ColorWell(m_viewModel, header);
    fill->addWidget(m_colorWell);
    row->addLayout(fill);

    auto *zoom = new QHBoxLayout;
    zoom->setSpacing(6);
    zoom->addWidget(
        symbolLabel(QStringLiteral("minus.magnifyingglass"), 13, namedcolors::white(0.6), header));
    m_zoomSlider = new QSlider(Qt::Horizontal, header);
    m_zoomSlider->setRange(int(0.3 * kZoomSteps), kZoomSteps);
    m_zoomSlider->setValue(kZoomSteps);
    // 80 wide where the header has room; in a narrow sidebar it yields width rather than running
    // over the "+" symbol, down to a length that still shows its handle with room to move.
    m_zoomSlider->setMinimumWidth(kZoomSliderMinWidth);
    m_zoomSlider->setMaximumWidth(kZoomSliderWidth);
    m_zoomSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_zoomSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_zoomSlider, &QSlider::valueChanged, this,
            [this](int value) { m_list->setThumbnailScale(double(value) / kZoomSteps); });
    zoom->addWidget(m_zoomSlider);
    zoom->addWidget(symbolLabel(QStringLiteral("plus.magnifyingglass"), 13, namedcolors::white(0.6), header));
    row->addLayout(zoom);
    return header;
}

bool ImageSidebarView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_scrollArea && event->type() == QEvent::Resize)
        syncOverlayScrollBar();
    return QWidget::eventFilter(watched, event);
}

void ImageSidebarView::syncOverlayScrollBar() {
    const QScrollBar *position = m_scrollArea->verticalScrollBar();
    m_overlayScrollBar->setRange(position->minimum(), position->maximum());
    m_overlayScrollBar->setPageStep(position->pageStep());
    m_overlayScrollBar->setSingleStep(position->singleStep());
    m_overlayScrollBar->setValue(position->value());
    const int barWidth = m_overlayScrollBar->sizeHint().width();
    m_overlayScrollBar->setGeometry(m_scrollArea->width() - barWidth, 0, barWidth, m_scrollArea->height());
    m_overlayScrollBar->setVisible(position->maximum() > position->minimum());
    m_overlayScrollBar->raise();
}

double ImageSidebarView::thumbnailScale() const {
    return m_list->thumbnailScale();
}

void ImageSidebarView::setThumbnailScale(double scale) {
    if (!std::isfinite(scale))
        return;
    m_zoomSlider->setValue(int(std::lround(std::clamp(scale, 0.3, 1.0) * kZoomSteps)));
    m_list->setThumbnailScale(scale);
}

const std::optional<QUuid> &ImageSidebarView::draggedItem() const {
    return m_list->draggedItem();
}

void ImageSidebarView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), namedcolors::grey(0.15));
}

void ImageSidebarView::sync() {
    m_list->sync();

    const std::size_t multiCount = m_viewModel.selectedImageIndices().size();
    if (multiCount >= 2)
        m_mergeButton->setCount(qsizetype(multiCount));
    m_mergeRow->setVisible(multiCount >= 2);
    // The merge button's shadow room stands in for that much of the add button's padding, so the
    // two faces lie 12 apart.
    m_addButton->setTopPadding(multiCount >= 2 ? AddPagesButton::kPadding - MergeButton::kShadowBottom
                                               : AddPagesButton::kPadding);

    // Whoever changed the fill colour (the well, a project load), the timeline takes it.
    if (m_viewModel.fillColor() != m_lastFillColor) {
        m_lastFillColor = m_viewModel.fillColor();
        m_viewModel.updateFillColor(m_lastFillColor);
    }

    const std::optional<qint64> selection = m_viewModel.selectedImageIndex();
    if (selection != m_lastSelection) {
        m_lastSelection = selection;
        if (selection)
            scrollToPage(*selection);
    }
}

void ImageSidebarView::scrollToPage(qint64 index) {
    // After the layout the list has asked for, so that its height and the scroll range are current.
    QPointer<ImageSidebarView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, index] {
            if (!self || index < 0 || index >= self->m_list->rowCount())
                return;
            const QRectF row = self->m_list->rowRect(index);
            QScrollBar *bar = self->m_scrollArea->verticalScrollBar();
            const double centred = row.center().y() - self->m_scrollArea->viewport()->height() / 2.0;
            const int target = std::clamp(int(std::lround(centred)), bar->minimum(), bar->maximum());
            if (target == bar->value())
                return;
            auto *animation = new QPropertyAnimation(bar, "value", bar);
            animation->setDuration(kScrollAnimationMs);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
            animation->setEndValue(target);
            animation->start(QAbstractAnimation::DeleteWhenStopped);
        },
        Qt::QueuedConnection);
}

void ImageSidebarView::routeFiles(const QStringList &paths) {
    m_filesToRoute.append(paths);
    if (m_isRouting)
        return; // the loop below, further up the stack, takes them in turn
    m_isRouting = true;
    // The sidebar may go while an alert waits (the window closes).
    QPointer<ImageSidebarView> self(this);
    while (self && !self->m_filesToRoute.isEmpty())
        self->routeFile(self->m_filesToRoute.takeFirst());
    if (self)
        m_isRouting = false;
}

void ImageSidebarView::routeFile(const QString &path) {
    if (isPdfPath(path))
        m_viewModel.addPDF(path);
    else
        m_viewModel.addImage(path);
}

void ImageSidebarView::selectImages() {
    platform::OpenPanelRequest request;
    request.allowsMultipleSelection = true;
    QStringList imageExtensions;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        imageExtensions.append(QString::fromLatin1(format));
    // The first filter is the one the panel starts with: every page file at once, so that a score's
    // PDF and its images show side by side and can be chosen together.
    QStringList pageExtensions = imageExtensions;
    pageExtensions.append(QStringLiteral("pdf"));
    pageExtensions.removeDuplicates();
    request.types = {
        {QStringLiteral("Képek és PDF"), pageExtensions},
        {QStringLiteral("Kép"), imageExtensions},
        {QStringLiteral("PDF"), {QStringLiteral("pdf")}},
        {QStringLiteral("PNG"), {QStringLiteral("png")}},
        {QStringLiteral("JPEG"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
    };
    QPointer<ImageSidebarView> self(this);
    m_viewModel.dialogs().runOpenPanel(request, [self](const QStringList &paths) {
        if (!self)
            return;
        self->routeFiles(paths);
    });
}

bool ImageSidebarView::handleDrop(const QList<QUrl> &urls) {
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // Later, on the main queue: a PDF asks its question in a modal alert, which must not run
        // inside the drop.
        platform::postToMain(this, [this, path] { routeFiles({path}); });
    }
    return true;
}
