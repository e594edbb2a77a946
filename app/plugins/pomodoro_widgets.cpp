/*
 * Presents the focus timer: the timer view, a dialog that picks a duration, a settings form and a
 * notification diagnostics dialog. The timer view keeps no time of its own; controls write to
 * PomodoroNotifier, and its changed signal brings the view back through refresh. Durations are
 * picked in whole minutes, held between 1 and 99 where they are typed, and passed on in seconds.
 * The diagnostics dialog keeps its own flags and redraws from them around asynchronous calls to
 * the notification service. Modal dialogs are started without waiting, so the handlers that open
 * them return at once.
 */
#include "pomodoro_widgets.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "providers/pomodoro_provider.h"
#include "providers/strings_provider.h"
#include "services/notification_service.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {

// QColor ignores the alpha byte when built from a plain RGB number, so these colours are fully
// opaque; rgba() below adds transparency where a style needs it.
const QColor kRedAccent(0xFFFF5252);
const QColor kAmber(0xFFFFC107);
const QColor kGreen(0xFF4CAF50);
const QColor kRed(0xFFF44336);
const QColor kOrange(0xFFFF9800);
const QColor kBlue(0xFF2196F3);
const QColor kGrey(0xFF9E9E9E);

// Judges by the window colour the widget really has, not by a theme setting: lightness runs from 0
// to 255, and the lower half counts as dark.
bool isDarkPalette(const QWidget* w) {
    return w->palette().color(QPalette::Window).lightness() < 128;
}

// Formats a colour for a style sheet. A negative alpha means the colour's own, so kRedAccent alone
// gives rgba(255,82,82,1) and with 0.2 gives rgba(255,82,82,0.2).
QString rgba(const QColor& c, double alpha = -1) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha < 0 ? c.alphaF() : alpha);
}

