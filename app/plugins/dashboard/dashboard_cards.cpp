/*
 * Builds the dashboard's cards and the sheet that sets the trend length. makeDashboardCard() picks
 * the class for a card kind; its constructor creates the child widgets and connects them once, and
 * apply() then writes a DashboardViewData into them each time it is called. Cards compute little
 * themselves: they take finished numbers, choose texts and colours for the language and theme, and
 * hand clicks back to the DashboardView. Panel frames are painted by the shared base class. In the
 * sheet, chips and slider both go through setValue(), which keeps them in step and passes the
 * length to the view.
 */
#include "dashboard_cards.h"

#include "core/app_strings.h"
#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/bottom_sheet.h"
#include "plugins/dashboard/dashboard_components.h"
#include "plugins/dashboard/dashboard_view.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

using namespace dashboard;

namespace {

// Works on its own copy, so the caller's colour stays as it was; the clamp keeps a computed
// opacity within the range QColor accepts.
QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return c;
}

// The text colour of both themes, near white or near black. The opacity scales a base of 0.92, so
// 0.5 gives an alpha of 0.46 and even full ink is slightly translucent.
QColor ink(bool dark, double opacity = 1.0) {
    return dark ? QColor::fromRgbF(1, 1, 1, 0.92 * opacity)
                : QColor::fromRgbF(0.07, 0.09, 0.15, 0.92 * opacity);
}

// Writes a colour for use in a style sheet, with the alpha on the same 0..255 scale as the other
// channels, so an opaque colour ends in 255.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The fixed size does two jobs: it reserves the place in the layout before there is a picture, and
// setIcon() reads the width back as the size to render.
QLabel* iconLabel(QWidget* parent, int size) {
    auto* l = new QLabel(parent);
    l->setFixedSize(size, size);
    return l;
}

/// Rebuilds run on every change of their inputs (each second while a focus timer runs), so the
/// look is only applied again when it differs.
void setIcon(QLabel* label, const QString& name, const QColor& color) {
    // The key joins the icon name and the colour with its alpha, so a change of theme or opacity
    // renders again while an identical call stops at the next line.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (label->property("kvIconKey").toString() == key) return;
    label->setProperty("kvIconKey", key);
    label->setPixmap(MaterialIcon::pixmap(name, color, label->width(), label->devicePixelRatioF()));
}

// Setting a style sheet makes Qt parse it and polish the widget again even when the text is the
// same, hence the comparison first.
void applyStyleSheet(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

// The button counterpart of setIcon(). The size is not part of the key, so a button has to be
// given the same size on each call; a new size alone would not render again.
void setButtonIcon(QAbstractButton* b, const QString& name, const QColor& color, int size) {
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (b->property("kvIconKey").toString() == key) return;
    b->setProperty("kvIconKey", key);
    b->setIcon(MaterialIcon::icon(name, color, size));
}

// Plain text is set explicitly because a QLabel otherwise guesses the format and would interpret
// text that looks like markup. Without a weight, none is requested from setScaledFont().
QLabel* textLabel(QWidget* parent, double px, std::optional<QFont::Weight> weight = std::nullopt) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    setScaledFont(l, px, weight);
    return l;
}

void setInk(QLabel* label, bool dark, double opacity = 1.0) {
    applyStyleSheet(label,
                    QStringLiteral("color: %1; background: transparent;").arg(rgba(ink(dark, opacity))));
}

/// A small tinted badge with rounded ends.
void styleBadge(QLabel* label, const QColor& tint, bool dark) {
    // Text and fill come from one tint: the fill is the tint at 14% opacity, and the text is the
    // tint lightened on dark and darkened on light, so that it stands out from that fill.
    applyStyleSheet(label,
                    QStringLiteral("color: %1; background: %2; border-radius: 9px; padding: 2px 8px;")
                        .arg(rgba(dark ? tint.lighter(130) : tint.darker(115)), rgba(withAlpha(tint, 0.14))));
}

/// The head row of a panel: icon, title, then whatever the card adds at the right end.
QHBoxLayout* headRow(QWidget* parent, QLabel*& icon, QLabel*& title) {
    // Hands the new labels back through the two references; both stay empty until the card's
    // apply() fills them. The row has no parent yet, so the caller has to add it to a layout. The
    // final stretch pushes whatever is added later to the right edge.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    icon = iconLabel(parent, 20);
    title = textLabel(parent, 15, QFont::Bold);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    return row;
}

// ---- header bar ---------------------------------------------------------------------------

