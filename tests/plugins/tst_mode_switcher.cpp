/*
 * Drives the mode capsule and the workspace carousel with mouse and key events in a shown window,
 * then checks the outcome in provider state, the carousel's page and the snack bar. init() gives
 * each test a new container; a test first changes plugins, locale or settings on it where needed,
 * and then calls show() to build the widgets over it. A tap is checked through the slot manager's
 * active channel, a drag through the page controller's page and then through the channel it ends
 * on. The layout and messenger pointers are usable only between show() and cleanup(), because the
 * host widget owns what they point to.
 */
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/mode_switcher_widget.h"
#include "plugins/todo_list/system_list_screen.h"
#include "providers/general_settings_provider.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/storefront_dialog.h"
#include "slots/header_bar.h"
#include "slots/panel_controller.h"
#include "slots/slot_layout.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace kv;
namespace ids = plugin_ids;

namespace {
// Adds nothing to the base; it only gives init() a concrete object to put in place of the
// container's own sync provider.
class FakeSync : public SyncNotifier {};
} // namespace

class TestModeSwitcher : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStorageSandbox> storage;
    // Declared after the storage sandbox and before the host, so that even plain member
    // destruction would take down widgets, container and sandbox in that order.
    std::unique_ptr<test::TestContainer> env;
    std::unique_ptr<QWidget> host;
    SlotLayout* layout = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    QList<Haptics::Kind> haptics;

    ProviderContainer& c() { return **env; }
    SlotManagerNotifier& manager() { return c().read(slotManagerProvider); }
    WorkspacePageController& controller() { return c().read(workspacePageControllerProvider); }
    ModeSwitcherWidget* capsule() { return layout->findChild<ModeSwitcherWidget*>("mode_switcher"); }

    // Call this after the test has set up plugins, locale and sensitivity. The layout has no
    // layout manager above it, so its geometry is set by hand to fill the host. The function
    // returns only once the window is exposed, so mouse events sent to its window handle have
    // somewhere to land.
    void show(int w, int h = 700) {
        host = std::make_unique<QWidget>();
        host->resize(w, h);
        Haptics::attach(host.get(), &c().read(hapticsProvider));
        layout = new SlotLayout(c(), host.get());
        layout->setGeometry(0, 0, w, h);
        messenger = new ScaffoldMessenger(host.get(), &c().read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get())) qFatal("window not shown");
    }
    void setSensitivity(double s) {
        // The lambda captures nothing and takes both values as parameters, because parameters are
        // kept in the coroutine frame while captures would vanish with the temporary lambda if the
        // coroutine suspended.
        fireAndForget([](GeneralSettingsNotifier& g, double s) -> QCoro::Task<> {
            co_await g.setSwipeSensitivity(s);
        }(c().read(generalSettingsProvider), s));
        // The setter was started without being awaited, so poll until the state holds the new
        // value; a drag begun earlier could still run with the old one.
        QTRY_COMPARE(c().read(generalSettingsProvider).state().swipeSensitivity, s);
    }
    // Host is the top-level widget, so its coordinates are also those of the window handle that
    // the drag events are sent to.
    QPoint at(QWidget* w, QPoint local) { return w->mapTo(host.get(), local); }