QToolButton* iconButton(QWidget* parent, const QString& icon, const QColor& color, int size,
                        const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(MaterialIcon::icon(icon, color, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tip);
    // Tool buttons take focus from Tab alone by default; StrongFocus lets a click move the
    // keyboard here too.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

/// A rounded chip: outlined, highlighted in the red accent when checked.
QPushButton* chip(QWidget* parent, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    // The chips are one choice of minutes: radio buttons to a reader, the chosen one checked.
    setAccessibleRole(b, int(QAccessible::RadioButton));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setProperty("kvChip", true);
    // The property selector limits these rules to chips. The focus rule comes after the checked
    // one, so a chip that is both keeps the checked background but gets the thicker border.
    b->setStyleSheet(QStringLiteral("QPushButton[kvChip=\"true\"]{border:1px solid rgba(128,128,128,0.45);"
                                    "border-radius:8px;padding:5px 12px;min-height:18px;color:palette(text);"
                                    "background:transparent;}"
                                    "QPushButton[kvChip=\"true\"]:checked{background:%1;border:1px solid %2;}"
                                    "QPushButton[kvChip=\"true\"]:focus{border:2px solid %2;}")
                         .arg(rgba(kRedAccent, 0.2), rgba(kRedAccent)));
    return b;
}

QString minutesLabel(bool zh, int n) {
    return zh ? QString::number(n) + QStringLiteral("分钟") : QString::number(n) + 'm';
}

// Does nothing when no messenger is mounted. Leaving out the background passes an invalid QColor,
// which stands for no chosen colour.
void snack(const QString& text, int ms, const QColor& background = {}) {
    if (auto* m = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = text;
        bar.durationMs = ms;
        bar.background = background;
        m->showSnackBar(bar);
    }
}

} // namespace

/// The remaining time, painted in cells of equal width (tabular digits) at 60 px and weight 200,
/// shrinking to fit its width; while stopped it is followed by the edit icon and is a button
/// (click, Enter or Space) that opens the duration dialog; while running it is only the time.
class PomodoroTimeDisplay : public QAbstractButton {
public:
    explicit PomodoroTimeDisplay(QWidget* parent) : QAbstractButton(parent) {
        ensureAccessibleRoles();
        setProperty("kvAccessibleRole", int(QAccessible::Button));
        setObjectName(QStringLiteral("pomodoro_time"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // clicked is the one route to onActivate, for mouse and keyboard alike. A press while the
        // time is not editable is dropped here, and an unset callback is tolerated.
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_editable && onActivate) onActivate();
        });
    }
    std::function<void()> onActivate;

    /// `accessibleName` is what a reader hears: the time with what a press does, or the time left.
    void setState(const QString& text, bool editable, const QString& accessibleName) {
        m_text = text;
        m_editable = editable;
        setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setProperty("kvAccessibleRole", int(editable ? QAccessible::Button : QAccessible::StaticText));
        setAccessibleName(accessibleName);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    bool showsEditIcon() const { return m_editable; }

    // The natural size at full scale. The width counts the edit icon while it is shown, so
    // starting the timer makes the hint narrower.
    QSize sizeHint() const override {
        const QFont f = timeFont(TextScale::px(this, 60));
        return QSize(naturalWidth(f), QFontMetrics(f).height() + 8);
    }
    // The small minimum width lets a narrow slot squeeze the widget below its natural width, which
    // is when paintEvent scales the time down. The height stays at full size, so the controls
    // below do not move.
    QSize minimumSizeHint() const override { return QSize(40, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = timeFont(TextScale::px(this, 60));
        const int natural = naturalWidth(f);
        double scale = 1.0;
        // Text, gap and icon shrink by one factor. With a natural width of 300 in a widget 154
        // wide, the scale is 150 / 300 = 0.5, so a 60 px font becomes 30 px and the icon 10 px.
        // The floors of 0.2 and 8 px keep very narrow widths from asking for a font of zero size.
        if (natural > width() - 4) scale = std::max(0.2, double(width() - 4) / natural);
        if (scale < 1.0) f.setPixelSize(std::max(8, int(f.pixelSize() * scale)));
        // Metrics are taken again from the scaled font, since the ones behind the natural width
        // belong to the full size and would place the digits wrongly.
        const QFontMetrics fm(f);
        const int cell = digitCell(fm);
        const int iconSize = int(20 * scale);
        const int textWidth = textWidthFor(fm, cell);
        const int total = textWidth + (m_editable ? int(8 * scale) + iconSize : 0);
        int x = (width() - total) / 2;
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        // Characters are drawn one by one, each digit centred in a cell as wide as the widest
        // digit. Going from 11:11 to 10:58 therefore shifts nothing, while the colon keeps its own
        // width.
        for (const QChar ch : m_text) {
            const int w = ch.isDigit() ? cell : fm.horizontalAdvance(ch);
            p.drawText(QRect(x, 0, w, height()), Qt::AlignHCenter | Qt::AlignVCenter, QString(ch));
            x += w;
        }
        if (m_editable) {
            const QColor c = isDarkPalette(this) ? QColor(255, 255, 255, 97) : QColor(0, 0, 0, 97);
            const QPixmap pm =
                MaterialIcon::pixmap(QStringLiteral("edit_outlined"), c, iconSize, devicePixelRatioF());
            p.drawPixmap(x + int(8 * scale), (height() - iconSize) / 2, pm);
        }
        if (hasFocus()) {
            QPen pen(kRedAccent, 2);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The focus ring follows the drawn content, not the widget. With a width of 300 and
            // content of 200 the side inset is 50 - 8 = 42, which leaves 8 px on both sides of the
            // text.
            p.drawRoundedRect(
                QRectF(rect()).adjusted((width() - total) / 2.0 - 8, 2, -(width() - total) / 2.0 + 8, -2), 8,
                8);
        }
    }
    // QAbstractButton does not turn Enter into a click, so it is handled here, and Space acts on
    // the press along with it. While not editable the keys go to the base class, and the clicked
    // handler ignores what comes of them.
    void keyPressEvent(QKeyEvent* e) override {
        if (m_editable && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

private:
    QFont timeFont(int px) const {
        QFont f = font();
        f.setPixelSize(px);
        f.setWeight(QFont::ExtraLight);
        return f;
    }
    // The widest of the ten digits in this font. Painting and measuring both use it, so the width
    // in the size hint matches what is drawn.
    static int digitCell(const QFontMetrics& fm) {
        int cell = 0;
        for (char c = '0'; c <= '9'; ++c)
            cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(c)));
        return cell;
    }
    int textWidthFor(const QFontMetrics& fm, int cell) const {
        int w = 0;
        for (const QChar ch : m_text)
            w += ch.isDigit() ? cell : fm.horizontalAdvance(ch);
        return w;
    }
    // Must agree with paintEvent: 28 is the 8 px gap plus the 20 px icon at full scale, and the
    // last 8 is slack around the content.
    int naturalWidth(const QFont& f) const {
        const QFontMetrics fm(f);
        return textWidthFor(fm, digitCell(fm)) + (m_editable ? 28 : 0) + 8;
    }

    QString m_text;
    bool m_editable = false;
};

// ---------------------------------------------------------------------------------------------
// Timer view

PomodoroTimerView::PomodoroTimerView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_timer(container.read(pomodoroProvider)) {
    setObjectName(QStringLiteral("pomodoro_view"));
    auto* outer = new QVBoxLayout(this);
    // The 1 px on the left keeps the children off the border line that paintEvent draws there.
    outer->setContentsMargins(1, 0, 0, 0);
    outer->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("pomodoro_header"));
    auto* head = new QHBoxLayout(m_header);
    // The right side leaves room for the button a slot container floats over its top-right corner.
    head->setContentsMargins(16, 16, 44, 16);
    head->setSpacing(8);
    auto* icon = new QLabel(m_header);
    icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("timer"), kRedAccent, 24, devicePixelRatioF()));
    m_title = new QLabel(m_header);
    setScaledFont(m_title, 16, QFont::Bold);
    // Built without a tooltip: refresh sets the texts of this button and of the controls below, so
    // that they follow the language.
    m_diagnostics = iconButton(m_header, QStringLiteral("notifications_active_outlined"), kGrey, 20, {});
    m_diagnostics->setObjectName(QStringLiteral("pomodoro_diagnostics_button"));
    connect(m_diagnostics, &QToolButton::clicked, this,
            [this] { showNotificationDiagnosticDialog(m_container, this); });
    head->addWidget(icon);
    head->addWidget(m_title);
    head->addStretch(1);
    head->addWidget(m_diagnostics);
    outer->addWidget(m_header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pomodoro_scroll"));
    // Its controls take the focus; the area itself would be a stop with nothing to show.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the body stay unfilled so that the background painted by this view shows
    // through them.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 24, 16, 24);
    col->setSpacing(0);
    // Together with the stretch after the buttons, this centres the controls vertically when the
    // slot is taller than they are.
    col->addStretch(1);

    m_time = new PomodoroTimeDisplay(body);
    // The state is read at the moment of the press, and the dialog opens on the time then
    // remaining, not on the default duration.
    m_time->onActivate = [this] {
        if (!m_timer.state().isRunning) showEditTimeDialog(m_timer.state().secondsRemaining);
    };
    col->addWidget(m_time);

    m_chips = new QWidget(body);
    m_chips->setObjectName(QStringLiteral("pomodoro_chips"));
    auto* flow = new FlowLayout(m_chips, 8, 6);
    flow->setContentsMargins(0, 12, 0, 0);
    // The order must match the minutes array in refresh, which finds the chips by index.
    for (int n : {15, 25, 45, 60}) {
        auto* b = chip(m_chips, {});
        b->setObjectName(QStringLiteral("pomodoro_chip_%1").arg(n));
        connect(b, &QPushButton::clicked, this, [this, n, b] {
            // A click has already toggled the checkable chip, so it is first set back to what the
            // timer says. With 25:00 showing, pressing 45 unchecks that chip again because 1500 is
            // not 2700; setTime then changes the state, and refresh marks the right chip. The mark
            // thus follows the timer, not the click.
            b->setChecked(m_timer.state().secondsRemaining == n * 60);
            m_timer.setTime(n * 60);
        });
        flow->addWidget(b);
        m_chipButtons << b;
    }
    makeSingleChoice(m_chipButtons);
    QSizePolicy chipPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The chips wrap in a narrow slot, so the height they need depends on the width they are
    // given.
    chipPolicy.setHeightForWidth(true);
    m_chips->setSizePolicy(chipPolicy);
    col->addWidget(m_chips);
    col->addSpacing(28);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch(1);
    m_toggle = iconButton(body, QStringLiteral("play_circle_fill"), kRedAccent, 64, {});
    m_toggle->setObjectName(QStringLiteral("pomodoro_toggle"));
    connect(m_toggle, &QToolButton::clicked, this, [this] { m_timer.toggleTimer(); });
    m_reset = iconButton(body, QStringLiteral("refresh"), kGrey, 32, {});
    m_reset->setObjectName(QStringLiteral("pomodoro_reset"));
    // The time that reset changes is not where the keyboard is: the outcome is told as an alert
    // that takes no room on screen.
    m_resetStatus = makeStatusAnnouncer(body, QStringLiteral("pomodoro_reset_status"));
    connect(m_reset, &QToolButton::clicked, this, [this] {
        // Reset comes first and the message second: refresh hides the status label on a timer
        // change, so a message sent earlier could vanish at once. The text also reads the time
        // that the reset has just set.
        m_timer.resetTimer();
        const bool zh = m_container.read(stringsProvider).value().isZh();
        announceStatus(m_resetStatus,
                       pickText(zh, "已重置为 ", "Reset to ") + formatTime(m_timer.state().secondsRemaining));
    });
    buttons->addWidget(m_toggle);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Connected after the widgets exist, because refresh touches nearly all of them. The direct
    // call then fills in the texts left empty above; later calls come from the timer and from a
    // change of language.
    connect(&m_timer, &Listenable::changed, this, &PomodoroTimerView::refresh);
    connect(&container.read(stringsProvider), &Listenable::changed, this, &PomodoroTimerView::refresh);
    refresh();
}

