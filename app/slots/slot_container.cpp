/*
 * Shows the plugins of one slot in the form that the slot and their number call for: a placeholder
 * or nothing, one screen, tabs, the workspace carousel or floating windows. The slot manager holds
 * the state: a tab clicked or dropped only calls the manager, and its change notice runs
 * `refresh`, which works out the mode, the visible parts and the trailing button anew. Outside the
 * workspace, built screens are kept in `m_contents` by plugin id and reused while the same plugin
 * object stays in the slot. For the overlay slot, a mask follows the windows so that the area
 * between them lets the pointer through.
 */
#include "slot_container.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "plugins/copilot/floating_copilot_view.h"
#include "providers/strings_provider.h"
#include "slots/overlay_window.h"
#include "slots/plugin_container_content.h"
#include "slots/plugin_display_name.h"
#include "slots/slot_tab_reorder.h"
#include "slots/slot_tab_strip.h"
#include "slots/workspace_carousel.h"
#include "widgets/material_icon.h"

#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kv {

SlotContainer::SlotContainer(ProviderContainer& container, KalmoSlot slot, QWidget* placeholder,
                             QWidget* trailingButton, QWidget* parent, Build build)
    : QWidget(parent), m_container(container), m_slot(slot), m_build(build), m_placeholder(placeholder),
      m_trailing(trailingButton) {
    setObjectName("slot_container_" + slotName(slot));
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_strip = new SlotTabStrip(container.read(dragArbiterProvider), this);
    m_strip->hide();
    lay->addWidget(m_strip);
    m_stack = new QStackedWidget(this);
    // The page the stack shows while the building of the real screen is put off.
    m_blank = new QWidget(m_stack);
    m_stack->addWidget(m_blank);
    lay->addWidget(m_stack, 1);
    // The placeholder and the trailing button get a parent here, so the container owns them from
    // now on.
    if (m_placeholder) {
        m_placeholder->setParent(this);
        lay->addWidget(m_placeholder, 1);
    }
    if (m_trailing) m_trailing->setParent(this);
    // Only the overlay slot has this layer; elsewhere the pointer stays null, and code shared by
    // all slots tests it first.
    if (slot == KalmoSlot::overlay) {
        m_overlayLayer = new QWidget(this);
        m_overlayLayer->setObjectName("overlay_layer");
        lay->addWidget(m_overlayLayer, 1);
    }

    // Only tells the manager. The strip and the stack switch when the manager's change runs
    // `refresh`.
    connect(m_strip, &SlotTabStrip::tabActivated, this,
            [this](const QString& id) { m_container.read(slotManagerProvider).setActiveTab(m_slot, id); });
    connect(m_strip, &SlotTabStrip::tabDropped, this, &SlotContainer::onTabDropped);

    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { refresh(); });
    ref.listen(stringsProvider, this, [this] { refresh(); });
    refresh();
}

SlotContainer::~SlotContainer() = default;

// Null when nothing is built yet, as while a build is pending. For an overlay plugin this is its
// content, not the window frame around it.
QWidget* SlotContainer::contentFor(const QString& id) const {
    if (m_slot == KalmoSlot::workspace) return m_carousel ? m_carousel->pageFor(id) : nullptr;
    auto it = m_contents.constFind(id);
    return it == m_contents.constEnd() ? nullptr : it->widget.data();
}

// Makes up for a build put off while hidden: the widget already counts as visible here, so
// `refresh` now builds the screen.
void SlotContainer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_buildPending) refresh();
}

