/*
 * Builds the chat sheet: a frame with a header, the conversation, a row of context chips and an
 * input card, with a resize strip at either side. What is being composed and generated lives in
 * the shared sheet state; the controls call into it, and its signals, together with those of the
 * mode and language providers, lead back to the refresh methods that redraw the controls. The
 * opening function creates the content, shows it inside a bottom sheet and then attaches the two,
 * and this order matters because width, handles and tab order depend on the host window. A drag on
 * a strip changes the width in memory at each move and stores it only on a proper release. Closing
 * the sheet ends the running turn, while the typed draft stays in its provider for the next
 * opening.
 */
#include "screens/ai_bottom_sheet.h"

#include "core/ai_sheet_geometry.h"
#include "core/pellum_ai_sheet_state.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "platform/preference_store.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/strings_provider.h"
#include "screens/ai_settings_dialog.h"
#include "screens/ai_sheet_conversation_view.h"
#include "screens/ai_sheet_history_list.h"
#include "services/ai_attachment_service.h"
#include "utils/split_thinking_content.h"
#include "widgets/accessible_roles.h"
#include "widgets/attachment_file_dialog_picker.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/scroll_bar_beneath.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <qcoro/qcorosignal.h>

namespace kv {

namespace {

/// What a reader is told of an answer as it arrives: its shown text (no reasoning, no marks) on
/// one line, cut after about two sentences' worth, as the answer's own text is named when reached.
QString spokenAnswer(const QString& stored) {
    // The limit counts UTF-16 units, not visible characters, which is why the cut below has to
    // look at surrogates.
    constexpr int kMostChars = 160;
    QTextDocument document;
    document.setMarkdown(splitThinkingContent(stored, QString()).content);
    QString text = document.toPlainText().simplified();
    if (text.size() > kMostChars) {
        int cut = kMostChars;
        // When the 160th unit is the first half of a surrogate pair, the cut moves to 159, so that
        // no half character is left before the ellipsis.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text = text.left(cut).trimmed() + QChar(0x2026);
    }
    return text;
}

const QColor kSheetIndigo(0x63, 0x66, 0xf1);
const QColor kSheetBlue(0x3b, 0x82, 0xf6);
const QColor kSheetEmerald(0x10, 0xb9, 0x81);
const QColor kSheetRed(0xef, 0x44, 0x44);
const QColor kSheetCyan(0x06, 0xb6, 0xd4);

QColor alpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

// Writes a colour in style sheet notation with the alpha to three decimals: indigo at 0.12 becomes
// "rgba(99,102,241,0.120)". QString::number ignores the locale, so the decimal sign stays a point,
// as a style sheet needs.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(c.red()), QString::number(c.green()), QString::number(c.blue()),
             QString::number(c.alphaF(), 'f', 3));
}

/// The radius of the frame's top corners.
constexpr int kFrameRadius = 20;

/// The sheet's surface colour.
QColor sheetFill(bool dark) { return dark ? QColor(0x12, 0x12, 0x14) : QColor(Qt::white); }

/// The sheet's surface: near-black or white; a thin border and rounded top corners on a wide
/// window, square corners on a narrow one.
class SheetFrame : public QWidget {
public:
    using QWidget::QWidget;
    // Set by placeHandles(), while `dark` is set by refreshTexts(). Both are plain fields, so
    // whoever changes one has to call update() as well.
    bool narrow = false;
    bool dark = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        const QColor fill = sheetFill(dark);
        // Away from the rounded top and the one-pixel border the frame is its colour alone: a
        // repaint there (a button changing) fills its rectangle rather than drawing the whole
        // outline, whose cost grows with the frame's size.
        if (narrow || rect().adjusted(1, kFrameRadius + 2, -1, 0).contains(e->rect())) {
            p.fillRect(narrow ? rect() : e->rect(), fill);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps the border
        // sharp. The bottom edge is not inset, since no border is drawn there.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0);
        // The outline reaches 24 pixels below the widget, more than the corner radius of 20, so
        // the lower corners and the lower border fall outside the clip set next and the bottom
        // stays square.
        path.addRoundedRect(r.adjusted(0, 0, 0, 24), kFrameRadius, kFrameRadius);
        p.setClipRect(rect());
        p.fillPath(path, fill);
        p.setPen(QPen(dark ? alpha(Qt::white, 0.10) : alpha(Qt::black, 0.08), 1));
        p.drawPath(path);
    }
};

/// The bar of the drag handle: 36 by 4 with round ends.
class DragHandleBar : public QWidget {
public:
    explicit DragHandleBar(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }
    bool dark = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? alpha(Qt::white, 0.24) : QColor(0xd1, 0xd5, 0xdb));
        // Centred across the width: in a handle 480 wide the bar runs from 222 to 258. With 8
        // above, 4 of bar and 8 below it fills the fixed height of 20.
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 4), 2, 2);
    }
};

/// Hands Enter to the sheet (send) and keeps Shift+Enter as a line break.
class EnterSends : public QObject {
public:
    EnterSends(QObject* parent, std::function<void()> send) : QObject(parent), m_send(std::move(send)) {}

protected:
    // Returning true swallows the key, so the field inserts no line break. Return and the keypad's
    // Enter count alike, and Shift is the only modifier looked at, so Ctrl+Enter sends too.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            m_send();
            return true;
        }
        return false;
    }

private:
    std::function<void()> m_send;
};

// The common shape of the mode, organize and model buttons. Texts and colours are left to
// refreshTexts() and refreshComposing(), because they change with language, palette and state.
QPushButton* pill(QWidget* parent, const QString& key) {
    auto button = new QPushButton(parent);
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedHeight(28);
    setScaledFont(button, 12.5, QFont::Medium);
    return button;
}

// Qt restyles a widget on each call of setStyleSheet, even with the same text. The send button is
// refreshed at every change of the field, so an unchanged sheet is skipped here.
void setSheet(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

/// Waits for a pick; nothing when the sheet closed meanwhile.
QCoro::Task<std::optional<AIAttachment>> pickWith(AttachmentFilePicker* dialog, bool image) {
    auto pick = image ? AiAttachmentService::pickImage(dialog) : AiAttachmentService::pickDocument(dialog);
    co_return co_await pick;
}

} // namespace

// Resize handles ------------------------------------------------------------------------------

