#pragma once

#include "core/app_strings.h"

#include <QColor>
#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace kv {

/// A value animated from one number to another; its duration follows the owner's time scale
/// (none: real time; factor 0: the end value at once). Each step repaints the owner.
class DashboardTween : public QObject {
    Q_OBJECT
public:
    DashboardTween(QWidget* owner, int durationMs, QEasingCurve curve, double initial = 0);
    void start(double from, double to);
    /// Jumps to `value` and stops.
    void set(double value);
    double value() const { return m_value; }
    double end() const { return m_end; }
    bool isRunning() const;

signals:
    void stepped(double value);
    void finished();

private:
    QWidget* m_owner;
    int m_durationMs;
    QVariantAnimation* m_animation;
    double m_value;
    double m_end;
};

/// A tween that counts up from 0 to its target whenever its key text changes, and otherwise keeps
/// its end value.
class DashboardCountUp : public DashboardTween {
    Q_OBJECT
public:
    using DashboardTween::DashboardTween;
    void setTarget(const QString& key, double target);
    QString key() const { return m_key; }

private:
    QString m_key;
    bool m_hasKey = false;
};

/// A repeating decorative animation (pulse, shimmer, ambient phase): it starts when its owner is
/// first shown, never in an automated test run, where it holds `stillValue`.
class DashboardLoop : public QObject {
    Q_OBJECT
public:
    /// `pingPong`: 0 → 1 → 0 over two periods; otherwise 0 → 1, repeating.
    DashboardLoop(QWidget* owner, int periodMs, bool pingPong, double stillValue);
    double value() const { return m_value; }
    bool isRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_owner;
    QVariantAnimation* m_animation = nullptr;
    int m_periodMs;
    bool m_pingPong;
    double m_value;
};

/// Wraps one card of the dashboard list: the first time it is shown the card fades in and rises
/// 14 px after `delayMs`; once that has run it shows its (possibly replaced) card at once.
class AnimatedDashboardCard : public QWidget {
    Q_OBJECT
public:
    AnimatedDashboardCard(QWidget* child, int delayMs, QWidget* parent = nullptr);
    /// Replaces the card without running the entrance again.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    bool isDone() const { return m_done; }
    /// The visible progress 0..1 (1 once done).
    double progress() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void place();
    QWidget* m_child;
    int m_delayMs;
    bool m_done = false;
    bool m_started = false;
    DashboardTween* m_t;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

/// Draws a ring gauge: the faint track, the clockwise arc from the top with its sweep gradient and
/// the pulsing end marker.
void paintRingGauge(QPainter& p, const QRectF& box, double progress, const QColor& color, bool dark,
                    double pulse);

/// Base of the clickable, hover-scaled components: pointing-hand cursor, keyboard focus, Enter or
/// Space activates, and a scale that eases towards `hoverScale` while hovered.
class DashboardPressable : public QWidget {
    Q_OBJECT
public:
    DashboardPressable(double hoverScale, QWidget* parent);
    bool isHovered() const { return m_hovered; }
    double scale() const { return m_scale->value(); }

signals:
    void activated();

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    /// Scales the painter about the widget's centre.
    void applyScale(QPainter& p) const;
    void paintFocus(QPainter& p, const QRectF& r, double radius, const QColor& color) const;
    virtual void hoverChanged() {}

