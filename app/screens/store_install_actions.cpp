/*
 * Installs store entries and uninstalls them, either a whole entry or one plugin, and reports the
 * result in snack bars. Installing first fetches and unpacks the entry's package when it has an
 * address; the resulting `PackageOutcome` decides whether the slot manager is then given the
 * plugins. Both uninstall paths ask for confirmation, change the slot manager only after a yes,
 * and close the dialog they were started from. The coroutines take the widget as a `QPointer`
 * because it may be destroyed while they are suspended, whereas `container` is a plain reference
 * and must outlive them.
 */
#include "store_install_actions.h"

#include "core/marketplace_plugin.h"
#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "platform/dialogs.h"
#include "platform/failure_bar.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "services/zip_plugin_service.h"
#include "utils/file_failure_text.h"
#include "slots/plugin_display_name.h"
#include "widgets/material_icon.h"

#include <QDebug>
#include <QDialog>

namespace kv {

namespace {

// Goes through the root messenger, not a widget, so the bar does not depend on the dialog that
// started the action. Without a messenger the text is dropped silently.
void showBar(const QString& text, int durationMs, bool withCheck) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = durationMs;
    if (withCheck) bar.icon = MaterialIcon::icon(QStringLiteral("check_circle"), SnackBar::green(), 20);
    messenger->showSnackBar(bar);
}

// False for a destroyed widget as well as a hidden one, including one whose parent is hidden.
bool onScreen(const QPointer<QWidget>& w) {
    return w && w->isVisible();
}

// Climbs from `context` itself through its parents to the nearest `QDialog` and accepts that one.
// A destroyed widget, or one outside a dialog, leaves everything as it is.
void closeDialogOf(const QPointer<QWidget>& context) {
    if (!context) return;
    QWidget* w = context;
    while (w && !qobject_cast<QDialog*>(w)) w = w->parentWidget();
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->accept();
}

/// What became of an entry's package.
struct PackageOutcome {
    enum Kind {
        unpacked,
        unavailable, ///< not downloaded (no answer, another status): the entry installs without it
        refused,     ///< downloaded, but damaged or unsafe: nothing was installed
        notWritten,  ///< sound, but the disk did not take it (`writeError`): nothing was installed
    } kind = unpacked;
    int writeError = 0;
};

// `item.downloadUrl` must be set, as it is dereferenced unchecked. `item` is held by reference
// across the suspensions, so the caller has to keep it alive until the task ends, which
// `installPluginItem` does by awaiting it.
QCoro::Task<PackageOutcome> downloadPackage(ProviderContainer& container, const StorePluginItem& item) {
    ZipPluginService::Unpacking unpacked;
    try {
        const QString address = packageAddress(*item.downloadUrl, container.read(syncBaseUrlProvider).state());
        auto request = storeGet(container, address, ZipPluginService::kMaxPackageBytes);
        const StoreResponse response = co_await std::move(request);
        // Only 200 counts: a 404 or a 204 gives `unavailable`, and the entry is still installed.
        if (response.status != 200) co_return PackageOutcome{PackageOutcome::unavailable};
        auto extraction = container.read(zipPluginServiceProvider).unpack(item.id, response.body);
        unpacked = co_await std::move(extraction);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[StorefrontDialog] Error downloading plugin zip:" << QString::fromUtf8(e.what());
        co_return PackageOutcome{PackageOutcome::unavailable};
    }
    // The order decides the outcome: a folder means success, otherwise a nonzero `writeError`
    // means the disk failed, and no folder with `writeError` 0 means the package itself was
    // refused.
    if (unpacked.folder) co_return PackageOutcome{PackageOutcome::unpacked};
    if (unpacked.writeError) co_return PackageOutcome{PackageOutcome::notWritten, unpacked.writeError};
    co_return PackageOutcome{PackageOutcome::refused};
}

/// Why a sound package was not written, in the person's words: a full disk is named as such.
QString notWrittenText(const AppStrings& strings, int error) {
    // An error code with no known kind is worded as a general write failure.
    const FileFailure::Kind kind = FileFailure::kindOfError(error).value_or(FileFailure::Kind::write);
    const QString reason = kind == FileFailure::Kind::diskFull ? strings.settingsDiskFullReason()
                                                               : fileFailureReason(strings, kind);
    return (strings.isZh() ? QStringLiteral("插件未安装：") : QStringLiteral("The plugin was not installed: ")) +
           reason;
}

} // namespace

