/*
 * Shows the agent conversation page: a header, a stack holding either an empty state or the
 * message list, and an input bar. The session, mode, prompts, configuration and strings live in
 * providers; the view listens to them and copies into its own fields only what it needs to spot
 * changes. Text goes out through `send`, and the resulting session changes come back through
 * `onSession`, which decides which rows are stale and how many there are, after which the list
 * calls `buildRow` for them. Rows are thus built from the current state and thrown away, not
 * updated in place. `m_follow` ties the scrolling code together: while it is true the list keeps
 * to its end.
 */
#include "plugins/ai_chat/ai_chat_workspace_view.h"

#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/dialogs.h"
#include "platform/floating_controls.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/ai_chat/action_steps_capsule.h"
#include "plugins/ai_chat/core/agent_chat_rules.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/agent_session_provider.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/ai_custom_prompts_dialog.h"
#include "screens/ai_settings_dialog.h"
#include "services/agent/agent_tool_titles.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/ai_answer_view.h"
#include "widgets/ai_message_action_bar.h"
#include "widgets/busy_spinner.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/windowed_row_list.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Used both for solid fills and, through `withOpacity`, for tints, so changing it recolours chips,
// borders and the agent mode pill together. Style sheets that spell out #6366F1 do not follow it.
const QColor kAccent(0xFF6366F1);
const QColor kChatBlue(0xFF0EA5E9);

/// The input bar's own room below it.
constexpr int kInputBarBottom = 12;
/// Floating controls whose top lies this far above the view's bottom edge or lower lift the input
/// bar; ones higher up (a bubble dragged up) are passed by.
constexpr int kFloatingBand = 160;

// Reads the strings at the time of the call and returns them by value, so a builder can keep its
// copy through a whole row.
AppStrings stringsOf(ProviderContainer& c) { return c.read(stringsProvider).value(); }

// The icon is not drawn here, only its name is kept in the `kvIcon` property: its colour depends
// on the palette, so `retranslate` draws it, and draws it again when the palette changes.
QToolButton* headerButton(const QString& icon, QWidget* parent, const QString& key) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIconSize(QSize(20, 20));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("kvIcon", icon);
    return b;
}

// `color` reaches only the text; fill, border, hover and focus are tints of `kAccent` whatever is
// passed. The tints are written with `HexArgb` because a plain `name()` would drop their alpha and
// make them opaque.
QString chipStyle(const QColor& color, bool dark) {
    return QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 14px; padding: 5px 12px; }"
                          "QToolButton:hover { background: %4; } QToolButton:focus { border: 2px solid %5; }")
        .arg(color.name(QColor::HexArgb), withOpacity(kAccent, dark ? 0.12 : 0.06).name(QColor::HexArgb),
             withOpacity(kAccent, 0.25).name(QColor::HexArgb), withOpacity(kAccent, dark ? 0.2 : 0.12).name(QColor::HexArgb),
             kAccent.name());
}

/// A message row: the bubble over its action bar.
class MessageRow : public QWidget {
public:
    using QWidget::QWidget;
    // Wrapped text makes a row's height depend on its width, so the row has to announce this
    // itself and pass the question on to its layout.
    bool hasHeightForWidth() const override { return true; }
    // Needs a layout to be installed already. The row builders set one before they return, and for
    // the approval card `fillAgentApprovalCard` does it.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }
};

/// A wrapping label placed centred in a column wider than itself. The column asks for its height
/// at the column's width, but the label is laid out at most as wide as its own preferred width (and
/// its maximum): the height it answers is that of the width it really gets, so no line is cut.
class CentredWrappedLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int w) const override {
        // In a column 800 wide, with a maximum of 520 and a preferred width of 400, the answer is
        // the height at 400. The height at 800 could be a line too short for the text.
        return QLabel::heightForWidth(std::min({w, maximumWidth(), sizeHint().width()}));
    }
};

} // namespace

