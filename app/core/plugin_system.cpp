/*
 * Turns a slot value into its enumerator name, alone or behind a prefix.
 */
#include "plugin_system.h"

namespace kv {

QString slotName(KalmoSlot slot) {
    switch (slot) {
    case KalmoSlot::navigation:
        return QStringLiteral("navigation");
    case KalmoSlot::workspace:
        return QStringLiteral("workspace");
    case KalmoSlot::inspector:
        return QStringLiteral("inspector");
    case KalmoSlot::header:
        return QStringLiteral("header");
    case KalmoSlot::overlay:
        return QStringLiteral("overlay");
    }
    // Reached only by a value that is no enumerator; slotText then gives just the prefix.
    return {};
}

QString slotText(KalmoSlot slot) {
    return QStringLiteral("KalmoSlot.") + slotName(slot);
}

} // namespace kv