    bool m_pressed = false;

private:
    void setHovered(bool hovered);
    double m_hoverScale;
    bool m_hovered = false;
    DashboardTween* m_scale;
};

/// A ring gauge with its title, value text and caption; the detail text is its tooltip and what a
/// screen reader reads.
class AnimatedRingGauge : public DashboardPressable {
    Q_OBJECT
public:
    AnimatedRingGauge(QWidget* parent = nullptr);
    void setData(const QString& title, const QString& valueText, double value, const QColor& color, bool dark,
                 const QString& caption, const QString& detail);
    /// The animated value 0..1 and the percentage shown in the centre.
    double animatedValue() const { return m_value->value(); }
    int shownPercent() const;
    double pulse() const { return m_pulse->value(); }
    QString valueText() const { return m_valueText; }
    /// Tall enough for the ring and its three lines at the window's text scale.
    QSize sizeHint() const override { return {104, contentHeight()}; }
    QSize minimumSizeHint() const override { return {84, contentHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_title, m_valueText, m_caption;
    QColor m_color;
    bool m_dark = false;
    DashboardCountUp* m_value;
    DashboardLoop* m_pulse;
    int contentHeight() const;
};

/// The segmented bar of pending tasks by priority, growing into shape, with a passing shimmer.
class AnimatedPriorityCapsuleBar : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedPriorityCapsuleBar(QWidget* parent = nullptr);
    void setData(int high, int medium, int low, int total, double highRatio, double mediumRatio,
                 double lowRatio, bool dark, AppStrings strings);
    double growth() const { return m_growth->value(); }
    double shimmer() const { return m_shimmer->value(); }
    QSize sizeHint() const override { return {240, 14}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_counts[3] = {0, 0, 0};
    double m_ratios[3] = {0, 0, 0};
    int m_total = 0;
    bool m_dark = false;
    AppStrings m_strings;
    DashboardCountUp* m_growth;
    DashboardLoop* m_shimmer;
};

/// One priority's pending count, counting up, selectable by a tap.
class AnimatedPriorityMetricCard : public DashboardPressable {
    Q_OBJECT
public:
    explicit AnimatedPriorityMetricCard(QWidget* parent = nullptr);
    void setData(const QString& label, int count, const QColor& color, const QString& subtitle, bool dark,
                 bool selected);
    int shownCount() const;
    bool isSelected() const { return m_selected; }
    /// At least 96 high, more when the count and the subtitle need it at the window's text scale.
    QSize sizeHint() const override { return {100, contentHeight()}; }
    QSize minimumSizeHint() const override { return {60, contentHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;
    void hoverChanged() override;

private:
    QString m_label, m_subtitle;
    int m_count = 0;
    QColor m_color;
    bool m_dark = false;
    bool m_selected = false;
    DashboardCountUp* m_countUp;
    DashboardTween* m_look; ///< 0 not selected … 1 selected
    DashboardTween* m_hoverLook;
    int contentHeight() const;
};

/// The smooth wave of completions per day with hover scrubbing and a floating tooltip. Arrow keys
/// move the scrubbed day; Escape clears it.
class AnimatedWaveChart : public QWidget {
    Q_OBJECT
public:
    /// The chart's own height; the widget adds room above and at the sides for the labels and
    /// dots that stand out of it.
    static constexpr int kHeight = 124;
    static constexpr int kPadTop = 20;
    static constexpr int kPadX = 8;
    explicit AnimatedWaveChart(QWidget* parent = nullptr);
    /// The chart's width W: the widget's less the side room.
    double chartWidth() const { return std::max(0, width() - 2 * kPadX); }
    void setData(const QList<int>& values, const QStringList& labels, bool dark, int days,
                 AppStrings strings);
    /// Hovers the point nearest `point` in chart coordinates (what mouse moves, presses and drags
    /// do).
    void updateHover(const QPointF& point);
    void clearHover();
    std::optional<int> hoveredIndex() const { return m_hovered; }
    std::optional<QPointF> hoverPoint() const { return m_hoverPoint; }
    /// The tooltip's text and rectangle (chart coordinates) while a point is hovered.
    QString tooltipText() const;
    std::optional<QRectF> tooltipRect() const;
    double progress() const { return m_progress->value(); }
    double phase() const { return m_phase->value(); }
    QList<int> values() const { return m_values; }
    QSize sizeHint() const override { return {300 + 2 * kPadX, kHeight + kPadTop}; }

    /// Paints one frame of the chart, its labels at `textScale` (the painter of the widget, also
    /// used by the benchmark).
    static void paintWave(QPainter& p, const QSizeF& size, const QList<int>& values, bool dark,
                          double progress, std::optional<int> hovered, double phase, double textScale);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void updateAccessibleText();
    QList<int> m_values;
    QStringList m_labels;
    bool m_dark = false;
    int m_days = 0;
    AppStrings m_strings;
    std::optional<int> m_hovered;
    std::optional<QPointF> m_hoverPoint;
    DashboardCountUp* m_progress;
    DashboardLoop* m_phase;
};

/// A running total: emoji, label and value, scaling up a little while hovered.
class AnimatedMilestoneItem : public QWidget {
    Q_OBJECT
public:
    explicit AnimatedMilestoneItem(QWidget* parent = nullptr);
    void setData(const QString& emoji, const QString& label, const QString& valueText, bool dark);
    QString valueText() const { return m_value; }
    QSize sizeHint() const override { return {96, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_emoji, m_label, m_value;
    bool m_dark = false;
    DashboardTween* m_scale;
};

} // namespace kv
