/*
 * Builds the hub's list of installed plugins and the window for a single plugin, both drawn from
 * the slot manager's state and the current texts. Neither patches its widgets: a change heard
 * through the listeners makes rebuild() assemble a new body and hand it to swapBody() in place of
 * the old one. Clicks travel the other way, as calls on the slot manager with a plugin id, and the
 * picture follows when the listener fires. Since widgets are replaced so often, handlers capture
 * ids and guarded pointers by value, and the list finds its keyboard focus again through object
 * names that stay the same from one body to the next.
 */
#include "installed_plugins_tab.h"

#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "core/storefront_rules.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "providers/strings_provider.h"
#include "screens/store_install_actions.h"
#include "screens/store_widgets.h"
#include "slots/plugin_display_name.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"
#include "widgets/toggle_switch.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using namespace store_ui;
using PluginRow = ClickableFrame;

// Scans the catalogue in order and returns a copy of the first item that lists the plugin among
// its ids or carries that id itself. A plugin without an entry gives nullopt, for which the
// details window has substitute texts, so callers must test the result before using it.
std::optional<StorePluginItem> catalogueEntry(ProviderContainer& container, const QString& pluginId) {
    for (const auto& item : container.read(storeCatalogProvider).items())
        if (item.pluginIds.contains(pluginId) || item.id == pluginId) return item;
    return std::nullopt;
}

/// The plugin rows under `body`, in list order.
QList<QWidget*> installedRows(const QWidget* body) {
    // Rows are recognised by the property buildRow() sets, not by their type or depth, because
    // they sit several levels down inside the list's scroll area. The search is recursive, yet the
    // divider lines and the controls within a row lack the property and are skipped, so an index
    // here counts plugins only.
    QList<QWidget*> rows;
    for (QWidget* w : body->findChildren<QWidget*>())
        if (w->property("kvInstalledRow").toBool()) rows << w;
    return rows;
}

} // namespace

// ---- InstalledPluginsTab ----

InstalledPluginsTab::InstalledPluginsTab(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("installed_plugins_tab"));
    ensureAccessibleRoles();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    Ref ref(container);
    // Both listeners lead to the same full rebuild, as a row mixes plugin state with translated
    // text. The direct call after them builds the first body.
    ref.listen(slotManagerProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] { rebuild(); });
    rebuild();
}

void InstalledPluginsTab::setFilter(int filter) {
    // Values outside the three filters are ignored, so m_filter can index the pills without a
    // further check. Asking for the filter already shown returns too, sparing a rebuild that would
    // change nothing.
    if (filter < all || filter > extensions || filter == m_filter) return;
    m_filter = filter;
    rebuild();
}

