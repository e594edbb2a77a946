/*
 * Drives a real SlotLayout window with mouse events and checks how the workspace carousel, the
 * page controller and the slot manager keep one another in step. A drag or an animation moves the
 * controller's page, which changes the manager's active channel, and a channel switch in the
 * manager moves the page in turn. Before each test init() builds a fresh container with the time
 * factor at 0, then the test calls show() to create the layout on it. Tests that watch motion
 * raise the factor after show(). Haptics and channel indexes are recorded in two lists for
 * checking order and count.
 */
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/dynamic_marketplace_plugin.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_view.h"
#include "providers/general_settings_provider.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "providers/workspace_page_controller.h"
#include "screens/storefront_dialog.h"
#include "slots/drag_arbiter.h"
#include "slots/panel_card.h"
#include "slots/panel_controller.h"
#include "slots/slot_container.h"
#include "slots/slot_layout.h"
#include "slots/slot_tab_strip.h"
#include "slots/workspace_carousel.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QFile>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace kv;
namespace ids = plugin_ids;

namespace {

class FakeSync : public SyncNotifier {};

// The id fills both of the first two fields, so a test needs no more than an id to get one more
// plugin for the navigation slot.
PluginPtr navPlugin(const QString& id) {
    return std::make_shared<DynamicMarketplacePlugin>(
        MarketplacePluginInfo{id, id, "extension", KalmoSlot::navigation});
}

/// A page of one flat colour, which can change.
class Swatch : public QWidget {
public:
    Swatch(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {}
    // Only schedules a repaint. The new colour reaches the window when events are next processed,
    // which seen() does before it grabs.
    void setColour(QColor colour) {
        m_colour = colour;
        update();
    }

protected:
    // Fills the whole widget, so a sample at any point of the page gives its colour. The temporary
    // painter ends with the statement, before paintEvent returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

/// A workspace channel whose screen is a swatch.
class SwatchPlugin : public KalmoPlugin {
public:
    SwatchPlugin(QString id, QColor colour) : m_id(std::move(id)), m_colour(colour) {}
    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QString icon() const override { return "circle"; }
    QList<KalmoSlot> allowedSlots() const override { return {KalmoSlot::workspace}; }
    KalmoSlot defaultSlot() const override { return KalmoSlot::workspace; }
    // The widget gets its own copy of the colour and belongs to the parent. Changing a page later
    // goes through the Swatch, not through the plugin.
    QWidget* build(ProviderContainer&, QWidget* parent) const override {
        return new Swatch(m_colour, parent);
    }
    bool isCore() const override { return true; }

private:
    QString m_id;
    QColor m_colour;
};

} // namespace

class TestWorkspaceCarousel : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SecureStorageSandbox> storage;
    std::unique_ptr<test::TestContainer> env;
    // Declared after the container so that it is also destroyed before it; cleanup() keeps the
    // same order explicitly.
    std::unique_ptr<SlotLayout> layout;
    QList<Haptics::Kind> haptics;
    // Holds the active channel after each change the manager reports, so an index can appear again
    // without a new swipe.
    QList<int> switches;

    // The first star opens the unique_ptr and the second is the test container's own operator.
    // Valid only between init() and cleanup().
    ProviderContainer& c() { return **env; }
    SlotManagerNotifier& manager() { return c().read(slotManagerProvider); }
    WorkspacePageController& controller() { return c().read(workspacePageControllerProvider); }
    WorkspaceCarousel* carousel() { return layout->findChild<WorkspaceCarousel*>(); }

    // Needs init() to have run. Uses qFatal because QVERIFY returns without a value and so cannot
    // be used in a function that returns a reference.
    SlotLayout& show(int w, int h = 700) {
        layout = std::make_unique<SlotLayout>(c());
        Haptics::attach(layout.get(), &c().read(hapticsProvider));
        layout->resize(w, h);
        layout->show();
        // The mouse events below go to the native window, so it has to be on screen before a test
        // sends any.
        if (!QTest::qWaitForWindowExposed(layout.get())) qFatal("window not shown");
        return *layout;
    }
    QWindow* window() { return layout->windowHandle(); }
    /// A point of `w` in the window's coordinates.
    QPoint at(QWidget* w, QPoint local) { return w->mapTo(layout.get(), local); }