/// One pill of the view-mode switch.
class ModePill : public DashboardPressable {
public:
    ModePill(QWidget* parent)
        : DashboardPressable(1.0, parent), m_look(new DashboardTween(this, 180, QEasingCurve::OutCubic)) {
        // With a fixed policy the layout gives the pill exactly its sizeHint(), so the switch is
        // no wider than its three texts need.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // A screen reader hears a choice of three and which one is on.
        setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
    }
    // Called again on each apply() of the header, mostly with the same selection, so the animation
    // must start only on a real change.
    void setData(const QString& text, bool selected, bool dark) {
        m_text = text;
        m_dark = dark;
        setAccessibleName(text);
        // The first state is set quietly as the header is built; a reader hears a change only.
        setAccessibleChecked(this, selected);
        // The first call has to pass even when the pill is not selected, which equals the default
        // of m_selected. It jumps to the end state; later changes animate from the current value,
        // so a quick second switch continues from where the fade stands instead of jumping.
        if (selected != m_selected || !m_initialised) {
            m_selected = selected;
            if (m_initialised)
                m_look->start(m_look->value(), selected ? 1 : 0);
            else
                m_look->set(selected ? 1 : 0);
            m_initialised = true;
        }
        // The text, and with it the preferred width, changes with the language, so the layout must
        // ask for sizeHint() again.
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }
    // Measures in bold although an unselected pill is drawn in normal weight, so the width stays
    // the same when the selection moves. The additions leave 14 px at each side and 8 px above and
    // below the text.
    QSize sizeHint() const override {
        QFont f = TextScale::font(this, font(), 12);
        f.setBold(true);
        return {int(QFontMetricsF(f).horizontalAdvance(m_text)) + 28, TextScale::px(this, 12) + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double t = m_look->value();
        // The inset of one pixel leaves room for the shadow, which is drawn one pixel lower.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const double radius = r.height() / 2;
        // The animation value fades the shadow and the raised fill together; at 0 nothing is drawn
        // and the track of the switch shows through.
        if (t > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(0, 0, 0, 0.10 * t));
            p.drawRoundedRect(r.translated(0, 1), radius, radius);
            QColor fill = m_dark ? QColor(0xFF374151) : QColor(Qt::white);
            fill.setAlphaF(t);
            p.setBrush(fill);
            p.drawRoundedRect(r, radius, radius);
        }
        QFont f = TextScale::font(this, font(), 12);
        // Weight and ink follow the selection at once, while the fill behind them is still fading.
        f.setWeight(m_selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(ink(m_dark, m_selected ? 1.0 : 0.55));
        p.drawText(r, Qt::AlignCenter, m_text);
        paintFocus(p, r, radius, QColor(0xFF06B6D4));
    }

private:
    QString m_text;
    bool m_dark = false;
    bool m_selected = false;
    bool m_initialised = false;
    // Runs between 0 (flat) and 1 (raised); paintEvent() reads it as the opacity of the fill.
    DashboardTween* m_look;
};

// The track behind the three mode pills. It makes the pills and their keyboard handling but knows
// nothing of the modes: HeaderCard connects the pills, fills them and sets the theme here
// directly.
class ModeSwitch : public QWidget {
public:
    explicit ModeSwitch(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(3, 3, 3, 3);
        row->setSpacing(2);
        static const char* keys[] = {"dashboard_mode_auto", "dashboard_mode_compact", "dashboard_mode_full"};
        for (int i = 0; i < 3; ++i) {
            auto* pill = new ModePill(this);
            pill->setObjectName(QString::fromLatin1(keys[i]));
            row->addWidget(pill);
            m_pills << pill;
        }
        // One Tab stop, on the mode shown; the arrows choose another.
        makeSingleChoice(QList<QWidget*>(m_pills.cbegin(), m_pills.cend()),
                         [](QWidget* pill) { emit static_cast<DashboardPressable*>(pill)->activated(); });
    }
    // In the order automatic, compact, full. HeaderCard addresses the pills by position, so
    // reordering them means reordering its mode and text arrays too.
    QList<ModePill*> m_pills;
    bool m_dark = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_dark ? QColor(0xFF1E1E24) : QColor(0xFFEBECEF));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// Greeting and settings button in the first row, mode switch at the right of the second. A chosen
// pill only calls the view; the selection drawn comes from the mode in the next apply().
class HeaderCard : public DashboardCardWidget {
public:
    explicit HeaderCard(DashboardView& view) : DashboardCardWidget(DashboardCard::header, Frame::none, view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_icon = iconLabel(this, 24);
        m_text = textLabel(this, 19, QFont::Bold);
        m_text->setObjectName(QStringLiteral("dashboard_greeting"));
        // Ignoring the text's own width lets the label shrink with the view. Its stretch factor
        // then gives it all the room that the icon and the gear leave.
        m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A narrow view or a large text size takes the greeting onto a second line, clear of the gear.
        m_text->setWordWrap(true);
        m_gear = new QToolButton(this);
        m_gear->setObjectName(QStringLiteral("dashboard_settings_btn"));
        m_gear->setAutoRaise(true);
        m_gear->setIconSize(QSize(20, 20));
        m_gear->setCursor(Qt::PointingHandCursor);
        connect(m_gear, &QToolButton::clicked, this, [this] { m_view.openSettings(); });
        row->addWidget(m_icon);
        row->addWidget(m_text, 1);
        row->addWidget(m_gear);
        col->addLayout(row);
        auto* second = new QHBoxLayout;
        second->addStretch(1);
        m_switch = new ModeSwitch(this);
        second->addWidget(m_switch);
        col->addLayout(second);
        // Matched with the pills by index; each connection captures its own mode by value, since
        // the loop variable is gone when a click arrives.
        static const DashboardViewFilter modes[] = {DashboardViewFilter::automatic,
                                                    DashboardViewFilter::compact, DashboardViewFilter::full};
        for (int i = 0; i < 3; ++i)
            connect(m_switch->m_pills[i], &DashboardPressable::activated, this,
                    [this, mode = modes[i]] { m_view.setViewMode(mode); });
    }

    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        const Greeting g = greetingFor(d.hour, d.zh);
        setIcon(m_icon, g.icon, QColor::fromRgba(g.color));
        m_text->setText(g.text);
        m_text->setToolTip(g.text);
        setInk(m_text, d.dark);
        const QString settings = pickText(d.zh, "设置", "Settings");
        m_gear->setToolTip(settings);
        // The sidebar's and the dock bar's gears open the same page: this one tells where it sits.
        m_gear->setAccessibleName(AppStrings(d.zh).settingsInDashboard());
        setButtonIcon(m_gear, QStringLiteral("settings_outlined"), ink(d.dark, 0.75), 20);
        // The switch has no setter for the theme, so the field is written directly and the repaint
        // has to be asked for.
        m_switch->m_dark = d.dark;
        m_switch->update();
        const char* zh[] = {"自适应", "精简", "全览"};
        const char* en[] = {"Auto", "Compact", "Full"};
        // The comparison relies on the enum's values running 0, 1, 2 in the order of the pills; a
        // mode inserted in the middle of the enum would light the wrong one.
        for (int i = 0; i < 3; ++i)
            m_switch->m_pills[i]->setData(pickText(d.zh, zh[i], en[i]), int(d.mode) == i, d.dark);
    }

private:
    QLabel* m_icon;
    QLabel* m_text;
    QToolButton* m_gear;
    ModeSwitch* m_switch;
};

