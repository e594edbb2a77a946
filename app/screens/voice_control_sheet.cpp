/*
 * Builds the voice assistant's sheet and keeps it in step with one state object, which holds the
 * session while the widgets hold what is shown. Typing, orb presses and buttons become calls on
 * that state, many of them coroutines started with fireAndForget; its changed signal comes back to
 * render, which shows or hides the cards and refreshes them. Changes of language, engine or
 * configuration go through retranslate, which also renders. Both touch nearly every widget, so the
 * whole tree must be built before either runs. Free functions at the end open the sheet and show
 * its reports as snack bars.
 */
#include "voice_control_sheet.h"

#include "core/bilingual_text.h"
#include "core/voice_sheet_state.h"
#include "platform/async.h"
#include "platform/automated_test_run.h"
#include "platform/bottom_sheet.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/calendar_widgets.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/ai_config_provider.h"
#include "providers/strings_provider.h"
#include "providers/voice_preference_provider.h"
#include "screens/ai_settings_dialog.h"
#include "services/agent/agent_tool_titles.h"
#include "slots/voice_sheet_controller.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/busy_spinner.h"
#include "widgets/literal_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"
#include "widgets/voice_orb_button.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

namespace {

// Stands for listening as well as for failure: the pulse dot and the input bar's outline use it,
// and so do the error status and the warning icon.
const QColor kErrorRed(0xFFEF4444);

/// The red dot of the live panel; its opacity follows the pulse.
class PulseDot : public QWidget {
public:
    explicit PulseDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setValue(double v) {
        // The pulse and render both set this value, often to what it already is; an equal value
        // costs no repaint.
        if (v == m_value) return;
        m_value = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = kErrorRed;
        // The opacity runs from 0.45 to 1.0, so the dot dims but does not vanish: a value of 0.5
        // gives 0.725. Values must stay within 0 to 1 to keep the alpha in range.
        c.setAlphaF(0.45 + 0.55 * m_value);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // One pixel of margin keeps the antialiased rim of the 8 pixel circle inside the 10 pixel
        // widget.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    double m_value = 0;
};

/// The sheet's field: one to three lines; Enter submits, Shift+Enter breaks the line.
class VoiceInputField : public QPlainTextEdit {
public:
    // May be empty, in which case Enter is still swallowed and adds no line.
    std::function<void()> onSubmit;
    explicit VoiceInputField(QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName(QStringLiteral("voice_input_field"));
        // Tab leaves the field instead of typing a tab character, so the keyboard can reach the
        // buttons beside it.
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral(
            "QPlainTextEdit#voice_input_field { border: none; background: transparent; padding: 0; }"));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // This connection is made before the sheet connects its own handler to the same signal,
        // and Qt calls slots in the order of connection. The field therefore has its new height by
        // the time the sheet's render measures the input bar.
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fitHeight(); });
        fitHeight();
    }
    void fitHeight() {
        // The layout of a plain text document reports its height in lines, not pixels, and wrapped
        // lines count too.
        const int lines = int(document()->size().height());
        const int shown = std::clamp(lines, 1, 3);
        // Beyond three lines the field scrolls.
        setVerticalScrollBarPolicy(lines > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        const int line = fontMetrics().lineSpacing();
        // Five lines are shown as three: with a line spacing of 16 and a document margin of 4 the
        // field is 3 * 16 + 2 * 4 + 6 = 62 pixels high. An empty document still gets one line.
        setFixedHeight(shown * line + 2 * int(document()->documentMargin()) + 6);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Shift is the one modifier that lets the key through to the editor; Enter with Ctrl or
        // Alt submits as well, and so does the Enter key of the keypad.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
            !(e->modifiers() & Qt::ShiftModifier)) {
            if (onSubmit) onSubmit();
            e->accept();
            return;
        }
        // An ignored key event goes on to the parent widget, so Escape can still act on what
        // encloses the field.
        if (e->key() == Qt::Key_Escape) {
            e->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void changeEvent(QEvent* e) override {
        QPlainTextEdit::changeEvent(e);
        // The height is computed from the line spacing, so a new text size needs a new fit even
        // when the text stays the same.
        if (e->type() == QEvent::FontChange) fitHeight();
    }
};

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is rendered once, for the parent's pixel ratio at that moment; without a parent a
    // ratio of 2 is assumed.
    l->setPixmap(MaterialIcon::pixmap(name, color, size, parent ? parent->devicePixelRatioF() : 2.0));
    l->setFixedSize(size, size);
    return l;
}

QFrame* card(const QString& key, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setObjectName(key);
    f->setFrameShape(QFrame::StyledPanel);
    return f;
}

// The button carries an icon and no text, so each caller has to see to its tooltip; for the
// buttons of this sheet retranslate does that.
QToolButton* iconButton(const QString& key, const QString& icon, const QColor& color, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(18, 18));
    b->setIcon(MaterialIcon::icon(icon, color, 18));
    return b;
}

/// A choice on the setup card: a bold title and a smaller line under it, pressed as one button.
QPushButton* optionButton(const QString& key, QLabel*& title, QLabel*& detail, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton#%1 { border: 1px solid rgba(59,130,246,0.35); border-radius: 10px;"
                       " background: rgba(59,130,246,0.06); padding: 0; }"
                       "QPushButton#%1:focus { border: 2px solid palette(highlight); }")
            .arg(key));
    // The labels come back through the two reference parameters and stay empty until retranslate
    // fills them. The button does not take its height from this layout, which is why
    // fitOptionButtons has to set it after each change of text or width.
    auto* col = new QVBoxLayout(b);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    title = new QLabel(b);
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 13, QFont::DemiBold);
    detail = new QLabel(b);
    detail->setWordWrap(true);
    detail->setTextFormat(Qt::PlainText);
    setScaledFont(detail, 11);
    // Labels that took the mouse would leave dead spots on the button; with the attribute set, a
    // press on the text lands on the button itself.
    for (QLabel* l : {title, detail}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(l);
    }
    return b;
}

