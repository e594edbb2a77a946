#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QMenu;
class QAction;
class QHBoxLayout;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kv {

class AiSheetConversationView;
class BottomSheet;
class PellumAiSheetState;
class ProviderContainer;

/// Opens the AI chat sheet over the window of `context`, working on the active chat session;
/// completes when the sheet has closed.
QCoro::Task<> showKalmoAiBottomSheet(ProviderContainer& container, QWidget* context);

/// The AI chat sheet: the frame (drag handle, header, resize strips on wide windows), the
/// conversation area, the context chips and the input card. Its state without widgets is a
/// `PellumAiSheetState`; the sheet only shows it and forwards the person's actions.
class PellumAiBottomSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kWidthKey = QStringLiteral("kalmo_vessa_ai_sheet_width");

    /// `topPadding`: the window's top inset as seen by the screen that opened the sheet.
    PellumAiBottomSheet(ProviderContainer& container, double topPadding, QWidget* parent = nullptr);
    ~PellumAiBottomSheet() override;

    PellumAiSheetState& state() { return *m_state; }
    AiSheetConversationView* conversation() const { return m_conversation; }
    /// The width the person chose (none: the default).
    std::optional<double> sheetWidth() const { return m_sheetWidth; }
    /// The sheet's width in a window `windowWidth` wide.
    int widthFor(int windowWidth) const;
    bool isResizing() const { return m_isResizing; }

    /// Sends the input field's text (or `text`, a suggestion, leaving the field as it is).
    void _sendMessage(std::optional<QString> text = std::nullopt);
    void _startNewChat();
    /// Opens the chat history stacked over the sheet.
    void _showHistoryModal();
    QCoro::Task<> _pickImage();
    QCoro::Task<> _pickDocument();
    /// Opens the model choice stacked over the sheet.
    void _showModelSelector();
    void _persistSheetWidth(double width);

    /// The sheet this view lives in, once shown.
    void attachTo(BottomSheet* sheet);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    class ResizeHandle;
    friend class ResizeHandle;

    QWidget* _buildDragHandle();
    QWidget* _buildHeader();
    QToolButton* _buildHeaderIconButton(const QString& icon, const QString& key);
    QWidget* _buildInputCard();
    /// The conversation area; the one place it is made.
    AiSheetConversationView* createConversationView();
    bool isNarrow() const;
    bool isDark() const;
    void refreshTexts();
    void refreshComposing();
    void refreshSendButton();
    void rebuildChips();
    void fitInputHeight();
    void placeHandles();
    void resizeStarted();
    void resizeMoved(double dx, bool left);
    void resizeEnded();
    void resizeCancelled();

    ProviderContainer& m_container;
    double m_topPadding;
    PellumAiSheetState* m_state;
    BottomSheet* m_sheet = nullptr;
    std::optional<double> m_sheetWidth;
    bool m_isResizing = false;
    bool m_sendShowsStop = false; ///< the send button shows the stop of a running turn
    std::optional<double> m_widthBeforeResize;

    QWidget* m_frame;
    QWidget* m_dragHandle;
    QWidget* m_header;
    QToolButton* m_historyButton;
    QToolButton* m_newChatButton;
    QLabel* m_title;
    AiSheetConversationView* m_conversation;
    QScrollArea* m_chips;
    QWidget* m_chipsRow;
    QWidget* m_card;
    QPlainTextEdit* m_input;
    QToolButton* m_attachButton;
    QMenu* m_attachMenu;
    QAction* m_imageAction;
    QAction* m_documentAction;
    QAction* m_noteAction;
    QAction* m_todosAction;
    QPushButton* m_modePill;
    QPushButton* m_organizePill;
    QPushButton* m_modelChip;
    QPushButton* m_sendButton;
    ResizeHandle* m_leftHandle;
    ResizeHandle* m_rightHandle;
    QWidget* m_failureStatus; ///< tells a reader a failed turn while the keyboard stays in the field
    QWidget* m_answerStatus;  ///< and an answer that arrived
};

} // namespace kv
