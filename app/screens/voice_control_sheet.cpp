#include "voice_control_sheet.h"

#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "slots/voice_sheet_controller.h"

namespace kv {

VoiceControlSheet::VoiceControlSheet(bool holdToTalk, VoiceSheetController* controller, QWidget* parent)
    : QWidget(parent), m_holdToTalk(holdToTalk), m_controller(controller) {
    setObjectName("voice_control_sheet");
    setMinimumHeight(260);
    if (controller)
        connect(controller, &VoiceSheetController::changed, this, &VoiceControlSheet::onControllerChanged);
}

void VoiceControlSheet::onControllerChanged() {
    if (!isVisible() || !m_controller) return;
    if (m_controller->releaseRequested() && m_holdToTalk) m_holdToTalk = false;
}

void showVoiceControlSheet(QWidget* context, bool holdToTalk, VoiceSheetController* controller) {
    Haptics::mediumImpact();
    BottomSheet::show(context, new VoiceControlSheet(holdToTalk, controller), 560);
}

} // namespace kv