// ---- inspiration capsule ------------------------------------------------------------------

class CapsuleCard : public DashboardCardWidget {
public:
    // One line of advice, painted by the card itself instead of by child labels. The icon's
    // entrance starts here, once per card, so later calls of apply() change the text without
    // replaying it.
    explicit CapsuleCard(DashboardView& view)
        : DashboardCardWidget(DashboardCard::capsule, Frame::none, view),
          m_pop(new DashboardTween(this, 900, QEasingCurve::OutElastic)) {
        setObjectName(QStringLiteral("dashboard_inspiration_capsule"));
        setMinimumHeight(TextScale::px(this, 13) + 30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_pop->start(0, 1);
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        m_line = inspirationFor(d.stats, d.zh);
        setAccessibleName(m_line.text);
        setToolTip(m_line.text);
        // Computed again on each update so that the height follows a changed text size; sizeHint()
        // uses the same formula, and the two have to agree.
        setMinimumHeight(TextScale::px(this, 13) + 30);
        update();
    }
    QSize sizeHint() const override { return {300, TextScale::px(this, 13) + 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = QColor::fromRgba(m_line.accent);
        // Leaves a margin for the glow, larger at the bottom because the glow is shifted down by
        // 1.5 px.
        const QRectF r = QRectF(rect()).adjusted(3, 2, -3, -4);
        // Three faint rectangles, each a pixel wider on every side than the one before, lie over
        // each other. Next to the card all three add up and further out only the widest remains,
        // which gives a soft edge. The opaque card drawn next covers their middle.
        for (int i = 1; i <= 3; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(accent, 0.04));
            p.drawRoundedRect(r.translated(0, 1.5).adjusted(-i, -i, i, i), 14 + i, 14 + i);
        }
        p.setBrush(m_dark ? QColor(0xFF18181E) : QColor(Qt::white));
        p.setPen(QPen(withAlpha(accent, m_dark ? 0.35 : 0.25), 1.2));
        p.drawRoundedRect(r, 14, 14);
        const double iconSize = 18;
        const QPointF ic(r.left() + 14 + iconSize / 2, r.center().y());
        p.save();
        // Moving the origin to the icon's centre makes it grow from the middle; scaling first
        // would shift it towards the corner.
        p.translate(ic);
        // The elastic curve runs past 1, so the icon is briefly larger than its final size. A
        // negative scale would draw it mirrored, so 0 is the lower limit.
        const double s = std::max(0.0, m_pop->value());
        p.scale(s, s);
        p.drawPixmap(
            QRectF(-iconSize / 2, -iconSize / 2, iconSize, iconSize),
            MaterialIcon::pixmap(QStringLiteral("auto_awesome"), accent, int(iconSize), devicePixelRatioF()),
            QRectF());
        p.restore();
        QFont f = TextScale::font(this, font(), 13);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(ink(m_dark));
        // Starts 10 px right of the icon and ends 14 px before the card's edge; the 24 in the
        // width is the sum of both.
        const QRectF tr(ic.x() + iconSize / 2 + 10, r.top(), r.right() - ic.x() - iconSize / 2 - 24,
                        r.height());
        // A line too long for the card ends in an ellipsis; the whole text stays available as the
        // tooltip and the accessible name.
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(m_line.text, Qt::ElideRight, tr.width()));
    }

private:
    // A paint before the first apply() finds a valid accent and an empty text here.
    InspirationLine m_line{1, 0xFF06B6D4, {}};
    DashboardTween* m_pop;
};

// ---- launchpad ----------------------------------------------------------------------------

class LaunchRing : public QWidget {
public:
    // The ring's fill and the rocket's pop are separate animations. The pop starts here and plays
    // once, while the fill gets its target from setData().
    explicit LaunchRing(QWidget* parent)
        : QWidget(parent), m_fill(new DashboardCountUp(this, 1000, QEasingCurve::OutCubic)),
          m_pop(new DashboardTween(this, 800, QEasingCurve::OutBack)) {
        setObjectName(QStringLiteral("dashboard_launchpad_ring"));
        setFixedSize(100, 100);
        m_pop->start(0, 1);
    }
    void setData(int completed, int total, double rate, bool dark) {
        m_text = QStringLiteral("%1/%2").arg(completed).arg(total);
        m_dark = dark;
        // With nothing completed the ring still shows a short arc: 0.05 × 360 = 18 degrees. The
        // count in the middle keeps the true numbers, such as 0/2.
        const double target = rate > 0 ? std::min(rate, 1.0) : 0.05;
        // The key is made from the target itself, so equal rates pass equal keys.
        m_fill->setTarget(QString::number(target), target);
        setProperty("fillTarget", target); // read by the tests
        setAccessibleName(m_text);
        update();
    }
    double target() const { return m_fill->end(); }
    QString centreText() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 8 px pen is centred on the circle, so an inset of half its width keeps the stroke
        // inside the widget.
        const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
        const QColor cyan(0xFF06B6D4);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_dark ? QColor::fromRgbF(1, 1, 1, 0.08) : QColor::fromRgbF(0, 0, 0, 0.06), 8));
        p.drawEllipse(circle);
        p.setPen(QPen(cyan, 8, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The start of 90 × 16 is therefore the top, and the minus sign makes the arc run
        // clockwise: a fill of 0.25 gives a span of −1440, a quarter turn.
        p.drawArc(circle, 90 * 16, -int(std::round(m_fill->value() * 360 * 16)));
        const double s = std::max(0.0, m_pop->value());
        p.save();
        // Placed 10 px above the centre to leave the lower half for the count.
        p.translate(width() / 2.0, height() / 2.0 - 10);
        p.scale(s, s);
        p.drawPixmap(
            QRectF(-14, -14, 28, 28),
            MaterialIcon::pixmap(QStringLiteral("rocket_launch_rounded"), cyan, 28, devicePixelRatioF()),
            QRectF());
        p.restore();
        QFont f = TextScale::font(this, font(), 14);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink(m_dark));
        p.drawText(QRectF(0, height() / 2.0 + 6, width(), QFontMetricsF(f).height()),
                   Qt::AlignHCenter | Qt::AlignTop, m_text);
    }