QWidget* SlotContainer::ensureContent(const PluginPtr& plugin) {
    auto it = m_contents.find(plugin->id());
    // A screen is reused only while the very same plugin object stands behind the id. Another
    // object under that id gets a new screen, and the old one is deleted first.
    if (it != m_contents.end() && it->widget && it->plugin == plugin) return it->widget;
    if (it != m_contents.end() && it->widget) delete it->widget;
    // Made inside the page stack it goes into: moved there afterwards, the whole screen would be
    // styled a second time. An overlay's content goes into a window frame of its own later.
    QWidget* content =
        buildPluginContainerContent(*plugin, m_container, m_slot == KalmoSlot::overlay ? nullptr : m_stack);
    // A name the plugin gave its screen is kept. The name made up here is the one by which
    // `resizeEvent` looks for the copilot.
    content->setObjectName(content->objectName().isEmpty() ? "slot_content_" + plugin->id()
                                                           : content->objectName());
    m_contents.insert(plugin->id(), Built{plugin, content});
    if (m_slot != KalmoSlot::overlay) m_stack->addWidget(content);
    return content;
}

// An entry whose widget was deleted elsewhere is removed too, even if its id is in `keep`, so that
// the next use builds it again.
void SlotContainer::dropContentExcept(const QStringList& keep) {
    for (auto it = m_contents.begin(); it != m_contents.end();) {
        if (keep.contains(it.key()) && it->widget) {
            ++it;
            continue;
        }
        if (it->widget) {
            // Overlay contents sit inside their window frame: remove the frame with them.
            QWidget* doomed = m_slot == KalmoSlot::overlay && it->widget->parentWidget() != m_overlayLayer
                                  ? it->widget->parentWidget()
                                  : it->widget.data();
            // The copilot has no frame: its parent is the layer itself, which has to stay, so
            // there only the content goes.
            delete doomed;
        }
        it = m_contents.erase(it);
    }
}

void SlotContainer::refresh() {
    const PluginState& st = m_container.read(slotManagerProvider).state();
    const AppStrings texts = m_container.read(stringsProvider).value();
    const QList<PluginPtr> plugins = st.pluginsIn(m_slot);
    // Holds the ids in the order of the tabs; `onTabDropped` passes the list on together with the
    // tab indexes.
    m_slotIds.clear();
    for (const auto& p : plugins)
        m_slotIds << p->id();

    // The workspace carousel also stays while the active channel has no installed plugin: its page
    // shows the card that leads to the extension hub, rather than leaving the workspace blank.
    const bool channelWithoutPlugin = m_slot == KalmoSlot::workspace && st.activeChannelIndex >= 0 &&
                                      st.activeChannelIndex < st.workspaceChannels.size() &&
                                      !st.plugin(st.workspaceChannels[st.activeChannelIndex]);
    // The workspace and overlay slots keep their form whatever the number of plugins, once there
    // is something to show. In the others, one plugin gives `single` and two or more give `tabs`.
    Mode mode;
    if (plugins.isEmpty() && !channelWithoutPlugin)
        mode = Mode::empty;
    else if (m_slot == KalmoSlot::workspace)
        mode = Mode::workspace;
    else if (m_slot == KalmoSlot::overlay)
        mode = Mode::overlay;
    else if (plugins.size() == 1)
        mode = Mode::single;
    else
        mode = Mode::tabs;
    m_mode = mode;

    if (m_placeholder) m_placeholder->setVisible(mode == Mode::empty);
    m_strip->setVisible(mode == Mode::tabs);
    m_stack->setVisible(mode == Mode::single || mode == Mode::tabs);
    // Made the first time the workspace has something to show, right after the stack in the
    // layout; from then on it is only shown or hidden.
    if (mode == Mode::workspace && !m_carousel) {
        m_carousel = new WorkspaceCarousel(m_container, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_stack) + 1, m_carousel, 1);
    }
    if (m_carousel) m_carousel->setVisible(mode == Mode::workspace);
    if (m_overlayLayer) m_overlayLayer->setVisible(mode == Mode::overlay);

    // An empty overlay layer covers the whole layout: it must let the pointer through.
    if (m_slot == KalmoSlot::overlay) {
        setAttribute(Qt::WA_TransparentForMouseEvents, mode == Mode::empty);
        // Drops the mask of the last windows, since `updateOverlayMask` does nothing outside the
        // overlay mode.
        if (mode == Mode::empty) clearMask();
    }

    // Stays empty in the empty and overlay modes, which have no single active plugin.
    m_activeId.clear();
    switch (mode) {
    case Mode::empty:
        dropContentExcept({});
        break;
    case Mode::overlay:
        refreshOverlay(plugins);
        break;
    case Mode::workspace: {
        // The carousel keeps the channel screens itself.
        const int index = st.activeChannelIndex;
        if (index >= 0 && index < st.workspaceChannels.size()) m_activeId = st.workspaceChannels[index];
        dropContentExcept({});
        break;
    }
    case Mode::single:
    case Mode::tabs: {
        dropContentExcept(m_slotIds);
        // The stored tab counts only if its plugin is in this slot. With plugins a and b and a
        // stored tab c, a is shown.
        PluginPtr active = plugins.first();
        if (auto tab = st.activeTabs.value(m_slot))
            for (const auto& p : plugins)
                if (p->id() == *tab) active = p;
        m_activeId = active->id();
        const bool built = m_contents.value(active->id()).widget && m_contents.value(active->id()).plugin == active;
        // Only a missing screen is put off. One already built for this plugin is switched to even
        // while the container is hidden, as that costs little.
        m_buildPending = m_build == Build::whenShown && !isVisible() && !built;
        m_stack->setCurrentWidget(m_buildPending ? m_blank : ensureContent(active));
        if (mode == Mode::tabs) {
            QList<SlotTabInfo> tabs;
            for (const auto& p : plugins)
                tabs.append({p->id(), p->icon(), getPluginDisplayName(*p, texts)});
            m_strip->setTabs(tabs, m_activeId, plugins.size() <= 2);
        }
        break;
    }
    }
    // Comes after the mode is settled, because the mode decides whether the button sits in the
    // strip or over the content.
    placeTrailingButton();
    // The size hints depend on the mode, so the layout around has to ask for them again.
    updateGeometry();
}

