#include "app/QtDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <algorithm>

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

// The widest an alert's text may be: a share of the screen, so that the alert stays a small window
// beside the editor, and no wider than a comfortable line. The narrowest is wide enough for the
// window's title with the window manager's buttons beside it.
constexpr int kAlertMaxLineWidth = 560;
constexpr int kAlertMinLineWidth = 260;
constexpr double kAlertScreenShare = 0.45;
// A text line measured by the metrics may come out a pixel wider in the label's own layout.
constexpr int kAlertLineSlack = 2;

// Lets a line break anywhere inside a name: a zero-width space between its characters, which the
// label shows as nothing.
constexpr QChar kBreakAnywhere(0x200B);

int alertLineWidth(const QWidget *parent) {
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return kAlertMaxLineWidth;
    const int share = int(screen->availableGeometry().width() * kAlertScreenShare);
    return std::clamp(share, kAlertMinLineWidth, kAlertMaxLineWidth);
}

// A line that is a file's path is broken only after its separators, never inside a name, as the
// box's own wrapping would (at a hyphen, or anywhere in a long name). Each line holds as many
// folders as fit.
QString withPathsWrapped(const QString &text, const QFontMetrics &metrics, int lineWidth) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!line.startsWith(QLatin1Char('/')) || metrics.horizontalAdvance(line) <= lineWidth)
            continue;
        QStringList wrapped;
        QString current;
        qsizetype start = 0;
        while (start < line.size()) {
            const qsizetype separator = line.indexOf(QLatin1Char('/'), start);
            const qsizetype end = separator < 0 ? line.size() : separator + 1;
            const QString part = line.mid(start, end - start);
            if (!current.isEmpty() && metrics.horizontalAdvance(current + part) > lineWidth) {
                wrapped.append(current);
                current.clear();
            }
            current += part;
            start = end;
        }
        if (!current.isEmpty())
            wrapped.append(current);
        line = wrapped.join(QLatin1Char('\n'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The answer to a request folded into a panel already open: a cancel, after the call, as a panel's.
template <typename Answer> void answerLater(std::function<void(Answer)> done, Answer cancelled) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done = std::move(done), cancelled] { done(cancelled); },
        Qt::QueuedConnection);
}

// A run without a space that is wider than a line (a long file name with no separator in it) may
// break anywhere, between any two of its characters; the label would otherwise run it past its
// edge. Runs that fit are left as they are.
QString withLongRunsBreakable(const QString &text, const QFontMetrics &metrics, int lineWidth) {
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        const bool space = text.at(start).isSpace();
        while (end < text.size() && text.at(end).isSpace() == space)
            ++end;
        const QString run = text.mid(start, end - start);
        if (space || metrics.horizontalAdvance(run) <= lineWidth) {
            result += run;
        } else {
            // Between whole characters only: a letter with its accent or a surrogate pair stays one.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
                if (from > 0)
                    result += kBreakAnywhere;
                result += run.mid(from, to - from);
                from = to;
            }
        }
        start = end;
    }
    return result;
}

} // namespace

QtDialogs::QtDialogs(QWidget *parent)
    : m_parent(parent)
    , m_lastFolder(std::make_shared<QString>(QDir::homePath())) {}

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
    auto dialog = std::make_unique<QFileDialog>(m_parent.data(), request.title, *m_lastFolder);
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
    auto dialog = std::make_unique<QFileDialog>(m_parent.data(), request.title, *m_lastFolder);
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
    const QFontMetrics metrics = box->fontMetrics();
    const int lineWidth = alertLineWidth(m_parent.data());
    const QString text =
        withLongRunsBreakable(withPathsWrapped(request.text, metrics, lineWidth), metrics, lineWidth);
    box->setInformativeText(text);
    // The box on its own is only as wide as its title and wraps the text to that, a short path
    // over two lines. It is made as wide as the text's longest line instead, up to the line width;
    // lines that all fit are then shown whole, never wrapped again at a hyphen inside a name.
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setMinimumWidth(std::min(widest + kAlertLineSlack, lineWidth));
        label->setWordWrap(widest + kAlertLineSlack > lineWidth);
    }
    // Never so narrow that the window manager cuts the window's title short.
    if (auto *title = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        title->setMinimumWidth(kAlertMinLineWidth);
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

template <typename Request>
bool QtDialogs::raiseShown(std::vector<ShownPanel<Request>> &shown, const Request &request) {
    // A panel that has finished is hidden at once and deleted a little later.
    std::erase_if(
        shown, [](const ShownPanel<Request> &panel) { return !panel.dialog || !panel.dialog->isVisible(); });
    for (const ShownPanel<Request> &panel : shown) {
        if (!(panel.request == request))
            continue;
        QFileDialog *dialog = panel.dialog;
        dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
        dialog->raise();
        dialog->activateWindow();
        return true;
    }
    return false;
}

QFileDialog *QtDialogs::showPanel(std::unique_ptr<QFileDialog> panel,
                                  std::function<void(std::optional<QStringList>)> done) {
    QFileDialog *dialog = panel.release();
    dialog->setModal(false);
    dialog->setWindowModality(Qt::NonModal);
    // The files as the dialog confirms them, taken before it closes.
    auto chosen = std::make_shared<QStringList>();
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen](const QStringList &files) { *chosen = files; });
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, chosen, lastFolder = m_lastFolder, done = std::move(done)](int result) {
                         dialog->deleteLater();
                         std::optional<QStringList> answer;
                         if (result == QDialog::Accepted && !chosen->isEmpty()) {
                             answer = QStringList();
                             for (const QString &file : std::as_const(*chosen))
                                 answer->append(QFileInfo(file).absoluteFilePath());
                             *lastFolder = QFileInfo(answer->first()).absolutePath();
                         }
                         // After the dialog has finished closing: the completion may ask a modal
                         // question (a PDF's import), which must not run inside the dialog's button.
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(), [done, answer] { done(answer); },
                             Qt::QueuedConnection);
                     });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void QtDialogs::runSavePanel(const platform::SavePanelRequest &request,
                             std::function<void(std::optional<QString>)> done) {
    if (raiseShown(m_shownSavePanels, request)) {
        answerLater(std::move(done), std::optional<QString>());
        return;
    }
    QFileDialog *dialog =
        showPanel(makeSavePanel(request), [done = std::move(done)](std::optional<QStringList> files) {
            done(files ? std::optional<QString>(files->first()) : std::nullopt);
        });
    m_shownSavePanels.push_back({request, dialog});
}

void QtDialogs::runOpenPanel(const platform::OpenPanelRequest &request,
                             std::function<void(QStringList)> done) {
    if (raiseShown(m_shownOpenPanels, request)) {
        answerLater(std::move(done), QStringList());
        return;
    }
    QFileDialog *dialog =
        showPanel(makeOpenPanel(request), [done = std::move(done)](std::optional<QStringList> files) {
            done(files.value_or(QStringList()));
        });
    m_shownOpenPanels.push_back({request, dialog});
}

void QtDialogs::closeSavePanel(const platform::SavePanelRequest &request) {
    for (const ShownPanel<platform::SavePanelRequest> &panel : m_shownSavePanels)
        // A panel already finished has given its answer, or is about to: it is not answered twice.
        if (panel.dialog && panel.dialog->isVisible() && panel.request == request)
            panel.dialog->reject();
}

int QtDialogs::runAlert(const platform::AlertRequest &request) {
    std::unique_ptr<QMessageBox> box = makeAlert(request);
    box->exec();
    QAbstractButton *pressed = box->clickedButton();
    return pressed ? pressed->property("alertIndex").toInt() : -1;
}
