#pragma once

#include <QColor>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <optional>

class AddPagesButton;
class ColorWell;
class ImageListView;
class MergeButton;
class QLabel;
class QScrollArea;
class QScrollBar;
class QSlider;
class VideoEditorViewModel;

// The left pane of the main window: a header with the title, the fill colour well and the zoom
// slider; the scrolling column of page rows; the merge button while two or more pages are
// multi-selected; and the button that adds pages, which also takes dropped image and PDF files.
//
// Everything it shows comes from the state object; its own state is the zoom, the dragged row and
// the drop highlight. It follows the state object through objectWillChange, which comes before the
// change, so it catches up in one queued step after a burst of changes.
class ImageSidebarView : public QWidget {
    Q_OBJECT

public:
    explicit ImageSidebarView(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    double thumbnailScale() const;
    void setThumbnailScale(double scale);
    const std::optional<QUuid> &draggedItem() const;

    ImageListView *imageList() const { return m_list; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    // The scroll bar shown over the list's right edge while the rows are taller than the list; the
    // scroll area's own (scrollArea()->verticalScrollBar()) is hidden and holds the position.
    QScrollBar *overlayScrollBar() const { return m_overlayScrollBar; }
    MergeButton *mergeButton() const { return m_mergeButton; }
    AddPagesButton *addButton() const { return m_addButton; }
    ColorWell *colorWell() const { return m_colorWell; }
    QSlider *zoomSlider() const { return m_zoomSlider; }

    // Dropped files: each URL goes to the page import on the main queue, in the order given; the
    // drop counts as taken whatever the files turn out to be.
    bool handleDrop(const QList<QUrl> &urls);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    // The open panel for pages; the chosen files go to the page import in the panel's order.
    void selectImages();
    // Files go to the page import one after another: a PDF by its extension, in any case, to the
    // PDF import, everything else to the image import. A PDF's question is a modal alert whose
    // event loop may deliver the next drop; that file waits until the question is answered.
    void routeFiles(const QStringList &paths);
    void routeFile(const QString &path);
    void sync();
    void scrollToPage(qint64 index);
    void syncOverlayScrollBar();

    VideoEditorViewModel &m_viewModel;
    ImageListView *m_list = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QScrollBar *m_overlayScrollBar = nullptr;
    QWidget *m_mergeRow = nullptr;
    MergeButton *m_mergeButton = nullptr;
    AddPagesButton *m_addButton = nullptr;
    ColorWell *m_colorWell = nullptr;
    QSlider *m_zoomSlider = nullptr;

    QStringList m_filesToRoute;
    bool m_isRouting = false;
    // What the last sync saw, to act on changes only: the fill colour goes to the timeline, a new
    // selection scrolls its row into the middle.
    QColor m_lastFillColor;
    std::optional<qint64> m_lastSelection;
};
