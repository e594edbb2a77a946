#pragma once

#include "plugins/dashboard/core/dashboard_stats.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class QPushButton;
class QSlider;

namespace kv {

class DashboardView;
struct DashboardViewData;
class DashboardTween;
class DashboardCountUp;
class AnimatedRingGauge;
class AnimatedPriorityCapsuleBar;
class AnimatedPriorityMetricCard;
class AnimatedWaveChart;
class AnimatedMilestoneItem;

/// One card of the dashboard list. A card stays in place across rebuilds while its position shows
/// the same kind of card, so its count-ups only restart when what they count changes.
class DashboardCardWidget : public QWidget {
    Q_OBJECT
public:
    enum class Frame { none, panel, panelNoShadow };
    DashboardCardWidget(dashboard::DashboardCard kind, Frame frame, DashboardView& view);
    dashboard::DashboardCard kind() const { return m_kind; }
    virtual void apply(const DashboardViewData& data) = 0;

protected:
    void paintEvent(QPaintEvent*) override;
    DashboardView& m_view;
    bool m_dark = false;

private:
    dashboard::DashboardCard m_kind;
    Frame m_frame;
};

/// Makes the card of `kind` for `view`.
DashboardCardWidget* makeDashboardCard(dashboard::DashboardCard kind, DashboardView& view);

/// The content of the trend-length sheet: preset chips, a slider 1..31 and Done. Every change
/// sets the dashboard's trend length at once.
class DashboardTrendSheet : public QWidget {
    Q_OBJECT
public:
    DashboardTrendSheet(DashboardView& view, bool zh, bool dark, QWidget* parent = nullptr);
    int value() const { return m_value; }
    QSlider* slider() const { return m_slider; }
    /// The chip whose value is selected, or 0.
    int selectedChip() const;

private:
    void setValue(int n);
    QPointer<DashboardView> m_view; ///< the sheet may outlive the dashboard behind it
    bool m_zh;
    bool m_dark;
    int m_value;
    QLabel* m_badge = nullptr;
    QList<QPushButton*> m_chips;
    QSlider* m_slider = nullptr;
};

} // namespace kv