// Minutes and seconds are padded to two digits: 65 gives 01:05 and 1500 gives 25:00. Minutes are
// not wrapped into hours, so 5940 gives 99:00.
QString PomodoroTimerView::formatTime(int seconds) {
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Redraws everything from the notifier's state. It can run on every tick, so steps that would be
// costly or heard again are guarded by a comparison. The chip labels are set here too, as they
// change with the language.
void PomodoroTimerView::refresh() {
    const bool zh = m_container.read(stringsProvider).value().isZh();
    const auto& s = m_timer.state();
    // A told reset is not left behind for a reader walking the screen once the time moves on.
    m_resetStatus->hide();
    m_title->setText(pickText(zh, "番茄钟", "Pomodoro"));
    m_diagnostics->setToolTip(pickText(zh, "后台通知与权限诊断", "Notification Diagnostics"));
    m_reset->setToolTip(pickText(zh, "重置为默认时间", "Reset to default"));
    const QString time = formatTime(s.secondsRemaining);
    // The display is editable exactly while the timer is stopped, and the accessible name changes
    // with it: the time with what a press does, or the time left.
    m_time->setState(time, !s.isRunning,
                     s.isRunning ? pickText(zh, "剩余时间 ", "Time left ") + time
                                 : time + pickText(zh, "，设置专注时长", ", Set Duration"));
    // Presets can be picked while the timer is stopped; during a run the row is hidden and its
    // space is given up.
    m_chips->setVisible(!s.isRunning);
    static const int minutes[] = {15, 25, 45, 60};
    for (int i = 0; i < m_chipButtons.size(); ++i) {
        m_chipButtons[i]->setText(minutesLabel(zh, minutes[i]));
        // A chip is marked on an exact match alone: 1500 seconds marks 25, while a timer paused at
        // 1499 marks none.
        setButtonChecked(m_chipButtons[i], s.secondsRemaining == minutes[i] * 60);
    }
    const QString icon =
        s.isRunning ? QStringLiteral("pause_circle_filled") : QStringLiteral("play_circle_fill");
    // The icon name is remembered on the button so that the pixmap is rebuilt on a start or a
    // pause, not on each second. The property is unset at first, so the first refresh stores it.
    if (m_toggle->property("kvIcon").toString() != icon) {
        m_toggle->setIcon(MaterialIcon::icon(icon, kRedAccent, 64));
        m_toggle->setProperty("kvIcon", icon);
    }
    // Named by what a press does now: a reader holding the keyboard on it hears the new name once
    // as the timer starts or pauses (a tooltip alone changes unheard, and names nothing).
    const QString does = s.isRunning ? pickText(zh, "暂停", "Pause") : pickText(zh, "开始", "Start");
    m_toggle->setToolTip(does);
    // Compared first so that a tick which changes nothing does not set the name again.
    if (m_toggle->accessibleName() != does) m_toggle->setAccessibleName(does);
}

// Paints the background and a thin line on the left edge in colours chosen from the current
// palette, so a change of theme shows at the next repaint.
void PomodoroTimerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = isDarkPalette(this);
    p.fillRect(rect(), dark ? QColor(0xFF1E1E1E) : QColor(Qt::white));
    p.setPen(isDarkPalette(this) ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31));
    p.drawLine(0, 0, 0, height());
}

void PomodoroTimerView::showEditTimeDialog(int seconds) {
    // Checked here as well as in the display's callback, so no caller can open the dialog over a
    // running timer.
    if (m_timer.state().isRunning) return;
    auto* dlg = new PomodoroDurationDialog(m_container, seconds, window());
    fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dlg));
}

// ---------------------------------------------------------------------------------------------
// Duration dialog

int PomodoroDurationDialog::startValue(int seconds) {
    return std::clamp(int(std::lround(seconds / 60.0)), 1, 99);
}

// Steps by 5 from 6 upwards and by 1 below that, so 10 gives 5, 6 gives 1 and 5 gives 4. At 1 or
// less it returns nothing, and the button leaves the field as it is.
std::optional<int> PomodoroDurationDialog::minus(int v) {
    if (v <= 1) return std::nullopt;
    return std::clamp(v < 6 ? v - 1 : v - 5, 1, 99);
}

