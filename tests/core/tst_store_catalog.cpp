/*
 * Runs the store catalogue against a local HTTP test server and checks what it lists, which
 * plugins its entries make and how a remote list is merged into it. Each test gets its own server
 * and container, joined by setting the container's base URL. A test sets the server's answer, runs
 * one sync to its end through refresh() and then reads the catalogue, which is looked up in the
 * container at every use. The last tests leave the catalogue and check the size limit of a package
 * download and the comparison of version strings.
 */
#include "core/built_in_plugin.h"
#include "core/marketplace_plugin.h"
#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "platform/async.h"
#include "providers/sync_provider.h"
#include "support/sync_test_server.h"
#include "support/test_env.h"

#include <QTest>
#include <functional>

using namespace kv;
namespace ids = kv::plugin_ids;

namespace {

// The order counts: items() is compared with this list as a whole. A new fixed entry belongs here
// at its place, and the 8 in skipsFixedAndMissingIds() has to grow with it.
const QStringList kFixedIds{"store.calendar",    "community.calculator", "store.markdown", "store.omninote",
                            "store.epub_reader", "store.selvane_sync",   "store.ai_copilot", "store.kanban"};

// Keeps order and duplicates, so one comparison of the result shows a moved entry as well as one
// listed twice.
QStringList idsOf(const QList<StorePluginItem>& items) {
    QStringList out;
    for (const auto& i : items) out << i.id;
    return out;
}

// The elements are pasted in as they are, comma-separated JSON objects without escaping. Raw bytes
// pass through too, which the charset rows need for their Latin-1 text.
QByteArray listOf(const QByteArray& elements) {
    return "{\"plugins\":[" + elements + "]}";
}

// The reference cast throws std::bad_cast for another kind of plugin. The result is a reference
// into the plugin, so a caller must read it while the plugin lives; in
// infoOf(i.createPlugins()[0]).defaultSlot the temporary list keeps it alive until the full
// expression ends.
const MarketplacePluginInfo& infoOf(const PluginPtr& p) {
    return dynamic_cast<const MarketplacePlugin&>(*p).info();
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and every data row, so no row sees
// the entries that another row's refresh left behind.
class TestStoreCatalog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SyncTestServer> server;
    // Declared after the server, so that it is also destroyed before it, the same order as in
    // cleanup().
    std::unique_ptr<test::TestContainer> env;

    // The container owns the catalogue; the reference is good until cleanup() resets env.
    StoreCatalog& catalog() { return (*env)->read(storeCatalogProvider); }
    /// One refresh against the server answering `body`.
    void refresh(const QByteArray& body, const QByteArray& type = "application/json", int status = 200) {
        // The answer is set before the sync starts, and waitForTask() returns only when the sync
        // has ended, so callers can look at the catalogue on the next line.
        server->setMarketplaceList(body, type, status);
        waitForTask(catalog().syncRemoteMarketplacePlugins());
    }

private slots:
    // The server has to run before its base URL is put into the container. If start() fails,
    // QVERIFY leaves here with env still empty, which cleanup() can reset without harm.
    void init() {
        server = std::make_unique<test::SyncTestServer>();
        QVERIFY(server->start());
        env = std::make_unique<test::TestContainer>();
        (*env)->read(syncBaseUrlProvider).set(server->baseUrl());
    }
    void cleanup() {
        // The container goes first, so that nothing in it outlives the server it talks to.
        env.reset();
        server.reset();
    }

    // An entry is found by its own id or by the id of a plugin it installs. An empty "entry"
    // column means that nothing is found.
    void fixedEntriesComeFirstAndAreFoundByEntryOrPluginId_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entry");
        QTest::newRow("plugin id") << "core.markdown_nav" << "store.markdown";
        QTest::newRow("second plugin id") << "core.markdown_workspace" << "store.markdown";
        QTest::newRow("entry id") << "store.markdown" << "store.markdown";
        QTest::newRow("calendar plugin") << "official.calendar" << "store.calendar";
        QTest::newRow("preview") << "store.kanban" << "store.kanban";
        QTest::newRow("unknown") << "store.none" << "";
    }
    void fixedEntriesComeFirstAndAreFoundByEntryOrPluginId() {
        QFETCH(QString, id);
        QFETCH(QString, entry);
        // No refresh has run yet, so the list holds the fixed entries and nothing more.
        QCOMPARE(idsOf(catalog().items()), kFixedIds);
        const auto found = catalog().findById(id);
        // A missing result becomes an empty string, so found and unknown ids share one comparison.
        QCOMPARE(found ? found->id : QString(), entry);
        if (id == "store.kanban") {
            // A preview entry has neither a factory nor plugin ids, so code that installs entries
            // must check createPlugins before it calls it.
            QVERIFY(found->isPreview);
            QVERIFY(!found->createPlugins);
            QVERIFY(found->pluginIds.isEmpty());
        }
    }

