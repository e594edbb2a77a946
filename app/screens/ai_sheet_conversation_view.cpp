#include "screens/ai_sheet_conversation_view.h"

#include "core/ai_sheet_geometry.h"
#include "core/pellum_ai_sheet_state.h"
#include "platform/dialogs.h"
#include "platform/async.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "plugins/ai_chat/action_steps_capsule.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "services/agent/agent_tool_titles.h"
#include "services/ai_attachment_service.h"
#include "utils/split_thinking_content.h"
#include "widgets/clear_scroll_area.h"
#include "widgets/ai_answer_view.h"
#include "widgets/live_redraw_pacer.h"
#include "widgets/ai_message_action_bar.h"
#include "widgets/accessible_roles.h"
#include "widgets/ai_thinking_section.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/width_fitted_row.h"
#include "widgets/windowed_row_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kThumbnail = 80;
const QColor kAccent(0xFF6366F1);
const QColor kRed(0xFFEF4444);
const QColor kCyan(0xFF06B6D4);

AppStrings stringsOf(ProviderContainer& c) { return c.read(stringsProvider).value(); }

/// The picture of an attachment: its bytes in memory, else its file when it exists; `reader`
/// reads from the returned device (none when neither exists).
std::unique_ptr<QIODevice> pictureSource(const AIAttachment& a) {
    if (a.bytes) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(*a.bytes);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    if (a.localPath && QFileInfo(*a.localPath).isFile()) {
        auto file = std::make_unique<QFile>(*a.localPath);
        if (file->open(QIODevice::ReadOnly)) return file;
    }
    return nullptr;
}

/// An image attachment in a bubble: the picture cropped to fill 80 × 80 with rounded corners and a
/// thin border, or the broken-image mark when there is no picture.
class AttachmentThumb : public QAbstractButton {
public:
    AttachmentThumb(QPixmap picture, QWidget* parent) : QAbstractButton(parent), m_picture(std::move(picture)) {
        setFixedSize(kThumbnail, kThumbnail);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 12, 12);
        const QColor text = palette().color(QPalette::WindowText);
        if (m_picture.isNull()) {
            p.fillPath(path, withOpacity(text, 0.05));
            const QPixmap mark = MaterialIcon::pixmap(QStringLiteral("broken_image"), withOpacity(text, 0.4), 36,
                                                      devicePixelRatioF());
            p.drawPixmap(QPoint((width() - 36) / 2, (height() - 36) / 2), mark);
        } else {
            p.save();
            p.setClipPath(path);
            p.drawPixmap(rect(), m_picture);
            p.restore();
        }
        p.setPen(QPen(hasFocus() ? kAccent : withOpacity(text, 0.12), hasFocus() ? 2 : 1));
        p.drawPath(path);
    }

private:
    QPixmap m_picture;
};

/// The whole picture over the window: rounded corners, a transparent surround, 16 from the edges
/// and a close button at the top right.
class PictureDialog : public QDialog {
public:
    PictureDialog(QImage picture, const AppStrings& strings, QWidget* parent)
        : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), m_picture(std::move(picture)) {
        setObjectName(QStringLiteral("kalmo_ai_picture_dialog"));
        setAttribute(Qt::WA_TranslucentBackground);
        auto close = new QToolButton(this);
        close->setObjectName(QStringLiteral("kalmo_ai_picture_close"));
        close->setAutoRaise(true);
        close->setFixedSize(40, 40);
        close->setIconSize(QSize(28, 28));
        close->setIcon(MaterialIcon::icon(QStringLiteral("close"), Qt::white, 28));
        close->setToolTip(strings.aiClosePicture());
        close->setAccessibleName(strings.aiClosePicture());
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        m_close = close;
        if (parent) setGeometry(QRect(parent->window()->mapToGlobal(QPoint(0, 0)), parent->window()->size())
                                    .adjusted(16, 16, -16, -16));
    }
    bool hasPicture() const { return !m_picture.isNull(); }

protected:
    void resizeEvent(QResizeEvent*) override { m_close->move(width() - m_close->width() - 4, 4); }
    void paintEvent(QPaintEvent*) override {
        if (m_picture.isNull()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        QPainterPath path;
        path.addRoundedRect(QRectF(target), 16, 16);
        p.setClipPath(path);
        p.drawImage(target, m_picture);
    }

private:
    QImage m_picture;
    QToolButton* m_close;
};

} // namespace

