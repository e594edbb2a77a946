#include <QDesktopServices>
#include <QUrl>

#include "host/plugins/native_plugins.h"
#include "platform/method_channel.h"

namespace kv {

void registerUrlLauncherPlugin(const PluginRegistrar& registrar) {
    registrar.messenger()->setPlatformHandler(
        "kalmo_vessa/url_launcher", [](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            if (method != "launch") throw MissingPluginException("kalmo_vessa/url_launcher", method);
            const QUrl url(args.toMap().value("url").toString());
            const QString scheme = url.scheme().toLower();
            // Only web and mail addresses: a link in a synced note must not start a local program.
            if (!url.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto")) co_return false;
            co_return QDesktopServices::openUrl(url);
        });
}

} // namespace kv
