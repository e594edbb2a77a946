/*
 * Shows a chat as a draggable bubble that opens into a panel with a header, a conversation and an
 * input bar. Positions are kept as numbers in the view, and place() turns them into widget
 * geometry after a drag, a resize, opening, closing or a step away from the caret. The chat object
 * owns the messages; its changed signal makes the view compare them with its own snapshot and
 * rebuild the rows that differ, while streamed pieces go through a pacer into the live row. When
 * an answer ends, its live view is handed over to the stored message's row.
 */
#include "plugins/copilot/floating_copilot_view.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "plugins/copilot/core/copilot_chat.h"
#include "plugins/copilot/core/copilot_rules.h"
#include "providers/ai_config_provider.h"
#include "providers/strings_provider.h"
#include "screens/ai_settings_dialog.h"
#include "widgets/ai_answer_view.h"
#include "widgets/ai_message_action_bar.h"
#include "widgets/busy_spinner.h"
#include "widgets/clear_scroll_area.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/live_redraw_pacer.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/width_fitted_row.h"
#include "widgets/windowed_row_list.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

namespace {

// The copilot's own texts exist in Chinese only.
const char* const kBubbleTip = "KalmoCopilot (KV) · 点击开启对话";
const char* const kEmptyTitle = "👋 你好！我是 KalmoCopilot";
const char* const kEmptyLine = "随时向我提问、整理灵感、构思待办，或探讨任何想法。";
const char* const kSuggestions[] = {"🎯 帮我制定今日高能专注战役", "🧩 怎样高效拆解大型复杂任务？",
                                    "💡 给我 3 个战胜拖延的心流策略"};
const char* const kThinking = "思考中...";
const char* const kStreaming = "流式生成中...";
const char* const kSend = "发送";
const char* const kStop = "停止生成";
const char* const kClear = "清空对话";
const char* const kSettings = "模型设置";
const char* const kCollapse = "收起";

const QColor kIndigo(0xFF6366F1);
const QColor kCyan(0xFF06B6D4);
constexpr int kBubbleMaxWidth = 320;
/// Room around the bubble and the panel for their glow and shadow.
constexpr int kBubbleGlow = 8;
constexpr int kPanelShadow = 12;

QString u8(const char* text) { return QString::fromUtf8(text); }

QString gradientCss() {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(kIndigo.name(), kCyan.name());
}

// The button shows an icon without text, so the tip doubles as its accessible name. The icon is
// missing here because restyle() sets it in the palette's colours.
QToolButton* headerButton(const QString& key, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(30, 30);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    return b;
}

/// A message row: the bubble at its side (at most 320 wide) over its action bar.
class CopilotRow : public WidthFittedRow {
public:
    CopilotRow(bool user, QWidget* parent) : WidthFittedRow(parent), m_user(user) {}
    QWidget* bubble = nullptr;
    QLabel* userText = nullptr;

protected:
    void fitTo(int width) override {
        if (!bubble) return;
        const int most = std::min(kBubbleMaxWidth, width);
        // A user bubble is as wide as its text needs.
        const int padding = 26;
        // An answer takes all the width allowed. In a row 500 wide the limit is 320 and the text
        // is measured within 294, so a question whose text is 100 wide gets a bubble of 126. The
        // padding of 26 covers the 12 pixels at either side in the label's style sheet, with 2 to
        // spare.
        const int w = m_user && userText ? std::min(most, wrappedTextWidth(userText, most - padding) + padding) : most;
        bubble->setFixedWidth(std::max(w, 40));
    }

private:
    bool m_user;
};

/// The chip's status dot.
QIcon greenDot(qreal dpr) {
    // The pixmap has physical pixels, 16 × 16 at a ratio of 2, while the painter below works in
    // logical ones, which keeps the dot sharp on dense screens.
    QPixmap dot(QSize(8, 8) * dpr);
    dot.setDevicePixelRatio(dpr);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF22C55E));
    p.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    return QIcon(dot);
}

QString bubbleCss(const QString& name, bool user, bool dark) {
    const QString background = user ? kIndigo.name() : (dark ? QStringLiteral("#2A2B36") : QStringLiteral("#F1F5F9"));
    // The name serves as an id selector, so the background and corners do not spread to the
    // widgets inside the bubble. The corner at the speaker's side is the tighter one, 4 instead of
    // 16.
    return QStringLiteral("#%1 { background: %2; border-radius: 16px; %3: 4px; }")
        .arg(name, background, user ? QStringLiteral("border-bottom-right-radius") : QStringLiteral("border-bottom-left-radius"));
}

} // namespace

/// The round bubble: drags with the pointer, opens the panel on a tap or Enter/Space.
class FloatingCopilotView::Bubble : public QWidget {
public:
    std::function<void()> onTap;
    std::function<void()> onDragStart;
    // Receives the whole offset from the press point and not the step since the last move. The
    // owner therefore has to note its starting position in onDragStart.
    std::function<void(QPoint)> onDrag;