// Builds the widgets once, then subscribes to the providers, then fills everything from the
// current state. The order matters: `retranslate` ends in `rebuildEmptyState`, which needs
// `m_emptyColumn`, and `onSession` needs the list's factory and both pages of the stack. `m_empty`
// and `m_list` are made without a parent and get one when the scroll area and the stack take them.
AiChatWorkspaceView::AiChatWorkspaceView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_title(new QLabel(this)), m_subtitle(new QLabel(this)),
      m_modelChip(new QToolButton(this)),
      m_newChat(headerButton(QStringLiteral("add_comment"), this, QStringLiteral("agent_new_chat_btn"))),
      m_clearChat(
          headerButton(QStringLiteral("delete_outline"), this, QStringLiteral("agent_clear_chat_btn"))),
      m_stack(new QStackedWidget(this)), m_empty(new QWidget), m_emptyColumn(nullptr),
      m_list(new WindowedRowList), m_inputBar(new QWidget(this)), m_modePill(new QToolButton(this)),
      m_input(new QPlainTextEdit(this)), m_sendButton(new QToolButton(this)),
      m_spinner(new BusySpinner(20, this)) {
    setObjectName(QStringLiteral("ai_chat_workspace_view"));
    // Kept for the whole life of the view, since `onSession` uses it to tell a screen reader about
    // an approval request without moving the focus.
    m_status = makeStatusAnnouncer(this, QStringLiteral("agent_status"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header
    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 12, 12, 10);
    h->setSpacing(10);
    auto* badge = new QLabel(header);
    badge->setFixedSize(34, 34);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(MaterialIcon::pixmap(QStringLiteral("psychology"), Qt::white, 20, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #6366F1, stop:1 #A855F7); border-radius: 10px;"));
    h->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title->setTextFormat(Qt::PlainText);
    setScaledFont(m_title, 16, QFont::DemiBold);
    m_modelChip->setObjectName(QStringLiteral("agent_model_chip"));
    m_modelChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_modelChip->setIcon(MaterialIcon::icon(QStringLiteral("circle"), QColor(0xFF22C55E), 8));
    m_modelChip->setIconSize(QSize(8, 8));
    m_modelChip->setFocusPolicy(Qt::StrongFocus);
    m_modelChip->setCursor(Qt::PointingHandCursor);
    setScaledFont(m_modelChip, 11.5, QFont::Medium);
    connect(m_modelChip, &QToolButton::clicked, this, [this] {
        fireAndForget(AISettingsDialog::present(m_container, 0, window()));
    });
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_modelChip);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    m_subtitle->setTextFormat(Qt::PlainText);
    setScaledFont(m_subtitle, 11.5);
    titles->addWidget(m_subtitle);
    h->addLayout(titles, 1);
    h->addWidget(m_newChat);
    h->addWidget(m_clearChat);
    // Both buttons do the same thing, clearing the session's history; only icon and wording
    // differ. The view itself changes through `onSession` once the session reports its new state.
    for (QToolButton* b : {m_newChat, m_clearChat})
        connect(b, &QToolButton::clicked, this, [this] { m_container.read(agentSessionProvider).clearHistory(); });
    column->addWidget(header);

    // Conversation
    auto* emptyScroll = new QScrollArea;
    emptyScroll->setWidgetResizable(true);
    emptyScroll->setFrameShape(QFrame::NoFrame);
    emptyScroll->setWidget(m_empty);
    m_empty->setObjectName(QStringLiteral("agent_empty_state"));
    m_emptyColumn = new QVBoxLayout(m_empty);
    m_emptyColumn->setContentsMargins(32, 32, 32, 32);
    m_emptyColumn->setSpacing(12);
    // Page 0 of the stack; the list added further down is page 1. `onSession` switches by these
    // numbers, so the two must be added in this order.
    m_stack->addWidget(emptyScroll);
    m_list->setObjectName(QStringLiteral("agent_message_list"));
    m_list->setRowMargins(16, 12, 16, 12);
    // Rows are made on demand from the session state of that moment. A built row does not notice
    // later changes, so whoever changes what a row shows must invalidate it.
    m_list->setFactory([this](int index, QWidget* p) { return buildRow(index, p); });
    // A guess at the height of a row not built yet: 56 for the surroundings plus 22 a line, at
    // about 8 pixels a character. With 200 characters at width 480 that is 200 * 8 / 400 = 4, so
    // 56 + 22 * 5 = 166. The progress row and the approval card, whose index lies past the
    // messages, get a flat 80. The `max` guards against dividing by zero or less in a very narrow
    // list.
    m_list->setEstimate([this](int index, int width) {
        const AgentSessionState& s = m_container.read(agentSessionProvider).state();
        if (index >= s.messages.size()) return 80;
        const int chars = int(s.messages[index].content.size());
        return 56 + 22 * (1 + chars * 8 / std::max(1, width - 80));
    });
    QScrollBar* listBar = m_list->verticalScrollBar();
    // With a maximum of 1000, a value of 996 or more counts as the end. If the list then grows to
    // 1400 while the value stays at 1000, following goes on because the value did not drop; a move
    // up to 900 ends it.
    connect(listBar, &QScrollBar::valueChanged, this, [this, listBar](int value) {
        // Following ends when the view moves up (the person scrolled); the list growing while it
        // keeps to its end does not end it, and scrolling back to the end starts it again.
        m_follow = value >= listBar->maximum() - 4 || (m_follow && value >= m_lastScroll);
        // Must come after the test above, which compares the new value with the previous one.
        m_lastScroll = value;
    });
    m_list->setKeepsToEnd([this] { return m_follow; });
    connect(listBar, &QScrollBar::rangeChanged, this, [this, listBar] {
        // Out of the list's own layout pass: the rows are placed for the new value.
        if (m_follow)
            QTimer::singleShot(0, this, [this, listBar] {
                // Asked again because the person may have scrolled up between the range change and
                // this later turn of the event loop; the maximum is also read afresh.
                if (m_follow) listBar->setValue(listBar->maximum());
            });
    });
    m_stack->addWidget(m_list);
    column->addWidget(m_stack, 1);

    // Input bar
    auto* b = new QHBoxLayout(m_inputBar);
    b->setContentsMargins(12, 8, 12, kInputBarBottom);
    b->setSpacing(8);
    m_modePill->setObjectName(QStringLiteral("agent_mode_pill"));
    m_modePill->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_modePill->setFocusPolicy(Qt::StrongFocus);
    m_modePill->setCursor(Qt::PointingHandCursor);
    setScaledFont(m_modePill, 12, QFont::DemiBold);
    // Only asks the provider to switch. The pill changes its look when the `aiModeProvider`
    // listener runs `refreshInputBar`.
    connect(m_modePill, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        fireAndForget(m_container.read(aiModeProvider).toggleMode());
    });
    m_input->setObjectName(QStringLiteral("agent_input_field"));
    // Tab leaves the field instead of typing a tab character, so the keyboard can reach the send
    // button.
    m_input->setTabChangesFocus(true);
    // Lets `eventFilter` see Enter before the text edit turns it into a line break.
    m_input->installEventFilter(this);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setScaledFont(m_input, 14);
    connect(m_input, &QPlainTextEdit::textChanged, this, &AiChatWorkspaceView::fitInput);
    m_sendButton->setObjectName(QStringLiteral("agent_send_btn"));
    m_sendButton->setIcon(MaterialIcon::icon(QStringLiteral("arrow_upward"), Qt::white, 18));
    m_sendButton->setFixedSize(34, 34);
    m_sendButton->setFocusPolicy(Qt::StrongFocus);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setStyleSheet(QStringLiteral("QToolButton { background: #6366F1; border-radius: 17px; border: none; }"
                                               "QToolButton:focus { border: 2px solid #312E81; }"));
    connect(m_sendButton, &QToolButton::clicked, this, [this] { send(); });
    b->addWidget(m_modePill, 0, Qt::AlignBottom);
    b->addWidget(m_input, 1, Qt::AlignBottom);
    b->addWidget(m_sendButton, 0, Qt::AlignBottom);
    // Shares the send button's place in the bar: `refreshInputBar` shows exactly one of the two.
    b->addWidget(m_spinner, 0, Qt::AlignBottom);
    column->addWidget(m_inputBar);
    // The page's own field and buttons: a snack bar floats above them rather than on them.
    for (QWidget* w : std::initializer_list<QWidget*>{m_modePill, m_input, m_sendButton})
        keepClearOfBars(w);
    // The field and buttons were created in another order than they are read in, so the path pill,
    // field, send button is set explicitly.
    setTabOrder(m_modePill, m_input);
    setTabOrder(m_input, m_sendButton);

    Ref ref(container);
    ref.listen(agentSessionProvider, this, [this] { onSession(); });
    ref.listen(aiModeProvider, this, [this] { refreshInputBar(); });
    ref.listen(aiConfigProvider, this, [this] {
        m_modelChip->setText(m_container.read(aiConfigProvider).state().modelName);
    });
    ref.listen(aiCustomPromptsProvider, this, [this] { rebuildEmptyState(); });
    // Built rows hold the strings they were made with, so a change of language has to throw all of
    // them away, not just relabel the header and the input bar.
    ref.listen(stringsProvider, this, [this] {
        retranslate();
        m_list->invalidateAll();
        m_list->relayout();
    });
    m_modelChip->setText(m_container.read(aiConfigProvider).state().modelName);
    retranslate();
    // The first call compares against an empty `m_shown`, so a conversation that already exists
    // when the view opens is taken over in full.
    onSession();
    fitInput();
}

AiChatWorkspaceView::~AiChatWorkspaceView() = default;

// Sets the texts and also the colours that are worked out from the palette, which is why
// `changeEvent` calls it as well as the strings listener. It covers the fixed parts and the empty
// state only; callers that need new message rows invalidate the list themselves.
void AiChatWorkspaceView::retranslate() {
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    const QColor text = palette().color(QPalette::WindowText);
    m_title->setText(s.agentWorkspaceTitle());
    m_subtitle->setText(s.agentWorkspaceSubtitle());
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.55).name(QColor::HexArgb)));
    m_newChat->setToolTip(s.agentNewChat());
    m_newChat->setAccessibleName(s.agentNewChat());
    m_clearChat->setToolTip(s.agentClearChat());
    m_clearChat->setAccessibleName(s.agentClearChat());
    for (QToolButton* button : {m_newChat, m_clearChat})
        button->setIcon(MaterialIcon::icon(button->property("kvIcon").toString(), withOpacity(text, 0.7), 20));
    m_modelChip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 10px; padding: 2px 8px; color: %2; }"
                                              "QToolButton:focus { border: 2px solid #6366F1; }")
                                   .arg(withOpacity(text, 0.15).name(QColor::HexArgb), withOpacity(text, 0.75).name(QColor::HexArgb)));
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 6px 8px; background: %2; }"
                                          "QPlainTextEdit:focus { border: 1px solid #6366F1; }")
                               .arg(withOpacity(text, 0.15).name(QColor::HexArgb),
                                    dark ? QStringLiteral("#1F2030") : QStringLiteral("#FFFFFF")));
    refreshInputBar();
    rebuildEmptyState();
}

