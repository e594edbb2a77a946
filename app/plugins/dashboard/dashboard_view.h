#pragma once

#include "models/priority.h"
#include "plugins/dashboard/core/dashboard_stats.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace kv {

class ProviderContainer;
class AnimatedDashboardCard;
class DashboardCardWidget;
class BottomSheet;

/// What every card is built from at one rebuild.
struct DashboardViewData {
    DashboardStats stats;
    bool dark = false;
    bool zh = true;
    int hour = 0;
    DashboardViewFilter mode = DashboardViewFilter::automatic;
    std::optional<Priority> highlight;
    int trendDays = 7;
    /// Only computed while the trend card is shown.
    dashboard::TrendSeries trend;
};

/// The dashboard: one scrolling column of cards summing up the tasks, today's focus time and the
/// notes, rebuilt whenever one of them or the language changes. It only reads; its view mode,
/// highlighted priority and trend length live as long as the view.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(ProviderContainer& container, QWidget* parent = nullptr);

    DashboardViewFilter viewMode() const { return m_mode; }
    void setViewMode(DashboardViewFilter mode);
    std::optional<Priority> highlightedPriority() const { return m_highlight; }
    /// Makes `p` the highlight, or clears it when it already is.
    void toggleHighlightedPriority(Priority p);
    int trendDays() const { return m_trendDays; }
    void setTrendDays(int days);

    const DashboardViewData& data() const { return m_data; }
    QList<dashboard::DashboardCardSlot> shownCards() const { return m_slots; }
    /// The wrappers of the list positions, top to bottom.
    QList<AnimatedDashboardCard*> cardWrappers() const { return m_wrappers; }
    bool isDark() const;

    void navigateToTodoMode();
    void navigateToMarkdownMode();
    /// Brings the installed pomodoro plugin to the inspector's front, then opens the focus dialog.
    void navigateToPomodoroMode();
    void openSettings();
    /// Opens the trend-length sheet over the window.
    BottomSheet* showTrendDaysFilter();

    /// Rebuilds the cards from the current inputs at once.
    void rebuild();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    DashboardCardWidget* makeCard(dashboard::DashboardCard card);

    ProviderContainer& m_container;
    DashboardViewFilter m_mode = DashboardViewFilter::automatic;
    std::optional<Priority> m_highlight;
    int m_trendDays = 7;
    DashboardViewData m_data;
    QList<dashboard::DashboardCardSlot> m_slots;
    QList<AnimatedDashboardCard*> m_wrappers;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_rebuilding = false;
};

} // namespace kv