/// `text` cut with an ellipsis so that it fits two lines of `width` pixels in `fm`.
QString twoLines(const QString& text, const QFontMetrics& fm, int width) {
    // A line break in the text would take up one of the two lines, so breaks become spaces before
    // the cut.
    const QString flat = QString(text).replace(u'\n', u' ');
    // Before the first layout a label may have no width yet; the text then stays whole, since a
    // cut to nothing would leave a bare ellipsis.
    if (width <= 0) return flat;
    // Word wrap leaves a gap at the end of the first line, so four average characters are held
    // back from the two widths. With a width of 300 and an average character of 7 the budget is
    // 600 - 28 = 572 pixels.
    return fm.elidedText(flat, Qt::ElideRight, 2 * width - fm.averageCharWidth() * 4);
}

// The reference to the container is used after the wait and by the calendar view, so the container
// has to outlive the dialog. The window is a guarded pointer because it may close during the wait.
QCoro::Task<> openCalendarDialog(ProviderContainer& container, QPointer<QWidget> window) {
    co_await delay(container.read(timeScaleProvider).ms(150));
    // A window destroyed during the delay reads as null here, and nothing opens.
    if (!window) co_return;
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("voice_calendar_dialog"));
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(16, 24, 16, 24);
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("voice_calendar_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumSize(480, 600);
    scroll->setWidget(new CalendarMonthView(container, scroll));
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border-radius: 16px; }"));
    outer->addWidget(scroll);
    // The extra 32 and 48 are the layout's margins, 16 on both sides and 24 above and below, so
    // the scroll area can reach its full 480 by 600. In a window 400 wide the dialog is 400 and
    // the scroll area gets 368.
    dialog->resize(std::min(480 + 32, window->width()), std::min(600 + 48, window->height()));
    co_await showModalDialog(dialog);
}

} // namespace

// The build functions create widgets and connect them but set no label texts; the call of
// retranslate at the end fills those in and does the first render. New widgets must therefore be
// created before that call. Listening does not begin here but when the sheet is first shown.
VoiceControlSheet::VoiceControlSheet(ProviderContainer& container, bool holdToTalk,
                                     VoiceSheetController* controller, QWidget* parent)
    : QWidget(parent), m_container(container), m_state(new VoiceSheetState(container, holdToTalk, this)),
      m_controller(controller), m_pulse(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("voice_control_sheet"));
    TimeScale::attach(this, &container.read(timeScaleProvider));

    // The pulse runs forward and back, 1400 ms each way, for as long as the sheet listens.
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    // The floor of 1 matters when the time scale yields 0: a run of no length finishes as it
    // starts, and the handler of finished would start the next one without end.
    m_pulse->setDuration(std::max(1, container.read(timeScaleProvider).ms(1400)));
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    // The dot and the orb do not exist yet at this point. The animation is next touched by the
    // render that closes the constructor, when both have been built.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double value = v.toDouble();
        static_cast<PulseDot*>(m_dot)->setValue(value);
        m_orb->setGlow(value);
    });
    // Each natural end reverses the direction and starts another run, so the value goes from 0 to
    // 1 and back without a jump, 2800 ms for a full cycle at an unscaled pace. If listening has
    // ended meanwhile, no new run starts.
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        if (!m_state->listening()) return;
        m_pulseForward = !m_pulseForward;
        m_pulse->setDirection(m_pulseForward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        m_pulse->start();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 12);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(QStringLiteral("voice_divider"));
    column->addWidget(divider);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("voice_body"));
    // Its cards' controls and texts are the stops and scroll themselves into view; the area
    // itself has no name to hear.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(m_scroll);
    body->setObjectName(QStringLiteral("voice_body_column"));
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 12, 16, 12);
    bodyColumn->setSpacing(10);
    // The order of these additions is the order from top to bottom. All cards are in the column
    // from the start, and render decides which of them take up room.
    bodyColumn->addWidget(buildSetupCard());
    m_configure = new QPushButton(body);
    m_configure->setObjectName(QStringLiteral("voice_configure_btn"));
    m_configure->setFlat(true);
    m_configure->setCursor(Qt::PointingHandCursor);
    connect(m_configure, &QPushButton::clicked, this,
            [this] { fireAndForget(m_state->openAiSettingsAndRefresh()); });
    bodyColumn->addWidget(m_configure, 0, Qt::AlignLeft);
    bodyColumn->addWidget(buildLivePanel());
    bodyColumn->addWidget(buildConfirmCard());
    bodyColumn->addWidget(buildHeardStrip());
    bodyColumn->addWidget(buildReplyCard());
    bodyColumn->addWidget(buildRefineCard());
    // Takes the spare height, so a few short cards stay at the top instead of spreading over the
    // viewport.
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    // Only the body stretches: when the sheet reaches its height limit the cards scroll, while the
    // header and the input bar stay in view.
    column->addWidget(m_scroll, 1);
    column->addWidget(buildInputBar());

    connect(m_state, &VoiceSheetState::changed, this, &VoiceControlSheet::render);
    connect(m_state, &VoiceSheetState::inputTextChanged, this, [this](const QString& text) {
        // Setting the text emits textChanged at once, and onInputEdited would send the same text
        // back to the state that just supplied it. The flag stops that echo, so it has to stay
        // raised until both calls on the field are done.
        m_settingInput = true;
        m_input->setPlainText(text);
        m_input->moveCursor(QTextCursor::End);
        m_settingInput = false;
        render();
    });
    connect(m_state, &VoiceSheetState::inputFocusRequested, this, [this](bool focus) {
        if (!focus) {
            m_input->clearFocus();
            return;
        }
        // Focus waits for the next turn of the event loop, after the handlers of the current event
        // have finished. With the field as context, the timer's call is dropped if the field is
        // destroyed first.
        QTimer::singleShot(0, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
    });
    // A failure shows on the status line, away from where the keyboard is (the orb, or the field
    // the failure hands it to): a reader is told it once, as an alert.
    m_failureStatus = makeStatusAnnouncer(this, QStringLiteral("voice_failure_status"));
    connect(m_state, &VoiceSheetState::failed, this, [this](const QString& text) {
        if (!text.isEmpty()) announceStatus(m_failureStatus, text);
    });
    // The setup card takes the place of listening without taking the keyboard: a reader is told
    // what it says once as it appears.
    m_setupStatus = makeStatusAnnouncer(this, QStringLiteral("voice_setup_status"));
    // The state reaches the settings dialog through this callback. The window is looked up at the
    // moment of the call, when the sheet has its place in one, and not now, when it may have no
    // parent. The container is captured by reference and must outlive the sheet.
    m_state->setSettingsPresenter(
        [this, &container] { return AISettingsDialog::present(container, 1, window()); });
    if (controller) {
        // The controller belongs to someone else and may go first; the guarded pointer then makes
        // the flag read as not released.
        m_state->setReleaseFlag(
            [c = QPointer<VoiceSheetController>(controller)] { return c && c->releaseRequested(); });
        connect(controller, &VoiceSheetController::changed, m_state,
                &VoiceSheetState::onExternalControllerChanged);
    }
    // Any of these four can alter a text, the engine's label or the chosen language segment. One
    // full pass covers them all, because retranslate ends by rendering.
    for (const Listenable* source : std::initializer_list<const Listenable*>{
             &container.read(stringsProvider), &container.read(aiConfigProvider),
             &container.read(voiceEnginePreferenceProvider),
             &container.read(voiceLanguagePreferenceProvider)})
        connect(source, &Listenable::changed, this, &VoiceControlSheet::retranslate);
    // Giving focus to the sheet puts the keyboard in the text field.
    setFocusProxy(m_input);
    retranslate();
}

