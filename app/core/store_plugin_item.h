#pragma once

#include "core/plugin_system.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kv {

/// The extension hub's categories, in the order of its category chips. `all` is a filter value
/// only; no item carries it.
enum class StoreCategory { all, official, writing, productivity, ai, reading, sync };

/// One entry of the plugin store's catalogue: display texts in two languages, presentation data,
/// the plugins the entry installs and the factory that makes them. Immutable once built.
struct StorePluginItem {
    QString id{};
    /// The display name for both languages when the language's own is absent.
    QString name{};
    std::optional<QString> nameZh{};
    std::optional<QString> nameEn{};
    QString tagline{};
    std::optional<QString> taglineZh{};
    QString description{};
    std::optional<QString> descriptionZh{};
    QString author{};
    /// Free form ("0.9.0-preview").
    QString version{};
    /// Material icon name.
    QString icon{};
    /// ARGB.
    quint32 color = 0xFF3B82F6;
    /// At least one; the first is shown on the card.
    QList<StoreCategory> categories{};
    /// A ready label ("1.8k+").
    QString downloads{};
    double rating = 5.0;
    int reviewCount = 0;
    QStringList permissions{};
    std::optional<QStringList> permissionsZh{};
    QStringList features{};
    std::optional<QStringList> featuresZh{};
    /// Memory estimate ("~2.1 MB").
    QString sizeLabel{};
    /// Shown nowhere and never installable.
    bool isPreview = false;
    /// The ids of the plugins the entry installs; empty for previews.
    QStringList pluginIds{};
    /// A fresh list of plugins, one per id of `pluginIds` in that order; empty for previews.
    std::function<QList<PluginPtr>()> createPlugins{};
    /// The package: an absolute address, or a path relative to the sync server's origin.
    std::optional<QString> downloadUrl{};

    QString displayName(bool isZh) const { return (isZh ? nameZh : nameEn).value_or(name); }
    QString displayTagline(bool isZh) const { return isZh ? taglineZh.value_or(tagline) : tagline; }
    QString displayDescription(bool isZh) const {
        return isZh ? descriptionZh.value_or(description) : description;
    }
    QStringList displayPermissions(bool isZh) const {
        return isZh ? permissionsZh.value_or(permissions) : permissions;
    }
    QStringList displayFeatures(bool isZh) const { return isZh ? featuresZh.value_or(features) : features; }
};

} // namespace kv
