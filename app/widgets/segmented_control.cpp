/*
 * Draws a track with a sliding highlight and lays equal child buttons over it, which paint just
 * their labels and focus ring. A click on a button only emits `segmentTapped`; the look changes
 * when the owner calls `setSelectedValue` or `setSegments`. `m_selected` holds the chosen value
 * and `m_highlight` the rectangle painted now, which the animation moves towards the chosen
 * button's geometry. Button geometry is set in `resizeEvent`, so new segments are laid out through
 * it before the highlight can be placed.
 */
#include "widgets/segmented_control.h"

#include "core/text_scale.h"
#include "platform/time_scale.h"
#include "widgets/accessible_roles.h"
#include "widgets/single_choice_keys.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace kv {

namespace {
constexpr int kTrackPadding = 3;
constexpr int kSegmentHeight = 32;
constexpr int kAnimationMs = 160;
constexpr double kLabelPx = 13.0;
} // namespace

/// One segment: its label only; the control draws the track and the raised highlight.
class SegmentedControl::SegmentButton : public QAbstractButton {
public:
    SegmentButton(int value, QWidget* parent) : QAbstractButton(parent), m_value(value) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // The chosen segment reads as checked (in the reader's own words and language); only the
        // control changes that, never a click by itself. A segment is one choice of several: a
        // radio button to a reader.
        setCheckable(true);
        setProperty("kvAccessibleRole", int(QAccessible::RadioButton));
    }
    int value() const { return m_value; }
    void setSelected(bool selected) {
        m_selectedLook = selected;
        // Segments set up while hidden (the control being built, or on a page not shown) change
        // without a word to a reader; a choice seen is heard.
        setButtonChecked(this, selected);
        update();
    }
    bool selectedLook() const { return m_selectedLook; }
    void setLabelsFollowTextScale(bool follow) {
        m_followsTextScale = follow;
        updateGeometry();
        update();
    }

    // Measures in the bolder weight of the selected look, so selecting a segment does not change
    // the size it asks for. Of the 24 extra pixels, painting uses 8 on each side as a margin.
    QSize sizeHint() const override {
        QFont f = labelFont();
        f.setWeight(QFont::DemiBold);
        return {QFontMetrics(f).horizontalAdvance(text()) + 24, kSegmentHeight};
    }

protected:
    // A click on a checkable button would otherwise toggle it here. Left empty, it keeps the
    // checked state as `setSelected` put it until the owner answers the tap.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = labelFont();
        f.setWeight(m_selectedLook ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        QColor color = palette().color(QPalette::WindowText);
        if (!m_selectedLook) color.setAlphaF(0.65);
        p.setPen(color);
        const QRect area = rect().adjusted(8, 0, -8, 0);
        const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, area.width());
        p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, shown);
        if (hasFocus()) {
            QColor ring = palette().color(QPalette::Highlight);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
        }
    }

private:
    QFont labelFont() const {
        if (m_followsTextScale) return TextScale::font(this, font(), kLabelPx);
        QFont f = font();
        f.setPixelSize(int(kLabelPx));
        return f;
    }

    int m_value;
    bool m_selectedLook = false;
    bool m_followsTextScale = true;
};

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toRectF();
        update();
    });
}

