#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace kv {

class ProviderContainer;
class PellumAiSheetState;

/// The conversation area of the AI sheet: the active session's messages as plain text and, while
/// a turn answers the active session, the live bubble (status line, answer so far, Stop). Live
/// changes are drawn at most once per frame.
class AiSheetConversationView : public QWidget {
    Q_OBJECT
public:
    AiSheetConversationView(ProviderContainer& container, PellumAiSheetState& state, QWidget* parent = nullptr);

    /// After the next frame, scrolls the list to its end over 220 ms.
    void scrollToBottom();
    /// How often the live bubble has been drawn.
    int liveRedraws() const { return m_liveRedraws; }

private:
    void rebuildMessages();
    void scheduleLiveRedraw();
    void redrawLive();

    ProviderContainer& m_container;
    PellumAiSheetState& m_state;
    QListWidget* m_list;
    QWidget* m_bubble;
    QLabel* m_status;
    QLabel* m_answer;
    QPushButton* m_stop;
    QTimer* m_liveTimer;
    QElapsedTimer m_sinceRedraw;
    int m_liveRedraws = 0;
};

} // namespace kv
