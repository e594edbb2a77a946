/*
 * Builds the two parts of the completed section: a header line with a mode pill, and a card for
 * the summary. A click on the pill emits `toggled` and changes nothing here; the header takes its
 * mode from `setState`, the card its text from `setSummary`. The header holds a look value between
 * 0 and 1, which an animation moves and from which `restyle` mixes the pill's colours. Both
 * classes read the window's palette and restyle when it changes.
 */
#include "completed_section.h"

#include "platform/time_scale.h"
#include "plugins/system_nav/nav_tile.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>

namespace kv {

namespace {
QColor indigo(bool dark) {
    return dark ? QColor(0x9F, 0xA8, 0xDA) : QColor(0x3F, 0x51, 0xB5);
}
QColor grey(bool dark) {
    return dark ? QColor(0x9E, 0x9E, 0x9E) : QColor(0x75, 0x75, 0x75);
}
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}
/// Keeps a button as large as the layout inside it, also when a label in it grows later (a larger
/// text scale reaches the label after the button was sized).
class FitsItsLayout : public QObject {
public:
    // With the button as its parent, the filter is deleted together with it and needs no other
    // owner.
    explicit FitsItsLayout(QWidget* button) : QObject(button) { button->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = static_cast<QWidget*>(watched);
        // A label whose size hint changes makes the layout send `LayoutRequest` to the button. The
        // comparison leaves a button that already fits alone.
        if (event->type() == QEvent::LayoutRequest && button->layout() &&
            button->size() != button->layout()->sizeHint())
            button->setFixedSize(button->layout()->sizeHint());
        return false;
    }
};

QLabel* iconLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    // Lets a click on an icon inside the pill reach the button beneath it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}
} // namespace

CompletedHeaderLine::CompletedHeaderLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("completed_header"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(kCardMargin + 4, 10, kCardMargin + 4, 6);
    lay->setSpacing(6);
    m_icon = iconLabel(this);
    lay->addWidget(m_icon);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("completed_header_text"));
    m_text->setTextFormat(Qt::PlainText);
    setScaledFont(m_text, 13, QFont::DemiBold);
    lay->addWidget(m_text);
    lay->addStretch(1);

    m_toggle = new QToolButton(this);
    m_toggle->setObjectName(QStringLiteral("completed_mode_toggle_btn"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    auto* pill = new QHBoxLayout(m_toggle);
    pill->setContentsMargins(10, 3, 8, 3);
    pill->setSpacing(4);
    m_toggleIcon = iconLabel(m_toggle);
    m_toggleText = new QLabel(m_toggle);
    m_toggleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toggleText->setTextFormat(Qt::PlainText);
    setScaledFont(m_toggleText, 12, QFont::Medium);
    m_swapIcon = iconLabel(m_toggle);
    pill->addWidget(m_toggleIcon);
    pill->addWidget(m_toggleText);
    pill->addWidget(m_swapIcon);
    lay->addWidget(m_toggle);
    new FitsItsLayout(m_toggle);
    connect(m_toggle, &QToolButton::clicked, this, &CompletedHeaderLine::toggled);
    m_lookAnimation = new QVariantAnimation(this);
    m_lookAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_lookAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Stored first, because `restyle` reads `m_look` for the colours.
        m_look = v.toDouble();
        restyle();
    });
}

// Can be called in mid-blend: a switch back at look 0.6 stops the running animation and blends
// from 0.6 to 0. A call that repeats the current mode, say with a new count, ends a running blend
// at its target.
void CompletedHeaderLine::setState(int count, bool summary, const AppStrings& strings) {
    // Compared before `m_summary` is overwritten below. The first call has no earlier mode to
    // blend from, and a hidden header takes the new look at once.
    const bool blend = m_stateSet && summary != m_summary && isVisible();
    m_stateSet = true;
    m_summary = summary;
    // A `double` like `m_look`, since `QVariantAnimation` can't interpolate between values of
    // different types.
    const double target = summary ? 1 : 0;
    m_lookAnimation->stop();
    if (blend) {
        const TimeScale* scale = TimeScale::of(this);
        m_lookAnimation->setDuration(scale ? scale->ms(kLookMs) : kLookMs);
        m_lookAnimation->setStartValue(m_look);
        m_lookAnimation->setEndValue(target);
        m_lookAnimation->start();
    } else {
        m_look = target;
    }
    m_text->setText(strings.completedHeader(count));
    m_toggleText->setText(summary ? strings.completedModeSummary() : strings.completedModeList());
    // The pill's label names the mode now shown, while the tip says where a click leads.
    const QString tip = summary ? strings.completedSwitchToList() : strings.completedSwitchToSummary();
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(m_toggleText->text());
    m_toggle->setAccessibleDescription(tip);
    // Needed also when a blend has begun: icon and pill width follow the new mode at once, while
    // the colours still move.
    restyle();
}

void CompletedHeaderLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the label's width, so the pill has to be sized again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) restyle();
}

void CompletedHeaderLine::restyle() {
    // Colours come from the window (the theme): neither this widget's own sheet nor the list
    // view's transparent background may feed back.
    const QPalette pal = window()->palette();
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    const QColor g = grey(dark);
    const QColor fg = mix(g, indigo(dark), m_look);
    QColor bg = fg;
    // The alpha rises from 0.10 for the list to 0.14 for the summary, with 0.12 halfway.
    bg.setAlphaF(0.10 + 0.04 * m_look);
    m_icon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("check_circle_outline"), g, 16, devicePixelRatioF()));
    setStyleSheetIfChanged(m_text, QStringLiteral("color:%1;").arg(g.name()));
    m_toggleIcon->setPixmap(MaterialIcon::pixmap(m_summary ? QStringLiteral("auto_awesome")
                                                           : QStringLiteral("format_list_bulleted"),
                                                 fg, 14, devicePixelRatioF()));
    m_swapIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("swap_horiz"), fg, 14, devicePixelRatioF()));
    setStyleSheetIfChanged(m_toggleText, QStringLiteral("color:%1;").arg(fg.name()));
    const QColor focus = pal.color(QPalette::Highlight);
    // The border is present but transparent at rest, so hover and focus colour it without moving
    // the contents.
    setStyleSheetIfChanged(m_toggle, QStringLiteral("QToolButton{background:%1;border:2px solid transparent;"
                                                    "border-radius:12px;}"
                                                    "QToolButton:hover{border-color:%2;}"
                                                    "QToolButton:focus{border-color:%3;}")
                                         .arg(bg.name(QColor::HexArgb), fg.name(), focus.name()));
    // A tool button's own size hint counts its text and icon, not the labels laid out inside it,
    // so the size comes from the layout.
    m_toggle->setFixedSize(m_toggle->layout()->sizeHint());
}

CompletedSummaryCard::CompletedSummaryCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("completed_summary_card"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(10);
    m_badge = iconLabel(this);
    m_badge->setObjectName(QStringLiteral("completed_summary_badge"));
    // A square of 24 px, which the sheet's 12 px radius turns into a circle.
    m_badge->setFixedSize(24, 24);
    m_badge->setAlignment(Qt::AlignCenter);
    // Keeps the badge beside the first line when the text wraps.
    lay->addWidget(m_badge, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("completed_summary_text"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setScaledFont(m_text, 14, QFont::Medium);
    lay->addWidget(m_text, 1, Qt::AlignTop);
    restyle();
}

void CompletedSummaryCard::setSummary(const QString& text, bool generating) {
    // Has to be worked out before the label and the flag take the new values, or nothing would
    // ever differ.
    const bool changed = text != m_text->text() || generating != m_generating;
    m_generating = generating;
    m_text->setText(text);
    m_badge->setAccessibleName(generating ? QStringLiteral("sync") : QStringLiteral("auto_awesome"));
    if (!changed) return;
    restyle();
    // Comes last, so that a listener measuring the card finds the new text in place. It is also
    // sent when `generating` alone changed.
    emit heightChanged();
}

QString CompletedSummaryCard::text() const {
    return m_text->text();
}

void CompletedSummaryCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
    if (event->type() == QEvent::FontChange) emit heightChanged();
}

void CompletedSummaryCard::restyle() {
    // Colours come from the window (the theme): neither this widget's own sheet nor the list
    // view's transparent background may feed back.
    const QPalette pal = window()->palette();
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    const QColor card = pal.color(QPalette::Base);
    QColor border = pal.color(QPalette::Text);
    border.setAlphaF(dark ? 0.12 : 0.08);
    const QColor blue = dark ? QColor(0x64, 0xB5, 0xF6) : QColor(0x21, 0x96, 0xF3);
    setStyleSheetIfChanged(
        this,
        QStringLiteral("QFrame#completed_summary_card{background:%1;border:0.8px solid %2;"
                       "border-radius:12px;}"
                       "QLabel#completed_summary_badge{background:%3;border-radius:12px;}"
                       "QLabel#completed_summary_text{color:%4;}")
            .arg(card.name(), border.name(QColor::HexArgb), blue.name(), pal.color(QPalette::Text).name()));
    m_badge->setPixmap(
        MaterialIcon::pixmap(m_generating ? QStringLiteral("sync") : QStringLiteral("auto_awesome"),
                             Qt::white, 14, devicePixelRatioF()));
}

} // namespace kv