/// A message or the live bubble: the bubble (at its side, within the width rules) over the action
/// bar. Its height follows its width.
class AiSheetConversationView::MessageRow : public WidthFittedRow {
public:
    MessageRow(bool user, QWidget* parent) : WidthFittedRow(parent), user(user) {}
    bool user;
    QFrame* bubble = nullptr;
    QLabel* userText = nullptr;
    QWidget* attachments = nullptr;
    AiMessageActionBar* bar = nullptr;
    AiMessageActionBar::Params barParams;

protected:
    /// Sets the bubble's width for a row `width` wide.
    void fitTo(int width) override {
        const int most = std::min(int(aiSheetBubbleMaxWidth(width, user)), width);
        int w = most;
        if (user) {
            // A user bubble is as wide as its text and attachments need.
            const int inner = most - 30;
            int natural = userText ? wrappedTextWidth(userText, inner) : 0;
            if (attachments) {
                int line = 0;
                const QLayout* flow = attachments->layout();
                for (int i = 0; i < flow->count(); ++i)
                    line += flow->itemAt(i)->sizeHint().width() + (i ? 8 : 0);
                natural = std::max(natural, std::min(line, inner));
            }
            w = std::min(most, natural + 30);
        }
        bubble->setFixedWidth(std::max(w, 40));
    }
};

AiSheetConversationView::AiSheetConversationView(ProviderContainer& container, PellumAiSheetState& state,
                                                 std::function<void(const QString&)> sendSuggestion,
                                                 QWidget* parent)
    : QWidget(parent), m_container(container), m_state(state), m_sendSuggestion(std::move(sendSuggestion)),
      m_stack(new QStackedWidget(this)), m_empty(new QWidget), m_list(new WindowedRowList),
      m_approvalHost(new QWidget(this)) {
    setObjectName(QStringLiteral("kalmo_ai_conversation"));
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack, 1);
    // The question of an agent turn stands below the conversation, in view whatever is scrolled.
    m_approvalHost->setObjectName(QStringLiteral("kalmo_ai_approval_host"));
    auto approvalColumn = new QVBoxLayout(m_approvalHost);
    approvalColumn->setContentsMargins(16, 4, 16, 8);
    m_approvalHost->hide();
    column->addWidget(m_approvalHost);
    m_status = makeStatusAnnouncer(this, QStringLiteral("kalmo_ai_conversation_status"));

    auto emptyScroll = makeClearScrollArea(m_empty, "kalmo_ai_empty_state");
    m_emptyColumn = new QVBoxLayout(m_empty);
    m_emptyColumn->setContentsMargins(24, 24, 24, 24);
    m_emptyColumn->setSpacing(10);
    m_stack->addWidget(emptyScroll);

    m_list->setObjectName(QStringLiteral("kalmo_ai_message_list"));
    // The keys scroll the messages while the list holds the keyboard: a reader names it.
    m_list->setAccessibleName(container.read(stringsProvider).value().aiConversationMessages());
    m_list->setRowMargins(16, 8, 16, 14);
    m_list->setFactory([this](int index, QWidget* parent) { return buildRow(index, parent); });
    m_list->setEstimate([this](int index, int width) {
        if (index >= m_shown.size()) return 80;
        // Lines of about 14 px characters, a bubble's padding and the action bar.
        const int chars = int(m_shown[index].content().size());
        return 64 + 22 * (1 + chars * 14 / std::max(1, width - 60));
    });
    m_stack->addWidget(m_list);

    QScrollBar* bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // Following ends when the view moves up (a person scrolled); the list growing while it
        // scrolls to the end does not end it.
        m_follow = value >= bar->maximum() - 4 || (m_follow && value >= m_lastScroll);
        m_lastScroll = value;
    });
    m_list->setKeepsToEnd([this] { return m_follow; });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar] {
        // Out of the list's own layout pass: the rows are placed for the new value.
        if (m_follow) QTimer::singleShot(0, this, [this, bar] {
                if (m_follow) bar->setValue(bar->maximum());
            });
    });

    m_livePacer = new LiveRedrawPacer([this] { return m_state.liveAnswerSize() + m_state.liveThinkingSize(); },
                                      [this] { redrawLive(); }, this);

    connect(&container.read(aiSessionProvider), &Listenable::changed, this, &AiSheetConversationView::sync);
    connect(&container.read(stringsProvider), &Listenable::changed, this, [this] {
        m_list->setAccessibleName(m_container.read(stringsProvider).value().aiConversationMessages());
        rebuildEmptyState();
        m_list->invalidateAll();
        m_list->relayout();
    });
    connect(&state, &PellumAiSheetState::liveChanged, this, &AiSheetConversationView::scheduleLiveRedraw);
    connect(&state, &PellumAiSheetState::turnStarted, this, &AiSheetConversationView::scrollToBottom);
    connect(&state, &PellumAiSheetState::approvalChanged, this, &AiSheetConversationView::refreshApproval);
    connect(&container.read(aiSheetUndoProvider), &Listenable::changed, this, &AiSheetConversationView::onUndoChanged);
    m_undoIndex = container.read(aiSheetUndoProvider).state().index;
    refreshApproval();
    rebuildEmptyState();
    sync();
    scrollToBottom();
}

