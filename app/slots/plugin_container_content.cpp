/*
 * Builds a plugin's screen directly in the given parent, or loose and then wrapped in a scroll
 * container, as the plugin's own scrolling decides.
 */
#include "plugin_container_content.h"

#include "core/plugin_system.h"
#include "slots/auto_scroll_container.h"

#include <QWidget>

namespace kv {

QWidget* buildPluginContainerContent(const KalmoPlugin& plugin, ProviderContainer& container,
                                     QWidget* parent) {
    if (plugin.handlesOwnScroll()) {
        QWidget* content = plugin.build(container, parent);
        // An empty widget replaces a null one, so callers can use the result unchecked.
        return content ? content : new QWidget(parent);
    }
    auto scroll = new AutoScrollContainer(nullptr, parent);
    QWidget* content = plugin.build(container, nullptr);
    scroll->setChild(content ? content : new QWidget);
    return scroll;
}

} // namespace kv