private:
    QString m_text;
    bool m_dark = false;
    DashboardCountUp* m_fill;
    DashboardTween* m_pop;
};

// The card for a nearly empty list: cardsFor() picks it only in automatic mode with fewer than
// three tasks, so the ring can already show a completed task or two.
class LaunchpadCard : public DashboardCardWidget {
public:
    explicit LaunchpadCard(DashboardView& view)
        : DashboardCardWidget(DashboardCard::launchpad, Frame::panel, view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(24, 24, 24, 28);
        col->setSpacing(12);
        m_ring = new LaunchRing(this);
        col->addWidget(m_ring, 0, Qt::AlignHCenter);
        m_title = textLabel(this, 18, QFont::Bold);
        m_title->setAlignment(Qt::AlignCenter);
        col->addWidget(m_title);
        m_text = textLabel(this, 13);
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        col->addWidget(m_text);
        m_button = new QPushButton(this);
        m_button->setObjectName(QStringLiteral("dashboard_launchpad_create"));
        m_button->setCursor(Qt::PointingHandCursor);
        // Icon and style sheet are set once here and not in apply(), because the button has the
        // same colours in both themes; only its text depends on the language.
        m_button->setIcon(MaterialIcon::icon(QStringLiteral("add_task_rounded"), Qt::white, 18));
        setScaledFont(m_button, 14, QFont::DemiBold);
        m_button->setStyleSheet(QStringLiteral(
            "QPushButton { background: #4F46E5; color: white; border: none; border-radius: 12px; padding: "
            "10px 22px; }"
            "QPushButton:hover { background: #4338CA; } QPushButton:focus { border: 2px solid #A5B4FC; }"));
        connect(m_button, &QPushButton::clicked, this, [this] { m_view.navigateToTodoMode(); });
        col->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        m_ring->setData(d.stats.completed, d.stats.total, d.stats.rate, d.dark);
        m_title->setText(pickText(d.zh, "启航模式", "Launchpad"));
        setInk(m_title, d.dark);
        m_text->setText(pickText(d.zh, "记录第一个待办，开启充实高效的一天。",
                                 "Start fresh. Add your first task and build momentum."));
        setInk(m_text, d.dark, 0.6);
        m_button->setText(pickText(d.zh, "创建第一个待办", "Create First Task"));
        update();
    }

private:
    LaunchRing* m_ring;
    QLabel* m_title;
    QLabel* m_text;
    QPushButton* m_button;
};

// ---- achievement rings --------------------------------------------------------------------

