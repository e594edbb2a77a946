#pragma once

#include <qcoro/qcorotask.h>

namespace kv {

/// Local notifications. This desktop build shows none: every operation completes at once without
/// effect and never throws, which callers rely on.
class NotificationService {
public:
    static NotificationService& instance();

    QCoro::Task<> init();
    QCoro::Task<bool> areNotificationsEnabled();
    QCoro::Task<bool> hasNativePomodoroAlarmFired(qint64 targetEndMs);
    QCoro::Task<> showTestNotification();
    QCoro::Task<> scheduleDelayedTestNotification();
    QCoro::Task<> requestExactAlarmsPermission();
    QCoro::Task<> schedulePomodoroAlarm(qint64 targetEndMs);
    QCoro::Task<> cancelPomodoroAlarm();
    QCoro::Task<> requestPermission();

    bool isInitialized() const { return m_initialized; }

private:
    NotificationService() = default;
    bool m_initialized = false;
};

} // namespace kv