// Brings the pill, the placeholder and the send button or spinner in line with the mode and the
// run state. It reads both afresh and keeps nothing, so it can be called at any time after
// construction; the mode listener, `onSession` and `retranslate` all do.
void AiChatWorkspaceView::refreshInputBar() {
    const AppStrings s = stringsOf(m_container);
    const bool agent = m_container.read(aiModeProvider).state() == AIMode::agent;
    const QColor color = agent ? kAccent : kChatBlue;
    m_modePill->setIcon(MaterialIcon::icon(agent ? QStringLiteral("bolt") : QStringLiteral("forum"), color, 16));
    m_modePill->setText(agent ? s.agentModeLabel() : s.chatModeLabel());
    m_modePill->setToolTip(agent ? s.agentModeTooltip() : s.chatModeTooltip());
    m_modePill->setAccessibleName(m_modePill->text());
    m_modePill->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border-radius: 14px; padding: 6px 10px; border: none; }"
                                             "QToolButton:focus { border: 2px solid %1; }")
                                  .arg(color.name(), withOpacity(color, 0.12).name(QColor::HexArgb)));
    m_input->setPlaceholderText(agent ? s.agentInputHint() : s.chatInputHint());
    m_sendButton->setToolTip(s.agentSend());
    m_sendButton->setAccessibleName(s.agentSend());
    const bool busy = isBusy(m_container.read(agentSessionProvider).state().runState);
    // While a turn is running the button gives way to the spinner. Enter still reaches `send`
    // then, so the refusal of a second message rests on `agentSendOutcome`, not on this.
    m_sendButton->setVisible(!busy);
    m_spinner->setVisible(busy);
}