class RingsCard : public DashboardCardWidget {
public:
    // Three gauges under a head row with the completion badge. The gauges are told apart by
    // position, tasks, focus and notes, in the object names, in the connections below and in
    // apply().
    explicit RingsCard(DashboardView& view) : DashboardCardWidget(DashboardCard::rings, Frame::panel, view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(22, 20, 22, 20);
        col->setSpacing(14);
        auto* head = headRow(this, m_icon, m_title);
        m_badge = textLabel(this, 11.5, QFont::Bold);
        m_badge->setObjectName(QStringLiteral("dashboard_completion_badge"));
        m_badgeValue = new DashboardCountUp(m_badge, 900, QEasingCurve::OutCubic);
        // Each step of the count-up rewrites the badge, so the number climbs in whole percents; an
        // intermediate value of 0.295 reads 29.
        connect(m_badgeValue, &DashboardTween::stepped, this,
                [this](double v) { m_badge->setText(QStringLiteral("%1% 达成").arg(gaugePercent(v))); });
        head->addWidget(m_badge);
        col->addLayout(head);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        static const char* keys[] = {"dashboard_gauge_tasks", "dashboard_gauge_focus",
                                     "dashboard_gauge_notes"};
        // A stretch before each gauge and one after the last make four equal gaps, which spread
        // the gauges evenly at any card width.
        for (int i = 0; i < 3; ++i) {
            auto* g = new AnimatedRingGauge(this);
            g->setObjectName(QString::fromLatin1(keys[i]));
            row->addStretch(1);
            row->addWidget(g);
            m_gauges[i] = g;
        }
        row->addStretch(1);
        col->addLayout(row);
        connect(m_gauges[0], &DashboardPressable::activated, this, [this] { m_view.navigateToTodoMode(); });
        connect(m_gauges[1], &DashboardPressable::activated, this,
                [this] { m_view.navigateToPomodoroMode(); });
        connect(m_gauges[2], &DashboardPressable::activated, this,
                [this] { m_view.navigateToMarkdownMode(); });
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        const DashboardStats& s = d.stats;
        setIcon(m_icon, QStringLiteral("track_changes"), QColor(0xFF06B6D4));
        m_title->setText(pickText(d.zh, "已完成", "Completed"));
        setInk(m_title, d.dark);
        styleBadge(m_badge, QColor(0xFF10B981), d.dark);
        // The key contains the rate, so an update that leaves the rate alone, such as another
        // focus minute, passes the same key.
        m_badgeValue->setTarget(QStringLiteral("comp_badge_%1").arg(s.rate), s.rate);
        // Writes the current value right away, so the badge has a text even when no animation step
        // follows, and before the first one arrives.
        m_badge->setText(QStringLiteral("%1% 达成").arg(gaugePercent(m_badgeValue->value())));
        const bool zh = d.zh;
        m_gauges[0]->setData(
            pickText(zh, "待办完成", "Tasks Done"), QStringLiteral("%1/%2").arg(s.completed).arg(s.total),
            s.rate, QColor(0xFF06B6D4), d.dark, pickText(zh, "完成率", "Completion"),
            zh ? QStringLiteral("待办任务：已完成 %1 项 / 总共 %2 项").arg(s.completed).arg(s.total)
               : QStringLiteral("Tasks: %1 of %2 done").arg(s.completed).arg(s.total));
        // Text and ring are passed separately, because the ratio stops at 1 and the text does not:
        // 150 focus minutes read 150m in a full ring.
        m_gauges[1]->setData(
            pickText(zh, "心流专注", "Flow Focus"), QStringLiteral("%1m").arg(s.focusMinutes), s.focusRatio,
            QColor(0xFFF59E0B), d.dark, pickText(zh, "目标 120m", "Goal 120m"),
            zh ? QStringLiteral("心流专注：今日累计 %1 分钟 (每日目标 120 分钟)，点击打开番茄钟")
                     .arg(s.focusMinutes)
               : QStringLiteral("Flow Focus: %1m / Goal 120m. Click to start Pomodoro").arg(s.focusMinutes));
        // The goal grows with the notes, so this ring can fall back when a note is added: 9 notes
        // of 10 fill 0.9, and 10 notes of 20 fill 0.5.
        m_gauges[2]->setData(
            pickText(zh, "知识资产", "Notes Vault"), QStringLiteral("%1 篇").arg(s.notes), s.notesRatio,
            QColor(0xFF8B5CF6), d.dark,
            zh ? QStringLiteral("目标 %1 篇").arg(s.notesGoal) : QStringLiteral("Goal %1").arg(s.notesGoal),
            zh ? QStringLiteral("知识资产：已沉淀 %1 篇笔记 (当前阶段目标 %2 篇)，点击打开知识库")
                     .arg(s.notes)
                     .arg(s.notesGoal)
               : QStringLiteral("Notes Vault: %1 notes (Target %2). Click to open notes")
                     .arg(s.notes)
                     .arg(s.notesGoal));
        update();
    }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_badge;
    DashboardCountUp* m_badgeValue;
    AnimatedRingGauge* m_gauges[3];
};

// ---- pending overview ---------------------------------------------------------------------

class PendingCard : public DashboardCardWidget {
public:
    // Pending tasks by priority, once as a segmented bar and once as three metric cards. The card
    // keeps no highlight of its own: a click asks the view to toggle it, and apply() reads the
    // result from the data.
    explicit PendingCard(DashboardView& view)
        : DashboardCardWidget(DashboardCard::pending, Frame::panel, view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(22, 20, 22, 20);
        col->setSpacing(14);
        auto* head = headRow(this, m_icon, m_title);
        m_count = textLabel(this, 12, QFont::DemiBold);
        m_count->setObjectName(QStringLiteral("dashboard_pending_count"));
        head->addWidget(m_count);
        col->addLayout(head);
        m_bar = new AnimatedPriorityCapsuleBar(this);
        m_bar->setObjectName(QStringLiteral("dashboard_priority_capsule"));
        col->addWidget(m_bar);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        static const char* keys[] = {"dashboard_metric_high", "dashboard_metric_medium",
                                     "dashboard_metric_low"};
        // Runs parallel to the object names above and to the metrics filled in apply(): high,
        // medium, low.
        static const Priority priorities[] = {Priority::high, Priority::medium, Priority::low};
        for (int i = 0; i < 3; ++i) {
            auto* m = new AnimatedPriorityMetricCard(this);
            m->setObjectName(QString::fromLatin1(keys[i]));
            row->addWidget(m, 1);
            m_metrics[i] = m;
            connect(m, &DashboardPressable::activated, this,
                    [this, p = priorities[i]] { m_view.toggleHighlightedPriority(p); });
        }
        col->addLayout(row);
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        const DashboardStats& s = d.stats;
        setIcon(m_icon, QStringLiteral("bar_chart_rounded"), QColor(0xFFF59E0B));
        m_title->setText(pickText(d.zh, "待完成概览", "Pending Overview"));
        setInk(m_title, d.dark);
        m_count->setText(QStringLiteral("%1 项待办").arg(s.pending));
        setInk(m_count, d.dark, 0.6);
        const double p = s.pending;
        // Shares are parts of the pending tasks, not of all tasks. Because p is a double the
        // division is not truncated: 1 high, 2 medium and 1 low give 0.25, 0.5 and 0.25. Without
        // pending tasks all shares are 0.
        auto share = [p](int n) { return p > 0 ? n / p : 0.0; };
        m_bar->setData(s.high, s.medium, s.low, s.pending, share(s.high), share(s.medium), share(s.low),
                       d.dark, AppStrings(d.zh));
        const bool zh = d.zh;
        // The three metrics compare the same highlight with different priorities, so at most one
        // of them is drawn highlighted.
        m_metrics[0]->setData(pickText(zh, "高优先级", "High Priority"), s.high, QColor(0xFFEF4444),
                              pickText(zh, "紧急攻坚", "Urgent"), d.dark, d.highlight == Priority::high);
        m_metrics[1]->setData(pickText(zh, "中优先级", "Medium Priority"), s.medium, QColor(0xFF10B981),
                              pickText(zh, "稳步推进", "Standard"), d.dark, d.highlight == Priority::medium);
        m_metrics[2]->setData(pickText(zh, "低优先级", "Low Priority"), s.low, QColor(0xFF6B7280),
                              pickText(zh, "稍后安排", "Later"), d.dark, d.highlight == Priority::low);
        update();
    }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_count;
    AnimatedPriorityCapsuleBar* m_bar;
    AnimatedPriorityMetricCard* m_metrics[3];
};

