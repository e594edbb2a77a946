#pragma once

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kv {

class AgentUndoRecord;
class BusySpinner;
class ProviderContainer;
class WindowedRowList;
struct AgentMessage;

/// The full-height chat with the agent. The conversation lives in the agent session; the view
/// shows it (rows built only near the view), sends turns, switches the mode and opens the model
/// settings and the custom prompts.
class AiChatWorkspaceView : public QWidget {
    Q_OBJECT
public:
    explicit AiChatWorkspaceView(ProviderContainer& container, QWidget* parent = nullptr);
    ~AiChatWorkspaceView() override;

    /// Runs the send steps with `chipText`, or with the field's text when it is empty.
    void send(const QString& chipText = {});

    WindowedRowList* messageList() const { return m_list; }
    QPlainTextEdit* inputField() const { return m_input; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Shown {
        QString role;
        QString content;
        const AgentUndoRecord* undo = nullptr;
        qsizetype steps = 0;
        bool operator==(const Shown&) const = default;
    };

    void retranslate();
    void onSession();
    void rebuildEmptyState();
    void refreshInputBar();
    void scrollToBottomSoon();
    QWidget* buildRow(int index, QWidget* parent);
    QWidget* buildUserRow(int index, const AgentMessage& message, QWidget* parent);
    QWidget* buildAssistantRow(int index, const AgentMessage& message, QWidget* parent);
    QWidget* buildProgressRow(QWidget* parent);
    QWidget* buildApprovalCard(QWidget* parent);
    void undoFrom(int index);
    void fitInput();
    /// Lifts the input bar above the window's floating controls (the dock bar, the assistant's
    /// bubble) where they lie over the bottom of the view.
    void keepInputClearOfFloatingControls();

    ProviderContainer& m_container;
    QLabel* m_title;
    QLabel* m_subtitle;
    QToolButton* m_modelChip;
    QToolButton* m_newChat;
    QToolButton* m_clearChat;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    QVBoxLayout* m_emptyColumn;
    WindowedRowList* m_list;
    QWidget* m_inputBar;
    bool m_watchingFloatingControls = false;
    QToolButton* m_modePill;
    QPlainTextEdit* m_input;
    QToolButton* m_sendButton;
    BusySpinner* m_spinner;
    QList<Shown> m_shown;
    bool m_working = false;
    bool m_waiting = false;
    bool m_pending = false;
    QWidget* m_status = nullptr; ///< tells a reader of a question arriving
    /// The list keeps its end in view as rows grow and are rebuilt: from a send (or regenerate,
    /// or an approval card arriving) until the person scrolls up.
    bool m_follow = false;
    int m_lastScroll = 0;
};

} // namespace kv