    /// A mouse drag through the window: press, `steps` moves of `step` each `ms` apart, release
    /// after resting `restMs`.
    void drag(QPoint from, QPoint step, int steps, int ms = 16, int restMs = 0) {
        // Events go to the window and not to a widget, so Qt picks the receiver as it would for a
        // real mouse. Each delay runs before its event is sent: ms sets the speed of the drag, and
        // restMs is the pause before the release.
        QTest::mousePress(window(), Qt::LeftButton, {}, from, 1);
        QPoint p = from;
        for (int i = 0; i < steps; ++i) {
            p += step;
            QTest::mouseMove(window(), p, ms);
        }
        QTest::mouseRelease(window(), Qt::LeftButton, {}, p, restMs > 0 ? restMs : 1);
    }

    void addTasks(int n) {
        QList<Todo> todos;
        for (int i = 0; i < n; ++i)
            todos << Todo{.title = QStringLiteral("任务 %1").arg(i)};
        bool done = false;
        // The coroutine takes what it needs as parameters because they are copied into its frame.
        // Captures would live in the temporary lambda, which is gone after this statement even if
        // the coroutine is still suspended.
        [](TodoNotifier& s, QList<Todo> todos, bool* done) -> QCoro::Task<> {
            co_await s.importTodos(std::move(todos));
            *done = true;
        }(c().read(todoProvider), todos, &done);
        QTRY_VERIFY(done);
    }

private slots:
    void init() {
        storage = std::make_unique<test::SecureStorageSandbox>();
        env = std::make_unique<test::TestContainer>();
        // A factor of 0 lets a test compare the page right after a switch or a release, without
        // waiting for an animation.
        c().read(timeScaleProvider).setFactor(0);
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        // Replaced before show() creates the layout, so widgets that read this provider get the
        // fake.
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
        // The card texts compared below are Chinese, so the language must not depend on the
        // machine.
        c().read(localeProvider).setLocale("zh");
        haptics.clear();
        switches.clear();
        c().read(hapticsProvider).setRecorder([this](Haptics::Kind k) { haptics << k; });
        // Connected last, so that the installs and the language change above leave nothing in the
        // list.
        QObject::connect(&manager(), &Listenable::changed, &manager(),
                         [this] { switches << manager().state().activeChannelIndex; });
    }
    // Tears down in reverse order of creation, because the layout's widgets use the container. Qt
    // Test also calls this after a failed test, so one that returns early leaves nothing behind
    // for the next.
    void cleanup() {
        layout.reset();
        env.reset();
        storage.reset();
    }

    void mouseSwipeOnTheTaskPagePages() {
        auto& l = show(1200);
        auto* page = carousel()->pageFor(ids::systemList);
        QVERIFY(page && page->isVisible());
        const QPoint start = at(page, page->rect().center());
        // A slow swipe of more than half the page to the left.
        drag(start, QPoint(-60, 0), 12, 40, 200);
        // Twelve moves of 60 px make 720 px, which is more than half of any page in a 1200 px
        // window. The navigation tab has to follow the channel too.
        QCOMPARE(manager().state().activeChannelIndex, 1);
        QCOMPARE(manager().state().activeTabs.value(KalmoSlot::navigation), ids::markdownNav);
        QCOMPARE(*controller().page(), 1.0);
        QVERIFY(carousel()->pageFor(ids::markdownWorkspace)->isVisible());
        QVERIFY(!page->isVisible());
        // A short slow swipe comes back to where it was.
        drag(at(carousel(), carousel()->rect().center()), QPoint(30, 0), 3, 40, 200);
        // The 90 px to the right would lead to page 0 if they counted, so page 1 shows that the
        // swipe was taken back.
        QCOMPARE(*controller().page(), 1.0);
        QCOMPARE(manager().state().activeChannelIndex, 1);
        Q_UNUSED(l);
    }

