/*
 * Drives a slot manager through its public calls and checks three results: the plugin state in
 * memory, the JSON text in the preferences and the sync requests sent to the cloud. Tests get
 * their manager from a helper that builds a new container with a fake sync service and a clock
 * fixed at 5000 ms; one test builds its own container to replace the plugin registry. Stored text
 * has to be in place before the manager is first read, because restoring happens then. Import,
 * restore and cloud export follow different rules for the same JSON members, and the tests keep
 * them apart.
 */
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "platform/clock.h"
#include "platform/time_scale.h"
#include "providers/sync_provider.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace kv;
using json = nlohmann::ordered_json;
namespace ids = plugin_ids;

namespace {

/// A store plugin with arbitrary values.
class FakeStorePlugin : public KalmoPlugin {
public:
    // The id doubles as the display name, and the chosen slot becomes the default one, so a test
    // can decide where an installed plugin lands.
    explicit FakeStorePlugin(QString id, KalmoSlot slot = KalmoSlot::inspector)
        : m_id(std::move(id)), m_slot(slot) {}
    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QString icon() const override { return "extension"; }
    // The header is left out; the other four slots are allowed, which covers the navigation and
    // inspector defaults used by the tests.
    QList<KalmoSlot> allowedSlots() const override {
        return {KalmoSlot::workspace, KalmoSlot::inspector, KalmoSlot::overlay, KalmoSlot::navigation};
    }
    KalmoSlot defaultSlot() const override { return m_slot; }
    // No widget may be made here: the guiless test main creates no QApplication, which any QWidget
    // needs.
    QWidget* build(ProviderContainer&, QWidget*) const override { return nullptr; }
    bool isCore() const override { return false; }

private:
    QString m_id;
    KalmoSlot m_slot;
};

/// Signed in with a passcode; records every plugin-sync request.
class FakeSync : public SyncNotifier {
public:
    // One flag drives both login and passcode, so the fake is either ready to sync or lacks both
    // conditions.
    explicit FakeSync(bool signedIn) {
        SyncState s;
        s.isLoggedIn = signedIn;
        s.hasPasscode = signedIn;
        setState(s);
    }
    // The kind is noted before the immediate successful result, and nothing is awaited, so a
    // request shows up in the list as soon as the body runs. The second argument is ignored.
    QCoro::Task<SyncResult> syncPlugin(QString kind, bool) override {
        kinds << kind;
        co_return SyncResult{true, {}};
    }
    // Requests in call order, duplicates included, so its size tells how often the manager pushed.
    QStringList kinds;
};

// Keeps the order of the input, so comparing the result checks the sequence as well as the
// membership.
QStringList idsOf(const QList<PluginPtr>& plugins) {
    QStringList out;
    for (const auto& p : plugins)
        out << p->id();
    return out;
}

// Walks the installed plugins rather than the enabled map: the result follows installation order,
// and an id that is enabled but not installed does not appear.
QStringList enabledIds(const PluginState& s) {
    QStringList out;
    for (const auto& p : s.installedPlugins)
        if (s.isEnabled(p->id())) out << p->id();
    return out;
}

// Compact dump without spaces. Because ordered_json keeps members in insertion order, comparing
// this text also checks the order in which members were written.
QString text(const json& j) {
    return QString::fromStdString(j.dump());
}

// The expected order of a fresh installation. Tests rely on positions too: the reorder test takes
// the first four entries, and the restore test takes all but the first.
const QStringList kBuiltIns{ids::systemNav,       ids::systemList,        ids::dashboard,
                            ids::markdownNav,     ids::markdownWorkspace, ids::pomodoro,
                            ids::modeSwitcher,    ids::storeEntry,        ids::floatingCopilot,
                            ids::aiChatWorkspace, ids::settingsWorkspace, ids::aiHistory};

} // namespace