/// A 12-wide strip along one edge of the sheet: the horizontal resize cursor and a bar that grows
/// and takes the accent colour while hovered or resizing. Where it lies over the scroll bar of the
/// sheet's lists, the bar takes the presses (and shows the ordinary pointer).
class PellumAiBottomSheet::ResizeHandle : public QWidget {
public:
    ResizeHandle(PellumAiBottomSheet* sheet, bool left) : QWidget(sheet), m_sheet(sheet), m_left(left) {
        setObjectName(left ? QStringLiteral("kalmo_ai_resize_handle_left")
                           : QStringLiteral("kalmo_ai_resize_handle_right"));
        setCursor(Qt::SizeHorCursor);
        // With this attribute Qt sends hover events to event(), so the strip follows the pointer
        // without mouse tracking or a pressed button.
        setAttribute(Qt::WA_Hover);
        setProperty("kvOwnsDrag", true);
        m_anim = new QVariantAnimation(this);
        m_anim->setEasingCurve(QEasingCurve::OutCubic);
        // The animation drives m_t, and paintEvent() derives the bar's size and colour from that
        // one number.
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_t = v.toDouble();
            update();
        });
    }
    bool hovered = false;
    /// Animates the bar towards its active (1) or idle (0) look over 140 ms.
    void refresh() {
        // The resizing flag belongs to the sheet, not to this strip, so during a drag both bars
        // take the active look, including the one the pointer is not on.
        const double target = hovered || m_sheet->m_isResizing ? 1.0 : 0.0;
        // A running animation that already heads for this target is left alone; restarting it at
        // each call would stretch it out. A stopped one goes on, as its end value may be unset or
        // stale.
        if (m_anim->endValue().toDouble() == target && m_anim->state() == QAbstractAnimation::Running) return;
        const TimeScale* scale = TimeScale::of(this);
        // Without a time scale the full 140 ms apply. A scaled duration of 0 means no animation,
        // and the final look is then set at once.
        const int ms = scale ? scale->ms(140) : 140;
        m_anim->stop();
        if (ms == 0) {
            m_t = target;
            update();
            return;
        }
        m_anim->setDuration(ms);
        // Starting from the current value avoids a jump when the direction turns midway: a bar
        // left at 0.4 shrinks from 0.4 to 0, not from 1.
        m_anim->setStartValue(m_t);
        m_anim->setEndValue(target);
        m_anim->start();
    }
    double activeness() const { return m_t; }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
            hovered = e->type() == QEvent::HoverEnter;
            if (hovered) followPointer(static_cast<QHoverEvent*>(e)->position().toPoint());
            refresh();
            break;
        case QEvent::HoverMove:
            followPointer(static_cast<QHoverEvent*>(e)->position().toPoint());
            // After a cancelled drag the pointer may still be here without a new enter.
            if (!hovered) {
                hovered = true;
                refresh();
            }
            break;
        // The pointer is gone without a release: the grab was taken, the window lost the
        // activation, or the strip is no longer shown.
        case QEvent::UngrabMouse:
        case QEvent::WindowDeactivate:
        // A hide can come in the middle of a drag: when the host window becomes narrow,
        // placeHandles() hides both strips, and the drag then ends as cancelled, with the earlier
        // width back.
        case QEvent::Hide:
            cancelDrag();
            break;
        default:
            break;
        }
        return QWidget::event(e);
    }
    /// While a drag runs, Escape anywhere in the application cancels it (and goes no further, so
    /// it does not also close the sheet).
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (m_dragging && e->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            cancelDrag();
            return true;
        }
        return QWidget::eventFilter(watched, e);
    }
    // While no drag runs, a scroll bar beneath gets the press first. Once a drag runs, that offer
    // is skipped, so a further press cannot pass to the bar.
    void mousePressEvent(QMouseEvent* e) override {
        if (!m_dragging && m_beneath.forward(e)) return;
        if (e->button() != Qt::LeftButton) return;
        // Global coordinates are needed because the strip moves along with the edge it resizes; a
        // local position would shift under a pointer that stands still.
        m_lastX = e->globalPosition().x();
        // The filter sits on the application because the key press goes to whichever widget has
        // the focus, usually the input field. It is there only while a drag runs, and
        // stopDragging() takes it off again.
        if (!m_dragging) qApp->installEventFilter(this);
        m_dragging = true;
        m_sheet->resizeStarted();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The base class treats a double click as another press, so a quick second click on the
        // strip starts a drag just as a single one does.
        if (m_dragging || !m_beneath.forward(e)) QWidget::mouseDoubleClickEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        if (!m_beneath.forward(e)) QWidget::wheelEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A move that the scroll bar beneath takes must not also change the width, so forwarding
        // comes before the drag check, as it does in mouseReleaseEvent().
        if (m_beneath.forward(e)) return;
        if (!m_dragging) return;
        const double x = e->globalPosition().x();
        // The sheet receives the step since the last move, not the distance from the press:
        // positions 700, 690 and 685 give steps of -10 and -5. m_lastX therefore has to be renewed
        // after each step.
        m_sheet->resizeMoved(x - m_lastX, m_left);
        m_lastX = x;
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (m_beneath.forward(e)) return;
        // Releasing another button leaves the drag running. Only the left release reaches
        // resizeEnded(), and so only it stores the width.
        if (!m_dragging || e->button() != Qt::LeftButton) return;
        stopDragging();
        m_sheet->resizeEnded();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // m_t blends between the idle bar of 2.5 by 36 and the active one of 4 by 64; at 0.5 the
        // bar is 3.25 by 50.
        const double w = 2.5 + (4 - 2.5) * m_t;
        const double h = 36 + (64 - 36) * m_t;
        const QColor idle = m_sheet->isDark() ? alpha(Qt::white, 0.18) : alpha(Qt::black, 0.14);
        const QColor active = alpha(kSheetIndigo, 0.75);
        QColor c;
        // Each channel is blended by the same m_t, the alpha included: on a dark sheet it runs
        // from 0.18 to 0.75, which is 0.465 halfway.
        c.setRgbF(idle.redF() + (active.redF() - idle.redF()) * m_t,
                  idle.greenF() + (active.greenF() - idle.greenF()) * m_t,
                  idle.blueF() + (active.blueF() - idle.blueF()) * m_t,
                  idle.alphaF() + (active.alphaF() - idle.alphaF()) * m_t);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF((width() - w) / 2, (height() - h) / 2, w, h), w / 2, w / 2);
    }

private:
    /// The resize cursor, or the ordinary one over a scroll bar beneath.
    void followPointer(QPoint at) {
        // During a drag the resize cursor stays even when the pointer passes over a scroll bar,
        // because the drag goes on there.
        const Qt::CursorShape shape =
            !m_dragging && ScrollBarBeneath::at(this, at) ? Qt::ArrowCursor : Qt::SizeHorCursor;
        if (cursor().shape() != shape) setCursor(shape);
    }
    void stopDragging() {
        m_dragging = false;
        qApp->removeEventFilter(this);
    }
    /// Ends a drag that got no release: nothing is stored.
    void cancelDrag() {
        // Losing the window activation or being hidden also happens without a drag; then there is
        // no width to put back.
        if (!m_dragging) return;
        stopDragging();
        // Cleared before resizeCancelled(), which refreshes both strips: with the flag still set
        // this bar would keep its active look although the pointer may be elsewhere. The next
        // hover move sets it again if the pointer is still here.
        hovered = false;
        m_sheet->resizeCancelled();
    }

    PellumAiBottomSheet* m_sheet;
    bool m_left;
    bool m_dragging = false;
    // The global x of the last press or move handled; meaningful only while m_dragging is set.
    double m_lastX = 0;
    // How active the bar looks, from 0 (idle) to 1 (hovered or resizing).
    double m_t = 0;
    QVariantAnimation* m_anim;
    ScrollBarBeneath m_beneath{this};
};

// The sheet -----------------------------------------------------------------------------------

