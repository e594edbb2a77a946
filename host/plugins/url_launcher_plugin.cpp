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
            if (!url.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto"))
                throw PlatformException("invalid_url", "Refusing to open this address");
            co_return QDesktopServices::openUrl(url);
        });
}

} // namespace kv