// The state is a child object, deleted only in the base class destructor, so it is disposed here
// while the sheet's members still exist. The end of the bottom sheet also calls dispose, which
// means that it must tolerate a second call.
VoiceControlSheet::~VoiceControlSheet() {
    m_state->dispose();
}

// The body is measured directly because a scroll area's own hint is capped and would not follow
// the cards. Word-wrapped texts have a height only for a given width, so the viewport's width is
// used.
QSize VoiceControlSheet::sizeHint() const {
    // The sheet takes the height its content needs (the bottom sheet caps it).
    QWidget* body = m_scroll->widget();
    // A viewport of 100 pixels or less has not been laid out yet and would wrap the texts into a
    // tall column; 600, the width this hint asks for, stands in until then.
    const int width = m_scroll->viewport()->width() > 100 ? m_scroll->viewport()->width() : 600;
    const int bodyHeight =
        body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height();
    const QMargins m = layout()->contentsMargins();
    // The 1 is for the divider. With margins of 4 and 12, a header of 40, a body of 120 and an
    // input bar of 60, the height is 16 + 40 + 1 + 120 + 60 = 237.
    return QSize(600, m.top() + m.bottom() + m_header->sizeHint().height() + 1 + bodyHeight +
                          m_inputHolder->sizeHint().height());
}

// Called after each render and resize, so it must settle by itself. The new height is stored
// before the relayout: a resize that follows comes back here, finds the same height and returns.
// Outside a bottom sheet only the geometry is announced.
void VoiceControlSheet::fitSheet() {
    const int height = sizeHint().height();
    if (height == m_fittedHeight) return;
    m_fittedHeight = height;
    updateGeometry();
    if (BottomSheet* sheet = BottomSheet::of(this)) sheet->relayout();
}

bool VoiceControlSheet::holdToTalk() const {
    return m_state->holdToTalk();
}

// Reads the animation and not the dot. While an automated test run is active the animation is not
// started, so this gives 0 although the dot is held at 1.
double VoiceControlSheet::pulseValue() const {
    return m_pulse->currentValue().toDouble();
}

QWidget* VoiceControlSheet::buildHeader() {
    auto* header = new QWidget(this);
    // Kept for sizeHint, which adds the header's height. The object name set next is needed as
    // well: showVoiceControlSheet finds the header by it to make it the drag area.
    m_header = header;
    header->setObjectName(QStringLiteral("voice_header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 6, 12, 8);
    row->setSpacing(8);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("voice_title"));
    setScaledFont(m_title, 16, QFont::DemiBold);
    row->addWidget(m_title);
    // The engine chip: the engine's icon, its label and a small settings mark, pressed as one.
    m_engineChip = new QPushButton(header);
    m_engineChip->setObjectName(QStringLiteral("voice_engine_chip"));
    m_engineChip->setCursor(Qt::PointingHandCursor);
    m_engineChip->setFocusPolicy(Qt::StrongFocus);
    m_engineChip->setFlat(true);
    m_engineChip->setStyleSheet(
        QStringLiteral("QPushButton#voice_engine_chip { border: none; border-radius: 11px; background: "
                       "rgba(59,130,246,0.14); }"
                       "QPushButton#voice_engine_chip:focus { border: 1px solid palette(highlight); }"));
    // The button does not size itself to this inner row, so retranslate and render fix its size
    // from the row's hint whenever the label may have changed.
    auto* chipRow = new QHBoxLayout(m_engineChip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(4);
    m_engineIcon = new QLabel(m_engineChip);
    m_engineIcon->setFixedSize(14, 14);
    m_engineLabel = new QLabel(m_engineChip);
    m_engineLabel->setObjectName(QStringLiteral("voice_engine_label"));
    setScaledFont(m_engineLabel, 11, QFont::Medium);
    m_engineGear = new QLabel(m_engineChip);
    m_engineGear->setFixedSize(12, 12);
    for (QLabel* l : {m_engineIcon, m_engineLabel, m_engineGear}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        chipRow->addWidget(l, 0, Qt::AlignVCenter);
    }
    connect(m_engineChip, &QPushButton::clicked, this, [this] {
        Haptics::selectionClick(this);
        fireAndForget(m_state->openAiSettingsAndRefresh());
    });
    row->addWidget(m_engineChip);
    row->addStretch(1);
    m_language = new SegmentedControl(header);
    m_language->setObjectName(QStringLiteral("voice_lang_segments"));
    // The number is the integer of the enum value that retranslate gave the segment, so both
    // places have to use the same enum for the cast to hold.
    connect(m_language, &SegmentedControl::segmentTapped, this,
            [this](int value) { fireAndForget(m_state->switchLanguage(VoiceLanguagePreference(value))); });
    row->addWidget(m_language);
    return header;
}

QWidget* VoiceControlSheet::buildSetupCard() {
    auto* f = card(QStringLiteral("voice_setup_card"), this);
    m_setupCard = f;
    auto* col = new QVBoxLayout(f);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("info_outline"), QColor(0xFFF59E0B), 18, f));
    m_setupTitle = new QLabel(f);
    m_setupTitle->setObjectName(QStringLiteral("voice_setup_title"));
    m_setupTitle->setWordWrap(true);
    m_setupTitle->setTextFormat(Qt::PlainText);
    setScaledFont(m_setupTitle, 14, QFont::DemiBold);
    head->addWidget(m_setupTitle, 1);
    col->addLayout(head);
    m_setupDetail = new QLabel(f);
    m_setupDetail->setObjectName(QStringLiteral("voice_setup_detail"));
    m_setupDetail->setWordWrap(true);
    m_setupDetail->setTextFormat(Qt::PlainText);
    setScaledFont(m_setupDetail, 12);
    col->addWidget(m_setupDetail);
    // The two choices are the two ways out of the setup card: the settings dialog, or another
    // engine followed by a restart.
    m_setupApi = optionButton(QStringLiteral("voice_setup_api_btn"), m_setupApiTitle, m_setupApiDetail, f);
    connect(m_setupApi, &QPushButton::clicked, this,
            [this] { fireAndForget(m_state->openAiSettingsAndRefresh()); });
    m_setupSystem =
        optionButton(QStringLiteral("voice_setup_system_btn"), m_setupSystemTitle, m_setupSystemDetail, f);
    connect(m_setupSystem, &QPushButton::clicked, this,
            [this] { fireAndForget(m_state->switchEngineAndRestart()); });
    col->addWidget(m_setupApi);
    col->addWidget(m_setupSystem);
    return f;
}

