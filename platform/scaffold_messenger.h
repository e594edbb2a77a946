#pragma once

#include "global_key.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QTimer;

namespace kv {

class TimeScale;

struct SnackBar {
    QString text;
    int durationMs = 4000;
    QString actionLabel;            ///< empty: no action
    std::function<void()> onAction; ///< called once when the action is pressed
    QColor background{};            ///< invalid: the default dark grey
    QIcon icon{};                   ///< shown before the text, 12 apart, when not null
    bool boldText = false;
    int width = 0;        ///< the bar's width in pixels; 0: up to 560, 16 from the window's edges
    QColor actionColor{}; ///< invalid: the default for the background
    /// Stays until its action is used or another bar replaces it (the duration is not applied).
    bool persistent = false;
    /// One line, cut with an ellipsis when it does not fit (else the text wraps).
    bool elideText = false;
    /// The bar's object name, for finding it (empty: "snack_bar").
    QString key{};
    /// The action button's object name (empty: "snack_bar_action").
    QString actionKey{};
    int cornerRadius = 8;
    /// A sideways drag past a third of the bar's width dismisses it.
    bool swipeToDismiss = false;
    /// The text label's object name (empty: "snack_bar_text").
    QString textKey{};
    /// The icon and the text stand together in the middle of the bar (a toast).
    bool centerContent = false;
    /// The failure look: white text on `red()`, in light and dark themes alike (it wins over
    /// `background`).
    bool failure = false;

    /// The status colours of snack bars: success, failure and attention.
    static QColor green() { return QColor(0xFF4CAF50); }
    static QColor red() { return QColor(0xFFF44336); }
    static QColor amber() { return QColor(0xFFFF8F00); }
};

/// Shows floating, timed snack bars over the window it covers, one at a time. `showSnackBar`
/// replaces the bar shown at once; `queueSnackBar` lets the new bar wait until the bars shown and
/// waiting before it have ended.
class ScaffoldMessenger : public QWidget {
    Q_OBJECT
public:
    /// Covers `host` (it follows its size); the bar floats at the bottom centre. Display times
    /// run at `timeScale` (the container's `timeScaleProvider`; none: real time). A bar shown
    /// while a dialog dims the window (its barrier, `showDialogBarrier`) floats over that barrier;
    /// while a dialog window opened over the host's window is shown, the bar floats at the bottom
    /// of the topmost such dialog instead, and it moves as dialogs open and close, so that it stays
    /// in sight for its whole time. Showing a bar never moves the keyboard focus.
    explicit ScaffoldMessenger(QWidget* host, const TimeScale* timeScale = nullptr);

    /// Shows `bar` now, in place of the bar shown. Bars waiting in the queue stay queued behind it.
    void showSnackBar(const SnackBar& bar);
    /// Shows `bar` now when no bar is shown and none waits, else after those (first come, first
    /// shown).
    void queueSnackBar(const SnackBar& bar);
    /// Hides the bar shown; the next queued bar, if any, follows once the current work is done.
    void hideCurrentSnackBar();
    /// Bars waiting behind the one shown.
    int queuedCount() const { return int(m_queue.size()); }
    bool isShowing() const;
    QString currentText() const;
    /// The bar shown now (its text, colour and icon), for tests; empty text when none is shown.
    const SnackBar& current() const { return m_current; }
    /// The widget the bar floats over now: the host, its window (over a barrier) or a dialog.
    QWidget* cover() const { return parentWidget(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    /// Moves the messenger into the topmost dialog open over its host's window, else over the
    /// barrier of an open dialog of that window, else back to its host.
    void keepOverBarriers();
    /// Where the bar belongs now (see `keepOverBarriers`).
    QWidget* wantedCover() const;
    /// Moves a shown bar to where it belongs, once the current work is done.
    void scheduleCoverCheck();
    /// Watches the application's windows while a bar is current.
    void watchWindows(bool on);
    void applyStyle();
    void display(const SnackBar& bar);
    /// Shows the first queued bar when no bar is shown.
    void showNextQueued();
    void scheduleNextQueued();
    QPointer<QWidget> m_host;
    QWidget* m_bar = nullptr;
    int m_styleRadius = 8; ///< the radius the style sheet draws (at most half the height)
    /// The sideways drag of a bar that can be swiped away.
    bool m_swiping = false;
    QPoint m_swipeStart;
    int m_swipeDx = 0;
    QScrollArea* m_textArea = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_icon = nullptr;
    QSpacerItem* m_leadSpace = nullptr;
    QSpacerItem* m_trailSpace = nullptr;
    QPushButton* m_action = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void()> m_onAction;
    SnackBar m_current;
    QList<SnackBar> m_queue;
    bool m_nextScheduled = false;
    bool m_coverCheckScheduled = false;
    bool m_watchingWindows = false;
    bool m_active = false; ///< a bar is current (shown, or would be if the window were)
    bool m_heard = false;  ///< the current bar has been shown, so a reader has heard it
    const TimeScale* m_timeScale = nullptr;
};

extern GlobalKey<ScaffoldMessenger> rootScaffoldMessengerKey;

} // namespace kv
