/*
 * Tests the dock at the bottom of the workspace: its drag between channels, its buttons, tips and
 * place in the layout. The step, release and page rules are checked first as plain functions, then
 * the same numbers are driven through mouse events. Most tests show the bar alone with recording
 * actions through showBar(); others build the whole SlotLayout, where the real carousel takes
 * part. init() makes a new container for every test and data row, and the haptics, action and
 * switch counts are kept in members that the helpers fill.
 */
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/haptics.h"
#include "platform/navigator.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "providers/locale_provider.h"
#include "providers/workspace_page_controller.h"
#include "slots/slot_layout.h"
#include "support/accessibility_events.h"
#include "support/screenshot_theme.h"
#include "support/test_env.h"
#include "widgets/accessible_roles.h"
#include "widgets/enter_presses_buttons.h"
#include "widgets/pellum_ai_bottom_bar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace kv;
using Kind = Haptics::Kind;

// Lets lists of haptic kinds be columns of the test tables and be fetched with QFETCH.
Q_DECLARE_METATYPE(QList<Kind>)

namespace {

/// A pointer path: each step moves to `x` (relative to the press) `ms` after the step before.
struct Step {
    int x;
    int ms;
};
using Path = QList<Step>;

/// `total` pixels to the side in steps of 5, one every `ms`.
Path steady(int total, int ms) {
    // The sign of `total` gives the direction, and a rest that is no multiple of 5 gets a last
    // step of its own. For example steady(-12, 30) gives -5, -10 and -12, each after 30 ms; a
    // total of 0 gives an empty path.
    Path path;
    const int dir = total < 0 ? -1 : 1;
    for (int x = 5; x <= std::abs(total); x += 5)
        path.append({dir * x, ms});
    if (std::abs(total) % 5) path.append({total, ms});
    return path;
}

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the unnamed
// namespace that holds Path.
Q_DECLARE_METATYPE(Path)

class TstPellumAiBottomBar : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> env;
    std::unique_ptr<QWidget> host;
    // Owned by `host`, so it is valid only from showBar() until cleanup() resets the window.
    PellumAiBottomBar* bar = nullptr;
    QList<Kind> haptics;
    QMap<QString, int> calls;
    int channelSwitches = 0;

    // The first star reaches the TestContainer, the second the ProviderContainer inside it. Usable
    // only between init() and cleanup().
    ProviderContainer& c() { return **env; }
    SlotManagerNotifier& manager() { return c().read(slotManagerProvider); }
    WorkspacePageController& pages() { return c().read(workspacePageControllerProvider); }

    PellumAiBottomBar::Actions recordingActions() {
        PellumAiBottomBar::Actions a;
        // Makes a callback for one action. The name is captured by value because the callbacks
        // outlive this function, and the entry in `calls` appears only when the action first runs.
        // That is why tests can read calls.size() as the number of different actions that ran.
        const auto count = [this](const QString& name) { return [this, name] { ++calls[name]; }; };
        a.micTap = count("micTap");
        a.micHoldStart = count("micHoldStart");
        a.micHoldEnd = count("micHoldEnd");
        a.askAi = count("askAi");
        a.toggleNavigation = count("toggleNavigation");
        a.toggleInspector = count("toggleInspector");
        a.quickAddTodo = count("quickAddTodo");
        a.quickAddNote = count("quickAddNote");
        a.openSettings = count("openSettings");
        return a;
    }