AiSheetConversationView::~AiSheetConversationView() = default;

bool AiSheetConversationView::showsEmptyState() const { return m_stack->currentIndex() == 0; }

void AiSheetConversationView::sync() {
    const AISession& session = m_container.read(aiSessionProvider).state().activeSession();
    bool live = m_state.showsLiveTurn();
    const bool generating = m_state.isGenerating();
    const QList<AIMessage>& messages = session.messages;
    const bool switched = session.id != m_sessionId;
    int finished = -1;
    if (switched) {
        m_sessionId = session.id;
        m_expanded.clear();
        m_list->invalidateAll();
    } else if (!(messages == m_shown)) {
        // Only changed messages are built again; what follows the shown ones (the live row, or a
        // row of a message that was dropped) as well.
        const int common = int(std::min(messages.size(), m_shown.size()));
        // The answer the turn stored: the live bubble, laid out as it streamed, becomes the stored
        // message's row in place (`finishLiveRow`) instead of a new row laying it out again.
        if (m_liveShown && m_liveRow && m_liveAnswer && messages.size() == m_shown.size() + 1 &&
            m_list->rowWidget(int(m_shown.size())) == m_liveRow && messages.back().role() == QLatin1String("assistant") &&
            PellumAiSheetState::storedAttachments(messages.back()).isEmpty()) {
            finished = int(m_shown.size());
            // The turn ends as soon as it has stored its answer: a live row built after the
            // stored one would lay the whole answer out once more.
            live = false;
        }
        // The undo an answer keeps is shown by its chip, which follows the undo itself: the row
        // stays when only that changed (the chip stays under the pointer once used).
        const auto shownAlike = [](const AIMessage& a, const AIMessage& b) {
            if (a == b) return true;
            const auto withoutUndo = [](const AIMessage& m) {
                QList<std::pair<QString, QString>> entries = m.entries;
                entries.removeIf([](const std::pair<QString, QString>& e) { return e.first == u"undo"; });
                return entries;
            };
            return withoutUndo(a) == withoutUndo(b);
        };
        for (int i = 0; i < common; ++i)
            if (!shownAlike(messages[i], m_shown[i])) m_list->invalidate(i);
        for (int i = common; i < m_list->rowCount(); ++i)
            if (i != finished) m_list->invalidate(i);
        // Reasoning kept open for messages that are gone is forgotten.
        for (auto it = m_expanded.begin(); it != m_expanded.end();)
            it = *it >= messages.size() ? m_expanded.erase(it) : std::next(it);
    } else if (live != m_liveShown && m_list->rowCount() > messages.size()) {
        m_list->invalidate(int(messages.size()));
    }
    m_shown = messages;
    // The finished answer takes its end for what is shown until the list has placed its row anew.
    const QPointer<AiAnswerView> finishedAnswer = finished >= 0 ? m_liveAnswer : nullptr;
    if (finished >= 0) finishLiveRow(finished);
    if (!live) m_liveExpanded = false;
    m_liveShown = live;
    const bool regenerateChanged = generating != m_generating;
    m_generating = generating;
    const bool empty = messages.isEmpty() && !live;
    m_stack->setCurrentIndex(empty ? 0 : 1);
    m_list->setRowCount(empty ? 0 : int(messages.size()) + (live ? 1 : 0));
    if (finishedAnswer) finishedAnswer->releaseEnd();
    // Rows kept follow the turn in place (rows built just now already did).
    if (regenerateChanged) refreshActionBars();
    if (switched) scrollToBottom();
}

void AiSheetConversationView::refreshActionBars() {
    for (int i = 0; i < m_shown.size(); ++i) {
        auto row = static_cast<MessageRow*>(m_list->rowWidget(i));
        if (!row || !row->bar) continue;
        row->barParams.canRegenerate = !m_generating;
        row->bar->setParams(row->barParams);
    }
}