void InstalledPluginsTab::rebuild() {
    // The row holding the focus of the hub's window (also while a dialog of it, the plugin
    // window, is in front); the list keeps its place as the body is swapped.
    int focusedRow = -1;
    // Taken down before the swap, while the old widgets still exist. With the focus on the
    // settings button of the third row, focusedRow becomes 2 and focusedName is
    // "installed_settings_" plus that plugin's id. With the focus on a filter pill only the name
    // is set and focusedRow stays -1.
    QString focusedName;
    if (m_body) {
        QWidget* focus = window()->focusWidget();
        if (focus && m_body->isAncestorOf(focus)) {
            focusedName = focus->objectName();
            const QList<QWidget*> rows = installedRows(m_body);
            for (int i = 0; i < rows.size(); ++i)
                if (rows[i] == focus || rows[i]->isAncestorOf(focus)) focusedRow = i;
        }
    }
    const AppStrings texts = m_container.read(stringsProvider).value();
    const PluginState& state = m_container.read(slotManagerProvider).state();
    // The split is made whatever the filter is, since the pills show the size of every group even
    // while one group is listed.
    QList<PluginPtr> core;
    QList<PluginPtr> ext;
    for (const auto& p : state.installedPlugins) (p->isCore() ? core : ext).append(p);
    // Binds to one of three existing lists without copying it. The enumerator is written with its
    // class name because the local list `core` hides it here; `extensions` has no such clash.
    const QList<PluginPtr>& shown = m_filter == InstalledPluginsTab::core ? core
                                    : m_filter == extensions              ? ext
                                                                          : state.installedPlugins;

    // The new body is put together completely beside the old one, which stays in the layout until
    // swapBody() near the end.
    auto* body = new QWidget(this);
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(10);

    auto* head = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(text(texts.storeManagePlugins(), body, 18, true));
    QLabel* subtitle = muted(texts.storeManageSubtitle(), body, 12);
    // An ignored width lets the subtitle shrink below its text, so a long translation does not set
    // the minimum width of the whole tab.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(subtitle);
    head->addLayout(titles, 1);
    // Counts all installed plugins, not just the ones passing the filter.
    QLabel* counter = text(texts.storeInstalledCount(int(state.installedPlugins.size())), body, 13, true);
    counter->setObjectName(QStringLiteral("installed_counter"));
    head->addWidget(counter, 0, Qt::AlignTop);
    lay->addLayout(head);

    // The pills have a scroll area of their own, so in a narrow window they scroll sideways and do
    // not widen the tab.
    auto* pills = new QScrollArea(body);
    pills->setFrameShape(QFrame::NoFrame);
    pills->setFocusPolicy(Qt::NoFocus);
    pills->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pills->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pills->setWidgetResizable(true);
    auto* pillRow = new QWidget;
    auto* pillLay = new QHBoxLayout(pillRow);
    pillLay->setContentsMargins(0, 0, 0, 0);
    pillLay->setSpacing(8);
    // The order must match the Filter enum, because the loop index serves as label position,
    // object name and filter value alike. The third label has i = 2, is named "installed_filter_2"
    // and calls setFilter(2), which is `extensions`.
    const QStringList labels{texts.storeFilterAll(int(state.installedPlugins.size())),
                             texts.storeFilterCore(int(core.size())), texts.storeFilterExtensions(int(ext.size()))};
    QList<QAbstractButton*> pillButtons;
    for (int i = 0; i < labels.size(); ++i) {
        auto* pill = new QPushButton(labels[i], pillRow);
        pillButtons << pill;
        pill->setObjectName(QStringLiteral("installed_filter_%1").arg(i));
        pill->setCheckable(true);
        // One filter of three: radio buttons to a reader, the shown one checked.
        setAccessibleRole(pill, int(QAccessible::RadioButton));
        setButtonChecked(pill, i == m_filter);
        const bool on = i == m_filter;
        const QColor ink = palette().color(QPalette::WindowText);
        // Both looks share the second part, which reserves a 2 px transparent border. Focus merely
        // colours that border; adding it on focus would make the pill grow and push its neighbours
        // along.
        pill->setStyleSheet(
            (on ? QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                 "border-radius: 14px; padding: 3px 12px; }")
                      .arg(kBlue.name())
                : QStringLiteral("QPushButton { background: %1; border-radius: 14px; "
                                 "padding: 3px 12px; }")
                      .arg(translucent(ink, 18))) +
            QStringLiteral("QPushButton { border: 2px solid transparent; }"
                           "QPushButton:focus { border-color: %1; }")
                .arg(translucent(ink, 170)));
        // The click replaces the whole body, this pill included, so the handler carries just the
        // index and touches no pill. The new pill has the same object name, which is how the
        // keyboard focus gets back to it.
        connect(pill, &QPushButton::clicked, this, [this, i] { setFilter(i); });
        pillLay->addWidget(pill);
    }
    makeSingleChoice(pillButtons);
    pillLay->addStretch(1);
    pills->setWidget(pillRow);
    // The height is fixed from the finished row of pills, so this must come after they are added.
    // Left free, the scroll area would compete with the plugin list for vertical space.
    pills->setFixedHeight(pillRow->sizeHint().height() + 4);
    lay->addWidget(pills);

    auto* listArea = new QScrollArea(body);
    listArea->setObjectName(QStringLiteral("installed_list"));
    listArea->setFrameShape(QFrame::NoFrame);
    listArea->setFocusPolicy(Qt::NoFocus);
    listArea->setWidgetResizable(true);
    // Created without a parent; setWidget() below makes the scroll area its owner.
    auto* list = new QWidget;
    // A row with the keyboard focus is washed in blue.
    list->setStyleSheet(QStringLiteral("QFrame[kvInstalledRow=\"true\"] { border-radius: 10px; }"
                                       "QFrame[kvInstalledRow=\"true\"]:focus { background: %1; }")
                            .arg(translucent(kBlue, 40)));
    auto* listLay = new QVBoxLayout(list);
    listLay->setContentsMargins(0, 0, 0, 0);
    listLay->setSpacing(0);
    // Reached when the chosen filter matches nothing, for example `extensions` while only core
    // components are installed. The stretches on both sides hold the message in the vertical
    // middle.
    if (shown.isEmpty()) {
        QLabel* empty = muted(texts.storeNoMatchingPlugins(), list, 13);
        empty->setObjectName(QStringLiteral("installed_empty"));
        empty->setAlignment(Qt::AlignCenter);
        listLay->addStretch(1);
        listLay->addWidget(empty);
        listLay->addStretch(1);
    } else {
        for (int i = 0; i < shown.size(); ++i) {
            // Lines go between rows only: three plugins get two lines, a single plugin none.
            if (i > 0) {
                auto* line = new QFrame(list);
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background: %1;")
                                        .arg(translucent(palette().color(QPalette::WindowText), 20)));
                listLay->addWidget(line);
            }
            listLay->addWidget(buildRow(*shown[i], list));
        }
        // Takes up the spare height, so a short list stays at the top and its rows are not
        // stretched apart.
        listLay->addStretch(1);
    }
    listArea->setWidget(list);
    lay->addWidget(listArea, 1);
    swapBody(m_layout, m_body, body);
    // Two cases. If the focus was in a row and the named widget no longer exists, the row now at
    // the same index gets it, limited to the last one: after removing the fifth of five, min(4, 3)
    // picks index 3. A list left without rows gives the focus to none. If the name still exists,
    // its new widget gets the focus, but only when the application has no focus widget, so that a
    // dialog in front keeps its own.
    if (focusedRow >= 0 && (focusedName.isEmpty() || !body->findChild<QWidget*>(focusedName))) {
        // The row that had the focus went (uninstalled): its neighbour takes the focus in its place.
        const QList<QWidget*> rows = installedRows(body);
        if (!rows.isEmpty()) rows[std::min(focusedRow, int(rows.size()) - 1)]->setFocus(Qt::OtherFocusReason);
    } else if (!focusedName.isEmpty() && QApplication::focusWidget() == nullptr) {
        if (auto* again = body->findChild<QWidget*>(focusedName)) again->setFocus(Qt::OtherFocusReason);
    }
}

