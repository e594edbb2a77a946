#pragma once

#include "core/store_plugin_item.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;

/// Installs a catalogue entry. An entry with a package downloads it first (from the sync server's
/// origin when its address is relative) and unpacks it into its plugin folder. A package that
/// cannot be unpacked (damaged, or with entries leading outside its folder) installs nothing and
/// the person is told; otherwise, whether the download came or not, the entry's plugins are
/// installed, enabled, placed in their default slots and brought to the front there. The success
/// message shows while `context` is still on screen.
QCoro::Task<> installPluginItem(ProviderContainer& container, QPointer<QWidget> context, StorePluginItem item);

/// Asks for confirmation, then uninstalls every plugin of the entry and closes the dialog
/// `context` belongs to. Package folders stay on disk. Answers whether it uninstalled.
QCoro::Task<bool> uninstallPluginItem(ProviderContainer& container, QPointer<QWidget> context, StorePluginItem item);

/// Asks for confirmation, then uninstalls the one plugin `pluginId` and closes the dialog
/// `context` belongs to. Answers whether it uninstalled.
QCoro::Task<bool> uninstallSinglePlugin(ProviderContainer& container, QPointer<QWidget> context, QString pluginId);

} // namespace kv