    /// The bar alone in a window, the carousel's position attached at a viewport of 1000.
    void showBar(int startChannel) {
        // The channel is switched before the counter is connected further down, so reaching the
        // start channel does not count as a switch.
        manager().switchChannel(startChannel);
        pages().attach(1000, WorkspaceMultiPageScrollPhysics(0.5, 2));
        // With a viewport of 1000 a page is 1000 pixels wide, so channel 2 lies at 2000. Later
        // checks on pixels() rest on this width.
        pages().jumpTo(startChannel * 1000.0);
        host = std::make_unique<QWidget>();
        host->resize(600, 120);
        Haptics::attach(host.get(), &c().read(hapticsProvider));
        bar = new PellumAiBottomBar(c(), recordingActions(), host.get());
        bar->setGeometry(80, 40, PellumAiBottomBar::kMaxWidth, PellumAiBottomBar::kHeight);
        bar->setPanels(true, true, false, false);
        host->show();
        host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(host.get()));
        connect(&manager(), &Listenable::changed, this, [this] { ++channelSwitches; });
        // Cleared last, so that a test sees only the haptics of its own input.
        haptics.clear();
    }

    // In coordinates of the host window, since the drag sends its events to the window and not to
    // the pill.
    QPoint pillCentre() const {
        auto pill = bar->findChild<QWidget*>("bottom_bar_ask_ai");
        return pill->mapTo(host.get(), pill->rect().center());
    }

    /// Presses on the pill, follows `path`, and releases `releaseMs` after the last step.
    /// `highlights` gets the strip's highlight after each step whenever it changed.
    void drag(const Path& path, int releaseMs, QList<int>* highlights = nullptr) {
        // Events sent to the window let Qt choose the receiving widget, as it does for a real
        // mouse. The delay given to each QTest call runs before its event, so the steps' times set
        // the speed of the pointer and `releaseMs` is the rest before letting go.
        QWindow* w = host->windowHandle();
        const QPoint start = pillCentre();
        QTest::mousePress(w, Qt::LeftButton, {}, start, 20);
        // Stands at -1 as long as no channel is highlighted. For steady(-110, 30) from channel 0
        // the value goes from -1 to 0, then 1, then 2, and only 1 and 2 are recorded.
        int last = bar->highlightedChannel();
        for (const Step& s : path) {
            QTest::mouseMove(w, start + QPoint(s.x, 0), s.ms);
            const int now = bar->highlightedChannel();
            // The first value is the start channel; only later changes count.
            if (highlights && now != last && last != -1) highlights->append(now);
            last = now;
        }
        // An empty path is released where it was pressed, which makes it a plain press and
        // release.
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(path.isEmpty() ? 0 : path.last().x, 0),
                            releaseMs);
    }

