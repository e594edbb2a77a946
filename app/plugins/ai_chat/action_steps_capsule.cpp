/*
 * Builds the agent parts of the chat: a collapsible capsule of the steps taken, a card asking for
 * approval, and an undo chip with its notice. The capsule's constructor makes the header and
 * channel chips, while setExpanded has buildDetails make the step lines at the first opening. The
 * approval buttons share a time stamp kept on their window, which carries over from one card to
 * the next. Choices leave through callbacks given by the caller; nothing here carries them out.
 */
#include "plugins/ai_chat/action_steps_capsule.h"

#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/ai_chat/core/agent_chat_rules.h"
#include "widgets/flow_layout.h"
#include "widgets/literal_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QFrame>
#include <QPushButton>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

// The steps are kept in a member because their lines are built long after the constructor has
// returned. `openChannel` may be empty.
ActionStepsCapsule::ActionStepsCapsule(QList<AgentActionStep> steps, AppStrings strings,
                                       std::function<void(int)> openChannel, QWidget* parent)
    : QWidget(parent), m_steps(std::move(steps)), m_strings(strings), m_header(new QToolButton(this)),
      m_details(new QWidget(this)) {
    setObjectName(QStringLiteral("agent_steps_capsule"));
    // Light or dark is decided once, from the parent, and goes into the style texts and icons
    // below. Without a parent the light colours are used.
    const bool dark = parent ? windowIsDark(parent) : false;
    const QColor accent = dark ? QColor(0xFF818CF8) : QColor(0xFF6366F1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ActionStepsCapsule { background: %1; border-radius: 12px; }")
                      .arg(withOpacity(accent, dark ? 0.14 : 0.07).name(QColor::HexArgb)));

    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setIcon(MaterialIcon::icon(QStringLiteral("bolt"), accent, 16));
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setCursor(Qt::PointingHandCursor);
    setScaledFont(m_header, 12.5, QFont::DemiBold);
    m_header->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; } QToolButton:focus { border: 1px solid %1; border-radius: 6px; }")
                                .arg(accent.name()));
    connect(m_header, &QToolButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        setExpanded(!m_expanded);
    });
    column->addWidget(m_header, 0, Qt::AlignLeft);

    // The step lines are made when the capsule is first opened. A step's message can be very long
    // (a tool that repeats what it was given), and a hidden label is still laid out whenever Qt
    // prepares the window's widgets for drawing off screen (as it does for the dimmed regenerate
    // button); the conversation's rows are made again on every send, so each send would pay for it.
    m_details->hide();
    column->addWidget(m_details);

    const QList<int> channels = agentStepChannels(m_steps);
    if (!channels.isEmpty()) {
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(chips, 6, 6);
        for (int channel : channels) {
            // Channel 0 is tasks and 1 is notes; any other number gets the pomodoro label. The
            // icon chain below makes the same split, so a new channel needs a branch in both.
            const QString label = channel == 0   ? m_strings.agentViewTasks()
                                  : channel == 1 ? m_strings.agentOpenNotes()
                                                 : m_strings.agentPomodoro();
            const QString icon = channel == 0 ? QStringLiteral("checklist")
                                 : channel == 1 ? QStringLiteral("description")
                                                : QStringLiteral("timer");
            auto* chip = new QToolButton(chips);
            chip->setObjectName(QStringLiteral("agent_steps_channel_%1").arg(channel));
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setIcon(MaterialIcon::icon(icon, accent, 14));
            chip->setText(label);
            chip->setFocusPolicy(Qt::StrongFocus);
            chip->setCursor(Qt::PointingHandCursor);
            setScaledFont(chip, 11.5, QFont::Medium);
            chip->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 10px; padding: 2px 8px; }"
                                               "QToolButton:focus { border: 2px solid %1; }")
                                    .arg(accent.name(), withOpacity(accent, 0.35).name(QColor::HexArgb)));
            // The callback is captured by value because the constructor's parameter is gone by the
            // time of a click. It is tested first, since calling an empty std::function throws.
            connect(chip, &QToolButton::clicked, this, [openChannel, channel, chip] {
                Haptics::selectionClick(chip);
                if (openChannel) openChannel(channel);
            });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }
    // Gives the header its first text and accessible name, so it must come after the header and
    // the details widget are set up.
    setExpanded(false);
}

