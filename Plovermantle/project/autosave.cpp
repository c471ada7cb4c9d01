#include "model/VideoEditorViewModel.h"

void VideoEditorViewModel::scheduleAutoSave() { ++m_autoSaveRequestCount; }