    explicit Bubble(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("copilot_bubble"));
        setFixedSize(int(copilot::kBubbleSize), int(copilot::kBubbleSize));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(u8(kBubbleTip));
        setAccessibleName(u8(kBubbleTip));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kIndigo);
        g.setColorAt(1, kCyan);
        p.setBrush(g);
        p.setPen(QPen(QColor(255, 255, 255, hasFocus() ? 255 : 200), hasFocus() ? 2.5 : 1.2));
        p.drawEllipse(r);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setBold(true);
        mono.setPixelSize(18);
        p.setFont(mono);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("KV"));
        p.setFont(MaterialIcon::font(13));
        p.setPen(QColor(0xFFFACC15));
        p.drawText(QRectF(width() - 22, 4, 16, 16), Qt::AlignCenter, MaterialIcon::glyph(QStringLiteral("auto_awesome")));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        // Global coordinates, because the bubble moves under the pointer during a drag and local
        // ones would shift along with it.
        m_press = e->globalPosition().toPoint();
        m_dragging = false;
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_pressed) return;
        const QPoint delta = e->globalPosition().toPoint() - m_press;
        // A small tremble still counts as a tap: an offset of (2, 1) adds up to 3 and is ignored,
        // (2, 2) adds up to 4 and starts the drag. Once started, the drag goes on even when the
        // pointer comes back near the press point.
        if (!m_dragging && delta.manhattanLength() < 4) return;
        if (!m_dragging && onDragStart) onDragStart();
        m_dragging = true;
        if (onDrag) onDrag(delta);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!m_pressed || e->button() != Qt::LeftButton) return;
        m_pressed = false;
        // A press that turned into a drag, or that was released outside the bubble's rectangle,
        // opens nothing.
        if (!m_dragging && rect().contains(e->position().toPoint()) && onTap) onTap();
        m_dragging = false;
    }
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onTap) {
            onTap();
            return;
        }
        QWidget::keyPressEvent(e);
    }
    // The rim is drawn thicker and fully opaque with focus, so both gaining and losing it need a
    // repaint.
    void focusInEvent(QFocusEvent* e) override {
        update();
        QWidget::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        update();
        QWidget::focusOutEvent(e);
    }

private:
    QPoint m_press;
    bool m_pressed = false;
    bool m_dragging = false;
};