// Clears the column and makes it again, for a change of language, palette or custom prompts. The
// column and `m_empty` themselves stay.
void AiChatWorkspaceView::rebuildEmptyState() {
    // `takeAt` hands over ownership, so each item is deleted here; stretches have no widget.
    // Widgets go with `deleteLater`, since one of them may still be handling the click that led
    // here, and the chips go with the row that is their parent.
    while (QLayoutItem* item = m_emptyColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    const QColor text = palette().color(QPalette::WindowText);
    m_emptyColumn->addStretch(1);
    auto* badge = new QLabel(m_empty);
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(MaterialIcon::pixmap(QStringLiteral("psychology"), kAccent, 32, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 32px;").arg(withOpacity(kAccent, 0.12).name(QColor::HexArgb)));
    m_emptyColumn->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = new QLabel(s.agentEmptyTitle(), m_empty);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 18, QFont::DemiBold);
    m_emptyColumn->addWidget(title, 0, Qt::AlignHCenter);
    auto* desc = new CentredWrappedLabel(s.agentEmptyDescription(), m_empty);
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignHCenter);
    desc->setMaximumWidth(520);
    setScaledFont(desc, 13);
    desc->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.6).name(QColor::HexArgb)));
    m_emptyColumn->addWidget(desc, 0, Qt::AlignHCenter);

    // The chips' box stands between stretches rather than centred by the column: the column then
    // asks its height at the width it gets (at most 640), and no row of chips is cut off below.
    auto* chipsRow = new QWidget(m_empty);
    auto* centred = new QHBoxLayout(chipsRow);
    centred->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QWidget(chipsRow);
    chips->setObjectName(QStringLiteral("agent_prompt_chips"));
    chips->setMaximumWidth(640);
    auto* flow = new FlowLayout(chips, 8, 8);
    // Built-in prompts come first and the numbering runs on through the custom ones: after four
    // built-in prompts the first custom one is `agent_prompt_chip_4`.
    const QStringList prompts = s.agentBuiltInPrompts() + m_container.read(aiCustomPromptsProvider).state();
    for (int i = 0; i < prompts.size(); ++i) {
        auto* chip = new QToolButton(chips);
        chip->setObjectName(QStringLiteral("agent_prompt_chip_%1").arg(i));
        chip->setText(prompts[i]);
        chip->setAccessibleName(prompts[i]);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setCursor(Qt::PointingHandCursor);
        setScaledFont(chip, 12.5);
        chip->setStyleSheet(chipStyle(text, dark));
        // The click handler outlives this loop and the `prompts` list, so it captures its own copy
        // of the text.
        const QString prompt = prompts[i];
        connect(chip, &QToolButton::clicked, this, [this, prompt] { send(prompt); });
        flow->addWidget(chip);
    }
    auto* customize = new QToolButton(chips);
    customize->setObjectName(QStringLiteral("agent_customize_chip"));
    customize->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    customize->setIcon(MaterialIcon::icon(QStringLiteral("tune"), kAccent, 16));
    customize->setText(s.agentCustomize());
    customize->setFocusPolicy(Qt::StrongFocus);
    customize->setCursor(Qt::PointingHandCursor);
    setScaledFont(customize, 12.5, QFont::Medium);
    customize->setStyleSheet(chipStyle(kAccent, dark));
    connect(customize, &QToolButton::clicked, this, [this] {
        // The dialog's result is dropped. Changed prompts arrive through the
        // `aiCustomPromptsProvider` listener, which rebuilds the chips.
        fireAndForget(showModalDialog(new AICustomPromptsDialog(m_container, window())).then([](int) {}));
    });
    flow->addWidget(customize);
    centred->addStretch(1);
    centred->addWidget(chips);
    centred->addStretch(1);
    m_emptyColumn->addWidget(chipsRow);
    // One part of the free height lies above and two below, so the content sits a little above the
    // middle: 300 spare pixels split into 100 and 200.
    m_emptyColumn->addStretch(2);
}

