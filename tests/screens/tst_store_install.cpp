/*
 * Drives installing, switching and removing plugins against a local test server, and checks the
 * plugin state, the package folders on disk and the words the user gets. Each test starts from
 * init(), which clears the preferences file and the plugins folder and makes a new server,
 * container and window; cleanup() takes them down in the opposite order. The first tests call the
 * install and uninstall actions directly and read the slot manager and the messenger afterwards.
 * The later ones build the Installed tab or the plugin window on the same container and work their
 * pills, switches and chips.
 */
#include "core/built_in_plugin.h"
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "providers/font_settings_provider.h"
#include "core/marketplace_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/calendar_widgets.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "screens/installed_plugins_tab.h"
#include "screens/store_install_actions.h"
#include "services/zip_plugin_service.h"
#include "support/accessibility_events.h"
#include "support/store_env.h"
#include "support/sync_test_server.h"
#include "support/test_env.h"
#include "support/test_zip.h"
#include "widgets/toggle_switch.h"

#include <QAccessible>
#include <cerrno>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kv;
namespace ids = kv::plugin_ids;

namespace {

// The smallest package the tests need. They look for index.html as the sign of an unpacked
// package, and the refusal test compares its exact content, so a change here has to be made there
// too.
QByteArray calculatorZip() {
    return test::makeZip({{"index.html", "<html></html>"}, {"manifest.json", "{\"version\":\"1.0.0\"}"}});
}

} // namespace

class TestStoreInstall : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Gives boot() its default address, so it has to be started before a container is made.
    std::unique_ptr<test::SyncTestServer> server;
    std::unique_ptr<test::TestContainer> env;
    std::unique_ptr<QWidget> window;
    // Filled in by messengerWindow() for the window it makes, so a test that replaces the window
    // has to pass it again.
    ScaffoldMessenger* messenger = nullptr;
    // The widget the actions are started from. It is a child of the window and goes with it, so a
    // test that opens another window and still needs a context has to make a new one.
    QWidget* context = nullptr;

    ProviderContainer& c() { return **env; }
    // The underscore is needed: `slots` is a macro in Qt's headers and would vanish from the code.
    SlotManagerNotifier& slots_() { return c().read(slotManagerProvider); }
    // The lookup is dereferenced unchecked, so the id must be in the catalogue; a marketplace
    // entry has to be synced first. The item is returned as a copy.
    StorePluginItem entry(const QString& id) { return *c().read(storeCatalogProvider).findById(id); }

    /// A container on the same preferences file (the program starting again).
    void boot(const QString& language = "zh", const QString& origin = {}) {
        // The new container is made before the old one is destroyed by the assignment. Whatever
        // the new one is to find in the preferences file must therefore be flushed beforehand. An
        // empty origin stands for the test server's address.
        env = test::bootStoreContainer(home.filePath("prefs.json"), language,
                                       origin.isEmpty() ? server->baseUrl() : origin);
    }
    // Waits for the whole install, so the checks after it see the final state. The test of two
    // presses calls the action itself, because its installs have to overlap.
    void install(const StorePluginItem& item) { waitForTask(installPluginItem(c(), context, item)); }
    // Waits up to two seconds for a dialog inside the window. Visibility is asked again at the
    // end, since after a timeout `d` may point to a dialog that exists but is hidden.
    QDialog* visibleDialog(const QString& name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<QDialog*>(name)) && d->isVisible(); }, 2000);
        return d && d->isVisible() ? d : nullptr;
    }
    // Presses a button of the confirmation that a running uninstall is waiting for, so the
    // uninstall must have been started, and not awaited, before this is called.
    void answerConfirm(bool yes) {
        QDialog* d = visibleDialog("confirm_dialog");
        QVERIFY(d);
        QTest::mouseClick(d->findChild<QPushButton*>(yes ? "confirm_dialog_confirm" : "confirm_dialog_cancel"),
                          Qt::LeftButton);
    }
    QString labelText(QWidget* root, const QString& name) {
        auto* label = root->findChild<QLabel*>(name);
        return label ? label->text() : QString("<none>");
    }