// Must run only once: the layout it puts on m_details is the mark by which setExpanded knows that
// the lines exist, and a widget cannot take a second layout. The text colour is the palette's at
// that moment.
void ActionStepsCapsule::buildDetails() {
    const QColor text = palette().color(QPalette::WindowText);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(4);
    auto* rule = new QFrame(m_details);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(withOpacity(text, 0.12).name(QColor::HexArgb)));
    details->addWidget(rule);
    for (const AgentActionStep& step : std::as_const(m_steps)) {
        auto* line = new QWidget(m_details);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* icon = new QLabel(line);
        icon->setPixmap(MaterialIcon::pixmap(agentStepIcon(step.toolName), withOpacity(text, 0.6), 14, devicePixelRatioF()));
        // A description that ends a sentence reads "…: outcome", not "…。: outcome".
        QString title = step.toolDescription;
        // Strips every closing full stop, so "Saved..." becomes "Saved" and is shown as "Saved: ".
        // An empty description ends the loop at once.
        while (title.endsWith(u'。') || title.endsWith(u'.'))
            title.chop(1);
        auto* desc = new QLabel(title + QStringLiteral(": "), line);
        desc->setTextFormat(Qt::PlainText);
        setScaledFont(desc, 12, QFont::DemiBold);
        auto* msg = new QLabel(step.message, line);
        // Without this, QLabel would guess the format and could render a message containing tags
        // as rich text instead of showing it as written.
        msg->setTextFormat(Qt::PlainText);
        msg->setWordWrap(true);
        setScaledFont(msg, 12);
        msg->setStyleSheet(QStringLiteral("color: %1;").arg(step.success ? QStringLiteral("#16A34A") : QStringLiteral("#DC2626")));
        h->addWidget(icon, 0, Qt::AlignTop);
        h->addWidget(desc, 0, Qt::AlignTop);
        // The message alone stretches, so it takes the width left by the icon and description and
        // wraps within it.
        h->addWidget(msg, 1);
        details->addWidget(line);
    }
}

void ActionStepsCapsule::setExpanded(bool expanded) {
    m_expanded = expanded;
    // Built before being shown, and only on the first opening; later toggles just change the
    // visibility.
    if (expanded && !m_details->layout()) buildDetails();
    m_details->setVisible(expanded);
    m_header->setText(m_strings.agentStepsHeader(int(m_steps.size())) + (expanded ? QStringLiteral("  ▴") : QStringLiteral("  ▾")));
    // The accessible name leaves out the arrow, which is only a visual hint.
    m_header->setAccessibleName(m_strings.agentStepsHeader(int(m_steps.size())));
}

// ---- the approval card and the undo chip ----


namespace {
const QColor kCardOrange(0xFFF97316);

/// The window property holding when (in the clock of mouse events) a click last answered an
/// approval card there.
constexpr char kAnsweredAt[] = "kvApprovalAnsweredAt";

/// A button of the approval card. The card that follows an answered one stands where it stood,
/// so the second press of a double click on "approve" would land on the next card's "approve":
/// a press within the double-click time of the click that answered a card answers nothing.
class CardButton : public QPushButton {
public:
    CardButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        // Reached by Tab only: a press (one answering nothing among them) leaves the keyboard
        // where it was, and a key there then answers nothing either.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Also receives the second press of a double click, since QWidget's default double-click
    // handler calls mousePressEvent.
    void mousePressEvent(QMouseEvent* e) override {
        // Read from the window and not from the button, because the next card brings new buttons
        // while the window stays.
        const QVariant answered = window()->property(kAnsweredAt);
        const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        // The stamps are unsigned, so the order is tested before subtracting; otherwise an earlier
        // press would wrap to a huge difference. With an answer at 5000 ms and an interval of 400,
        // a press at 5300 is dropped and one at 5400 goes through.
        if (answered.isValid() && e->timestamp() >= answered.toULongLong() &&
            e->timestamp() - answered.toULongLong() < interval) {
            // The base class never sees the press, so the button does not go down and the release
            // that follows emits no click. Accepting the event keeps it from passing on to the
            // parent.
            e->accept();
            return;
        }
        QPushButton::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Worked out before the base handler, which lifts the button and so clears isDown. It
        // mirrors what counts as a click: left button, still down, released over the button.
        const bool answers = e->button() == Qt::LeftButton && isDown() && hitButton(e->position().toPoint());
        // The window is also fetched beforehand, as the base call runs the click handlers and
        // these may take the card apart. Afterwards only `top` and the event are used. Clicks made
        // by keyboard do not pass here and leave no stamp.
        QWidget* top = window();
        QPushButton::mouseReleaseEvent(e);
        if (answers) top->setProperty(kAnsweredAt, QVariant::fromValue(e->timestamp()));
    }
};
} // namespace

