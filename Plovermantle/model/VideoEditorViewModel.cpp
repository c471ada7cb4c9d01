/*
 * Builds the editor with its page palette, an empty timeline and default services, and edits the
 * multi-selection in place, notifying observers before each edit.
 */
#include "model/VideoEditorViewModel.h"

#include "platform/ClockAudioPlayer.h"

namespace {
// The palette is returned whole because m_pageColors is const and can only be filled in the
// constructor's initialiser list.
std::array<QColor, 16> makePageColors() {
    static constexpr double kPalette[16][3] = {
        {0.91, 0.67, 0.67}, {0.67, 0.78, 0.91}, {0.70, 0.90, 0.78}, {0.99, 0.83, 0.67},
        {0.82, 0.72, 0.92}, {0.99, 0.74, 0.77}, {0.68, 0.86, 0.90}, {0.95, 0.89, 0.71},
        {0.78, 0.88, 0.79}, {0.86, 0.77, 0.86}, {0.87, 0.93, 0.82}, {0.84, 0.84, 0.97},
        {0.96, 0.85, 0.88}, {0.85, 0.91, 0.96}, {0.93, 0.95, 0.80}, {0.90, 0.82, 0.72},
    };
    std::array<QColor, 16> colors;
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = QColor::fromRgbF(float(kPalette[i][0]), float(kPalette[i][1]), float(kPalette[i][2]), 1.0f);
    return colors;
}
} // namespace

VideoEditorViewModel::VideoEditorViewModel(QObject *parent)
    : QObject(parent)
    , m_pageColors(makePageColors())
    , m_frameManager(std::make_shared<Frames>())
    , m_dialogs(std::make_shared<platform::ScriptedDialogs>())
    , m_audioPlayerFactory(platform::openAudioPlayer) {}

// Timers are owned here, so they die with the object: a tick can never reach a destroyed editor.
VideoEditorViewModel::~VideoEditorViewModel() = default;

void VideoEditorViewModel::insertSelectedImageIndex(qint64 index) {
    // Sent before the insert, so a directly connected slot still reads the old set; an index
    // already selected notifies too.
    emit objectWillChange();
    m_selectedImageIndices.insert(index);
}

void VideoEditorViewModel::removeSelectedImageIndex(qint64 index) {
    emit objectWillChange();
    // Erasing an index that is not selected leaves the set as it was, though the notification has
    // gone out.
    m_selectedImageIndices.erase(index);
}
