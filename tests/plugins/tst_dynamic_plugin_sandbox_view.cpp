/*
 * Drives a plugin sandbox view as a live widget against a local test server and a plugin folder on
 * disk. A test first fills the folder and sets the marketplace answer, then builds the view, which
 * starts its folder scan and update check without further calls. Results are read back through the
 * view's getters, the named child widgets, the messenger and the requests the server recorded.
 * Server, container and window are rebuilt for each test, so the order of preparation matters:
 * both data sources have to be in place before the view exists.
 */
#include "core/marketplace_plugin.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "plugins/dynamic_plugin_sandbox_view.h"
#include "providers/sync_provider.h"
#include "services/zip_plugin_service.h"
#include "support/screenshot_theme.h"
#include "support/sync_test_server.h"
#include "support/test_env.h"
#include "support/test_zip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Serves as folder name under the plugins root too; the JSON and package paths in the tests repeat
// it as literals, so a change has to reach them all.
const QString kId = QStringLiteral("community.calculator");

// Its version 1.0.0 is the local version the tests expect whenever the folder holds no manifest
// with a usable one.
MarketplacePluginInfo calculator() {
    return {kId,
            QString::fromUtf8("极客科学计算器"),
            "calculate",
            KalmoSlot::inspector,
            "1.0.0",
            "Morvik",
            "desc",
            QString("plugins_store/community.calculator.zip")};
}

// Keys are paths relative to the plugin's folder. The parent directory is made for each file, so
// "assets/logo.png" needs no separate step. Existing files with other names stay. A failed QVERIFY
// leaves only this helper: the test is marked as failed, but its caller runs on.
void writeFolder(const QMap<QString, QByteArray>& files) {
    const QString folder = ZipPluginService::pluginsRoot() + "/" + kId;
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = folder + "/" + it.key();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
}