// Builds the fixed widgets once and wires them; later changes restyle them, rebuild rows or move
// them. The pacer gets two callbacks, one that reads how much of the answer has arrived and one
// that draws it.
FloatingCopilotView::FloatingCopilotView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_chat(new CopilotChat(container, this)), m_bubble(new Bubble(this)),
      m_panel(new QFrame(this)), m_header(new QWidget(m_panel)), m_modelChip(new QToolButton(m_header)),
      m_clear(headerButton(QStringLiteral("copilot_clear_btn"), u8(kClear), m_header)),
      m_settings(headerButton(QStringLiteral("copilot_settings_btn"), u8(kSettings), m_header)),
      m_collapse(headerButton(QStringLiteral("copilot_collapse_btn"), u8(kCollapse), m_header)),
      m_stack(new QStackedWidget(m_panel)), m_empty(new QWidget), m_list(new WindowedRowList),
      m_input(new QPlainTextEdit(m_panel)), m_send(new QToolButton(m_panel)), m_stop(new QToolButton(m_panel)),
      m_livePacer(new LiveRedrawPacer([this] { return m_chat->partialSize(); }, [this] { redrawLive(); }, this)) {
    m_panel->setObjectName(QStringLiteral("copilot_panel"));
    m_panel->hide();
    // Dialogs over the window keep clear of the bubble.
    setFloatingControl(m_bubble);
    // The caret of a field the person types in elsewhere in the window stays in sight.
    connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, this,
            &FloatingCopilotView::stepAsideFromCaret);
    // Moving to another field matters too: its caret may already lie under the copilot before
    // anything is typed there.
    connect(qApp, &QApplication::focusChanged, this, &FloatingCopilotView::stepAsideFromCaret);

    m_bubble->onTap = [this] { expand(); };
    // The bubble reports offsets from the press, so each drag step is added to this origin and not
    // to the current position, which may have been clamped at an edge.
    m_bubble->onDragStart = [this] { m_dragOrigin = m_bubblePos; };
    m_bubble->onDrag = [this](QPoint delta) {
        m_bubblePos = copilot::bubbleWithin(m_dragOrigin + QPointF(delta), width(), height());
        place();
    };

    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: badge, title, model chip; clear, settings, collapse. Dragging it moves the panel.
    m_header->setObjectName(QStringLiteral("copilot_header"));
    m_header->setFixedHeight(48);
    m_header->setCursor(Qt::OpenHandCursor);
    // The header is a plain widget, so its mouse events are taken in eventFilter(), which moves
    // the whole panel.
    m_header->installEventFilter(this);
    auto* h = new QHBoxLayout(m_header);
    h->setContentsMargins(12, 0, 6, 0);
    h->setSpacing(6);
    auto* badge = new QLabel(QStringLiteral("KV"), m_header);
    badge->setFixedSize(24, 24);
    badge->setAlignment(Qt::AlignCenter);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    mono.setPixelSize(10);
    badge->setFont(mono);
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 7px;").arg(gradientCss()));
    h->addWidget(badge);
    auto* title = new ElidedLabel(QStringLiteral("KalmoCopilot"), m_header);
    title->setObjectName(QStringLiteral("copilot_title"));
    setScaledFont(title, 14, QFont::DemiBold);
    h->addWidget(title, 1);
    m_modelChip->setObjectName(QStringLiteral("copilot_model_chip"));
    m_modelChip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_modelChip->setIcon(greenDot(devicePixelRatioF()));
    m_modelChip->setIconSize(QSize(8, 8));
    m_modelChip->setFocusPolicy(Qt::StrongFocus);
    m_modelChip->setCursor(Qt::PointingHandCursor);
    setScaledFont(m_modelChip, 11, QFont::Medium);
    h->addWidget(m_modelChip);
    h->addWidget(m_clear);
    h->addWidget(m_settings);
    h->addWidget(m_collapse);
    column->addWidget(m_header);
    // The model chip and the settings button open the same dialog. It is started as a detached
    // task, so the click handler does not wait for it.
    auto openSettings = [this] { fireAndForget(AISettingsDialog::present(m_container, 0, window())); };
    connect(m_modelChip, &QToolButton::clicked, this, openSettings);
    connect(m_settings, &QToolButton::clicked, this, openSettings);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_chat->clear(); });
    connect(m_collapse, &QToolButton::clicked, this, &FloatingCopilotView::collapse);

    // Conversation: the empty state with its suggestions, or the messages.
    auto* emptyScroll = makeClearScrollArea(m_empty, "copilot_empty_state");
    m_emptyColumn = new QVBoxLayout(m_empty);
    m_emptyColumn->setContentsMargins(20, 16, 20, 16);
    m_emptyColumn->setSpacing(10);
    // Added first, so this is page 0 of the stack and the message list is page 1. onChatChanged()
    // switches pages by these numbers.
    m_stack->addWidget(emptyScroll);
    m_list->setObjectName(QStringLiteral("copilot_message_list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setRowMargins(12, 10, 12, 10);
    // Rows are made by index from the snapshot in m_shown. An index just past its end stands for
    // the answer being streamed.
    m_list->setFactory([this](int index, QWidget* p) { return buildRow(index, p); });
    // A rough height that needs no layout. For 100 characters in a width of 400, the text width is
    // 320 - 28 = 292, 100 * 13 / 292 gives 4, and the estimate is 56 + 20 * 5 = 156. The inner
    // maximum of 1 keeps a very narrow list from dividing by zero or less.
    m_list->setEstimate([this](int index, int width) {
        if (index >= m_shown.size()) return 80;
        const int chars = int(m_shown[index].content.size());
        return 56 + 20 * (1 + chars * 13 / std::max(1, std::min(width, kBubbleMaxWidth) - 28));
    });
    m_stack->addWidget(m_list);
    // The conversation paints the panel's colour itself, so that what lies beneath it (the panel,
    // its shadow and the page) is not painted again at each frame of a streaming answer. It keeps
    // off the panel's border, a pixel at either side.
    m_stack->setAutoFillBackground(true);
    auto* stackRow = new QHBoxLayout;
    stackRow->setContentsMargins(1, 0, 1, 0);
    stackRow->addWidget(m_stack);
    column->addLayout(stackRow, 1);
    QScrollBar* scroll = m_list->verticalScrollBar();
    // Within 4 of the end counts as being at the end: with a maximum of 1000, a value of 996 turns
    // following back on.
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        // Following ends when the view moves up (a person scrolled); the list growing while it
        // scrolls to the end does not end it.
        m_follow = value >= scroll->maximum() - 4 || (m_follow && value >= m_lastScroll);
        // Stored after the test, which needs the previous value to tell a move up from a move
        // down.
        m_lastScroll = value;
    });
    m_list->setKeepsToEnd([this] { return m_follow; });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll] {
        // Out of the list's own layout pass: the rows are placed for the new value.
        if (m_follow) QTimer::singleShot(0, this, [this, scroll] {
                // Asked again, since a person may have scrolled up between the range change and
                // this timer.
                if (m_follow) scroll->setValue(scroll->maximum());
            });
    });

    // Input bar: the field, and send or stop.
    auto* bar = new QWidget(m_panel);
    auto* b = new QHBoxLayout(bar);
    b->setContentsMargins(10, 8, 10, 10);
    b->setSpacing(8);
    m_input->setObjectName(QStringLiteral("copilot_input_field"));
    // Tab moves on to the next control instead of typing a tab, which the tab order set below
    // relies on.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->installEventFilter(this);
    setScaledFont(m_input, 13);
    connect(m_input, &QPlainTextEdit::textChanged, this, &FloatingCopilotView::fitInput);
    m_send->setObjectName(QStringLiteral("copilot_send_btn"));
    m_send->setIcon(MaterialIcon::icon(QStringLiteral("arrow_upward"), Qt::white, 18));
    m_send->setToolTip(u8(kSend));
    m_send->setAccessibleName(u8(kSend));
    m_send->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 17px; border: none; }"
                                         "QToolButton:focus { border: 2px solid #312E81; }")
                              .arg(gradientCss()));
    m_stop->setObjectName(QStringLiteral("copilot_stop_btn"));
    m_stop->setIcon(MaterialIcon::icon(QStringLiteral("stop"), Qt::white, 18));
    m_stop->setToolTip(u8(kStop));
    m_stop->setAccessibleName(u8(kStop));
    m_stop->setStyleSheet(QStringLiteral("QToolButton { background: #EF4444; border-radius: 17px; border: none; }"
                                         "QToolButton:focus { border: 2px solid #7F1D1D; }"));
    // The radius of 17 in both style sheets is half of this size and makes the buttons round, so
    // the two numbers have to change together.
    for (QToolButton* button : {m_send, m_stop}) {
        button->setFixedSize(34, 34);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
    }
    connect(m_send, &QToolButton::clicked, this, [this] { send(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_chat->stop(); });
    // The field grows with its text. Aligned to the bottom, the button stays level with the last
    // line.
    b->addWidget(m_input, 1, Qt::AlignBottom);
    b->addWidget(m_send, 0, Qt::AlignBottom);
    b->addWidget(m_stop, 0, Qt::AlignBottom);
    column->addWidget(bar);
    setTabOrder(m_modelChip, m_clear);
    setTabOrder(m_clear, m_settings);
    setTabOrder(m_settings, m_collapse);
    setTabOrder(m_collapse, m_input);
    setTabOrder(m_input, m_send);

    // Pieces are drawn at most once a frame; the list keeps to its end while it was there.
    connect(m_chat, &CopilotChat::changed, this, &FloatingCopilotView::onChatChanged);
    connect(m_chat, &CopilotChat::partialChanged, this, &FloatingCopilotView::scheduleLiveRedraw);

    Ref ref(container);
    ref.listen(aiConfigProvider, this, [this] {
        const QString label = copilot::modelLabel(m_container.read(aiConfigProvider).state());
        m_modelChip->setText(label);
        m_modelChip->setAccessibleName(label);
    });
    ref.listen(stringsProvider, this, [this] {
        m_input->setPlaceholderText(m_container.read(stringsProvider).value().copilotInputHint());
        // Built rows hold a copy of the strings from the time they were made, so a change of
        // language has to make them anew.
        m_list->invalidateAll();
        m_list->relayout();
    });
    // The chip and the hint get their first values here; the listeners above follow later changes.
    const QString label = copilot::modelLabel(m_container.read(aiConfigProvider).state());
    m_modelChip->setText(label);
    m_modelChip->setAccessibleName(label);
    m_input->setPlaceholderText(m_container.read(stringsProvider).value().copilotInputHint());
    // Brings the rest to its first state: restyle() sets the colours and icons and fills the empty
    // page, onChatChanged() picks the page and leaves only the send button in the bar, and
    // fitInput() sets the field's height.
    restyle();
    onChatChanged();
    fitInput();
}

