#pragma once

#include <QPointer>
#include <QWidget>

namespace kv {

class VoiceSheetController;

/// The voice control sheet. It listens to the controller it was given: a release request while
/// it is in hold-to-talk mode ends that mode (and, once speech input exists, executes what it
/// heard). Until voice input is built the sheet shows nothing else.
class VoiceControlSheet : public QWidget {
    Q_OBJECT
public:
    VoiceControlSheet(bool holdToTalk, VoiceSheetController* controller, QWidget* parent = nullptr);
    bool holdToTalk() const { return m_holdToTalk; }

private:
    void onControllerChanged();
    bool m_holdToTalk;
    QPointer<VoiceSheetController> m_controller;
};

/// Gives a medium haptic impact and opens the voice control sheet as a modal bottom sheet over
/// the window of `context`; returns at once.
void showVoiceControlSheet(QWidget* context, bool holdToTalk = false,
                           VoiceSheetController* controller = nullptr);

} // namespace kv