QWidget* VoiceControlSheet::buildLivePanel() {
    m_livePanel = new QWidget(this);
    m_livePanel->setObjectName(QStringLiteral("voice_live_panel"));
    // Keeps the panel from shrinking to its single status row while there is no transcript.
    m_livePanel->setMinimumHeight(72);
    auto* col = new QVBoxLayout(m_livePanel);
    col->setContentsMargins(0, 4, 0, 4);
    col->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The member is cast back to PulseDot without a check wherever the pulse sets its value, so
    // nothing but a PulseDot may be stored in it.
    m_dot = new PulseDot(m_livePanel);
    m_dot->setObjectName(QStringLiteral("voice_live_dot"));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_spinner = new BusySpinner(14, m_livePanel);
    m_spinner->setObjectName(QStringLiteral("voice_live_spinner"));
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_status = new QLabel(m_livePanel);
    m_status->setObjectName(QStringLiteral("voice_status"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    setScaledFont(m_status, 13);
    row->addWidget(m_status, 1);
    m_duration = new QLabel(m_livePanel);
    m_duration->setObjectName(QStringLiteral("voice_duration"));
    // Digits of one width, so the counter does not jitter as it runs.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in points reports a pixel size of -1; the counter then takes 13, the size the
    // status text is given above.
    mono.setPixelSize(m_status->font().pixelSize() > 0 ? m_status->font().pixelSize() : 13);
    m_duration->setFont(mono);
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
    col->addLayout(row);
    m_transcript = new QLabel(m_livePanel);
    m_transcript->setObjectName(QStringLiteral("voice_transcript"));
    m_transcript->setWordWrap(true);
    m_transcript->setTextFormat(Qt::PlainText);
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setScaledFont(m_transcript, 18, QFont::Medium);
    col->addWidget(m_transcript);
    return m_livePanel;
}

QWidget* VoiceControlSheet::buildConfirmCard() {
    m_confirmCard = card(QStringLiteral("voice_hitl_confirm_card"), this);
    auto* col = new QVBoxLayout(m_confirmCard);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("warning"), kErrorRed, 20, m_confirmCard), 0, Qt::AlignTop);
    m_confirmText = new QLabel(m_confirmCard);
    m_confirmText->setObjectName(QStringLiteral("voice_hitl_text"));
    m_confirmText->setWordWrap(true);
    m_confirmText->setTextFormat(Qt::PlainText);
    setScaledFont(m_confirmText, 13, QFont::Medium);
    head->addWidget(m_confirmText, 1);
    col->addLayout(head);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_confirmCancel = new QPushButton(m_confirmCard);
    m_confirmCancel->setObjectName(QStringLiteral("voice_hitl_cancel_btn"));
    // Neither button hides the card. Both answer the pending approval, and the card goes when a
    // render finds none left.
    connect(m_confirmCancel, &QPushButton::clicked, this, [this] { m_state->resolvePendingHitl(false); });
    m_confirmApprove = new QPushButton(m_confirmCard);
    m_confirmApprove->setObjectName(QStringLiteral("voice_hitl_approve_btn"));
    m_confirmApprove->setStyleSheet(
        QStringLiteral("QPushButton { background: #EF4444; color: white; border: none; border-radius: 6px; "
                       "padding: 6px 14px; }"
                       "QPushButton:focus { border: 2px solid palette(highlight); }"));
    connect(m_confirmApprove, &QPushButton::clicked, this, [this] { m_state->resolvePendingHitl(true); });
    buttons->addWidget(m_confirmCancel);
    buttons->addWidget(m_confirmApprove);
    col->addLayout(buttons);
    return m_confirmCard;
}

