/*
 * Drives the slot widgets through Qt Test: a container showing plugins as a single screen, a tab
 * strip, a workspace or an overlay, along with the tab drag arithmetic, the side panel header and
 * the auto-scrolling wrapper. Each test starts from a fresh environment whose slot manager holds
 * the state. Tests install, toggle or activate plugins through that manager, or send mouse and key
 * events to the widgets, then compare what the container shows with what the manager recorded. The
 * plain functions for names, reordering and drag positions are checked without a container, from
 * tables of rows.
 */
#include "core/app_strings.h"
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "core/store_catalog.h"
#include "plugins/dynamic_marketplace_plugin.h"
#include "providers/locale_provider.h"
#include "providers/workspace_page_controller.h"
#include "slots/auto_scroll_container.h"
#include "slots/panel_card.h"
#include "slots/plugin_container_content.h"
#include "slots/plugin_display_name.h"
#include "slots/slot_container.h"
#include "slots/slot_tab_reorder.h"
#include "slots/slot_tab_strip.h"
#include "support/accessibility_events.h"
#include "support/tab_stops.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace kv;
namespace ids = plugin_ids;

namespace {

// The name is always "Store " plus the id, which otherPluginsKeepTheirName relies on. The slot
// text goes through StoreCatalog::mapSlot, so callers write it as a string such as "inspector".
std::shared_ptr<const KalmoPlugin> storePlugin(const QString& id, const QString& slot = "navigation") {
    return std::make_shared<DynamicMarketplacePlugin>(
        MarketplacePluginInfo{id, "Store " + id, "extension", StoreCatalog::mapSlot(slot)});
}

// Reads the order from the tab widgets themselves, left to right, so it shows what is on screen
// and not what the manager has stored.
QStringList tabIds(SlotContainer& c) {
    QStringList out;
    for (auto* t : c.tabStrip()->tabs())
        out << t->info().id;
    return out;
}

// The manager's counterpart of tabIds. It lists the installed plugins of every slot, so its
// indexes don't match tab indexes.
QStringList installedIds(const PluginState& s) {
    QStringList out;
    for (const auto& p : s.installedPlugins)
        out << p->id();
    return out;
}

/// A fixed-height widget: tall or short content for the auto-scroll container.
class Block : public QWidget {
public:
    explicit Block(int h) : m_h(h) {}
    QSize sizeHint() const override { return {100, m_h}; }
    // The minimum height equals the hint, so a layout that respects minimum sizes can't squash a
    // tall block to fit. The small widths leave the scroll container free to stretch it sideways.
    QSize minimumSizeHint() const override { return {10, m_h}; }

private:
    int m_h;
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". init and cleanup run around every row, so no row sees plugins or tabs left by
// another.
class TestSlotContainer : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> env;
    // Borrowed from the environment: it points at an object env owns, is set again by each init,
    // and must not be used after cleanup has reset env.
    SlotManagerNotifier* manager = nullptr;

    /// The navigation slot holding system_nav followed by `extra` store plugins.
    std::unique_ptr<SlotContainer> navigationWith(int extra, QWidget* trailing = nullptr) {
        // Ids run store.a, store.b and so on, so extra = 2 gives three tabs counting system_nav.
        // The last one installed ends up as the active tab, which several tests build on.
        QList<PluginPtr> plugins;
        for (int i = 0; i < extra; ++i)
            plugins << storePlugin(QString("store.%1").arg(QChar('a' + i)));
        manager->installPlugins(plugins);
        // The plugins are already installed when the container is built, so it starts out in its
        // final mode. The width of 300 is the base of the tab widths, drag distances and button
        // positions expected below.
        auto c = std::make_unique<SlotContainer>(**env, KalmoSlot::navigation, nullptr, trailing);
        c->resize(300, 500);
        c->show();
        return c;
    }

private slots:
    // Expected names are Chinese unless a test sets another locale. The built-in plugins are
    // registered before the slot manager is fetched, and the time factor of 0.001 shrinks timed
    // steps so that tests needn't wait for them.
    void init() {
        env = std::make_unique<test::TestContainer>();
        (*env)->read(localeProvider).setLocale("zh");
        installBuiltInPlugins((*env)->read(pluginRegistryProvider));
        manager = &(*env)->read(slotManagerProvider);
        (*env)->read(timeScaleProvider).setFactor(0.001);
    }
    // Containers created in a test are locals of that test, so they are gone before the
    // environment they refer to is destroyed here.
    void cleanup() { env.reset(); }