PellumAiBottomSheet::PellumAiBottomSheet(ProviderContainer& container, double topPadding, QWidget* parent)
    : QWidget(parent), m_container(container), m_topPadding(topPadding),
      m_state(new PellumAiSheetState(container, this)) {
    setObjectName(QStringLiteral("kalmo_ai_bottom_sheet"));
    // The stored width, read once: a missing, non-numeric or non-finite value means the default.
    const std::optional<double> stored = container.read(sharedPreferencesProvider).getDouble(kWidthKey);
    // Otherwise m_sheetWidth stays empty, which is different from any number: the default is then
    // worked out from the window's width each time it is needed.
    if (stored && std::isfinite(*stored)) m_sheetWidth = *stored;

    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new SheetFrame(this);
    m_frame->setObjectName(QStringLiteral("kalmo_ai_sheet_container"));
    outer->addWidget(m_frame);
    auto column = new QVBoxLayout(m_frame);
    column->setSpacing(0);
    column->setContentsMargins(0, int(m_topPadding) + 12, 0, 12);
    column->addWidget(_buildDragHandle());
    column->addWidget(_buildHeader());
    m_conversation = createConversationView();
    // The conversation paints the sheet's colour itself, so that what lies beneath it (the page,
    // the dimming over it and the frame) is not painted again at each frame of a streaming answer.
    // It keeps off the frame's border, a pixel at either side.
    m_conversation->setAutoFillBackground(true);
    auto conversationRow = new QHBoxLayout;
    conversationRow->setContentsMargins(1, 0, 1, 0);
    conversationRow->addWidget(m_conversation);
    column->addLayout(conversationRow, 1);
    m_chips = new QScrollArea(m_frame);
    m_chips->setObjectName(QStringLiteral("kalmo_ai_context_chips"));
    m_chips->setFrameShape(QFrame::NoFrame);
    m_chips->setWidgetResizable(true);
    m_chips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chips->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chips->setFixedHeight(40);
    m_chips->setFocusPolicy(Qt::NoFocus);
    m_chips->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_chips->viewport()->setAutoFillBackground(false);
    m_chipsRow = new QWidget;
    m_chipsRow->setAutoFillBackground(false);
    auto chipsLayout = new QHBoxLayout(m_chipsRow);
    chipsLayout->setContentsMargins(16, 4, 16, 4);
    chipsLayout->setSpacing(6);
    // This stretch has to stay the last item of the row: rebuildChips() inserts the chips before
    // it and clears the row until just this item is left.
    chipsLayout->addStretch(1);
    m_chips->setWidget(m_chipsRow);
    m_chips->hide();
    column->addWidget(m_chips);
    column->addWidget(_buildInputCard());

    m_leftHandle = new ResizeHandle(this, true);
    m_rightHandle = new ResizeHandle(this, false);

    // Giving the sheet the focus, as the opening function does, puts the caret straight into the
    // field. The proxy can be set only now, after _buildInputCard() has made the field.
    setFocusProxy(m_input);

    connect(m_state, &PellumAiSheetState::composingChanged, this, &PellumAiBottomSheet::refreshComposing);
    // A failure shows in the conversation, away from the field holding the keyboard: a reader is
    // told it once, as an alert.
    m_failureStatus = makeStatusAnnouncer(this, QStringLiteral("kalmo_ai_failure_status"));
    connect(m_state, &PellumAiSheetState::turnFailed, this,
            [this](const QString& text) { announceStatus(m_failureStatus, text); });
    // So does an answer, once it is whole (not piece by piece as it streams).
    m_answerStatus = makeStatusAnnouncer(this, QStringLiteral("kalmo_ai_answer_status"));
    connect(m_state, &PellumAiSheetState::turnAnswered, this, [this](const QString& text) {
        // An answer with nothing to show, such as one that holds reasoning alone, gives empty text
        // and is not announced.
        if (const QString spoken = spokenAnswer(text); !spoken.isEmpty()) announceStatus(m_answerStatus, spoken);
    });
    // Every piece of a streaming answer changes the turn; the button only changes when a turn
    // starts or ends.
    connect(m_state, &PellumAiSheetState::liveChanged, this, [this] {
        if (m_state->isGenerating() != m_sendShowsStop) refreshSendButton();
    });
    connect(&container.read(aiModeProvider), &Listenable::changed, this, &PellumAiBottomSheet::refreshComposing);
    connect(&container.read(stringsProvider), &Listenable::changed, this, &PellumAiBottomSheet::refreshTexts);
    // The draft left when the sheet last closed comes back, the caret at its end.
    auto& draft = container.read(aiSheetDraftProvider);
    // This runs before textChanged is connected, so putting the draft back does not write it
    // again. The send button learns of the text through refreshTexts() at the end of the
    // constructor.
    if (!draft.state().isEmpty()) {
        m_input->setPlainText(draft.state());
        m_input->moveCursor(QTextCursor::End);
    }
    // The provider's own object is captured by reference, so the container has to outlive the
    // field. Clearing the field after a send or for a new chat passes through here as well and
    // empties the draft with it.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this, &draft] {
        draft.set(m_input->toPlainText());
        refreshSendButton();
        fitInputHeight();
    });
    // Has to come last: it touches the widgets built above, and it gives the buttons and menu
    // entries their first texts, icons and colours.
    refreshTexts();
}

PellumAiBottomSheet::~PellumAiBottomSheet() {
    // A chat answer in progress is dropped; nothing running stores anything more.
    m_state->close();
}

// Text sent from the conversation goes to _sendMessage() with an explicit value, so whatever
// stands in the input field is neither sent nor cleared. The view is a child of the frame and goes
// with the sheet, which keeps the captured `this` valid for it.
AiSheetConversationView* PellumAiBottomSheet::createConversationView() {
    return new AiSheetConversationView(m_container, *m_state, [this](const QString& text) { _sendMessage(text); },
                                       m_frame);
}

QWidget* PellumAiBottomSheet::_buildDragHandle() {
    m_dragHandle = new DragHandleBar(m_frame);
    m_dragHandle->setObjectName(QStringLiteral("kalmo_ai_drag_handle"));
    return m_dragHandle;
}

// The button gets no icon here: refreshTexts() draws it in the palette's text colour and again
// whenever the palette changes.
QToolButton* PellumAiBottomSheet::_buildHeaderIconButton(const QString& icon, const QString& key) {
    auto button = new QToolButton(m_frame);
    button->setObjectName(key);
    button->setFixedSize(38, 38);
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setProperty("kvIcon", icon);
    return button;
}

QWidget* PellumAiBottomSheet::_buildHeader() {
    m_header = new QWidget(m_frame);
    m_header->setObjectName(QStringLiteral("kalmo_ai_header"));
    m_header->setFixedHeight(38);
    auto row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 0, 12, 0);
    m_historyButton = _buildHeaderIconButton(QStringLiteral("history"), QStringLiteral("kalmo_ai_history_pill"));
    connect(m_historyButton, &QToolButton::clicked, this, &PellumAiBottomSheet::_showHistoryModal);
    m_newChatButton = _buildHeaderIconButton(QStringLiteral("edit_note"), QStringLiteral("kalmo_ai_new_chat_pill"));
    connect(m_newChatButton, &QToolButton::clicked, this, &PellumAiBottomSheet::_startNewChat);
    m_title = new QLabel(m_header);
    m_title->setObjectName(QStringLiteral("kalmo_ai_title"));
    m_title->setAlignment(Qt::AlignCenter);
    setScaledFont(m_title, 16, QFont::DemiBold);
    row->addWidget(m_historyButton);
    // The title takes all the remaining width between two buttons of the same size, which keeps it
    // centred in the header.
    row->addWidget(m_title, 1);
    row->addWidget(m_newChatButton);
    return m_header;
}