// Steps by 5 and stops at 99: 25 gives 30 and 97 gives 99. At 99 it returns nothing. It does not
// mirror minus below 6, since 1 goes straight to 6.
std::optional<int> PomodoroDurationDialog::plus(int v) {
    if (v >= 99) return std::nullopt;
    return std::min(v + 5, 99);
}

// The dialog edits a pending value in its field; the timer changes in apply alone, so Cancel or
// closing leaves it untouched. The language is read once, as the dialog is built.
PomodoroDurationDialog::PomodoroDurationDialog(ProviderContainer& container, int seconds, QWidget* parent)
    : QDialog(parent), m_timer(container.read(pomodoroProvider)), m_start(startValue(seconds)) {
    const bool zh = container.read(stringsProvider).value().isZh();
    setObjectName(QStringLiteral("pomodoro_duration_dialog"));
    setWindowTitle(pickText(zh, "设置专注时长", "Set Duration"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 12);
    lay->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("timer_outlined"), kRedAccent, 24, devicePixelRatioF()));
    auto* title = new QLabel(pickText(zh, "设置专注时长", "Set Duration"), this);
    setScaledFont(title, 20, QFont::DemiBold);
    head->addWidget(icon);
    head->addWidget(title, 1);
    lay->addLayout(head);
    lay->addSpacing(16);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    auto* minusButton = iconButton(this, QStringLiteral("remove_circle_outline"), kRedAccent, 32,
                                   pickText(zh, "减少时长", "Decrease duration"));
    minusButton->setObjectName(QStringLiteral("pomodoro_duration_minus"));
    minusButton->setMinimumSize(40, 40);
    auto* fieldBox = new QFrame(this);
    fieldBox->setObjectName(QStringLiteral("pomodoro_duration_box"));
    fieldBox->setFixedWidth(130);
    auto* boxLay = new QHBoxLayout(fieldBox);
    boxLay->setContentsMargins(8, 4, 10, 4);
    boxLay->setSpacing(2);
    m_field = new QLineEdit(fieldBox);
    m_field->setObjectName(QStringLiteral("pomodoro_duration_field"));
    // The pattern accepts an empty field, so the user can clear it before typing. Code that reads
    // the field therefore needs a fallback for no number.
    m_field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), m_field));
    m_field->setMaxLength(2);
    // The unit beside the field is drawn apart from it; a reader hears both in the field's name.
    m_field->setAccessibleName(pickText(zh, "专注时长（分钟）", "Duration (minutes)"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit{border:none;background:transparent;padding:0;}"));
    setScaledFont(m_field, 28, QFont::Bold);
    auto* suffix = new QLabel(QStringLiteral("min"), fieldBox);
    setScaledFont(suffix, 13, QFont::Medium);
    QPalette sp = suffix->palette();
    QColor sc = sp.color(QPalette::WindowText);
    sc.setAlphaF(0.5);
    sp.setColor(QPalette::WindowText, sc);
    suffix->setPalette(sp);
    boxLay->addWidget(m_field, 1);
    boxLay->addWidget(suffix);
    // The rule names the box by its object name, so the border does not spread to the field and
    // the suffix inside it.
    fieldBox->setStyleSheet(QStringLiteral("#pomodoro_duration_box{border:1px solid rgba(128,128,128,0.6);"
                                           "border-radius:10px;}"));
    auto* plusButton = iconButton(this, QStringLiteral("add_circle_outline"), kRedAccent, 32,
                                  pickText(zh, "增加时长", "Increase duration"));
    plusButton->setObjectName(QStringLiteral("pomodoro_duration_plus"));
    plusButton->setMinimumSize(40, 40);
    row->addWidget(minusButton);
    row->addWidget(fieldBox);
    row->addWidget(plusButton);
    row->addStretch(1);
    lay->addLayout(row);
    lay->addSpacing(20);

    auto* chips = new QWidget(this);
    auto* flow = new FlowLayout(chips, 8, 8);
    // The order must match the minutes array in refreshChips, which pairs chips and values by
    // index.
    for (int n : {10, 15, 25, 45, 60, 90}) {
        auto* b = chip(chips, minutesLabel(zh, n));
        b->setObjectName(QStringLiteral("pomodoro_duration_chip_%1").arg(n));
        connect(b, &QPushButton::clicked, this, [this, n] { setFieldValue(n); });
        flow->addWidget(b);
        m_chips << b;
    }
    makeSingleChoice(m_chips);
    QSizePolicy chipPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    chipPolicy.setHeightForWidth(true);
    chips->setSizePolicy(chipPolicy);
    chips->setMinimumWidth(280);
    lay->addWidget(chips);
    lay->addSpacing(16);

    // Cancel first, then the filled button, whatever order the desktop's button boxes use.
    auto* box = new QHBoxLayout;
    box->addStretch(1);
    auto* cancel = new QPushButton(pickText(zh, "取消", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("pomodoro_duration_cancel"));
    auto* ok = new QPushButton(pickText(zh, "设定时间", "Set Time"), this);
    ok->setObjectName(QStringLiteral("pomodoro_duration_apply"));
    box->addWidget(cancel);
    box->addWidget(ok);
    ok->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border-radius:18px;padding:8px 16px;}"
                       "QPushButton:focus{border:2px solid white;}")
            .arg(rgba(kRedAccent)));
    // Enter anywhere in the dialog sets the time (also from the field or a chip).
    ok->setDefault(true);
    // Push buttons in a dialog take over Enter when focused. With that turned off for Cancel,
    // Enter there still goes to the default button; Escape or a click cancels.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &PomodoroDurationDialog::apply);
    connect(minusButton, &QToolButton::clicked, this, [this] {
        if (auto v = minus(currentValue())) setFieldValue(*v);
    });
    connect(plusButton, &QToolButton::clicked, this, [this] {
        if (auto v = plus(currentValue())) setFieldValue(*v);
    });
    // Typing also updates the chips: entering 45 by hand marks the 45 chip.
    connect(m_field, &QLineEdit::textChanged, this, &PomodoroDurationDialog::refreshChips);
    lay->addLayout(box);

    m_field->setText(QString::number(m_start));
    // The start value is selected so that the first digit typed replaces it.
    m_field->selectAll();
    m_field->setFocus();
    refreshChips();
}