// Turns one plugin into a row: icon, name with badge, status line, switch and settings button.
// `plugin` is read only while the row is built; the handlers keep a copy of the id, because they
// run later, when the state may have changed.
QWidget* InstalledPluginsTab::buildRow(const KalmoPlugin& plugin, QWidget* parent) {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const PluginState& state = m_container.read(slotManagerProvider).state();
    const QString id = plugin.id();
    const bool isCore = plugin.isCore();
    const storefront::PluginRunState run = storefront::runState(state, id);
    const bool enabled = run.running;
    // Core components and channel-bound plugins cannot be switched here. Their switch still shows
    // whether they run, but it is disabled and connected to nothing. The details window applies
    // the same rule, so the two must be changed together.
    const bool switchable = !isCore && !run.channelBound;
    ProviderContainer* container = &m_container;
    QPointer<InstalledPluginsTab> self = this;
    // Shared by a click on the row and by the settings button, so both open the same window. The
    // guarded pointer turns the call into nothing once the tab is gone. The container is held as a
    // plain pointer and has to outlive the tab.
    const auto open = [container, self, id] {
        if (self) showPluginDetailsAndSettings(*container, self, id);
    };
    auto* row = new PluginRow(open, parent);
    // The id makes the name unique among the rows and independent of language and position.
    // rebuild() relies on that to find the same row or control in the next body.
    row->setObjectName(QStringLiteral("installed_row_") + id);
    row->setProperty("kvInstalledRow", true);
    // A screen reader hears the row as the plugin's item, its state as the description.
    const QString displayName = getPluginDisplayName(plugin, texts);
    row->setProperty("kvAccessibleRole", int(QAccessible::ListItem));
    row->setAccessibleName(displayName);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(4, 10, 4, 10);
    lay->setSpacing(12);
    lay->addWidget(iconTile(plugin.icon(), isCore ? kBlue : kGreen, 40, row));

    auto* middle = new QVBoxLayout;
    middle->setSpacing(3);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    QLabel* name = text(displayName, row, 14, true);
    name->setObjectName(QStringLiteral("installed_row_name"));
    nameLine->addWidget(name);
    nameLine->addWidget(badge(isCore ? texts.storeCoreBadge() : texts.storeExtensionBadge(), isCore ? kBlue : kGreen, row));
    nameLine->addStretch(1);
    middle->addLayout(nameLine);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    auto* dot = new QLabel(row);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(enabled ? kGreen.name() : QStringLiteral("#9CA3AF")));
    status->addWidget(dot);
    // State and slot joined in one line, such as the text for "active", a middle dot and the
    // slot's label. The same string becomes the row's description for a screen reader below, so
    // the two cannot differ.
    QLabel* statusText = muted((enabled ? texts.storeActive() : texts.storeDisabled()) + QStringLiteral(" · ") +
                                   texts.storeSlotLabel(state.slotOf(plugin)),
                               row, 12);
    statusText->setObjectName(QStringLiteral("installed_row_status"));
    row->setAccessibleDescription(statusText->text());
    status->addWidget(statusText, 1);
    middle->addLayout(status);
    lay->addLayout(middle, 1);

    auto* toggle = new ToggleSwitch(row);
    toggle->setObjectName(QStringLiteral("installed_switch_") + id);
    // The switch is named after its plugin; its checked state says whether it runs.
    toggle->setAccessibleName(displayName);
    // Set before the connection below: a toggled signal caused by the initial value then reaches
    // no handler, and drawing a running plugin does not send a command back to the slot manager.
    setButtonChecked(toggle, enabled);
    toggle->setEnabled(switchable);
    if (switchable)
        connect(toggle, &ToggleSwitch::toggled, this,
                [container, id](bool on) { container->read(slotManagerProvider).togglePlugin(id, on); });
    lay->addWidget(toggle);
    auto* settings = new QToolButton(row);
    settings->setObjectName(QStringLiteral("installed_settings_") + id);
    styleIconButton(settings);
    settings->setToolTip(texts.storeManageAndSettings());
    settings->setAccessibleName(texts.storeManageAndSettings() + QStringLiteral(": ") + displayName);
    settings->setIcon(MaterialIcon::icon(QStringLiteral("settings"), palette().color(QPalette::PlaceholderText), 20));
    connect(settings, &QToolButton::clicked, this, open);
    lay->addWidget(settings);
    return row;
}