// Windows that already stand for the same plugin object are left alone, so a refresh does not
// build their content again.
void SlotContainer::refreshOverlay(const QList<PluginPtr>& plugins) {
    dropContentExcept(m_slotIds);
    for (const auto& p : plugins) {
        if (auto it = m_contents.constFind(p->id());
            it != m_contents.constEnd() && it->widget && it->plugin == p)
            continue;
        if (p->id() == plugin_ids::floatingCopilot) {
            // The copilot positions itself in the layer.
            QWidget* content = ensureContent(p);
            content->setParent(m_overlayLayer);
            // The copilot covers the whole layer, so its hit region, not its geometry, goes into
            // the mask.
            content->setGeometry(m_overlayLayer->rect());
            // Only its bubble or panel takes the pointer, wherever they are moved.
            if (auto copilot = qobject_cast<FloatingCopilotView*>(content))
                connect(copilot, &FloatingCopilotView::hitRegionChanged, this, &SlotContainer::updateOverlayMask);
            // Giving a widget a parent leaves it hidden, so it has to be shown explicitly.
            content->show();
            continue;
        }
        auto window = new OverlayWindow(m_container, p, m_overlayLayer);
        // A window moves and resizes on every pointer step: the region that takes the pointer
        // (and that the container draws) follows each of its new geometries, not the stored
        // rectangle, which changes before the window has moved.
        window->installEventFilter(this);
        // The content is stored, not the window; the frame is found through the content's parent
        // when it has to be raised or deleted.
        m_contents.insert(p->id(), Built{p, window->content()});
        window->show();
    }
    // Later plugins are on top.
    for (const auto& p : plugins)
        if (QWidget* w = contentFor(p->id()))
            (w->parentWidget() == m_overlayLayer ? w : w->parentWidget())->raise();
    updateOverlayMask();
}