void AiSheetConversationView::rebuildEmptyState() {
    while (QLayoutItem* item = m_emptyColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    const QColor text = palette().color(QPalette::WindowText);
    m_emptyColumn->addStretch(1);
    auto title = new QLabel(s.aiEmptyConversation(), m_empty);
    title->setObjectName(QStringLiteral("kalmo_ai_empty_title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter);
    setScaledFont(title, 15, QFont::Medium);
    title->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(text, 0.7).name(QColor::HexArgb)));
    m_emptyColumn->addWidget(title);
    m_emptyColumn->addSpacing(8);
    const QStringList labels = s.aiSuggestions();
    const QString icons[] = {QStringLiteral("checklist"), QStringLiteral("menu_book"), QStringLiteral("flag")};
    for (int i = 0; i < labels.size(); ++i) {
        auto chip = new QPushButton(m_empty);
        chip->setObjectName(QStringLiteral("kalmo_ai_suggestion_%1").arg(i));
        chip->setAccessibleName(labels[i]);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setMinimumHeight(44);
        chip->setMaximumWidth(420);
        chip->setStyleSheet(QStringLiteral("QPushButton{border:1px solid %1;border-radius:14px;background:%2;}"
                                           "QPushButton:hover{background:%3;}QPushButton:focus{border:2px solid %4;}")
                                .arg(withOpacity(text, dark ? 0.14 : 0.10).name(QColor::HexArgb),
                                     withOpacity(text, dark ? 0.05 : 0.02).name(QColor::HexArgb),
                                     withOpacity(kAccent, 0.08).name(QColor::HexArgb), kAccent.name()));
        auto row = new QHBoxLayout(chip);
        row->setContentsMargins(14, 8, 12, 8);
        row->setSpacing(10);
        auto icon = new QLabel(chip);
        icon->setPixmap(MaterialIcon::pixmap(icons[i], kAccent, 18, devicePixelRatioF()));
        auto label = new QLabel(labels[i], chip);
        label->setTextFormat(Qt::PlainText);
        setScaledFont(label, 13.5);
        auto arrow = new QLabel(chip);
        arrow->setPixmap(MaterialIcon::pixmap(QStringLiteral("arrow_forward_ios"), withOpacity(text, 0.35), 12,
                                              devicePixelRatioF()));
        for (QLabel* l : {icon, label, arrow})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        row->addWidget(label, 1);
        row->addWidget(arrow);
        const QString text = labels[i];
        connect(chip, &QPushButton::clicked, this, [this, text] {
            Haptics::selectionClick(this);
            if (m_sendSuggestion) m_sendSuggestion(text);
        });
        m_emptyColumn->addWidget(chip, 0, Qt::AlignHCenter);
        // The button's own size hint knows nothing of the row inside it: the row's does.
        chip->setMinimumWidth(std::min(420, row->sizeHint().width() + 40));
    }
    m_emptyColumn->addStretch(2);
}

QWidget* AiSheetConversationView::buildRow(int index, QWidget* parent) {
    if (index < m_shown.size()) return buildMessageRow(index, parent);
    return buildLiveRow(parent);
}

namespace {

/// A bubble's fill: the user's a little darker than the assistant's.
QColor bubbleFill(bool user, bool dark) {
    return user ? QColor(dark ? 0xFF2A2B38 : 0xFFEEF0F4) : QColor(dark ? 0xFF1E1F27 : 0xFFF8F9FB);
}

/// A bubble: rounded, a faint border, filled with `bubbleFill`.
QFrame* makeBubble(const QString& key, bool user, bool dark, QWidget* parent) {
    auto bubble = new QFrame(parent);
    bubble->setObjectName(key);
    // Styled by a property rather than its name: the live bubble keeps its style when it becomes
    // the stored message's.
    bubble->setProperty("kvBubble", true);
    bubble->setStyleSheet(QStringLiteral("QFrame[kvBubble=\"true\"]{background:%1;border:1px solid %2;border-radius:16px;}")
                              .arg(bubbleFill(user, dark).name(),
                                   dark ? QStringLiteral("#33354A") : QStringLiteral("#E3E6EB")));
    auto inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(0);
    return bubble;
}

/// Drops what `layout` and the layouts within it keep of their items' sizes.
void invalidateLayouts(QLayout* layout) {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidateLayouts(inner);
}

/// Places `bubble` at its side of `row` and returns the row's column.
QVBoxLayout* placeBubble(QWidget* row, QFrame* bubble, bool user) {
    auto column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    if (user) line->addStretch(1);
    line->addWidget(bubble);
    if (!user) line->addStretch(1);
    column->addLayout(line);
    return column;
}

AiAnswerView* answerView(ProviderContainer& container, const QString& answer, const AppStrings& strings,
                         const QString& key, QWidget* parent) {
    auto view = new AiAnswerView(aiAnswerParams(answer, strings, &container), parent);
    view->setObjectName(key);
    return view;
}

} // namespace

QWidget* AiSheetConversationView::buildMessageRow(int index, QWidget* parent) {
    ++m_builtMessageRows;
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    const AIMessage& message = m_shown[index];
    const bool user = message.role() == QLatin1String("user");
    const QString content = message.content();
    const QString thinking = message.value(QStringLiteral("thinking")).value_or(QString());
    const ThinkingSplit split = user ? ThinkingSplit{content, QString()} : splitThinkingContent(content, thinking);
    const QList<AIAttachment> attachments = PellumAiSheetState::storedAttachments(message);

    auto row = new MessageRow(user, parent);
    row->setObjectName(QStringLiteral("kalmo_ai_message_%1").arg(index));
    row->bubble = makeBubble(QStringLiteral("kalmo_ai_bubble_%1").arg(index), user, dark, row);
    auto inner = static_cast<QVBoxLayout*>(row->bubble->layout());
    if (!attachments.isEmpty()) {
        row->attachments = new QWidget(row->bubble);
        auto flow = new FlowLayout(row->attachments, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setRowsLeftAligned(true);
        for (int j = 0; j < attachments.size(); ++j)
            flow->addWidget(buildAttachment(attachments[j], QStringLiteral("kalmo_ai_attachment_%1_%2").arg(index).arg(j),
                                            row->attachments));
        inner->addWidget(row->attachments);
        inner->addSpacing(8);
    }
    if (!user && !split.thinking.isEmpty()) {
        auto section = new AiThinkingSection({split.thinking, s, m_expanded.contains(index),
                                              QStringLiteral("ai_thinking_toggle_%1").arg(index),
                                              QStringLiteral("ai_thinking_content_%1").arg(index), &m_container},
                                             row->bubble);
        keepExpanded(section, index);
        inner->addWidget(section);
    }
    if (user) {
        row->userText = new QLabel(content, row->bubble);
        row->userText->setObjectName(QStringLiteral("kalmo_ai_text_%1").arg(index));
        row->userText->setTextFormat(Qt::PlainText);
        row->userText->setWordWrap(true);
        row->userText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setScaledFont(row->userText, 14);
        row->userText->setVisible(!content.isEmpty());
        inner->addWidget(row->userText);
    } else if (!split.content.isEmpty()) {
        inner->addWidget(
            answerView(m_container, split.content, s, QStringLiteral("kalmo_ai_text_%1").arg(index), row->bubble));
    }
    if (!user) addUndoChip(row, index, s);
    placeBubble(row, row->bubble, user);
    addActionBar(row, index, split.content, s);
    row->fit(m_list->rowWidth());
    return row;
}

void AiSheetConversationView::addUndoChip(MessageRow* row, int index, const AppStrings& s) {
    if (!m_state.offersUndoAt(index)) return;
    auto inner = static_cast<QVBoxLayout*>(row->bubble->layout());
    auto undo = makeAgentUndoChip(s, QStringLiteral("ai_agent_undo_btn_%1").arg(index), row->bubble);
    connect(undo, &QToolButton::clicked, this, [this, undo] {
        Haptics::selectionClick(undo);
        if (m_container.read(aiSheetUndoProvider).state().undone) {
            // A second press says why nothing happens.
            showAgentAlreadyUndone(stringsOf(m_container));
            return;
        }
        // The outcome joins the conversation; a reader, whose keyboard is elsewhere, is told it.
        fireAndForget(PellumAiSheetState::undoAgentTurn(m_container)
                          .then([view = QPointer<AiSheetConversationView>(this)](AgentUndoOutcome outcome) {
                              if (!view || (outcome.undone == 0 && outcome.failures.isEmpty())) return;
                              const QStringList texts =
                                  agentUndoOutcomeTexts(stringsOf(view->m_container), outcome);
                              announceStatus(view->m_status, texts.join(QLatin1Char('\n')));
                          }));
    });
    inner->addSpacing(8);
    inner->addWidget(undo, 0, Qt::AlignLeft);
}

void AiSheetConversationView::onUndoChanged() {
    const int index = m_container.read(aiSheetUndoProvider).state().index;
    // The chip of an answer whose undo was just used stays as it is (with the keyboard, if it had
    // it). A row not stored yet (the live bubble becoming the answer) takes its chip as it finishes.
    if (index == m_undoIndex && m_container.read(aiSheetUndoProvider).state().undone) return;
    for (const int i : {m_undoIndex, index})
        if (i >= 0 && i < m_shown.size()) m_list->invalidate(i);
    m_undoIndex = index;
}

void AiSheetConversationView::refreshApproval() {
    // The card that held the keyboard (its button answered) hands it to where the sheet keeps it,
    // the input field, rather than letting it drop with the card.
    const bool hadKeyboard = m_approvalCard && m_approvalCard->isAncestorOf(QApplication::focusWidget());
    if (m_approvalCard) {
        // Out of the list at once; deleted later, as it may be its own button's click that answered.
        m_approvalCard->hide();
        m_approvalCard->deleteLater();
        m_approvalCard = nullptr;
    }
    const std::optional<HitlApprovalRequest> request = m_state.pendingApproval();
    m_approvalHost->setVisible(request.has_value());
    if (hadKeyboard)
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (w->focusProxy()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    if (!request) return;
    const AppStrings s = stringsOf(m_container);
    auto card = new QWidget(m_approvalHost);
    fillAgentApprovalCard(card, {s, request->tool ? agentToolTitle(*request->tool, s.isZh()) : QString(),
                                 QString::fromStdString(request->arguments.dump()),
                                 [this](bool approved) { m_state.answerApproval(approved); }});
    m_approvalHost->layout()->addWidget(card);
    m_approvalCard = card;
    card->show();
    // The turn waits on the person: the question is told as it arrives, while the keyboard stays
    // where it was.
    announceStatus(m_status, s.approvalTitle() + QStringLiteral(": ") + s.approvalTool() +
                                 (request->tool ? agentToolTitle(*request->tool, s.isZh()) : QString()));
}

void AiSheetConversationView::keepExpanded(AiThinkingSection* section, int index) {
    connect(section, &AiThinkingSection::expandedChanged, this, [this, index](bool expanded) {
        if (expanded)
            m_expanded.insert(index);
        else
            m_expanded.remove(index);
    });
}

void AiSheetConversationView::addActionBar(MessageRow* row, int index, const QString& content, const AppStrings& s) {
    if (content.isEmpty()) return;
    const bool user = row->user;
    row->barParams = {content,
                      user,
                      s,
                      user ? std::function<void()>() : [this, index] { m_state._regenerateAt(index); },
                      !m_state.isGenerating(),
                      QStringLiteral("ai_copy_btn_%1").arg(index),
                      user ? QString() : QStringLiteral("ai_regenerate_btn_%1").arg(index)};
    row->bar = new AiMessageActionBar(row->barParams, row);
    static_cast<QVBoxLayout*>(row->layout())->addWidget(row->bar);
}

void AiSheetConversationView::finishLiveRow(int index) {
    MessageRow* row = m_liveRow;
    const AppStrings s = stringsOf(m_container);
    const AIMessage& message = m_shown[index];
    const ThinkingSplit split =
        splitThinkingContent(message.content(), message.value(QStringLiteral("thinking")).value_or(QString()));
    row->setObjectName(QStringLiteral("kalmo_ai_message_%1").arg(index));
    row->bubble->setObjectName(QStringLiteral("kalmo_ai_bubble_%1").arg(index));
    // The status line and its Stop go; the reasoning and the answer take the stored text (what
    // arrived after the last frame is laid out now) and the names of a stored message's.
    m_liveStatusRow->hide();
    m_liveStatusRow->deleteLater();
    if (AiThinkingSection* section = m_liveThinking; section && !split.thinking.isEmpty()) {
        section->disconnect(this);
        section->setKeys(QStringLiteral("ai_thinking_toggle_%1").arg(index),
                         QStringLiteral("ai_thinking_content_%1").arg(index));
        section->setThinking(split.thinking);
        if (section->isExpanded()) m_expanded.insert(index);
        keepExpanded(section, index);
    } else if (section) {
        section->hide();
        section->deleteLater();
    }
    AiAnswerView* answer = m_liveAnswer;
    if (!split.content.isEmpty()) {
        answer->setObjectName(QStringLiteral("kalmo_ai_text_%1").arg(index));
        answer->setText(split.content);
        answer->show();
        // A list kept at its end shows the answer's end: laid out before the row is measured,
        // the row is placed once.
        if (m_follow) answer->buildEnd(m_list->viewport()->height());
    } else {
        answer->hide();
        answer->deleteLater();
    }
    addUndoChip(row, index, s);
    addActionBar(row, index, split.content, s);
    if (row->bar) {
        row->bar->show();
        // Made after the answer, its buttons would come last of all in the Tab order.
        placeTabStopsInTreeOrder(row->bar);
    }
    // The row's layouts keep the heights they last measured; what changed inside the bubble
    // reaches them only with the next layout pass, after the list has measured the row for its
    // new place.
    row->bubble->updateGeometry();
    invalidateLayouts(row->layout());
    m_liveRow = nullptr;
    m_liveThinking = nullptr;
    m_liveAnswer = nullptr;
    m_liveStatus = nullptr;
    m_liveStatusRow = nullptr;
    m_list->remeasure(index);
}

QWidget* AiSheetConversationView::buildLiveRow(QWidget* parent) {
    ++m_builtLiveRows;
    const AppStrings s = stringsOf(m_container);
    const bool dark = windowIsDark(this);
    auto row = new MessageRow(false, parent);
    row->setObjectName(QStringLiteral("kalmo_ai_live_row"));
    row->bubble = makeBubble(QStringLiteral("kalmo_ai_live_bubble"), false, dark, row);
    auto inner = static_cast<QVBoxLayout*>(row->bubble->layout());
    auto section = new AiThinkingSection({QString(), s, m_liveExpanded, QStringLiteral("ai_streaming_thinking_toggle"),
                                          QStringLiteral("ai_streaming_thinking_content"), &m_container},
                                         row->bubble);
    connect(section, &AiThinkingSection::expandedChanged, this, [this](bool expanded) { m_liveExpanded = expanded; });
    inner->addWidget(section);
    // Shown while empty (no height then): the bubble's layout gives it its width from the start,
    // so text that comes in one go at the end is laid out once, where and as wide as it is shown.
    auto answer = answerView(m_container, QString(), s, QStringLiteral("kalmo_ai_live_answer"), row->bubble);
    inner->addWidget(answer);

    auto statusRow = new QWidget(row->bubble);
    auto status = new QHBoxLayout(statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    auto spinner = new BusySpinner(12, statusRow, kAccent);
    // Inside the bubble's padding: the spinner repaints on the bubble's fill alone.
    spinner->setBackground(bubbleFill(false, dark));
    status->addWidget(spinner);
    auto label = new ElidedLabel(statusRow);
    label->setObjectName(QStringLiteral("kalmo_ai_live_status"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    setScaledFont(label, 12);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(palette().color(QPalette::WindowText), 0.5)
                                                             .name(QColor::HexArgb)));
    status->addWidget(label);
    status->addSpacing(4);
    auto stop = new QPushButton(s.aiStopGenerating(), statusRow);
    stop->setObjectName(QStringLiteral("kalmo_ai_live_stop"));
    stop->setFlat(true);
    stop->setCursor(Qt::PointingHandCursor);
    stop->setFocusPolicy(Qt::StrongFocus);
    stop->setIcon(MaterialIcon::icon(QStringLiteral("stop"), kRed, 14));
    stop->setIconSize(QSize(14, 14));
    setScaledFont(stop, 12, QFont::Medium);
    stop->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:2px 4px;}"
                                       "QPushButton:focus{border:1px solid %1;border-radius:6px;}")
                            .arg(kRed.name()));
    connect(stop, &QPushButton::clicked, this, [this, stop] {
        const bool keyboard = stop->hasFocus();
        m_state._stopStreaming();
        // The live bubble goes with its Stop: the keyboard moves to where the sheet keeps it (the
        // input field) instead of staying on the sheet itself.
        if (!keyboard) return;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (w->focusProxy()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    });
    status->addWidget(stop);
    status->addStretch(1);
    inner->addWidget(statusRow);
    placeBubble(row, row->bubble, false);

    m_liveRow = row;
    m_liveThinking = section;
    m_liveAnswer = answer;
    m_liveScanned = 0;
    m_liveSplit = {};
    m_liveThinkingRead = 0;
    m_liveStatus = label;
    m_liveStatusRow = statusRow;
    row->fit(m_list->rowWidth());
    fillLive();
    return row;
}

void AiSheetConversationView::scheduleLiveRedraw() {
    // A turn that starts or ends changes the rows at once; pieces wait for the next frame.
    if (m_state.showsLiveTurn() != m_liveShown || m_state.isGenerating() != m_generating) {
        sync();
        return;
    }
    m_livePacer->schedule();
}

void AiSheetConversationView::redrawLive() {
    ++m_liveRedraws;
    if (m_state.showsLiveTurn() != m_liveShown || m_state.isGenerating() != m_generating) {
        sync();
        return;
    }
    fillLive();
}

void AiSheetConversationView::fillLive() {
    if (!m_liveRow || !m_liveShown) return;
    const AppStrings s = stringsOf(m_container);
    if (m_liveScanned > m_state.liveAnswerSize() || m_liveThinkingRead > m_state.liveThinkingSize()) {
        // Another turn's answer: read from its start.
        m_liveScanned = 0;
        m_liveThinkingRead = 0;
        m_liveSplit = {};
        m_liveAnswer->setText(QString());
        m_liveThinking->setThinking(QString());
    }
    // Only what arrived since the last frame is read, in the pieces it arrived in, and only what
    // the shown answer and the reasoning gained from it is handed on (the answer's blanks at
    // either end, and think tags with what they hold, taken out as the whole answer's split does).
    const QString thinking = m_state.liveThinkingFrom(m_liveThinkingRead);
    m_liveThinkingRead += thinking.size();
    m_liveThinking->appendThinking(thinking);
    QList<QString> gained;
    QString reasoning;
    for (const QString& part : m_state.liveAnswerFrom(m_liveScanned)) {
        m_liveCharsRead += part.size();
        m_liveScanned += part.size();
        const bool reasoningShown = !reasoning.isEmpty() || !m_liveThinking->panelView()->text().isEmpty();
        StreamedThinkingSplit::Gain gain = m_liveSplit.add(part, reasoningShown);
        if (!gain.content.isEmpty()) gained << std::move(gain.content);
        reasoning += gain.thinking;
    }
    m_liveAnswer->append(QList<QStringView>(gained.cbegin(), gained.cend()));
    if (!reasoning.isEmpty()) m_liveThinking->appendThinking(reasoning);
    const bool visible = !m_liveAnswer->text().isEmpty();
    m_liveStatusRow->layout()->setContentsMargins(0, visible ? 8 : 0, 0, 0);
    const QString status = m_state.liveStatus();
    const QString shown = status.isEmpty() ? s.aiThinking() : status;
    if (m_liveStatus->text() != shown) {
        m_liveStatus->setText(shown);
        m_liveStatus->setToolTip(shown);
    }
}

void AiSheetConversationView::scrollToBottom() {
    m_follow = true;
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        const TimeScale* scale = TimeScale::of(this);
        m_list->animateToEnd(scale ? scale->ms(220) : 220, [this] { m_follow = true; });
    });
}