// ---- trend --------------------------------------------------------------------------------

/// The row of day cells under the wave: each cell centred under its day, sparse when long.
class TrendCells : public QWidget {
public:
    explicit TrendCells(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("dashboard_trend_cells"));
        setFixedHeight(TextScale::px(this, 10) + 8);
    }
    void setData(const QStringList& labels, bool dark) {
        m_labels = labels;
        m_dark = dark;
        update();
    }
    /// The text each cell shows, empty for a cell without its label.
    QStringList shown() const {
        // Unlabelled days stay in the list as empty strings, so that a position still equals the
        // day's index and the size still gives the width of a cell.
        QStringList out;
        for (int i = 0; i < m_labels.size(); ++i)
            out << (trendCellLabelled(i, int(m_labels.size())) ? m_labels[i] : QString());
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QStringList cells = shown();
        // Before any labels are set there are no cells, and the width below would be divided by
        // zero.
        if (cells.isEmpty()) return;
        p.setFont(TextScale::font(this, font(), 10));
        p.setPen(ink(m_dark, 0.5));
        // Kept fractional so that rounding does not add up along the row: 400 px over 30 days is
        // 13.33 px a cell, and whole pixels would leave the last label about 10 px off.
        const double w = double(width()) / cells.size();
        // The text box reaches 12 px beyond the cell on both sides, which keeps its centre and
        // gives a date room in a narrow cell. Long trends label few cells, so the wider boxes
        // mostly extend over empty neighbours.
        for (int i = 0; i < cells.size(); ++i)
            if (!cells[i].isEmpty())
                p.drawText(QRectF(i * w - 12, 0, w + 24, height()), Qt::AlignCenter, cells[i]);
    }

private:
    QStringList m_labels;
    bool m_dark = false;
};

// Head row, wave chart and day cells for one TrendSeries. The button only asks the view for the
// length sheet; a new length reaches the card as new trend data through apply().
class TrendCard : public DashboardCardWidget {
public:
    explicit TrendCard(DashboardView& view) : DashboardCardWidget(DashboardCard::trend, Frame::panel, view) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(22, 20, 22, 20);
        col->setSpacing(10);
        auto* head = headRow(this, m_icon, m_title);
        m_badge = textLabel(this, 11.5, QFont::Bold);
        m_badge->setObjectName(QStringLiteral("dashboard_trend_badge"));
        head->addWidget(m_badge);
        m_tune = new QToolButton(this);
        m_tune->setObjectName(QStringLiteral("dashboard_trend_filter_btn"));
        m_tune->setAutoRaise(true);
        m_tune->setCursor(Qt::PointingHandCursor);
        connect(m_tune, &QToolButton::clicked, this, [this] { m_view.showTrendDaysFilter(); });
        head->addWidget(m_tune);
        col->addLayout(head);
        m_chart = new AnimatedWaveChart(this);
        m_chart->setObjectName(QStringLiteral("dashboard_animated_wave_chart"));
        col->addSpacing(6);
        col->addWidget(m_chart);
        m_cells = new TrendCells(this);
        col->addWidget(m_cells);
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        const TrendSeries& t = d.trend;
        setIcon(m_icon, QStringLiteral("show_chart_rounded"), QColor(0xFF06B6D4));
        // Title and badge take the length from the series, which computeTrend() has already
        // clamped, so they agree with the number of points drawn.
        m_title->setText(d.zh ? QStringLiteral("%1天效率走势").arg(t.days)
                              : QStringLiteral("%1-Day Efficiency Wave").arg(t.days));
        setInk(m_title, d.dark);
        m_badge->setText(d.zh ? QStringLiteral("近%1天累计 %2 项").arg(t.days).arg(t.sum)
                              : QStringLiteral("Last %1 days: %2").arg(t.days).arg(t.sum));
        styleBadge(m_badge, QColor(0xFF06B6D4), d.dark);
        const QString tune = pickText(d.zh, "调节效率走势范围", "Efficiency Trend Range");
        m_tune->setToolTip(tune);
        m_tune->setAccessibleName(tune);
        setButtonIcon(m_tune, QStringLiteral("tune_rounded"), ink(d.dark, 0.7), 18);
        // Chart and cells receive the same labels; computeTrend() makes one count and one label
        // for each day, so both have the same number of positions.
        m_chart->setData(t.counts, t.labels, d.dark, t.days, AppStrings(d.zh));
        m_cells->setData(t.labels, d.dark);
        update();
    }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_badge;
    QToolButton* m_tune;
    AnimatedWaveChart* m_chart;
    TrendCells* m_cells;
};

