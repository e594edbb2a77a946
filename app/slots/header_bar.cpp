/*
 * Keeps the header's plugin widgets in step with the slot manager and lays them out between the
 * avatar and the inspector button. `refreshPlugins` sorts the plugins into the centre and trailing
 * groups, builds or drops widgets in `m_built`, then repeats the last placement. `place` stores
 * its arguments for that purpose and moves what is already built, so it can run on every animation
 * step. Both look widgets up by plugin id.
 */
#include "header_bar.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "platform/haptics.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "slots/header_avatar_button.h"
#include "widgets/material_icon.h"

#include <QToolButton>

namespace kv {

HeaderBar::HeaderBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName("header_bar");
    m_avatar = new HeaderAvatarButton(container, this);
    m_inspector = new QToolButton(this);
    m_inspector->setObjectName("header_inspector_button");
    m_inspector->setAutoRaise(true);
    m_inspector->setFixedSize(36, 36);
    m_inspector->setIconSize(QSize(20, 20));
    m_inspector->setCursor(Qt::PointingHandCursor);
    connect(m_inspector, &QToolButton::clicked, this, [this] {
        Haptics::lightImpact(this);
        // Read at click time, so a toggle set later takes effect at once.
        if (m_toggleRight) m_toggleRight();
    });
    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { refreshPlugins(); });
    ref.listen(generalSettingsProvider, this, [this] { refreshPlugins(); });
    ref.listen(stringsProvider, this, [this] { refreshInspectorButton(); });
    refreshPlugins();
    refreshInspectorButton();
}

void HeaderBar::setToggles(std::function<void()> toggleLeft, std::function<void()> toggleRight) {
    // The avatar receives this one in `place`, so a new left toggle reaches it with the next
    // placement.
    m_toggleLeft = std::move(toggleLeft);
    m_toggleRight = std::move(toggleRight);
}

QStringList HeaderBar::centreIds() const {
    QStringList out;
    for (const auto& p : m_centre)
        out << p->id();
    return out;
}

QStringList HeaderBar::trailingIds() const {
    QStringList out;
    for (const auto& p : m_trailing)
        out << p->id();
    return out;
}

QWidget* HeaderBar::pluginWidget(const QString& id) const {
    auto it = m_built.constFind(id);
    // Null for an id that was not built, and also when the widget was destroyed elsewhere, since
    // `Built` holds it in a QPointer. Callers must check.
    return it == m_built.constEnd() ? nullptr : it->widget.data();
}

void HeaderBar::refreshPlugins() {
    const PluginState& st = m_container.read(slotManagerProvider).state();
    const bool capsule = m_container.read(generalSettingsProvider).state().showWorkspaceCapsule;
    m_centre.clear();
    m_trailing.clear();
    for (const auto& p : st.pluginsIn(KalmoSlot::header)) {
        // A centred plugin with the capsule setting off joins neither group, so the sweep below
        // deletes its widget and turning the setting on builds it anew. The settings and store
        // entries are left out of the trailing group.
        if (p->centeredInHeader()) {
            if (capsule) m_centre << p;
        } else if (p->id() != plugin_ids::settingsEntry && p->id() != plugin_ids::storeEntry) {
            m_trailing << p;
        }
    }
    QStringList keep;
    for (const auto& list : {m_centre, m_trailing})
        for (const auto& p : list) {
            keep << p->id();
            auto it = m_built.find(p->id());
            // Matching ids are not enough: when another plugin object arrives under the same id,
            // the old widget is deleted and a new one built.
            if (it != m_built.end() && it->widget && it->plugin == p) continue;
            if (it != m_built.end() && it->widget) delete it->widget;
            QWidget* w = p->build(m_container, this);
            if (!w) w = new QWidget(this);
            // A child added to a parent that is already visible stays hidden until shown.
            w->show();
            m_built.insert(p->id(), Built{p, w});
        }
    for (auto it = m_built.begin(); it != m_built.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        delete it->widget;
        // `erase` returns the next entry, so the loop advances here or at `++it`, not in its
        // header.
        it = m_built.erase(it);
    }
    // The width is 0 until the first `place`, so the constructor's refresh builds the widgets
    // without positioning them.
    if (m_windowWidth > 0)
        place(m_geometry, m_windowWidth, m_hasNavigation, m_hasInspector, m_leftOpen, m_rightOpen);
}

void HeaderBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The colour is baked into the icon when it is made, so a new palette needs a new icon.
    if (e->type() == QEvent::PaletteChange) refreshInspectorButton();
}

void HeaderBar::refreshInspectorButton() {
    const AppStrings t = m_container.read(stringsProvider).value();
    const QString tip = m_rightOpen ? t.hideInspector() : t.showInspector();
    m_inspector->setToolTip(tip);
    m_inspector->setAccessibleName(tip);
    const QColor c =
        m_rightOpen ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    m_inspector->setIcon(MaterialIcon::icon("view_sidebar", c, 20));
}

void HeaderBar::place(const SlotLayoutGeometry::Header& g, double windowWidth, bool hasNavigation,
                      bool hasInspector, bool leftOpen, bool rightOpen) {
    m_geometry = g;
    m_windowWidth = windowWidth;
    m_hasNavigation = hasNavigation;
    m_hasInspector = hasInspector;
    m_leftOpen = leftOpen;
    // Positions are measured from the bar's own width, so it must be resized before this call;
    // `windowWidth` is merely stored and marks that a placement has happened.
    const int w = width();
    const int cy = kHeight / 2;

    // Without a navigation panel the avatar gets an empty function, which makes its click do
    // nothing.
    m_avatar->setToggle(hasNavigation ? m_toggleLeft : std::function<void()>());
    m_avatar->setPanelOpen(leftOpen);
    m_avatar->move(int(g.avatarLeft), cy - m_avatar->height() / 2);

    m_inspector->setVisible(hasInspector);
    if (rightOpen != m_rightOpen) {
        // Set before the refresh, which picks the tooltip and colour from it.
        m_rightOpen = rightOpen;
        refreshInspectorButton();
    }
    m_inspector->move(w - int(g.inspectorRightInset) - m_inspector->width(), cy - m_inspector->height() / 2);

    // Trailing group: right edge at 48 + b from the right.
    int x = w - int(g.trailingRightInset);
    // Runs backwards from the right edge, so the last plugin ends up rightmost. With the edge at
    // 940, a gap of 4 and a last widget 30 wide, that one starts at 910 and the next ends at 906.
    for (int i = int(m_trailing.size()) - 1; i >= 0; --i) {
        QWidget* pw = pluginWidget(m_trailing[i]->id());
        if (!pw) continue;
        const QSize s = pw->sizeHint().expandedTo(pw->minimumSizeHint()).boundedTo(QSize(w, kHeight));
        x -= s.width();
        pw->setGeometry(x, cy - s.height() / 2, s.width(), s.height());
        x -= g.trailingGap;
    }

    // Centre group: centred between equal insets, squeezed to the room left when too wide.
    int total = 0;
    QList<QSize> sizes;
    for (const auto& p : m_centre) {
        QWidget* pw = pluginWidget(p->id());
        const QSize s = pw ? pw->sizeHint().boundedTo(QSize(w, kHeight)) : QSize();
        sizes << s;
        total += s.width();
    }
    const int room = std::max(0, w - 2 * int(g.centreInset));
    // Shrinks but never enlarges. With a bar of 600 and insets of 200 the room is 200: widgets of
    // 250 and 150 are halved to 125 and 75 and start at 200, while a single one of 100 keeps its
    // width and starts at 250.
    const double scale = total > room && total > 0 ? double(room) / total : 1.0;
    int cx = int(g.centreInset) + (room - int(total * scale)) / 2;
    for (int i = 0; i < m_centre.size(); ++i) {
        QWidget* pw = pluginWidget(m_centre[i]->id());
        if (!pw) continue;
        const int sw = int(sizes[i].width() * scale);
        pw->setGeometry(cx, cy - sizes[i].height() / 2, sw, sizes[i].height());
        cx += sw;
    }
    // Newly built plugin widgets stack above older siblings; raising the two buttons keeps them
    // visible and clickable where they overlap.
    m_avatar->raise();
    m_inspector->raise();
}

} // namespace kv