    // Each row gives a built-in id with its Chinese and English names. A plugin whose shown name
    // changes needs its row changed too.
    void displayNamesInBothLanguages_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("pomodoro") << ids::pomodoro << "番茄钟"
                                  << "Pomodoro";
        QTest::newRow("calendar") << ids::calendar << "超级日历"
                                  << "Super Calendar";
        QTest::newRow("list") << ids::systemList << "待办清单"
                              << "Todo List";
        QTest::newRow("nav") << ids::systemNav << "侧边导航"
                             << "Navigation";
        QTest::newRow("mode") << ids::modeSwitcher << "模式切换"
                              << "Mode Switcher";
        QTest::newRow("store") << ids::storeEntry << "扩展中心"
                               << "Extension Hub";
        QTest::newRow("settings entry") << ids::settingsEntry << "设置入口"
                                        << "Settings Entry";
        QTest::newRow("omni") << ids::omniNote << "随手记"
                              << "OmniNote";
        QTest::newRow("md ws") << ids::markdownWorkspace << "Markdown 笔记"
                               << "Markdown Notes";
        QTest::newRow("md nav") << ids::markdownNav << "笔记目录"
                                << "Note Directory";
        QTest::newRow("dashboard") << ids::dashboard << "数据看板"
                                   << "Dashboard";
        QTest::newRow("copilot") << ids::floatingCopilot << "悬浮 AI 助手"
                                 << "Floating Copilot";
        QTest::newRow("history") << ids::aiHistory << "会话历史"
                                 << "Chat History";
        QTest::newRow("chat") << ids::aiChatWorkspace << "模型助手"
                              << "Model Assistant";
        QTest::newRow("settings ws") << ids::settingsWorkspace << "设置"
                                     << "Settings";
    }
    void displayNamesInBothLanguages() {
        QFETCH(QString, id);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // The plugin is built from its id alone, without registry or manager, so the name can
        // depend only on the id and the strings passed in.
        const BuiltInPlugin plugin(id);
        QCOMPARE(getPluginDisplayName(plugin, AppStrings::chinese()), zh);
        QCOMPARE(getPluginDisplayName(plugin, AppStrings::english()), en);
    }

    // A plugin from the store has no translated name: both languages must give back the name it
    // was created with.
    void otherPluginsKeepTheirName() {
        auto p = storePlugin("store.weather");
        QCOMPARE(getPluginDisplayName(*p, AppStrings::chinese()), QString("Store store.weather"));
        QCOMPARE(getPluginDisplayName(*p, AppStrings::english()), QString("Store store.weather"));
    }

