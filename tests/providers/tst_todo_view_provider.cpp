/*
 * Checks how the stored list of task views is read, changed and written back, and how the small
 * holders of view state work together. Each test seeds the preferences of a fresh container before
 * the first read of a provider, because that read is what decodes the stored text. Changes then go
 * through the notifier, and the checks look at its state, at the providers derived from it and at
 * the text in the preferences.
 */
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
QStringList ids(const QList<TodoViewModel>& views) {
    QStringList out;
    for (const auto& v : views)
        out << v.id;
    return out;
}
// Both the content and the order matter: other tests reach these views by index, with system_all
// at 2 and system_flagged at 3.
const QStringList kSystemIds{"system_today", "system_scheduled", "system_all", "system_flagged"};
} // namespace

class TestTodoViewProvider : public QObject {
    Q_OBJECT
private slots:
    void storedTextGivesViews_data() {
        QTest::addColumn<QString>("stored"); // "-" for absent
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("absent") << "-" << kSystemIds << false;
        QTest::newRow("empty array") << "[]" << kSystemIds << false;
        // An entry that is not a map is dropped. Nothing usable remains, so the system views are
        // used and the text is set aside, unlike the valid empty array above.
        QTest::newRow("only a non-map") << "[1]" << kSystemIds << true;
        QTest::newRow("not json") << "{oops" << kSystemIds << true;
        QTest::newRow("bad record") << R"([{"id":"c","name":5}])" << kSystemIds << true;
        // One readable system view is enough to keep the list as it is; the three missing ones are
        // not added.
        QTest::newRow("kept as stored") << R"([{"id":"c","name":"Mine"},{"id":"system_all","isSystem":true}])"
                                        << QStringList{"c", "system_all"} << false;
    }
    void storedTextGivesViews() {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        QFETCH(bool, setAside);
        TestContainer c;
        if (stored != "-") c.prefs->setString(TodoViewNotifier::kPrefKey, stored);
        // Has to exist before the provider is read, since the decoding error is logged during that
        // read.
        LogCapture log;
        auto& views = c->read(todoViewProvider);
        // The fetched variable ids hides the function of the same name, hence the leading colons.
        QCOMPARE(::ids(views.state()), ids);
        QCOMPARE(c.prefs->getString(TodoViewNotifier::kPrefKey).value_or("-"), stored); // nothing written yet
        QStringList aside;
        // The copy is kept under a key made of the normal one and a varying ending, so it is found
        // by its prefix. It must hold the original text unchanged.
        for (const auto& k : c.prefs->keys())
            if (k.startsWith(TodoViewNotifier::kPrefKey + "_unreadable_")) aside << k;
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        if (setAside) {
            QCOMPARE(*c.prefs->getString(aside.front()), stored);
            QVERIFY(log.contains("Error decoding todo views"));
        }
    }

    void changesAreWrittenWhole() {
        TestContainer c;
        auto& views = c->read(todoViewProvider);
        auto& visible = c->read(visibleTodoViewsProvider);
        TodoViewModel custom = TodoViewModel::fromMap(Json::parse(R"({"id":"c1","name":"Work"})"));
        views.addView(custom);
        views.addView(TodoViewModel::fromMap(Json::parse(R"({"id":"c2","name":"Home"})")));
        QVERIFY(!views.hasModifiedOrHiddenSystemViews());

        // Deleting a system view only hides it: it keeps index 3 in the list but leaves the
        // visible ones. Deleting the custom c1 below really removes it.
        views.deleteView("system_flagged");
        QCOMPARE(ids(views.state()), (kSystemIds + QStringList{"c1", "c2"}));
        QVERIFY(views.state().at(3).isHidden);
        QVERIFY(!ids(visible.value()).contains("system_flagged"));
        QVERIFY(views.hasModifiedOrHiddenSystemViews());

        views.deleteView("c1");
        QCOMPARE(ids(views.state()), (kSystemIds + QStringList{"c2"}));
        // An update with an unknown id is ignored, so the four system views and c2 still make
        // five.
        views.updateView(TodoViewModel::fromMap(Json::parse(R"({"id":"nope","name":"x"})")));
        QCOMPARE(views.state().size(), 5);

        // The stored text is the whole list, read back the same way.
        const Json stored = Json::parse(c.prefs->getString(TodoViewNotifier::kPrefKey)->toStdString());
        QCOMPARE(stored.size(), size_t(5));
        QCOMPARE(stored[3]["isHidden"].get<bool>(), true);

        // The restore goes by id: the added view with a system id disappears, the hidden view is
        // shown again, and the custom c2 stays.
        views.addView(TodoViewModel::fromMap(Json::parse(R"({"id":"system_today","name":"Fake"})")));
        views.restoreDefaultViews();
        QCOMPARE(ids(views.state()), (kSystemIds + QStringList{"c2"}));
        QVERIFY(!views.hasModifiedOrHiddenSystemViews());
    }

    void systemViewModificationsCount() {
        TestContainer c;
        auto& views = c->read(todoViewProvider);
        TodoViewModel flagged = views.state().at(3);
        flagged.priorities = {Priority::medium};
        views.updateView(flagged);
        QVERIFY(!views.hasModifiedOrHiddenSystemViews()); // only the count is compared
        TodoViewModel all = views.state().at(2);
        // The list count now differs from the default one, so this counts as a modification.
        all.listIds = {"L1"};
        views.updateView(all);
        QVERIFY(views.hasModifiedOrHiddenSystemViews());
        c.prefs->setString(TodoViewNotifier::kPrefKey, R"([{"id":"system_all","isSystem":true}])");
        // The first container has already decoded its views, so the shortened text is tried in a
        // new one.
        TestContainer d;
        d.prefs->setString(TodoViewNotifier::kPrefKey, *c.prefs->getString(TodoViewNotifier::kPrefKey));
        QVERIFY(d->read(todoViewProvider).hasModifiedOrHiddenSystemViews()); // three missing
    }

    void viewStateHolders() {
        TestContainer c;
        auto& mode = c->read(smartSortModeProvider);
        QCOMPARE(mode.cycleNext(), SmartSortMode::quick);
        mode.set(SmartSortMode::timeline);
        QCOMPARE(mode.cycleNext(), SmartSortMode::smart);
        auto& swiped = c->read(activeSwipedTaskIdProvider);
        swiped.set("a");
        // Only the id that is currently held can clear the state; a call for b must leave a in
        // place.
        swiped.clearIfMatches("b");
        QCOMPARE(swiped.state(), std::optional<QString>("a"));
        swiped.clearIfMatches("a");
        QVERIFY(!swiped.state());

        auto& active = c->read(activeSmartViewProvider);
        // This filter has no view of its own, so no smart view is active.
        QCOMPARE(c->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);
        QVERIFY(!active.value());
        c->read(viewFilterProvider).set(ViewFilter::flagged);
        c->read(todoViewProvider).deleteView("system_flagged");
        QCOMPARE(active.value()->id, QString("system_flagged")); // hidden views still resolve
        // With customView the view comes from the active view id, which is still unset here;
        // setting it below makes the view resolve.
        c->read(viewFilterProvider).set(ViewFilter::customView);
        QVERIFY(!active.value());
        c->read(activeViewIdProvider).set("system_today");
        QCOMPARE(active.value()->id, QString("system_today"));
    }
};

QTEST_GUILESS_MAIN(TestTodoViewProvider)
#include "tst_todo_view_provider.moc"