private slots:
    // Comes before the first container and before init(), which deletes the whole plugins folder:
    // the paths have to point away from the user's own files by then.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", home.path().toUtf8());
    }
    void init() {
        server = std::make_unique<test::SyncTestServer>();
        QVERIFY(server->start());
        // A file left by the test before would bring its installed plugins into this one.
        QFile::remove(home.filePath("prefs.json"));
        QDir(ZipPluginService::pluginsRoot()).removeRecursively();
        boot();
        window = test::messengerWindow(c(), QSize(900, 700), messenger);
        context = new QWidget(window.get());
        context->show();
    }
    // The window goes first, because its widgets use the container, and the server last, because
    // the container was set up with its address.
    void cleanup() {
        window.reset();
        env.reset();
        server.reset();
    }

    void markdownInstallsBothPluginsWithoutADownload_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("已成功启用「Markdown 笔记工作台」，已在工作区就绪");
        QTest::newRow("en") << "en" << QString("Successfully enabled \"Markdown Notes Studio\" in workspace");
    }
    void markdownInstallsBothPluginsWithoutADownload() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        c().read(localeProvider).setLocale(language);
        // Both plugins are there after a fresh start, so they are removed first; otherwise the
        // install would have nothing to prove.
        slots_().uninstallPlugins({ids::markdownNav, ids::markdownWorkspace});
        QVERIFY(!slots_().isPluginInstalled(ids::markdownNav));
        install(entry("store.markdown"));
        const PluginState& s = slots_().state();
        // One catalogue entry stands for two plugins. Each has to be enabled, back in its default
        // slot and the active tab of that slot.
        for (const QString& id : {ids::markdownNav, ids::markdownWorkspace}) {
            QVERIFY(s.isEnabled(id));
            const PluginPtr p = s.plugin(id);
            QCOMPARE(s.slotOf(*p), p->defaultSlot());
            QCOMPARE(s.activeTabs.valueOr(p->defaultSlot(), QString()), id);
        }
        QCOMPARE(messenger->currentText(), message);
        // Built-in plugins need no package, so the server must not have been asked for anything,
        // not even for a file that is then ignored.
        QVERIFY(server->requests().isEmpty());
    }

    void calendarAndScratchpadStayAfterARestart() {
        install(entry("store.calendar"));
        install(entry("store.omninote"));
        // Writes the pending changes to the file now, since the container made on the next line
        // starts from what the file holds.
        env->prefs->flush();
        boot();
        const PluginState& s = slots_().state();
        for (const QString& id : {ids::calendar, ids::omniNote}) {
            const PluginPtr p = s.plugin(id);
            QVERIFY2(p, qPrintable(id));
            QVERIFY(s.isEnabled(id));
            // An enabled flag alone would not put the plugin on screen; it must also be listed in
            // the slot it is assigned to.
            QVERIFY(s.pluginsIn(s.slotOf(*p)).contains(p));
        }
        QWidget host;
        // Building it shows that the restored plugin is the real calendar and not a bare entry
        // with the same id. The host on the stack is the parent and takes the built widgets with
        // it.
        QVERIFY(qobject_cast<CalendarMonthView*>(s.plugin(ids::calendar)->build(c(), &host)));
        QVERIFY(s.plugin(ids::omniNote)->build(c(), &host));
    }

    void calculatorDownloadsUnpacksAndInstalls() {
        // The package is set without a leading slash, while the request is looked up with one.
        server->setPackage("plugins_store/community.calculator.zip", calculatorZip());
        install(entry("community.calculator"));
        const auto requests = server->http().requestsTo("GET", "/plugins_store/community.calculator.zip");
        QCOMPARE(requests.size(), 1);
        // The package is fetched without the account's credentials.
        QVERIFY(!requests[0].headers.contains("authorization"));
        QVERIFY(QFile::exists(ZipPluginService::pluginsRoot() + "/community.calculator/index.html"));
        QVERIFY(slots_().isPluginInstalled("community.calculator"));
        QVERIFY(slots_().state().isEnabled("community.calculator"));
    }

    void aFailedDownloadStillInstalls_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("unreachable") << "unreachable";
        QTest::newRow("stalls") << "stall";
        QTest::newRow("404") << "404";
    }
    // A download that fails does not stop the plugin from being registered, but no folder may
    // appear for it. This differs from a package that arrives and is refused, where nothing is
    // installed.
    void aFailedDownloadStillInstalls() {
        QFETCH(QString, how);
        if (how == "unreachable") boot("zh", "http://127.0.0.1:1");
        if (how == "stall") {
            test::SyncTestServer::Fault stall;
            stall.stall = true;
            server->setFault("/plugins_store/community.calculator.zip", stall);
        }
        // Capturing starts after the container and the fault are set up, so the log holds what the
        // install itself writes.
        test::LogCapture log;
        install(entry("community.calculator"));
        QVERIFY(slots_().isPluginInstalled("community.calculator"));
        QVERIFY(!QFile::exists(ZipPluginService::pluginsRoot() + "/community.calculator"));
        // The error line is expected for "unreachable" and "stall", where no answer comes, and
        // must be absent for "404", where the server did answer.
        QCOMPARE(log.contains("[StorefrontDialog] Error downloading plugin zip: "), how != "404");
    }

    void aRefusedPackageInstallsNothing_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("message");
        const QString zh = QString::fromUtf8("插件包已损坏或不安全，未安装");
        const QString en = "The package is damaged or unsafe and was not installed";
        // The sound entry comes before the climbing one, and its content is "new". If entries were
        // written as they are read, index.html would already be changed or created by the time the
        // bad one is met, and the checks below would show it.
        const QByteArray climbing = test::makeZip({{"index.html", "new"}, {"../../escape.txt", "x"}});
        QTest::newRow("climbing entry") << "zh" << climbing << false << zh;
        QTest::newRow("absolute entry, English")
            << "en" << test::makeZip({{"index.html", "new"}, {"/abs.txt", "x"}}) << false << en;
        // A page sent in place of an archive has to be refused like a damaged package, with the
        // same words.
        QTest::newRow("not an archive") << "zh" << QByteArray("<html>not found</html>") << false << zh;
        QTest::newRow("climbing entry over an installed version") << "zh" << climbing << true << zh;
    }
    void aRefusedPackageInstallsNothing() {
        QFETCH(QString, language);
        QFETCH(QByteArray, package);
        QFETCH(bool, update);
        QFETCH(QString, message);
        const QString folder = ZipPluginService::pluginsRoot() + "/community.calculator";
        // Puts an older version on disk without registering it with the slot manager. That is why
        // the plugin still counts as not installed after the refusal, in this row as in the
        // others.
        if (update) QVERIFY(ZipPluginService::extractNow("community.calculator", calculatorZip()));
        c().read(localeProvider).setLocale(language);
        server->setPackage("plugins_store/community.calculator.zip", package);
        install(entry("community.calculator"));
        QVERIFY(!slots_().isPluginInstalled("community.calculator"));
        QCOMPARE(messenger->currentText(), message);
        QVERIFY(messenger->current().failure);
        if (update) {
            // The old version must be whole: the same two files, nothing added, and index.html
            // with its old content. The listing comes sorted by name, which fixes the order of the
            // expected list.
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"index.html", "manifest.json"}));
            QFile index(folder + "/index.html");
            QVERIFY(index.open(QIODevice::ReadOnly));
            QCOMPARE(index.readAll(), QByteArray("<html></html>"));
        } else {
            // Not even an empty folder may be left behind.
            QVERIFY(!QFileInfo::exists(folder));
        }
    }

    // A sound package that cannot be written says why: a full disk is a full disk, not a damaged
    // package. The same package installs once there is room.
    void aPackageThatCannotBeWrittenSaysWhy_data() {
        // The error is an errno value handed back by the writer in place of a real disk failure. A
        // used-up quota gets the same words as a full disk, while a read-only place is named as
        // such.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full, zh") << "zh" << ENOSPC << QString::fromUtf8("插件未安装：磁盘空间不足");
        QTest::newRow("disk full, en") << "en" << ENOSPC << "The plugin was not installed: the disk is full";
        QTest::newRow("quota, en") << "en" << EDQUOT << "The plugin was not installed: the disk is full";
        QTest::newRow("read-only place, zh")
            << "zh" << EROFS << QString::fromUtf8("插件未安装：只读文件系统，无法写入");
    }
    void aPackageThatCannotBeWrittenSaysWhy() {
        QFETCH(QString, language);
        QFETCH(int, error);
        QFETCH(QString, message);
        c().read(localeProvider).setLocale(language);
        server->setPackage("plugins_store/community.calculator.zip", calculatorZip());
        // The writer sees this flag through a reference, so clearing it later makes room for the
        // same service, with no second override.
        bool full = true;
        c().overrideWithValue(zipPluginServiceProvider,
                              std::make_unique<ZipPluginService>([&full, error](int fd, const QByteArray& bytes) {
                                  // The writer answers with an error number when it fails and
                                  // otherwise passes the bytes on to the real one, so the second
                                  // install writes real files.
                                  return full ? error : ZipPluginService::writeToDisk(fd, bytes);
                              }));
        install(entry("community.calculator"));
        QVERIFY(!slots_().isPluginInstalled("community.calculator"));
        QCOMPARE(messenger->currentText(), message);
        QVERIFY(messenger->current().failure);
        // Nothing is left half written.
        QVERIFY(!QFileInfo::exists(ZipPluginService::pluginsRoot() + "/community.calculator"));

        // The same package and the same service are tried again: the failed attempt must not have
        // left anything that blocks the next.
        full = false;
        install(entry("community.calculator"));
        QVERIFY(slots_().isPluginInstalled("community.calculator"));
        QVERIFY(QFile::exists(ZipPluginService::pluginsRoot() + "/community.calculator/index.html"));
    }

    void anAbsoluteAddressIsUsedUnchanged() {
        // The route lies outside the folder the other packages come from. If the address were
        // joined to the store's own, the request would miss this route and the count below would
        // be 0.
        server->http().setRoute("GET", "/elsewhere/pkg.zip", {200, calculatorZip(), "application/zip"});
        server->setMarketplaceList(QByteArray("{\"plugins\":[{\"id\":\"m.abs\",\"download_url\":\"") +
                                   server->baseUrl().toUtf8() + "/elsewhere/pkg.zip\"}]}");
        // The sync puts m.abs into the catalogue; before it, entry() would have nothing to find.
        waitForTask(c().read(storeCatalogProvider).syncRemoteMarketplacePlugins());
        install(entry("m.abs"));
        QCOMPARE(server->http().requestsTo("GET", "/elsewhere/pkg.zip").size(), 1);
        QVERIFY(QFile::exists(ZipPluginService::pluginsRoot() + "/m.abs/index.html"));
        QVERIFY(slots_().isPluginInstalled("m.abs"));
    }

    void twoPressesDownloadTwiceAndInstallOnce() {
        test::SyncTestServer::Fault slow;
        slow.status = 200;
        slow.body = calculatorZip();
        // The delay keeps the first download open while the second starts. With an instant answer
        // the first install could be finished before the second press.
        slow.delayMs = 150;
        server->setFault("/plugins_store/community.calculator.zip", slow);
        auto first = installPluginItem(c(), context, entry("community.calculator"));
        auto second = installPluginItem(c(), context, entry("community.calculator"));
        waitForTask(std::move(first));
        waitForTask(std::move(second));
        // Both presses reach the server, so the second is not held back; it is the registering
        // that must not happen twice.
        QCOMPARE(server->http().requestsTo("GET", "/plugins_store/community.calculator.zip").size(), 2);
        int copies = 0;
        // Adds 1 for each match, so a doubled entry would give 2.
        for (const auto& p : slots_().state().installedPlugins) copies += p->id() == "community.calculator";
        QCOMPARE(copies, 1);
    }

    void removingMarkdownUninstallsBothAndKeepsPackageFolders() {
        server->setPackage("plugins_store/community.calculator.zip", calculatorZip());
        install(entry("community.calculator"));
        // This dialog plays the window the uninstall was started from. It is shown first, so that
        // finding it hidden afterwards proves that the uninstall closed it.
        auto* details = new QDialog(window.get());
        details->show();
        bool done = false;
        bool result = false;
        // Named: the coroutine reads its captures through the lambda object.
        auto run = [&]() -> QCoro::Task<> {
            result = co_await uninstallPluginItem(c(), details, entry("store.markdown"));
            done = true;
        };
        // The uninstall stops at its confirmation dialog. Waiting for its end here would block the
        // test before the answer on the next line could be given.
        fireAndForget(run());
        answerConfirm(true);
        QTRY_VERIFY(done);
        QVERIFY(result);
        QVERIFY(!slots_().isPluginInstalled(ids::markdownNav));
        QVERIFY(!slots_().isPluginInstalled(ids::markdownWorkspace));
        QVERIFY(!details->isVisible());
        QCOMPARE(messenger->currentText(), QString::fromUtf8("已成功卸载「Markdown 笔记工作台」"));
        // Uninstalling the calculator leaves its package.
        slots_().uninstallPlugins({"community.calculator"});
        // Uninstalling drops the plugin from the slot manager and leaves the files, so code that
        // relies on the folder to tell whether a plugin is installed would be wrong.
        QVERIFY(QFile::exists(ZipPluginService::pluginsRoot() + "/community.calculator/index.html"));
    }

    void cancellingTheUninstallKeepsEverything() {
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await uninstallPluginItem(c(), context, entry("store.markdown"));
            done = true;
        };
        fireAndForget(run());
        answerConfirm(false);
        // A refusal must end the action too, not leave it waiting.
        QTRY_VERIFY(done);
        QVERIFY(slots_().isPluginInstalled(ids::markdownNav));
    }

    // ---- The Installed tab ----

    void countersAndFilters_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("empty");
        QTest::addColumn<QString>("counterSuffix");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("暂无匹配的插件") << QString::fromUtf8(" 个组件");
        QTest::newRow("en") << "en" << QString("No matching plugins") << QString(" total");
    }
    void countersAndFilters() {
        QFETCH(QString, language);
        QFETCH(QString, empty);
        QFETCH(QString, counterSuffix);
        c().read(localeProvider).setLocale(language);
        // No extension installed.
        QStringList extensions;
        // The ids are collected first and removed in one call after the loop, because uninstalling
        // changes the list being walked.
        for (const auto& p : slots_().state().installedPlugins)
            if (!p->isCore()) extensions << p->id();
        slots_().uninstallPlugins(extensions);
        // Counted after the extensions are gone, so this is the number of core plugins, and the
        // "all" pill and the extensions pill have to show this number and 0.
        const int all = int(slots_().state().installedPlugins.size());

        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->resize(600, 500);
        tab->show();
        QCOMPARE(labelText(tab, "installed_counter"), QString::number(all) + counterSuffix);
        auto* extensionsPill = tab->findChild<QPushButton*>("installed_filter_2");
        QVERIFY(extensionsPill->text().endsWith("(0)"));
        // Takes the digits of the count and the two brackets from the end of the pill's text: for
        // a count of 12 that is the last four characters, "(12)".
        QCOMPARE(tab->findChild<QPushButton*>("installed_filter_0")->text().right(QString::number(all).size() + 2),
                 "(" + QString::number(all) + ")");
        QTest::mouseClick(extensionsPill, Qt::LeftButton);
        QCOMPARE(tab->filter(), 2);
        QTRY_COMPARE(labelText(tab, "installed_empty"), empty);
        // The counter gives the installed total and does not follow the filter, even with an empty
        // list.
        QCOMPARE(labelText(tab, "installed_counter"), QString::number(all) + counterSuffix);

        // A core component's switch is shown but disabled; an extension's reacts.
        QTest::mouseClick(tab->findChild<QPushButton*>("installed_filter_0"), Qt::LeftButton);
        // The list is rebuilt when the filter changes, so the switch is waited for and looked up
        // after the click.
        QTRY_VERIFY(tab->findChild<ToggleSwitch*>("installed_switch_" + ids::systemNav));
        auto* coreSwitch = tab->findChild<ToggleSwitch*>("installed_switch_" + ids::systemNav);
        QVERIFY(coreSwitch->isChecked());
        QVERIFY(!coreSwitch->isEnabled());
        install(entry("store.omninote"));
        // The open tab has to pick up the install by itself; nothing here refreshes it.
        QTRY_VERIFY(tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote));
        auto* extSwitch = tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote);
        QVERIFY(extSwitch->isEnabled());
        QTest::mouseClick(extSwitch, Qt::LeftButton);
        // The state changes with the click, while the row's text may follow on a later turn of the
        // event loop, hence the plain check here and the retried one after it.
        QVERIFY(!slots_().state().isEnabled(ids::omniNote));
        QTRY_VERIFY(labelText(tab->findChild<QWidget*>("installed_row_" + ids::omniNote), "installed_row_status")
                        .startsWith(language == "zh" ? QString::fromUtf8("已停用") : QString("Disabled")));
    }

    // A filter pill chosen by keys (the arrows) rebuilds the list: the keyboard stays on the pill,
    // and a reader hears only that pill, not the control the keyboard would pass through as the
    // old list goes.
    void aFilterChosenByKeysKeepsTheKeyboardWithoutAWord() {
        c().read(localeProvider).setLocale("en");
        // A control outside the tab that can take the keyboard. If the focus slipped away while
        // the old list is removed, it would have somewhere to land and the slip would be heard.
        auto* before = new QPushButton(QStringLiteral("Before"), window.get());
        before->show();
        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->resize(600, 500);
        tab->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* all = tab->findChild<QPushButton*>("installed_filter_0");
        all->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(all->hasFocus());
        // Listening starts once the first pill has the keyboard, so its own focus event is not
        // among those checked.
        test::AccessibilityEvents heard;
        QTest::keyClick(all, Qt::Key_Right);
        QCOMPARE(tab->filter(), 1);
        // Looked up by name, so the check holds whether or not the pill is still the same widget
        // after the rebuild.
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("installed_filter_1"));
        // Lets events that are still queued arrive, so that a late focus change is caught as well.
        QCoreApplication::processEvents();
        QStringList focused;
        for (const auto& e : heard.of(QAccessible::Focus))
            focused << (e.object ? e.object->objectName() : QStringLiteral("(gone)"));
        for (const QString& name : focused)
            QVERIFY2(name == QStringLiteral("installed_filter_1"), qPrintable(focused.join(", ")));
    }

    void installedRowsAreNamedForAScreenReader_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("settings");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("管理与设置: %1");
        QTest::newRow("en") << "en" << QString("Settings: %1");
    }
    void installedRowsAreNamedForAScreenReader() {
        QFETCH(QString, language);
        QFETCH(QString, settings);
        c().read(localeProvider).setLocale(language);
        install(entry("store.omninote"));
        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->resize(600, 500);
        window->show();
        tab->show();
        QTRY_VERIFY(tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote));
        QStringList gearNames;
        // One core plugin and one extension: their switches differ in whether they react, but both
        // rows have to be named in the same way.
        for (const QString& id : {ids::systemNav, ids::omniNote}) {
            QWidget* row = tab->findChild<QWidget*>("installed_row_" + id);
            QVERIFY(row);
            const QString name = labelText(row, "installed_row_name");
            QAccessibleInterface* r = QAccessible::queryAccessibleInterface(row);
            QCOMPARE(r->role(), QAccessible::ListItem);
            // The row is heard with the name and the status it shows, so the expected texts are
            // read from its own labels and hold in both languages.
            QCOMPARE(r->text(QAccessible::Name), name);
            QCOMPARE(r->text(QAccessible::Description), labelText(row, "installed_row_status"));
            auto* toggle = tab->findChild<ToggleSwitch*>("installed_switch_" + id);
            QAccessibleInterface* sw = QAccessible::queryAccessibleInterface(toggle);
            QCOMPARE(sw->role(), QAccessible::CheckBox);
            QCOMPARE(sw->text(QAccessible::Name), name);
            QVERIFY(sw->state().checked);
            auto* gear = tab->findChild<QToolButton*>("installed_settings_" + id);
            QVERIFY(gear);
            gearNames << QAccessible::queryAccessibleInterface(gear)->text(QAccessible::Name);
            // The name is part of the button's own name, because a reader going from button to
            // button would otherwise hear the same word on each row.
            QCOMPARE(gearNames.last(), settings.arg(name));
        }
        // Space on the extension's switch turns it off; the switch says so.
        auto* toggle = tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote);
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Space);
        QTRY_VERIFY(!slots_().state().isEnabled(ids::omniNote));
        // Fetched again: the change may have rebuilt the row, and the earlier pointer must not be
        // relied on after it.
        toggle = tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote);
        QTRY_VERIFY(toggle && !QAccessible::queryAccessibleInterface(toggle)->state().checked);
    }

    void channelPluginsRunWhicheverChannelIsInFront_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("channel");
        QTest::newRow("zh tasks") << "zh" << 0;
        QTest::newRow("zh notes") << "zh" << 1;
        QTest::newRow("en dashboard") << "en" << 2;
    }
    void channelPluginsRunWhicheverChannelIsInFront() {
        QFETCH(QString, language);
        QFETCH(int, channel);
        c().read(localeProvider).setLocale(language);
        const QString active = language == "zh" ? QString::fromUtf8("运行中") : QString("Active");
        const QString disabled = language == "zh" ? QString::fromUtf8("已停用") : QString("Disabled");
        // The channel is switched before the tab is built, so the tab has to get the right status
        // from the state it starts with.
        slots_().switchChannel(channel);
        QCOMPARE(slots_().state().activeChannelIndex, channel);

        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->resize(600, 700);
        tab->show();
        // Finds the label on each call, so it reads what the row shows at that moment.
        const auto status = [&](const QString& id) {
            return labelText(tab->findChild<QWidget*>("installed_row_" + id), "installed_row_status");
        };
        // The carousel keeps all three channels, and each channel's navigator comes with it: they
        // run whichever channel is in front, and no switch turns them off.
        for (const QString& id :
             {ids::systemList, ids::markdownWorkspace, ids::dashboard, ids::markdownNav, ids::systemNav}) {
            QVERIFY2(status(id).startsWith(active), qPrintable(id + ": " + status(id)));
            auto* toggle = tab->findChild<ToggleSwitch*>("installed_switch_" + id);
            QVERIFY2(toggle->isChecked(), qPrintable(id));
            QVERIFY(!toggle->isEnabled());
        }
        // A plugin that is off is still shown off.
        QVERIFY(!slots_().state().isEnabled(ids::aiHistory));
        QVERIFY(status(ids::aiHistory).startsWith(disabled));
        QVERIFY(!tab->findChild<ToggleSwitch*>("installed_switch_" + ids::aiHistory)->isChecked());

        // The plugin window says the same.
        const QString other = channel == 1 ? ids::dashboard : ids::markdownNav;
        auto* dialog = showPluginDetailsAndSettings(c(), context, other);
        QVERIFY(visibleDialog("plugin_details_dialog"));
        QVERIFY(dialog->findChild<ToggleSwitch*>("plugin_details_switch")->isChecked());
        dialog->reject();
    }

    void anExtensionChannelKeepsItsSwitchToTheChannels() {
        // A channel list naming an extension: its flag follows the channel in front, so the tab
        // shows it running and its switch does not pretend to turn it off.
        install(entry("store.omninote"));
        // The present configuration is exported and one key replaced, so the rest of it stays as
        // the program wrote it.
        nlohmann::ordered_json config = slots_().exportConfig();
        config["workspaceChannels"] = {ids::systemList.toStdString(), ids::omniNote.toStdString(),
                                       ids::dashboard.toStdString()};
        // Written under the slot manager's own key and flushed, so that the container made below
        // starts with this channel list. The window goes before that, since its widgets belong to
        // the old container.
        env->prefs->setString(SlotManagerNotifier::kPreferenceKey, QString::fromStdString(config.dump()));
        env->prefs->flush();
        window.reset();
        boot();
        window = test::messengerWindow(c(), QSize(900, 700), messenger);
        // Confirms that the edited list was accepted; had it been replaced by the default, the
        // checks below would be about another channel.
        QCOMPARE(slots_().state().workspaceChannels.value(1), ids::omniNote);
        slots_().switchChannel(0);
        // This is the case the test is about: the flag is off because another channel is in front,
        // and yet the tab must show the plugin as running.
        QVERIFY(!slots_().state().isEnabled(ids::omniNote));
        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->show();
        auto* toggle = tab->findChild<ToggleSwitch*>("installed_switch_" + ids::omniNote);
        QVERIFY(toggle && toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
    }

    void slotChipsReactOnlyWhileEnabled() {
        install(entry("store.omninote"));
        slots_().togglePlugin(ids::omniNote, false);
        auto* dialog = showPluginDetailsAndSettings(c(), context, ids::omniNote);
        QVERIFY(visibleDialog("plugin_details_dialog"));
        const KalmoSlot before = slots_().state().slotOf(*slots_().state().plugin(ids::omniNote));
        // The target has to differ from the present slot, or a move could not be told from no
        // move: a plugin in the workspace goes to the overlay, one elsewhere to the workspace.
        const KalmoSlot target = before == KalmoSlot::workspace ? KalmoSlot::overlay : KalmoSlot::workspace;
        // Looks the chip up on each call, because the window may build its chips anew after a
        // change.
        auto chip = [&] { return dialog->findChild<QPushButton*>("plugin_details_slot_" + slotName(target)); };
        QVERIFY(chip());
        QVERIFY(!chip()->isEnabled());
        // A click on the disabled chip must leave the slot as it was; the same click after the
        // switch is turned on has to move the plugin.
        QTest::mouseClick(chip(), Qt::LeftButton);
        QCOMPARE(slots_().state().slotOf(*slots_().state().plugin(ids::omniNote)), before);

        QTest::mouseClick(dialog->findChild<ToggleSwitch*>("plugin_details_switch"), Qt::LeftButton);
        QVERIFY(slots_().state().isEnabled(ids::omniNote));
        QTRY_VERIFY(chip() && chip()->isEnabled());
        QTest::mouseClick(chip(), Qt::LeftButton);
        QCOMPARE(slots_().state().slotOf(*slots_().state().plugin(ids::omniNote)), target);
        QTRY_VERIFY(chip() && chip()->isChecked());
        dialog->reject();
    }

    // In the smallest window at the largest text size the plugin window is as wide as the window:
    // the slot chips wrap onto a second line instead of widening the page past its edge.
    void detailsFitTheSmallestWindowAtTheLargestTextSize() {
        boot("en");
        window = test::messengerWindow(c(), QSize(480, 520), messenger);
        TextScale::setOf(window.get(), 1.3);
        // The application's look, which sizes every text by the text size.
        const QString sheet = qApp->styleSheet();
        // The style sheet and the font belong to the whole application, so both are kept here and
        // put back by the guard. The guard also runs when a check fails and returns early;
        // otherwise the later tests would run with the large text.
        const QFont font = QApplication::font();
        const ThemeData look = getThemeData(QStringLiteral("light"), FontSettingsState{});
        QApplication::setFont(look.font(font, 1.3));
        qApp->setStyleSheet(look.styleSheet(1.3));
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
        });
        // The earlier context went with the window that was replaced above.
        context = new QWidget(window.get());
        context->show();
        install(entry("store.calendar"));
        auto* dialog = showPluginDetailsAndSettings(c(), context, ids::calendar);
        QVERIFY(visibleDialog("plugin_details_dialog"));
        auto* scroll = dialog->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Lets the pending layout work finish, so that the positions measured below are the final
        // ones.
        QCoreApplication::processEvents();
        const int room = scroll->viewport()->width();
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // Hidden buttons have no place on the page, and buttons outside the scrolled page,
            // such as those of the window's frame, are not bound by its width.
            if (!b->isVisible() || !scroll->widget()->isAncestorOf(b)) continue;
            // Measured in the page's own coordinates. QRect::right() is the last column inside the
            // button: one that starts at 0 and is 400 wide ends at 399, and so fits a room of 400
            // but not one of 399.
            const QRect in(b->mapTo(scroll->widget(), QPoint(0, 0)), b->size());
            QVERIFY2(in.right() < room, qPrintable(QStringLiteral("%1 ends at %2, the page is %3 wide")
                                                        .arg(b->objectName())
                                                        .arg(in.right())
                                                        .arg(room)));
        }
        // Covers what is not a button: anything on the page that is too wide would give the bar a
        // range to scroll.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        dialog->reject();
    }

    void aPluginWithoutEntryShowsItsIdAndDefaults_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("memory");
        // A plugin without a catalogue entry has no version or author to show, so the subtitle
        // falls back to its id, and the description and memory to fixed texts.
        QTest::newRow("core") << ids::systemNav << "ID: " + ids::systemNav
                              << QString::fromUtf8("这是 KalmoVessa 的原生内建组件，专注于高效本地生产力协同，绝无广告或遥测。")
                              << QString::fromUtf8("预估内存: < 2.0 MB");
        QTest::newRow("catalogue entry") << ids::markdownNav << "v1.0.0 · KalmoVessa Core"
                                         << QString("store.markdown")
                                         << QString::fromUtf8("预估内存: ~4.2 MB");
    }
    void aPluginWithoutEntryShowsItsIdAndDefaults() {
        QFETCH(QString, id);
        QFETCH(QString, subtitle);
        QFETCH(QString, description);
        QFETCH(QString, memory);
        // A value starting with "store." is the id of a catalogue entry, not the text itself. It
        // is replaced by that entry's description, so the row need not repeat it.
        if (description.startsWith("store.")) description = entry(description).description;
        auto* dialog = showPluginDetailsAndSettings(c(), context, id);
        QCOMPARE(labelText(dialog, "plugin_details_subtitle"), subtitle);
        QCOMPARE(labelText(dialog, "plugin_details_description"), description);
        QCOMPARE(labelText(dialog, "plugin_details_memory"), memory);
        // Neither plugin may be removed or switched off from its window, whether it has a
        // catalogue entry or not.
        QVERIFY(!dialog->findChild<QPushButton*>("plugin_details_uninstall"));
        QVERIFY(!dialog->findChild<ToggleSwitch*>("plugin_details_switch")->isEnabled());
        dialog->reject();
    }

    void uninstallingFromThePluginWindowRemovesThatPluginOnly() {
        install(entry("store.omninote"));
        install(entry("store.calendar"));
        auto* dialog = showPluginDetailsAndSettings(c(), context, ids::omniNote);
        QVERIFY(visibleDialog("plugin_details_dialog"));
        QTest::mouseClick(dialog->findChild<QPushButton*>("plugin_details_uninstall"), Qt::LeftButton);
        answerConfirm(true);
        QTRY_VERIFY(!slots_().isPluginInstalled(ids::omniNote));
        QVERIFY(slots_().isPluginInstalled(ids::calendar));
        // Searched by name in the window instead of through `dialog`, which may already be deleted
        // here.
        QTRY_VERIFY(!window->findChild<QDialog*>("plugin_details_dialog"));
        QCOMPARE(messenger->currentText(), QString::fromUtf8("「随手记」已成功卸载"));
    }

    void marketplaceNamesShowAsTyped() {
        // The name holds both markup and a placeholder. A label showing rich text would swallow
        // the tags, and a message filled in by a further substitution would replace the %1.
        server->setMarketplaceList(QByteArray("{\"plugins\":[{\"id\":\"m.html\",\"name\":\"<b>%1</b>\"}]}"));
        waitForTask(c().read(storeCatalogProvider).syncRemoteMarketplacePlugins());
        install(entry("m.html"));
        QCOMPARE(messenger->currentText(), QString::fromUtf8("已成功启用「<b>%1</b>」，已在工作区就绪"));
        auto* tab = new InstalledPluginsTab(c(), window.get());
        tab->show();
        auto* row = tab->findChild<QWidget*>("installed_row_m.html");
        QVERIFY(row);
        auto* name = row->findChild<QLabel*>("installed_row_name");
        QCOMPARE(name->text(), QString("<b>%1</b>"));
        // The text alone would compare equal in a rich text label too; the format is what makes
        // the tags show as typed.
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestStoreInstall)
#include "tst_store_install.moc"