// Runs on each session change and works by comparison with the previous call. It first rescues the
// focus from rows about to go, then invalidates stale rows, then stores the new flags, and only
// then sets the row count, because `buildRow` and `buildAssistantRow` read those flags.
void AiChatWorkspaceView::onSession() {
    const AgentSessionState& state = m_container.read(agentSessionProvider).state();
    const bool working = state.runState == AgentRunState::thinking || state.runState == AgentRunState::executing;
    // Wider than `pending`: the run state alone is enough to block regenerating, while the card is
    // shown only when there is a request to put in it.
    const bool waiting = state.runState == AgentRunState::waiting || state.pendingHitlRequest.has_value();
    const bool pending = state.pendingHitlRequest.has_value();
    // The approval card goes once it is answered: the keyboard that pressed its button goes back
    // to the field the conversation goes on in, before the card is taken away (Qt would hand it
    // to the next control, and a reader would hear that one first).
    if (m_pending && !pending)
        if (QWidget* focused = QApplication::focusWidget(); focused && m_list->isAncestorOf(focused))
            m_input->setFocus(Qt::OtherFocusReason);

    // A snapshot of what makes a message row look different: role, text, which undo record it has
    // and how many steps. The record is compared by address, so a new record object counts as a
    // change.
    QList<Shown> shown;
    shown.reserve(state.messages.size());
    for (const AgentMessage& m : state.messages)
        shown.append({m.role, m.content, m.undoRecord.get(), m.steps.size()});
    const bool flagsChanged = working != m_working || waiting != m_waiting || pending != m_pending;
    // The card is made again below (or goes, once answered): the keyboard it held goes first to the
    // input field, as in the sheet, rather than dropping onto a button of another row.
    for (QWidget* w = QApplication::focusWidget(); w && w != m_list; w = w->parentWidget())
        if (w->objectName() == QLatin1String("agent_approval_card")) {
            m_input->setFocus(Qt::OtherFocusReason);
            break;
        }
    if (flagsChanged) {
        // Action bars and undo chips depend on the run state: every built row is made again.
        m_list->invalidateAll();
    } else {
        // While an answer grows in a conversation of ten messages, only row 9 differs and is made
        // again; the other nine keep their widgets.
        for (int i = 0; i < shown.size(); ++i)
            if (i >= m_shown.size() || !(shown[i] == m_shown[i])) m_list->invalidate(i);
    }
    // The progress row and the card move with the messages and show the latest state.
    for (int i = int(std::min(shown.size(), m_shown.size())); i < m_list->rowCount(); ++i) m_list->invalidate(i);
    // Stored only after the comparison above, which needs the old snapshot and its length.
    m_shown = std::move(shown);
    m_working = working;
    m_waiting = waiting;
    // A question for the person comes into view, and stays there while it waits.
    const bool asks = pending && !m_pending;
    // Updated after `asks` is worked out. The other way round, `asks` would never be true and a
    // new request would neither be announced nor scrolled to.
    m_pending = pending;
    if (asks) m_follow = true;
    // The turn waits on the person: the question is told as it arrives, while the keyboard stays
    // where it was.
    if (asks) {
        const AppStrings s = stringsOf(m_container);
        const HitlApprovalRequest& request = *state.pendingHitlRequest;
        // The tool is optional; without one the announcement ends after the label. Its title is
        // picked in the interface's language, as on the card.
        announceStatus(m_status, s.approvalTitle() + QStringLiteral(": ") + s.approvalTool() +
                                     (request.tool ? agentToolTitle(*request.tool, s.isZh()) : QString()));
    }

    // The extra rows follow the messages, progress first. Five messages with a turn running give
    // six rows, with the progress row at index 5; if the turn then stops to wait for an answer,
    // index 5 is the card.
    const int rows = int(state.messages.size()) + (working ? 1 : 0) + (pending ? 1 : 0);
    // No messages alone is not enough: a run in progress must show its progress row, so the empty
    // state also needs an idle session.
    const bool empty = state.messages.isEmpty() && state.runState == AgentRunState::idle;
    m_stack->setCurrentIndex(empty ? 0 : 1);
    m_list->setRowCount(empty ? 0 : rows);
    refreshInputBar();
    // Comes last, once the row count includes the card, so that the end being scrolled to is the
    // card's.
    if (asks) scrollToBottomSoon();
}

