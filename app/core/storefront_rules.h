#pragma once

#include "core/store_plugin_item.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace kv {

struct PluginState;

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

/// How the Installed tab shows an installed plugin.
struct PluginRunState {
    /// Shown as running ("Active") rather than disabled.
    bool running = false;
    /// Runs with a workspace channel: the channel's own plugin, or the navigator that comes with
    /// channels (the notes navigator with the notes channel, the task navigation with the others).
    /// The channel switch owns its enabled flag, so no switch of the tab turns it on or off.
    bool channelBound = false;
};

/// Whether plugin `id` runs. The enabled flag says so for most plugins, but not for those bound
/// to a channel: the carousel keeps a page for every channel whichever is in front, and a channel
/// switch turns the flags of the other channels' plugins and navigator off, so their flags only
/// mark the channel in front. Those run while installed.
PluginRunState runState(const PluginState& state, const QString& id);

} // namespace storefront

} // namespace kv
