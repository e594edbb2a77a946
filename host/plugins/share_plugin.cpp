// The share plugin. This desktop has no share sheet: a shared file is revealed (its folder opens
// in the file manager), a shared text goes to the clipboard, and both answer "success".

#include "app/services/share_channel.h"
#include "host/plugins/native_plugins.h"
#include "platform/method_channel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

namespace kv {

namespace {

QVariant shareFiles(const QVariantMap& args) {
    const QStringList paths = args.value(QStringLiteral("paths")).toStringList();
    if (paths.isEmpty()) throw PlatformException(QStringLiteral("invalid_arguments"), QStringLiteral("No file to share"));
    // Every file is checked before any folder opens.
    QStringList folders;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isAbsolute() || !info.isFile())
            throw PlatformException(QStringLiteral("file_not_found"), QStringLiteral("File not found: ") + path);
        const QString folder = info.absolutePath();
        if (!folders.contains(folder)) folders.append(folder);
    }
    for (const QString& folder : folders) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return QStringLiteral("unavailable");
    }
    return QStringLiteral("success");
}

QVariant shareText(const QVariantMap& args) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return QStringLiteral("unavailable");
    clipboard->setText(args.value(QStringLiteral("text")).toString());
    return QStringLiteral("success");
}

} // namespace

void registerSharePlugin(const PluginRegistrar& registrar) {
    const QString name = QString::fromLatin1(share_channel::kName);
    registrar.messenger()->setPlatformHandler(
        name, [name](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (method == QLatin1String(share_channel::kShareFiles)) co_return shareFiles(arguments.toMap());
            if (method == QLatin1String(share_channel::kShareText)) co_return shareText(arguments.toMap());
            throw MissingPluginException(name, method);
        });
}

} // namespace kv
