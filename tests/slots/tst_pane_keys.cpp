// F6 and Shift+F6 between the panes of a small window, with side-panel drawers and a floating
// window over the page, as a keyboard and a screen reader meet them.

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/omni_note_plugin.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "slots/overlay_window.h"
#include "slots/panel_card.h"
#include "slots/panel_controller.h"
#include "slots/slot_layout.h"
#include "support/accessibility_events.h"
#include "support/test_env.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace kv;
namespace ids = plugin_ids;

namespace {
class FakeSync : public SyncNotifier {};
} // namespace

class TestPaneKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> env;
    std::unique_ptr<SlotLayout> layout;
    ProviderContainer& c() { return **env; }

    /// The layout at 900×520 with the scratchpad floating over it, active, settled.
    SlotLayout& show() {
        c().read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        for (const char* title : {"first", "second"})
            waitForTask(c().read(todoProvider).addTodo(QString::fromLatin1(title), {}));
        layout = std::make_unique<SlotLayout>(c());
        layout->resize(900, 520);
        layout->show();
        layout->activateWindow();
        if (!QTest::qWaitForWindowActive(layout.get())) return *layout;
        QTest::qWait(50);
        return *layout;
    }
    OverlayWindow* pad() const {
        return layout->findChild<OverlayWindow*>("overlay_window_" + ids::omniNote);
    }
    /// Waits until no event was told for a while.
    static void settle(const test::AccessibilityEvents& heard) {
        for (qsizetype told = -1; told != heard.events().size();) {
            told = heard.events().size();
            QTest::qWait(60);
        }
    }
    /// Which pane holds the keyboard: "sidebar", "inspector", "scratchpad", "workspace", else the
    /// focused control's name.
    QString paneOfFocus() const {
        QWidget* f = QApplication::focusWidget();
        if (!f) return QStringLiteral("(none)");
        if (pad() && pad()->isAncestorOf(f)) return QStringLiteral("scratchpad");
        if (layout->leftCard()->isAncestorOf(f)) return QStringLiteral("sidebar");
        if (layout->rightCard()->isAncestorOf(f)) return QStringLiteral("inspector");
        if (auto* ws = layout->findChild<QWidget*>("slot_container_workspace"); ws && ws->isAncestorOf(f))
            return QStringLiteral("workspace");
        return f->objectName();
    }
    /// Why the focused control cannot be seen, if it cannot: hidden, or under a drawer or the
    /// floating window it is not part of.
    QString hiddenReason(QWidget* f) const {
        if (!f || !f->isVisible()) return QStringLiteral("not shown");
        if (pad() && pad()->isAncestorOf(f)) return {}; // the floating window lies over everything
        const QRect r(f->mapTo(layout.get(), QPoint()), f->size());
        const QRect seen = r.intersected(layout->rect());
        if (seen.isEmpty()) return QStringLiteral("outside the window");
        for (QWidget* cover : {static_cast<QWidget*>(layout->leftCard()),
                               static_cast<QWidget*>(layout->rightCard()), static_cast<QWidget*>(pad())}) {
            if (!cover || !cover->isVisible() || cover->isAncestorOf(f)) continue;
            if (cover != pad() && !cover->geometry().intersects(seen)) continue;
            const QRect c = QRect(cover->mapTo(layout.get(), QPoint()), cover->size());
            if (c.contains(seen.center())) return QStringLiteral("under ") + cover->objectName();
        }
        return {};
    }