// Maps a list index to its widget: messages first, then the progress row if a turn is working,
// then the approval card. This has to match the row count set in `onSession`. A message whose role
// is not "user" is drawn as an assistant row.
QWidget* AiChatWorkspaceView::buildRow(int index, QWidget* parent) {
    const AgentSessionState& state = m_container.read(agentSessionProvider).state();
    if (index < state.messages.size()) {
        const AgentMessage& message = state.messages[index];
        return message.role == QLatin1String("user") ? buildUserRow(index, message, parent)
                                                     : buildAssistantRow(index, message, parent);
    }
    // Uses the stored flag and not the run state, so the answer fits the row count that was set
    // along with it.
    if (m_working && index == state.messages.size()) return buildProgressRow(parent);
    return buildApprovalCard(parent);
}

QWidget* AiChatWorkspaceView::buildUserRow(int index, const AgentMessage& message, QWidget* parent) {
    const AppStrings s = stringsOf(m_container);
    auto* row = new MessageRow(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(48, 0, 0, 0);
    line->addStretch(1);
    auto* bubble = new QLabel(message.content, row);
    // Shows what the person typed literally; with automatic detection, text that looks like HTML
    // would be rendered.
    bubble->setTextFormat(Qt::PlainText);
    bubble->setWordWrap(true);
    bubble->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setScaledFont(bubble, 14);
    bubble->setStyleSheet(QStringLiteral("QLabel { background: #6366F1; color: white; border-radius: 14px; padding: 10px 14px; }"));
    line->addWidget(bubble, 0, Qt::AlignRight);
    column->addLayout(line);
    if (!message.content.isEmpty()) {
        // A user's message can be copied but not regenerated, hence the empty callback and the
        // empty key at the end.
        column->addWidget(new AiMessageActionBar({message.content, true, s, {}, true,
                                                  QStringLiteral("agent_copy_btn_%1").arg(index), QString()},
                                                 row));
    }
    return row;
}

// Stacks inside one bubble what the turn did, its answer and the undo chip, leaving out those that
// do not apply, with the action bar beneath. A turn that has only steps so far gets a bubble
// without an action bar.
QWidget* AiChatWorkspaceView::buildAssistantRow(int index, const AgentMessage& message, QWidget* parent) {
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    auto* row = new MessageRow(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 36, 0);
    column->setSpacing(0);
    auto* bubble = new QFrame(row);
    bubble->setObjectName(QStringLiteral("agent_bubble_%1").arg(index));
    // The selector names this one frame. A bare `QFrame` rule would also reach the frames inside
    // it, labels included, and give each of them a border.
    bubble->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                              .arg(bubble->objectName(), dark ? QStringLiteral("#23242E") : QStringLiteral("#FFFFFF"),
                                   dark ? QStringLiteral("#34354A") : QStringLiteral("#E5E7EB")));
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(8);
    if (!message.steps.isEmpty()) {
        // A new capsule starts collapsed, so making this row again also closes steps the person
        // had opened.
        inner->addWidget(new ActionStepsCapsule(message.steps, s,
                                                [this](int channel) { animateToWorkspaceChannel(m_container, channel); },
                                                bubble));
    }
    if (!message.content.isEmpty()) {
        auto* answer = new AiAnswerView(aiAnswerParams(message.content, s, &m_container), bubble);
        answer->setObjectName(QStringLiteral("agent_answer_%1").arg(index));
        inner->addWidget(answer);
    }
    if (agentUndoChipShown(message)) {
        auto* undo = makeAgentUndoChip(s, QStringLiteral("agent_undo_btn_%1").arg(index), bubble);
        // Captures the index and not `message`, a reference into the session's state that need not
        // last until the press. `undoFrom` looks the message up again and checks the index.
        connect(undo, &QToolButton::clicked, this, [this, index] { undoFrom(index); });
        inner->addWidget(undo, 0, Qt::AlignLeft);
    }
    column->addWidget(bubble);
    if (!message.content.isEmpty()) {
        // Fixed when the row is built. It stays right because `onSession` invalidates all rows
        // whenever one of these flags changes.
        const bool canRegenerate = !m_working && !m_waiting;
        column->addWidget(new AiMessageActionBar(
            {message.content, false, s,
             [this, index] {
                 fireAndForget(m_container.read(agentSessionProvider).regenerateAssistantMessage(index));
                 scrollToBottomSoon();
             },
             canRegenerate, QStringLiteral("agent_copy_btn_%1").arg(index), QStringLiteral("agent_regenerate_btn_%1").arg(index)},
            row));
    }
    return row;
}

