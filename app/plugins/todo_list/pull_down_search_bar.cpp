/*
 * Lets the user type a search and shows a status line below it, while the owner decides what the
 * search does. Typing, the clear button, and Escape or cancel only emit signals; the bar neither
 * empties its field nor hides itself in response. The owner pushes the text back with setQuery()
 * and the result line with setStatus(). Changes of text, focus, palette or dark mode all meet in
 * updateLook(), which recolours the parts and starts the border fade. The rounded box is a plain
 * widget painted from eventFilter() with the fade's current value.
 */
#include "pull_down_search_bar.h"

#include "platform/time_scale.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kv {

namespace {
const QColor kBlue(0x21, 0x96, 0xF3);
constexpr int kBorderMs = 180;
} // namespace

TaskSearchField::TaskSearchField(QWidget* parent) : QLineEdit(parent) {}

void TaskSearchField::inputMethodEvent(QInputMethodEvent* event) {
    // Recorded before the base class runs, since that may emit textEdited. When a composition is
    // committed, a listener that calls setQuery() then already finds the field free.
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

void TaskSearchField::keyPressEvent(QKeyEvent* event) {
    // Only the bare key cancels; Escape with a modifier goes to QLineEdit. Accepting the event
    // keeps it from also reaching the parent widgets.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escapePressed();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TaskSearchField::focusOutEvent(QFocusEvent* event) {
    // A composition does not survive the focus.
    m_composing = false;
    QLineEdit::focusOutEvent(event);
}

PullDownSearchBar::PullDownSearchBar(const TimeScale* timeScale, QWidget* parent)
    : QWidget(parent), m_timeScale(timeScale) {
    setObjectName(QStringLiteral("todolist_pulldown_search_bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 6);
    column->setSpacing(6);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("todolist_search_box"));
    m_box->setFixedHeight(40);
    // The box is drawn in eventFilter(), so without this filter it would have neither fill nor
    // border.
    m_box->installEventFilter(this);
    auto* boxRow = new QHBoxLayout(m_box);
    boxRow->setContentsMargins(12, 0, 10, 0);
    boxRow->setSpacing(8);
    m_icon = new QLabel(m_box);
    m_icon->setFixedSize(18, 18);
    boxRow->addWidget(m_icon);
    m_field = new TaskSearchField(m_box);
    m_field->setObjectName(QStringLiteral("todolist_search_input"));
    m_field->setFrame(false);
    m_field->setClearButtonEnabled(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Leaves the field see-through, so that the box's rounded fill shows behind the text.
    m_field->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;}"));
    setScaledFont(m_field, 14);
    // Field focus changes are seen through this filter too; they drive the icon colour and the
    // border fade.
    m_field->installEventFilter(this);
    boxRow->addWidget(m_field, 1);
    m_clear = new QToolButton(m_box);
    m_clear->setObjectName(QStringLiteral("todolist_search_clear_btn"));
    m_clear->setFixedSize(18, 18);
    m_clear->setIconSize(QSize(12, 12));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAutoRaise(true);
    m_clear->hide();
    boxRow->addWidget(m_clear);
    line->addWidget(m_box, 1);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("todolist_search_cancel_btn"));
    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    setScaledFont(m_cancel, 14, QFont::Medium);
    line->addWidget(m_cancel);
    column->addLayout(line);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("todolist_search_status_banner"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(4, 0, 4, 0);
    statusRow->setSpacing(6);
    m_statusIcon = new QLabel(m_status);
    m_statusIcon->setFixedSize(14, 14);
    statusRow->addWidget(m_statusIcon);
    m_statusLabel = new QLabel(m_status);
    m_statusLabel->setObjectName(QStringLiteral("todolist_search_status_text"));
    // Characters such as < in a status are shown as they are instead of being read as markup.
    m_statusLabel->setTextFormat(Qt::PlainText);
    // The width of the text is ignored by the layout, so a long status is shortened by
    // elideStatus() instead of widening the bar.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScaledFont(m_statusLabel, 12, QFont::Medium);
    statusRow->addWidget(m_statusLabel, 1);
    m_status->hide();
    column->addWidget(m_status);

    // textEdited comes from the user's typing and not from setText(), so a text set by setQuery()
    // is not sent back as an edit. The look is brought up to date before listeners hear of the
    // query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        updateLook();
        emit queryEdited(text);
    });
    // Covers changes made by code as well, so the clear button also follows a text from
    // setQuery().
    connect(m_field, &QLineEdit::textChanged, this, &PullDownSearchBar::updateLook);
    connect(m_field, &TaskSearchField::escapePressed, this, &PullDownSearchBar::cancelRequested);
    connect(m_clear, &QToolButton::clicked, this, &PullDownSearchBar::clearRequested);
    connect(m_cancel, &QPushButton::clicked, this, &PullDownSearchBar::cancelRequested);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Acts only when the focus goes from inside the bar to outside it. Moving from the field
        // to the clear button stays inside and emits nothing.
        if (!holds(old) || holds(now)) return;
        // The window losing its activation keeps the field's focus for when it comes back.
        if (!now && !window()->isActiveWindow()) return;
        emit focusLeft();
    });
    // Must come after all the child widgets exist, because it touches nearly each of them.
    updateLook();
}