// Qt Test calls the private slots by name through the meta-object, and runs a test once per row
// when a slot of the same name with the suffix _data exists. Helpers and fields stay outside that
// section so that they are not taken for tests.
class TestSlotManager : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> env;
    // Borrowed pointer: the container owns the fake, so it is valid only until env is reset or
    // replaced. Each call of manager() sets it again.
    FakeSync* sync = nullptr;
    /// Marketplace entries the catalogue of the next `manager()` holds.
    QList<StorePluginItem> marketplace;

    /// A fresh container whose stored configuration is `stored` (none when empty).
    SlotManagerNotifier& manager(const QString& stored = {}, bool signedIn = true) {
        // Replacing the container destroys the previous one, so references from an earlier call
        // end here. Text needed afterwards must be copied out first.
        env = std::make_unique<test::TestContainer>();
        // With no stored text the key is left absent instead of being written as an empty string,
        // which gives the first-start case.
        if (!stored.isEmpty()) env->prefs->setString(SlotManagerNotifier::kPreferenceKey, stored);
        auto fake = std::make_unique<FakeSync>(signedIn);
        // The raw pointer has to be taken before the move below, which leaves the unique_ptr
        // empty.
        sync = fake.get();
        (*env)->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(fake)));
        (*env)->overrideWithValue(clockProvider, Clock::fixedAt(QDateTime::fromMSecsSinceEpoch(5000)));
        // The catalogue is filled before the manager is read, since restoring looks up stored
        // marketplace ids such as store.weather there.
        for (const auto& item : marketplace) (*env)->read(storeCatalogProvider).addDynamicItem(item);
        // The overrides, the preferences and the catalogue must be ready by this point, because
        // the restored state is taken from them.
        auto& m = (*env)->read(slotManagerProvider);
        (*env)->read(timeScaleProvider).setFactor(0.01);
        // The reference belongs to the container and must not be used after the next call or after
        // cleanup().
        return m;
    }
    // A missing key reads as empty text, so a test can compare before and after without checking
    // whether anything was ever saved.
    QString storedText() const {
        return env->prefs->getString(SlotManagerNotifier::kPreferenceKey).value_or("");
    }