    void oneAnimationPassesEveryChannel_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("timeFactor");
        QTest::addColumn<Haptics::Kind>("kind");
        // The rows pair a swipe sensitivity with the haptic strength expected for every channel
        // passed.
        QTest::newRow("s=0.5 medium") << 0.5 << 1.0 << Haptics::Kind::medium;
        QTest::newRow("s=0.8 heavy") << 0.8 << 1.0 << Haptics::Kind::heavy;
        QTest::newRow("s=0.3 light") << 0.3 << 1.0 << Haptics::Kind::light;
        // The whole motion fits between two frames: its only frame lands on the target.
        QTest::newRow("late frames") << 0.3 << 0.001 << Haptics::Kind::light;
    }
    void oneAnimationPassesEveryChannel() {
        QFETCH(double, s);
        QFETCH(double, timeFactor);
        QFETCH(Haptics::Kind, kind);
        fireAndForget([](GeneralSettingsNotifier& g, double s) -> QCoro::Task<> {
            co_await g.setSwipeSensitivity(s);
        }(c().read(generalSettingsProvider), s));
        // The setting is written by a coroutine that nobody waits for, so the test polls until the
        // state has the value before it creates the layout.
        QTRY_COMPARE(c().read(generalSettingsProvider).state().swipeSensitivity, s);
        show(1200);
        c().read(timeScaleProvider).setFactor(timeFactor);
        // Drops whatever setup recorded, so the lists below hold this one animation.
        switches.clear();
        haptics.clear();
        controller().animateToPage(2, 260);
        QTRY_VERIFY(!controller().isAnimating());
        // From 0 to 2 the channel in between is reported as well, with one haptic each, even in
        // the row whose single frame jumps straight to the target.
        QCOMPARE(switches, (QList<int>{1, 2}));
        QCOMPARE(haptics, (QList<Haptics::Kind>{kind, kind}));
        // A switch made elsewhere pages the carousel, which passes the channel in between and
        // comes to rest on the one switched to.
        switches.clear();
        manager().switchChannel(0);
        QVERIFY(controller().isAnimating());
        QTRY_VERIFY(!controller().isAnimating());
        QCOMPARE(*controller().page(), 0.0);
        // The first 0 is the manager's own switch. The carousel then reports 1 on its way from
        // page 2 and finally 0 on arrival.
        QCOMPARE(switches, (QList<int>{0, 1, 0}));
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }

    void movingPagesShowWhatTheyShowNow() {
        // The swatches take over the ids of the built-in channels, so they appear at the same
        // indexes 0, 1 and 2.
        manager().uninstallPlugins({ids::systemList, ids::markdownWorkspace, ids::dashboard});
        manager().installPlugins({std::make_shared<SwatchPlugin>(ids::systemList, Qt::red),
                                  std::make_shared<SwatchPlugin>(ids::markdownWorkspace, Qt::green),
                                  std::make_shared<SwatchPlugin>(ids::dashboard, Qt::blue)});
        manager().switchChannel(0);
        show(1200);
        // Swatch has no Q_OBJECT, so qobject_cast is not available. The cast relies on the page
        // having been built by the SwatchPlugin installed above.
        auto* first = static_cast<Swatch*>(carousel()->pageFor(ids::systemList));
        QVERIFY(first);
        // What the window shows at a point of the carousel, as a fraction of its width.
        const auto seen = [&](double fraction) {
            // Lets pending repaints reach the window before it is grabbed.
            QCoreApplication::processEvents();
            const QPoint p =
                at(carousel(), QPoint(int(carousel()->width() * fraction), carousel()->height() / 3));
            // Reads the window as shown instead of rendering the widgets again, since the point is
            // what the carousel really puts on screen while it moves. The point is in logical
            // pixels, so the lookup expects a device pixel ratio of 1.
            return layout->screen()->grabWindow(layout->winId()).toImage().pixelColor(p);
        };
        QCOMPARE(seen(0.5), QColor(Qt::red));
        // Dragged until the second page fills the right half of the view.
        const int w = carousel()->width();
        // Starts near the right edge to leave room for dragging left across half the view.
        const QPoint from = at(carousel(), QPoint(w * 9 / 10, carousel()->height() / 3));
        QWindow* win = window();
        QTest::mousePress(win, Qt::LeftButton, {}, from, 1);
        QPoint p = from;
        while (controller().page().value_or(0) < 0.5) {
            p += QPoint(-10, 0);
            QTest::mouseMove(win, p, 16);
        }
        const double page = *controller().page();
        // At page p the first page covers the view from 0 to 1 - p and the second covers the rest,
        // so their middles lie at (1 - p) / 2 and 1 - p / 2. For p = 0.5 that is 0.25 and 0.75.
        QCOMPARE(seen((1 - page) / 2), QColor(Qt::red));
        QCOMPARE(seen(1 - page / 2), QColor(Qt::green));
        // A page that changes while it moves shows the change in the next frame and afterwards.
        first->setColour(Qt::yellow);
        QCOMPARE(seen((1 - page) / 2), QColor(Qt::yellow));
        p += QPoint(10, 0);
        QTest::mouseMove(win, p, 16);
        // The step back changed the page, so the sample points are worked out again from the new
        // value.
        const double back = *controller().page();
        QVERIFY(back < page);
        QCOMPARE(seen((1 - back) / 2), QColor(Qt::yellow));
        QCOMPARE(seen(1 - back / 2), QColor(Qt::green));
        // Back to the first page: once at rest it is drawn live, still in its new colour.
        QTest::mouseRelease(win, Qt::LeftButton, {}, from, 200);
        QTRY_COMPARE(controller().page().value_or(-1), 0.0);
        QCOMPARE(seen(0.5), QColor(Qt::yellow));
        first->setColour(Qt::cyan);
        QCOMPARE(seen(0.5), QColor(Qt::cyan));
    }