bool PullDownSearchBar::holds(const QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

// The labels and the hint are empty until this is called. It can be called again for another
// language; the query and the status stay as they are.
void PullDownSearchBar::setStrings(const AppStrings& strings) {
    m_strings = strings;
    m_field->setPlaceholderText(strings.taskSearchHint());
    m_cancel->setText(strings.taskSearchCancel());
    m_clear->setToolTip(strings.taskSearchClear());
    m_clear->setAccessibleName(strings.taskSearchClear());
}

// The dark flag is separate from the palette: it picks the box's fill, the border's strength and
// the colour of the clear button's cross. A palette change alone does not alter it.
void PullDownSearchBar::setDark(bool dark) {
    m_dark = dark;
    updateLook();
}

void PullDownSearchBar::setQuery(const QString& query) {
    // setText() would break off a running composition, so the call has no effect during one. An
    // equal text is skipped as well, which leaves the cursor where the user put it.
    if (m_field->isComposing() || m_field->text() == query) return;
    m_field->setText(query);
    m_field->setCursorPosition(int(query.size()));
}

void PullDownSearchBar::setStatus(const QString& text) {
    // The full text is kept because the label may hold only a shortened one; a wider bar has to
    // start again from the whole. Screen readers get the full text too, and an empty status hides
    // the banner.
    m_statusFull = text;
    m_status->setVisible(!text.isEmpty());
    m_status->setAccessibleName(text);
    elideStatus();
}

void PullDownSearchBar::elideStatus() {
    const int room = std::max(0, m_statusLabel->width());
    // A label without a width yet takes the full text, as eliding to zero would lose it.
    m_statusLabel->setText(room > 0
                               ? m_statusLabel->fontMetrics().elidedText(m_statusFull, Qt::ElideRight, room)
                               : m_statusFull);
}

void PullDownSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideStatus();
}

void PullDownSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // updateLook() sets palettes on the children only, so it does not trigger this handler again.
    if (event->type() == QEvent::PaletteChange) updateLook();
}

void PullDownSearchBar::updateLook() {
    const bool focused = m_field->hasFocus();
    const QColor grey = palette().color(QPalette::PlaceholderText);
    const QColor ink = palette().color(QPalette::Text);
    const bool active = focused || !m_field->text().isEmpty();
    m_icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("search"), active ? kBlue : grey, 18));
    m_clear->setVisible(!m_field->text().isEmpty());
    m_clear->setIcon(
        MaterialIcon::icon(QStringLiteral("close"), m_dark ? QColor(Qt::black) : QColor(Qt::white), 12));
    // A radius of 9 on the 18-pixel button makes a full circle, in the palette's placeholder grey.
    m_clear->setStyleSheet(
        QStringLiteral("QToolButton{background:%1;border:none;border-radius:9px;}").arg(grey.name()));
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0 4px;}"
                       "QPushButton:focus{text-decoration:underline;}")
            .arg(kBlue.name()));
    m_statusIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("manage_search"), grey, 14));
    QPalette p = m_statusLabel->palette();
    p.setColor(QPalette::WindowText, grey);
    m_statusLabel->setPalette(p);
    QPalette fp = m_field->palette();
    fp.setColor(QPalette::Text, ink);
    m_field->setPalette(fp);
    animateBorder();
}

void PullDownSearchBar::animateBorder() {
    const double target = m_field->hasFocus() ? 1.0 : 0.0;
    // updateLook() runs on every keystroke; a fade already heading for this target is left alone,
    // or typing would keep restarting it.
    if (m_borderAnimation && m_borderAnimation->endValue().toDouble() == target &&
        m_borderAnimation->state() == QAbstractAnimation::Running)
        return;
    if (m_borderT == target) {
        m_box->update();
        return;
    }
    if (!m_borderAnimation) {
        m_borderAnimation = new QVariantAnimation(this);
        connect(m_borderAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_borderT = v.toDouble();
            m_box->update();
        });
    }
    m_borderAnimation->stop();
    // Without a time scale the fade takes the plain 180 ms. A scaled duration of zero or less
    // skips the animation and jumps to the end value.
    const int ms = m_timeScale ? m_timeScale->ms(kBorderMs) : kBorderMs;
    if (ms <= 0) {
        m_borderT = target;
        m_box->update();
        return;
    }
    // Starts from the value now on screen, so a turn midway does not jump: if the focus goes at
    // 0.6, the border fades from 0.6 to 0.
    m_borderAnimation->setStartValue(m_borderT);
    m_borderAnimation->setEndValue(target);
    m_borderAnimation->setDuration(ms);
    m_borderAnimation->start();
}

bool PullDownSearchBar::eventFilter(QObject* watched, QEvent* event) {
    // Qt has already moved the focus when it sends these events, so hasFocus() in updateLook()
    // gives the new state. The event still goes on to the field.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateLook();
    } else if (watched == m_box && event->type() == QEvent::Paint) {
        QPainter p(m_box);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = m_dark ? QColor(0x2C, 0x2C, 0x2E) : QColor(0xF0, 0xF0, 0xF2);
        QColor faint = palette().color(QPalette::Text);
        faint.setAlphaF(0.08f);
        QColor blue = kBlue;
        blue.setAlphaF(m_dark ? 0.5f : 0.45f);
        const double t = m_borderT;
        // Blends each channel, alpha included, from the faint text colour at t = 0 to blue at t =
        // 1. In light mode t = 0.5 gives an alpha of 0.08 + (0.45 - 0.08) * 0.5 = 0.265.
        const QColor border = QColor::fromRgbF(faint.redF() + (blue.redF() - faint.redF()) * t,
                                               faint.greenF() + (blue.greenF() - faint.greenF()) * t,
                                               faint.blueF() + (blue.blueF() - faint.blueF()) * t,
                                               faint.alphaF() + (blue.alphaF() - faint.alphaF()) * t);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(m_box->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        // Stops the box's own paint handling; its child widgets receive their own paint events and
        // still appear on top.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