private slots:
    // Runs after every test function and every data row. Clearing the marketplace matters as much
    // as dropping the container: tests fill it before calling manager(), and leftovers would enter
    // the next catalogue.
    void cleanup() {
        env.reset();
        marketplace.clear();
    }

    // Nothing is stored, so every value comes from built-in defaults. Of the twelve installed
    // plugins only five are enabled: the two for the task channel, plus pomodoro and the two
    // header entries.
    void emptyPreferencesGiveTheDefaultLayout() {
        auto& m = manager();
        const PluginState& s = m.state();
        QCOMPARE(idsOf(s.installedPlugins), kBuiltIns);
        QCOMPARE(enabledIds(s), (QStringList{ids::systemNav, ids::systemList, ids::pomodoro,
                                             ids::modeSwitcher, ids::storeEntry}));
        // Checks through slotOf(), which gives the effective slot, so the test holds whether or
        // not an explicit assignment exists.
        for (const auto& p : s.installedPlugins)
            QCOMPARE(s.slotOf(*p), p->defaultSlot());
        QCOMPARE(s.activeTabs.value(KalmoSlot::workspace), ids::systemList);
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), ids::systemNav);
        // Only workspace and navigation get an active tab. Inspector and header hold enabled
        // plugins, yet have no entry.
        QCOMPARE(s.activeTabs.size(), 2);
        QCOMPARE(s.activeChannelIndex, 0);
        QCOMPARE(s.workspaceChannels, (QStringList{ids::systemList, ids::markdownWorkspace, ids::dashboard}));
        // Without a stored stamp the manager takes the time of the fixed clock.
        QCOMPARE(m.updatedAt(), 5000);
        const auto layout = s.activeLayout();
        // One entry for each of the five slots, including the overlay, which is present but empty
        // because the floating copilot is disabled.
        QCOMPARE(layout.size(), 5);
        QCOMPARE(idsOf(layout[KalmoSlot::header]), (QStringList{ids::modeSwitcher, ids::storeEntry}));
        QCOMPARE(idsOf(layout[KalmoSlot::inspector]), QStringList{ids::pomodoro});
        QVERIFY(layout[KalmoSlot::overlay].isEmpty());
    }

    // Three levels of damage: text that does not parse, a root of the wrong type, and a valid
    // object whose members all have wrong types. The last must be ignored member by member.
    void unreadableConfigurationGivesTheDefaults_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not json") << "{nope";
        QTest::newRow("not an object") << "[1,2]";
        QTest::newRow("members of the wrong type")
            << R"({"enabled":[1],"assignments":"x","activeTabs":3,"workspaceChannels":{},"pluginOrder":"a",)"
               R"("installedPluginIds":{"a":1},"updatedAt":"12"})";
    }
    void unreadableConfigurationGivesTheDefaults() {
        QFETCH(QString, stored);
        auto& m = manager(stored);
        QCOMPARE(idsOf(m.state().installedPlugins), kBuiltIns);
        QCOMPARE(enabledIds(m.state()), (QStringList{ids::systemNav, ids::systemList, ids::pomodoro,
                                                     ids::modeSwitcher, ids::storeEntry}));
        QCOMPARE(m.state().activeChannelIndex, 0);
        // The stamp "12" in the last row is text, not a number, so it is dropped and the clock
        // value 5000 is used.
        QCOMPARE(m.updatedAt(), 5000);
    }

    // In activeTabs the keys are slot numbers: "0" is navigation and "1" is workspace. Each row
    // gives the stored workspace tab and the channel, tabs and enabled workspace plugin that must
    // follow from it.
    void storedWorkspaceTabChoosesTheChannel_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("workspaceTab");
        QTest::addColumn<QString>("navigationTab");
        QTest::addColumn<QStringList>("enabledWorkspace");
        QTest::newRow("notes") << R"({"activeTabs":{"1":"core.markdown_workspace"}})" << 1
                               << ids::markdownWorkspace << ids::markdownNav
                               << QStringList{ids::markdownWorkspace};
        // Settings is not a channel of its own, so it reopens as channel 2. The stored AI history
        // tab and both enabled flags are overruled as well: navigation returns to the system one.
        QTest::newRow("settings reopens as dashboard")
            << R"({"activeTabs":{"1":"core.settings_workspace","0":"core.ai_history"},)"
               R"("enabled":{"core.settings_workspace":true,"core.ai_history":true}})"
            << 2 << ids::dashboard << ids::systemNav << QStringList{ids::dashboard};
        QTest::newRow("dashboard") << R"({"activeTabs":{"1":"core.dashboard"}})" << 2 << ids::dashboard
                                   << ids::systemNav << QStringList{ids::dashboard};
        // The chat workspace is in none of the three channels, so the index falls back to 0, and
        // its stored enabled flag does not keep it on.
        QTest::newRow("ai chat falls back to tasks")
            << R"({"activeTabs":{"1":"core.ai_chat_workspace"},"enabled":{"core.ai_chat_workspace":true}})"
            << 0 << ids::systemList << ids::systemNav << QStringList{ids::systemList};
        // The stored tab is found at position 1 of the custom channel list, which gives channel 1.
        // The visible workspace is still the markdown one, since the index and not the listed id
        // decides it here.
        QTest::newRow("custom second channel")
            << R"({"activeTabs":{"1":"core.omni_note"},"installedPluginIds":["core.omni_note"],)"
               R"("workspaceChannels":["core.system_list","core.omni_note","core.dashboard"]})"
            << 1 << ids::markdownWorkspace << ids::markdownNav << QStringList{ids::markdownWorkspace};
    }
    void storedWorkspaceTabChoosesTheChannel() {
        QFETCH(QString, stored);
        QFETCH(int, channel);
        QFETCH(QString, workspaceTab);
        QFETCH(QString, navigationTab);
        QFETCH(QStringList, enabledWorkspace);
        const PluginState& s = manager(stored).state();
        QCOMPARE(s.activeChannelIndex, channel);
        QCOMPARE(s.activeTabs.value(KalmoSlot::workspace), workspaceTab);
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), navigationTab);
        QVERIFY(s.isEnabled(navigationTab));
        QVERIFY(!s.isEnabled(ids::aiHistory));
        // The two navigation plugins exclude each other: exactly the one belonging to the channel
        // is enabled.
        QCOMPARE(s.isEnabled(ids::markdownNav), navigationTab == ids::markdownNav);
        QCOMPARE(s.isEnabled(ids::systemNav), navigationTab == ids::systemNav);
        QStringList onWorkspace;
        // Collects whichever of the five workspace plugins are on. Comparing with a one-element
        // list proves that restoring turned the others off.
        for (const QString& id : {ids::systemList, ids::dashboard, ids::markdownWorkspace,
                                  ids::aiChatWorkspace, ids::settingsWorkspace})
            if (s.isEnabled(id)) onWorkspace << id;
        QCOMPARE(onWorkspace, enabledWorkspace);
    }

    // A list of any length other than three is replaced as a whole by the defaults; it is neither
    // padded nor cut. A list of three is kept, even with an id outside the default channels.
    void workspaceChannelsNeedExactlyThreeEntries_data() {
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QStringList>("expected");
        const QStringList defaults{ids::systemList, ids::markdownWorkspace, ids::dashboard};
        QTest::newRow("two") << R"(["a","b"])" << defaults;
        QTest::newRow("four") << R"(["a","b","c","d"])" << defaults;
        QTest::newRow("three") << R"(["core.system_list","core.omni_note","core.dashboard"])"
                               << QStringList{ids::systemList, ids::omniNote, ids::dashboard};
    }
    void workspaceChannelsNeedExactlyThreeEntries() {
        QFETCH(QString, channels);
        QFETCH(QStringList, expected);
        QCOMPARE(manager(R"({"workspaceChannels":)" + channels + "}").state().workspaceChannels, expected);
    }

    // Restoring is tolerant: each bad entry is skipped or replaced by a default while the good
    // ones around it still apply. The input mixes both kinds in every member.
    void restoresPluginsSlotsTabsAndOrder() {
        marketplace = {StorePluginItem{.id = "store.weather", .name = "Weather", .pluginIds = {"store.weather"},
                                       .createPlugins = [] {
                                           return QList<PluginPtr>{std::make_shared<FakeStorePlugin>("store.weather")};
                                       }}};
        // Slot 9 does not exist, slot 1 is not allowed for pomodoro, "yes" is no bool, and the tab
        // keys "x" and "7" name no slot. The id store.gone is in neither the registry nor the
        // catalogue, so it is not installed.
        auto& m = manager(R"({
            "enabled":{"official.calendar":false,"core.floating_copilot":true,"community.pomodoro":"yes"},
            "assignments":{"community.pomodoro":1,"core.system_nav":2,"official.calendar":9,"core.omni_note":1},
            "activeTabs":{"2":"community.pomodoro","x":"core.dashboard","7":"core.dashboard","3":5},
            "pluginOrder":["core.omni_note","store.weather","core.system_nav","core.omni_note"],
            "installedPluginIds":["plugin.super_calendar","official.calendar","store.gone","core.omni_note",
                                  "store.weather"],
            "updatedAt":1234})");
        const PluginState& s = m.state();
        QCOMPARE(m.updatedAt(), 1234);
        // Listed ids by their last position, then the rest in their previous order.
        QCOMPARE(idsOf(s.installedPlugins).mid(0, 3),
                 (QStringList{"store.weather", ids::systemNav, ids::omniNote}));
        // system_nav has moved to the front, so the other eleven built-ins follow in their usual
        // order.
        QCOMPARE(idsOf(s.installedPlugins).mid(3, 11), kBuiltIns.mid(1));
        QCOMPARE(s.installedPlugins.last()->id(), ids::calendar);
        // Twelve built-ins plus omni_note, weather and one calendar make 15. plugin.super_calendar
        // and official.calendar together add a single entry.
        QCOMPARE(s.installedPlugins.size(), 15); // the calendar only once
        QVERIFY(!s.isEnabled(ids::calendar));
        QVERIFY(s.isEnabled(ids::floatingCopilot));
        QVERIFY(s.isEnabled(ids::pomodoro));                                // not a bool: the default
        QCOMPARE(s.assignments.value(ids::pomodoro), KalmoSlot::inspector); // workspace not allowed
        // A stored slot is honoured for a core layout plugin here, unlike an imported one, which
        // is ignored.
        QCOMPARE(s.assignments.value(ids::systemNav), KalmoSlot::inspector);
        QCOMPARE(s.assignments.value(ids::calendar), KalmoSlot::inspector); // index out of range
        QCOMPARE(s.assignments.value(ids::omniNote), KalmoSlot::workspace);
        QCOMPARE(s.activeTabs.value(KalmoSlot::inspector), ids::pomodoro);
        // The stored header tab was the number 5, not an id, so no entry is made for that slot.
        QVERIFY(!s.activeTabs.contains(KalmoSlot::header));
    }

    // The target index counts positions before the dragged item is taken out. Moving down
    // therefore inserts at to - 1: from 0 to 3, a is removed and put at index 2, giving b, c, a,
    // d. Moving up needs no correction.
    void reorderFollowsTheReorderableListConvention_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        const QString a = kBuiltIns[0], b = kBuiltIns[1], c = kBuiltIns[2], d = kBuiltIns[3];
        QTest::newRow("0 to 3") << 0 << 3 << QStringList{b, c, a, d};
        QTest::newRow("3 to 0") << 3 << 0 << QStringList{d, a, b, c};
        // After removing b, target 2 becomes index 1, which is where b was.
        QTest::newRow("1 to 2 is no move") << 1 << 2 << QStringList{a, b, c, d};
        QTest::newRow("out of range ignored") << 0 << 99 << QStringList{a, b, c, d};
    }
    void reorderFollowsTheReorderableListConvention() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        auto& m = manager();
        m.reorderPlugin(from, to);
        QCOMPARE(idsOf(m.state().installedPlugins).mid(0, 4), expected);
        QCOMPARE(m.state().installedPlugins.size(), 12);
    }

    // Installing an id that is already present replaces the user's changes with defaults: it is
    // enabled, back in its default slot and the active tab there, and the list gains no second
    // entry.
    void installingAnInstalledPluginResetsItWithoutACopy() {
        auto& m = manager();
        // These three calls move pomodoro away from its defaults in slot, enabled flag and active
        // tab, so each reset below is visible.
        m.movePlugin(ids::pomodoro, KalmoSlot::navigation);
        m.togglePlugin(ids::pomodoro, false);
        m.setActiveTab(KalmoSlot::inspector, "other");
        // The spy is attached after the preparation, so it counts only the installation: one
        // notification for the whole batch, not one per plugin.
        QSignalSpy spy(&m, &Listenable::changed);
        m.installPlugins({std::make_shared<BuiltInPlugin>(ids::pomodoro),
                          std::make_shared<FakeStorePlugin>("store.x", KalmoSlot::navigation)});
        QCOMPARE(spy.count(), 1);
        const PluginState& s = m.state();
        // Twelve built-ins plus store.x; pomodoro is not added again.
        QCOMPARE(s.installedPlugins.size(), 13);
        QCOMPARE(s.installedPlugins.last()->id(), QString("store.x"));
        QVERIFY(s.isEnabled(ids::pomodoro));
        QCOMPARE(s.assignments.value(ids::pomodoro), KalmoSlot::inspector);
        QCOMPARE(s.activeTabs.value(KalmoSlot::inspector), ids::pomodoro);
        // A newly installed plugin takes over the active tab of its default slot, here from the
        // system navigation.
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), QString("store.x"));
        // An item counts as installed only if all of its plugin ids are. An empty list gives
        // false, although "all of none" would be true.
        QVERIFY(m.isStoreItemInstalled({ids::pomodoro, "store.x"}));
        QVERIFY(!m.isStoreItemInstalled({ids::pomodoro, "store.y"}));
        QVERIFY(!m.isStoreItemInstalled({}));
    }

    // Removing a plugin must clear its id from the enabled map, the assignments and every active
    // tab. Navigation and workspace then get a core plugin back, while the inspector simply loses
    // its entry.
    void uninstallRepairsActiveTabs() {
        auto& m = manager();
        // Disabled beforehand so that the fallback is shown not to depend on the enabled flag.
        m.togglePlugin(ids::systemNav, false);
        m.installPlugins({std::make_shared<FakeStorePlugin>("store.nav", KalmoSlot::navigation),
                          std::make_shared<FakeStorePlugin>("store.ins", KalmoSlot::inspector)});
        // Puts the navigation plugin's id into the workspace slot as well, so the repair has to
        // search the tabs by id and not just the plugin's own slot.
        m.setActiveTab(KalmoSlot::workspace, "store.nav");
        m.uninstallPlugins({"store.nav", "store.ins"});
        const PluginState& s = m.state();
        QVERIFY(!m.isPluginInstalled("store.nav"));
        QVERIFY(!s.enabled.contains("store.nav"));
        QVERIFY(!s.assignments.contains("store.ins"));
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), ids::systemNav); // even though disabled
        QCOMPARE(s.activeTabs.value(KalmoSlot::workspace), ids::systemList);
        // Pomodoro is still enabled in the inspector but is not promoted to active tab.
        QVERIFY(!s.activeTabs.contains(KalmoSlot::inspector));
    }

    // A channel is a pair of workspace and navigation plugins. Switching enables the new pair and
    // disables the old one, while pomodoro and the header entries stay on. Channel 1 uses the
    // markdown navigation, channel 2 the system one.
    void switchChannelMovesNavigationAlong() {
        auto& m = manager();
        m.switchChannel(1);
        QCOMPARE(m.state().activeChannelIndex, 1);
        QCOMPARE(enabledIds(m.state()), (QStringList{ids::markdownNav, ids::markdownWorkspace, ids::pomodoro,
                                                     ids::modeSwitcher, ids::storeEntry}));
        QCOMPARE(m.state().activeTabs.value(KalmoSlot::navigation), ids::markdownNav);
        m.switchChannel(2);
        QCOMPARE(enabledIds(m.state()), (QStringList{ids::systemNav, ids::dashboard, ids::pomodoro,
                                                     ids::modeSwitcher, ids::storeEntry}));
        QCOMPARE(m.state().activeTabs.value(KalmoSlot::workspace), ids::dashboard);
        const QString before = storedText();
        // Valid indexes are 0 to 2. Others are ignored, leaving the channel and the stored text as
        // they were.
        m.switchChannel(3);
        m.switchChannel(-1);
        QCOMPARE(m.state().activeChannelIndex, 2);
        QCOMPARE(storedText(), before);
    }

    // If the navigation that belongs to the notes channel is not installed, the workspace still
    // switches, but the current navigation must stay enabled; otherwise the slot would be left
    // without one.
    void notesChannelWithoutNotesNavigationKeepsNavigation() {
        // Built by hand because the registry has to be overridden before the manager is first
        // read, which manager() offers no way to do.
        env = std::make_unique<test::TestContainer>();
        (*env)->overrideWith(pluginRegistryProvider, [](Ref&) {
            auto r = std::make_unique<PluginRegistry>();
            // Registers every built-in except the markdown navigation. The factory captures info
            // by value, since it is called after the loop variable is gone.
            for (const auto& info : builtInPluginInfos())
                if (info.id != ids::markdownNav)
                    r->registerFactory(info.id, [info] { return std::make_shared<BuiltInPlugin>(info); });
            return r;
        });
        auto& m = (*env)->read(slotManagerProvider);
        QVERIFY(!m.isPluginInstalled(ids::markdownNav));
        m.switchChannel(1);
        QCOMPARE(m.state().activeTabs.value(KalmoSlot::workspace), ids::markdownWorkspace);
        QCOMPARE(m.state().activeTabs.value(KalmoSlot::navigation), ids::systemNav);
        QVERIFY(m.state().isEnabled(ids::systemNav));
    }

    // Pins the saved text down to member order and spacing, since existing preferences must stay
    // readable. Changing a name, a slot number or the order breaks this test.
    void storedTextHasTheExactForm() {
        auto& m = manager();
        (*env)->read(clockProvider).setFixed(QDateTime::fromMSecsSinceEpoch(1700000000123));
        // The tab is already active, but the call still saves, and it does so with the clock value
        // set just above instead of 5000.
        m.setActiveTab(KalmoSlot::navigation, ids::systemNav);
        // Slots are written as numbers: 0 navigation, 1 workspace, 2 inspector, 3 header, 4
        // overlay.
        QCOMPARE(
            storedText(),
            QString(
                R"({"enabled":{"core.system_nav":true,"core.system_list":true,"core.dashboard":false,)"
                R"("core.markdown_nav":false,"core.markdown_workspace":false,"community.pomodoro":true,)"
                R"("core.mode_switcher":true,"core.store_entry":true,"core.floating_copilot":false,)"
                R"("core.ai_chat_workspace":false,"core.settings_workspace":false,"core.ai_history":false},)"
                R"("assignments":{"core.system_nav":0,"core.system_list":1,"core.dashboard":1,)"
                R"("core.markdown_nav":0,"core.markdown_workspace":1,"community.pomodoro":2,)"
                R"("core.mode_switcher":3,"core.store_entry":3,"core.floating_copilot":4,)"
                R"("core.ai_chat_workspace":1,"core.settings_workspace":1,"core.ai_history":0},)"
                R"("activeTabs":{"1":"core.system_list","0":"core.system_nav"},)"
                R"("workspaceChannels":["core.system_list","core.markdown_workspace","core.dashboard"],)"
                R"("activeChannelIndex":0,)"
                R"("pluginOrder":["core.system_nav","core.system_list","core.dashboard","core.markdown_nav",)"
                R"("core.markdown_workspace","community.pomodoro","core.mode_switcher","core.store_entry",)"
                R"("core.floating_copilot","core.ai_chat_workspace","core.settings_workspace",)"
                R"("core.ai_history"],)"
                R"("installedPluginIds":["core.system_nav","core.system_list","core.dashboard",)"
                R"("core.markdown_nav","core.markdown_workspace","community.pomodoro","core.mode_switcher",)"
                R"("core.store_entry","core.floating_copilot","core.ai_chat_workspace",)"
                R"("core.settings_workspace","core.ai_history"],)"
                R"("updatedAt":1700000000123})"));
        // The stored text restores the same state.
        const QString stored = storedText();
        // The text was copied first, because this call destroys the container it came from. The
        // new clock is back at 5000, so equal text also proves that the stamp was restored and not
        // renewed.
        auto& again = manager(stored);
        QCOMPARE(text(again.exportConfig()), stored);
    }

    // What goes to the cloud leaves out what belongs to one device: there are no channels and no
    // active tabs. The eight navigation and workspace built-ins are all written as enabled, even
    // those off locally such as the dashboard, and have no assignment. The other four keep their
    // real values.
    void cloudFormLeavesTheCoreLayoutOut() {
        auto& m = manager();
        QCOMPARE(
            text(m.exportCloudConfig()),
            QString(
                R"({"enabled":{"core.system_nav":true,"core.system_list":true,"core.dashboard":true,)"
                R"("core.markdown_nav":true,"core.markdown_workspace":true,"community.pomodoro":true,)"
                R"("core.mode_switcher":true,"core.store_entry":true,"core.floating_copilot":false,)"
                R"("core.ai_chat_workspace":true,"core.settings_workspace":true,"core.ai_history":true},)"
                R"("assignments":{"community.pomodoro":2,"core.mode_switcher":3,"core.store_entry":3,)"
                R"("core.floating_copilot":4},"activeTabs":{},)"
                R"("pluginOrder":["core.system_nav","core.system_list","core.dashboard","core.markdown_nav",)"
                R"("core.markdown_workspace","community.pomodoro","core.mode_switcher","core.store_entry",)"
                R"("core.floating_copilot","core.ai_chat_workspace","core.settings_workspace",)"
                R"("core.ai_history"],)"
                R"("installedPluginIds":["core.system_nav","core.system_list","core.dashboard",)"
                R"("core.markdown_nav","core.markdown_workspace","community.pomodoro","core.mode_switcher",)"
                R"("core.store_entry","core.floating_copilot","core.ai_chat_workspace",)"
                R"("core.settings_workspace","core.ai_history"],"updatedAt":5000})"));
    }

    // With a local stamp of 2000, a remote 1000 is refused, while 2000 and 3000 are applied. A
    // missing or zero stamp counts as unknown: the import goes through and the local stamp stays
    // at 2000. Enabling omni_note serves as the sign that the import was applied.
    void importAppliesTheTimeStampRule_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<qint64>("stampAfter");
        QTest::newRow("older") << R"({"updatedAt":1000,"enabled":{"core.omni_note":true}})" << false
                               << qint64(2000);
        QTest::newRow("equal") << R"({"updatedAt":2000,"enabled":{"core.omni_note":true}})" << true
                               << qint64(2000);
        QTest::newRow("newer") << R"({"updatedAt":3000,"enabled":{"core.omni_note":true}})" << true
                               << qint64(3000);
        QTest::newRow("no stamp") << R"({"enabled":{"core.omni_note":true}})" << true << qint64(2000);
        QTest::newRow("zero stamp") << R"({"updatedAt":0,"enabled":{"core.omni_note":true}})" << true
                                    << qint64(2000);
    }
    void importAppliesTheTimeStampRule() {
        QFETCH(QString, remote);
        QFETCH(bool, imported);
        QFETCH(qint64, stampAfter);
        auto& m = manager(R"({"updatedAt":2000})");
        m.importConfig(json::parse(remote.toStdString()));
        QCOMPARE(m.state().isEnabled(ids::omniNote), imported);
        QCOMPARE(m.updatedAt(), stampAfter);
        // An applied import is also saved, so the stored text matches the export.
        if (imported) QCOMPARE(storedText(), text(m.exportConfig()));
    }

    // An import may change optional plugins, but not the core layout, the channel or the tabs of
    // this device. Assignments are checked against the slots each plugin allows.
    void importProtectsTheCoreLayoutAndChecksSlots() {
        marketplace = {StorePluginItem{.id = "store.w", .name = "W", .pluginIds = {"store.w"}, .createPlugins = [] {
                                           return QList<PluginPtr>{std::make_shared<FakeStorePlugin>("store.w")};
                                       }}};
        // Starts on the notes channel, so that an import which wrongly took over the navigation
        // tab or enabled flags would be noticed.
        auto& m = manager(R"({"updatedAt":2000,"activeTabs":{"1":"core.markdown_workspace"}})");
        m.importConfig(json::parse(R"({
            "installedPluginIds":["official.calendar","store.w","store.unknown","core.omni_note"],
            "enabled":{"core.system_nav":false,"core.omni_note":false,"official.calendar":true,"community.pomodoro":1},
            "assignments":{"community.pomodoro":1,"core.mode_switcher":null,"official.calendar":0,
                           "core.system_list":0,"store.nothere":0,"core.omni_note":7},
            "activeTabs":{"0":"core.system_nav"},
            "pluginOrder":["official.calendar"]})"));
        const PluginState& s = m.state();
        QCOMPARE(s.installedPlugins.first()->id(), ids::calendar);
        // Built-in plugins named by the remote side are installed; ids that the registry does not
        // provide are skipped.
        QVERIFY(m.isPluginInstalled(ids::omniNote));
        QVERIFY(!m.isPluginInstalled("store.w")); // never from the marketplace
        QVERIFY(!m.isPluginInstalled("store.unknown"));
        QVERIFY(!s.isEnabled(ids::omniNote));
        QVERIFY(s.isEnabled(ids::calendar));
        // The remote value is the number 1. Import takes anything but true as disabled, whereas
        // restoring falls back to the default for a value that is no bool.
        QVERIFY(!s.isEnabled(ids::pomodoro)); // not exactly true
        // The imported slot 1 (workspace) is not allowed for pomodoro, so its previous slot stays.
        QCOMPARE(s.assignments.value(ids::pomodoro), KalmoSlot::inspector);
        QCOMPARE(s.assignments.value(ids::calendar), KalmoSlot::navigation);
        // Slot 0 was imported for the system list, but core layout plugins keep their place.
        QCOMPARE(s.assignments.value(ids::systemList), KalmoSlot::workspace);
        QVERIFY(!s.assignments.contains(ids::omniNote)); // 7 is no slot
        // Without an assignment slotOf() falls back to the plugin's default slot.
        QCOMPARE(s.slotOf(*s.plugin(ids::omniNote)), KalmoSlot::overlay);
        QVERIFY(!s.assignments.contains("store.nothere"));
        // The device keeps its channel and tabs.
        QCOMPARE(s.activeChannelIndex, 1);
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), ids::markdownNav);
        QVERIFY(!s.isEnabled(ids::systemNav));
        QVERIFY(s.isEnabled(ids::markdownNav));

        // A partial import with an allowed slot. It shows that pomodoro can be moved by an import,
        // so the refusal above was about the slot and not the plugin.
        m.importConfig(json::parse(R"({"assignments":{"community.pomodoro":0}})"));
        QCOMPARE(m.state().assignments.value(ids::pomodoro), KalmoSlot::navigation);
    }

    // An import is all or nothing. Several rows pair a valid enabled entry with a bad member, so
    // applying the parts one after another would leave a visible trace. Stamps and slots must be
    // integers: 3000.5 and "0" are both refused.
    void importWithAWrongTypeChangesNothing_data() {
        QTest::addColumn<QString>("remote");
        QTest::newRow("updatedAt text") << R"({"updatedAt":"x","enabled":{"core.omni_note":true}})";
        QTest::newRow("updatedAt decimal") << R"({"updatedAt":3000.5,"enabled":{"core.omni_note":true}})";
        QTest::newRow("installed not a list") << R"({"installedPluginIds":"core.omni_note"})";
        QTest::newRow("order not a list") << R"({"enabled":{"core.omni_note":true},"pluginOrder":{}})";
        QTest::newRow("enabled not an object") << R"({"enabled":["core.omni_note"]})";
        QTest::newRow("assignments not an object")
            << R"({"enabled":{"core.omni_note":true},"assignments":[]})";
        QTest::newRow("assignment not an integer")
            << R"({"enabled":{"core.omni_note":true},"assignments":{"community.pomodoro":"0"}})";
        QTest::newRow("not an object") << R"([1])";
    }
    void importWithAWrongTypeChangesNothing() {
        QFETCH(QString, remote);
        auto& m = manager(R"({"updatedAt":2000})");
        // State and stored text are captured separately, as a failed import must touch neither,
        // nor notify listeners.
        const QString before = text(m.exportConfig());
        const QString storedBefore = storedText();
        QSignalSpy spy(&m, &Listenable::changed);
        QVERIFY_THROWS_EXCEPTION(SlotConfigError, m.importConfig(json::parse(remote.toStdString())));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(text(m.exportConfig()), before);
        QCOMPARE(storedText(), storedBefore);
    }

    // Changes that concern the cloud start a delayed push, and further ones within the delay are
    // merged into it. Two toggles therefore end in a single request.
    void cloudPushWaitsForQuietAndReadsTheLatestState() {
        auto& m = manager();
        m.togglePlugin(ids::dashboard, true);
        m.togglePlugin(ids::omniNote, true);
        m.switchChannel(1); // a local-only save keeps the pending push
        QVERIFY(m.isCloudPushPending());
        // Runs the event loop until the request arrives, since the push is started by a timer.
        QTRY_COMPARE(sync->kinds, QStringList{"plugins_config"});
        QVERIFY(!m.isCloudPushPending());
        // Gives a second request time to show up before the count is checked again.
        QTest::qWait(20);
        QCOMPARE(sync->kinds.size(), 1);

        // None of these three calls may schedule a push: tabs and channel are local to the device,
        // and an imported configuration must not be echoed back to where it came from.
        m.setActiveTab(KalmoSlot::inspector, ids::pomodoro);
        m.switchChannel(0);
        m.importConfig(json::parse(R"({"enabled":{"core.omni_note":false}})"));
        QVERIFY(!m.isCloudPushPending());
        QTest::qWait(20);
        QCOMPARE(sync->kinds.size(), 1);
    }

    // The push is scheduled even when signed out; the login and passcode check takes effect once
    // the delay is over, and then no request is sent.
    void cloudPushNeedsASignedInUserWithAPasscode() {
        auto& m = manager({}, false);
        m.togglePlugin(ids::dashboard, true);
        QVERIFY(m.isCloudPushPending());
        // Waiting for the pending flag to clear makes sure the delay has ended, so the empty list
        // below is not just a matter of looking too early.
        QTRY_VERIFY(!m.isCloudPushPending());
        QTest::qWait(30);
        QVERIFY(sync->kinds.isEmpty());
        // The change itself is saved at once.
        QVERIFY(storedText().contains(R"("core.dashboard":true)"));
    }
};

// Creates a QCoreApplication, which supplies the event loop for timers and signals but no widgets.
// The moc file has to be included after the class, because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestSlotManager)
#include "tst_slot_manager.moc"