    void pagesInMotionArePaintedWithoutPainterWarnings() {
        // A note open in the notes channel: its block rows carry effects of their own.
        {
            // The inner scope closes the file, which writes it out before the provider opens it.
            QFile f(env->workspace.filePath("n.md"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("# n\n\nbody\n\n- item\n");
        }
        auto& l = show(1200);
        manager().switchChannel(1);
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        waitForTask(md.setActiveFile(NoteFile{env->workspace.filePath("n.md"), {}, "n.md"}));
        auto* notes = l.findChild<MarkdownWorkspaceWidget*>("markdown_workspace");
        QVERIFY(notes);
        QTRY_VERIFY(notes->blockEditorState() != nullptr);
        QTRY_VERIFY(!controller().isAnimating());

        // Starts after the setup, so that only messages logged while pages move are looked at.
        test::LogCapture log;
        const auto painterWarnings = [&] {
            QStringList found;
            for (const QString& line : log.lines())
                if (line.contains("QPainter") || line.contains("Painter not active") ||
                    line.contains("save/restore") || line.contains("paint device"))
                    found << line;
            return found;
        };
        // A channel animation in real time, there and back.
        c().read(timeScaleProvider).setFactor(1);
        // Starting from channel 1, this makes one single step, one run across the middle channel
        // and one step back to the notes.
        for (int target : {0, 2, 1}) {
            manager().switchChannel(target);
            QTRY_VERIFY(!controller().isAnimating());
        }
        // A slow drag along the dock bar pages the carousel frame by frame.
        QWidget* bar = l.findChild<QWidget*>("pellum_ai_bottom_bar");
        QVERIFY(bar);
        // Twelve moves of 8 px go 96 px left, and the second drag takes the same way back, so
        // channel 1 must be active again at the end.
        drag(at(bar, QPoint(bar->width() / 2, bar->height() / 2)), QPoint(-8, 0), 12, 16, 200);
        QTRY_VERIFY(!controller().isAnimating());
        drag(at(bar, QPoint(bar->width() / 2, bar->height() / 2)), QPoint(8, 0), 12, 16, 200);
        QTRY_VERIFY(!controller().isAnimating());
        QCOMPARE(manager().state().activeChannelIndex, 1);
        const QStringList warnings = painterWarnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void openingBeforeTheCarouselExists() {
        // There is no carousel to animate yet, so the request has to land in the manager's state,
        // from which the carousel later takes its first page.
        animateToWorkspaceChannel(c(), 2);
        QCOMPARE(manager().state().activeChannelIndex, 2);
        show(1200);
        QCOMPARE(*controller().page(), 2.0);
        QVERIFY(carousel()->pageFor(ids::dashboard)->isVisible());
        // Only the page in view was built.
        QVERIFY(!carousel()->pageFor(ids::systemList));
        QCOMPARE(carousel()->screensBuilt(), 1);
    }

    void pagesAreBuiltOnceAndKeepTheirState() {
        addTasks(200);
        show(1200);
        auto* screen = carousel()->findChild<SystemListScreen*>();
        QVERIFY(screen);
        // The list must be long enough to scroll past 300, or setValue() would be clamped and the
        // later comparison would fail.
        QTRY_VERIFY(screen->view()->verticalScrollBar()->maximum() > 300);
        screen->view()->verticalScrollBar()->setValue(300);
        // Enters each channel twice and ends on 0. Building a screen again on a return would raise
        // the count of 3, or lose the pointer and the scroll position.
        for (int i : {1, 2, 1, 0, 2, 0}) {
            manager().switchChannel(i);
            QCOMPARE(*controller().page(), double(i));
        }
        QCOMPARE(carousel()->findChild<SystemListScreen*>(), screen);
        QCOMPARE(screen->view()->verticalScrollBar()->value(), 300);
        QCOMPARE(carousel()->screensBuilt(), 3);
    }

    void uninstalledChannelShowsTheHubCard() {
        manager().uninstallPlugins({ids::markdownWorkspace, ids::markdownNav});
        show(1200);
        manager().switchChannel(1);
        // The card stands in under the id of the uninstalled channel, so the channel keeps its
        // place and can still be switched to.
        QWidget* card = carousel()->pageFor(ids::markdownWorkspace);
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->objectName(), QString("workspace_uninstalled_card"));
        QCOMPARE(card->findChild<QLabel*>("workspace_uninstalled_title")->text(), QString("Markdown 笔记"));
        QCOMPARE(card->findChild<QLabel*>("workspace_uninstalled_hint")->text(),
                 QString("可在功能扩展中心启用"));
        auto* button = card->findChild<QPushButton*>("workspace_uninstalled_hub_button");
        QCOMPARE(button->text(), QString("去启用"));
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = layout->window()->findChild<StorefrontDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->currentTab(), 0);
        QVERIFY(layout->findChild<QWidget*>("storefront_barrier"));
        dialog->reject();
        // The barrier may outlive reject() for a moment, so its removal is polled.
        QTRY_VERIFY(!layout->findChild<QWidget*>("storefront_barrier"));
        // In English the card follows the language.
        c().read(localeProvider).setLocale("en");
        // Looked up again, so the check holds whether the language change updates the card or
        // replaces it.
        card = carousel()->pageFor(ids::markdownWorkspace);
        QCOMPARE(card->findChild<QLabel*>("workspace_uninstalled_title")->text(), QString("Markdown Notes"));
    }

    void edgeZoneTakesTheDragInNarrowWindows() {
        auto& l = show(600);
        QCOMPARE(l.leftController()->value(), 0.0);
        auto* edge = l.findChild<QWidget*>("slot_layout_left_edge");
        QVERIFY(edge->isVisible());
        // The press at x = 5 lies in the left edge zone. The 240 px that follow must open the
        // drawer fully and leave the carousel's page alone.
        drag(QPoint(5, 300), QPoint(40, 0), 6, 16, 200);
        QCOMPARE(l.leftController()->value(), 1.0);
        QCOMPARE(*controller().page(), 0.0);
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }

    void verticalDragScrollsTheTaskPage() {
        addTasks(200);
        show(1200);
        auto* view = carousel()->findChild<SystemListScreen*>()->view();
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 300);
        const QPoint start = at(view->viewport(), view->viewport()->rect().center());
        drag(start, QPoint(0, -40), 5, 40, 200);
        // Five moves of 40 px scroll by exactly 200, so no distance is lost before the drag is
        // recognised.
        QCOMPARE(view->verticalScrollBar()->value(), 200);
        QCOMPARE(*controller().page(), 0.0);
        // Dragging back down scrolls back; a quick release glides further.
        drag(start, QPoint(0, 50), 2, 10);
        // The drag itself goes back 100, from 200 to 100. A value below 100 can only come from the
        // glide after the release, which takes time and is therefore polled.
        QTRY_VERIFY(view->verticalScrollBar()->value() < 100);
    }