// Returns a holder around the card rather than the card itself; the holder's margins keep the card
// off the frame's edges. Everything created here stays without text until refreshTexts() runs.
QWidget* PellumAiBottomSheet::_buildInputCard() {
    m_card = new QFrame(m_frame);
    m_card->setObjectName(QStringLiteral("kalmo_ai_input_card"));
    auto wrap = new QVBoxLayout(m_card);
    wrap->setContentsMargins(12, 8, 12, 8);
    wrap->setSpacing(6);

    m_input = new QPlainTextEdit(m_card);
    m_input->setObjectName(QStringLiteral("kalmo_ai_input_field"));
    m_input->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the attach button instead of typing a tab character, so the field does not
    // trap the keyboard.
    m_input->setTabChangesFocus(true);
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setScaledFont(m_input, 14);
    // The filter is a child of the field and is deleted with it, so its callback cannot outlast
    // the sheet.
    m_input->installEventFilter(new EnterSends(m_input, [this] { _sendMessage(); }));
    wrap->addWidget(m_input);

    auto row = new QHBoxLayout;
    row->setSpacing(6);
    m_attachButton = new QToolButton(m_card);
    m_attachButton->setObjectName(QStringLiteral("kalmo_ai_attach_button"));
    m_attachButton->setFixedSize(30, 30);
    m_attachButton->setIconSize(QSize(20, 20));
    m_attachButton->setAutoRaise(true);
    // The menu opens at the press itself, without a default action. The style sheet below removes
    // the small arrow Qt would draw for a button with a menu.
    m_attachButton->setPopupMode(QToolButton::InstantPopup);
    m_attachButton->setFocusPolicy(Qt::StrongFocus);
    m_attachButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;width:0;}"));
    m_attachMenu = new QMenu(m_attachButton);
    m_attachMenu->setObjectName(QStringLiteral("kalmo_ai_attach_menu"));
    m_imageAction = m_attachMenu->addAction(QString());
    m_documentAction = m_attachMenu->addAction(QString());
    m_attachMenu->addSeparator();
    m_noteAction = m_attachMenu->addAction(QString());
    m_noteAction->setCheckable(true);
    m_todosAction = m_attachMenu->addAction(QString());
    m_todosAction->setCheckable(true);
    m_attachButton->setMenu(m_attachMenu);
    connect(m_imageAction, &QAction::triggered, this, [this] { fireAndForget(_pickImage()); });
    connect(m_documentAction, &QAction::triggered, this, [this] { fireAndForget(_pickDocument()); });
    // Connected to triggered, not toggled: triggered comes from the person's choice and not from
    // setChecked(), so refreshComposing() can set the check marks without calling back into the
    // state.
    connect(m_noteAction, &QAction::triggered, this,
            [this](bool on) { m_state->setIncludeNoteContext(on); });
    connect(m_todosAction, &QAction::triggered, this, [this](bool on) { m_state->setIncludeTodayTodos(on); });

    m_modePill = pill(m_card, QStringLiteral("kalmo_ai_mode_pill"));
    // It switches between answering only and acting: a reader hears a toggle, checked while acting.
    ensureAccessibleRoles();
    m_modePill->setProperty("kvAccessibleRole", int(QAccessible::Button));
    // The click changes only the state. The pill gets its new text and colour when the mode
    // provider reports the change and refreshComposing() runs, which also covers a mode changed
    // elsewhere.
    connect(m_modePill, &QPushButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        m_state->toggleMode();
    });
    m_organizePill = pill(m_card, QStringLiteral("ai_organize_toggle_pill"));
    connect(m_organizePill, &QPushButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        m_state->toggleOrganizeMode();
    });
    m_modelChip = pill(m_card, QStringLiteral("kalmo_ai_model_chip"));
    m_modelChip->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    connect(m_modelChip, &QPushButton::clicked, this, &PellumAiBottomSheet::_showModelSelector);
    m_sendButton = new QPushButton(m_card);
    m_sendButton->setObjectName(QStringLiteral("kalmo_ai_send_button"));
    m_sendButton->setFixedSize(32, 32);
    m_sendButton->setIconSize(QSize(18, 18));
    m_sendButton->setCursor(Qt::PointingHandCursor);
    m_sendButton->setFocusPolicy(Qt::StrongFocus);
    // Whether the click stops or sends is decided by the state at that moment, not by the icon
    // last drawn.
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        if (m_state->isGenerating())
            m_state->_stopStreaming();
        else
            _sendMessage();
    });
    row->addWidget(m_attachButton);
    row->addWidget(m_modePill);
    row->addWidget(m_organizePill);
    row->addStretch(1);
    row->addWidget(m_modelChip);
    row->addWidget(m_sendButton);
    wrap->addLayout(row);

    auto holder = new QWidget(m_frame);
    auto holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(12, 6, 12, 0);
    holderLayout->addWidget(m_card);
    return holder;
}

// Before attachTo() there is no host, which counts as narrow, so the strips stay hidden until the
// sheet knows its window. A host exactly kAiSheetNarrowWidth wide is still narrow.
bool PellumAiBottomSheet::isNarrow() const {
    const QWidget* host = m_sheet ? m_sheet->parentWidget() : nullptr;
    return !host || host->width() <= kAiSheetNarrowWidth;
}

// Read from the palette in force, so the sheet needs no theme provider: a window colour with a
// lightness below 128, on a scale of 0 to 255, counts as dark.
bool PellumAiBottomSheet::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

// The chosen width is only resolved against the window here and never changed, so making the
// window small for a while does not overwrite what the person picked.
int PellumAiBottomSheet::widthFor(int windowWidth) const {
    return int(std::lround(resolveAiSheetWidth(windowWidth, m_sheetWidth)));
}

// Has to be called once the content is shown inside `sheet`: the tab order needs all the controls
// in one window, and isNarrow() needs the sheet's parent.
void PellumAiBottomSheet::attachTo(BottomSheet* sheet) {
    m_sheet = sheet;
    sheet->setSurfaceless(true);
    sheet->setFullHeight(true);
    sheet->setBarrierColor(QColor(0, 0, 0, 115));
    // The sheet asks for its width through this function, so a drag has only to change
    // m_sheetWidth and call relayout().
    sheet->setWidthFunction([this](int windowWidth) { return widthFor(windowWidth); });
    sheet->addDragToCloseArea(m_dragHandle);
    sheet->addDragToCloseArea(m_header);
    // The turn ends as the sheet starts to slide away: a quick model and tool could otherwise go
    // on for a whole step during the slide, after the person closed it.
    connect(sheet, &BottomSheet::finished, this, [this] { m_state->close(); });
    // From the field through the card's controls to the header's buttons (set in the window the
    // sheet now lives in).
    QWidget* order[] = {m_input, m_attachButton, m_modePill, m_organizePill, m_modelChip, m_sendButton,
                        m_historyButton, m_newChatButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Setting m_sheet can turn the answer of isNarrow() from true to false without any resize, so
    // the strips are placed again here.
    placeHandles();
}

void PellumAiBottomSheet::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeHandles();
    // Another width wraps the typed text differently, so the number of lines in the field may have
    // changed.
    fitInputHeight();
}

