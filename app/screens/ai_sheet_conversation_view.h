#pragma once

#include "models/ai_session.h"
#include "utils/split_thinking_content.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace kv {

class AiThinkingSection;
class AppStrings;
class AiAnswerView;
class LiveRedrawPacer;
class PellumAiSheetState;
class ProviderContainer;
class WindowedRowList;
struct AIAttachment;

/// The conversation of the AI sheet: the empty state with its suggestions, or the active session's
/// messages as bubbles (attachments, reasoning, answer, action bar) and, while a turn answers the
/// active session, the live bubble. Only the rows near the view have widgets; a row's height is
/// measured once per width. A streamed piece redraws only the live bubble, at most once per
/// frame; reasoning sections keep their expanded state by message index.
class AiSheetConversationView : public QWidget {
    Q_OBJECT
public:
    /// `sendSuggestion` sends a suggestion's label as the message.
    AiSheetConversationView(ProviderContainer& container, PellumAiSheetState& state,
                            std::function<void(const QString&)> sendSuggestion, QWidget* parent = nullptr);
    ~AiSheetConversationView() override;

    /// After the next frame, scrolls the list to its end over 220 ms; the list then follows new
    /// content until the person scrolls up.
    void scrollToBottom();
    /// How often the live bubble has been drawn.
    int liveRedraws() const { return m_liveRedraws; }
    /// How many rows of stored messages have been built since the view was made.
    int builtMessageRows() const { return m_builtMessageRows; }
    /// How many live bubbles have been built since the view was made.
    int builtLiveRows() const { return m_builtLiveRows; }
    /// How many characters of the running turn's answer the live bubble has read so far.
    qsizetype liveCharsRead() const { return m_liveCharsRead; }
    WindowedRowList* messageList() const { return m_list; }
    bool showsEmptyState() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    class MessageRow;

    /// Brings the rows in line with the sessions and the turn.
    void sync();
    void rebuildEmptyState();
    void scheduleLiveRedraw();
    void redrawLive();
    /// Shows the live fields in the live bubble, when it is built.
    void fillLive();
    void refreshActionBars();
    QWidget* buildRow(int index, QWidget* parent);
    QWidget* buildMessageRow(int index, QWidget* parent);
    QWidget* buildLiveRow(QWidget* parent);
    /// Makes the live row the row of the stored message `index` (the turn's answer), in place.
    void finishLiveRow(int index);
    /// Keeps `section`'s expanded state as message `index`'s.
    void keepExpanded(AiThinkingSection* section, int index);
    /// Adds the undo chip of the agent turn that answered with message `index`, when it offers one.
    void addUndoChip(MessageRow* row, int index, const AppStrings& s);
    /// Shows the approval card while a question waits for the person, below the conversation.
    void refreshApproval();
    /// The rows whose undo chip comes or goes are built again.
    void onUndoChanged();
    /// Adds the copy and regenerate bar under `row`, for message `index` showing `content`.
    void addActionBar(MessageRow* row, int index, const QString& content, const AppStrings& s);
    QWidget* buildAttachment(const AIAttachment& attachment, const QString& key, QWidget* parent);
    QPixmap thumbnail(const AIAttachment& attachment);
    void showPicture(const AIAttachment& attachment);

    ProviderContainer& m_container;
    PellumAiSheetState& m_state;
    std::function<void(const QString&)> m_sendSuggestion;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    QVBoxLayout* m_emptyColumn;
    WindowedRowList* m_list;

    /// What the rows show: the session, its messages, whether the live row and the regenerate
    /// buttons are on.
    QString m_sessionId;
    QList<AIMessage> m_shown;
    bool m_liveShown = false;
    bool m_generating = false;
    QSet<int> m_expanded;
    bool m_liveExpanded = false;
    bool m_follow = true;
    int m_lastScroll = 0;
    QHash<QString, QPixmap> m_thumbnails;
    /// Where the approval card shows, and the card while a question waits.
    QWidget* m_approvalHost;
    QPointer<QWidget> m_approvalCard;
    /// Tells a reader of a question arriving and of an undo's outcome, which show away from the
    /// keyboard.
    QWidget* m_status = nullptr;
    /// The message whose row offers the undo chip, -1 when none.
    int m_undoIndex = -1;

    QPointer<MessageRow> m_liveRow;
    QPointer<AiThinkingSection> m_liveThinking;
    QPointer<AiAnswerView> m_liveAnswer;
    /// How much of the answer the live bubble has taken in, and what it makes of it so far.
    qsizetype m_liveScanned = 0;
    StreamedThinkingSplit m_liveSplit;
    qsizetype m_liveThinkingRead = 0; ///< how much of the reasoning the live bubble shows
    QPointer<QLabel> m_liveStatus;
    QPointer<QWidget> m_liveStatusRow;
    LiveRedrawPacer* m_livePacer;
    int m_liveRedraws = 0;
    int m_builtMessageRows = 0;
    int m_builtLiveRows = 0;
    qsizetype m_liveCharsRead = 0;
};

} // namespace kv