    void draggingATabReordersAndNeverPages() {
        manager().installPlugins({navPlugin("store.nav_a")});
        auto& l = show(1200);
        auto* strip = l.leftCard()->findChild<SlotTabStrip*>();
        // Reordering needs two tabs; the plugin installed above adds one to the navigation slot.
        QVERIFY(strip && strip->isVisible() && strip->tabs().size() >= 2);
        const QStringList before = [&] {
            QStringList ids;
            for (auto* t : strip->tabs())
                ids << t->info().id;
            return ids;
        }();
        SlotTab* first = strip->tabs().first();
        drag(at(first, first->rect().center()), QPoint(40, 0), 8, 16, 200);
        QStringList after;
        for (auto* t : strip->tabs())
            after << t->info().id;
        // The old second tab moving to the front shows that the dragged one left its place. The
        // ids are read from the strip again because its order has changed.
        QCOMPARE(after.first(), before[1]);
        QCOMPARE(*controller().page(), 0.0);
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }

    void pressInATextFieldKeepsItsDrag() {
        show(1200);
        auto* screen = carousel()->findChild<SystemListScreen*>();
        screen->openAddTile(AddPosition::top);
        QTRY_VERIFY(screen->addField() && screen->addField()->isVisible());
        QWidget* field = screen->addField();
        // The press lands in the field and the drag then runs 480 px left, far outside it. The
        // widget that was pressed keeps the drag, so the carousel must not move.
        drag(at(field, QPoint(10, field->height() / 2)), QPoint(-60, 0), 8, 40, 200);
        QCOMPARE(*controller().page(), 0.0);
        QCOMPARE(manager().state().activeChannelIndex, 0);
    }
};

// Needs a full QApplication, since the tests create widgets and windows.
QTEST_MAIN(TestWorkspaceCarousel)
#include "tst_workspace_carousel.moc"