FloatingCopilotView::~FloatingCopilotView() = default;

QWidget* FloatingCopilotView::bubble() const { return m_bubble; }

// The area the shown control takes up, with a margin for its glow or shadow, and empty when
// neither control shows. Visibility is asked relative to this view, so a hidden ancestor does not
// change the answer. place() emits hitRegionChanged() after it has set the geometry this reads.
QRegion FloatingCopilotView::hitRegion() const {
    if (m_expanded && m_panel->isVisibleTo(this))
        return QRegion(m_panel->geometry().adjusted(-kPanelShadow, -kPanelShadow, kPanelShadow, kPanelShadow));
    if (m_bubble->isVisibleTo(this))
        return QRegion(m_bubble->geometry().adjusted(-kBubbleGlow, -kBubbleGlow, kBubbleGlow, kBubbleGlow),
                       QRegion::Ellipse);
    return {};
}

void FloatingCopilotView::expand() {
    if (m_expanded) return;
    Haptics::lightImpact(this);
    m_expanded = true;
    // A height cut for a caret belongs to the earlier opening; the panel opens at its usual
    // height.
    m_asideHeight = 0;
    m_panelPos = copilot::panelAtBubble(m_bubblePos, width(), height());
    // Has to come before the focus change, since it is what makes the panel and its field visible.
    place();
    m_input->setFocus();
}

// The bubble comes back where it was last, as moving the panel does not touch its position. It
// takes the focus, so Enter or Space opens the panel again.
void FloatingCopilotView::collapse() {
    if (!m_expanded) return;
    m_expanded = false;
    place();
    m_bubble->setFocus();
}

// Turns the stored positions and the expanded flag into geometry and visibility. Code that changes
// either of them calls this afterwards, so that the widgets, the painted shadow and the hit region
// stay in step.
void FloatingCopilotView::place() {
    const double w = width();
    const double h = height();
    // While hidden or without a size there is nothing to place against. showEvent() and
    // resizeEvent() call again once there is.
    if (!isVisible() || w <= 0 || h <= 0) return;
    // The copilot stays inside an area that shrinks; one that grows moves nothing.
    if (m_placedIn.isValid() && (width() < m_placedIn.width() || height() < m_placedIn.height())) {
        if (m_bubblePos.x() >= 0 && m_bubblePos.y() >= 0) m_bubblePos = copilot::bubbleWithin(m_bubblePos, w, h);
        if (m_panelPos.x() >= 0 && m_panelPos.y() >= 0) m_panelPos = copilot::panelWithin(m_panelPos, w, h);
    }
    // A negative coordinate means that no place has been chosen yet. The clamps in the rules do
    // not return negative values, so a chosen position is not mistaken for a missing one.
    if (m_bubblePos.x() < 0 || m_bubblePos.y() < 0) m_bubblePos = copilot::bubbleStart(w, h);
    if (m_panelPos.x() < 0 || m_panelPos.y() < 0) m_panelPos = copilot::panelStart(w, h);
    // Remembered so that the next call can tell an area that shrank from one that grew.
    m_placedIn = size();
    m_bubble->move(qRound(m_bubblePos.x()), qRound(m_bubblePos.y()));
    QSizeF panel = copilot::panelSize(w, h);
    // Zero means no cut. With a usual height of 560, a stored 300 gives a panel 300 high; in a
    // smaller window the usual height wins if it is the lower one.
    if (m_asideHeight > 0) panel.setHeight(std::min(panel.height(), m_asideHeight));
    m_panel->setGeometry(QRectF(m_panelPos, panel).toRect());
    m_bubble->setVisible(!m_expanded);
    m_panel->setVisible(m_expanded);
    update();
    emit hitRegionChanged();
}

