#pragma once

#include "audio/SettingRange.h"

#include <QColor>
#include <QDialog>

class VideoEditorViewModel;
class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;

// The audio settings: the silences before and after the music, the fade between pages and the
// volume boost, with the loudness of the recording against the target for online video, and
// "Alkalmaz", which rebuilds the processed audio.
//
// The sheet keeps no copy of the settings: each slider writes the state object as it moves (so a
// change stays whichever way the sheet is closed), and everything shown is read back from the state
// object after each change. Closing it, by any of its controls, sets showAudioSettings back to
// false; the view that presents it watches that flag.
//
// It opens at 520 × 780 where the screen has room for that, and otherwise at what the screen's free
// area holds; the user may resize it. The header and the buttons always show, and the settings
// between them scroll when they do not fit.
class AudioSettingsSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kPreferredSize{520, 780};

    AudioSettingsSheet(VideoEditorViewModel &vm, QWidget *parent = nullptr);

    QSize sizeHint() const override { return kPreferredSize; }

    // The value texts of the cards: "%.1f mp", "Ki" for no fade, the whole per cent.
    static QString secondsText(double seconds);
    static QString fadeText(double seconds);
    static QString percentText(double percent);
    static QString levelText(double dB);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    // The sheet closes only through its three controls: Escape, which a dialog takes as cancel,
    // does nothing here.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One slider over a setting's range in its equal steps, shown as whole positions.
    struct SliderBinding {
        QSlider *slider = nullptr;
        QLabel *value = nullptr;
        audio::SettingRange range;
        double (VideoEditorViewModel::*get)() const = nullptr;
        void (VideoEditorViewModel::*set)(double) = nullptr;
        QString (*text)(double) = nullptr;

        // Positions per unit of the value (2 for steps of 0.5).
        double stepsPerUnit() const { return 1.0 / range.step; }
    };

    // The slider's end captions are its range's ends, followed by the unit given.
    QWidget *makeCard(QWidget *parent, const QString &name, const QColor &color, const QString &symbol,
                      const QString &label, SliderBinding &binding, const QString &captionUnit = QString());
    // Sizes the sheet for the screen of the window it opens over.
    void fitToScreen();
    void bind(SliderBinding &binding);
    void sync();
    void apply();

    VideoEditorViewModel &m_vm;
    bool m_syncing = false;
    bool m_fitted = false;

    SliderBinding m_startSilence;
    SliderBinding m_endSilence;
    SliderBinding m_transition;
    SliderBinding m_volume;

    QColor m_verdictColor; // as last shown; invalid before the first sync
    QLabel *m_verdictSymbol = nullptr;
    QLabel *m_verdictText = nullptr;
    QWidget *m_comparisonRow = nullptr;
    QLabel *m_measuredLevel = nullptr;
    QLabel *m_boostedLevel = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_applyButton = nullptr;
    QAbstractButton *m_closeButton = nullptr;
};
