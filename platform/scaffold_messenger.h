#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "global_key.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kv {

class TimeScale;

struct SnackBar {
    QString text;
    int durationMs = 4000;
    QString actionLabel;            ///< empty: no action
    std::function<void()> onAction; ///< called once when the action is pressed
};

/// Shows floating, timed snack bars over the window it covers. Showing one hides the one shown.
class ScaffoldMessenger : public QWidget {
    Q_OBJECT
public:
    /// Covers `host` (it follows its size); the bar floats at the bottom centre. Display times
    /// run at `timeScale` (the container's `timeScaleProvider`; none: real time).
    explicit ScaffoldMessenger(QWidget* host, const TimeScale* timeScale = nullptr);

    void showSnackBar(const SnackBar& bar);
    void hideCurrentSnackBar();
    bool isShowing() const;
    QString currentText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QWidget* m_bar = nullptr;
    QLabel* m_label = nullptr;
    QPushButton* m_action = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void()> m_onAction;
    const TimeScale* m_timeScale = nullptr;
};

extern GlobalKey<ScaffoldMessenger> rootScaffoldMessengerKey;

} // namespace kv