// ---- PluginDetailsDialog ----

PluginDetailsDialog::PluginDetailsDialog(ProviderContainer& container, QString pluginId, QWidget* parent)
    : QDialog(parent), m_container(container), m_pluginId(std::move(pluginId)) {
    setObjectName(QStringLiteral("plugin_details_dialog"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    frameStoreDialog(this, 540, 640);
    // The same arrangement as in the tab: the window follows the slot manager and the language
    // while open, and the last call fills it for the first time.
    Ref ref(container);
    ref.listen(slotManagerProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] { rebuild(); });
    rebuild();
}

void PluginDetailsDialog::rebuild() {
    const AppStrings texts = m_container.read(stringsProvider).value();
    const PluginState& state = m_container.read(slotManagerProvider).state();
    // Looked up anew on each rebuild, as the window keeps the id and not the plugin.
    const PluginPtr plugin = state.plugin(m_pluginId);
    // m_body is still null during the first build from the constructor, when there is no open
    // window to close, so reject() is called only from later rebuilds. For a window from
    // showPluginDetailsAndSettings(), closing also deletes it.
    if (!plugin) {
        // Uninstalled meanwhile: nothing left to show.
        if (m_body) reject();
        return;
    }
    const bool isCore = plugin->isCore();
    const storefront::PluginRunState run = storefront::runState(state, m_pluginId);
    const bool enabled = run.running;
    const bool switchable = !isCore && !run.channelBound;
    const QColor accent = isCore ? kBlue : kGreen;
    const auto entry = catalogueEntry(m_container, m_pluginId);
    const QString name = getPluginDisplayName(*plugin, texts);
    setWindowTitle(name);
    ProviderContainer* container = &m_container;
    const QString id = m_pluginId;

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Its controls are the stops and scroll themselves into view; the area itself has no name
    // to hear, and the details would open on it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(20, 18, 20, 18);
    lay->setSpacing(14);

    // Head
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(iconTile(plugin->icon(), accent, 48, content), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* nameLine = new QHBoxLayout;
    QLabel* nameLabel = text(name, content, 17, true);
    nameLabel->setObjectName(QStringLiteral("plugin_details_name"));
    nameLine->addWidget(nameLabel);
    nameLine->addWidget(badge(isCore ? texts.storeCoreComponent() : texts.storeExtensionPlugin(), accent, content));
    nameLine->addStretch(1);
    titles->addLayout(nameLine);
    // A catalogued plugin shows version and author, so version 1.2 reads "v1.2 · " followed by the
    // author. One without an entry shows its id.
    QLabel* sub = muted(entry ? QStringLiteral("v") + entry->version + QStringLiteral(" · ") + entry->author
                              : QStringLiteral("ID: ") + m_pluginId,
                        content, 12);
    sub->setObjectName(QStringLiteral("plugin_details_subtitle"));
    titles->addWidget(sub);
    head->addLayout(titles, 1);
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("plugin_details_close"));
    styleIconButton(close);
    close->setToolTip(texts.close());
    close->setIcon(MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 20));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close, 0, Qt::AlignTop);
    lay->addLayout(head);

    // The rule names one object because QLabel is itself a QFrame: a plain QFrame selector would
    // paint the card's background and round corners behind each label inside it as well. %1 takes
    // the card's object name, which must therefore be set first.
    const QString cardStyle = QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }");
    const QString cardBg = translucent(palette().color(QPalette::WindowText), 12);

    // Status
    auto* statusCard = new QFrame(content);
    statusCard->setObjectName(QStringLiteral("plugin_details_status"));
    statusCard->setStyleSheet(cardStyle.arg(statusCard->objectName(), cardBg));
    auto* statusLay = new QHBoxLayout(statusCard);
    statusLay->setContentsMargins(14, 12, 14, 12);
    auto* statusIcon = new QLabel(statusCard);
    statusIcon->setPixmap(MaterialIcon::pixmap(enabled ? QStringLiteral("check_circle") : QStringLiteral("pause_circle_outline"),
                                               enabled ? kGreen : QColor(0xFF9CA3AF), 24, devicePixelRatioF()));
    statusLay->addWidget(statusIcon);
    auto* statusTexts = new QVBoxLayout;
    statusTexts->addWidget(text(texts.storeRunStatus(), statusCard, 14, true));
    // Being core is tested before running, so a core component gets the text about not being
    // disabled whatever its run state.
    QLabel* statusLine = muted(isCore    ? texts.storeCoreCannotBeDisabled()
                               : enabled ? texts.storeActiveInWorkspace()
                                         : texts.storeDisabledAndHidden(),
                               statusCard, 12);
    statusLine->setObjectName(QStringLiteral("plugin_details_status_text"));
    statusTexts->addWidget(statusLine);
    statusLay->addLayout(statusTexts, 1);
    auto* toggle = new ToggleSwitch(statusCard);
    toggle->setObjectName(QStringLiteral("plugin_details_switch"));
    toggle->setAccessibleName(name);
    // As in the rows, the value is set before the signal is connected, so that building the window
    // toggles nothing.
    toggle->setChecked(enabled);
    toggle->setEnabled(switchable);
    if (switchable)
        connect(toggle, &ToggleSwitch::toggled, this,
                [container, id](bool on) { container->read(slotManagerProvider).togglePlugin(id, on); });
    statusLay->addWidget(toggle);
    lay->addWidget(statusCard);

    // Slot
    lay->addWidget(text(texts.storeSlotAssignment(), content, 14, true));
    lay->addWidget(muted(texts.storeSlotAssignmentHint(), content, 12));
    // The chips wrap onto further lines when the window is too narrow for them in one.
    auto* chipRow = new QWidget(content);
    auto* chips = new FlowLayout(chipRow, 8, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setRowsLeftAligned(true);
    const KalmoSlot current = state.slotOf(*plugin);
    QList<QAbstractButton*> slotChips;
    // One chip for each slot the plugin allows, the current one filled and ticked. While the
    // plugin is not running the chips stay visible but disabled, so its place can be seen and not
    // changed.
    for (KalmoSlot slot : plugin->allowedSlots()) {
        const bool selected = slot == current;
        auto* chip = new QPushButton(texts.storeSlotLabel(slot), chipRow);
        // Named by slotName() and not by the label, which changes with the language.
        chip->setObjectName(QStringLiteral("plugin_details_slot_") + slotName(slot));
        chip->setCheckable(true);
        // One place of several: radio buttons to a reader, the plugin's place checked.
        setAccessibleRole(chip, int(QAccessible::RadioButton));
        chip->setChecked(selected);
        chip->setEnabled(enabled);
        if (selected) chip->setIcon(MaterialIcon::icon(QStringLiteral("check"), Qt::white, 16));
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: white; border-radius: 14px; "
                                                      "padding: 5px 12px; border: none; } QPushButton:disabled { "
                                                      "background: %2; }")
                                           .arg(accent.name(), translucent(accent, 110))
                                     : QStringLiteral("QPushButton { background: %1; border-radius: 14px; "
                                                      "padding: 5px 12px; border: none; }")
                                           .arg(cardBg));
        // Only asks the slot manager for the move. The tick and the fill change when the listener
        // rebuilds the window from the new state.
        connect(chip, &QPushButton::clicked, this, [container, id, slot] {
            container->read(slotManagerProvider).movePlugin(id, slot);
        });
        chips->addWidget(chip);
        slotChips << chip;
    }
    makeSingleChoice(slotChips);
    lay->addWidget(chipRow);

    // The plugin's own settings
    if (QWidget* settings = plugin->buildSettings(m_container, content)) {
        auto* divider = new QFrame(content);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(translucent(palette().color(QPalette::WindowText), 24)));
        lay->addWidget(divider);
        lay->addWidget(text(texts.storeSettings(), content, 14, true));
        lay->addWidget(settings);
    }

    // Information
    lay->addWidget(text(texts.storeInfoAndSecurity(), content, 14, true));
    auto* info = new QFrame(content);
    info->setObjectName(QStringLiteral("plugin_details_info"));
    info->setStyleSheet(cardStyle.arg(info->objectName(), cardBg));
    auto* infoLay = new QVBoxLayout(info);
    infoLay->setContentsMargins(14, 12, 14, 12);
    QLabel* description = text(entry ? entry->description : texts.storeNativeComponentInfo(), info, 13);
    description->setObjectName(QStringLiteral("plugin_details_description"));
    description->setWordWrap(true);
    infoLay->addWidget(description);
    auto* chipLine = new QHBoxLayout;
    QLabel* memory = badge(texts.storeMemory() + (entry ? entry->sizeLabel : QStringLiteral("< 2.0 MB")),
                           palette().color(QPalette::WindowText), info);
    memory->setObjectName(QStringLiteral("plugin_details_memory"));
    chipLine->addWidget(memory);
    chipLine->addWidget(badge(texts.storeLocalFirstVerified(), kGreen, info));
    chipLine->addStretch(1);
    infoLay->addLayout(chipLine);
    lay->addWidget(info);

    // Core components get no removal button at all, not a disabled one.
    if (!isCore) {
        auto* remove = new QPushButton(texts.storeUninstallExtension(), content);
        remove->setObjectName(QStringLiteral("plugin_details_uninstall"));
        remove->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; "
                                             "padding: 9px; border: none; font-weight: bold; }")
                                  .arg(kRed.name()));
        QPointer<PluginDetailsDialog> self = this;
        // The coroutine's values are passed as parameters and not captured. Parameters are copied
        // into the coroutine frame and last across the suspension, while captures would die with
        // the temporary lambda when this handler returns. Once the plugin has left the state, the
        // listener runs rebuild(), which finds no plugin and closes the window.
        connect(remove, &QPushButton::clicked, this, [container, self, id] {
            if (self) fireAndForget([](ProviderContainer* c, QPointer<QWidget> ctx, QString pid) -> QCoro::Task<> {
                co_await uninstallSinglePlugin(*c, ctx, pid);
            }(container, self.data(), id));
        });
        lay->addWidget(remove);
    }
    lay->addStretch(1);
    scroll->setWidget(content);
    swapBody(m_layout, m_body, scroll);
}

PluginDetailsDialog* showPluginDetailsAndSettings(ProviderContainer& container, QWidget* context,
                                                  const QString& pluginId) {
    // The parent is the top-level window and not `context` itself, so the dialog does not depend
    // on a row or tab that may be replaced under it. A null context gives a dialog without a
    // parent.
    QWidget* window = context ? context->window() : nullptr;
    auto* dialog = new PluginDetailsDialog(container, pluginId, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() is modal to the parent window and returns at once, so the caller gets the dialog
    // while it is still showing. As it deletes itself on closing, a caller that keeps the pointer
    // needs a guarded one.
    dialog->open();
    return dialog;
}

} // namespace kv