// Applies the narrow or wide layout. The frame is repainted only when that answer changes, while
// the strips follow each new size.
void PellumAiBottomSheet::placeHandles() {
    const bool narrow = isNarrow();
    auto frame = static_cast<SheetFrame*>(m_frame);
    if (frame->narrow != narrow) {
        frame->narrow = narrow;
        frame->update();
    }
    m_leftHandle->setVisible(!narrow);
    m_rightHandle->setVisible(!narrow);
    if (narrow) return;
    // Keeps the strips 24 pixels away from the top and the bottom: a sheet 800 high gets strips of
    // 752. Below 48 the height stays at 0 instead of going negative.
    const int h = std::max(0, height() - 48);
    m_leftHandle->setGeometry(0, 24, 12, h);
    m_rightHandle->setGeometry(width() - 12, 24, 12, h);
    // The strips overlap the frame, so they have to lie above it to receive hover and press
    // events.
    m_leftHandle->raise();
    m_rightHandle->raise();
}

// The sheet widget itself draws nothing: the frame paints the surface, and what lies outside its
// rounded corners shows what is beneath.
void PellumAiBottomSheet::paintEvent(QPaintEvent*) {}

void PellumAiBottomSheet::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Icons and style sheets hold colours worked out from the palette at the time, so they do not
    // follow a theme change by themselves and have to be made again.
    if (e->type() == QEvent::PaletteChange) refreshTexts();
}

// The starting width is kept only at the first press: a second one during the same drag would
// otherwise overwrite it with a half-dragged width, and cancelling would return there. An empty
// value is kept as empty, so cancelling can also lead back to the default.
void PellumAiBottomSheet::resizeStarted() {
    if (!m_isResizing) m_widthBeforeResize = m_sheetWidth;
    m_isResizing = true;
    m_leftHandle->refresh();
    m_rightHandle->refresh();
}

// Changes the width in memory and lays the sheet out again; nothing is stored yet. The bounds are
// worked out at each step from the window's present width, and a sheet without a chosen width
// starts from their default. On a narrow window the step is dropped.
void PellumAiBottomSheet::resizeMoved(double dx, bool left) {
    const QWidget* window = m_sheet ? m_sheet->parentWidget() : nullptr;
    if (!window || window->width() <= kAiSheetNarrowWidth) return;
    const AiSheetWidthBounds bounds = computeAiSheetWidthBounds(window->width());
    m_sheetWidth = dragAiSheetWidth(bounds, m_sheetWidth.value_or(bounds.defaultWidth), dx, left);
    m_sheet->relayout();
}

// The flag is cleared before the strips are refreshed, since it decides their look. A press and
// release without a move on a sheet at its default width leaves m_sheetWidth empty, so nothing is
// stored and the default stays in force.
void PellumAiBottomSheet::resizeEnded() {
    m_isResizing = false;
    m_leftHandle->refresh();
    m_rightHandle->refresh();
    const QWidget* window = m_sheet ? m_sheet->parentWidget() : nullptr;
    if (!m_sheetWidth || !window || window->width() <= kAiSheetNarrowWidth) return;
    const AiSheetWidthBounds bounds = computeAiSheetWidthBounds(window->width());
    // The width in memory may come from a wider window and lie outside the bounds of this one. The
    // stored value is brought within them, while the one in memory stays as it is.
    _persistSheetWidth(std::clamp(*m_sheetWidth, bounds.minWidth, bounds.maxWidth));
}

void PellumAiBottomSheet::resizeCancelled() {
    // The sheet goes back to the width it had before the drag, the one still stored.
    m_isResizing = false;
    m_sheetWidth = m_widthBeforeResize;
    m_leftHandle->refresh();
    m_rightHandle->refresh();
    if (m_sheet) m_sheet->relayout();
}

void PellumAiBottomSheet::_persistSheetWidth(double width) {
    // A failed write is not reported: the width is only a convenience.
    (void)m_container.read(sharedPreferencesProvider).setDouble(kWidthKey, width);
}

// Brings everything that depends on language or palette up to date and ends with
// refreshComposing() for the parts that also depend on the state. It runs from the constructor, on
// a language change and on a palette change, so it has to stay repeatable: it sets values and adds
// no widgets or connections.
void PellumAiBottomSheet::refreshTexts() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool dark = isDark();
    static_cast<SheetFrame*>(m_frame)->dark = dark;
    static_cast<DragHandleBar*>(m_dragHandle)->dark = dark;
    // Only the window colour of a copied palette is replaced; it is the one used for the
    // background the conversation fills by itself. The change goes to the child alone, so it does
    // not come back to this widget as a palette change.
    QPalette conversation = m_conversation->palette();
    conversation.setColor(QPalette::Window, sheetFill(dark));
    m_conversation->setPalette(conversation);
    m_frame->update();
    m_dragHandle->update();
    const QColor text = palette().color(QPalette::WindowText);
    m_title->setText(s.aiSheetTitle());
    m_historyButton->setToolTip(s.aiChatHistory());
    m_historyButton->setAccessibleName(s.aiChatHistory());
    m_historyButton->setIcon(MaterialIcon::icon(QStringLiteral("history"), text, 20));
    m_newChatButton->setToolTip(s.aiNewChat());
    m_newChatButton->setAccessibleName(s.aiNewChat());
    m_newChatButton->setIcon(MaterialIcon::icon(QStringLiteral("edit_note"), text, 20));
    m_attachButton->setToolTip(s.aiAddAttachments());
    m_attachButton->setAccessibleName(s.aiAddAttachments());
    m_attachButton->setIcon(MaterialIcon::icon(QStringLiteral("add_circle_outline"), alpha(text, 0.7), 20));
    m_imageAction->setText(s.aiChooseImage());
    m_documentAction->setText(s.aiChooseDocument());
    m_noteAction->setText(s.aiAttachNoteContext());
    m_todosAction->setText(s.aiAttachTodayTodos());
    m_modelChip->setText(s.aiModelAuto());
    m_modelChip->setIcon(MaterialIcon::icon(QStringLiteral("keyboard_arrow_down"), alpha(text, 0.6), 16));
    m_modelChip->setAccessibleName(s.aiModelAuto());
    setSheet(m_modelChip, QStringLiteral("QPushButton{border:none;border-radius:14px;padding:0 8px;color:%1;"
                                         "background:%2;}QPushButton:focus{border:1px solid %3;}")
                              .arg(rgba(alpha(text, 0.75)), rgba(alpha(text, 0.06)), rgba(kSheetIndigo)));
    setSheet(m_card, QStringLiteral("#kalmo_ai_input_card{border-radius:16px;border:1px solid %1;background:%2;}")
                         .arg(rgba(alpha(text, dark ? 0.14 : 0.10)),
                              rgba(dark ? QColor(0x1c, 0x1c, 0x20) : QColor(0xf9, 0xfa, 0xfb))));
    m_input->setStyleSheet(QStringLiteral("QPlainTextEdit{background:transparent;}"));
    refreshComposing();
}

