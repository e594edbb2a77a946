#pragma once

#include "core/plugin_system.h"
#include "slots/slot_layout_geometry.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;

namespace kv {

class HeaderAvatarButton;

/// The 56 px header above the workspace: the avatar button, the centre group (header plugins
/// that sit in the middle, while the workspace capsule setting is on), the trailing plugins and
/// the inspector button. It follows the panels' animation through `place`, which only moves
/// widgets; plugin screens are built once and kept.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit HeaderBar(ProviderContainer& container, QWidget* parent = nullptr);

    void setToggles(std::function<void()> toggleLeft, std::function<void()> toggleRight);
    /// Positions everything for the current panels; `windowWidth` is W.
    void place(const SlotLayoutGeometry::Header& geometry, double windowWidth, bool hasNavigation,
               bool hasInspector, bool leftOpen, bool rightOpen);

    HeaderAvatarButton* avatarButton() const { return m_avatar; }
    QToolButton* inspectorButton() const { return m_inspector; }
    /// The plugin ids shown in the centre group and in the trailing group, in order.
    QStringList centreIds() const;
    QStringList trailingIds() const;
    QWidget* pluginWidget(const QString& id) const;

protected:
    /// A theme switched while running: the inspector button takes the new colours.
    void changeEvent(QEvent*) override;

private:
    void refreshPlugins();
    void refreshInspectorButton();
    ProviderContainer& m_container;
    HeaderAvatarButton* m_avatar;
    QToolButton* m_inspector;
    std::function<void()> m_toggleLeft, m_toggleRight;
    QList<PluginPtr> m_centre, m_trailing;
    struct Built {
        PluginPtr plugin;
        QPointer<QWidget> widget;
    };
    QHash<QString, Built> m_built;
    bool m_rightOpen = false;
    // The last placement, reapplied when the plugins change.
    SlotLayoutGeometry::Header m_geometry;
    double m_windowWidth = 0;
    bool m_hasNavigation = false, m_hasInspector = false, m_leftOpen = false;
};

} // namespace kv