// Expects a card without a layout and fills it; the card becomes the owner of all the widgets made
// here. The object name has to match the selector in the style sheet, which keeps background and
// border off the child labels.
void fillAgentApprovalCard(QWidget* card, const AgentApprovalCardParams& params) {
    const AppStrings& s = params.strings;
    card->setObjectName(QStringLiteral("agent_approval_card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QWidget#agent_approval_card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(withOpacity(kCardOrange, 0.08).name(QColor::HexArgb), withOpacity(kCardOrange, 0.45).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("warning_amber"), kCardOrange, 18, card->devicePixelRatioF()));
    auto* title = new QLabel(s.approvalTitle(), card);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 14, QFont::DemiBold);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(kCardOrange.name()));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    auto* tool = new QLabel(s.approvalTool() + params.tool, card);
    tool->setObjectName(QStringLiteral("agent_approval_tool"));
    tool->setTextFormat(Qt::PlainText);
    tool->setWordWrap(true);
    setScaledFont(tool, 12.5);
    column->addWidget(tool);
    // Empty arguments appear as {}, so the line never ends after its label.
    auto* args = new QLabel(s.approvalArguments() + (params.arguments.isEmpty() ? QStringLiteral("{}") : params.arguments), card);
    args->setObjectName(QStringLiteral("agent_approval_arguments"));
    // The arguments are to be judged exactly as they are, so tags in them must show as text.
    args->setTextFormat(Qt::PlainText);
    args->setWordWrap(true);
    args->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The fixed-width font goes in first: setFont replaces the whole font and would undo a size
    // set before it.
    args->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setScaledFont(args, 12);
    column->addWidget(args);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reject = new CardButton(s.approvalReject(), card);
    reject->setObjectName(QStringLiteral("agent_hitl_reject_btn"));
    // Border and padding take the same room with and without the focus frame: the text keeps
    // all of its width when the keyboard comes to the button.
    reject->setStyleSheet(QStringLiteral("QPushButton { color: #DC2626; border: 1px solid #DC2626; border-radius: 10px; padding: 7px 15px; background: transparent; }"
                                         "QPushButton:focus { border: 2px solid #991B1B; padding: 6px 14px; }"));
    auto* approve = new CardButton(literalText(s.approvalApprove()), card);
    approve->setObjectName(QStringLiteral("agent_hitl_approve_btn"));
    // The border is two pixels wide in both states, so focus changes only its colour and the text
    // does not shift.
    approve->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #F97316; border: 2px solid #F97316; border-radius: 10px; padding: 6px 14px; }"
                                          "QPushButton:focus { border: 2px solid #7C2D12; }"));
    // Copied for the handlers, since `params` is only a reference and may be gone when a button is
    // clicked. With the card as context, the connections end when it is destroyed.
    const auto answer = params.answer;
    QObject::connect(reject, &QPushButton::clicked, card, [answer] {
        if (answer) answer(false);
    });
    QObject::connect(approve, &QPushButton::clicked, card, [answer] {
        if (answer) answer(true);
    });
    buttons->addWidget(reject);
    buttons->addWidget(approve);
    column->addLayout(buttons);
}

// Only builds the chip. Placing it in a layout and connecting its click are left to the caller,
// and `key` becomes its object name.
QToolButton* makeAgentUndoChip(const AppStrings& strings, const QString& key, QWidget* parent) {
    auto* undo = new QToolButton(parent);
    undo->setObjectName(key);
    undo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    undo->setIcon(MaterialIcon::icon(QStringLiteral("undo"), QColor(0xFFB45309), 16));
    undo->setText(strings.agentUndoChip());
    undo->setFocusPolicy(Qt::StrongFocus);
    undo->setCursor(Qt::PointingHandCursor);
    setScaledFont(undo, 12, QFont::Medium);
    undo->setStyleSheet(QStringLiteral("QToolButton { color: #B45309; background: #FEF3C7; border: 1px solid #FCD34D; border-radius: 12px; padding: 4px 10px; }"
                                       "QToolButton:focus { border: 2px solid #B45309; }"));
    return undo;
}

void showAgentAlreadyUndone(const AppStrings& strings) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    // With no messenger present, the notice is dropped silently.
    if (!messenger) return;
    SnackBar bar;
    bar.text = strings.agentAlreadyUndone();
    bar.durationMs = 4000;
    messenger->showSnackBar(bar);
}

} // namespace kv