// ---- milestones ---------------------------------------------------------------------------

class MilestonesCard : public DashboardCardWidget {
public:
    // Three totals in a row. Its frame kind gives it the panel's fill and outline but skips the
    // shadow.
    explicit MilestonesCard(DashboardView& view)
        : DashboardCardWidget(DashboardCard::milestones, Frame::panelNoShadow, view) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 18);
        row->setSpacing(6);
        static const char* keys[] = {"dashboard_milestone_done", "dashboard_milestone_focus",
                                     "dashboard_milestone_notes"};
        for (int i = 0; i < 3; ++i) {
            // Separators go between items only, so three items get two lines. They are kept in
            // m_lines because their colour has to follow the theme in apply().
            if (i > 0) {
                auto* line = new QWidget(this);
                line->setFixedSize(1, 26);
                m_lines << line;
                row->addWidget(line, 0, Qt::AlignVCenter);
            }
            m_items[i] = new AnimatedMilestoneItem(this);
            m_items[i]->setObjectName(QString::fromLatin1(keys[i]));
            // Equal stretch factors share the width evenly between the items, whatever the length
            // of their texts.
            row->addWidget(m_items[i], 1);
        }
    }
    void apply(const DashboardViewData& d) override {
        m_dark = d.dark;
        const DashboardStats& s = d.stats;
        m_items[0]->setData(QStringLiteral("🏆"), pickText(d.zh, "累计完成", "Done"),
                            QStringLiteral("%1 项").arg(s.completed), d.dark);
        m_items[1]->setData(QStringLiteral("⚡"), pickText(d.zh, "心流专注", "Flow Focus"),
                            QStringLiteral("%1 分钟").arg(s.focusMinutes), d.dark);
        m_items[2]->setData(QStringLiteral("📚"), pickText(d.zh, "知识宝库", "Notes Vault"),
                            QStringLiteral("%1 篇").arg(s.notes), d.dark);
        for (QWidget* l : m_lines)
            applyStyleSheet(l, QStringLiteral("background: %1;").arg(rgba(ink(d.dark, 0.12))));
        update();
    }

private:
    AnimatedMilestoneItem* m_items[3];
    QList<QWidget*> m_lines;
};

} // namespace

// ---- card base ----------------------------------------------------------------------------

