/*
 * Picks the catalogue entries a browse tab lists, lays out their cards and tells whether an
 * installed plugin runs. The filter yields indices into the caller's list; a card's place depends
 * on its rank among those, not on its catalogue index. Queries must be normalized beforehand.
 */
#include "storefront_rules.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"

#include <QPoint>
#include <algorithm>
#include <cmath>

namespace kv::storefront {

QString normalizeQuery(const QString& text) {
    return text.trimmed().toLower();
}

bool accepts(const StorePluginItem& item, int tab, StoreCategory category, const QString& query) {
    if (item.isPreview) return false;
    const bool isAi = item.categories.contains(StoreCategory::ai);
    // Tabs other than these two pass both checks, so they take AI entries and the rest alike.
    if (tab == plugins && isAi) return false;
    if (tab == aiAgents && !isAi) return false;
    if (category != StoreCategory::all && !item.categories.contains(category)) return false;
    if (query.isEmpty()) return true;
    // Only the fields are lower-cased here; the localized texts are not searched.
    for (const QString* field : {&item.name, &item.description, &item.tagline, &item.author})
        if (field->toLower().contains(query)) return true;
    return false;
}

QList<int> filter(const QList<StorePluginItem>& items, int tab, StoreCategory category, const QString& query) {
    QList<int> out;
    for (int i = 0; i < items.size(); ++i)
        if (accepts(items[i], tab, category, query)) out.append(i);
    return out;
}

Grid Grid::forWidth(int availableWidth, bool wide) {
    Grid g;
    g.columns = wide ? 2 : 1;
    // The gap comes off before dividing: 814 wide in two columns gives (814 - 14) / 2 = 400, and
    // 400 / 2.1 rounds to 190 high.
    const int width = std::max(1, (availableWidth - kSpacing * (g.columns - 1)) / g.columns);
    g.card = QSize(width, std::max(1, int(std::lround(width / (wide ? 2.1 : 1.85)))));
    return g;
}

QPoint Grid::position(int index) const {
    return {(index % columns) * (card.width() + kSpacing), (index / columns) * (card.height() + kSpacing)};
}

int Grid::height(int count) const {
    if (count <= 0) return 0;
    // Rounds up: 5 cards in 2 columns make (5 + 1) / 2 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    return rows * card.height() + (rows - 1) * kSpacing;
}

PluginRunState runState(const PluginState& state, const QString& id) {
    namespace ids = plugin_ids;
    const QStringList& channels = state.workspaceChannels;
    // The notes navigator comes with channel 1, the task navigation with every other channel.
    const bool bound = channels.contains(id) || (id == ids::markdownNav && channels.size() > 1) ||
                       (id == ids::systemNav && !channels.isEmpty());
    return {bound || state.isEnabled(id), bound};
}

} // namespace kv::storefront
