#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class ProgressSpinner;
class VideoEditorViewModel;

// The modal progress card over the whole window while a project is saved or a video exported:
// a dimming layer that takes every pointer event, and a card with a spinner, the title, a bar of
// savingProgress and the detail text. It shows and hides itself with isSavingProject.
class ProgressOverlay : public QWidget {
    Q_OBJECT

public:
    static inline const QString kTitle = QStringLiteral("Export folyamatban...");

    explicit ProgressOverlay(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    // Reads the editor again: visibility, bar and detail text.
    void sync();

    // savingProgressText when there is one, else the whole per cent done, truncated ("99%" for 0.999).
    static QString detailText(const QString &progressText, double progress);

    QWidget *card() const { return m_card; }
    QString title() const;
    QString shownDetail() const;
    int barValue() const; // per mille

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The editor beneath gets no pointer input while the card shows.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void placeCard();

    VideoEditorViewModel &m_vm;
    QWidget *m_card;
    QWidget *m_spinnerSlot;
    ProgressSpinner *m_spinner;
    QLabel *m_title;
    QProgressBar *m_bar;
    QLabel *m_detail;
};