QWidget* AiSheetConversationView::buildAttachment(const AIAttachment& a, const QString& key, QWidget* parent) {
    const AppStrings s = stringsOf(m_container);
    if (a.type == AIAttachmentType::image) {
        auto thumb = new AttachmentThumb(thumbnail(a), parent);
        thumb->setObjectName(key);
        thumb->setAccessibleName(thumb->hasPicture() ? s.aiViewPicture() : s.aiPictureMissing());
        thumb->setToolTip(a.name);
        connect(thumb, &QAbstractButton::clicked, this, [this, a] { showPicture(a); });
        return thumb;
    }
    const bool pdf = a.type == AIAttachmentType::pdf;
    const QColor tint = pdf ? kRed : kCyan;
    const QColor text = palette().color(QPalette::WindowText);
    auto chip = new QFrame(parent);
    chip->setObjectName(key);
    chip->setStyleSheet(QStringLiteral("QFrame#%1{border-radius:12px;background:%2;border:1px solid %3;}")
                            .arg(key, withOpacity(tint, 0.08).name(QColor::HexArgb),
                                 withOpacity(tint, 0.25).name(QColor::HexArgb)));
    auto row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    auto icon = new QLabel(chip);
    icon->setPixmap(MaterialIcon::pixmap(pdf ? QStringLiteral("picture_as_pdf") : QStringLiteral("description"), tint,
                                         18, devicePixelRatioF()));
    row->addWidget(icon);
    auto name = new QLabel(chip);
    name->setTextFormat(Qt::PlainText);
    setScaledFont(name, 12.5, QFont::DemiBold);
    name->setText(name->fontMetrics().elidedText(a.name, Qt::ElideRight, 160));
    name->setToolTip(a.name);
    row->addWidget(name);
    auto size = new QLabel(AiAttachmentService::formatFileSize(a.sizeBytes), chip);
    size->setTextFormat(Qt::PlainText);
    setScaledFont(size, 11);
    size->setStyleSheet(QStringLiteral("color:%1;").arg(withOpacity(text, 0.5).name(QColor::HexArgb)));
    row->addWidget(size);
    return chip;
}