    // One entry may make several plugins: store.markdown gives two, in a fixed order, while the
    // calculator gives one that is described by a MarketplacePluginInfo.
    void fixedEntriesMakeTheirPlugins() {
        const auto md = catalog().findById("store.markdown");
        QCOMPARE(md->displayName(true), QString::fromUtf8("Markdown 笔记工作台"));
        QCOMPARE(md->displayName(false), QString("Markdown Notes Studio"));
        const auto plugins = md->createPlugins();
        QCOMPARE(plugins.size(), 2);
        QCOMPARE(plugins[0]->id(), ids::markdownNav);
        QCOMPARE(plugins[1]->id(), ids::markdownWorkspace);
        QCOMPARE(catalog().findById("store.calendar")->createPlugins().value(0)->id(), ids::calendar);
        QCOMPARE(catalog().findById("store.omninote")->createPlugins().value(0)->id(), ids::omniNote);

        // Kept in a local because info below is a reference into calc[0].
        const auto calc = catalog().findById("community.calculator")->createPlugins();
        QCOMPARE(calc.size(), 1);
        const MarketplacePluginInfo& info = infoOf(calc[0]);
        QCOMPARE(info.id, QString("community.calculator"));
        QCOMPARE(info.defaultSlot, KalmoSlot::inspector);
        // Comparing with an optional checks in one step that a value is there and what it is.
        QCOMPARE(info.downloadUrl, std::optional<QString>("plugins_store/community.calculator.zip"));
        QCOMPARE(info.description, QString::fromUtf8("专为岚栖工作区打造的零信任沙盒科学计算器插件。"));
        QVERIFY(!calc[0]->isCore());
    }

    void theSlotManagerRestoresThroughTheCatalogue() {
        // The stored ids and the extra entry are both in place before slotManagerProvider is read,
        // because the restored state is checked straight after that read.
        env->prefs->setString(SlotManagerNotifier::kPreferenceKey,
                              "{\"installedPluginIds\":[\"community.calculator\",\"store.later\"]}");
        // A marketplace entry known before the restore is found too.
        StorePluginItem later;
        later.id = "store.later";
        later.pluginIds = {"store.later"};
        // The restore gets its plugin from this factory; the stored preference holds only the id.
        later.createPlugins = [] {
            return QList<PluginPtr>{std::make_shared<const MarketplacePlugin>(MarketplacePluginInfo{"store.later"})};
        };
        catalog().addDynamicItem(later);
        auto& manager = (*env)->read(slotManagerProvider);
        QVERIFY(manager.isPluginInstalled("community.calculator"));
        QVERIFY(manager.isPluginInstalled("store.later"));
        // The slot comes from the calculator's own plugin info, so the restored plugin is the one
        // the catalogue makes and not a bare placeholder.
        QCOMPARE(manager.state().plugin("community.calculator")->defaultSlot(), KalmoSlot::inspector);
    }