// An empty field counts as the value the dialog opened with, so plus and minus still have a base:
// opened at 25 and then cleared, plus gives 30.
int PomodoroDurationDialog::currentValue() const {
    bool ok = false;
    const int v = m_field->text().toInt(&ok);
    return ok ? v : m_start;
}

void PomodoroDurationDialog::setFieldValue(int value) {
    m_field->setText(QString::number(value));
    m_field->setCursorPosition(int(m_field->text().size()));
    // setText emits nothing when the text stays the same. Pressing the 25 chip with 25 already in
    // the field would then leave the chip as the click toggled it, so the marks are set again
    // here.
    refreshChips();
}

// Compares text, not numbers, so an empty field marks no chip and needs no parsing.
void PomodoroDurationDialog::refreshChips() {
    static const int minutes[] = {10, 15, 25, 45, 60, 90};
    for (int i = 0; i < m_chips.size(); ++i)
        setButtonChecked(m_chips[i], m_field->text() == QString::number(minutes[i]));
}

// An empty field becomes 25 minutes here, not the start value that currentValue falls back to. A
// typed 0 is raised to 1, so the timer receives from 60 to 5940 seconds.
void PomodoroDurationDialog::apply() {
    bool ok = false;
    int minutes = m_field->text().toInt(&ok);
    if (!ok) minutes = 25;
    m_timer.setTime(std::clamp(minutes, 1, 99) * 60);
    accept();
}

// ---------------------------------------------------------------------------------------------
// Settings view

PomodoroSettingsView::PomodoroSettingsView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("pomodoro_settings"));
    auto& timer = container.read(pomodoroProvider);
    const bool zh = container.read(stringsProvider).value().isZh();
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // Inside this constructor the name hides the minutesLabel function above.
    auto* minutesLabel = new QLabel(pickText(zh, "默认专注时长 (分钟)：", "Default Session Time (minutes):"), this);
    lay->addWidget(minutesLabel);
    lay->addSpacing(8);
    // Whole minutes are shown, so a default of 1500 seconds reads 25 and a remainder would be cut
    // off.
    auto* minutes = new QLineEdit(QString::number(timer.defaultTimeSeconds() / 60), this);
    // Each field is named by the label above it.
    minutesLabel->setBuddy(minutes);
    minutes->setObjectName(QStringLiteral("pomodoro_default_minutes"));
    minutes->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), minutes));
    minutes->setMaxLength(2);
    // Runs on each edit: typing 45 stores 4 minutes first and then 45. A cleared field stores
    // nothing and keeps the last default, and 0 is stored as 1 minute. The lambda refers to the
    // notifier itself, which must outlive this form.
    connect(minutes, &QLineEdit::textChanged, this, [&timer](const QString& text) {
        bool ok = false;
        const int n = text.toInt(&ok);
        if (!ok) return;
        timer.setDefaultTime(std::clamp(n, 1, 99) * 60);
    });
    lay->addWidget(minutes);
    lay->addSpacing(16);

    auto* messageLabel = new QLabel(pickText(zh, "完成提示消息：", "Completion Message:"), this);
    lay->addWidget(messageLabel);
    lay->addSpacing(8);
    auto* message = new QLineEdit(timer.completionMessage(), this);
    messageLabel->setBuddy(message);
    message->setObjectName(QStringLiteral("pomodoro_completion_message"));
    connect(message, &QLineEdit::textChanged, this,
            [&timer](const QString& text) { timer.setCompletionMessage(text); });
    lay->addWidget(message);
    lay->addSpacing(20);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    lay->addWidget(line);
    lay->addSpacing(8);

    auto* card = new QPushButton(this);
    card->setObjectName(QStringLiteral("pomodoro_diagnostics_entry"));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(
        QStringLiteral("QPushButton#pomodoro_diagnostics_entry{background:rgba(128,128,128,0.12);"
                       "border-radius:12px;padding:12px;text-align:left;}"
                       "QPushButton#pomodoro_diagnostics_entry:focus{border:2px solid %1;}")
            .arg(rgba(kAmber)));
    // A push button can hold a layout, which lets the entry show an icon and two lines of text
    // while it still clicks and takes focus as one control.
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(16);
    auto* icon = new QLabel(card);
    icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("notifications_active"), kAmber, 24, devicePixelRatioF()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(pickText(zh, "后台通知与权限诊断", "Notification Diagnostics"), card);
    setScaledFont(title, 14, QFont::DemiBold);
    auto* subtitle = new QLabel(pickText(zh, "测试后台响铃，排查小米/华为/OPPO/vivo等手机通知与保活权限",
                                         "Test background alerts and check notification permissions"),
                                card);
    subtitle->setWordWrap(true);
    setScaledFont(subtitle, 12);
    // The entry's texts are drawn by labels inside it: a reader hears the title as its name.
    card->setAccessibleName(title->text());
    card->setAccessibleDescription(subtitle->text());
    texts->addWidget(title);
    texts->addWidget(subtitle);
    auto* chevron = new QLabel(card);
    chevron->setPixmap(MaterialIcon::pixmap(QStringLiteral("chevron_right"), kGrey, 24, devicePixelRatioF()));
    row->addWidget(icon);
    row->addLayout(texts, 1);
    row->addWidget(chevron);
    // The labels cover most of the button, so they let the mouse through; otherwise they would
    // stand between the pointer and the button.
    for (QLabel* l : {icon, title, subtitle, chevron})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, not from the layout inside it,
    // so the height for the two lines is set by hand.
    card->setMinimumHeight(64);
    connect(card, &QPushButton::clicked, this,
            [this] { showNotificationDiagnosticDialog(m_container, this); });
    lay->addWidget(card);
}

// ---------------------------------------------------------------------------------------------
// Diagnostic dialog

