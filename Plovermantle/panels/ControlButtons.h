#pragma once

#include "model/VideoFormat.h"

#include <QWidget>

class VideoEditorViewModel;
class ControlButton;
class MediaButton;
class SegmentedPicker;
class QLabel;

// The control bar under the waveform: the transport row (to the start, play/pause, stop, record,
// and the time and frame read-out), the page row (page turns while recording, a jump back while
// playing, page jumps at rest) and the output row (format, export frame rate, export).
//
// It holds no state of the editor: every button calls one operation of the state object, the two
// pickers write its published properties, and what the bar shows is read back from it after each
// change (objectWillChange comes before the store, so the bar re-reads on a queued call).
class ControlButtons : public QWidget {
    Q_OBJECT

public:
    explicit ControlButtons(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    // The clock text of the read-out: whole minutes and seconds, truncated ("%02d:%02d"; minutes
    // run past 59). A time that is not finite or below 0 reads 00:00.
    static QString timeString(double seconds);

    // As wide as the widest row the bar can show in any state (the output row, the three page
    // jumps, the transport with its read-out), each control at its full size: a bar given less
    // would cut captions, pickers and labels. As high as the rows shown now.
    QSize minimumSizeHint() const override;

private:
    void sync();
    void pickFormat(int segment);
    void pickExportFPS(int segment);

    VideoEditorViewModel &m_vm;

    MediaButton *m_jumpToStartButton;
    MediaButton *m_playPauseButton;
    MediaButton *m_stopButton;
    MediaButton *m_recordButton;
    QWidget *m_readout;
    QLabel *m_currentTimeLabel;
    QLabel *m_durationLabel;
    QLabel *m_frameLabel;

    QWidget *m_pageRow;
    QList<ControlButton *> m_recordingButtons;
    QList<ControlButton *> m_playingButtons;
    QList<ControlButton *> m_restButtons;

    QWidget *m_outputRow;
    SegmentedPicker *m_formatPicker;
    SegmentedPicker *m_fpsPicker;
    ControlButton *m_exportButton;

    // The format as last shown while the format picker was on screen: a change of it found there
    // re-places the pages once, whoever made it.
    VideoFormat m_shownFormat = VideoFormat::landscape;
    bool m_formatPickerShown = false;
};