// The one path from the composing state to the controls: mode, organize switch, hint, check marks,
// chips and send button are all read afresh from the state and the mode provider. Click handlers
// therefore need not touch the controls.
void PellumAiBottomSheet::refreshComposing() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool agent = m_container.read(aiModeProvider).state() == AIMode::agent;
    const bool organize = m_state->organizeMode();
    const QColor text = palette().color(QPalette::WindowText);

    const QColor modeColor = agent ? kSheetIndigo : kSheetBlue;
    m_modePill->setText(agent ? s.aiModeAgent() : s.aiModeChat());
    m_modePill->setToolTip(agent ? s.aiModeAgentTooltip() : s.aiModeChatTooltip());
    m_modePill->setAccessibleName(m_modePill->text());
    // The mode pill is not a checkable button, so its on or off state has to be told to screen
    // readers separately.
    setAccessibleChecked(m_modePill, agent);
    m_modePill->setIcon(MaterialIcon::icon(agent ? QStringLiteral("bolt") : QStringLiteral("forum"), modeColor, 16));
    setSheet(m_modePill, QStringLiteral("QPushButton{border:none;border-radius:14px;padding:0 10px;color:%1;"
                                        "background:%2;}QPushButton:focus{border:1px solid %1;}")
                             .arg(rgba(modeColor), rgba(alpha(modeColor, 0.12))));

    const QColor organizeColor = organize ? kSheetEmerald : alpha(text, 0.55);
    m_organizePill->setText(s.aiOrganize());
    m_organizePill->setToolTip(s.aiOrganizeTooltip());
    m_organizePill->setAccessibleName(s.aiOrganize());
    m_organizePill->setCheckable(true);
    // A click flips a checkable button by itself before the state answers, so this also puts the
    // button right if the state did not follow.
    m_organizePill->setChecked(organize);
    m_organizePill->setIcon(MaterialIcon::icon(QStringLiteral("auto_fix_high"), organizeColor, 16));
    setScaledFont(m_organizePill, 12.5, organize ? QFont::DemiBold : QFont::Medium);
    setSheet(m_organizePill,
             QStringLiteral("QPushButton{border:none;border-radius:14px;padding:0 10px;color:%1;"
                            "background:%2;}QPushButton:focus{border:1px solid %3;}")
                 .arg(rgba(organizeColor), rgba(organize ? alpha(kSheetEmerald, 0.12) : alpha(text, 0.05)),
                      rgba(kSheetIndigo)));

    // Organizing outranks the mode: with organize on and the agent mode chosen, the field shows
    // the organize hint.
    const QString hint = organize ? s.aiHintOrganize() : agent ? s.aiHintAgent() : s.aiHintChat();
    if (hint != m_input->placeholderText()) {
        m_input->setPlaceholderText(hint);
        // The field repaints itself only when its hint appears or goes, not when a shown hint
        // changes its words.
        m_input->viewport()->update();
    }
    m_input->setAccessibleName(m_input->placeholderText()); // what to type, also once text is in it
    m_noteAction->setChecked(m_state->includeNoteContext());
    m_todosAction->setChecked(m_state->includeTodayTodos());
    rebuildChips();
    refreshSendButton();
}

void PellumAiBottomSheet::refreshSendButton() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const QColor text = palette().color(QPalette::WindowText);
    // Remembers which of the two roles the button shows, so the liveChanged handler can tell a
    // turn's start or end from one more piece of the answer.
    m_sendShowsStop = m_state->isGenerating();
    if (m_sendShowsStop) {
        // The field is usually empty during a turn, which would switch a send button off; as a
        // stop button it has to be usable whatever the field holds.
        m_sendButton->setEnabled(true);
        m_sendButton->setIcon(MaterialIcon::icon(QStringLiteral("stop"), Qt::white, 18));
        m_sendButton->setToolTip(s.aiStop());
        m_sendButton->setAccessibleName(s.aiStop());
        setSheet(m_sendButton, QStringLiteral("QPushButton{border:none;border-radius:16px;background:%1;}"
                                              "QPushButton:focus{border:2px solid %2;}")
                                   .arg(rgba(kSheetRed), rgba(alpha(text, 0.5))));
        return;
    }
    const bool ready = m_state->canSend(m_input->toPlainText());
    // A stop leaves nothing to send: the keyboard goes back to the field before the button turns
    // off, rather than on to the next control (the history, which a typed space would open).
    if (!ready && m_sendButton->hasFocus()) m_input->setFocus(Qt::OtherFocusReason);
    m_sendButton->setEnabled(ready);
    m_sendButton->setIcon(MaterialIcon::icon(QStringLiteral("arrow_upward"), ready ? Qt::white : alpha(text, 0.35), 18));
    m_sendButton->setToolTip(s.aiSend());
    m_sendButton->setAccessibleName(s.aiSend());
    setSheet(m_sendButton, QStringLiteral("QPushButton{border:none;border-radius:16px;background:%1;}"
                                          "QPushButton:focus{border:2px solid %2;}")
                               .arg(rgba(ready ? kSheetIndigo : alpha(text, 0.08)), rgba(alpha(text, 0.5))));
}

