/*
 * Stands in for the notification service without showing or scheduling anything: each override
 * appends a line to one shared list, then finishes without waiting. The list therefore gives the
 * order of calls across all methods. Answers come from plain fields, which a test sets before the
 * call that reads them.
 */
#pragma once

#include "services/notification_service.h"

#include <QString>
#include <QStringList>

namespace kv::test {

/// A notification service that records every call as one line ("schedule <end>", "cancel",
/// "clear <cancelPending>", "show <title>", …) and answers as a test sets it.
class RecordingNotificationService : public NotificationService {
public:
    QStringList calls;
    bool enabled = true;
    bool nativeAlarmFired = false;
    /// When set, `showTestNotification` fails with this text.
    QString testNotificationError;

    // The question itself is recorded, so a test that compares the whole list must expect
    // "enabled?" as well.
    QCoro::Task<bool> areNotificationsEnabled() override {
        calls << "enabled?";
        co_return enabled;
    }
    QCoro::Task<bool> hasNativePomodoroAlarmFired(qint64 end) override {
        calls << QStringLiteral("fired? %1").arg(end);
        co_return nativeAlarmFired;
    }
    QCoro::Task<> showTestNotification() override {
        calls << "test";
        // The line "test" is already in the list when this throws; the exception travels in the
        // task and reaches whoever awaits it.
        if (!testNotificationError.isEmpty()) throw std::runtime_error(testNotificationError.toStdString());
        co_return;
    }
    QCoro::Task<> scheduleDelayedTestNotification() override {
        calls << "delayed test";
        co_return;
    }
    QCoro::Task<> requestExactAlarmsPermission() override {
        calls << "exact alarms";
        co_return;
    }
    QCoro::Task<> schedulePomodoroAlarm(qint64 end, QString title, QString) override {
        // The body text is not recorded. An end of 1000 with the title "Focus" gives "schedule
        // 1000 Focus".
        calls << QStringLiteral("schedule %1 %2").arg(end).arg(title);
        co_return;
    }
    QCoro::Task<> cancelPomodoroAlarm() override {
        calls << "cancel";
        co_return;
    }
    QCoro::Task<> clearPomodoroAlarmNotification(bool cancelPending) override {
        calls << QStringLiteral("clear %1").arg(cancelPending ? "true" : "false");
        co_return;
    }
    QCoro::Task<> showNotificationNow(QString title, QString) override {
        calls << QStringLiteral("show %1").arg(title);
        co_return;
    }
    QCoro::Task<> requestPermission() override {
        calls << "permission";
        co_return;
    }
};

} // namespace kv::test
