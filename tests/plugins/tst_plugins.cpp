/*
 * Pins the fixed properties of the built-in plugins and of plugins made from marketplace items.
 * For each table row the first test fills a new registry, creates the plugin by id, compares its
 * metadata and then builds its widgets. The second turns a slot name into a slot through the store
 * catalogue and checks the plugin built from it. A deliberate change to a plugin's name, icon,
 * slots or flags has to be made in the table too.
 */
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/store_catalog.h"
#include "plugins/built_in_plugins.h"
#include "plugins/calendar_plugin.h"
#include "plugins/dynamic_marketplace_plugin.h"
#include "support/test_env.h"

#include <QTest>
#include <QWidget>

using namespace kv;
namespace ids = plugin_ids;
using S = KalmoSlot;

// Lets a list of slots be stored in a test data column and fetched again by its type name.
Q_DECLARE_METATYPE(QList<KalmoSlot>)

class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    void builtInPluginsHaveTheirFixedValues_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QList<KalmoSlot>>("allowed");
        // Slots are stored as plain integers here, and the test casts the plugin's value in the
        // same way.
        QTest::addColumn<int>("defaultSlot");
        QTest::addColumn<bool>("centered");
        QTest::addColumn<bool>("ownScroll");
        QTest::addColumn<bool>("core");
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("agent");
        // The five flags at the end are all `bool`, so the compiler cannot notice two in the wrong
        // order: centred in header, own scrolling, core, settings panel, agent capable. For
        // example, `false, true, false, true, true` describes a plugin that scrolls itself, is not
        // core, and has both settings and agent support.
        auto row = [](const QString& id, const QString& name, const QString& icon, QList<KalmoSlot> allowed,
                      S def, bool centered, bool ownScroll, bool core, bool settings, bool agent) {
            QTest::newRow(qPrintable(id)) << id << name << icon << allowed << int(def) << centered
                                          << ownScroll << core << settings << agent;
        };
        row(ids::systemNav, "Navigation", "explore", {S::overlay, S::navigation, S::inspector}, S::navigation,
            false, true, true, false, false);
        row(ids::systemList, "Tasks", "check_circle_outline", {S::overlay, S::workspace}, S::workspace, false,
            true, true, true, true);
        row(ids::dashboard, "Dashboard", "dashboard_rounded", {S::workspace, S::inspector, S::overlay},
            S::workspace, false, true, true, false, false);
        row(ids::markdownNav, "Markdown Nav", "library_books", {S::navigation, S::overlay}, S::navigation,
            false, true, true, false, false);
        row(ids::markdownWorkspace, "Markdown Editor", "edit_document", {S::workspace, S::overlay},
            S::workspace, false, true, true, false, true);
        row(ids::pomodoro, "番茄钟", "timer", {S::overlay, S::navigation, S::inspector}, S::inspector, false,
            true, false, true, true);
        // The only row whose plugin is centred in the header, which is also its only allowed slot.
        row(ids::modeSwitcher, "Mode Switcher", "swap_horiz", {S::header}, S::header, true, true, true, false,
            false);
        row(ids::storeEntry, "功能扩展中心", "storefront", {S::overlay, S::header}, S::header, false, true,
            true, false, false);
        row(ids::floatingCopilot, "KalmoCopilot", "auto_awesome", {S::overlay, S::workspace, S::inspector},
            S::overlay, false, true, true, false, false);
        row(ids::aiChatWorkspace, "Model Assistant", "auto_awesome", {S::workspace}, S::workspace, false,
            true, true, false, false);
        row(ids::settingsWorkspace, "Settings", "settings", {S::workspace}, S::workspace, false, true, true,
            false, false);
        row(ids::aiHistory, "AI History", "auto_awesome_motion_rounded", {S::navigation, S::inspector},
            S::navigation, false, true, true, false, false);
        row(ids::omniNote, "OmniNote", "edit_note", {S::overlay, S::workspace, S::inspector}, S::overlay,
            false, true, false, false, false);
        row(ids::settingsEntry, "Settings", "settings", {S::overlay, S::header}, S::header, false, true, true,
            false, false);
        // The only row whose plugin leaves scrolling to its surroundings. It has a settings panel
        // without being agent capable, so those two flags do not imply each other.
        row(ids::calendar, "超级日历", "calendar_month",
            {S::overlay, S::inspector, S::navigation, S::workspace}, S::inspector, false, false, false, true,
            false);
    }
    void builtInPluginsHaveTheirFixedValues() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QList<KalmoSlot>, allowed);
        QFETCH(int, defaultSlot);
        QFETCH(bool, centered);
        QFETCH(bool, ownScroll);
        QFETCH(bool, core);
        QFETCH(bool, settings);
        QFETCH(bool, agent);
        // A new container for each row keeps registrations from one row out of the next.
        test::TestContainer env;
        // Must come before `create()`, which finds the plugin by id in this same container's
        // registry.
        installBuiltInPlugins((*env).read(pluginRegistryProvider));
        const PluginPtr p = (*env).read(pluginRegistryProvider).create(id);
        // Stops the row here if the id yields no plugin, since every check below dereferences it.
        QVERIFY(p);
        QCOMPARE(p->id(), id);
        QCOMPARE(p->name(), name);
        QCOMPARE(p->icon(), icon);
        // List comparison is sensitive to order, so the slots must be returned in exactly the
        // order given in the table.
        QCOMPARE(p->allowedSlots(), allowed);
        QCOMPARE(int(p->defaultSlot()), defaultSlot);
        QCOMPARE(p->centeredInHeader(), centered);
        QCOMPARE(p->handlesOwnScroll(), ownScroll);
        QCOMPARE(p->isCore(), core);
        // Agent support is not a flag on the plugin but a second interface, so it is detected by a
        // cast. A null result means the plugin does not implement it.
        QCOMPARE(dynamic_cast<const AgentCapablePlugin*>(p.get()) != nullptr, agent);
        // Implementing the interface does not mean offering tools: each agent capable plugin in
        // the table must return an empty list.
        if (auto a = dynamic_cast<const AgentCapablePlugin*>(p.get())) QVERIFY(a->agentTools().isEmpty());
        // The screen library's class: a real screen, and a settings panel where one exists.
        QWidget parent;
        QVERIFY(p->build(*env, &parent));
        // A null result is how a plugin says that it has no settings panel.
        QCOMPARE(p->buildSettings(*env, &parent) != nullptr, settings);
    }

    // Covers the accepted slot names, in differing case, and the fallback: unknown or empty text
    // ends up as the inspector.
    void slotTextsOfMarketplaceItems_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("slot");
        QTest::newRow("workspace") << "workspace" << int(S::workspace);
        QTest::newRow("navigation upper") << "NAVIGATION" << int(S::navigation);
        QTest::newRow("header") << "Header" << int(S::header);
        QTest::newRow("overlay") << "overlay" << int(S::overlay);
        QTest::newRow("inspector") << "inspector" << int(S::inspector);
        QTest::newRow("anything else") << "sidebar" << int(S::inspector);
        QTest::newRow("empty") << "" << int(S::inspector);
    }
    void slotTextsOfMarketplaceItems() {
        QFETCH(QString, text);
        QFETCH(int, slot);
        // The text is mapped before the plugin exists; the plugin itself only ever receives a slot
        // value.
        const DynamicMarketplacePlugin p(
            MarketplacePluginInfo{"store.w", "Weather", "cloud", StoreCatalog::mapSlot(text)});
        QCOMPARE(int(p.defaultSlot()), slot);
        // The same four slots in the same order are expected for every row, whatever default the
        // text produced.
        QCOMPARE(p.allowedSlots(), (QList<KalmoSlot>{S::workspace, S::inspector, S::overlay, S::navigation}));
        QVERIFY(!p.centeredInHeader());
        QVERIFY(!p.handlesOwnScroll());
        QVERIFY(!p.isCore());
        QCOMPARE(p.id(), QString("store.w"));
        QCOMPARE(p.name(), QString("Weather"));
        test::TestContainer env;
        QWidget parent;
        // Marketplace plugins have no settings panel, so null is the expected answer here and not
        // a failure.
        QVERIFY(!p.buildSettings(*env, &parent));
    }
};

QTEST_MAIN(TestPlugins)
#include "tst_plugins.moc"