private slots:
    // Runs before every test function and before every data row, so rows share no state. With the
    // time factor at 0 the tests can compare final positions straight after a click or a release
    // instead of waiting for an animation.
    void init() {
        storage = std::make_unique<test::SecureStorageSandbox>();
        env = std::make_unique<test::TestContainer>();
        c().read(timeScaleProvider).setFactor(0);
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
        c().read(localeProvider).setLocale("zh");
        haptics.clear();
        c().read(hapticsProvider).setRecorder([this](Haptics::Kind k) { haptics << k; });
    }
    // The widgets hold references into the container, so the host has to go before env; the
    // storage sandbox outlives both.
    void cleanup() {
        host.reset();
        env.reset();
        storage.reset();
    }

    // The click may build the sheet later, so the lookup is retried rather than done once.
    void dockAskAiOpensTheChatSheet() {
        show(1200);
        auto ask = layout->findChild<QPushButton*>("bottom_bar_ask_ai");
        QVERIFY(ask);
        QTest::mouseClick(ask, Qt::LeftButton);
        QTRY_VERIFY(host->findChild<QWidget*>("kalmo_ai_sheet_container"));
    }

    // The rows sit on both sides of the two thresholds: 449 gives 165 and 450 gives 190, then 899
    // still gives 190 and 900 gives 220.
    void widthFollowsTheWindow_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("expected");
        QTest::newRow("449") << 449 << 165;
        QTest::newRow("450") << 450 << 190;
        QTest::newRow("899") << 899 << 190;
        QTest::newRow("900") << 900 << 220;
    }
    void widthFollowsTheWindow() {
        QFETCH(int, window);
        QFETCH(int, expected);
        show(window);
        QVERIFY(capsule() && capsule()->isVisible());
        QCOMPARE(capsule()->sizeHint().width(), expected);
        // A resized window resizes the capsule.
        host->resize(1300, 700);
        // Resizing the host does not reach the layout, so its geometry is set again. The check
        // then reads the real width, not the size hint: at 1300 the capsule falls in the widest
        // class, 220.
        layout->setGeometry(0, 0, 1300, 700);
        QCOMPARE(capsule()->width(), 220);
    }

    // position() counts in segments, so 2.0 means that the thumb lies exactly on the third one.
    // The haptics list is emptied in init(), which makes its first entry the feedback of this tap.
    void tapSwitchesAndTheThumbFollows() {
        show(1200);
        QTest::mouseClick(capsule()->segment(2), Qt::LeftButton);
        QCOMPARE(manager().state().activeChannelIndex, 2);
        QCOMPARE(capsule()->position(), 2.0);
        QCOMPARE(haptics.first(), Haptics::Kind::selection);
        QCOMPARE(capsule()->segment(1)->toolTip(), QString("Markdown 笔记"));
        // Keyboard: the segments are buttons.
        capsule()->segment(0)->setFocus();
        // A focused Qt button is clicked by a Space press and release, so this takes the same
        // route as a mouse tap.
        QTest::keyClick(capsule()->segment(0), Qt::Key_Space);
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }

    // The plugins are removed before show(), so the capsule is built without them. Tapping notes
    // in that state leaves channel 0 active and shows a bar whose action leads to the hub.
    void notesWithoutThePluginPointToTheHub() {
        manager().uninstallPlugins({ids::markdownWorkspace, ids::markdownNav});
        show(1200);
        QCOMPARE(capsule()->segment(1)->toolTip(), QString("可在功能扩展中心启用"));
        QTest::mouseClick(capsule()->segment(1), Qt::LeftButton);
        // The second tap checks that bars do not pile up: the messenger must still hold exactly
        // one below.
        QTest::mouseClick(capsule()->segment(1), Qt::LeftButton);
        QCOMPARE(manager().state().activeChannelIndex, 0);
        QVERIFY(messenger->isShowing());
        QCOMPARE(messenger->currentText(), QString("可在功能扩展中心启用"));
        QCOMPARE(messenger->findChildren<QWidget*>("snack_bar").size(), 1);
        QCOMPARE(messenger->width(), 340);
        QVERIFY(!messenger->current().icon.isNull());
        // The action opens the hub on its first tab.
        auto* action = messenger->findChild<QPushButton*>("snack_bar_action");
        QCOMPARE(action->text(), QString("去启用"));
        QTest::mouseClick(action, Qt::LeftButton);
        auto* dialog = host->findChild<StorefrontDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->currentTab(), 0);
        dialog->reject();
        // The barrier may outlive reject() for a moment, so wait until it is gone before pressing
        // the mouse on the same window.
        QTRY_VERIFY(!host->findChild<QWidget*>("storefront_barrier"));

        // A scrub that ends on notes shows the same bar; the drag's end switches nothing itself, the
        // carousel rests on the page the scrub took it to (the notes card).
        messenger->hideCurrentSnackBar();
        auto* seg = capsule()->segment(0);
        const QPoint start = at(seg, seg->rect().center());
        QTest::mousePress(host->windowHandle(), Qt::LeftButton, {}, start, 1);
        // Four moves of 15 px, each after 60 ms, travel 60 px in all, which is less than one
        // segment of about 73 px. The 300 ms pause before the release keeps the drag from ending
        // at speed.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(host->windowHandle(), start + QPoint(i * 15, 0), 60);
        QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, {}, start + QPoint(60, 0), 300);
        QVERIFY(messenger->isShowing());
        QCOMPARE(messenger->currentText(), QString("可在功能扩展中心启用"));
        QCOMPARE(*controller().page(), 1.0);
        // Here a scrub differs from a tap: the taps above left channel 0 active, while the scrub
        // makes channel 1 active and shows the card for the uninstalled plugin, along with the
        // same bar.
        QCOMPARE(manager().state().activeChannelIndex, 1);
        QVERIFY(layout->findChild<QWidget*>("workspace_uninstalled_card")->isVisible());
    }

    // At 260 px the bar is 260 - 32 = 228 px wide, not the 340 px it has in a 1200 px window.
    void hubBarOnNarrowWindowsIsOneCutLine() {
        manager().uninstallPlugins({ids::markdownWorkspace, ids::markdownNav});
        c().read(localeProvider).setLocale("en");
        show(260);
        capsule()->handleChannelSelection(1);
        QVERIFY(messenger->isShowing());
        QCOMPARE(messenger->width(), 260 - 32);
        QCOMPARE(messenger->currentText(), QString("Available in Extension Hub"));
        auto* label = messenger->findChild<QLabel*>("snack_bar_text");
        QVERIFY(!label->wordWrap());
        const QString shown = label->text();
        // Whether the text fits depends on the font of the machine, so both the full text and one
        // ending in an ellipsis pass. currentText() keeps the uncut message either way, and the
        // advance check below proves that the label's text fits its width.
        QVERIFY2(shown == "Available in Extension Hub" || shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
    }

    // The second column is how many pages the carousel moves when the pointer travels one segment.
    // A higher setting moves it less: 1.05 pages at 0, but 0.6 at 1.
    void scrubMovesTheCarousel_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("pages");
        QTest::newRow("s=0") << 0.0 << 1.05;
        QTest::newRow("s=1") << 1.0 << 0.6;
    }
    void scrubMovesTheCarousel() {
        QFETCH(double, s);
        QFETCH(double, pages);
        setSensitivity(s);
        show(1200);
        auto* seg = capsule()->segment(0);
        // Mouse positions are whole pixels, so the fraction of the segment width is dropped. In a
        // capsule of 220 px, S is 73 and S * 3 is 219, which is 220 - 220 % 3.
        const int S = int(capsule()->segmentWidth());
        QCOMPARE(S * 3, 220 - 220 % 3);
        const QPoint start = at(seg, seg->rect().center());
        QTest::mousePress(host->windowHandle(), Qt::LeftButton, {}, start, 1);
        QTest::mouseMove(host->windowHandle(), start + QPoint(S / 2, 0), 200);
        QTest::mouseMove(host->windowHandle(), start + QPoint(S, 0), 200);
        QVERIFY(capsule()->isDragging());
        // The pointer travels S, not the exact segment width, so the expected page is scaled by
        // their ratio. At s = 0 that makes it slightly less than 1.05.
        const double expected = pages * S / capsule()->segmentWidth();
        QVERIFY2(qAbs(*controller().page() - expected) < 0.01,
                 qPrintable(QString::number(*controller().page())));
        // During the drag the thumb and the carousel must show the same fractional position, not
        // just meet at the end.
        QCOMPARE(capsule()->position(), *controller().page());
        // Released slowly: the carousel settles on the channel the classification picks.
        QTest::mouseRelease(host->windowHandle(), Qt::LeftButton, {}, start + QPoint(S, 0), 400);
        QVERIFY(!capsule()->isDragging());
        // At s = 0, 1.05 pages is a medium drag onto channel 1; at s = 1, 0.6 pages stays below the
        // small drag's 0.65 and returns.
        const int channel = manager().state().activeChannelIndex;
        // The page must be a whole number again and match the active channel; a carousel left
        // between two pages fails here.
        QCOMPARE(*controller().page(), double(channel));
        QCOMPARE(channel, s == 0 ? 1 : 0);
        // The segment taps still work afterwards (the scrub clicked nothing).
        QTest::mouseClick(capsule()->segment(2), Qt::LeftButton);
        QCOMPARE(manager().state().activeChannelIndex, 2);
    }
};

// Q_OBJECT is used inside a .cpp file, so the moc output has to be included at the end, after the
// class is complete.
QTEST_MAIN(TestModeSwitcher)
#include "tst_mode_switcher.moc"