void PellumAiBottomSheet::rebuildChips() {
    const AppStrings s = m_container.read(stringsProvider).value();
    auto layout = static_cast<QHBoxLayout*>(m_chipsRow->layout());
    // Takes items from the front until only the closing stretch is left; removing that too would
    // let the chips spread over the whole row.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        // This may run inside the click of a chip's own remove button. Deleting at once would
        // destroy the button while its signal is still being delivered, so deletion waits for the
        // event loop. The layout item is a separate object, which takeAt() hands over and which is
        // deleted directly.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const QColor text = palette().color(QPalette::WindowText);
    // Both the place for the next chip and the number of chips so far; the row is shown when it
    // ends above 0.
    int at = 0;
    auto addChip = [&](const QString& key, const QString& icon, const QColor& tint, const QString& label,
                       const QString& size, const QPixmap& thumbnail, std::function<void()> remove) {
        auto chip = new QFrame(m_chipsRow);
        chip->setObjectName(key);
        // The rule names the chip's own object name; without that selector the labels inside would
        // get the border and background too.
        chip->setStyleSheet(QStringLiteral("#%1{border-radius:12px;background:%2;border:1px solid %3;}")
                                .arg(key, rgba(alpha(tint, 0.10)), rgba(alpha(tint, 0.30))));
        auto row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 2, 4, 2);
        row->setSpacing(4);
        auto iconLabel = new QLabel(chip);
        iconLabel->setPixmap(thumbnail.isNull() ? MaterialIcon::pixmap(icon, tint, 16, devicePixelRatioF()) : thumbnail);
        row->addWidget(iconLabel);
        auto name = new QLabel(chip);
        // A file name can contain characters that look like markup, so it is shown as plain text.
        // Long names are cut to 140 pixels, and the tool tip and the remove button's accessible
        // name carry the whole one.
        name->setTextFormat(Qt::PlainText);
        setScaledFont(name, 12);
        name->setText(name->fontMetrics().elidedText(label, Qt::ElideRight, 140));
        name->setToolTip(label);
        row->addWidget(name);
        if (!size.isEmpty()) {
            auto sizeLabel = new QLabel(size, chip);
            sizeLabel->setTextFormat(Qt::PlainText);
            setScaledFont(sizeLabel, 11);
            row->addWidget(sizeLabel);
        }
        auto close = new QToolButton(chip);
        close->setObjectName(key + QStringLiteral("_remove"));
        close->setAutoRaise(true);
        close->setFixedSize(20, 20);
        close->setIcon(MaterialIcon::icon(QStringLiteral("close"), alpha(text, 0.6), 14));
        close->setToolTip(s.aiRemove());
        close->setAccessibleName(s.aiRemove() + QStringLiteral(" ") + label);
        close->setFocusPolicy(Qt::StrongFocus);
        connect(close, &QToolButton::clicked, this, std::move(remove));
        row->addWidget(close);
        layout->insertWidget(at++, chip);
    };
    const auto& pending = m_state->pendingAttachments();
    for (int i = 0; i < pending.size(); ++i) {
        const AIAttachment& a = pending[i];
        QPixmap thumb;
        QString icon = QStringLiteral("description");
        QColor tint = kSheetCyan;
        if (a.type == AIAttachmentType::image) {
            icon = QStringLiteral("image");
            tint = kSheetIndigo;
            if (a.bytes) {
                QPixmap full;
                // The shorter side becomes 22 and the longer one keeps its proportion: an image of
                // 400 by 200 gives 44 by 22. Bytes that cannot be decoded leave the thumbnail
                // null, and the image icon is shown.
                if (full.loadFromData(*a.bytes)) thumb = full.scaled(22, 22, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            }
        } else if (a.type == AIAttachmentType::pdf) {
            icon = QStringLiteral("picture_as_pdf");
            tint = kSheetRed;
        }
        // The remove action holds the position in the list, not the attachment. It is right only
        // as long as chips and list match, so any change of the list has to be followed by a
        // rebuild.
        addChip(QStringLiteral("kalmo_ai_attachment_chip_%1").arg(i), icon, tint, a.name,
                QStringLiteral("(") + AiAttachmentService::formatFileSize(a.sizeBytes) + QStringLiteral(")"), thumb,
                [this, i] { m_state->removePendingAttachment(i); });
    }
    if (m_state->includeNoteContext())
        addChip(QStringLiteral("kalmo_ai_note_tag"), QStringLiteral("attach_file"), kSheetIndigo,
                s.aiActiveNote(), {}, {}, [this] { m_state->setIncludeNoteContext(false); });
    if (m_state->includeTodayTodos())
        addChip(QStringLiteral("kalmo_ai_todos_tag"), QStringLiteral("attach_file"), kSheetIndigo,
                s.aiTodayTodos(), {}, {}, [this] { m_state->setIncludeTodayTodos(false); });
    // With no chips the whole row is hidden, and the layout gives its 40 pixels to the
    // conversation.
    m_chips->setVisible(at > 0);
}

// Makes the field as high as its wrapped text, from one to five lines; beyond that it scrolls.
// With a line spacing of 17, three lines, a document margin of 4 and no frame, the height is 51 +
// 8 + 2 = 61.
void PellumAiBottomSheet::fitInputHeight() {
    const QFontMetrics fm(m_input->font());
    int lines = 0;
    // A block is a paragraph and may wrap into several lines; one not laid out yet counts as a
    // single line. Counting stops at five, so a long text is not walked through at each key.
    for (QTextBlock b = m_input->document()->begin(); b.isValid() && lines < 5; b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    // The last block counted can overshoot: three lines followed by a paragraph of six make nine,
    // which is brought back to five. The lower bound keeps one line in any case.
    lines = std::clamp(lines, 1, 5);
    const int margin = int(m_input->document()->documentMargin()) * 2 + m_input->frameWidth() * 2;
    const int h = fm.lineSpacing() * lines + margin + 2;
    // Setting a fixed height makes the surrounding layouts run again, so it is done only when the
    // number of lines, or the font, gave a new height.
    if (m_input->height() != h) m_input->setFixedHeight(h);
}

// Without an argument the text comes from the field, with one from the conversation. If the state
// refuses the text, the method returns early and the field keeps what was typed.
void PellumAiBottomSheet::_sendMessage(std::optional<QString> text) {
    const bool fromField = !text;
    const QString typed = fromField ? m_input->toPlainText() : *text;
    if (!m_state->_sendMessage(typed)) return;
    if (fromField) m_input->clear();
}

// Clearing the field also empties the stored draft through the textChanged handler, so the old
// text does not return at the next opening.
void PellumAiBottomSheet::_startNewChat() {
    Haptics::mediumImpact(this);
    m_state->_startNewChat();
    m_input->clear();
}

// The sheet may be destroyed while the file dialog is open. After the await no member may be
// touched before `self` has been checked; the container is therefore read before it. A cancelled
// dialog gives an empty result and changes nothing, and an exception is only logged.
QCoro::Task<> PellumAiBottomSheet::_pickImage() {
    QPointer<PellumAiBottomSheet> self(this);
    try {
        auto pick = pickWith(&m_container.read(attachmentFilePickerProvider), true);
        const std::optional<AIAttachment> picked = co_await pick;
        if (picked && self) self->m_state->addPendingAttachment(*picked);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[PellumAiBottomSheet] Error picking image: ") + QString::fromUtf8(e.what());
    }
}

// Works like _pickImage(), with the same check of `self` after the await, but asks the picker for
// a document.
QCoro::Task<> PellumAiBottomSheet::_pickDocument() {
    QPointer<PellumAiBottomSheet> self(this);
    try {
        auto pick = pickWith(&m_container.read(attachmentFilePickerProvider), false);
        const std::optional<AIAttachment> picked = co_await pick;
        if (picked && self) self->m_state->addPendingAttachment(*picked);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[PellumAiBottomSheet] Error picking document: ") +
                                  QString::fromUtf8(e.what());
    }
}

void PellumAiBottomSheet::_showHistoryModal() {
    Haptics::lightImpact(this);
    // The list calls back later, when the person asks for a new chat there; the guarded pointer
    // makes that call do nothing if this sheet is gone by then.
    showAiHistoryList(m_container, this, [self = QPointer<PellumAiBottomSheet>(this)] {
        if (self) self->_startNewChat();
    });
}

// Model choice --------------------------------------------------------------------------------

namespace {

/// One row of the model choice: a title, a subtitle and a check mark.
/// A row of the model choice: a button whose texts sit in a layout of its own. It measures by
/// that layout, so both lines stay whole at every text size (a push button measures its own text
/// only, and the style sheet's button height would squeeze it to one line).
class ModelRowButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Used by both size hints and by the style sheet in modelRow(), so that the layout and the
    // style agree on the least height.
    static constexpr int kMinHeight = 56;
    // The width of 0 in the minimum leaves the layout's width alone and raises only the height: a
    // hint of 200 by 44 becomes 200 by 56, while a taller one from large text is kept.
    QSize sizeHint() const override {
        return layout() ? layout()->sizeHint().expandedTo(QSize(0, kMinHeight)) : QPushButton::sizeHint();
    }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize().expandedTo(QSize(0, kMinHeight)) : QPushButton::minimumSizeHint();
    }
};

