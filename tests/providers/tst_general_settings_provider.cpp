/*
 * Exercises the general settings provider against a preferences store, in both directions: stored
 * values turning into state, and setters turning into state plus stored values. Each test function
 * builds its own TestContainer, so nothing stored by one test or data row is visible to the next.
 * Tests that need stored values put them into c.prefs before reading the provider, then look at
 * state(). Setters return tasks, which waitForTask turns into a bool that tells whether the write
 * succeeded.
 */
#include "platform/async.h"
#include "providers/general_settings_provider.h"
#include "tests/support/test_env.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

using namespace kv;

class TstGeneralSettingsProvider : public QObject {
    Q_OBJECT
private slots:
    void emptyPreferencesGiveDefaults() {
        test::TestContainer c;
        const GeneralSettings& s = c->read(generalSettingsProvider).state();
        QCOMPARE(s.keepCompletedTasks, true);
        QCOMPARE(s.sortOrder, TodoSortOrder::manual);
        QCOMPARE(s.newTaskPosition, NewTaskPosition::bottom);
        QCOMPARE(s.taskDensity, TaskDensity::standard);
        QCOMPARE(s.swipeSensitivity, 0.5);
        QCOMPARE(s.mobileImmersiveLayout, false);
        QCOMPARE(s.showWorkspaceCapsule, true);
    }