private slots:
    void init() {
        env = std::make_unique<test::TestContainer>();
        c().read(timeScaleProvider).setFactor(1); // drawers slide as on screen
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
    }
    void cleanup() {
        layout.reset();
        env.reset();
    }

    // F6 (Shift+F6) takes the keyboard to the next (previous) pane shown, each press heard once, on
    // a control the person can see: never under a drawer or the floating window, and each pane
    // shown is reached once before the round starts over. A drawer the keyboard leaves for the page
    // closes behind it; the floating window lies above the drawers and is reached with one open.
    void f6CyclesThePanesShown_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("drawer"); // the drawer open at the start: "sidebar", "inspector", ""
        QTest::addColumn<bool>("back");      // Shift+F6
        QTest::addColumn<QStringList>("panes");
        const QStringList fromDrawer{"workspace", "scratchpad", "workspace", "scratchpad"};
        QTest::newRow("zh, inspector drawer, F6")
            << "zh"
            << "inspector" << false << QStringList{"scratchpad", "workspace", "scratchpad", "workspace"};
        QTest::newRow("en, inspector drawer, Shift+F6") << "en"
                                                        << "inspector" << true << fromDrawer;
        QTest::newRow("zh, sidebar drawer, F6") << "zh"
                                                << "sidebar" << false << fromDrawer;
        QTest::newRow("en, sidebar drawer, Shift+F6")
            << "en"
            << "sidebar" << true << QStringList{"scratchpad", "workspace", "scratchpad", "workspace"};
        QTest::newRow("zh, the task list, F6")
            << "zh"
            << "" << false << QStringList{"scratchpad", "workspace", "scratchpad"};
        QTest::newRow("en, the task list, Shift+F6")
            << "en"
            << "" << true << QStringList{"scratchpad", "workspace", "scratchpad"};
    }
    void f6CyclesThePanesShown() {
        QFETCH(QString, language);
        QFETCH(QString, drawer);
        QFETCH(bool, back);
        QFETCH(QStringList, panes);
        c().read(localeProvider).setLocale(language);
        test::AccessibilityEvents heard;
        auto& l = show();
        QVERIFY(l.isActiveWindow());
        QTRY_VERIFY(pad() && pad()->isVisible());
        // The sidebar starts as an open drawer at this width: closed first, the task list keyed.
        l.handleBack(false);
        QTRY_VERIFY(!l.leftCard()->isVisible());
        l.focusWorkspace();
        QTRY_COMPARE(paneOfFocus(), QStringLiteral("workspace"));
        if (drawer == QLatin1String("sidebar")) l.toggleLeft();
        if (drawer == QLatin1String("inspector")) l.toggleRight();
        if (!drawer.isEmpty()) {
            QTRY_COMPARE(
                (drawer == QLatin1String("sidebar") ? l.leftController() : l.rightController())->value(),
                1.0);
            QTRY_COMPARE(paneOfFocus(), drawer);
        }
        settle(heard);
        QStringList went;
        for (const QString& expected : panes) {
            heard.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            settle(heard);
            QWidget* f = QApplication::focusWidget();
            went << paneOfFocus();
            QVERIFY2(went.last() == expected, qPrintable(went.join(" → ")));
            const QString hidden = hiddenReason(f);
            QVERIFY2(hidden.isEmpty(), qPrintable(went.join(" → ") + ": " + f->objectName() + " " + hidden));
            // Heard once, on the control that holds the keyboard.
            const QList<test::AccessibilityEvents::Event> focus = heard.of(QAccessible::Focus);
            QStringList said;
            for (const auto& e : focus)
                said << (e.object ? e.object->objectName() : QStringLiteral("(gone)")) + " '" + e.name + "'";
            QVERIFY2(!focus.isEmpty() && focus.size() <= 2,
                     qPrintable(went.join(" → ") + ": " + said.join(", ")));
            for (const auto& e : focus)
                QVERIFY2(e.object == f, qPrintable(went.join(" → ") + ": " + said.join(", ")));
            QVERIFY2(!focus.last().name.trimmed().isEmpty(), qPrintable(said.join(", ")));
        }
    }

    // A drawer opened from the dock bar's toggle and closed by Escape hands the keyboard back to
    // the toggle, which a reader hears by what it does now (open again), never by its old name.
    void aDrawersToggleIsHeardByItsNewNameAfterEscape_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("toggle");
        QTest::addColumn<QString>("opened"); // its name while the drawer is open
        QTest::addColumn<QString>("closed"); // and once it is closed
        QTest::newRow("zh, sidebar") << "zh"
                                     << "bottom_bar_sidebar_toggle"
                                     << "收起导航栏"
                                     << "展开导航栏";
        QTest::newRow("en, sidebar") << "en"
                                     << "bottom_bar_sidebar_toggle"
                                     << "Hide Navigation"
                                     << "Show Navigation";
        QTest::newRow("zh, inspector") << "zh"
                                       << "bottom_bar_inspector_toggle"
                                       << "收起检查器"
                                       << "展开检查器";
        QTest::newRow("en, inspector") << "en"
                                       << "bottom_bar_inspector_toggle"
                                       << "Hide Inspector"
                                       << "Show Inspector";
    }
    void aDrawersToggleIsHeardByItsNewNameAfterEscape() {
        QFETCH(QString, language);
        QFETCH(QString, toggle);
        QFETCH(QString, opened);
        QFETCH(QString, closed);
        c().read(localeProvider).setLocale(language);
        auto& l = show();
        QVERIFY(l.isActiveWindow());
        l.handleBack(false); // the sidebar starts open at this width
        QTRY_VERIFY(!l.leftCard()->isVisible());
        auto* button = l.findChild<QWidget*>(toggle);
        QVERIFY(button && button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QCOMPARE(button->accessibleName(), closed);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != button);
        QCOMPARE(button->accessibleName(), opened);
        test::AccessibilityEvents heard;
        settle(heard);
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(button->hasFocus());
        settle(heard);
        const QList<test::AccessibilityEvents::Event> focus = heard.of(QAccessible::Focus, button);
        QVERIFY(!focus.isEmpty());
        for (const auto& e : focus)
            QCOMPARE(e.name, closed);
        QCOMPARE(heard.lastFocus()->object.data(), static_cast<QObject*>(button));
    }

    // In the sidebar drawer's search, the first Escape closes the search with the keyboard still in
    // the drawer, on a control a reader hears by name; the second closes the drawer and gives the
    // keyboard back to the task list it came from.
    void escapeLeavesTheDrawersSearchThenTheDrawer_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void escapeLeavesTheDrawersSearchThenTheDrawer() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        auto& l = show();
        QVERIFY(l.isActiveWindow());
        l.handleBack(false);
        QTRY_VERIFY(!l.leftCard()->isVisible());
        l.focusWorkspace();
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("todolist_rows"));
        l.toggleLeft();
        QTRY_COMPARE(l.leftController()->value(), 1.0);
        QTRY_COMPARE(paneOfFocus(), QStringLiteral("sidebar"));
        QWidget* open = nullptr;
        for (auto* b : l.leftCard()->findChildren<QWidget*>("nav_search_toggle_btn"))
            if (b->isVisible()) open = b;
        QVERIFY(open);
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Space);
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("nav_search_input"));
        QTest::keyClicks(QApplication::focusWidget(), "fi");
        test::AccessibilityEvents heard;
        settle(heard);
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle(heard);
        QWidget* f = QApplication::focusWidget();
        QVERIFY2(f && f->isVisible() && l.leftCard()->isAncestorOf(f),
                 f ? qPrintable(f->objectName()) : "no focus");
        QCOMPARE(l.leftController()->value(), 1.0);
        QVERIFY(heard.lastFocus() && heard.lastFocus()->object == f);
        QVERIFY(!heard.lastFocus()->name.isEmpty());
        heard.clear();
        QTest::keyClick(f, Qt::Key_Escape);
        QTRY_COMPARE(l.leftController()->value(), 0.0);
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("todolist_rows"));
    }
};

QTEST_MAIN(TestPaneKeys)
#include "tst_pane_keys.moc"