void FloatingCopilotView::stepAsideFromCaret() {
    // During a header drag the pointer decides where the panel goes; stepping aside would pull it
    // away from the hand.
    if (!isVisible() || m_headerDrag || width() <= 0 || height() <= 0) return;
    QWidget* field = QApplication::focusWidget();
    // Applies to a field in the same window that accepts text input. The copilot's own field is
    // left out, or the panel would flee from its own caret.
    if (!field || field->window() != window() || isAncestorOf(field) ||
        !field->testAttribute(Qt::WA_InputMethodEnabled))
        return;
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // A rectangle without height means that the field reports no caret to keep clear.
    if (caret.height() <= 0) return;
    // The editor is the outermost scroll area around the field (a page of blocks, or the field
    // itself); the person sees its viewport.
    QWidget* shown = field;
    for (QWidget* p = field; p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) shown = area->viewport();
    QWidget* top = window();
    // The coordinates go by way of the window because mapTo() and mapFrom() need an ancestor, and
    // the field is not a child of this view. The inset of 8 matches the margin that the drag
    // limits keep.
    const QRect room =
        QRect(mapFrom(top, shown->mapTo(top, QPoint(0, 0))), shown->size()) & rect().adjusted(8, 8, -8, -8);
    if (room.isEmpty()) return;
    const QPoint caretAt = mapFrom(top, field->mapTo(top, caret.topLeft()));
    // The band spans the whole visible width of the editor, so the copilot also moves when it
    // covers another part of the caret's line than the caret itself.
    const QRectF line(room.left(), caretAt.y(), room.width(), caret.height());
    if (m_expanded) {
        const QRectF box = m_panel->geometry();
        const double usual = copilot::panelSize(width(), height()).height();
        // The panel may shrink down to 240, which is also the least height panelSize() gives, so
        // the minimum never exceeds the usual height.
        const QRectF clear = copilot::clearOfLine(box, usual, line, room, std::min(usual, 240.0));
        // The box comes back unchanged when it does not cover the line or when neither side has
        // room. Stopping here also spares a needless placement on each move of the caret.
        if (clear == box) return;
        m_panelPos = clear.topLeft();
        // Kept across later calls to place(), so the panel stays cut until it steps aside again,
        // is opened anew or has its header pressed.
        m_asideHeight = clear.height() < usual ? clear.height() : 0;
    } else {
        const QRectF box = m_bubble->geometry();
        // The least height equals the full one, so the bubble either moves whole or stays.
        const QRectF clear = copilot::clearOfLine(box, box.height(), line, room, box.height());
        if (clear == box) return;
        m_bubblePos = clear.topLeft();
    }
    place();
}

void FloatingCopilotView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FloatingCopilotView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

void FloatingCopilotView::paintEvent(QPaintEvent*) {
    // The shadow and the glow are drawn here because the panel and the bubble cannot paint outside
    // their own rectangles. As children they are painted on top of this.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const bool dark = windowIsDark(this);
    if (m_expanded) {
        // A soft shadow: rings that fade outwards.
        const QRectF card = m_panel->geometry();
        // The translucent shapes lie over one another: beside the card nearly all 12 add up, while
        // at the outer edge a single one remains, which gives the fade. The shift by 3 lets the
        // shadow fall downwards.
        for (int i = kPanelShadow; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, dark ? 6 : 3));
            p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3).intersected(QRectF(rect())), 18 + i, 18 + i);
        }
    } else {
        // The radius is 28 + 8 = 36. The colour holds up to 0.7 of it, about 25 pixels and so
        // still beneath the bubble, and fades to nothing at the edge of the margin.
        QRadialGradient glow(QRectF(m_bubble->geometry()).center(), copilot::kBubbleSize / 2 + kBubbleGlow);
        glow.setColorAt(0.7, withOpacity(kIndigo, 0.35));
        glow.setColorAt(1.0, withOpacity(kIndigo, 0.0));
        p.setBrush(glow);
        p.drawEllipse(QRectF(m_bubble->geometry()).adjusted(-kBubbleGlow, -kBubbleGlow, kBubbleGlow, kBubbleGlow));
    }
}

void FloatingCopilotView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
        // Rows have their colours written into style sheets when they are built, so a new palette
        // reaches them only by building them again.
        m_list->invalidateAll();
        m_list->relayout();
    }
}

