#pragma once

#include "platform/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kv {

/// Local notifications. This desktop build shows none: every operation completes at once without
/// effect and never throws, which callers rely on. Tests install a recording subclass by
/// overriding `notificationServiceProvider` in their own container.
class NotificationService {
public:
    NotificationService() = default;
    virtual ~NotificationService() = default;
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    virtual QCoro::Task<> init();
    virtual QCoro::Task<bool> areNotificationsEnabled();
    /// Whether the platform's own alarm for the count-down ending at `targetEndMs` has fired.
    virtual QCoro::Task<bool> hasNativePomodoroAlarmFired(qint64 targetEndMs);
    virtual QCoro::Task<> showTestNotification();
    /// A test notification 5 s from now.
    virtual QCoro::Task<> scheduleDelayedTestNotification();
    virtual QCoro::Task<> requestExactAlarmsPermission();
    /// Schedules the focus timer's completion alarm at `targetEndMs`.
    virtual QCoro::Task<> schedulePomodoroAlarm(qint64 targetEndMs, QString title, QString body);
    virtual QCoro::Task<> cancelPomodoroAlarm();
    /// Removes the notification of a completion alarm that has fired; `cancelPending` also drops
    /// the alarm when it has not fired yet.
    virtual QCoro::Task<> clearPomodoroAlarmNotification(bool cancelPending);
    /// Shows a notification at once.
    virtual QCoro::Task<> showNotificationNow(QString title, QString body);
    virtual QCoro::Task<> requestPermission();

    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
};

inline const Provider<NotificationService> notificationServiceProvider{
    "notificationServiceProvider", [](Ref&) { return std::make_unique<NotificationService>(); }};

} // namespace kv