    // Names match case-sensitively, and an unmatched name is not an error: the field falls back to
    // its default, which is manual, bottom or standard.
    void storedValuesReadBack_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("readBack"); // the value's name after reading
        QTest::newRow("sort newestFirst") << "kalmo_vessa_sort_order"
                                          << "newestFirst"
                                          << "newestFirst";
        QTest::newRow("sort oldestFirst") << "kalmo_vessa_sort_order"
                                          << "oldestFirst"
                                          << "oldestFirst";
        // Differs from the accepted "newestFirst" only in its first letter, which is enough to
        // give manual.
        QTest::newRow("sort capitalised") << "kalmo_vessa_sort_order"
                                          << "NewestFirst"
                                          << "manual";
        QTest::newRow("sort unknown") << "kalmo_vessa_sort_order"
                                      << "random"
                                      << "manual";
        QTest::newRow("position top") << "kalmo_vessa_new_task_pos"
                                      << "top"
                                      << "top";
        QTest::newRow("position Top") << "kalmo_vessa_new_task_pos"
                                      << "Top"
                                      << "bottom";
        QTest::newRow("density loose") << "kalmo_vessa_task_density"
                                       << "loose"
                                       << "loose";
        QTest::newRow("density compact") << "kalmo_vessa_task_density"
                                         << "compact"
                                         << "compact";
        QTest::newRow("density unknown") << "kalmo_vessa_task_density"
                                         << "tight"
                                         << "standard";
    }
    void storedValuesReadBack() {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, readBack);
        test::TestContainer c;
        // The value goes in before this container's provider is first read, so the initial state
        // must already reflect it.
        c.prefs->setString(key, stored);
        const GeneralSettings& s = c->read(generalSettingsProvider).state();
        QString got;
        // The key's ending picks which field is turned back into a name, which lets one table
        // cover three enum types. Any other key ends up in the density branch, so rows for a
        // further setting need a branch of their own.
        if (key.endsWith("sort_order"))
            got = todoSortOrderName(s.sortOrder);
        else if (key.endsWith("new_task_pos"))
            got = newTaskPositionName(s.newTaskPosition);
        else
            got = taskDensityName(s.taskDensity);
        QCOMPARE(got, readBack);
    }

    // Clamping belongs to the setter, not to loading: a stored 3.0 shows up in the state unchanged
    // although the setter limits values to 0.0 to 1.0.
    void handWrittenSwipeSensitivityIsKeptUntilSet() {
        test::TestContainer c;
        c.prefs->setDouble("kalmo_vessa_swipe_sensitivity", 3.0);
        // These three flags are the opposites of their defaults, so a load that ignored the store
        // would fail the checks below.
        c.prefs->setBool("kalmo_vessa_keep_completed", false);
        c.prefs->setBool("kalmo_vessa_mobile_immersive", true);
        c.prefs->setBool("kalmo_vessa_show_workspace_capsule", false);
        auto& n = c->read(generalSettingsProvider);
        QCOMPARE(n.state().swipeSensitivity, 3.0);
        QCOMPARE(n.state().keepCompletedTasks, false);
        QCOMPARE(n.state().mobileImmersiveLayout, true);
        QCOMPARE(n.state().showWorkspaceCapsule, false);
        QVERIFY(kv::waitForTask(n.setSwipeSensitivity(0.25)));
        QCOMPARE(n.state().swipeSensitivity, 0.25);
    }

    // The bounds are 0.0 and 1.0: 1.7 becomes 1.0, -2.0 becomes 0.0, and 0.3 passes through
    // unchanged.
    void swipeSensitivityIsClamped_data() {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -2.0 << 0.0;
        QTest::newRow("inside") << 0.3 << 0.3;
    }
    void swipeSensitivityIsClamped() {
        QFETCH(double, given);
        QFETCH(double, stored);
        test::TestContainer c;
        auto& n = c->read(generalSettingsProvider);
        QVERIFY(kv::waitForTask(n.setSwipeSensitivity(given)));
        QCOMPARE(n.state().swipeSensitivity, stored);
        // The store must hold the clamped number, not the given one. A missing key fails too,
        // since an empty optional never equals one holding a value.
        QCOMPARE(c.prefs->getDouble("kalmo_vessa_swipe_sensitivity"), std::optional<double>(stored));
    }

    // Each setter publishes before it writes, and stores exactly the value name under its key.
    void settersPublishThenStore() {
        test::TestContainer c;
        auto& n = c->read(generalSettingsProvider);
        QStringList order;
        // The slot runs while the setter is working and checks whether the key exists yet. A
        // setter that wrote first would log "written" instead of "published".
        connect(&n, &Listenable::changed, this,
                [&] { order << (c.prefs->containsKey("kalmo_vessa_sort_order") ? "written" : "published"); });
        QVERIFY(kv::waitForTask(n.setSortOrder(TodoSortOrder::oldestFirst)));
        // Also proves that one set emits exactly one change. It must come before the setters
        // below, whose signals would append "written" now that the sort order key exists.
        QCOMPARE(order, QStringList{"published"});
        QCOMPARE(c.prefs->getString("kalmo_vessa_sort_order"), std::optional<QString>("oldestFirst"));

        // Each value from here on differs from its default, so the comparison with the second
        // container cannot pass on defaults alone.
        QVERIFY(kv::waitForTask(n.setNewTaskPosition(NewTaskPosition::top)));
        QVERIFY(kv::waitForTask(n.setTaskDensity(TaskDensity::compact)));
        QVERIFY(kv::waitForTask(n.setKeepCompletedTasks(false)));
        QVERIFY(kv::waitForTask(n.setMobileImmersiveLayout(true)));
        QVERIFY(kv::waitForTask(n.setShowWorkspaceCapsule(false)));
        QCOMPARE(c.prefs->getString("kalmo_vessa_new_task_pos"), std::optional<QString>("top"));
        QCOMPARE(c.prefs->getString("kalmo_vessa_task_density"), std::optional<QString>("compact"));
        QCOMPARE(c.prefs->getBool("kalmo_vessa_keep_completed"), std::optional<bool>(false));
        QCOMPARE(c.prefs->getBool("kalmo_vessa_mobile_immersive"), std::optional<bool>(true));
        QCOMPARE(c.prefs->getBool("kalmo_vessa_show_workspace_capsule"), std::optional<bool>(false));

        // A second container over the same values reads the same settings back.
        const GeneralSettings expected = n.state();
        test::TestContainer again;
        for (const QString& key : c.prefs->keys()) {
            // The store is typed, so each getter is tried in turn until one yields a value. The
            // conditions test whether the optional is filled, not what it holds, so a stored false
            // is still copied.
            if (auto v = c.prefs->getString(key))
                again.prefs->setString(key, *v);
            else if (auto b = c.prefs->getBool(key))
                again.prefs->setBool(key, *b);
            else if (auto d = c.prefs->getDouble(key))
                again.prefs->setDouble(key, *d);
        }
        QCOMPARE(again->read(generalSettingsProvider).state(), expected);
    }

    // A failed write reaches the setter's result; the state is published anyway.
    void failedWriteSurfacesInResult() {
        // A folder nobody can create files in, not even root.
        test::TestContainer c("/proc/kv_no_such_folder/preferences.json");
        auto& n = c->read(generalSettingsProvider);
        // The failure arrives as a false result rather than an exception.
        QCOMPARE(kv::waitForTask(n.setTaskDensity(TaskDensity::loose)), false);
        // The state is not rolled back, so after a failed write it holds loose while the store
        // does not.
        QCOMPARE(n.state().taskDensity, TaskDensity::loose);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstGeneralSettingsProvider)
#include "tst_general_settings_provider.moc"