QWidget* VoiceControlSheet::buildHeardStrip() {
    m_heardStrip = new QWidget(this);
    m_heardStrip->setObjectName(QStringLiteral("voice_heard_strip"));
    auto* row = new QHBoxLayout(m_heardStrip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(iconLabel(QStringLiteral("record_voice_over"), QColor(0xFF9CA3AF), 16, m_heardStrip), 0,
                   Qt::AlignTop);
    m_heardText = new QLabel(m_heardStrip);
    m_heardText->setObjectName(QStringLiteral("voice_heard_text"));
    m_heardText->setWordWrap(true);
    m_heardText->setTextFormat(Qt::PlainText);
    setScaledFont(m_heardText, 12);
    row->addWidget(m_heardText, 1);
    return m_heardStrip;
}

QWidget* VoiceControlSheet::buildReplyCard() {
    m_replyCard = card(QStringLiteral("voice_agent_reply_card"), this);
    auto* col = new QVBoxLayout(m_replyCard);
    col->setContentsMargins(14, 10, 10, 12);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(iconLabel(QStringLiteral("auto_awesome"), QColor(0xFF8B5CF6), 16, m_replyCard));
    m_replyTitle = new QLabel(m_replyCard);
    setScaledFont(m_replyTitle, 13, QFont::DemiBold);
    head->addWidget(m_replyTitle);
    m_toolsBadge = new QLabel(m_replyCard);
    m_toolsBadge->setObjectName(QStringLiteral("voice_tools_badge"));
    setScaledFont(m_toolsBadge, 10, QFont::DemiBold);
    m_toolsBadge->setStyleSheet(QStringLiteral("QLabel { background: rgba(139,92,246,0.15); color: #7C3AED; "
                                               "border-radius: 8px; padding: 1px 7px; }"));
    head->addWidget(m_toolsBadge);
    head->addStretch(1);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    m_copyReply = iconButton(QStringLiteral("voice_reply_copy_btn"), QStringLiteral("content_copy"), muted,
                             m_replyCard);
    // The reply is read when the button is pressed, so the clipboard gets the current one, as the
    // state holds it and without the normalising that render applies for display.
    connect(m_copyReply, &QToolButton::clicked, this,
            [this] { m_state->copyToClipboard(m_state->agentReply()); });
    m_saveReply =
        iconButton(QStringLiteral("voice_reply_note_btn"), QStringLiteral("note_add"), muted, m_replyCard);
    connect(m_saveReply, &QToolButton::clicked, this,
            [this] { fireAndForget(m_state->saveAsNote(m_state->agentReply())); });
    head->addWidget(m_copyReply);
    head->addWidget(m_saveReply);
    col->addLayout(head);
    auto* divider = new QFrame(m_replyCard);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    col->addWidget(divider);
    // The view starts without content. Later changes take a copy of its parameters, alter one and
    // set them back, in render for a new reply and in retranslate for new strings.
    KalmoMarkdownView::Params params;
    params.selectable = true;
    params.compact = true;
    params.remotePictures = false;
    params.container = &m_container;
    params.strings = m_container.read(stringsProvider).value();
    m_replyView = new KalmoMarkdownView(std::move(params), m_replyCard);
    m_replyView->setObjectName(QStringLiteral("voice_agent_reply_view"));
    col->addWidget(m_replyView);
    return m_replyCard;
}

QWidget* VoiceControlSheet::buildRefineCard() {
    m_refineCard = card(QStringLiteral("voice_refine_card"), this);
    auto* col = new QVBoxLayout(m_refineCard);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(iconLabel(QStringLiteral("edit_note"), QColor(0xFF3B82F6), 16, m_refineCard));
    m_refineLabel = new QLabel(m_refineCard);
    setScaledFont(m_refineLabel, 13, QFont::DemiBold);
    head->addWidget(m_refineLabel, 1);
    col->addLayout(head);
    m_refineText = new QLabel(m_refineCard);
    m_refineText->setObjectName(QStringLiteral("voice_refine_text"));
    m_refineText->setWordWrap(true);
    m_refineText->setTextFormat(Qt::PlainText);
    m_refineText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setScaledFont(m_refineText, 14);
    col->addWidget(m_refineText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_refineCopy = new QPushButton(m_refineCard);
    m_refineCopy->setObjectName(QStringLiteral("voice_refine_copy_btn"));
    connect(m_refineCopy, &QPushButton::clicked, this,
            [this] { m_state->copyToClipboard(m_state->refinedText()); });
    m_refineSave = new QPushButton(m_refineCard);
    m_refineSave->setObjectName(QStringLiteral("voice_refine_note_btn"));
    connect(m_refineSave, &QPushButton::clicked, this,
            [this] { fireAndForget(m_state->saveAsNote(m_state->refinedText())); });
    m_refineRun = new QPushButton(m_refineCard);
    m_refineRun->setObjectName(QStringLiteral("voice_refine_run_btn"));
    m_refineRun->setDefault(true);
    m_refineRun->setStyleSheet(QStringLiteral("QPushButton { background: #3B82F6; color: white; border: "
                                              "none; border-radius: 6px; padding: 6px 14px; }"
                                              "QPushButton:focus { border: 2px solid palette(highlight); }"));
    // Runs the refined text shown on this card, whatever the input field holds at the time.
    connect(m_refineRun, &QPushButton::clicked, this,
            [this] { fireAndForget(m_state->executeCommand(m_state->refinedText())); });
    buttons->addWidget(m_refineCopy);
    buttons->addWidget(m_refineSave);
    buttons->addWidget(m_refineRun);
    col->addLayout(buttons);
    return m_refineCard;
}

QWidget* VoiceControlSheet::buildInputBar() {
    m_inputBar = new QFrame(this);
    m_inputBar->setObjectName(QStringLiteral("voice_input_bar"));
    auto* outer = new QHBoxLayout;
    outer->setContentsMargins(12, 8, 12, 0);
    auto* row = new QHBoxLayout(m_inputBar);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(4);
    auto* field = new VoiceInputField(m_inputBar);
    field->onSubmit = [this] { submitInput(); };
    m_input = field;
    // Connected after the field's own handler, so the height is settled before onInputEdited
    // renders.
    connect(m_input, &QPlainTextEdit::textChanged, this, &VoiceControlSheet::onInputEdited);
    row->addWidget(m_input, 1, Qt::AlignVCenter);
    const QColor accent(0xFF3B82F6);
    m_refineButton =
        iconButton(QStringLiteral("voice_refine_btn"), QStringLiteral("auto_fix_high"), accent, m_inputBar);
    // Hands over the typed text by way of handleVoiceFinished, while Enter and the send button
    // both end in submitInput.
    connect(m_refineButton, &QToolButton::clicked, this,
            [this] { fireAndForget(m_state->handleVoiceFinished(m_input->toPlainText())); });
    m_executeButton =
        iconButton(QStringLiteral("voice_execute_btn"), QStringLiteral("send"), accent, m_inputBar);
    connect(m_executeButton, &QToolButton::clicked, this, &VoiceControlSheet::submitInput);
    row->addWidget(m_refineButton, 0, Qt::AlignVCenter);
    row->addWidget(m_executeButton, 0, Qt::AlignVCenter);
    m_orb = new VoiceOrbButton(m_inputBar);
    connect(m_orb, &VoiceOrbButton::tapped, this, &VoiceControlSheet::onOrbTapped);
    connect(m_orb, &VoiceOrbButton::holdStarted, this, &VoiceControlSheet::onOrbHoldStarted);
    connect(m_orb, &VoiceOrbButton::holdEnded, this, &VoiceControlSheet::onOrbHoldEnded);
    row->addWidget(m_orb, 0, Qt::AlignVCenter);
    auto* holder = new QWidget(this);
    // The holder exists for the outer margins around the bar. sizeHint measures the holder and not
    // the bar, or the 8 pixels above the bar would be missing from the sheet's height.
    m_inputHolder = holder;
    holder->setLayout(outer);
    outer->addWidget(m_inputBar);
    return holder;
}

void VoiceControlSheet::submitInput() {
    const QString text = m_input->toPlainText();
    // Trimming serves only to detect a blank field; a command goes out exactly as it was typed.
    if (js::trim(text).isEmpty()) return;
    fireAndForget(m_state->executeCommand(text));
}

void VoiceControlSheet::onInputEdited() {
    // Only the person's own edits go to the state. The render below is needed in both cases,
    // because the refine and send buttons depend on whether the field has text.
    if (!m_settingInput) m_state->setInputText(m_input->toPlainText());
    render();
}

void VoiceControlSheet::onOrbTapped() {
    // The busy orb ignores taps (a refine may run while the recogniser still listens).
    if (m_state->processing()) return;
    if (m_state->listening())
        fireAndForget(m_state->stopListeningAndExecute());
    else
        fireAndForget(m_state->startListening());
}

// A hold counts only from rest. One that is refused leaves the hold flag as it was, so it neither
// ends a running session nor changes its mode.
void VoiceControlSheet::onOrbHoldStarted() {
    if (m_state->listening() || m_state->processing()) return;
    Haptics::mediumImpact(this);
    // The mode is set before the start, so that the session finds it already in place.
    m_state->setHoldToTalk(true);
    fireAndForget(m_state->startListening());
}

// A release matters only in hold mode; after a plain tap the flag is down and this does nothing.
// The flag is lowered first, and if listening has not begun or is already over, that is all that
// happens.
void VoiceControlSheet::onOrbHoldEnded() {
    if (!m_state->holdToTalk()) return;
    m_state->setHoldToTalk(false);
    if (m_state->listening()) fireAndForget(m_state->stopListeningAndExecute());
}

void VoiceControlSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be hidden and shown again; only the first showing starts a session.
    if (m_started) return;
    m_started = true;
    // The first session starts once the sheet has drawn its first frame.
    QTimer::singleShot(0, this, [this] {
        // The sheet may have been closed between the event and this call, and a closed sheet must
        // not open the microphone session.
        if (m_state->isOpen()) fireAndForget(m_state->startListening());
    });
}

void VoiceControlSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The choices come first: their minimum heights are part of the body that fitSheet measures.
    fitOptionButtons();
    fitSheet();
}