// The style sheets and icons contain fixed colours taken from the palette, so all of them are made
// again here, the empty page included.
void FloatingCopilotView::restyle() {
    const bool dark = windowIsDark(this);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor fill = dark ? QColor(0xFF1C1D26) : QColor(Qt::white);
    m_panel->setStyleSheet(QStringLiteral("QFrame#copilot_panel { background: %1; border: 1px solid %2; border-radius: 18px; }")
                               .arg(fill.name(), withOpacity(text, dark ? 0.16 : 0.10).name(QColor::HexArgb)));
    // The same fill as in the panel's style sheet. A different one would show as a patch, because
    // the conversation paints its own background.
    QPalette conversation = m_stack->palette();
    conversation.setColor(QPalette::Window, fill);
    m_stack->setPalette(conversation);
    for (QToolButton* button : {m_clear, m_settings, m_collapse}) {
        const QString icon = button == m_clear ? QStringLiteral("delete_outline")
                             : button == m_settings ? QStringLiteral("tune")
                                                    : QStringLiteral("keyboard_arrow_down");
        QIcon themed = MaterialIcon::icon(icon, withOpacity(text, 0.7), 18);
        // The clear button is disabled while there are no messages; this fainter pixmap is what it
        // shows then.
        themed.addPixmap(MaterialIcon::pixmap(icon, withOpacity(text, 0.25), 18, devicePixelRatioF()), QIcon::Disabled);
        button->setIcon(themed);
    }
    m_modelChip->setStyleSheet(QStringLiteral("QToolButton { color: #15803D; background: %1; border: 1px solid %2; border-radius: 10px; padding: 2px 8px; }"
                                              "QToolButton:focus { border: 2px solid #15803D; }")
                                   .arg(withOpacity(QColor(0xFF22C55E), dark ? 0.18 : 0.10).name(QColor::HexArgb),
                                        withOpacity(QColor(0xFF22C55E), 0.35).name(QColor::HexArgb)));
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 12px; padding: 4px 8px; background: %2; }"
                                          "QPlainTextEdit:focus { border: 1px solid #6366F1; }")
                               .arg(withOpacity(text, 0.15).name(QColor::HexArgb),
                                    dark ? QStringLiteral("#262733") : QStringLiteral("#F8FAFC")));
    rebuildEmptyState();
}

void FloatingCopilotView::rebuildEmptyState() {
    // An item taken from a layout belongs to the caller, and deleting it leaves its widget alive,
    // so both are released. The stretches at the two ends have no widget.
    while (QLayoutItem* item = m_emptyColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    const QColor text = palette().color(QPalette::WindowText);
    const bool dark = windowIsDark(this);
    // One part of the spare height goes above and two parts below, so the content sits a little
    // over the middle.
    m_emptyColumn->addStretch(1);
    auto* badge = new QLabel(m_empty);
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(MaterialIcon::pixmap(QStringLiteral("auto_awesome"), kIndigo, 26, devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 26px;").arg(withOpacity(kIndigo, 0.12).name(QColor::HexArgb)));
    m_emptyColumn->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = new QLabel(u8(kEmptyTitle), m_empty);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 15, QFont::DemiBold);
    m_emptyColumn->addWidget(title, 0, Qt::AlignHCenter);
    auto* line = new QLabel(u8(kEmptyLine), m_empty);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    setScaledFont(line, 12);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.6).name(QColor::HexArgb)));
    m_emptyColumn->addWidget(line);
    // The count has to match the number of entries in kSuggestions.
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QToolButton(m_empty);
        chip->setObjectName(QStringLiteral("copilot_suggestion_%1").arg(i));
        chip->setText(u8(kSuggestions[i]));
        chip->setAccessibleName(chip->text());
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setCursor(Qt::PointingHandCursor);
        setScaledFont(chip, 12);
        chip->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px; padding: 6px 12px; }"
                                           "QToolButton:hover { background: %4; } QToolButton:focus { border: 2px solid %5; }")
                                .arg(text.name(), withOpacity(kIndigo, dark ? 0.12 : 0.06).name(QColor::HexArgb),
                                     withOpacity(kIndigo, 0.25).name(QColor::HexArgb),
                                     withOpacity(kIndigo, dark ? 0.2 : 0.12).name(QColor::HexArgb), kIndigo.name()));
        const QString suggestion = chip->text();
        connect(chip, &QToolButton::clicked, this, [this, suggestion] { send(suggestion); });
        m_emptyColumn->addWidget(chip, 0, Qt::AlignHCenter);
    }
    m_emptyColumn->addStretch(2);
}

// An empty suggestion means that the text comes from the field. A suggestion leaves alone whatever
// is being typed there.
void FloatingCopilotView::send(const QString& suggestion) {
    const bool fromField = suggestion.isEmpty();
    const QString text = fromField ? m_input->toPlainText() : suggestion;
    // Checked before the field is cleared, so that a question typed while an answer is running is
    // not lost.
    if (m_chat->isStreaming()) return;
    if (fromField && !text.trimmed().isEmpty()) m_input->clear();
    // The chat refuses blank text; the list scrolls only when a question was really added.
    if (m_chat->send(text)) scrollToEndSoon();
}