void SegmentedControl::setSegments(const QList<Segment>& segments) {
    // With an unchanged count, buttons are kept by position where the value matches; with another
    // count all of them are rebuilt. Going from values 1, 2, 3 to 1, 5, 3 remakes only the middle
    // one, and the others keep their focus and connections.
    const bool sameShape = segments.size() == m_buttons.size();
    bool replaced = !sameShape;
    if (!sameShape) {
        qDeleteAll(m_buttons);
        m_buttons.clear();
    }
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        SegmentButton* button = nullptr;
        if (sameShape && m_buttons[i]->value() == segment.value) {
            button = m_buttons[i];
        } else {
            if (sameShape) {
                delete m_buttons[i];
            }
            button = new SegmentButton(segment.value, this);
            replaced = true;
            button->setLabelsFollowTextScale(m_labelsFollowTextScale);
            const int value = segment.value;
            connect(button, &QAbstractButton::clicked, this, [this, value] { emit segmentTapped(value); });
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            button->show();
            if (sameShape)
                m_buttons[i] = button;
            else
                m_buttons << button;
        }
        button->setText(segment.label);
        button->setToolTip(segment.label);
        button->setAccessibleName(segment.label);
        if (!segment.key.isEmpty()) button->setObjectName(segment.key);
        button->setSelected(segment.value == m_selected);
    }
    // Segments made after the controls that follow the control (labels set once the dialog is
    // built) would come last in the Tab order: they take the control's place, after the stop
    // before it (the control itself takes no focus, so it cannot lead the order).
    QWidget* previous = previousInFocusChain();
    // Walks back past widgets that take no focus and past the control's own segments. The focus
    // chain is a ring, so arriving at the control again means there is no other stop, and the
    // segments are then only ordered among themselves.
    while (previous && previous != this && (previous->focusPolicy() == Qt::NoFocus || isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    if (previous == this) previous = nullptr;
    for (SegmentButton* button : std::as_const(m_buttons)) {
        if (previous) QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // The segments are one Tab stop, the selected one; the arrows tap the neighbouring segment.
    if (replaced) {
        // The old group goes first, or kept buttons would have two key filters, each acting on the
        // same arrow press. If the group already went with its first button, the `QPointer` is
        // null and the delete does nothing.
        delete m_keys;
        QList<QAbstractButton*> buttons(m_buttons.cbegin(), m_buttons.cend());
        m_keys = makeSingleChoice(buttons);
    }
    updateGeometry();
    // The size may be unchanged, in which case no resize event would come, so the layout is run by
    // hand; the handler does not use its argument. It also puts the highlight on the selected
    // segment without a slide.
    resizeEvent(nullptr);
}

void SegmentedControl::setSelectedValue(int value) {
    // The null check lets the first call through even for the initial value 0, as long as no
    // highlight has been placed.
    if (value == m_selected && !m_highlight.isNull()) return;
    m_selected = value;
    for (SegmentButton* button : std::as_const(m_buttons))
        button->setSelected(button->value() == value);
    moveHighlight(isVisible());
}

void SegmentedControl::setLabelsFollowTextScale(bool follow) {
    m_labelsFollowTextScale = follow;
    for (SegmentButton* button : std::as_const(m_buttons))
        button->setLabelsFollowTextScale(follow);
    updateGeometry();
}

QWidget* SegmentedControl::segmentWidget(int value) const {
    for (SegmentButton* button : m_buttons)
        if (button->value() == value) return button;
    return nullptr;
}

// All segments get the width of the widest one. Hints of 60, 80 and 70 give 3 * 80 + 6 = 246
// pixels, and the height is 32 + 6 = 38.
QSize SegmentedControl::sizeHint() const {
    int widest = 0;
    for (SegmentButton* button : m_buttons)
        widest = std::max(widest, button->sizeHint().width());
    return {int(widest * m_buttons.size()) + 2 * kTrackPadding, kSegmentHeight + 2 * kTrackPadding};
}

// Allows 48 pixels a segment, fewer than a long label needs, since labels are elided when painted.
// An empty control counts as one segment.
QSize SegmentedControl::minimumSizeHint() const {
    return {int(48 * std::max<qsizetype>(1, m_buttons.size())), kSegmentHeight + 2 * kTrackPadding};
}

// A null rectangle means that no segment has the selected value; `moveHighlight` then jumps to it
// and `paintEvent` draws no highlight.
QRectF SegmentedControl::targetRect() const {
    for (SegmentButton* button : m_buttons)
        if (button->value() == m_selected) return QRectF(button->geometry());
    return {};
}

void SegmentedControl::moveHighlight(bool animate) {
    const QRectF target = targetRect();
    // Stopping leaves `m_highlight` where the slide had got to, so a new choice made midway starts
    // from that place and not from the old segment.
    m_animation->stop();
    const TimeScale* scale = TimeScale::of(this);
    const int duration = scale ? scale->ms(kAnimationMs) : kAnimationMs;
    // Jumps when there is nothing to slide from or to, when the caller wants no animation, or when
    // the time scale leaves no duration.
    if (!animate || m_highlight.isNull() || duration <= 0 || target.isNull()) {
        m_highlight = target;
        update();
        return;
    }
    m_animation->setDuration(duration);
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(target);
    m_animation->start();
}

void SegmentedControl::resizeEvent(QResizeEvent*) {
    const int count = int(m_buttons.size());
    if (count == 0) return;
    const int inner = width() - 2 * kTrackPadding;
    for (int i = 0; i < count; ++i) {
        // Both edges are computed from the whole inner width, so rounding leaves no gap and the
        // last segment ends at the padding. With a width of 106 and three segments, inner is 100
        // and the edges are 3, 36, 69 and 103, giving widths of 33, 33 and 34.
        const int left = kTrackPadding + inner * i / count;
        const int right = kTrackPadding + inner * (i + 1) / count;
        m_buttons[i]->setGeometry(left, kTrackPadding, right - left, height() - 2 * kTrackPadding);
    }
    // A running slide would overwrite the highlight at its next step with a place from the old
    // layout.
    m_animation->stop();
    m_highlight = targetRect();
    update();
}

void SegmentedControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
    QWidget::changeEvent(event);
}

// The parent paints before its children, so the labels of the segment buttons end up on top of the
// highlight.
void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    QColor track = pal.color(QPalette::WindowText);
    track.setAlphaF(dark ? 0.10 : 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    if (m_highlight.isNull()) return;
    QColor shadow(0, 0, 0, dark ? 70 : 28);
    p.setBrush(shadow);
    p.drawRoundedRect(m_highlight.translated(0, 1), 8, 8);
    // Dark themes raise the segment by mixing some of the text colour into the window colour.
    const QColor window = pal.color(QPalette::Window);
    const QColor ink = pal.color(QPalette::WindowText);
    // Each channel takes four fifths of the window colour and one fifth of the text colour: 0.1
    // and 0.9 give 0.08 + 0.18 = 0.26, a little lighter than the window.
    const QColor fill = dark ? QColor::fromRgbF(window.redF() * 0.8 + ink.redF() * 0.2,
                                                window.greenF() * 0.8 + ink.greenF() * 0.2,
                                                window.blueF() * 0.8 + ink.blueF() * 0.2)
                             : pal.color(QPalette::Base);
    p.setBrush(fill);
    p.drawRoundedRect(m_highlight, 8, 8);
}

} // namespace kv