    // Each row gives one JSON element, a function that picks a value out of the resulting entry,
    // and that value. Packing the values in QVariant lets strings, numbers and lists share a
    // column; enums go in as int.
    void marketplaceElementFields_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<std::function<QVariant(const StorePluginItem&)>>("field");
        QTest::addColumn<QVariant>("expected");
        using Field = std::function<QVariant(const StorePluginItem&)>;
        // The smallest element that is accepted. The rows that use it pin down the default of each
        // field left out.
        const QByteArray bare = "{\"id\":\"x\"}";
        // Lambdas are wrapped in Field because a row's operator<< records the type of its
        // argument, and a lambda's own type would not match the column.
        const Field name = [](const StorePluginItem& i) { return QVariant(i.name); };
        QTest::newRow("name from id") << bare << name << QVariant("x");
        QTest::newRow("tagline empty") << bare << Field([](auto& i) { return QVariant(i.tagline); }) << QVariant("");
        QTest::newRow("description empty")
            << bare << Field([](auto& i) { return QVariant(i.description); }) << QVariant("");
        QTest::newRow("author") << bare << Field([](auto& i) { return QVariant(i.author); }) << QVariant("Community");
        QTest::newRow("version") << bare << Field([](auto& i) { return QVariant(i.version); }) << QVariant("1.0.0");
        QTest::newRow("category")
            << bare << Field([](auto& i) { return QVariant(int(i.categories.value(0))); })
            << QVariant(int(StoreCategory::productivity));
        QTest::newRow("icon") << bare << Field([](auto& i) { return QVariant(i.icon); }) << QVariant("speed");
        QTest::newRow("downloads") << bare << Field([](auto& i) { return QVariant(i.downloads); }) << QVariant("10+");
        // Two fields in one text: a rating of 5 with one decimal and a review count of 1 give
        // "5.0/1".
        QTest::newRow("rating")
            << bare << Field([](auto& i) { return QVariant(QString::number(i.rating, 'f', 1) + "/" + QString::number(i.reviewCount)); })
            << QVariant("5.0/1");
        QTest::newRow("permissions")
            << bare << Field([](auto& i) { return QVariant(i.permissions); }) << QVariant(QStringList{"Storage: Scoped"});
        // value(2) gives an empty string when the list is shorter, so a lost highlight fails the
        // comparison instead of stopping the run.
        QTest::newRow("third highlight")
            << bare << Field([](auto& i) { return QVariant(i.features.value(2)); })
            << QVariant(QString::fromUtf8("即开即用扩展"));
        QTest::newRow("slot")
            << bare << Field([](auto& i) { return QVariant(int(infoOf(i.createPlugins()[0]).defaultSlot)); })
            << QVariant(int(KalmoSlot::inspector));
        QTest::newRow("no package")
            << bare << Field([](auto& i) { return QVariant(i.downloadUrl.has_value()); }) << QVariant(false);
        QTest::newRow("AI category")
            << QByteArray("{\"id\":\"x\",\"category\":\"AI\"}")
            << Field([](auto& i) { return QVariant(int(i.categories.value(0))); }) << QVariant(int(StoreCategory::ai));
        QTest::newRow("AI colour")
            << QByteArray("{\"id\":\"x\",\"category\":\"AI\"}")
            << Field([](auto& i) { return QVariant(i.color); }) << QVariant(quint32(0xFF8B5CF6));
        // A category name that is not accepted falls back to the same default as a missing one.
        QTest::newRow("unknown category")
            << QByteArray("{\"id\":\"x\",\"category\":\"all\"}")
            << Field([](auto& i) { return QVariant(int(i.categories.value(0))); })
            << QVariant(int(StoreCategory::productivity));
        // The capital O shows that the slot name need not be written as the enumerator is.
        QTest::newRow("overlay slot")
            << QByteArray("{\"id\":\"x\",\"default_slot\":\"Overlay\"}")
            << Field([](auto& i) { return QVariant(int(infoOf(i.createPlugins()[0]).defaultSlot)); })
            << QVariant(int(KalmoSlot::overlay));
        // A JSON number is turned into text and gets the plus sign: 1234 becomes "1234+".
        QTest::newRow("downloads number")
            << QByteArray("{\"id\":\"x\",\"downloads\":1234}")
            << Field([](auto& i) { return QVariant(i.downloads); }) << QVariant("1234+");
        // The tagline stands in for a missing description and also takes the place of the default
        // third highlight, hence T on both sides of the bar.
        QTest::newRow("tagline fills description")
            << QByteArray("{\"id\":\"x\",\"tagline\":\"T\"}")
            << Field([](auto& i) { return QVariant(i.description + "|" + i.features.value(2)); }) << QVariant("T|T");
        // It works the other way round too, and the description reaches the info of the plugin
        // that the entry makes.
        QTest::newRow("description fills tagline")
            << QByteArray("{\"id\":\"x\",\"description\":\"D\"}")
            << Field([](auto& i) { return QVariant(i.tagline + "|" + infoOf(i.createPlugins()[0]).description); })
            << QVariant("D|D");
        // A number among the permissions is turned into text, unlike a number as the name, which
        // ends the sync (see failuresKeepWhatWasThere).
        QTest::newRow("permissions as text")
            << QByteArray("{\"id\":\"x\",\"permissions\":[\"Net\",3]}")
            << Field([](auto& i) { return QVariant(i.permissions); }) << QVariant(QStringList{"Net", "3"});
        // Markup and the %1 place marker come through unchanged, so the name is neither escaped
        // nor used as a format.
        QTest::newRow("name as typed")
            << QByteArray("{\"id\":\"x\",\"name\":\"<b>%1</b>\"}") << name << QVariant("<b>%1</b>");
        // The package path must reach both the entry and its plugin; "-" would show which of them
        // lacks it.
        QTest::newRow("package")
            << QByteArray("{\"id\":\"x\",\"download_url\":\"plugins_store/x.zip\"}")
            << Field([](auto& i) { return QVariant(i.downloadUrl.value_or("-") + "|" + infoOf(i.createPlugins()[0]).downloadUrl.value_or("-")); })
            << QVariant("plugins_store/x.zip|plugins_store/x.zip");
    }
    void marketplaceElementFields() {
        QFETCH(QByteArray, element);
        QFETCH(std::function<QVariant(const StorePluginItem&)>, field);
        QFETCH(QVariant, expected);
        refresh(listOf(element));
        // Checked before the index below, which needs an element to be there.
        QCOMPARE(catalog().dynamicItems().size(), 1);
        const StorePluginItem item = catalog().dynamicItems()[0];
        QCOMPARE(item.pluginIds, QStringList{"x"});
        QCOMPARE(field(item), expected);
    }

    // Of six elements only "ok" is kept. The others carry a plugin id or entry id of a fixed
    // entry, an empty id or no id, so a remote list cannot stand in for a fixed entry.
    void skipsFixedAndMissingIds() {
        refresh(listOf("{\"id\":\"official.calendar\"},{\"id\":\"store.calendar\"},{\"id\":\"\"},{\"name\":\"n\"},"
                       "{\"id\":\"core.markdown_nav\"},{\"id\":\"ok\"}"));
        QCOMPARE(idsOf(catalog().dynamicItems()), QStringList{"ok"});
        QCOMPARE(idsOf(catalog().items()).mid(0, 8), kFixedIds);
    }

    // The first refresh gives a, b. The second removes the old a and appends the new one, giving
    // b, a; b stays although the second answer does not name it.
    void aLaterRefreshReplacesTheEntryAtTheEnd() {
        refresh(listOf("{\"id\":\"a\",\"version\":\"1\"},{\"id\":\"b\"}"));
        refresh(listOf("{\"id\":\"a\",\"version\":\"2\"}"));
        QCOMPARE(idsOf(catalog().dynamicItems()), (QStringList{"b", "a"}));
        QCOMPARE(catalog().findById("a")->version, QString("2"));
        // The requests carry no credential.
        for (const auto& r : server->marketplaceRequests()) {
            QVERIFY(!r.headers.contains("authorization"));
            QCOMPARE(r.queryValue("status"), QString("approved"));
        }
        // The count also makes sure that the loop above had requests to look at.
        QCOMPARE(server->marketplaceRequests().size(), 2);
    }

    // "expected" is the list after a good refresh with "old" and then the row's answer; "logged"
    // tells whether the second one writes an error line.
    void failuresKeepWhatWasThere_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("logged");
        // The body is a valid list, yet it is not used because of the status, and nothing is
        // logged.
        QTest::newRow("status 500") << listOf("{\"id\":\"new\"}") << 500 << QStringList{"old"} << false;
        QTest::newRow("not JSON") << QByteArray("<html>") << 200 << QStringList{"old"} << true;
        QTest::newRow("plugins not a list") << QByteArray("{\"plugins\":{\"id\":\"new\"}}") << 200
                                            << QStringList{"old"} << true;
        QTest::newRow("no plugins") << QByteArray("{}") << 200 << QStringList{"old"} << false;
        // Elements are taken one by one: a is already in when the name of b fails, and c is not
        // reached. What was added before the error stays.
        QTest::newRow("number name") << listOf("{\"id\":\"a\"},{\"id\":\"b\",\"name\":5},{\"id\":\"c\"}") << 200
                                     << QStringList{"old", "a"} << true;
        QTest::newRow("number price") << listOf("{\"id\":\"a\"},{\"id\":\"b\",\"price\":9.9},{\"id\":\"c\"}") << 200
                                      << QStringList{"old", "a"} << true;
    }
    void failuresKeepWhatWasThere() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        QFETCH(bool, logged);
        refresh(listOf("{\"id\":\"old\"}"));
        // Created after the first refresh, so that it sees only the messages of the second.
        test::LogCapture log;
        refresh(body, "application/json", status);
        QCOMPARE(idsOf(catalog().dynamicItems()), expected);
        QCOMPARE(log.contains("[StoreCatalog] syncRemoteMarketplacePlugins error: "), logged);
    }

    // The sync deals with the failed connection itself: waitForTask() returns normally, and the
    // log line is the only trace. A 500 answer, by contrast, is not logged.
    void anUnreachableServerChangesNothing() {
        (*env)->read(syncBaseUrlProvider).set("http://127.0.0.1:1");
        test::LogCapture log;
        waitForTask(catalog().syncRemoteMarketplacePlugins());
        QVERIFY(catalog().dynamicItems().isEmpty());
        QVERIFY(log.contains("[StoreCatalog] syncRemoteMarketplacePlugins error: "));
    }

    // The charset in the content type decides; without one, JSON is read as UTF-8 and plain text
    // as Latin-1.
    void bodyIsDecodedByItsCharset_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("name");
        const QString zh = QString::fromUtf8("计算器");
        QTest::newRow("json without charset") << listOf("{\"id\":\"x\",\"name\":\"" + zh.toUtf8() + "\"}")
                                              << QByteArray("application/json") << zh;
        QTest::newRow("declared utf-8") << listOf("{\"id\":\"x\",\"name\":\"" + zh.toUtf8() + "\"}")
                                        << QByteArray("text/plain; charset=UTF-8") << zh;
        // The hex escape ends at the backslash that follows, so the name holds the single byte E9,
        // which is é in Latin-1.
        QTest::newRow("plain text is Latin-1") << listOf("{\"id\":\"x\",\"name\":\"caf\xe9\"}")
                                               << QByteArray("text/plain") << QString::fromUtf8("café");
        // A declared charset wins over the UTF-8 default for JSON.
        QTest::newRow("declared Latin-1") << listOf("{\"id\":\"x\",\"name\":\"caf\xe9\"}")
                                          << QByteArray("application/json; charset=ISO-8859-1")
                                          << QString::fromUtf8("café");
    }
    void bodyIsDecodedByItsCharset() {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, name);
        refresh(body, type);
        QCOMPARE(catalog().findById("x")->name, name);
    }

    // The answer is held back for 200 ms and the list is read after about 50 ms, while the sync
    // still waits. The old entries have to be there throughout, with b added only at the end.
    void itemsListTheFixedEntriesFirstDuringARefresh() {
        refresh(listOf("{\"id\":\"a\"}"));
        test::SyncTestServer::Fault slow;
        slow.status = 200;
        slow.body = listOf("{\"id\":\"b\"}");
        slow.delayMs = 200;
        server->setFault("/api/marketplace/plugins", slow);
        bool done = false;
        // The coroutine reads its captures from this lambda object, so the lambda needs a name and
        // has to live until done is set; a temporary would be gone at the first suspension.
        auto running = [&]() -> QCoro::Task<> {
            co_await catalog().syncRemoteMarketplacePlugins();
            done = true;
        };
        fireAndForget(running());
        QTest::qWait(50);
        QVERIFY(!done);
        QCOMPARE(idsOf(catalog().items()), kFixedIds + QStringList({"a"}));
        QTRY_VERIFY(done);
        QCOMPARE(idsOf(catalog().items()), kFixedIds + QStringList({"a", "b"}));
    }

    // A limit of 64 KiB on a body of 256 KiB throws, while a limit equal to the size lets the
    // whole body through, so the limit itself is still allowed.
    void aDownloadStopsAtItsLimit() {
        server->setPackage("big.bin", QByteArray(256 * 1024, 'x'));
        bool threw = false;
        try {
            waitForTask(storeGet(**env, server->baseUrl() + "/big.bin", 64 * 1024));
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        const StoreResponse whole = waitForTask(storeGet(**env, server->baseUrl() + "/big.bin", 256 * 1024));
        QCOMPARE(whole.body.size(), 256 * 1024);
    }

    // Parts are compared as numbers from the left. A missing part counts as 0, which makes 1.2
    // equal to 1.2.0, and equal versions are not newer.
    void versionComparison_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.2.0" << "1.1.9" << true;
        QTest::newRow("missing part") << "1.2" << "1.2.0" << false;
        // As text "10" would sort before "9"; as numbers 10 is greater.
        QTest::newRow("numeric") << "1.10.0" << "1.9.9" << true;
        QTest::newRow("fourth part ignored") << "2.0.0.1" << "2.0.0" << false;
        // "r2" is not read as 2, or this row would be newer.
        QTest::newRow("letter part") << "r2.0.0" << "1.0.0" << false;
        QTest::newRow("older") << "1.0.0" << "1.0.1" << false;
        QTest::newRow("empty") << "" << "0.0.0" << false;
    }
    void versionComparison() {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(isVersionNewer(candidate, current), newer);
    }
};

// Runs with a QCoreApplication, which gives the network code its event loop without needing a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestStoreCatalog)
#include "tst_store_catalog.moc"
