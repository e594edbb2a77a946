/*
 * Looks up the successor of a smart sort mode in its cycle and the name of its icon, as two pure
 * switches that hold no state.
 */
#include "sort_animation_rules.h"

namespace kv {

SmartSortMode SortAnimationRules::next(SmartSortMode mode) {
    switch (mode) {
    case SmartSortMode::smart:
        return SmartSortMode::quick;
    case SmartSortMode::quick:
        return SmartSortMode::oldest;
    case SmartSortMode::oldest:
        return SmartSortMode::timeline;
    case SmartSortMode::timeline:
        return SmartSortMode::smart;
    }
    // Only a value that no case names gets here; it re-enters the cycle at smart.
    return SmartSortMode::smart;
}

QString SortAnimationRules::iconName(SmartSortMode mode) {
    switch (mode) {
    case SmartSortMode::quick:
        return QStringLiteral("bolt");
    case SmartSortMode::oldest:
        return QStringLiteral("history");
    case SmartSortMode::timeline:
        return QStringLiteral("access_time");
    case SmartSortMode::smart:
        break;
    }
    return QStringLiteral("auto_awesome");
}

} // namespace kv