// `context` and `item` are taken by value so that the coroutine owns its copies while suspended.
QCoro::Task<> installPluginItem(ProviderContainer& container, QPointer<QWidget> context, StorePluginItem item) {
    // An entry that cannot create plugins ends here, before any download or message.
    if (!item.createPlugins) co_return;
    const bool isZh = container.read(stringsProvider).value().isZh();
    const QString name = item.displayName(isZh);
    if (item.downloadUrl && !item.downloadUrl->isEmpty()) {
        showBar(container.read(stringsProvider).value().storeDownloading(name), 1000, false);
        auto download = downloadPackage(container, item);
        const PackageOutcome outcome = co_await std::move(download);
        if (outcome.kind == PackageOutcome::refused) {
            // The entry stays not added; the reason in English is in the log.
            showRootFailureBar(container.read(stringsProvider).value().storePackageRefused());
            co_return;
        }
        if (outcome.kind == PackageOutcome::notWritten) {
            showRootFailureBar(notWrittenText(container.read(stringsProvider).value(), outcome.writeError));
            co_return;
        }
    }
    // Reached without a package address, after a successful unpacking, and also after
    // `unavailable`. Leaving the page during the download does not cancel the installation, only
    // the success bar.
    container.read(slotManagerProvider).installPlugins(item.createPlugins());
    if (onScreen(context)) showBar(container.read(stringsProvider).value().storeEnabledInWorkspace(name), 4000, true);
}

// Yields true only once the plugins were removed; a declined dialog yields false and changes
// nothing.
QCoro::Task<bool> uninstallPluginItem(ProviderContainer& container, QPointer<QWidget> context, StorePluginItem item) {
    const AppStrings texts = container.read(stringsProvider).value();
    const QString name = item.displayName(texts.isZh());
    ConfirmOptions options{texts.storeUninstallTitle(name), texts.storeUninstallEntryMessage(), texts.storeUninstall(),
                           texts.cancel(), true};
    auto asking = showConfirmDialog(context, std::move(options));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed) co_return false;
    container.read(slotManagerProvider).uninstallPlugins(item.pluginIds);
    closeDialogOf(context);
    // The strings are read again because the language may have changed while the dialog was open;
    // `name` keeps the earlier wording.
    showBar(container.read(stringsProvider).value().storeEntryUninstalled(name), 4000, false);
    co_return true;
}

QCoro::Task<bool> uninstallSinglePlugin(ProviderContainer& container, QPointer<QWidget> context, QString pluginId) {
    const AppStrings texts = container.read(stringsProvider).value();
    // The plugin is looked up before asking, since its display name is needed for the question and
    // for the bar after removal. An unknown id yields false without a dialog.
    const PluginPtr plugin = container.read(slotManagerProvider).state().plugin(pluginId);
    if (!plugin) co_return false;
    const QString name = getPluginDisplayName(*plugin, texts);
    ConfirmOptions options{texts.storeUninstallTitle(name), texts.storeUninstallPluginMessage(),
                           texts.storeConfirmUninstall(), texts.cancel(), true};
    auto asking = showConfirmDialog(context, std::move(options));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed) co_return false;
    closeDialogOf(context);
    container.read(slotManagerProvider).uninstallPlugins({pluginId});
    showBar(container.read(stringsProvider).value().storePluginUninstalled(name), 4000, false);
    co_return true;
}

} // namespace kv