namespace {

// One expandable guide: a heading shared by both languages and the steps in each. The strings are
// UTF-8 literals, turned into QString when the dialog is built.
struct Guide {
    const char* title;
    QList<const char*> zh;
    QList<const char*> en;
};

// Built on first use and kept for the life of the program. The position of an entry becomes the
// number in its widgets' object names, so reordering the list renames those widgets.
const QList<Guide>& guides() {
    static const QList<Guide> g = {
        {"小米 / Redmi / HyperOS",
         {"系统设置 -> 应用设置 -> 找到【岚栖】",
          "进入【通知管理】-> "
          "开启【悬浮通知】、【锁屏通知】及对应渠道的【允许响铃/振动】（澎湃OS默认关闭新安装应用的悬浮横幅）",
          "开启【自启动】（后台自启动）与【关联启动】", "进入【省电策略】-> 更改为【无限制】",
          "进入【权限管理】-> 开启【锁屏显示】与【后台弹出界面】"},
         {"Settings -> Apps -> KalmoVessa",
          "Notifications -> Enable Floating notifications, Lock screen & Sound/Vibration", "Enable Autostart",
          "Battery saver -> Set to \"No restrictions\"",
          "Permissions -> Allow lock screen & display pop-up windows"}},
        {"华为 / 荣耀 / HarmonyOS",
         {"系统设置 -> 电池 ->【应用启动管理】",
          "找到【岚栖】，关闭“自动管理”，开启【允许自启动】与【允许后台活动】",
          "设置 -> 通知和状态栏 -> 岚栖 -> 开启【横幅通知】与【锁屏通知】"},
         {"Settings -> Battery -> App launch",
          "KalmoVessa -> Turn off auto-manage, enable Autostart & Run in background",
          "Notifications -> KalmoVessa -> Enable banners & lock screen alerts"}},
        {"OPPO / 一加 / ColorOS",
         {"系统设置 -> 电池 ->【应用耗电管理】->【岚栖】", "勾选【允许完全后台行为】与【允许自启动】",
          "设置 -> 通知与状态栏 -> 岚栖 -> 允许横幅与浮窗通知"},
         {"Settings -> Battery -> App battery management -> KalmoVessa",
          "Allow background activity & autostart", "Notifications -> Allow banners and floating windows"}},
        {"vivo / iQOO / OriginOS",
         {"系统设置 -> 电池 ->【后台耗电管理】->【岚栖】", "勾选【允许高后台耗电】",
          "系统设置 -> 应用与权限 -> 权限管理 -> 开启【自启动】与【悬浮窗】"},
         {"Settings -> Battery -> Background power consumption -> KalmoVessa",
          "Set to \"High background power consumption\"",
          "Permissions -> Enable autostart and floating windows"}},
    };
    return g;
}

// An invalid colour, written as {} by callers, leaves the palette alone so the label keeps the
// normal text colour. Plain text keeps markup in a string from being interpreted.
QLabel* coloredLabel(QWidget* parent, const QString& text, const QColor& color, double px,
                     std::optional<QFont::Weight> weight = std::nullopt) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    setScaledFont(l, px, weight);
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

} // namespace