// The element goes in verbatim and must be a complete JSON object. The foreign entry ahead of it
// has the higher version 9.9.9, so picking the first or the newest entry instead of matching the
// id would show up as a wrong latest version.
QByteArray listWith(const QByteArray& element) {
    return "{\"plugins\":[{\"id\":\"other\",\"version\":\"9.9.9\"}," + element + "]}";
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// data row; a slot ending in _data supplies the rows for its namesake.
class TestDynamicPluginSandboxView : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    std::unique_ptr<test::SyncTestServer> server;
    std::unique_ptr<test::TestContainer> env;
    std::unique_ptr<QWidget> window;
    // Points at the messenger of the current test; it gets window as its parent and is not deleted
    // here.
    ScaffoldMessenger* messenger = nullptr;

    /// A shown view whose first scan and check have ended.
    DynamicPluginSandboxView* view() {
        auto* v = new DynamicPluginSandboxView(**env, calculator(), window.get());
        v->resize(700, 900);
        v->show();
        // A timeout only warns, so the caller's own comparisons then report what is missing.
        if (!QTest::qWaitFor([&] { return !v->isCheckingUpdate(); }, 5000)) qWarning("the check did not end");
        QTest::qWait(50); // the folder scan runs beside it
        return v;
    }
    QString label(QWidget* v, const QString& name) {
        auto* l = v->findChild<QLabel*>(name);
        return l ? l->text() : QString("<none>");
    }

private slots:
    void initTestCase() {
        // Both settings come before any test asks for the plugins root, because init deletes that
        // folder recursively and must not reach the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", home.path().toUtf8());
    }
    void init() {
        // Files left by an earlier test would appear in the next scan, and the tests compare
        // complete file lists.
        QDir(ZipPluginService::pluginsRoot()).removeRecursively();
        server = std::make_unique<test::SyncTestServer>();
        // Started before the container is filled, since the server's address is stored there for
        // the view to use.
        QVERIFY(server->start());
        env = std::make_unique<test::TestContainer>();
        (*env)->read(syncBaseUrlProvider).set(server->baseUrl());
        (*env)->read(clockProvider).setFixed(QDateTime::fromMSecsSinceEpoch(1700000000123));
        window = std::make_unique<QWidget>();
        window->resize(800, 900);
        messenger = new ScaffoldMessenger(window.get());
        // The key is shared by the whole program, so each test attaches its own messenger to
        // receive the messages.
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
    }
    void cleanup() {
        // Teardown runs against the order of creation: the views in the window were built on the
        // container, and the container points at the server.
        window.reset();
        env.reset();
        server.reset();
    }

    void versionsFromManifestAndMarketplace_data() {
        QTest::addColumn<QByteArray>("manifest"); // empty: none
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("latest"); // empty: none
        QTest::addColumn<bool>("update");
        // An entry that matches but has no version counts as 1.0.0, which is newer than 0.9.0.
        QTest::newRow("entry without version, older manifest")
            << QByteArray("{\"version\":\"0.9.0\"}") << QByteArray("{\"id\":\"community.calculator\"}") << "0.9.0"
            << "1.0.0" << true;
        QTest::newRow("manifest without version")
            << QByteArray("{\"name\":\"x\"}") << QByteArray("{\"id\":\"community.calculator\",\"version\":\"1.0.0\"}")
            << "1.0.0" << "1.0.0" << false;
        // An unreadable manifest does not stop the check: the local version falls back to 1.0.0
        // and 1.2.0 is still offered.
        QTest::newRow("damaged manifest") << QByteArray("{not json")
                                          << QByteArray("{\"id\":\"community.calculator\",\"version\":\"1.2.0\"}")
                                          << "1.0.0" << "1.2.0" << true;
        // A number is accepted as text here, and 2 ranks above 1.2.0, so a newer local version
        // brings no update offer.
        QTest::newRow("numeric manifest version") << QByteArray("{\"version\":2}")
                                                  << QByteArray("{\"id\":\"community.calculator\",\"version\":\"1.2.0\"}")
                                                  << "2" << "1.2.0" << false;
        // The answer then holds only "other" 9.9.9 and "else" 5.0.0; neither counts, so there is
        // no latest version at all.
        QTest::newRow("no entry for the id") << QByteArray() << QByteArray("{\"id\":\"else\",\"version\":\"5.0.0\"}")
                                             << "1.0.0" << "" << false;
        // Unlike in the manifest, a numeric version in the marketplace entry is not turned into
        // text; it yields no latest version.
        QTest::newRow("wrong type in the entry")
            << QByteArray() << QByteArray("{\"id\":\"community.calculator\",\"version\":3}") << "1.0.0" << "" << false;
    }
    void versionsFromManifestAndMarketplace() {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, element);
        QFETCH(QString, local);
        QFETCH(QString, latest);
        QFETCH(bool, update);
        if (!manifest.isEmpty()) writeFolder({{"manifest.json", manifest}});
        server->setMarketplaceList(listWith(element));
        DynamicPluginSandboxView* v = view();
        QTRY_COMPARE(v->localVersion(), local);
        // An absent latest version becomes an empty string, matching the rows that leave the
        // column empty.
        QCOMPARE(v->latestVersion().value_or(QString()), latest);
        QCOMPARE(v->hasUpdate(), update);
        QCOMPARE(v->findChild<QWidget*>("sandbox_update_notice") != nullptr, update);
        QCOMPARE(label(v, "sandbox_version_badge"), "v" + local);
        // Without a latest version the line keeps its "querying" ending even though the check is
        // over.
        if (latest.isEmpty()) QVERIFY(label(v, "sandbox_version_line").endsWith(QString::fromUtf8("查询中")));
        // The check defeats caches with the time and carries no credential.
        const auto checks = server->marketplaceRequests();
        // Building and showing the view must lead to one check, not one each.
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0].queryValue("_t"), QString("1700000000123"));
        QCOMPARE(checks[0].queryValue("status"), QString("approved"));
        QVERIFY(!checks[0].headers.contains("authorization"));
    }

    void theScanListsDirectEntriesAndMarksTheEntryPage() {
        writeFolder({{"index.html", "<p>"}, {"app.js", "1"}, {"assets/logo.png", "png"}});
        DynamicPluginSandboxView* v = view();
        // A folder counts as one entry under its own name, so logo.png inside assets must not
        // appear.
        QTRY_COMPARE(v->sandboxFiles(), (QStringList{"app.js", "assets", "index.html"}));
        QStringList chips;
        for (auto* l : v->findChildren<QLabel*>("sandbox_file_label")) chips << l->text();
        // The entry mark belongs to the chip text only; the list compared above keeps the bare
        // file name.
        QCOMPARE(chips, (QStringList{"app.js", "assets", QString::fromUtf8("index.html (入口)")}));
        // Nothing of the package is interpreted: names stay plain text.
        for (auto* l : v->findChildren<QLabel*>())
            if (!l->text().isEmpty()) QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(label(v, "sandbox_public_address"),
                 QString::fromUtf8("动态插件公网访问地址: ") + server->baseUrl() +
                     "/plugins_store/community.calculator/index.html");
    }

    void aHotUpdateInstallsTheNewVersion() {
        // old.txt is missing from the package on purpose: its presence at the end shows that the
        // update unpacks over the folder and does not empty it first.
        writeFolder({{"manifest.json", "{\"version\":\"1.0.0\"}"}, {"old.txt", "old"}});
        server->setMarketplaceList(listWith("{\"id\":\"community.calculator\",\"version\":\"1.1.0\"}"));
        server->setPackage("plugins_store/community.calculator.zip",
                           test::makeZip({{"manifest.json", "{\"version\":\"1.1.0\"}"}, {"index.html", "<p>"}}));
        DynamicPluginSandboxView* v = view();
        QTRY_VERIFY(v->hasUpdate());
        QCOMPARE(label(v, "sandbox_update_title"), QString::fromUtf8("云端发现新版本 v1.1.0 (当前: v1.0.0)"));
        auto* button = v->findChild<QPushButton*>("sandbox_hot_update");
        QVERIFY(button);
        // The wait below ends as soon as the view is not updating, so it relies on the click
        // having set that state before it returns.
        QTest::mouseClick(button, Qt::LeftButton);
        // Download, unpack and scan: seconds on a machine busy with the other test programs.
        QTRY_VERIFY_WITH_TIMEOUT(!v->isUpdating(), 30000);
        QCOMPARE(v->localVersion(), QString("1.1.0"));
        QVERIFY(!v->hasUpdate());
        // Polled, because the notice widget may go only once the event loop has run.
        QTRY_VERIFY(!v->findChild<QWidget*>("sandbox_update_notice"));
        QCOMPARE(label(v, "sandbox_version_badge"), QString("v1.1.0"));
        QCOMPARE(messenger->currentText(), QString::fromUtf8("插件「极客科学计算器」已成功热更新至 v1.1.0！"));
        QCOMPARE(messenger->current().durationMs, 4000);
        QCOMPARE(v->sandboxFiles(), (QStringList{"index.html", "manifest.json", "old.txt"}));
        const auto downloads = server->http().requestsTo("GET", "/plugins_store/community.calculator.zip");
        QCOMPARE(downloads.size(), 1);
        QVERIFY(!downloads[0].headers.contains("authorization"));
    }

    void aFailedDownloadEndsSilently() {
        server->setMarketplaceList(listWith("{\"id\":\"community.calculator\",\"version\":\"1.1.0\"}"));
        DynamicPluginSandboxView* v = view();
        QTRY_VERIFY(v->hasUpdate());
        // Called directly instead of through the button, so the test can wait for the task itself
        // to end. Afterwards the offer still stands, the version is unchanged and no message
        // shows.
        waitForTask(v->performHotUpdate()); // no package on the server: 404
        QVERIFY(!v->isUpdating());
        QVERIFY(v->hasUpdate());
        QCOMPARE(v->localVersion(), QString("1.0.0"));
        QVERIFY(!messenger->isShowing());
    }

    // In the 300 px wide inspector the view fits at every text size: nothing reaches past its right
    // edge (long texts end with an ellipsis, badges go below the name), and each button shows.
    void fitsTheInspectorAtEveryTextSize_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("100 %") << 1.0;
        QTest::newRow("130 %") << 1.3;
    }
    void fitsTheInspectorAtEveryTextSize() {
        QFETCH(double, scale);
        const QFont font = QApplication::font();
        // The font is application-wide and a failed check returns early, so a scope guard puts it
        // back. It runs before cleanup, while window still exists.
        const auto restore = qScopeGuard([&] {
            QApplication::setFont(font);
            TextScale::setOf(window.get(), 1.0);
        });
        QFont scaled = font;
        scaled.setPixelSize(TextScale::px(TextScale::kBodyPx, scale));
        QApplication::setFont(scaled);
        TextScale::setOf(window.get(), scale);
        writeFolder({{"index.html", "<p>"}, {"manifest.json", "{\"version\":\"1.0.0\"}"},
                     {"a_rather_long_asset_file_name_for_the_chips.js", "1"}});
        server->setMarketplaceList(listWith("{\"id\":\"community.calculator\",\"version\":\"1.1.0\"}"));
        DynamicPluginSandboxView* v = view();
        QTRY_VERIFY(v->hasUpdate() && !v->sandboxFiles().isEmpty());
        // Checked before the resize, since a layout whose minimum is wider than 300 could not fit
        // whatever its children do.
        QVERIFY2(v->minimumSizeHint().width() <= 300, qPrintable(QString::number(v->minimumSizeHint().width())));
        // The generous height leaves width as the only constraint; the pending layout events must
        // run before any geometry is read.
        v->resize(300, 2000);
        QCoreApplication::processEvents();
        for (QWidget* w : v->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(v)) continue;
            // QRect::right() is left + width - 1, so a child that fills the view from 0 ends at
            // 299 and passes, while one pixel more gives 300 and fails.
            const QRect r(w->mapTo(v, QPoint(0, 0)), w->size());
            QVERIFY2(r.left() >= 0 && r.right() < 300,
                     qPrintable(QStringLiteral("%1 %2: %3..%4")
                                    .arg(w->metaObject()->className(), w->objectName())
                                    .arg(r.left())
                                    .arg(r.right())));
        }
        // A text that wraps keeps room for a few characters a line, never a column of single ones.
        for (QLabel* l : v->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(v) || !l->wordWrap() || l->text().isEmpty()) continue;
            // The least width is that of four characters in the label's own font, so it grows with
            // the text scale.
            QVERIFY2(l->width() >= l->fontMetrics().horizontalAdvance(QString::fromUtf8("动态沙盒")),
                     qPrintable(QStringLiteral("%1 is %2 px wide").arg(l->text()).arg(l->width())));
        }
        for (const char* name : {"sandbox_run", "sandbox_open_web_entry", "sandbox_hot_update"}) {
            auto* b = v->findChild<QPushButton*>(name);
            QVERIFY2(b && b->isVisible() && b->width() >= b->minimumSizeHint().width(), name);
        }
        // The texts cut at this width stay whole for the tip and the screen reader.
        for (const char* name : {"sandbox_author_line", "sandbox_workbench_title", "sandbox_public_address"}) {
            auto* l = v->findChild<QLabel*>(name);
            QVERIFY2(l && !l->text().isEmpty() && l->toolTip() == l->text(), name);
        }
        QCOMPARE(label(v, "sandbox_public_address"),
                 QString::fromUtf8("动态插件公网访问地址: ") + server->baseUrl() +
                     "/plugins_store/community.calculator/index.html");
        QCOMPARE(v->findChild<QPushButton*>("sandbox_open_web_entry")->text(),
                 QString::fromUtf8("在独立沙盒窗口中实时交互运算"));
    }

    void theRunButtonOnlyFlipsItsFlag() {
        DynamicPluginSandboxView* v = view();
        // Looks the button up anew on each use, so no pointer is kept across a rebuild of the
        // view's widgets.
        auto run = [&] { return v->findChild<QPushButton*>("sandbox_run"); };
        QCOMPARE(run()->text(), QString::fromUtf8("启动沙盒服务"));
        QTest::mouseClick(run(), Qt::LeftButton);
        QVERIFY(v->isRunning());
        QTRY_COMPARE(run()->text(), QString::fromUtf8("已在运行"));
        // Counted after the start click, so the comparison covers the click that stops it.
        const int before = int(server->requests().size());
        QTest::mouseClick(run(), Qt::LeftButton);
        QVERIFY(!v->isRunning());
        QCOMPARE(int(server->requests().size()), before);
    }
    // A live light/dark switch reaches the view's cards, boxes and chips: drawn in the new theme's
    // colours, not in those of the theme the view was built in.
    void cardsFollowALiveThemeSwitch() {
        // Takes palette and style sheet when constructed and puts them back on every way out,
        // failed checks included, so later tests start with the original look.
        struct Restore {
            QPalette palette = QApplication::palette();
            QString sheet = qApp->styleSheet();
            ~Restore() {
                qApp->setStyleSheet(sheet);
                QApplication::setPalette(palette);
            }
        } restore;
        test::applyScreenshotTheme("light");
        writeFolder({{"index.html", "<html></html>"}, {"app.js", "x"}});
        DynamicPluginSandboxView* v = view();
        QTRY_VERIFY(v->findChild<QWidget*>("sandbox_file_chip"));
        // Samples one pixel at the horizontal centre, three rows above the bottom edge: row 97 of
        // an image 100 high. That reads the background near the edge rather than the content.
        // Gives -1 when no widget of that name is visible.
        const auto lightness = [v](const char* name) {
            QWidget* w = nullptr;
            for (QWidget* c : v->findChildren<QWidget*>(name))
                if (c->isVisible()) w = c;
            if (!w) return -1;
            const QImage image = w->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() - 3).lightness();
        };
        const QList<const char*> parts{"sandbox_description_card", "sandbox_workbench", "sandbox_web_box"};
        // Lightness runs from 0 to 255; above 200 counts as light and below 80 as dark, with a
        // wide gap between them.
        for (const char* part : parts)
            QVERIFY2(lightness(part) > 200, part);
        test::applyScreenshotTheme("dark");
        for (const char* part : parts)
            QTRY_VERIFY2(lightness(part) < 80, qPrintable(QString("%1: %2").arg(part).arg(lightness(part))));
        // Switching back on the same view shows that it follows in both directions, not just away
        // from the theme it was built in.
        test::applyScreenshotTheme("light");
        for (const char* part : parts)
            QTRY_VERIFY2(lightness(part) > 200, part);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include follows because the
// Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestDynamicPluginSandboxView)
#include "tst_dynamic_plugin_sandbox_view.moc"