QWidget* AiChatWorkspaceView::buildProgressRow(QWidget* parent) {
    const AppStrings s = stringsOf(m_container);
    const AgentSessionState& state = m_container.read(agentSessionProvider).state();
    auto* row = new MessageRow(parent);
    row->setObjectName(QStringLiteral("agent_progress_row"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 4, 36, 4);
    h->setSpacing(8);
    h->addWidget(new BusySpinner(16, row));
    // A missing and an empty status both fall back to the general thinking text. The label never
    // updates itself; `onSession` invalidates this row on each session change.
    auto* label = new QLabel(state.statusText && !state.statusText->isEmpty() ? *state.statusText : s.agentThinking(), row);
    label->setObjectName(QStringLiteral("agent_progress_text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setScaledFont(label, 12.5);
    h->addWidget(label, 1);
    return row;
}

// Uses a bare `MessageRow`, since `fillAgentApprovalCard` installs the layout and must find none.
QWidget* AiChatWorkspaceView::buildApprovalCard(QWidget* parent) {
    const AppStrings s = stringsOf(m_container);
    const AgentSessionState& state = m_container.read(agentSessionProvider).state();
    auto* card = new MessageRow(parent);
    const std::optional<HitlApprovalRequest>& request = state.pendingHitlRequest;
    // The request may be gone by the time the row is built, so tool and arguments are then left
    // empty instead of reading an empty optional.
    fillAgentApprovalCard(card, {s, request && request->tool ? agentToolTitle(*request->tool, s.isZh()) : QString(),
                                 request ? QString::fromStdString(request->arguments.dump()) : QString(),
                                 [this](bool approved) {
                                     // The answer goes to the session only. The card is not
                                     // touched here: it disappears when `onSession` finds no
                                     // request pending any more.
                                     AgentSessionNotifier& session = m_container.read(agentSessionProvider);
                                     if (approved)
                                         session.approveHitl();
                                     else
                                         session.rejectHitl();
                                 }});
    return card;
}

// Handles a press on the undo chip of message `index`. The index serves only the checks made here,
// as `undoLastAction` is not given one. An index past the end, possible if the history shrank
// since the row was built, does nothing.
void AiChatWorkspaceView::undoFrom(int index) {
    const AgentSessionState& state = m_container.read(agentSessionProvider).state();
    if (index < 0 || index >= state.messages.size()) return;
    if (state.messages[index].undone) {
        // A second press says why nothing happens.
        showAgentAlreadyUndone(stringsOf(m_container));
        return;
    }
    // Comes after the test for `undone`, so that a repeated press gets its explanation before this
    // silent return.
    if (!agentUndoChipActs(state.messages[index], state)) return;
    // The lambda captures nothing on purpose: it is destroyed when `undoFrom` returns, while the
    // coroutine may still be suspended, and captures would die with it. Parameters are kept in the
    // coroutine's frame. The container is passed by reference and so has to outlive the undo.
    auto run = [](QPointer<AiChatWorkspaceView> self, ProviderContainer& container) -> QCoro::Task<> {
        const int count = co_await container.read(agentSessionProvider).undoLastAction();
        // The view may be closed while this waits, so `self` is checked before going on. A count
        // of zero or less means there is nothing to report, and no snack bar appears.
        if (!self || count <= 0) co_return;
        if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
            SnackBar bar;
            bar.text = stringsOf(container).agentUndone(count);
            bar.durationMs = 4000;
            messenger->showSnackBar(bar);
        }
    };
    fireAndForget(run(this, m_container));
}

void AiChatWorkspaceView::send(const QString& chipText) {
    // An empty `chipText`, as from the send button and Enter, means the text comes from the field.
    // Decided before trimming, so a chip holding only blanks does not send the field's draft.
    const bool fromField = chipText.isEmpty();
    const QString text = js::trim(fromField ? m_input->toPlainText() : chipText);
    // On refusal nothing has been touched yet, so a draft stays in the field while a turn is
    // running.
    if (agentSendOutcome(text, m_container.read(agentSessionProvider).state().runState) != AgentSendOutcome::send) return;
    // Only a message taken from the field clears it; pressing a prompt chip leaves a half-written
    // draft alone. Clearing also fires `textChanged`, and `fitInput` shrinks the field back to one
    // line.
    if (fromField) m_input->clear();
    fireAndForget(m_container.read(agentSessionProvider).sendMessage(text));
    scrollToBottomSoon();
}

// Turns following on at once, but scrolls only on the next turn of the event loop, when changes
// made by the caller have had a chance to reach the list.
void AiChatWorkspaceView::scrollToBottomSoon() {
    m_follow = true;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        const TimeScale* scale = TimeScale::of(this);
        // Without a `TimeScale` the animation takes 200 ms as it stands. Following is set again at
        // the end, because the scroll bar's handler has been judging each step in between.
        m_list->animateToEnd(scale ? scale->ms(200) : 200, [this] { m_follow = true; });
    });
}