// Builds a row without connecting it; the caller decides what a click does. The accessible name
// has to be set because the button's own text is empty, the visible words being in child labels.
QPushButton* modelRow(QWidget* parent, const QString& key, const QString& title, const QString& subtitle,
                      bool checked, const QColor& text) {
    auto row = new ModelRowButton(parent);
    row->setObjectName(key);
    row->setCheckable(true);
    row->setChecked(checked);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(title);
    // Its texts in the text colour, not in the accent of the style sheet's buttons.
    row->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:12px;text-align:left;padding:0;"
                                      "min-height:%1px;color:%2;}"
                                      "QPushButton:hover,QPushButton:focus{background:%3;}")
                           .arg(ModelRowButton::kMinHeight)
                           .arg(rgba(text), rgba(alpha(text, 0.06))));
    // A fixed vertical policy holds the row at its size hint, so spare height in the list goes to
    // the stretch below the rows.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 6, 14, 6);
    auto texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto titleLabel = new QLabel(title, row);
    titleLabel->setTextFormat(Qt::PlainText);
    setScaledFont(titleLabel, 15, QFont::Medium);
    auto subtitleLabel = new QLabel(subtitle, row);
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setObjectName(key + QStringLiteral("_subtitle"));
    setScaledFont(subtitleLabel, 12);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    auto check = new QLabel(row);
    check->setObjectName(key + QStringLiteral("_check"));
    check->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("check"), kSheetIndigo, 20, row->devicePixelRatioF()));
    check->setVisible(checked);
    layout->addWidget(check);
    // The labels cover most of the button. Letting mouse events through makes a click on the text
    // or the check mark press the row.
    for (QLabel* l : {titleLabel, subtitleLabel, check})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

/// Stores the chosen model; a failed write reaches the person.
QCoro::Task<> storeModel(ProviderContainer& container, AIConfig config, QString model) {
    // Taken before the wait, so a failure is told in the language in force when the choice was
    // made. The configuration and the model name are passed by value and live in the coroutine,
    // while the container is a reference and has to outlive the write.
    const AppStrings strings = container.read(stringsProvider).value();
    // Only the model name is replaced; the other settings are carried over from the configuration
    // passed in.
    auto write = container.read(aiConfigProvider).updateConfig(config.copyWith({.modelName = model}));
    const AIConfigSaveResult result = co_await write;
    if (result.written) co_return;
    // The messenger belongs to the root of the application, not to the choice, which is normally
    // closed before the write ends. Without a messenger the failure is not shown.
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = strings.aiModelSaveFailed(result.error);
        bar.failure = true;
        messenger->showSnackBar(bar);
    }
}

} // namespace

// Opens the model choice as a second bottom sheet over this one. The rows are built from the
// configuration read now, so they do not follow a change made while the list is open.
void PellumAiBottomSheet::_showModelSelector() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    const QColor text = palette().color(QPalette::WindowText);

    auto content = new QWidget;
    content->setObjectName(QStringLiteral("kalmo_ai_model_selector"));
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(16, 4, 16, 16);
    column->setSpacing(4);
    auto header = new QHBoxLayout;
    auto title = new QLabel(s.aiSelectModel(), content);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 17, QFont::DemiBold);
    auto settings = new QPushButton(s.aiSettingsShort(), content);
    settings->setObjectName(QStringLiteral("kalmo_ai_model_settings_button"));
    settings->setFlat(true);
    settings->setCursor(Qt::PointingHandCursor);
    settings->setIcon(MaterialIcon::icon(QStringLiteral("settings"), kSheetIndigo, 18));
    header->addWidget(title, 1);
    header->addWidget(settings);
    column->addLayout(header);
    // The check mark depends on the exact stored name: with a name other than the two offered here
    // neither row is checked, and the first row's subtitle still shows which one is set.
    auto autoRow = modelRow(content, QStringLiteral("kalmo_ai_model_auto"), s.aiAutoRecommended(),
                            QStringLiteral("DeepSeek / ") + config.modelName, config.modelName == u"deepseek-chat", text);
    auto reasonerRow = modelRow(content, QStringLiteral("kalmo_ai_model_reasoner"), s.aiReasonerTitle(),
                                s.aiReasonerSubtitle(), config.modelName == u"deepseek-reasoner", text);
    column->addWidget(autoRow);
    column->addWidget(reasonerRow);
    column->addStretch(1);
    // Gives the keyboard a starting point in the list: focus set on the content goes to the first
    // row.
    content->setFocusProxy(autoRow);

    BottomSheet* choice = BottomSheet::show(this, content, 560);
    QPointer<BottomSheet> guard(choice);
    // The handlers hold the container's address instead of `this`, so neither storing the model
    // nor opening the settings needs the chat sheet to be alive.
    ProviderContainer* container = &m_container;
    // Starts the write without waiting and closes the list at once; storeModel() reports a failure
    // on its own. The configuration is copied into the handler, and the guarded pointer covers a
    // list that is already gone.
    auto choose = [container, config, guard](const QString& model) {
        fireAndForget(storeModel(*container, config, model));
        if (guard) guard->close();
    };
    connect(autoRow, &QPushButton::clicked, content, [choose] { choose(QStringLiteral("deepseek-chat")); });
    connect(reasonerRow, &QPushButton::clicked, content, [choose] { choose(QStringLiteral("deepseek-reasoner")); });
    // The settings dialog hangs on the window rather than on the list, because the list is closed
    // just before the dialog opens.
    QPointer<QWidget> anchor(window());
    connect(settings, &QPushButton::clicked, content, [container, guard, anchor] {
        if (guard) guard->close();
        fireAndForget(AISettingsDialog::present(*container, 0, anchor));
    });
}

// Opening -------------------------------------------------------------------------------------

QCoro::Task<> showKalmoAiBottomSheet(ProviderContainer& container, QWidget* context) {
    QWidget* window = context ? context->window() : nullptr;
    // A desktop window has no system area above its content.
    const double topPadding = 0;
    // The order of the next steps matters: the content is first shown inside the bottom sheet,
    // which gives it a host window, then attached, which needs that host for width, strips and tab
    // order, and then focused, which reaches the input field through the proxy.
    auto content = new PellumAiBottomSheet(container, topPadding);
    BottomSheet* sheet = BottomSheet::show(window ? window : context, content, 100000);
    content->attachTo(sheet);
    content->setFocus();
    // The task completes when the sheet reports that it has finished, so a caller can await the
    // whole visit. The content's own handler for the same signal closes the state and ends a
    // running turn.
    co_await qCoro(sheet, &BottomSheet::finished);
}

} // namespace kv
