/*
 * Answers "getLocalTimezone" on the time zone channel with the system time zone id that Qt
 * reports, and throws MissingPluginException for other methods.
 */
#include <QTimeZone>

#include "host/plugins/native_plugins.h"
#include "platform/method_channel.h"

namespace kv {

void registerTimeZonePlugin(const PluginRegistrar& registrar) {
    registrar.messenger()->setPlatformHandler(
        "kalmo_vessa/timezone", [](const QString& method, const QVariant&) -> QCoro::Task<QVariant> {
            if (method == "getLocalTimezone") co_return QString::fromUtf8(QTimeZone::systemTimeZoneId());
            throw MissingPluginException("kalmo_vessa/timezone", method);
        });
}

} // namespace kv