// With a spacing of 20, an empty field is 20 + 24 = 44 high, three lines give 84, and five or more
// give 124, after which the field scrolls. Wrapped lines count like typed ones.
void AiChatWorkspaceView::fitInput() {
    // One to five lines, growing with the text: the height of the lines as laid out (a line of
    // Chinese, drawn from another font, is taller than the field's font spacing), an empty or not
    // yet laid-out line at that spacing.
    const QFontMetrics fm(m_input->font());
    const int spacing = std::max(fm.lineSpacing(), fm.height());
    QAbstractTextDocumentLayout* document = m_input->document()->documentLayout();
    int lines = 0;
    qreal height = 0;
    // Stops at the fifth line, so a long pasted text is not walked to its end on each key press.
    for (QTextBlock b = m_input->document()->begin(); b.isValid() && lines < 5; b = b.next()) {
        (void)document->blockBoundingRect(b); // lays the block out when the text just changed
        // A block without a layout or without lines still takes up one line, which keeps an empty
        // field from collapsing to its margins.
        const QTextLayout* layout = b.layout();
        const int count = layout ? layout->lineCount() : 0;
        if (count == 0) {
            ++lines;
            height += spacing;
        }
        for (int i = 0; i < count && lines < 5; ++i, ++lines)
            height += std::max<qreal>(layout->lineAt(i).height(), spacing);
    }
    // Beside the lines: the document's margins, the padding and border of its style (22 in all),
    // and 2 for the rounding of a laid-out line (without them the field scrolls by a pixel and
    // shows its bar at every length).
    m_input->setFixedHeight(int(std::ceil(height)) + 24);
}

bool AiChatWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Enter passes on to the field and breaks the line; Enter with other modifiers, and
        // the keypad's Enter, send.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // Consumes the key even when `send` refuses, so Enter during a running turn does not
            // leave a line break in the draft.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lifts the input bar by enlarging its bottom margin. In a view 600 high, a clearance of 40 gives
// a margin of 40, one of 250 is cut to 200, and none leaves the usual 12.
void AiChatWorkspaceView::keepInputClearOfFloatingControls() {
    // The conversation keeps at least two thirds of the view whatever lies over it.
    const int clearance = std::min(floatingControlsClearance(this, kFloatingBand), height() / 3);
    QLayout* bar = m_inputBar->layout();
    const QMargins margins = bar->contentsMargins();
    const int bottom = std::max(kInputBarBottom, clearance);
    // Written only when it differs, so repeated calls from the watcher cause no needless layout
    // pass.
    if (margins.bottom() != bottom)
        bar->setContentsMargins(margins.left(), margins.top(), margins.right(), bottom);
}

void AiChatWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Registers the watcher once, on the first showing; a view shown again after being hidden
    // would otherwise add another each time.
    if (!m_watchingFloatingControls) {
        // Shown in its place: from now on its ancestors and the window's floating controls are known.
        m_watchingFloatingControls = true;
        watchFloatingControls(this, [this] { keepInputClearOfFloatingControls(); });
    }
    // Runs on each showing, as the view's height or the controls may have changed while it was
    // hidden.
    keepInputClearOfFloatingControls();
}

// Colours are baked into style sheets and icons when they are made, so a switch between light and
// dark needs the fixed parts restyled and the message rows built again.
void AiChatWorkspaceView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        retranslate();
        m_list->invalidateAll();
        m_list->relayout();
    }
}

} // namespace kv