// The language is fixed in m_isZh for the dialog's life, so texts set later by refresh match those
// set here. Widgets that change are kept in members, and the constructor ends by drawing them and
// starting a first check.
NotificationDiagnosticDialog::NotificationDiagnosticDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_service(container.read(notificationServiceProvider)),
      m_isZh(container.read(stringsProvider).value().isZh()) {
    const bool zh = m_isZh;
    setObjectName(QStringLiteral("pomodoro_diagnostic_dialog"));
    setWindowTitle(pickText(zh, "后台通知与权限诊断", "Notification Diagnostics"));
    setFixedWidth(480);
    // Takes light or dark from the parent when there is one, so the card matches the window the
    // dialog opens over.
    const bool dark = isDarkPalette(parent ? parent : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 12);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("notifications_active"), kAmber, 24, devicePixelRatioF()));
    head->addWidget(icon);
    head->addWidget(coloredLabel(this, pickText(zh, "后台通知与权限诊断", "Notification Diagnostics"), {}, 18,
                                 QFont::Bold),
                    1);
    m_recheck = iconButton(this, QStringLiteral("refresh"), kGrey, 20,
                           pickText(zh, "重新检查权限", "Recheck Permissions"));
    m_recheck->setObjectName(QStringLiteral("pomodoro_diag_recheck"));
    connect(m_recheck, &QToolButton::clicked, this, &NotificationDiagnosticDialog::checkPermissions);
    head->addWidget(m_recheck);
    outer->addLayout(head);
    outer->addSpacing(12);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pomodoro_diag_scroll"));
    // A stop of its own, so that the keys scroll the guides' text: a reader hears it by the
    // dialog's name.
    scroll->setAccessibleName(pickText(zh, "后台通知与权限诊断", "Notification Diagnostics"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(0, 0, 8, 0);
    lay->setSpacing(0);

    auto* card = new QFrame(body);
    card->setObjectName(QStringLiteral("pomodoro_diag_card"));
    card->setStyleSheet(
        QStringLiteral("#pomodoro_diag_card{background:%1;border-radius:12px;}")
            .arg(dark ? QStringLiteral("rgba(255,255,255,0.05)") : QStringLiteral("rgba(158,158,158,0.1)")));
    auto* cardLay = new QVBoxLayout(card);
    cardLay->setContentsMargins(0, 4, 0, 4);
    cardLay->setSpacing(0);
    // Builds one permission row and hands its icon, status label and button back through the
    // reference parameters, which are members that refresh fills in. The key gives the status
    // label and the button their object names.
    auto makeRow = [&](const QString& title, QLabel*& iconLabel, QLabel*& status, QPushButton*& grant,
                       const QString& key) {
        auto* row = new QWidget(card);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(16, 8, 12, 8);
        r->setSpacing(16);
        iconLabel = new QLabel(row);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(coloredLabel(row, title, {}, 14, QFont::DemiBold));
        status = coloredLabel(row, {}, {}, 12);
        status->setObjectName(key + QStringLiteral("_status"));
        texts->addWidget(status);
        grant = new QPushButton(pickText(zh, "去开启", "Grant"), row);
        grant->setObjectName(key + QStringLiteral("_grant"));
        r->addWidget(iconLabel);
        r->addLayout(texts, 1);
        r->addWidget(grant);
        cardLay->addWidget(row);
    };
    makeRow(pickText(zh, "通知总开关", "Notification Permission"), m_notifyIcon, m_notifyStatus,
            m_notifyGrant, QStringLiteral("pomodoro_diag_notifications"));
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    cardLay->addWidget(divider);
    makeRow(pickText(zh, "闹钟与精准提醒权限", "Exact Alarm Permission"), m_alarmIcon, m_alarmStatus,
            m_alarmGrant, QStringLiteral("pomodoro_diag_alarms"));
    // The dialog may be closed while the request is pending, so the coroutine holds a QPointer and
    // looks at it after the wait. The service is passed as a plain pointer and must outlive the
    // request. The answer itself is not used; a new check follows instead.
    connect(m_notifyGrant, &QPushButton::clicked, this, [this] {
        QPointer<NotificationDiagnosticDialog> self(this);
        fireAndForget(
            [](QPointer<NotificationDiagnosticDialog> self, NotificationService* svc) -> QCoro::Task<> {
                co_await svc->requestPermission();
                if (self) self->checkPermissions();
            }(self, &m_service));
    });
    connect(m_alarmGrant, &QPushButton::clicked, this, [this] {
        QPointer<NotificationDiagnosticDialog> self(this);
        fireAndForget(
            [](QPointer<NotificationDiagnosticDialog> self, NotificationService* svc) -> QCoro::Task<> {
                co_await svc->requestExactAlarmsPermission();
                if (self) self->checkPermissions();
            }(self, &m_service));
    });
    lay->addWidget(card);
    lay->addSpacing(14);

    // Created without text or icon, which refresh sets according to whether a test is being sent.
    m_send = new QPushButton(body);
    m_send->setObjectName(QStringLiteral("pomodoro_send_test_btn"));
    m_send->setProperty("kvRole", QStringLiteral("filled"));
    m_send->setStyleSheet(QStringLiteral("QPushButton{border-radius:10px;padding:12px 16px;}"));
    m_send->setIconSize(QSize(18, 18));
    connect(m_send, &QPushButton::clicked, this, &NotificationDiagnosticDialog::sendTestNotification);
    lay->addWidget(m_send);
    lay->addSpacing(8);
    m_delayed = new QPushButton(
        pickText(zh, "5秒后后台定时通知测试（点完请切回桌面）", "Test 5s Background Alarm"), body);
    m_delayed->setObjectName(QStringLiteral("pomodoro_delayed_alarm_test_btn"));
    m_delayed->setIconSize(QSize(18, 18));
    m_delayed->setStyleSheet(
        QStringLiteral("QPushButton{border:1px solid rgba(128,128,128,0.6);border-radius:10px;"
                       "padding:11px 16px;}"));
    connect(m_delayed, &QPushButton::clicked, this, &NotificationDiagnosticDialog::scheduleDelayedTest);
    lay->addWidget(m_delayed);
    lay->addSpacing(16);
    lay->addWidget(coloredLabel(
        body, pickText(zh, "国内手机后台防杀与保活指南", "Domestic Android Background Survival Guide"), {},
        14, QFont::Bold));
    lay->addSpacing(8);

    int index = 0;
    // Each guide is a toggle with its steps below it. The steps start hidden, which matches an
    // unchecked toggle with its arrow to the right; from then on the toggled signal changes arrow
    // and visibility together.
    for (const Guide& g : guides()) {
        auto* toggle = new QToolButton(body);
        toggle->setObjectName(QStringLiteral("pomodoro_guide_%1").arg(index));
        toggle->setText(QString::fromUtf8(g.title));
        toggle->setCheckable(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setAutoRaise(true);
        toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setScaledFont(toggle, 13, QFont::DemiBold);
        auto* steps = new QWidget(body);
        steps->setObjectName(QStringLiteral("pomodoro_guide_steps_%1").arg(index));
        auto* stepsLay = new QVBoxLayout(steps);
        stepsLay->setContentsMargins(8, 0, 0, 8);
        stepsLay->setSpacing(4);
        // The bullet is a label of its own, aligned to the top, so that a wrapped step lines up
        // under its first word rather than under the bullet.
        for (const char* step : zh ? g.zh : g.en) {
            auto* line = new QHBoxLayout;
            line->setSpacing(0);
            line->addWidget(coloredLabel(steps, QStringLiteral("• "), {}, 13, QFont::Bold), 0, Qt::AlignTop);
            auto* text = coloredLabel(steps, QString::fromUtf8(step), {}, 12);
            text->setWordWrap(true);
            line->addWidget(text, 1);
            stepsLay->addLayout(line);
        }
        steps->hide();
        connect(toggle, &QToolButton::toggled, steps, [toggle, steps](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            steps->setVisible(open);
        });
        lay->addWidget(toggle);
        lay->addWidget(steps);
        ++index;
    }
    lay->addSpacing(12);

    auto* info = new QFrame(body);
    info->setObjectName(QStringLiteral("pomodoro_diag_info"));
    info->setStyleSheet(
        QStringLiteral("#pomodoro_diag_info{background:%1;border:1px solid %2;border-radius:8px;}")
            .arg(rgba(kBlue, 0.1), rgba(kBlue, 0.2)));
    auto* infoLay = new QHBoxLayout(info);
    infoLay->setContentsMargins(10, 10, 10, 10);
    infoLay->setSpacing(8);
    auto* infoIcon = new QLabel(info);
    infoIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("volume_up"), kBlue, 18, devicePixelRatioF()));
    auto* infoText = coloredLabel(
        info,
        pickText(
            zh, "岚栖番茄钟使用系统硬件闹钟通道（Alarm），即使静音键开启，只要“闹钟音量”非零即可正常响铃。",
            "KalmoVessa Pomodoro alerts route through the hardware Alarm stream, ringing even when phone "
            "ringtone "
            "is muted."),
        kBlue, 12);
    infoText->setWordWrap(true);
    infoLay->addWidget(infoIcon, 0, Qt::AlignTop);
    infoLay->addWidget(infoText, 1);
    lay->addWidget(info);
    lay->addStretch(1);
    scroll->setWidget(body);
    scroll->setMinimumHeight(360);
    outer->addWidget(scroll, 1);

    auto* box = new QDialogButtonBox(this);
    auto* close = box->addButton(pickText(zh, "关闭", "Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("pomodoro_diag_close"));
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(box);
    resize(480, 620);

    // refresh needs the rows and both test buttons to exist, so it comes after the layout. It
    // draws the initial flags, and checkPermissions then starts the asynchronous look at the real
    // state.
    refresh();
    checkPermissions();
}

// Draws the dialog from its flags alone and asks the service nothing, so it can be called after
// any flag changes. A grant button is shown just while its flag is false.
void NotificationDiagnosticDialog::refresh() {
    const bool zh = m_isZh;
    const qreal dpr = devicePixelRatioF();
    m_recheck->setEnabled(!m_checking);
    m_notifyIcon->setPixmap(MaterialIcon::pixmap(m_notificationsGranted ? QStringLiteral("check_circle")
                                                                        : QStringLiteral("error"),
                                                 m_notificationsGranted ? kGreen : kRed, 24, dpr));
    m_notifyStatus->setText(m_notificationsGranted
                                ? pickText(zh, "已开启", "Granted")
                                : pickText(zh, "未开启 (点击设置)", "Not Granted (Click to set)"));
    QPalette p = m_notifyStatus->palette();
    p.setColor(QPalette::WindowText, m_notificationsGranted ? kGreen : kRed);
    m_notifyStatus->setPalette(p);
    m_notifyGrant->setVisible(!m_notificationsGranted);

    m_alarmIcon->setPixmap(
        MaterialIcon::pixmap(m_exactAlarmsGranted ? QStringLiteral("alarm_on") : QStringLiteral("alarm_off"),
                             m_exactAlarmsGranted ? kGreen : kOrange, 24, dpr));
    m_alarmStatus->setText(m_exactAlarmsGranted
                               ? pickText(zh, "已开启", "Granted")
                               : pickText(zh, "未开启 (点击设置)", "Not Granted (Click to set)"));
    p = m_alarmStatus->palette();
    p.setColor(QPalette::WindowText, m_exactAlarmsGranted ? kGreen : kOrange);
    m_alarmStatus->setPalette(p);
    m_alarmGrant->setVisible(!m_exactAlarmsGranted);

    // Both test buttons are disabled while a test is being sent. The send button also loses its
    // text and icon for that time, and gets them back at the next refresh.
    m_send->setEnabled(!m_sending);
    m_delayed->setEnabled(!m_sending);
    m_send->setText(m_sending ? QString() : pickText(zh, "发送测试通知", "Send Test Notification"));
    m_send->setIcon(m_sending ? QIcon() : MaterialIcon::icon(QStringLiteral("send_rounded"), Qt::white, 18));
    m_delayed->setIcon(
        MaterialIcon::icon(QStringLiteral("alarm_add_rounded"), palette().color(QPalette::ButtonText), 18));
}

void NotificationDiagnosticDialog::checkPermissions() {
    // Set before the refresh so that the recheck button is disabled while the check runs.
    m_checking = true;
    refresh();
    fireAndForget([](QPointer<NotificationDiagnosticDialog> self, NotificationService* svc) -> QCoro::Task<> {
        const bool notifications = co_await svc->areNotificationsEnabled();
        const bool alarms = co_await svc->areNotificationsEnabled();
        // The dialog may have been destroyed during the waits, so this comes before the first use
        // of a member.
        if (!self) co_return;
        self->m_notificationsGranted = notifications;
        self->m_exactAlarmsGranted = alarms;
        self->m_checking = false;
        self->refresh();
    }(QPointer<NotificationDiagnosticDialog>(this), &m_service));
}

// The flag and refresh come before the coroutine, so the buttons are already disabled when the
// send begins. The language is passed by value, which lets the message be built without touching
// the dialog.
void NotificationDiagnosticDialog::sendTestNotification() {
    m_sending = true;
    refresh();
    fireAndForget(
        [](QPointer<NotificationDiagnosticDialog> self, NotificationService* svc, bool zh) -> QCoro::Task<> {
            QString error;
            bool failed = false;
            // A failure is caught and kept as text, so both outcomes run on to the same ending,
            // where the flag is cleared. Without the catch, an error would skip that ending and
            // leave the buttons disabled.
            try {
                co_await svc->showTestNotification();
            } catch (const std::exception& e) {
                failed = true;
                error = QString::fromUtf8(e.what());
            } catch (...) {
                failed = true;
                error = QStringLiteral("unknown error");
            }
            // If the dialog is gone, neither outcome is announced.
            if (!self) co_return;
            if (failed)
                snack(pickText(zh, "发送失败: ", "Failed to send: ") + error, 4000, SnackBar::red());
            else
                snack(pickText(zh, "测试通知已发出，请查看通知栏与横幅！",
                               "Test notification sent! Check your notification bar."),
                      4000, SnackBar::green());
            self->m_sending = false;
            self->refresh();
        }(QPointer<NotificationDiagnosticDialog>(this), &m_service, m_isZh));
}

// Sets no sending flag, so both test buttons stay usable while the request is made. The notice is
// shown if the dialog is still there when the service call returns, and it has no colour of its
// own.
void NotificationDiagnosticDialog::scheduleDelayedTest() {
    fireAndForget(
        [](QPointer<NotificationDiagnosticDialog> self, NotificationService* svc, bool zh) -> QCoro::Task<> {
            co_await svc->scheduleDelayedTestNotification();
            if (!self) co_return;
            snack(pickText(zh, "已预约 5 秒后的后台闹钟，请现在切回桌面或锁屏测试",
                           "Scheduled 5s background test alarm — switch to home screen now"),
                  3000);
        }(QPointer<NotificationDiagnosticDialog>(this), &m_service, m_isZh));
}

// Uses the top-level window of the given widget as parent, so the dialog belongs to the window
// rather than to a slot or a settings panel. A null parent is accepted and gives a dialog without
// an owner.
void showNotificationDiagnosticDialog(ProviderContainer& container, QWidget* parent) {
    auto* dlg = new NotificationDiagnosticDialog(container, parent ? parent->window() : nullptr);
    fireAndForget([](QDialog* d) -> QCoro::Task<> { co_await showModalDialog(d); }(dlg));
}

} // namespace kv