    // Names appear only when there are exactly two tabs. One plugin needs no strip, and with three
    // the tabs no longer show their names.
    void tabStripDependsOnThePluginCount_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<bool>("names");
        QTest::newRow("one") << 0 << false << false;
        QTest::newRow("two") << 1 << true << true;
        QTest::newRow("three") << 2 << true << false;
    }
    void tabStripDependsOnThePluginCount() {
        QFETCH(int, extra);
        QFETCH(bool, strip);
        QFETCH(bool, names);
        auto c = navigationWith(extra);
        QCOMPARE(c->tabStrip()->isVisible(), strip);
        QCOMPARE(c->mode(), strip ? SlotContainer::Mode::tabs : SlotContainer::Mode::single);
        // With a single plugin the strip is hidden, so there are no tab sizes or names to check.
        if (!strip) return;
        QCOMPARE(c->tabStrip()->height(), 48);
        const auto tabs = c->tabStrip()->tabs();
        QCOMPARE(tabs.size(), extra + 1);
        for (auto* t : tabs) {
            QCOMPARE(t->showsName(), names);
            // The tabs share the full width equally: 300 / 2 = 150 with one extra plugin, 300 / 3
            // = 100 with two.
            QCOMPARE(t->width(), 300 / (extra + 1));
        }
        QCOMPARE(tabs[0]->accessibleName(), QString("侧边导航"));
        // The last installed plugin was made the active tab.
        QVERIFY(tabs.last()->isActive());
        QCOMPARE(c->activePluginId(), tabs.last()->info().id);
    }

    void tapActivatesATabWithoutRebuildingContent() {
        auto c = navigationWith(1);
        QWidget* navContent = nullptr;
        // store.a is active at the start because it was installed last, so this click is a real
        // change of tab. Tabs are looked up again for each click, so the test doesn't depend on
        // tab widgets staying alive between changes.
        QTest::mouseClick(c->tabStrip()->tabs()[0], Qt::LeftButton);
        QCOMPARE(manager->state().activeTabs.value(KalmoSlot::navigation), ids::systemNav);
        QCOMPARE(c->activePluginId(), ids::systemNav);
        navContent = c->contentFor(ids::systemNav);
        QVERIFY(navContent);
        QTest::mouseClick(c->tabStrip()->tabs()[1], Qt::LeftButton);
        QTest::mouseClick(c->tabStrip()->tabs()[0], Qt::LeftButton);
        (*env)->read(localeProvider).setLocale("en");
        // The same pointer after switching away, back and changing the language proves that the
        // screen was kept, so whatever state it holds survives. The tab's name does follow the new
        // language.
        QCOMPARE(c->contentFor(ids::systemNav), navContent);
        QCOMPARE(c->tabStrip()->tabs()[0]->accessibleName(), QString("Navigation"));
    }

    // A reader hears a slot's tabs as tabs, the shown one selected; choosing another by keys
    // makes it the selected one, in the person's language.
    void tabsAreHeardAsTabs_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("first");
        QTest::newRow("zh") << "zh" << "侧边导航";
        QTest::newRow("en") << "en" << "Navigation";
    }
    void tabsAreHeardAsTabs() {
        QFETCH(QString, language);
        QFETCH(QString, first);
        (*env)->read(localeProvider).setLocale(language);
        auto c = navigationWith(1);
        c->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(c.get()));
        // The second tab, store.a, is selected first because it was installed last. That leaves
        // the first one free to be chosen by keyboard.
        const auto tabs = c->tabStrip()->tabs();
        QCOMPARE(tabs.size(), 2);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs[0]);
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(tabs[1]);
        QCOMPARE(a->role(), QAccessible::PageTab);
        QCOMPARE(a->text(QAccessible::Name), first);
        // The tab must not report itself as checked either: its state is to be heard as selected
        // or not selected, as fits a page tab.
        QVERIFY(!a->state().selected && !a->state().checked);
        QVERIFY(b->state().selected);
        // Focus alone must not be mistaken for selection: the tab gets the keyboard first, and
        // Space is what activates it. The last check makes sure that focus stays on the tab
        // afterwards.
        tabs[0]->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tabs[0]->hasFocus());
        QTest::keyClick(tabs[0], Qt::Key_Space);
        QTRY_VERIFY(a->state().selected);
        QVERIFY(!b->state().selected);
        QVERIFY(a->state().focused);
    }

    // The side panel's pin sits at the right end of its tab strip: Tab reads the strip left to
    // right, the tabs then the pin, each heard by its name; Shift+Tab walks it back.
    void panelHeaderIsWalkedInReadingOrder_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pin");
        QTest::newRow("zh") << "zh" << "钉住侧边栏";
        QTest::newRow("en") << "en" << "Pin to Side";
    }
    void panelHeaderIsWalkedInReadingOrder() {
        QFETCH(QString, language);
        QFETCH(QString, pin);
        (*env)->read(localeProvider).setLocale(language);
        manager->installPlugins({storePlugin("store.a", "inspector"), storePlugin("store.b", "inspector")});
        PanelCard card(**env, false, [] {}, [] {});
        card.setWide(true);
        card.resize(320, 500);
        card.show();
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card));
        const auto tabs = card.findChild<SlotTabStrip*>()->tabs();
        // The count is a lower bound so that other plugins in the same slot don't break the test.
        // The expected order is built from whatever tabs are there.
        QVERIFY(tabs.size() >= 2);
        QStringList order;
        for (auto* t : tabs)
            order << t->accessibleName();
        order << pin;
        test::AccessibilityEvents heard;
        tabs[0]->setFocus(Qt::TabFocusReason);
        // The starting tab is entered by hand, so the loop begins at 1 and presses Tab once for
        // each remaining stop. With two tabs and the pin, that is two presses.
        QStringList forward{tabs[0]->accessibleName()};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << heard.lastFocusInterface()->text(QAccessible::Name);
        }
        QCOMPARE(forward, order);
        // The way back starts on the pin, where the forward walk ended. Prepending each name turns
        // the walk round, so it can be compared with the same left-to-right list.
        QStringList backward{pin};
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(heard.lastFocusInterface()->text(QAccessible::Name));
        }
        QCOMPARE(backward, order);
    }

    // A closed side panel builds its screen when it first opens, and only the screen shown:
    // switching tabs while it is closed builds nothing, and a later show keeps what was built.
    void panelClosedAtStartBuildsItsScreenWhenShown() {
        manager->installPlugins({storePlugin("store.a")});
        // Installing store.a made it the active tab, so the test goes back to system_nav first.
        // The later switch to store.a is then a real change made while the container is hidden.
        manager->setActiveTab(KalmoSlot::navigation, ids::systemNav);
        SlotContainer c(**env, KalmoSlot::navigation, nullptr, nullptr, nullptr,
                        SlotContainer::Build::whenShown);
        c.resize(300, 500);
        QCOMPARE(c.activePluginId(), ids::systemNav);
        QVERIFY(!c.contentFor(ids::systemNav));
        manager->setActiveTab(KalmoSlot::navigation, QStringLiteral("store.a"));
        QVERIFY(!c.contentFor(QStringLiteral("store.a")));
        QVERIFY(!c.contentFor(ids::systemNav));

        c.show();
        // Only the tab that is active at the moment of showing is built. system_nav was active
        // earlier, but only while hidden, so it still has no content.
        QWidget* built = c.contentFor(QStringLiteral("store.a"));
        QVERIFY(built);
        QVERIFY(built->isVisible());
        QVERIFY(!c.contentFor(ids::systemNav));
        c.hide();
        c.show();
        QCOMPARE(c.contentFor(QStringLiteral("store.a")), built);
        // Closed again, a tab change waits for the next opening.
        c.hide();
        manager->setActiveTab(KalmoSlot::navigation, ids::systemNav);
        QVERIFY(!c.contentFor(ids::systemNav));
        c.show();
        QVERIFY(c.contentFor(ids::systemNav));
        // Building the second screen must not discard the first: store.a keeps the same widget
        // although it is no longer the active tab.
        QCOMPARE(c.contentFor(QStringLiteral("store.a")), built);
    }

    void draggingATabReorders() {
        auto c = navigationWith(2); // system_nav, store.a, store.b
        const QString a = ids::systemNav;
        QCOMPARE(tabIds(*c), (QStringList{a, "store.a", "store.b"}));
        // Three tabs in 300 pixels are 100 wide each, with centres at about 50, 150 and 250.
        // Moving the first by 260 puts its left edge at 260, past the last centre, so it lands at
        // the end.
        auto* tab = c->tabStrip()->tabs()[0];
        const QPoint start = tab->rect().center();
        QTest::mousePress(tab, Qt::LeftButton, {}, start);
        QTest::mouseMove(tab, start + QPoint(40, 0));
        QTest::mouseMove(tab, start + QPoint(260, 0));
        QTest::mouseRelease(tab, Qt::LeftButton, {}, start + QPoint(260, 0));
        QCOMPARE(tabIds(*c), (QStringList{"store.a", "store.b", a}));
        // The installed order follows, and so does the stored configuration.
        const QStringList installed = installedIds(manager->state());
        QVERIFY(installed.indexOf("store.b") < installed.indexOf(a));
        // The preference is read straight after the release, so the new order must already be
        // written by then. It has to list every installed plugin in the same order as the state,
        // not just those of this slot.
        const auto stored = nlohmann::ordered_json::parse(
            env->prefs->getString(SlotManagerNotifier::kPreferenceKey)->toStdString());
        QStringList order;
        for (const auto& id : stored["pluginOrder"])
            order << QString::fromStdString(id.get<std::string>());
        QCOMPARE(order, installed);
        // A drag back to where it started moves nothing.
        auto* last = c->tabStrip()->tabs()[2];
        QTest::mousePress(last, Qt::LeftButton, {}, last->rect().center());
        QTest::mouseMove(last, last->rect().center() + QPoint(20, 0));
        QTest::mouseRelease(last, Qt::LeftButton, {}, last->rect().center() + QPoint(20, 0));
        // The last tab was shifted by 20 pixels only and passed no other tab, so the order from
        // the first drag stays.
        QCOMPARE(tabIds(*c), (QStringList{"store.a", "store.b", a}));
    }

    // The tabs are A, B and C in every row, while the installed list may hold others between them
    // or lack one. An insertion index counts gaps before the tab is taken out: 0 is in front of A
    // and 3 is behind C.
    void tabDropBecomesAReorder_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<int>("oldIndex");
        QTest::addColumn<int>("insertion");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc{"A", "B", "C"};
        QTest::newRow("A to the end") << abc << 0 << 3 << QStringList{"B", "C", "A"};
        QTest::newRow("A one right") << abc << 0 << 2 << QStringList{"B", "A", "C"};
        QTest::newRow("C to the front") << abc << 2 << 0 << QStringList{"C", "A", "B"};
        QTest::newRow("others in between")
            << QStringList{"A", "X", "B", "Y", "C"} << 0 << 3 << QStringList{"X", "B", "Y", "C", "A"};
        // Gap 2 lies directly behind B, which is at index 1, so the drop leaves the order
        // unchanged.
        QTest::newRow("dropped in place") << abc << 1 << 2 << abc;
        // C is shown as a tab but is missing from the installed list, so a drop behind it has no
        // place to refer to and the list must stay as it was.
        QTest::newRow("not installed") << QStringList{"A", "B"} << 0 << 3 << QStringList{"A", "B"};
    }
    void tabDropBecomesAReorder() {
        QFETCH(QStringList, installed);
        QFETCH(int, oldIndex);
        QFETCH(int, insertion);
        QFETCH(QStringList, expected);
        QStringList list = installed;
        // The result is a pair of indexes into the installed list, or nothing when there is no
        // move to make.
        if (auto move = reorderForTabDrop({"A", "B", "C"}, oldIndex, insertion, installed)) {
            // The slot manager's convention.
            const QString moved = list.takeAt(move->first);
            // The target counts positions before the removal, so a move to the right must drop by
            // one. For A to the end, the pair 0 and 3 takes A out, leaving B, C, and inserts it at
            // 2, giving B, C, A.
            list.insert(move->first < move->second ? move->second - 1 : move->second, moved);
        }
        QCOMPARE(list, expected);
    }

    // Moving right, the dragged tab's right edge has to pass a neighbour's centre; moving left,
    // its left edge does. The first tab at left 60 has its right edge at 160, past 150, so the gap
    // is 2. At left 30 the edge is at 130, so it stays at 0.
    void dragPositionGivesTheInsertionIndex_data() {
        QTest::addColumn<int>("oldIndex");
        QTest::addColumn<double>("left");
        QTest::addColumn<int>("insertion");
        QTest::newRow("first to the end") << 0 << 200.0 << 3;
        QTest::newRow("first past one") << 0 << 60.0 << 2;
        QTest::newRow("first barely moved") << 0 << 30.0 << 0;
        QTest::newRow("last to the front") << 2 << 10.0 << 0;
        QTest::newRow("last not far enough") << 2 << 160.0 << 2;
    }
    void dragPositionGivesTheInsertionIndex() {
        QFETCH(int, oldIndex);
        QFETCH(double, left);
        QFETCH(int, insertion);
        // The centres belong to three tabs of width 100, which is why the right edge is given as
        // left + 100. The last tab starts at left 200, so at 160 it hasn't yet reached the centre
        // at 150.
        QCOMPARE(insertionIndexForDrag({50, 150, 250}, oldIndex, left, left + 100), insertion);
    }

    void staleActiveTabFallsBackToTheFirstPlugin() {
        auto c = navigationWith(2);
        manager->togglePlugin("store.b", false); // it was the active tab
        QCOMPARE(c->activePluginId(), ids::systemNav);
        QVERIFY(c->tabStrip()->tabs()[0]->isActive());
        // The fallback is made by the container alone: the manager still records store.b as the
        // active tab. Code that needs the tab really shown must ask the container, not the state.
        QCOMPARE(manager->state().activeTabs.value(KalmoSlot::navigation), QString("store.b"));
        QVERIFY(!c->contentFor("store.b"));
    }

    void trailingButtonFollowsTheLayout() {
        auto button = new QToolButton;
        button->setFixedSize(32, 32);
        auto c = navigationWith(0, button);
        QCOMPARE(button->parentWidget(), c.get());
        // Alone, the plugin has no strip, so the button sits on the container itself, 8 pixels
        // from the top and right: x = 300 - 8 - 32 = 260.
        QCOMPARE(button->geometry(), QRect(300 - 8 - 32, 8, 32, 32));
        manager->installPlugins({storePlugin("store.a")});
        QCOMPARE(button->parentWidget(), c->tabStrip());
        // A second plugin brings up the strip and the button moves into it. QRect::right() is the
        // last pixel inside, hence the extra - 1: the button covers 260 to 291 and the last tab
        // ends at 259, so they don't overlap.
        QCOMPARE(button->geometry().right(), 300 - 8 - 1);
        QCOMPARE(c->tabStrip()->tabs()[1]->geometry().right(), 300 - 8 - 32 - 1);
    }

    void workspaceShowsTheActiveChannel() {
        (*env)->read(timeScaleProvider).setFactor(0);
        SlotContainer c(**env, KalmoSlot::workspace);
        c.resize(600, 400);
        c.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c));
        QCOMPARE(c.mode(), SlotContainer::Mode::workspace);
        QVERIFY(c.carousel());
        QCOMPARE(c.activePluginId(), ids::systemList);
        // Unlike in the navigation slot, installing a plugin here doesn't change what is shown:
        // the list stays active until the channel is switched.
        manager->installPlugins({storePlugin("store.ws", "workspace")});
        QCOMPARE(c.activePluginId(), ids::systemList);
        manager->switchChannel(2);
        QCOMPARE(c.activePluginId(), ids::dashboard);
        QVERIFY(c.contentFor(ids::systemList)); // kept for the way back
        QVERIFY(c.contentFor(ids::dashboard)->isVisible());
        // The list plugin isn't switched off, so the container turns empty because nothing is left
        // to show in the channel chosen above. An empty container asks for no space at all.
        manager->togglePlugin(ids::dashboard, false);
        manager->togglePlugin("store.ws", false);
        QCOMPARE(c.mode(), SlotContainer::Mode::empty);
        QCOMPARE(c.sizeHint(), QSize(0, 0));
    }

    void overlayShowsFloatingWindows() {
        manager->installPlugins({std::make_shared<BuiltInPlugin>(ids::omniNote)});
        QWidget host;
        host.resize(1000, 700);
        // Declared after host, so it is destroyed first and leaves its parent's child list. In the
        // other order, host would delete an object that lives on the stack.
        SlotContainer c(**env, KalmoSlot::overlay, nullptr, nullptr, &host);
        c.setGeometry(host.rect());
        host.show();
        QCOMPARE(c.mode(), SlotContainer::Mode::overlay);
        auto frame = c.findChild<QWidget*>("overlay_window_" + ids::omniNote);
        QVERIFY(frame);
        QVERIFY(frame->width() < c.width());
        // The mask limits the overlay to part of its area. The point near the bottom left corner
        // lies outside it, so mouse events there go to the widget below and not to the overlay.
        QVERIFY(!c.mask().isEmpty());
        QVERIFY(!c.mask().contains(QPoint(5, 690)));
    }

    // Screens are wrapped in an AutoScrollContainer by default, for built-in and store plugins
    // alike. The list is the exception here and must come back bare. The local parent owns all
    // three widgets and deletes them at the end.
    void contentIsWrappedUnlessItScrollsItself() {
        QWidget parent;
        QWidget* calendar = buildPluginContainerContent(BuiltInPlugin(ids::calendar), **env, &parent);
        QVERIFY(qobject_cast<AutoScrollContainer*>(calendar));
        QWidget* list = buildPluginContainerContent(BuiltInPlugin(ids::systemList), **env, &parent);
        QVERIFY(list && !qobject_cast<AutoScrollContainer*>(list)); // screenless plugin: an empty widget
        QWidget* store = buildPluginContainerContent(*storePlugin("store.s"), **env, &parent);
        QVERIFY(qobject_cast<AutoScrollContainer*>(store));
    }

    // The area a screen is wrapped in scrolls to the control that takes the keyboard; it is no
    // Tab stop of its own, which a person would meet as a blank, nameless place.
    void aWrappedScreenIsNoStopOfItsOwn() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        before->setAccessibleName(QStringLiteral("before"));
        layout->addWidget(before);
        auto* screen = new QWidget;
        auto* button = new QPushButton(QStringLiteral("inside"), screen);
        button->setObjectName(QStringLiteral("inside"));
        layout->addWidget(new AutoScrollContainer(screen, &window));
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        // One Tab press goes from the line edit straight to the button inside. If the scroll area
        // took focus itself, it would be found here instead.
        QCOMPARE(QApplication::focusWidget(), button);
        const QStringList bare = test::bareTabStops(&window, 3);
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
    }

    void autoScrollFillsShortAndScrollsTall() {
        AutoScrollContainer scroll(new Block(100));
        scroll.resize(300, 400);
        scroll.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scroll));
        // A child of 100 is shorter than the viewport, so it is stretched to fill it and nothing
        // can be scrolled.
        QCOMPARE(scroll.child()->height(), scroll.viewport()->height());
        QCOMPARE(scroll.child()->width(), scroll.viewport()->width());
        QCOMPARE(scroll.verticalScrollBar()->maximum(), 0);

        scroll.setChild(new Block(1000));
        // The events are processed so that any layout work still queued after the change of child
        // is done before the sizes are read.
        QApplication::processEvents();
        QCOMPARE(scroll.child()->height(), 1000);
        QVERIFY(scroll.verticalScrollBar()->maximum() > 0);
        QCOMPARE(scroll.child()->width(), scroll.viewport()->width());
        scroll.verticalScrollBar()->setValue(250);
        // Scrolling moves the child up by the bar's value, so 250 puts its top at -250.
        QCOMPARE(scroll.child()->y(), -250);
        // A new child keeps the position.
        scroll.setChild(new Block(1200));
        QApplication::processEvents();
        // The new child is 1200 high in a container of 400, so 250 is still within the scroll
        // range and needn't be cut back.
        QCOMPARE(scroll.verticalScrollBar()->value(), 250);
    }
};

// Supplies main() and runs the test class. The moc file has to be included after it because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSlotContainer)
#include "tst_slot_container.moc"
