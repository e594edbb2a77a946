#pragma once

#include "core/plugin_system.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {

/// One item of the plugin store's catalogue. An item installs one or more plugins.
struct StorePluginItem {
    QString id;
    QString name;
    /// Material icon name.
    QString icon;
    /// The slot the item asks for, as text: "workspace", "navigation", "header", "overlay" (any
    /// case); anything else means the inspector.
    QString slot;
    /// The ids of the plugins the item installs.
    QStringList pluginIds;
    /// Makes the plugins to install; empty when the item cannot be installed.
    std::function<QList<PluginPtr>()> createPlugins;
};

} // namespace kv
