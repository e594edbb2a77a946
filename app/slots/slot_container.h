#pragma once

#include "core/plugin_system.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>

class QStackedWidget;

namespace kv {

class SlotTabStrip;
class WorkspaceCarousel;

/// Shows the plugins the slot manager placed in one slot. No plugin: the placeholder (or nothing).
/// The workspace slot: the workspace channels as the pages of one carousel. One plugin: its content, with the
/// trailing button floating over its top-right corner. The overlay slot: every plugin as a floating window.
/// Several plugins: a tab strip over the active plugin's content.
///
/// A plugin's content is built once and kept while the plugin stays in the slot, so a state
/// change (another active tab, a reorder, a language switch) never rebuilds a screen.
class SlotContainer : public QWidget {
    Q_OBJECT
public:
    enum class Mode { empty, workspace, single, overlay, tabs };
    /// When a plugin's content is built: at once, or once the container is shown (a side panel
    /// that starts closed builds its screen when it first opens).
    enum class Build { now, whenShown };

    SlotContainer(ProviderContainer& container, KalmoSlot slot, QWidget* placeholder = nullptr,
                  QWidget* trailingButton = nullptr, QWidget* parent = nullptr, Build build = Build::now);
    ~SlotContainer() override;

    KalmoSlot slot() const { return m_slot; }
    Mode mode() const { return m_mode; }
    SlotTabStrip* tabStrip() const { return m_strip; }
    /// The workspace slot's carousel, once the slot has shown channels.
    WorkspaceCarousel* carousel() const { return m_carousel; }
    /// The plugin shown in front (tabs, single and workspace modes), or empty.
    QString activePluginId() const { return m_activeId; }
    /// The content built for a plugin, if any.
    QWidget* contentFor(const QString& id) const;

    /// Hides the trailing button while false (the layout's pin exists on wide windows only).
    void setTrailingButtonEnabled(bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void onTabDropped(int oldIndex, int insertionIndex);
    QWidget* ensureContent(const PluginPtr& plugin);
    void dropContentExcept(const QStringList& keep);
    void refreshOverlay(const QList<PluginPtr>& plugins);
    void updateOverlayMask();
    void placeTrailingButton();

    ProviderContainer& m_container;
    KalmoSlot m_slot;
    Build m_build = Build::now;
    /// The active plugin's content waits for the container to be shown.
    bool m_buildPending = false;
    Mode m_mode = Mode::empty;
    QString m_activeId;
    QStringList m_slotIds;
    QPointer<QWidget> m_placeholder;
    QPointer<QWidget> m_trailing;
    bool m_trailingEnabled = true;
    SlotTabStrip* m_strip = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_blank = nullptr;
    QWidget* m_overlayLayer = nullptr;
    WorkspaceCarousel* m_carousel = nullptr;

    struct Built {
        PluginPtr plugin;
        QPointer<QWidget> widget;
    };
    QHash<QString, Built> m_contents;
};

} // namespace kv