void VoiceControlSheet::fitOptionButtons() {
    // A button does not measure the layout inside it: give each choice the height of its lines.
    for (QPushButton* b : {m_setupApi, m_setupSystem}) {
        QLayout* inner = b->layout();
        // Before the first layout the width is meaningless, so 500 is assumed; the resize that
        // follows corrects it.
        const int width = b->width() > 100 ? b->width() : 500;
        // The labels wrap, so the height depends on the width: a detail line that breaks in two on
        // a narrow sheet makes its button taller by one line.
        b->setMinimumHeight(inner->hasHeightForWidth() ? inner->totalHeightForWidth(width)
                                                       : inner->totalSizeHint().height());
    }
}

void VoiceControlSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The settings icon is a picture drawn in the palette's link colour, and the status text has
    // its colour set by hand. Neither follows a new palette by itself.
    if (event->type() == QEvent::PaletteChange) retranslate();
}

// Sets the texts that depend only on the language, while render sets those that depend on the
// session. It also runs when the palette, the engine or the configuration changes, so it must be
// repeatable at any moment, even in the middle of listening.
void VoiceControlSheet::retranslate() {
    const AppStrings s = m_container.read(stringsProvider).value();
    m_title->setText(s.voiceAssistantTitle());
    // The segments are set before the lookups below, which find the buttons by the keys given
    // here, and before the selection, which refers to the integers given here.
    m_language->setSegments(
        {{s.voiceLangAuto(), int(VoiceLanguagePreference::automatic), QStringLiteral("voice_lang_auto")},
         {s.voiceLangZh(), int(VoiceLanguagePreference::zh), QStringLiteral("voice_lang_zh")},
         {s.voiceLangEn(), int(VoiceLanguagePreference::en), QStringLiteral("voice_lang_en")}});
    // The short labels ("中", "EN") are heard as the languages' names, in the person's language.
    if (auto* zh = m_language->findChild<QAbstractButton*>(QStringLiteral("voice_lang_zh")))
        zh->setAccessibleName(pickText(s.isZh(), "中文", "Chinese"));
    if (auto* en = m_language->findChild<QAbstractButton*>(QStringLiteral("voice_lang_en")))
        en->setAccessibleName(pickText(s.isZh(), "英文", "English"));
    m_language->setSelectedValue(int(m_container.read(voiceLanguagePreferenceProvider).state()));
    m_configure->setText(literalText(s.voiceConfigureEngine()));
    m_configure->setIcon(MaterialIcon::icon(QStringLiteral("settings"), palette().color(QPalette::Link), 16));
    m_setupApiTitle->setText(s.voiceSetupOptionApi());
    m_setupApiDetail->setText(s.voiceSetupOptionApiDetail());
    m_setupSystemTitle->setText(s.voiceSetupOptionSystem());
    m_setupSystemDetail->setText(s.voiceSetupOptionSystemDetail());
    // The option cards are buttons whose texts are labels inside: a screen reader reads them by
    // their titles, and their details as descriptions.
    m_setupApi->setAccessibleName(s.voiceSetupOptionApi());
    m_setupApi->setAccessibleDescription(s.voiceSetupOptionApiDetail());
    m_setupSystem->setAccessibleName(s.voiceSetupOptionSystem());
    m_setupSystem->setAccessibleDescription(s.voiceSetupOptionSystemDetail());
    m_confirmCancel->setText(s.voiceCancel());
    m_confirmApprove->setText(s.voiceConfirmDelete());
    m_replyTitle->setText(s.voiceReplyTitle());
    m_copyReply->setToolTip(s.voiceCopyReply());
    m_saveReply->setToolTip(s.voiceSaveAsNote());
    m_refineLabel->setText(s.voiceRefinedLabel());
    m_refineCopy->setText(s.voiceCopy());
    m_refineSave->setText(s.voiceSaveNote());
    m_refineRun->setText(s.voiceRun());
    m_refineButton->setToolTip(s.voiceRefineText());
    m_executeButton->setToolTip(s.voiceExecute());
    m_engineChip->setToolTip(s.voiceEngineSettings());
    m_engineChip->setAccessibleName(s.voiceEngineSettings());
    m_orb->setToolTip(s.voiceInput());
    m_orb->setAccessibleName(s.voiceInput());
    KalmoMarkdownView::Params params = m_replyView->params();
    // This function also runs for changes that leave the strings alone; the comparison spares the
    // reply view a rebuild then.
    if (params.strings != s) {
        params.strings = s;
        m_replyView->setParams(std::move(params));
    }
    // Comes after the new texts and before render, which ends by measuring the sheet with these
    // heights in it.
    fitOptionButtons();
    render();
    // render resizes the chip only when the label's text differs; this covers the pass where the
    // label stayed the same.
    m_engineChip->setFixedSize(m_engineChip->layout()->sizeHint());
}

