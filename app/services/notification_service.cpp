/*
 * Completes each notification request without suspending, so an awaiting caller carries on at once
 * with a fixed answer or none. The sole state is the flag set by init(), which no other method
 * here checks, so calls may come in any order.
 */
#include "notification_service.h"

#include <QDateTime>

namespace kv {

QCoro::Task<> NotificationService::init() {
    // A QCoro::Task starts running when called, so the flag is set even before the caller awaits.
    m_initialized = true;
    co_return;
}

QCoro::Task<bool> NotificationService::areNotificationsEnabled() {
    co_return true;
}

QCoro::Task<bool> NotificationService::hasNativePomodoroAlarmFired(qint64) {
    co_return false;
}

QCoro::Task<> NotificationService::showTestNotification() {
    co_return;
}

QCoro::Task<> NotificationService::scheduleDelayedTestNotification() {
    [[maybe_unused]] const qint64 at = QDateTime::currentMSecsSinceEpoch() + 5000;
    co_return;
}

QCoro::Task<> NotificationService::requestExactAlarmsPermission() {
    co_return;
}
QCoro::Task<> NotificationService::schedulePomodoroAlarm(qint64, QString, QString) {
    co_return;
}
QCoro::Task<> NotificationService::cancelPomodoroAlarm() {
    co_return;
}
QCoro::Task<> NotificationService::clearPomodoroAlarmNotification(bool) {
    co_return;
}
QCoro::Task<> NotificationService::showNotificationNow(QString, QString) {
    co_return;
}
QCoro::Task<> NotificationService::requestPermission() {
    co_return;
}

} // namespace kv