DashboardCardWidget::DashboardCardWidget(DashboardCard kind, Frame frame, DashboardView& view)
    : QWidget(&view), m_view(view), m_kind(kind), m_frame(frame) {
    // Cards fill the width of the list and take their height from their content; a card can
    // replace this policy, as the capsule does with a fixed height. The view is also the Qt
    // parent, so a card does not have to be deleted separately.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Paints the background for the framed cards; Qt draws child widgets after their parent, so labels
// and charts end up on top. The header and the capsule use Frame::none, and the capsule overrides
// this method to paint its own shape.
void DashboardCardWidget::paintEvent(QPaintEvent*) {
    if (m_frame == Frame::none) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Most of the margin is at the bottom, where the shadow falls; the panel itself ends 5 px
    // above the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -5);
    const double radius = 18;
    if (m_frame == Frame::panel) {
        // A soft shadow: a few widening, fading rounded rectangles below the panel.
        for (int i = 1; i <= 5; ++i) {
            p.setPen(Qt::NoPen);
            // The opacity is per layer and adds up where layers overlap, so the shadow is darkest
            // beside the panel. The dark theme uses a stronger value, since black stands out less
            // there.
            p.setBrush(QColor::fromRgbF(0, 0, 0, (m_dark ? 0.06 : 0.018)));
            p.drawRoundedRect(r.translated(0, 2).adjusted(-i * 0.6, -i * 0.3, i * 0.6, i * 0.8), radius + i,
                              radius + i);
        }
    }
    p.setBrush(m_dark ? QColor(0xFF1B1B20) : QColor(Qt::white));
    p.setPen(QPen(m_dark ? QColor::fromRgbF(1, 1, 1, 0.10) : QColor::fromRgbF(0, 0, 0, 0.06), 1));
    // The half-pixel inset puts the one-pixel pen on whole pixels; on the integer edge it would be
    // smeared over two.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// The new card belongs to the view as its Qt parent. Its labels are mostly empty at first, so
// apply() has to run before it is worth showing. The switch has no default, which lets a compiler
// warn when a new kind is not handled.
DashboardCardWidget* makeDashboardCard(DashboardCard kind, DashboardView& view) {
    switch (kind) {
    case DashboardCard::header:
        return new HeaderCard(view);
    case DashboardCard::capsule:
        return new CapsuleCard(view);
    case DashboardCard::launchpad:
        return new LaunchpadCard(view);
    case DashboardCard::rings:
        return new RingsCard(view);
    case DashboardCard::pending:
        return new PendingCard(view);
    case DashboardCard::trend:
        return new TrendCard(view);
    case DashboardCard::milestones:
        return new MilestonesCard(view);
    }
    // Reached only by a value that is none of the enumerators.
    return nullptr;
}

// ---- trend-length sheet -------------------------------------------------------------------

DashboardTrendSheet::DashboardTrendSheet(DashboardView& view, bool zh, bool dark, QWidget* parent)
    : QWidget(parent), m_view(&view), m_zh(zh), m_dark(dark), m_value(view.trendDays()) {
    // Theme and language are taken once, here; an open sheet does not restyle itself. The starting
    // value is the view's current trend length, and it is shown by the setValue() call at the end,
    // after the controls exist.
    setObjectName(QStringLiteral("dashboard_trend_sheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 4, 24, 24);
    col->setSpacing(16);
    auto* head = new QHBoxLayout;
    auto* title = textLabel(this, 16, QFont::Bold);
    title->setText(pickText(zh, "调节效率走势范围", "Efficiency Trend Range"));
    setInk(title, dark);
    head->addWidget(title, 1);
    m_badge = textLabel(this, 12, QFont::Bold);
    m_badge->setObjectName(QStringLiteral("dashboard_trend_sheet_badge"));
    styleBadge(m_badge, QColor(0xFF06B6D4), dark);
    head->addWidget(m_badge, 0, Qt::AlignVCenter);
    col->addLayout(head);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int k : {7, 14, 21, 30}) {
        auto* chip =
            new QPushButton(zh ? QStringLiteral("%1 天").arg(k) : QStringLiteral("%1 d").arg(k), this);
        chip->setObjectName(QStringLiteral("dashboard_trend_chip_%1").arg(k));
        // The number of days travels with the button; setValue() and selectedChip() read this
        // property instead of parsing the translated text.
        chip->setProperty("kvDays", k);
        chip->setCheckable(true);
        // One span of four: radio buttons to a reader, the chosen one checked.
        setAccessibleRole(chip, int(QAccessible::RadioButton));
        chip->setCursor(Qt::PointingHandCursor);
        setScaledFont(chip, 13);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                           "border-radius: 14px; padding: 6px 14px; }"
                                           "QPushButton:checked { background: #06B6D4; color: white; "
                                           "font-weight: bold; border-color: #06B6D4; }"
                                           "QPushButton:focus { border: 2px solid #06B6D4; }")
                                .arg(rgba(ink(dark, 0.06)), rgba(ink(dark, 0.8)), rgba(ink(dark, 0.12))));
        // Reacts to clicked and not to toggled, because setValue() checks and unchecks the chips
        // itself and would otherwise call itself through them.
        connect(chip, &QPushButton::clicked, this, [this, k] { setValue(k); });
        chips->addWidget(chip);
        m_chips << chip;
    }
    makeSingleChoice(m_chips);
    chips->addStretch(1);
    col->addLayout(chips);
    auto* sliderRow = new QHBoxLayout;
    auto* lo = textLabel(this, 11);
    lo->setText(QStringLiteral("1d"));
    setInk(lo, dark, 0.55);
    auto* hi = textLabel(this, 11);
    hi->setText(QStringLiteral("31d"));
    setInk(hi, dark, 0.55);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("dashboard_trend_slider"));
    // Has to come before valueChanged is connected. A new slider stands at 0, so a minimum of 1
    // moves it and emits the signal; with the connection in place that would run setValue(1) and
    // overwrite the length taken from the view.
    m_slider->setRange(kMinTrendDays, kMaxTrendDays);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(7);
    m_slider->setAccessibleName(pickText(zh, "调节效率走势范围", "Efficiency Trend Range"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { setValue(v); });
    sliderRow->addWidget(lo);
    sliderRow->addWidget(m_slider, 1);
    sliderRow->addWidget(hi);
    col->addLayout(sliderRow);
    auto* done = new QPushButton(pickText(zh, "完成", "Done"), this);
    done->setObjectName(QStringLiteral("dashboard_trend_done"));
    done->setCursor(Qt::PointingHandCursor);
    setScaledFont(done, 14, QFont::DemiBold);
    done->setStyleSheet(QStringLiteral(
        "QPushButton { background: #06B6D4; color: white; border: none; border-radius: 12px; padding: 10px; }"
        "QPushButton:focus { border: 2px solid #A5F3FC; }"));
    // Closes the sheet and nothing more, as each change has already been passed on. Without an
    // enclosing BottomSheet the click has no effect.
    connect(done, &QPushButton::clicked, this, [this] {
        if (auto* sheet = BottomSheet::of(this)) sheet->close();
    });
    col->addStretch(1);
    col->addWidget(done);
    // Must stay last: it writes to the badge, the chips and the slider, which all have to exist.
    // It also passes the clamped starting length to the view once.
    setValue(m_value);
}

// Returns the days of the checked chip, or 0 when none is checked; 0 cannot be mistaken for a
// choice, since the lengths start at 1.
int DashboardTrendSheet::selectedChip() const {
    for (auto* c : m_chips)
        if (c->isChecked()) return c->property("kvDays").toInt();
    return 0;
}

// The one path for a new length, whether it comes from a chip, the slider or the constructor.
// Values outside 1..31 are clamped before anything is shown or passed on, so 40 becomes 31
// everywhere.
void DashboardTrendSheet::setValue(int n) {
    n = std::clamp(n, kMinTrendDays, kMaxTrendDays);
    m_value = n;
    m_badge->setText(m_zh ? QStringLiteral("%1 天").arg(n) : QStringLiteral("%1 days").arg(n));
    // Compares each chip with the value: 14 marks the second chip, while a length between the
    // presets, such as 10, matches none.
    for (auto* c : m_chips)
        c->setChecked(c->property("kvDays").toInt() == n);
    // A drag arrives with the slider already at n and skips this. After a click on a chip the
    // slider has to follow, and blocking its signals stops valueChanged from entering setValue() a
    // second time.
    if (m_slider->value() != n) {
        const QSignalBlocker block(m_slider);
        m_slider->setValue(n);
    }
    m_slider->setToolTip(QString::number(n));
    // Runs on each change and not only on closing, so a drag of the slider reaches the view at
    // every value it reports.
    if (m_view) m_view->setTrendDays(n);
}

} // namespace kv