// Derives the whole view from the state on each call and keeps almost nothing between calls, so it
// can run after any change and in any number. It runs on each keystroke and state change, which is
// why the costlier settings, such as pixmaps, style sheets and Markdown, are compared with what is
// shown first.
void VoiceControlSheet::render() {
    const VoiceSheetState& st = *m_state;
    const AppStrings s = m_container.read(stringsProvider).value();
    const AIConfig config = m_container.read(aiConfigProvider).state();
    const VoiceEnginePreference pref = m_container.read(voiceEnginePreferenceProvider).state();

    // Header.
    const QColor chipColor(0xFF3B82F6);
    const QString label = voiceEngineLabel(st.activeEngine(), st.streaming(), pref,
                                           !config.effectiveAsrStreamUrl().isEmpty(), s.isZh());
    // The chip has a fixed size, so a longer label would be clipped unless the size is taken anew
    // from the layout.
    if (m_engineLabel->text() != label) {
        m_engineLabel->setText(label);
        m_engineChip->setFixedSize(m_engineChip->layout()->sizeHint());
    }
    const QString chipIcon = st.activeEngine() == EffectiveVoiceEngine::cloud
                                 ? QStringLiteral("bolt")
                                 : QStringLiteral("settings_voice");
    // The property remembers which icon is drawn. It is empty at first, so the first render draws
    // the icon, and with it the gear.
    if (m_engineIcon->property("kvIconName").toString() != chipIcon) {
        m_engineIcon->setProperty("kvIconName", chipIcon);
        m_engineIcon->setPixmap(MaterialIcon::pixmap(chipIcon, chipColor, 14, devicePixelRatioF()));
        m_engineGear->setPixmap(
            MaterialIcon::pixmap(QStringLiteral("settings"), chipColor, 12, devicePixelRatioF()));
    }

    // Setup card.
    m_setupCard->setVisible(st.setupCardVisible());
    if (st.setupCardVisible()) {
        // The state may give no title or detail of its own; the general texts then fill the card.
        m_setupTitle->setText(st.setupTitle().value_or(s.voiceSetupDefaultTitle()));
        m_setupDetail->setText(st.setupDetail().value_or(s.voiceSetupDefaultDetail()));
        // Told only on the change from hidden to shown, or each keystroke would repeat it. It
        // follows the two assignments because it reads the labels.
        if (!m_setupTold)
            announceStatus(m_setupStatus, m_setupTitle->text() + QLatin1Char('\n') + m_setupDetail->text());
    }
    m_setupTold = st.setupCardVisible();
    // The setup card has its own way to the settings, so this link appears only for errors without
    // that card.
    m_configure->setVisible(st.errorVisible() && !st.setupCardVisible());

    // Live panel.
    const bool pending = st.pendingApproval().has_value();
    // The live panel gives way to the setup card, a reply, a refined text or a question awaiting
    // approval; any one of them is enough to hide it.
    const bool live =
        !st.setupCardVisible() && st.agentReply().isEmpty() && st.refinedText().isEmpty() && !pending;
    m_livePanel->setVisible(live);
    if (live) {
        m_dot->setVisible(st.listening());
        m_spinner->setVisible(!st.listening() && st.processing());
        // The default listening text fills in only when nothing is being processed. During
        // processing an empty status stays empty, as the text would otherwise claim to be
        // listening.
        const QString status =
            st.statusText().isEmpty() && !st.processing() ? s.voiceListeningDefault() : st.statusText();
        if (m_status->text() != status) m_status->setText(status);
        const QColor statusColor =
            st.statusIsError() ? kErrorRed : palette().color(QPalette::PlaceholderText);
        // The last colour is kept in a property, so the palette is replaced only when it changes,
        // for instance from the muted tone to red on an error.
        if (m_status->property("kvStatusColor").value<QColor>() != statusColor) {
            m_status->setProperty("kvStatusColor", statusColor);
            QPalette p = m_status->palette();
            p.setColor(QPalette::WindowText, statusColor);
            m_status->setPalette(p);
        }
        // Seconds are shown only while audio is recorded to a file or streamed; listening in any
        // other way has no counter.
        const bool counting = st.listening() && (st.recordingFile() || st.streaming());
        m_duration->setVisible(counting);
        if (counting) m_duration->setText(formatDuration(st.recordingSeconds()));
        m_transcript->setVisible(!st.transcript().isEmpty());
        if (m_transcript->text() != st.transcript()) m_transcript->setText(st.transcript());
    }

    // Confirm card.
    m_confirmCard->setVisible(pending);
    // The tool is dereferenced here, so a pending approval must always carry one.
    if (pending) m_confirmText->setText(s.voiceConfirmPrefix() + agentToolTitle(*st.pendingApproval()->tool, s.isZh()));

    // Heard strip and reply card.
    const bool replied = !st.agentReply().isEmpty();
    m_heardStrip->setVisible(replied && !st.transcript().isEmpty());
    // isVisible is true only when the enclosing widgets are shown too, so nothing is cut before
    // the sheet is on screen. The cut uses the width from the last layout.
    if (m_heardStrip->isVisible())
        m_heardText->setText(twoLines(st.transcript(), m_heardText->fontMetrics(), m_heardText->width()));
    m_replyCard->setVisible(replied);
    if (replied) {
        m_toolsBadge->setVisible(!st.agentSteps().isEmpty());
        m_toolsBadge->setText(s.voiceToolsBadge(int(st.agentSteps().size())));
        // The comparison uses the reply as received, before normalising. Setting the content again
        // on each render would parse the Markdown anew for every typed letter.
        if (st.agentReply() != m_shownReply) {
            m_shownReply = st.agentReply();
            KalmoMarkdownView::Params params = m_replyView->params();
            params.content = normalizeVoiceMarkdown(m_shownReply);
            m_replyView->setParams(std::move(params));
        }
    }

    // Refine card.
    m_refineCard->setVisible(!st.refinedText().isEmpty());
    if (m_refineCard->isVisible()) m_refineText->setText(st.refinedText());

    // Input bar.
    const bool typed = !js::trim(m_input->toPlainText()).isEmpty();
    m_refineButton->setVisible(typed);
    m_executeButton->setVisible(typed);
    m_refineButton->setEnabled(!st.processing());
    m_input->setPlaceholderText(st.listening() ? s.voiceHintListening() : s.voiceHintIdle());
    // The hint disappears from view once something is typed; the accessible name keeps it
    // available to a screen reader.
    m_input->setAccessibleName(m_input->placeholderText());
    const bool red = st.listening();
    // An unset property reads as false, the same as not listening, so the test for an empty style
    // sheet is what gets the first outline drawn.
    if (m_inputBar->property("kvListening").toBool() != red || m_inputBar->styleSheet().isEmpty()) {
        m_inputBar->setProperty("kvListening", red);
        const QColor outline = red ? kErrorRed : palette().color(QPalette::Mid);
        m_inputBar->setStyleSheet(
            QStringLiteral("QFrame#voice_input_bar { border: 1.5px solid %1; border-radius: 22px; }")
                .arg(outline.name()));
    }
    // Busy wins when both are true, which matches onOrbTapped: taps are ignored while the state is
    // processing.
    m_orb->setMode(st.processing()  ? VoiceOrbButton::Mode::busy
                   : st.listening() ? VoiceOrbButton::Mode::listening
                                    : VoiceOrbButton::Mode::idle);
    updatePulse();
    // Has to come last, when the visibility and texts that decide the height are final.
    fitSheet();
}

