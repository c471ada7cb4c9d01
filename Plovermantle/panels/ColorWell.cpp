#include "panels/ColorWell.h"

#include "model/VideoEditorViewModel.h"
#include "panels/NamedColors.h"

#include <QColorDialog>
#include <QPainter>

ColorWell::ColorWell(VideoEditorViewModel &viewModel, QWidget *parent)
    : QAbstractButton(parent)
    , m_viewModel(viewModel) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Háttér"));
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openPanel);
    // The swatch shows the colour of the state object; it repaints when anything there changes.
    connect(&m_viewModel, &VideoEditorViewModel::objectWillChange, this, qOverload<>(&QWidget::update));
    connect(&m_viewModel, &VideoEditorViewModel::projectWillBeReplaced, this,
            &ColorWell::closePanelKeepingColor);
}

void ColorWell::closePanelKeepingColor() {
    if (!m_panel)
        return;
    QColorDialog *panel = m_panel;
    // Neither the cancel's putting back nor a last colour of the panel reaches the next project.
    panel->disconnect(this);
    panel->reject();
}

void ColorWell::openPanel() {
    if (m_panel) {
        m_panel->raise();
        m_panel->activateWindow();
        return;
    }
    const QColor initial = m_viewModel.fillColor();
    auto *panel = new QColorDialog(initial, window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::ShowAlphaChannel, false);
    panel->setWindowTitle(QStringLiteral("Háttér"));
    connect(panel, &QColorDialog::currentColorChanged, this, [this](const QColor &color) {
        if (color.isValid() && color != m_viewModel.fillColor())
            m_viewModel.setFillColor(color.toRgb());
    });
    connect(panel, &QDialog::rejected, this, [this, initial] {
        if (m_viewModel.fillColor() != initial)
            m_viewModel.setFillColor(initial);
    });
    m_panel = panel;
    // A window of its own beside the editor: playback and a recording go on while it is open.
    panel->setModal(false);
    panel->show();
}

void ColorWell::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(namedcolors::white(isDown() ? 0.7 : 0.4), 1));
    painter.setBrush(namedcolors::grey(0.25));
    painter.drawRoundedRect(outer, 5, 5);
    painter.setPen(Qt::NoPen);
    QColor swatch = m_viewModel.fillColor();
    swatch.setAlpha(255);
    painter.setBrush(swatch);
    painter.drawRoundedRect(outer.adjusted(3, 3, -3, -3), 3, 3);
}