private slots:
    void init() {
        env = std::make_unique<test::TestContainer>();
        // Factor 0 leaves no running time to animations, so a test can compare the page directly
        // after the release. Tests that need to see the carousel move set the factor back to 1.
        c().read(timeScaleProvider).setFactor(0);
        // The expected tips in the tests are the Chinese ones unless a test chooses another
        // language.
        c().read(localeProvider).setLocale("zh");
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        // The recorder belongs to this test's container, so it has to be set again for each new
        // one.
        c().read(hapticsProvider).setRecorder([this](Kind k) { haptics << k; });
        calls.clear();
        channelSwitches = 0;
    }
    void cleanup() {
        // The window goes before the container, because the bar in it was built on the container's
        // providers.
        host.reset();
        env.reset();
    }

    // Both thresholds are exclusive: the first step needs more than 30 pixels, the second more
    // than 105. The sign turns round, since dragging to the left (a negative offset) leads to a
    // higher channel.
    void stepRules_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("raw");
        QTest::newRow("still") << 0.0 << 0;
        QTest::newRow("-30 is not past") << -30.0 << 0;
        QTest::newRow("-31") << -31.0 << 1;
        QTest::newRow("-105 is one") << -105.0 << 1;
        QTest::newRow("-106") << -106.0 << 2;
        QTest::newRow("+31") << 31.0 << -1;
        QTest::newRow("+106") << 106.0 << -2;
    }
    void stepRules() {
        QFETCH(double, offset);
        QFETCH(int, raw);
        QCOMPARE(DockDragRules::rawStep(offset), raw);
    }

    // Offset and velocity become one step, which is added to the start channel and held within the
    // three channels. With start 2 and offset -110 the step is 2, and the sum of 4 is held at 2. A
    // fast fling outweighs the offset: at start 1, velocity -700 gives channel 2 although the
    // offset of 110 alone would give 0.
    void releaseRules_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<double>("offset");
        QTest::addColumn<int>("target");
        QTest::newRow("slow 40 left") << 0 << 0.0 << -40.0 << 1;
        QTest::newRow("slow 110 left") << 0 << 0.0 << -110.0 << 2;
        QTest::newRow("fling -700 after 10") << 0 << -700.0 << -10.0 << 2;
        QTest::newRow("fling -200 after 10") << 0 << -200.0 << -10.0 << 1;
        QTest::newRow("last channel stays") << 2 << 0.0 << -110.0 << 2;
        QTest::newRow("20 px slow stays") << 1 << 0.0 << -20.0 << 1;
        QTest::newRow("right fling beats a left offset") << 1 << 700.0 << -20.0 << 0;
        QTest::newRow("left fling is tested first") << 1 << -700.0 << 110.0 << 2;
        QTest::newRow("first channel to the right") << 0 << 0.0 << 110.0 << 0;
    }
    void releaseRules() {
        QFETCH(int, start);
        QFETCH(double, velocity);
        QFETCH(double, offset);
        QFETCH(int, target);
        QCOMPARE(DockDragRules::target(start, DockDragRules::releaseStep(velocity, offset), 3), target);
    }

    // The page is the start channel minus offset / 85, held between 0 and 2. From channel 1 an
    // offset of 42.5 gives 1 - 0.5 = 0.5; from channel 2 an offset of -300 would give about 5.5
    // and stays at 2.
    void pageFollowsEightyFivePixelsPerChannel_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("page");
        QTest::newRow("one channel") << 0 << -85.0 << 1.0;
        QTest::newRow("half") << 1 << 42.5 << 0.5;
        QTest::newRow("clamped low") << 0 << 50.0 << 0.0;
        QTest::newRow("clamped high") << 2 << -300.0 << 2.0;
    }
    void pageFollowsEightyFivePixelsPerChannel() {
        QFETCH(int, start);
        QFETCH(double, offset);
        QFETCH(double, page);
        QCOMPARE(DockDragRules::page(start, offset, 3), page);
    }

    // The expected haptics show two sources. While dragging, a highlight one channel from the
    // start gives selection, two channels gives medium, and coming back to the start gives light.
    // The release then adds light for a move of one channel, medium for two, and nothing when the
    // dock stays on its start channel.
    void dragWithTheMouse_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<Path>("path");
        QTest::addColumn<int>("releaseMs");
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<Kind>>("expectedHaptics");
        QTest::addColumn<QList<int>>("expectedHighlights");
        using K = Kind;
        // A release 200 ms after the last step carries no velocity.
        QTest::newRow("slow 40 left")
            << 0 << steady(-40, 30) << 200 << 1 << QList<K>{K::selection, K::light} << QList<int>{1};
        // The highlight changes at -35, the first step past 30, and at -110, the first past 105.
        // Those give selection and medium; the second medium comes from the release two channels
        // on.
        QTest::newRow("slow 110 left") << 0 << steady(-110, 30) << 200 << 2
                                       << QList<K>{K::selection, K::medium, K::medium} << QList<int>{1, 2};
        // 5 pixels in 7 ms are about 714 pixels a second, and the release 1 ms later keeps that
        // speed. At 10 pixels no channel has been highlighted yet, so the only haptic is that of
        // the release.
        QTest::newRow("fling -700 after 10")
            << 0 << Path{{-5, 7}, {-10, 7}} << 1 << 2 << QList<K>{K::medium} << QList<int>{};
        // 5 pixels in 25 ms are 200 pixels a second, enough for one channel but not for two.
        QTest::newRow("fling -200 after 10")
            << 0 << Path{{-5, 25}, {-10, 25}} << 1 << 1 << QList<K>{K::light} << QList<int>{};
        QTest::newRow("last channel, to the left")
            << 2 << steady(-110, 30) << 200 << 2 << QList<K>{} << QList<int>{};
        QTest::newRow("20 px slow") << 1 << steady(-20, 30) << 200 << 1 << QList<K>{} << QList<int>{};
        // Out to channel 2, then back: -100 and -60 highlight 1, -20 highlights 0, and 40 to the
        // right would be one channel before the first, so it stays at 0. The release ends on the
        // start channel and adds no haptic.
        QTest::newRow("back and forth")
            << 0 << (steady(-120, 20) + Path{{-100, 20}, {-60, 20}, {-20, 20}, {40, 20}}) << 200 << 0
            << QList<K>{K::selection, K::medium, K::selection, K::light} << QList<int>{1, 2, 1, 0};
    }
    void dragWithTheMouse() {
        QFETCH(int, start);
        QFETCH(Path, path);
        QFETCH(int, releaseMs);
        QFETCH(int, target);
        QFETCH(QList<Kind>, expectedHaptics);
        QFETCH(QList<int>, expectedHighlights);
        showBar(start);
        QList<int> highlights;
        drag(path, releaseMs, &highlights);
        QCOMPARE(highlights, expectedHighlights);
        QCOMPARE(haptics, expectedHaptics);
        QCOMPARE(manager().state().activeChannelIndex, target);
        QVERIFY(channelSwitches >= 1); // switched also when staying on the start channel
        // The fallback of -1 matches no target, so a carousel without a page fails the comparison.
        QCOMPARE(pages().page().value_or(-1), double(target));
        QVERIFY(!bar->isDragging());
        // The press began on the pill, which never opens the AI sheet after a drag.
        QCOMPARE(calls.value("askAi"), 0);
        QVERIFY(!bar->findChild<QWidget*>("bottom_bar_channel_strip")->isVisible());
    }

    void theCarouselFollowsThePointerAndTheStripShows() {
        showBar(0);
        QWindow* w = host->windowHandle();
        const QPoint start = pillCentre();
        QTest::mousePress(w, Qt::LeftButton, {}, start, 20);
        // 85 pixels are exactly one page, so the carousel has to stand at 1000 before anything is
        // released.
        for (const Step& s : steady(-85, 16))
            QTest::mouseMove(w, start + QPoint(s.x, 0), s.ms);
        QVERIFY(bar->isDragging());
        QVERIFY(bar->findChild<QWidget*>("bottom_bar_channel_strip")->isVisible());
        QCOMPARE(pages().pixels(), 1000.0);
        QCOMPARE(manager().state().activeChannelIndex, 0); // switched only at the release
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(-85, 0), 200);
        QCOMPARE(manager().state().activeChannelIndex, 1);
    }

    void aCancelledDragAnimatesBackWithoutSwitching() {
        showBar(1);
        // Set only after showBar(), so that the way back takes time and isAnimating() can be
        // observed.
        c().read(timeScaleProvider).setFactor(1);
        QWindow* w = host->windowHandle();
        const QPoint start = pillCentre();
        QTest::mousePress(w, Qt::LeftButton, {}, start, 20);
        for (const Step& s : steady(-60, 16))
            QTest::mouseMove(w, start + QPoint(s.x, 0), s.ms);
        // 60 pixels of drag are 60 / 85 of a page, which puts the carousel near 1706, well past
        // half way to channel 2. Only the cancel explains why the channel stays at 1.
        QVERIFY(pages().pixels() > 1000);
        channelSwitches = 0;
        // A second button during the drag ends it as a cancel.
        QTest::mousePress(w, Qt::RightButton, {}, start + QPoint(-60, 0), 16);
        QVERIFY(!bar->isDragging());
        QVERIFY(pages().isAnimating());
        QTRY_COMPARE(pages().pixels(), 1000.0);
        // The buttons are let go only after the cancel is over; neither release may switch a
        // channel or count as a tap on the pill.
        QTest::mouseRelease(w, Qt::RightButton, {}, start + QPoint(-60, 0), 16);
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(-60, 0), 16);
        QCOMPARE(channelSwitches, 0);
        QCOMPARE(manager().state().activeChannelIndex, 1);
        QCOMPARE(calls.value("askAi"), 0);
    }

    void inTheSlotLayoutTheChannelSwitchesOnceAtTheRelease_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<Path>("path");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<Kind>>("expectedHaptics");
        QTest::addColumn<QList<int>>("expectedSwitches");
        using K = Kind;
        // The carousel passes page 0.5 and page 1.5 while the pointer moves.
        QTest::newRow("slow 110 left") << 0 << steady(-110, 30) << false << 2
                                       << QList<K>{K::selection, K::medium, K::medium} << QList<int>{2};
        // Past half a page, then another button: back to the start, nothing switched.
        QTest::newRow("cancelled past half a page")
            << 0 << steady(-60, 16) << true << 0 << QList<K>{K::selection} << QList<int>{};
        // Released at page 0.41 with a fling to the left: the settling carousel passes page 1 on
        // its way to page 2.
        QTest::newRow("fling through a page while settling")
            << 1 << Path{{30, 60}, {60, 60}, {90, 120}, {70, 10}, {50, 10}} << false << 2
            << QList<K>{K::selection, K::light} << QList<int>{2};
    }
    void inTheSlotLayoutTheChannelSwitchesOnceAtTheRelease() {
        QFETCH(int, start);
        QFETCH(Path, path);
        QFETCH(bool, cancel);
        QFETCH(int, target);
        QFETCH(QList<Kind>, expectedHaptics);
        QFETCH(QList<int>, expectedSwitches);
        // Done before the layout is built, so that its carousel opens on the start channel.
        manager().switchChannel(start);
        SlotLayout layout(c());
        Haptics::attach(&layout, &c().read(hapticsProvider));
        layout.resize(1280, 720);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        QCOMPARE(pages().page().value_or(-1), double(start));
        // The layout has opened at factor 0; from here the settling takes time and really passes
        // the pages in between.
        c().read(timeScaleProvider).setFactor(1);
        QList<int> switches;
        connect(&manager(), &Listenable::changed, &layout, [&] {
            const int now = manager().state().activeChannelIndex;
            // Records a channel only when it differs from the last one recorded. With an empty
            // list the index is -1, so value() answers `start`, and a notification that leaves the
            // channel as it was adds nothing.
            if (switches.value(switches.size() - 1, start) != now) switches << now;
        });
        haptics.clear();
        QWindow* w = layout.windowHandle();
        auto pill = layout.findChild<QWidget*>("bottom_bar_ask_ai");
        const QPoint from = pill->mapTo(&layout, pill->rect().center());
        QTest::mousePress(w, Qt::LeftButton, {}, from, 20);
        for (const Step& s : path)
            QTest::mouseMove(w, from + QPoint(s.x, 0), s.ms);
        const QPoint at = from + QPoint(path.last().x, 0);
        QVERIFY(layout.findChild<PellumAiBottomBar*>()->isDragging());
        // Nothing switches while the pointer moves, whatever pages the carousel passes.
        QCOMPARE(switches, QList<int>{});
        if (cancel) {
            QTest::mousePress(w, Qt::RightButton, {}, at, 16);
            QTest::mouseRelease(w, Qt::RightButton, {}, at, 16);
        }
        // The short delay keeps the pointer's speed for the fling row. In the cancelled row the
        // drag has already ended, and this release has to change nothing.
        QTest::mouseRelease(w, Qt::LeftButton, {}, at, 1);
        QTRY_VERIFY(!pages().isAnimating());
        QCOMPARE(pages().page().value_or(-1), double(target));
        QCOMPARE(manager().state().activeChannelIndex, target);
        QCOMPARE(switches, expectedSwitches);
        QCOMPARE(haptics, expectedHaptics);
        QVERIFY(!pages().channelHeld());
        // Once at rest, a swipe of the carousel itself switches as it passes half a page again.
        auto* carousel = layout.findChild<QWidget*>("workspace_carousel");
        // The swipe goes towards a neighbour that exists. From channel 2 it starts at a tenth of
        // the width and moves right, to channel 1; from channel 0 it starts at nine tenths and
        // moves left, also to channel 1. Three quarters of the width pass half a page and stay
        // inside the carousel.
        const int dir = target == 0 ? -1 : 1;
        const int travel = carousel->width() * 3 / 4;
        const QPoint from2 = carousel->mapTo(
            &layout, QPoint(carousel->width() * (dir > 0 ? 1 : 9) / 10, carousel->height() / 2));
        QTest::mousePress(w, Qt::LeftButton, {}, from2, 20);
        for (int x = 20; x <= travel; x += 20)
            QTest::mouseMove(w, from2 + QPoint(dir * x, 0), 16);
        // Compared before the release: unlike a drag on the dock, a swipe of the carousel switches
        // while it is still moving.
        QCOMPARE(manager().state().activeChannelIndex, target - dir);
        QTest::mouseRelease(w, Qt::LeftButton, {}, from2 + QPoint(dir * travel, 0), 200);
        QTRY_VERIFY(!pages().isAnimating());
    }

    void tapsReachTheirActions() {
        showBar(0);
        QTest::mouseClick(bar->findChild<QWidget*>("bottom_bar_ask_ai"), Qt::LeftButton);
        QCOMPARE(calls.value("askAi"), 1);
        QCOMPARE(haptics, QList<Kind>{Kind::light});
        haptics.clear();
        QTest::mouseClick(bar->findChild<QWidget*>("bottom_bar_voice_btn"), Qt::LeftButton);
        QCOMPARE(calls.value("micTap"), 1);
        QCOMPARE(calls.value("micHoldStart"), 0);
        QCOMPARE(haptics, QList<Kind>{Kind::selection});
    }

    void pressAndHoldOnTheVoiceButton() {
        showBar(0);
        auto mic = bar->findChild<QWidget*>("bottom_bar_voice_btn");
        QTest::mousePress(mic, Qt::LeftButton);
        // The hold begins by itself after a while with the button down, so the test waits for it
        // and does not release before.
        QTRY_COMPARE(calls.value("micHoldStart"), 1);
        QCOMPARE(haptics, QList<Kind>{Kind::medium});
        QCOMPARE(calls.value("micHoldEnd"), 0);
        QTest::mouseRelease(mic, Qt::LeftButton);
        QCOMPARE(calls.value("micHoldEnd"), 1);
        // Once a press has become a hold, its release ends the hold and is not a tap as well.
        QCOMPARE(calls.value("micTap"), 0);
    }

    void quickActionFollowsTheChannel_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<Kind>>("expectedHaptics");
        QTest::newRow("tasks") << 0 << "新增待办"
                               << "quickAddTodo" << QList<Kind>{Kind::selection};
        QTest::newRow("notes") << 1 << "新建笔记"
                               << "quickAddNote" << QList<Kind>{Kind::selection};
        QTest::newRow("dashboard") << 2 << "设置"
                                   << "openSettings" << QList<Kind>{Kind::selection, Kind::light};
    }
    void quickActionFollowsTheChannel() {
        QFETCH(int, channel);
        QFETCH(QString, tip);
        QFETCH(QString, action);
        QFETCH(QList<Kind>, expectedHaptics);
        showBar(0);
        // Switched after the bar is shown, so this tests that the button changes in place and not
        // only when it is built.
        manager().switchChannel(channel);
        auto quick = bar->findChild<QAbstractButton*>("bottom_bar_quick_action");
        QCOMPARE(quick->toolTip(), tip);
        // The dock's settings button is told apart from the other settings buttons by its place.
        QCOMPARE(quick->accessibleName(), channel == 2 ? QStringLiteral("设置（底栏）") : tip);
        QTest::mouseClick(quick, Qt::LeftButton);
        QCOMPARE(calls.value(action), 1);
        // `calls` holds one entry for each action that ran, so a size of 1 shows that no other
        // channel's action ran too.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(haptics, expectedHaptics);
    }

    // A button's tip is what a reader says after its name: when the tip changes (the channel
    // switched by Ctrl+3, the language chosen), a reader is told, so it does not keep saying the
    // old one. The tips were set before the reader started listening.
    void aChangedTipIsToldToAReader() {
        ensureAccessibleRoles();
        // Chosen before the bar is built, so the change from one language to the other can be
        // tested further down.
        c().read(localeProvider).setLocale("en");
        showBar(0);
        auto quick = bar->findChild<QAbstractButton*>("bottom_bar_quick_action");
        quick->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(quick->hasFocus());
        // Made after the bar is shown and focused, so it hears none of the events of building it.
        test::AccessibilityEvents heard;
        const auto described = [&](QObject* o) { return heard.of(QAccessible::DescriptionChanged, o).size(); };
        manager().switchChannel(2);
        QCOMPARE(quick->toolTip(), QStringLiteral("Settings"));
        QCOMPARE(described(quick), 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(quick)->text(QAccessible::Description),
                 QStringLiteral("Settings"));
        // Also while the bar is out of sight (the settings page over it): a reader kept the old
        // tips from when it was shown.
        heard.clear();
        // The language changes while the window is hidden, and the check below accepts one or more
        // events for each button: what matters is that the reader learns the tip that stands at
        // the end.
        host->hide();
        c().read(localeProvider).setLocale("zh");
        host->show();
        for (const char* key : {"bottom_bar_sidebar_toggle", "bottom_bar_voice_btn", "bottom_bar_quick_action",
                                "bottom_bar_inspector_toggle"}) {
            auto b = bar->findChild<QAbstractButton*>(key);
            QVERIFY2(described(b) >= 1, key);
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Description), b->toolTip());
        }
        // A tip set again unchanged tells nothing.
        heard.clear();
        quick->setToolTip(quick->toolTip());
        QCOMPARE(described(quick), 0);
    }

    void everyButtonTakesTabAndTheKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("action");
        QTest::newRow("navigation") << "bottom_bar_sidebar_toggle"
                                    << "toggleNavigation";
        QTest::newRow("voice") << "bottom_bar_voice_btn"
                               << "micTap";
        QTest::newRow("ask ai") << "bottom_bar_ask_ai"
                                << "askAi";
        QTest::newRow("quick action") << "bottom_bar_quick_action"
                                      << "quickAddTodo";
        QTest::newRow("inspector") << "bottom_bar_inspector_toggle"
                                   << "toggleInspector";
    }
    void everyButtonTakesTabAndTheKeys() {
        QFETCH(QString, key);
        QFETCH(QString, action);
        showBar(0);
        // Space is handled by Qt's buttons themselves, while Return is left to this filter. It is
        // installed on the application, as the program's keys need it for all widgets, and removed
        // at the end so that it does not reach later rows.
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        auto b = bar->findChild<QAbstractButton*>(key);
        QVERIFY(b->focusPolicy() & Qt::TabFocus);
        QVERIFY(b->width() >= 36 && b->height() >= 36);
        QVERIFY(!b->accessibleName().isEmpty());
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Space);
        QCOMPARE(calls.value(action), 1);
        QTest::keyClick(b, Qt::Key_Return);
        // The count goes from 1 to 2, so one Return presses the button exactly once, and the size
        // of `calls` shows that both keys reached the same action.
        QCOMPARE(calls.value(action), 2);
        QCOMPARE(calls.size(), 1);
        qApp->removeEventFilter(&enter);
    }

    void togglesFollowTheSlotsAndPanels() {
        SlotLayout layout(c());
        layout.resize(1200, 700);
        layout.show();
        auto nav = layout.findChild<QAbstractButton*>("bottom_bar_sidebar_toggle");
        auto inspector = layout.findChild<QAbstractButton*>("bottom_bar_inspector_toggle");
        QVERIFY(nav->isVisible() && inspector->isVisible());
        QCOMPARE(inspector->toolTip(), QString("展开检查器"));
        inspector->click();
        QTRY_COMPARE(inspector->toolTip(), QString("收起检查器"));
        // Empty slots: no toggles.
        for (KalmoSlot slot : {KalmoSlot::navigation, KalmoSlot::inspector})
            for (const auto& p : manager().state().pluginsIn(slot))
                manager().togglePlugin(p->id(), false);
        QVERIFY(!nav->isVisible() && !inspector->isVisible());
        // The capsule keeps its size and its distance from the edges.
        auto dock = layout.findChild<QWidget*>("pellum_ai_bottom_bar");
        // At a width of 1200 the dock is 440 wide and centred, at x = 380, with its top at 638, 10
        // above the lower edge. At 400 the full width no longer fits, so it shrinks to 400 - 2 *
        // 10 = 380.
        QCOMPARE(dock->geometry(), QRect((1200 - 440) / 2, 700 - 52 - 10, 440, 52));
        layout.resize(400, 700);
        QCOMPARE(dock->geometry(), QRect(10, 700 - 52 - 10, 380, 52));
    }

    /// With KV_SCREENSHOT_DIR set: frames of a mouse drag on the dock across the three channels
    /// in the whole layout, Chinese and English, light and dark.
    void dragFrames() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                test::applyScreenshotTheme(theme);
                c().read(localeProvider).setLocale(language);
                c().read(timeScaleProvider).setFactor(1);
                manager().switchChannel(0);
                SlotLayout layout(c());
                layout.resize(1280, 720);
                layout.show();
                QVERIFY(QTest::qWaitForWindowExposed(&layout));
                // The position outlives the carousel of the previous round.
                pages().jumpTo(0);
                QTest::qWait(300);
                QWindow* w = layout.windowHandle();
                auto pill = layout.findChild<QWidget*>("bottom_bar_ask_ai");
                // The press lies 90 to the right of the pill's centre, so a drag of -180 ends 90
                // to its left and stays around the middle of the dock.
                const QPoint start = pill->mapTo(&layout, pill->rect().center()) + QPoint(90, 0);
                QTest::mousePress(w, Qt::LeftButton, {}, start, 20);
                int frame = 0;
                const auto shot = [&] {
                    // Gives running animations time to show before the picture is taken. The frame
                    // number rises with every shot, so a round writes five files, such as
                    // dock_drag_zh_light_0.png to dock_drag_zh_light_4.png.
                    QTest::qWait(160);
                    QVERIFY(layout.grab().save(
                        QStringLiteral("%1/dock_drag_%2_%3_%4.png").arg(dir, language, theme).arg(frame++)));
                };
                for (const Step& s : steady(-180, 16)) {
                    QTest::mouseMove(w, start + QPoint(s.x, 0), s.ms);
                    // steady() moves in steps of 5, so these positions are met exactly; another
                    // value has to be a multiple of 5 to give a frame.
                    if (s.x == -20 || s.x == -60 || s.x == -120 || s.x == -180) shot();
                }
                QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(-180, 0), 200);
                QTest::qWait(400);
                shot();
                QCOMPARE(manager().state().activeChannelIndex, 2);
            }
        // The theme's style sheet is set on the application and would otherwise stay for the tests
        // that follow.
        qApp->setStyleSheet(QString());
    }

    void quickActionOpensTheSheetsAndTheSettingsPage_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("opened");
        QTest::newRow("tasks") << 0 << "quick_add_todo_sheet";
        QTest::newRow("notes") << 1 << "quick_add_note_sheet";
        QTest::newRow("dashboard") << 2 << "settings_page";
    }
    void quickActionOpensTheSheetsAndTheSettingsPage() {
        QFETCH(int, channel);
        QFETCH(QString, opened);
        // Here the layout's own actions run instead of the recording ones, and what they open is
        // looked for below the navigator. The navigator is local, so it is gone before cleanup()
        // resets the container.
        Navigator nav;
        auto layout = new SlotLayout(c());
        nav.replaceAll(layout);
        nav.resize(1200, 700);
        nav.show();
        manager().switchChannel(channel);
        layout->findChild<QAbstractButton*>("bottom_bar_quick_action")->click();
        QTRY_VERIFY(nav.findChild<QWidget*>(opened));
    }
};

QTEST_MAIN(TstPellumAiBottomBar)
#include "tst_pellum_ai_bottom_bar.moc"