QPixmap AiSheetConversationView::thumbnail(const AIAttachment& a) {
    const qreal dpr = devicePixelRatioF();
    const QString cacheKey = a.id + u'|' + a.localPath.value_or(QString()) + u'|' + QString::number(dpr);
    if (!a.bytes) {
        auto it = m_thumbnails.constFind(cacheKey);
        if (it != m_thumbnails.constEnd()) return *it;
    }
    QPixmap out;
    if (std::unique_ptr<QIODevice> source = pictureSource(a)) {
        // Decoded at the thumbnail's size, cropped to fill it.
        QImageReader reader(source.get());
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        const int side = int(kThumbnail * dpr);
        if (full.isValid() && !full.isEmpty()) {
            const QSize scaled = full.scaled(side, side, Qt::KeepAspectRatioByExpanding);
            reader.setScaledSize(scaled);
            reader.setScaledClipRect(QRect((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side));
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            if (image.size() != QSize(side, side))
                image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                            .copy(0, 0, side, side);
            out = QPixmap::fromImage(std::move(image));
            out.setDevicePixelRatio(dpr);
        }
    }
    if (!a.bytes) m_thumbnails.insert(cacheKey, out);
    return out;
}

void AiSheetConversationView::showPicture(const AIAttachment& a) {
    QImage picture;
    if (std::unique_ptr<QIODevice> source = pictureSource(a)) {
        QImageReader reader(source.get());
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    fireAndForget(showModalDialog(new PictureDialog(std::move(picture), stringsOf(m_container), window())).then([](int) {}));
}

void AiSheetConversationView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        rebuildEmptyState();
        m_list->invalidateAll();
        m_list->relayout();
    }
}

} // namespace kv
