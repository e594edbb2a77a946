#pragma once

#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>

class QWidget;

namespace kv {

class ProviderContainer;

/// The five screen regions a plugin can occupy. The numeric value is the index stored in the slot
/// configuration and must never change.
enum class KalmoSlot : int {
    navigation = 0,
    workspace = 1,
    inspector = 2,
    header = 3,
    overlay = 4,
};

/// Every slot, in index order.
inline constexpr std::array<KalmoSlot, 5> kAllSlots{
    KalmoSlot::navigation, KalmoSlot::workspace, KalmoSlot::inspector, KalmoSlot::header, KalmoSlot::overlay};

inline int slotIndex(KalmoSlot slot) {
    return static_cast<int>(slot);
}

/// The slot with this index; none outside 0 to 4.
inline std::optional<KalmoSlot> slotFromIndex(qint64 index) {
    if (index < 0 || index > 4) return std::nullopt;
    return static_cast<KalmoSlot>(index);
}

/// The value's name ("navigation" … "overlay").
QString slotName(KalmoSlot slot);
/// The text form: "KalmoSlot." followed by the name.
QString slotText(KalmoSlot slot);

/// The abstract base of every feature plugin. A plugin holds no state and costs nothing to create;
/// the slot manager keeps one immutable object per installed id and shares it between states.
/// The logic library only reads the descriptive operations; `build` and `buildSettings` are called
/// by the screen library alone.
class KalmoPlugin {
public:
    virtual ~KalmoPlugin() = default;

    /// Stable unique id: the key of the configuration, enabled flags, assignments and active tabs.
    virtual QString id() const = 0;
    /// Display name; used for ids that have no localised name of their own.
    virtual QString name() const = 0;
    /// Material icon name (for example "explore"); resolved by the screen library's icon lookup.
    virtual QString icon() const = 0;
    /// The slots the plugin may occupy, in the order the storefront offers them.
    virtual QList<KalmoSlot> allowedSlots() const = 0;
    /// The slot used on install and when the configuration gives none or an invalid one.
    virtual KalmoSlot defaultSlot() const = 0;

    /// The plugin's content for its slot, parented to `parent`. May answer null when the plugin
    /// has no screen in this build (the slot then shows nothing for it).
    virtual QWidget* build(ProviderContainer& container, QWidget* parent) const = 0;
    /// The settings panel the storefront shows, or null for none.
    virtual QWidget* buildSettings(ProviderContainer& container, QWidget* parent) const {
        (void)container;
        (void)parent;
        return nullptr;
    }

    /// In the header slot: true puts the plugin in the centre group, false in the action row.
    virtual bool centeredInHeader() const { return false; }
    /// True: shown as it is; false: wrapped in the auto-scroll container.
    virtual bool handlesOwnScroll() const { return true; }
    /// Core component ("内置" / "Core") rather than an extension.
    virtual bool isCore() const = 0;

    bool allows(KalmoSlot slot) const { return allowedSlots().contains(slot); }
};

using PluginPtr = std::shared_ptr<const KalmoPlugin>;

/// A tool the AI agent can call (services/agent/agent_tool.h).
class AdvancedAgentTool;

/// Implemented by plugins that offer tools to the AI agent; the agent's tool registry collects the
/// tools of every installed plugin that implements it.
class AgentCapablePlugin {
public:
    virtual ~AgentCapablePlugin() = default;
    virtual QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const = 0;
};

} // namespace kv