// Brings the rows in line with the chat. The new messages are compared with the old snapshot
// first, then the snapshot is replaced, and the row count is set last, because buildRow() reads
// m_shown.
void FloatingCopilotView::onChatChanged() {
    const auto& messages = m_chat->messages();
    QList<Shown> shown;
    shown.reserve(messages.size());
    for (const CopilotChat::Message& m : messages)
        shown.append({m.role, m.content});
    const bool streaming = m_chat->isStreaming();
    // Exactly one more message than before tells that the answer was stored: one question shown
    // before, question and answer now. Stopping before any text arrived adds no message and
    // clearing removes them all, so in both cases the live view is not carried over.
    if (streaming != m_streamingShown) {
        // The answer that just ended: the live view, laid out as it streamed, moves into the
        // stored message's row (`buildRow`) instead of being laid out again.
        if (!streaming && m_liveAnswer && !shown.isEmpty() && shown.size() == m_shown.size() + 1 &&
            shown.last().role == QLatin1String("assistant"))
            m_finishedAnswer = m_liveAnswer;
        // Dropped so that redrawLive() does not go on writing into a view that is no longer the
        // live one.
        m_liveAnswer = nullptr;
        // The action bars follow the streaming flag: every built row is made again.
        m_list->invalidateAll();
    } else {
        // Without a change of the flag, rows whose role and content are the same keep their
        // widgets.
        for (int i = 0; i < shown.size(); ++i)
            if (i >= m_shown.size() || !(shown[i] == m_shown[i])) m_list->invalidate(i);
    }
    // Covers rows beyond the shorter of the two lists. Going from 4 messages to 2 makes rows 2 and
    // 3 stale, although no new message stands there to compare them with.
    for (int i = int(std::min(shown.size(), m_shown.size())); i < m_list->rowCount(); ++i)
        m_list->invalidate(i);
    m_shown = std::move(shown);
    m_streamingShown = streaming;
    const bool empty = messages.isEmpty() && !streaming;
    m_stack->setCurrentIndex(empty ? 0 : 1);
    // While an answer streams, one extra row follows the stored messages: 3 messages give 4 rows,
    // and index 3 is the live one.
    m_list->setRowCount(empty ? 0 : int(messages.size()) + (streaming ? 1 : 0));
    // The finished view is on offer only while the row count is being set. A row built later makes
    // a view of its own.
    m_finishedAnswer = nullptr;
    m_clear->setEnabled(!messages.isEmpty());
    refreshInputBar();
}

void FloatingCopilotView::refreshInputBar() {
    const bool streaming = m_chat->isStreaming();
    // Read before any visibility changes, since hiding a button takes its focus away.
    const bool focused = m_send->hasFocus() || m_stop->hasFocus();
    QToolButton* shown = streaming ? m_stop : m_send;
    QToolButton* hidden = streaming ? m_send : m_stop;
    // Shown before it may be given the focus, which a hidden widget would not receive at once.
    shown->setVisible(true);
    // The keyboard stays with the bar: on the stop button while an answer runs, back in the field
    // once it ends (keys typed next are text, not lost on the send button). It moves before the
    // button it was on hides, which would hand it to the next control.
    if (focused && streaming != m_barStreaming)
        (streaming ? static_cast<QWidget*>(m_stop) : m_input)->setFocus(Qt::OtherFocusReason);
    else if (focused)
        shown->setFocus(Qt::OtherFocusReason);
    m_barStreaming = streaming;
    hidden->setVisible(false);
}

void FloatingCopilotView::scheduleLiveRedraw() {
    m_livePacer->schedule();
}

void FloatingCopilotView::redrawLive() {
    // A redraw that was scheduled earlier may come due after the answer has ended.
    if (!m_chat->isStreaming()) return;
    ++m_liveRedraws;
    // The partial answer only grows while a run streams: what arrived since the last frame is
    // read and handed on.
    const qsizetype size = m_chat->partialSize();
    if (m_liveAnswer) {
        // The length of the text already in the view is the reading position: with 120 characters
        // shown and 150 received, just the last 30 are fetched and appended. A partial answer
        // shorter than the view replaces the text as a whole.
        const qsizetype shown = m_liveAnswer->text().size();
        if (size >= shown)
            m_liveAnswer->append(m_chat->partialFrom(shown));
        else
            m_liveAnswer->setText(m_chat->partialAnswer());
    }
    if (m_liveWaiting) m_liveWaiting->setVisible(size == 0);
}

void FloatingCopilotView::scrollToEndSoon() {
    // After the next frame, so that the new rows are laid out.
    m_follow = true;
    QTimer::singleShot(0, this, [this] {
        // The view may have been hidden since the timer was set.
        if (!isVisible()) return;
        // There may be no time scale for this widget, in which case the plain 200 ms apply.
        const TimeScale* scale = TimeScale::of(this);
        m_list->animateToEnd(scale ? scale->ms(200) : 200);
    });
}