// Follows the listening flag and is called by each render, so it must leave a running pulse alone.
void VoiceControlSheet::updatePulse() {
    if (m_state->listening()) {
        if (AutomatedTestRun::active()) {
            // Test runs hold the pulse still.
            static_cast<PulseDot*>(m_dot)->setValue(1.0);
            m_orb->setGlow(1.0);
            return;
        }
        // Without this check every keystroke or status change during listening would throw the
        // pulse back to its start.
        if (m_pulse->state() != QAbstractAnimation::Running) {
            m_pulseForward = true;
            m_pulse->setDirection(QAbstractAnimation::Forward);
            m_pulse->start();
        }
        return;
    }
    // The animation is stopped before it is rewound. The dot and the orb are then reset by hand,
    // because the animation reports a value only when it changes, and a test run puts 1.0 on them
    // without moving the animation.
    if (m_pulse->state() != QAbstractAnimation::Stopped) m_pulse->stop();
    m_pulse->setCurrentTime(0);
    static_cast<PulseDot*>(m_dot)->setValue(0);
    m_orb->setGlow(0);
}

// Uses the root messenger and not the sheet, so a report can appear after the sheet is gone.
// Without a messenger the report is dropped.
void showVoiceReport(ProviderContainer& container, const VoiceReport& report) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = report.text;
    bar.durationMs = report.durationMs;
    bar.key = QStringLiteral("voice_snack_bar");
    const bool calendar = report.icon == VoiceReport::Icon::calendar;
    bar.icon =
        MaterialIcon::icon(calendar ? QStringLiteral("calendar_month") : QStringLiteral("check_circle"),
                           calendar ? QColor(Qt::white) : SnackBar::green(), 20);
    if (report.undo) {
        bar.actionLabel = report.actionLabel;
        const bool isZh = container.read(stringsProvider).value().isZh();
        ProviderContainer* c = &container;
        // The shared record is held by the action, so it lives as long as the bar can offer the
        // undo. The container is held as a plain pointer and has to outlive the bar.
        bar.onAction = [record = report.undo, isZh, c] {
            // The coroutine takes its values as parameters and captures nothing. Parameters are
            // copied into the coroutine's frame, whereas captures would die with this temporary
            // lambda at the first suspension.
            fireAndForget([](std::shared_ptr<AgentUndoRecord> record, bool isZh,
                             ProviderContainer* c) -> QCoro::Task<> {
                auto undoing = VoiceSheetState::undoReported(std::move(record), isZh);
                const std::optional<VoiceReport> done = co_await undoing;
                // An undo may answer with a report of its own, shown the same way; no value means
                // that there is nothing to tell.
                if (done) showVoiceReport(*c, *done);
            }(record, isZh, c));
        };
    }
    messenger->showSnackBar(bar);
}

VoiceControlSheet* showVoiceControlSheet(ProviderContainer& container, QWidget* context, bool holdToTalk,
                                         VoiceSheetController* controller) {
    container.read(hapticsProvider).mediumImpact();
    auto* content = new VoiceControlSheet(container, holdToTalk, controller);
    BottomSheet* sheet = BottomSheet::show(context, content, 640);
    sheet->setMaxHeightFactor(0.88);
    VoiceSheetState* state = &content->state();
    // Taken from the caller's widget and not from the sheet, because the calendar opens after a
    // delay, when the sheet may already be gone. Without a context it is null, and
    // openCalendarDialog returns without opening anything.
    QPointer<QWidget> window(context ? context->window() : nullptr);
    ProviderContainer* c = &container;
    // Ending the sheet disposes the state at once, without waiting for the content to be
    // destroyed.
    QObject::connect(sheet, &BottomSheet::finished, state, &VoiceSheetState::dispose);
    QObject::connect(state, &VoiceSheetState::closeRequested, sheet, [sheet] { sheet->close(); });
    // The lambda holds the container and nothing of the sheet. With the state as context, the
    // connection ends when the state is destroyed.
    QObject::connect(state, &VoiceSheetState::reportRequested, state,
                     [c](const VoiceReport& report) { showVoiceReport(*c, report); });
    QObject::connect(state, &VoiceSheetState::calendarRequested, state,
                     [c, window] { fireAndForget(openCalendarDialog(*c, window)); });
    if (QWidget* header = content->findChild<QWidget*>(QStringLiteral("voice_header")))
        sheet->addDragToCloseArea(header);
    return content;
}

} // namespace kv
