/*
 * Latches a release request, setting the flag before listeners are told.
 */
#include "voice_sheet_controller.h"

namespace kv {

void VoiceSheetController::requestReleaseExecute() {
    if (m_releaseRequested) return;
    m_releaseRequested = true;
    emit changed();
}

} // namespace kv
