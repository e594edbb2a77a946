#pragma once

#include "core/store_plugin_item.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace kv {

/// The extension hub's decisions that need no widget: which entries a browse tab lists and how
/// its grid of cards is laid out.
namespace storefront {

/// The hub's tabs, in the order of its tab list.
enum Tab { discover = 0, plugins = 1, themes = 2, aiAgents = 3, installed = 4 };
inline constexpr int kTabCount = 5;

/// Windows at least this wide show the hub as a dialog; narrower ones as a full-window panel.
inline constexpr int kWideFromWidth = 750;
/// Windows narrower than this show no store button in the header.
inline constexpr int kEntryButtonFromWidth = 700;

/// The search field's text as the filter uses it: trimmed and lower-cased.
QString normalizeQuery(const QString& text);

/// Whether browse tab `tab` lists `item` under `category` and the normalized `query`.
bool accepts(const StorePluginItem& item, int tab, StoreCategory category, const QString& query);

/// The indices into `items` of the entries listed, in catalogue order.
QList<int> filter(const QList<StorePluginItem>& items, int tab, StoreCategory category, const QString& query);

/// The grid: two columns on wide windows, one on narrow ones, 14 apart; a card is 2.1 (wide) or
/// 1.85 (narrow) times as wide as high.
struct Grid {
    static constexpr int kSpacing = 14;
    int columns = 1;
    QSize card;

    static Grid forWidth(int availableWidth, bool wide);
    /// Top-left corner of the `index`-th listed card.
    QPoint position(int index) const;
    /// Height of a grid of `count` cards.
    int height(int count) const;
};

} // namespace storefront

} // namespace kv