QWidget* FloatingCopilotView::buildRow(int index, QWidget* parent) {
    if (index >= m_shown.size()) return buildLiveRow(parent);
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool dark = windowIsDark(this);
    const Shown& message = m_shown[index];
    const bool user = message.role == QLatin1String("user");
    auto* row = new CopilotRow(user, parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    const QString name = QStringLiteral("copilot_bubble_%1").arg(index);
    if (user) {
        auto* bubble = new QLabel(message.content, row);
        bubble->setObjectName(name);
        // Shown as typed: markup in a question is not interpreted.
        bubble->setTextFormat(Qt::PlainText);
        bubble->setWordWrap(true);
        bubble->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setScaledFont(bubble, 13);
        bubble->setStyleSheet(bubbleCss(name, true, dark) +
                              QStringLiteral(" QLabel#%1 { color: white; padding: 8px 12px; }").arg(name));
        row->bubble = bubble;
        // Lets fitTo() measure the text and narrow the bubble. Rows of answers leave it null and
        // keep the full width.
        row->userText = bubble;
        // The stretch in front pushes a question to the right; for an answer it comes after the
        // bubble and keeps it at the left.
        line->addStretch(1);
        line->addWidget(bubble);
    } else {
        auto* bubble = new QFrame(row);
        bubble->setObjectName(name);
        bubble->setStyleSheet(bubbleCss(name, false, dark));
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(12, 8, 12, 8);
        AiAnswerView* view = m_finishedAnswer;
        // Only the last row may take over the finished view, and the member is cleared at once so
        // that no second row claims it.
        if (view && index + 1 == m_shown.size()) {
            m_finishedAnswer = nullptr;
            // The new parent takes the view out of the live row, so it does not go when that row
            // is deleted. Changing the parent also hides a widget, hence the show() below.
            view->setParent(bubble);
            view->setText(message.content); // what arrived after the last frame, a stop's note
            view->show();
        } else {
            KalmoMarkdownView::Params params = aiAnswerParams(message.content, s, &m_container);
            params.compact = true;
            view = new AiAnswerView(std::move(params), bubble);
        }
        view->setObjectName(QStringLiteral("copilot_answer_%1").arg(index));
        inner->addWidget(view);
        row->bubble = bubble;
        line->addWidget(bubble);
        line->addStretch(1);
    }
    column->addLayout(line);
    if (!message.content.isEmpty()) {
        AiMessageActionBar::Params bar;
        bar.content = message.content;
        bar.isUser = user;
        bar.strings = s;
        // Keeping the index is enough: the chat only appends messages or removes them from the
        // end, so an index that is still present goes on naming the same position.
        if (!user) bar.onRegenerate = [this, index] {
            m_chat->regenerate(index);
            scrollToEndSoon();
        };
        // Fixed when the row is built, which is why onChatChanged() rebuilds the rows whenever the
        // streaming flag flips.
        bar.canRegenerate = !m_chat->isStreaming();
        bar.copyKey = QStringLiteral("copilot_copy_btn_%1").arg(index);
        if (!user) bar.regenerateKey = QStringLiteral("copilot_regenerate_btn_%1").arg(index);
        column->addWidget(new AiMessageActionBar(std::move(bar), row));
    }
    return row;
}

QWidget* FloatingCopilotView::buildLiveRow(QWidget* parent) {
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool dark = windowIsDark(this);
    const QColor text = palette().color(QPalette::WindowText);
    auto* row = new CopilotRow(false, parent);
    row->setObjectName(QStringLiteral("copilot_live_row"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    auto* bubble = new QFrame(row);
    const QString name = QStringLiteral("copilot_live_bubble");
    bubble->setObjectName(name);
    bubble->setStyleSheet(bubbleCss(name, false, dark));
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(12, 8, 12, 8);
    // The row can be built in the middle of an answer, for instance after a change of language or
    // palette. It starts with all that has arrived, and redrawLive() appends from there.
    KalmoMarkdownView::Params params = aiAnswerParams(m_chat->partialAnswer(), s, &m_container);
    params.compact = true;
    auto* answer = new AiAnswerView(std::move(params), bubble);
    answer->setObjectName(QStringLiteral("copilot_live_answer"));
    // Shown while empty (no height then): the bubble's layout gives it its width from the start,
    // so text that comes in one go at the end is laid out once, as wide as it is shown.
    inner->addWidget(answer);
    auto* waiting = new QLabel(u8(kThinking), bubble);
    waiting->setObjectName(QStringLiteral("copilot_live_waiting"));
    setScaledFont(waiting, 13);
    waiting->setVisible(m_chat->partialSize() == 0);
    inner->addWidget(waiting);
    row->bubble = bubble;
    line->addWidget(bubble);
    line->addStretch(1);
    column->addLayout(line);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(4, 0, 0, 0);
    status->setSpacing(6);
    status->addWidget(new BusySpinner(12, row));
    auto* label = new QLabel(u8(kStreaming), row);
    label->setObjectName(QStringLiteral("copilot_live_status"));
    setScaledFont(label, 11);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.55).name(QColor::HexArgb)));
    status->addWidget(label);
    status->addStretch(1);
    column->addLayout(status);
    // From here on redrawLive() writes into these two widgets. A rebuilt live row replaces the
    // pointers to the earlier ones.
    m_liveAnswer = answer;
    m_liveWaiting = waiting;
    return row;
}

void FloatingCopilotView::fitInput() {
    // One to four lines, growing with the text.
    const QFontMetrics fm(m_input->font());
    int lines = 0;
    // Counts lines as laid out, so a long paragraph that wraps into 3 counts as 3. A block without
    // a layout, or with one that has no lines yet, counts as 1.
    for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, 4);
    // With 3 lines and a spacing of 18 the field is 54 + 24 = 78 high; the 24 leaves room for the
    // padding and border set in restyle(). Past 4 lines the field scrolls.
    m_input->setFixedHeight(lines * fm.lineSpacing() + 24);
}

bool FloatingCopilotView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift with Enter goes on to the field and breaks the line. Without Shift the key is
        // consumed even when send() does nothing, so no line break slips into the text.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            collapse();
            return true;
        }
    }
    if (watched == m_header) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) break;
            m_headerDrag = true;
            // Dragging ends the cut made for a caret. The full height returns with the first move,
            // and panelWithin() reckons with that height too.
            m_asideHeight = 0;
            // Global coordinates, because the header moves along with the panel it drags.
            m_dragStart = e->globalPosition().toPoint();
            m_dragOrigin = m_panelPos;
            return true;
        }
        case QEvent::MouseMove: {
            if (!m_headerDrag) break;
            auto* e = static_cast<QMouseEvent*>(event);
            m_panelPos = copilot::panelWithin(m_dragOrigin + QPointF(e->globalPosition().toPoint() - m_dragStart), width(), height());
            place();
            return true;
        }
        case QEvent::MouseButtonRelease:
            // Lets stepAsideFromCaret() move the panel again. The release itself is not consumed
            // and goes on to the header.
            m_headerDrag = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