void SlotContainer::updateOverlayMask() {
    if (m_mode != Mode::overlay) return;
    // Only the windows and the copilot's own parts take the pointer; the rest of the layer lets
    // it through.
    QRegion mask;
    // The mask counts in the container's coordinates, so each child's geometry is shifted by the
    // layer's position. The copilot's region starts from its own corner and needs the child's
    // position as well.
    for (QWidget* child : m_overlayLayer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden()) continue;
        if (auto copilot = qobject_cast<FloatingCopilotView*>(child))
            mask += copilot->hitRegion().translated(child->pos() + m_overlayLayer->pos());
        else
            mask += child->geometry().translated(m_overlayLayer->pos());
    }
    // For Qt an empty region means no mask at all, and the container would then take the pointer
    // everywhere. A single pixel stands for "nothing".
    setMask(mask.isEmpty() ? QRegion(0, 0, 1, 1) : mask);
}

// Only watches: the event goes on to the window, whose geometry is already the new one when a move
// or resize arrives.
bool SlotContainer::eventFilter(QObject* watched, QEvent* event) {
    if (m_overlayLayer && watched->parent() == m_overlayLayer) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            updateOverlayMask();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// With tabs the strip holds the button. Otherwise it is a child of the container laid over the
// content's top right corner, and it shows only beside a single plugin.
void SlotContainer::placeTrailingButton() {
    if (!m_trailing) return;
    if (m_mode == Mode::tabs) {
        if (m_trailing->parentWidget() != m_strip) m_strip->setTrailingButton(m_trailing);
        m_trailing->setVisible(m_trailingEnabled);
        return;
    }
    if (m_trailing->parentWidget() != this) {
        // The strip gives the button up before the container takes it back. The new parent hides
        // it, so its visibility is set again below.
        m_strip->setTrailingButton(nullptr);
        m_trailing->setParent(this);
    }
    m_trailing->setVisible(m_trailingEnabled && m_mode == Mode::single);
    // The hint is kept within the button's limits, so a button fixed at 32 by 32 stays that size.
    // In a container 300 wide its left edge is at 300 - 8 - 32 = 260.
    const QSize s =
        m_trailing->sizeHint().expandedTo(m_trailing->minimumSize()).boundedTo(m_trailing->maximumSize());
    m_trailing->setGeometry(width() - 8 - s.width(), 8, s.width(), s.height());
    // It overlaps the page below and would be covered if it were not on top.
    m_trailing->raise();
}

// The flag is remembered in every mode, so it also holds when a later `refresh` changes the mode.
void SlotContainer::setTrailingButtonEnabled(bool enabled) {
    if (enabled == m_trailingEnabled) return;
    m_trailingEnabled = enabled;
    placeTrailingButton();
}

// The button and the copilot stand outside any layout, so both are placed by hand at each new
// size, and the mask follows.
void SlotContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeTrailingButton();
    if (m_mode == Mode::overlay) {
        for (QWidget* child : m_overlayLayer->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->objectName() == "slot_content_" + plugin_ids::floatingCopilot)
                child->setGeometry(rect());
        updateOverlayMask();
    }
}

// The tab indexes count only this slot's plugins, while the manager orders all installed ones;
// `reorderForTabDrop` turns one into the other. Without a result nothing moves.
void SlotContainer::onTabDropped(int oldIndex, int insertionIndex) {
    auto& manager = m_container.read(slotManagerProvider);
    QStringList installed;
    for (const auto& p : manager.state().installedPlugins)
        installed << p->id();
    if (auto move = reorderForTabDrop(m_slotIds, oldIndex, insertionIndex, installed))
        manager.reorderPlugin(move->first, move->second);
}

// An empty slot without a placeholder asks for no room.
QSize SlotContainer::sizeHint() const {
    if (m_mode == Mode::empty && !m_placeholder) return {0, 0};
    return QWidget::sizeHint();
}

// The minimum has to be zero as well, or a layout would still keep room for the empty slot.
QSize SlotContainer::minimumSizeHint() const {
    if (m_mode == Mode::empty && !m_placeholder) return {0, 0};
    return QWidget::minimumSizeHint();
}

} // namespace kv
