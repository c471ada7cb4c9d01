#include "app/QtDialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// A message box that, closed by its window button or by Escape, reports no button at all, as an
// alert closed without an answer does; a plain message box would count its only button as pressed.
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void closeEvent(QCloseEvent *event) override { QDialog::closeEvent(event); }
    void keyPressEvent(QKeyEvent *event) override {
        if (event->matches(QKeySequence::Cancel))
            return QDialog::keyPressEvent(event);
        QMessageBox::keyPressEvent(event);
    }
};

QMessageBox::Icon iconFor(platform::AlertStyle style) {
    switch (style) {
    case platform::AlertStyle::informational:
        return QMessageBox::Information;
    case platform::AlertStyle::warning:
        return QMessageBox::Warning;
    case platform::AlertStyle::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The request's message over the file list: Qt's own dialog has no place for one.
void addMessage(QFileDialog &dialog, const QString &message) {
    if (message.isEmpty())
        return;
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("panelMessage"));
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QtDialogs::QtDialogs(QWidget *parent)
    : m_parent(parent)
    , m_lastFolder(QDir::homePath()) {}

QStringList QtDialogs::nameFilters(const QList<platform::FileType> &types) {
    QStringList filters;
    for (const platform::FileType &type : types) {
        QStringList patterns;
        for (const QString &extension : type.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        filters.append(QStringLiteral("%1 (%2)").arg(type.name, patterns.join(QLatin1Char(' '))));
    }
    return filters;
}

std::unique_ptr<QFileDialog> QtDialogs::makeSavePanel(const platform::SavePanelRequest &request) const {
    auto dialog = std::make_unique<QFileDialog>(m_parent.data(), request.title, m_lastFolder);
    // Qt's own dialog everywhere: the same on every desktop, and it can show the message.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    const QStringList filters = nameFilters(request.types);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        // A name typed without an extension gets the first type's, as the panel's types demand.
        if (!request.types.first().extensions.isEmpty())
            dialog->setDefaultSuffix(request.types.first().extensions.first());
    }
    if (!request.proposedName.isEmpty())
        dialog->selectFile(request.proposedName);
    addMessage(*dialog, request.message);
    return dialog;
}

std::unique_ptr<QFileDialog> QtDialogs::makeOpenPanel(const platform::OpenPanelRequest &request) const {
    auto dialog = std::make_unique<QFileDialog>(m_parent.data(), request.title, m_lastFolder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                        : QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(request.types);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    addMessage(*dialog, request.message);
    return dialog;
}

std::unique_ptr<QMessageBox> QtDialogs::makeAlert(const platform::AlertRequest &request) const {
    std::unique_ptr<QMessageBox> box = std::make_unique<AlertBox>(m_parent.data());
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setText(request.title);
    box->setInformativeText(request.text);
    box->setIcon(iconFor(request.style));
    const QStringList buttons =
        request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Every button an action of its own, so none is taken as the answer to Escape or closing.
        QPushButton *button = box->addButton(buttons.at(i), QMessageBox::ActionRole);
        button->setProperty("alertIndex", int(i));
        if (i == 0)
            box->setDefaultButton(button);
    }
    return box;
}

void QtDialogs::runSavePanel(const platform::SavePanelRequest &request,
                             std::function<void(std::optional<QString>)> done) {
    std::unique_ptr<QFileDialog> dialog = makeSavePanel(request);
    std::optional<QString> answer;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        answer = QFileInfo(dialog->selectedFiles().first()).absoluteFilePath();
        m_lastFolder = QFileInfo(*answer).absolutePath();
    }
    dialog.reset();
    done(answer);
}

void QtDialogs::runOpenPanel(const platform::OpenPanelRequest &request,
                             std::function<void(QStringList)> done) {
    std::unique_ptr<QFileDialog> dialog = makeOpenPanel(request);
    QStringList answer;
    if (dialog->exec() == QDialog::Accepted) {
        for (const QString &file : dialog->selectedFiles())
            answer.append(QFileInfo(file).absoluteFilePath());
        if (!answer.isEmpty())
            m_lastFolder = QFileInfo(answer.first()).absolutePath();
    }
    dialog.reset();
    done(answer);
}

int QtDialogs::runAlert(const platform::AlertRequest &request) {
    std::unique_ptr<QMessageBox> box = makeAlert(request);
    box->exec();
    QAbstractButton *pressed = box->clickedButton();
    return pressed ? pressed->property("alertIndex").toInt() : -1;
}
