#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/omni_note_plugin.h"
#include "plugins/omni_note_widgets.h"
#include "providers/locale_provider.h"
#include "providers/overlay_window_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "slots/overlay_window.h"
#include "slots/panel_controller.h"
#include "slots/slot_container.h"
#include "slots/slot_layout.h"
#include "support/accessibility_events.h"
#include "support/screenshot_theme.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

using namespace kv;
namespace ids = plugin_ids;

Q_DECLARE_METATYPE(WindowRect)

namespace {
class FakeSync : public SyncNotifier {};
} // namespace

class TestOverlayWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<test::TestContainer> env;

    QString prefsPath() const { return dir.filePath("prefs.json"); }
    void start() {
        env = std::make_unique<test::TestContainer>(prefsPath());
        (*env)->read(timeScaleProvider).setFactor(0);
        installBuiltInPlugins((*env)->read(pluginRegistryProvider));
        (*env)->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::make_unique<FakeSync>()));
        (*env)->read(localeProvider).setLocale("zh");
    }
    OverlayWindowNotifier& windows() { return (*env)->read(overlayWindowProvider); }

private slots:
    void init() {
        QFile::remove(prefsPath());
        start();
    }
    void cleanup() { env.reset(); }

    void movesAndResizesWithinLimits() {
        QCOMPARE(windows().rectFor("p"), (WindowRect{100, 100, 300, 200}));
        QVERIFY(!env->prefs->getString(OverlayWindowNotifier::kPreferenceKey));
        windows().updatePosition("p", -200, 5);
        QCOMPARE(windows().rectFor("p"), (WindowRect{-100, 105, 300, 200}));
        windows().updateSize("p", -1000, -1000);
        QCOMPARE(windows().rectFor("p"), (WindowRect{-100, 105, 150, 100}));
        windows().updateSize("p", 5000, 5000);
        QCOMPARE(windows().rectFor("p"), (WindowRect{-100, 105, 1000, 1000}));
        windows().updateSize("q", 10, 0);
        // The whole map is stored, each rectangle with its four numbers.
        QCOMPARE(*env->prefs->getString(OverlayWindowNotifier::kPreferenceKey),
                 QString(R"({"p":{"x":-100.0,"y":105.0,"w":1000.0,"h":1000.0},)"
                         R"("q":{"x":100.0,"y":100.0,"w":310.0,"h":200.0}})"));
        // A restart reopens the windows where they were left.
        env.reset();
        start();
        QCOMPARE(windows().rectFor("p"), (WindowRect{-100, 105, 1000, 1000}));
        QCOMPARE(windows().rectFor("q"), (WindowRect{100, 100, 310, 200}));
    }

    void storedValues_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<WindowRect>("p");
        QTest::newRow("only x") << R"({"p":{"x":10}})" << WindowRect{10, 100, 300, 200};
        QTest::newRow("null and reals")
            << R"({"p":{"x":null,"y":7.5,"h":90}})" << WindowRect{100, 7.5, 300, 90};
        QTest::newRow("text number resets all") << R"({"p":{"x":"10"},"q":{"x":1}})" << WindowRect{};
        QTest::newRow("not an object") << R"([1,2])" << WindowRect{};
        QTest::newRow("value not an object") << R"({"p":3})" << WindowRect{};
        QTest::newRow("not json") << "{oops" << WindowRect{};
    }
    void storedValues() {
        QFETCH(QString, stored);
        QFETCH(WindowRect, p);
        env->prefs->setString(OverlayWindowNotifier::kPreferenceKey, stored);
        QCOMPARE(windows().rectFor("p"), p);
        if (p == WindowRect{}) {
            QVERIFY(windows().state().isEmpty());
            QCOMPARE(*env->prefs->getString(OverlayWindowNotifier::kPreferenceKey),
                     stored); // kept until a move
        }
    }

    void windowFollowsThePointer() {
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<BuiltInPlugin>(ids::omniNote)});
        SlotLayout layout(**env);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        auto* window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->geometry(), QRect(100, 100, 300, 200));
        QCOMPARE(window->titleBar()->height(), 32);
        QWindow* w = layout.windowHandle();

        // Dragging the title bar by −200 px moves the window partly off the left edge.
        const QPoint title = window->titleBar()->mapTo(&layout, QPoint(150, 16));
        QTest::mousePress(w, Qt::LeftButton, {}, title);
        QTest::mouseMove(w, title + QPoint(-100, 0));
        QTest::mouseMove(w, title + QPoint(-200, 0));
        QTest::mouseRelease(w, Qt::LeftButton, {}, title + QPoint(-200, 0));
        QCOMPARE(window->geometry(), QRect(-100, 100, 300, 200));
        QCOMPARE(windows().rectFor(ids::omniNote).x, -100.0);
        // The window is shown and takes the pointer where it now is, and only there.
        const auto takenByWindow = [&](QPoint at) {
            QWidget* hit = layout.childAt(at);
            return hit && (hit == window || window->isAncestorOf(hit));
        };
        const auto slotOf = [&] {
            QWidget* p = window->parentWidget();
            while (p && !qobject_cast<SlotContainer*>(p))
                p = p->parentWidget();
            return p;
        };
        QVERIFY(slotOf());
        const QRect shown = window->geometry().intersected(layout.rect());
        QVERIFY(slotOf()->mask().contains(slotOf()->mapFrom(&layout, shown.topLeft())));
        QVERIFY(slotOf()->mask().contains(slotOf()->mapFrom(&layout, shown.bottomRight())));
        for (const QPoint at : {shown.topLeft() + QPoint(4, 4), shown.topRight() + QPoint(-4, 4),
                                shown.bottomLeft() + QPoint(4, -4), shown.bottomRight() + QPoint(-4, -4)})
            QVERIFY2(takenByWindow(at), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        for (const QPoint at : {QPoint(250, 150), QPoint(390, 290)})
            QVERIFY2(!takenByWindow(at), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        // A second drag by its title row, in one step, takes it back.
        const QPoint again = window->titleBar()->mapTo(&layout, QPoint(150, 16));
        QTest::mousePress(w, Qt::LeftButton, {}, again);
        QTest::mouseMove(w, again + QPoint(200, 40));
        QTest::mouseRelease(w, Qt::LeftButton, {}, again + QPoint(200, 40));
        QCOMPARE(window->geometry(), QRect(100, 140, 300, 200));
        QVERIFY(takenByWindow(QPoint(390, 330)));
        QVERIFY(!takenByWindow(QPoint(50, 120)));
        windows().updatePosition(ids::omniNote, -200, -40);
        QCOMPARE(window->geometry(), QRect(-100, 100, 300, 200));

        // The corner handle resizes, down to 150 × 100.
        QCOMPARE(window->resizeHandle()->geometry(), QRect(284, 184, 16, 16));
        const QPoint corner = window->resizeHandle()->mapTo(&layout, QPoint(8, 8));
        QTest::mousePress(w, Qt::LeftButton, {}, corner);
        QTest::mouseMove(w, corner + QPoint(40, 30));
        QTest::mouseMove(w, corner + QPoint(-400, -400));
        QTest::mouseRelease(w, Qt::LeftButton, {}, corner + QPoint(-400, -400));
        QCOMPARE(window->size(), QSize(150, 100));

        // Beside the window the pointer reaches the layout below.
        auto* avatar = layout.findChild<QAbstractButton*>("header_avatar_button");
        const double before = layout.leftController()->value();
        const QPoint beside = avatar->mapTo(&layout, avatar->rect().center());
        QVERIFY(!window->geometry().contains(beside));
        QTest::mouseClick(w, Qt::LeftButton, {}, beside);
        QVERIFY(layout.leftController()->value() != before);
        // A click on the window's body stays with the window.
        QWidget* hit = layout.childAt(window->mapTo(&layout, QPoint(120, 60)));
        QVERIFY(hit && (hit == window || window->isAncestorOf(hit)));
    }

    // A window placed beyond the edge of a narrower window stays within reach by its title bar; its
    // stored place changes only when it is moved, from where it is seen.
    void aWindowBeyondANarrowerWindowStaysWithinReach() {
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<BuiltInPlugin>(ids::omniNote)});
        windows().updatePosition(ids::omniNote, 800, 400); // at (900, 500), placed in a large window
        SlotLayout layout(**env);
        layout.resize(1300, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        auto* window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->geometry(), QRect(900, 500, 300, 200));
        const auto reachableTitle = [&] {
            const QRect title(window->titleBar()->mapTo(&layout, QPoint(0, 0)), window->titleBar()->size());
            return title.intersected(layout.rect());
        };
        layout.resize(600, 520);
        QTRY_COMPARE(layout.width(), 600);
        QRect title = reachableTitle();
        QVERIFY2(title.width() >= 40 && title.height() == OverlayWindow::kTitleHeight,
                 qPrintable(QStringLiteral("%1 %2").arg(title.width()).arg(title.height())));
        QCOMPARE(windows().rectFor(ids::omniNote), (WindowRect{900, 500, 300, 200}));
        // Back in a large window it stands where it was placed.
        layout.resize(1300, 800);
        QTRY_COMPARE(window->geometry(), QRect(900, 500, 300, 200));
        // Dragged by the title bar in the narrow window, it moves from where it is seen.
        layout.resize(600, 520);
        QTRY_COMPARE(layout.width(), 600);
        const QRect seen = window->geometry();
        title = reachableTitle();
        const QPoint grip = title.center();
        QWindow* w = layout.windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, grip);
        QTest::mouseMove(w, grip + QPoint(-100, -50));
        QTest::mouseMove(w, grip + QPoint(-200, -100));
        QTest::mouseRelease(w, Qt::LeftButton, {}, grip + QPoint(-200, -100));
        QCOMPARE(window->geometry(), seen.translated(-200, -100));
        QCOMPARE(windows().rectFor(ids::omniNote), (WindowRect{double(seen.x() - 200), double(seen.y() - 100), 300, 200}));
    }

    // The scratchpad in its floating window starts in the colours of the theme it opens in and takes
    // those of each theme it is switched to.
    void scratchpadFollowsTheTheme_data() {
        QTest::addColumn<QStringList>("themes");
        QTest::newRow("light, dark, light") << QStringList{"light", "dark", "light"};
        QTest::newRow("dark, light, dark") << QStringList{"dark", "light", "dark"};
    }
    void scratchpadFollowsTheTheme() {
        QFETCH(QStringList, themes);
        const QPalette palette = QApplication::palette();
        const QString sheet = qApp->styleSheet();
        const QFont font = QApplication::font();
        const auto restore = qScopeGuard([&] {
            QApplication::setPalette(palette);
            qApp->setStyleSheet(sheet);
            QApplication::setFont(font);
        });
        test::applyScreenshotTheme(qPrintable(themes.first()));
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        SlotLayout layout(**env);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        OmniNoteView* pad = nullptr;
        QTRY_VERIFY((pad = layout.findChild<OmniNoteView*>()) && pad->isVisible());
        auto* header = pad->findChild<QWidget*>("omni_note_header");
        QLabel* title = nullptr;
        for (QLabel* l : header->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("OmniNote")) title = l;
        QVERIFY(title);
        for (int i = 0; i < themes.size(); ++i) {
            const QString& theme = themes[i];
            // The first look is the one it starts with, before any switch.
            if (i > 0) test::applyScreenshotTheme(qPrintable(theme));
            QCoreApplication::processEvents();
            const bool dark = theme == QStringLiteral("dark");
            const QColor page = dark ? QColor(0x1E1E1E) : QColor(0xFFF9E6);
            const QColor bar = dark ? QColor(0x2C2C2E) : QColor(0xFFF0B3);
            const QImage text = pad->editor()->grab().toImage();
            QCOMPARE(text.pixelColor(text.width() - 4, text.height() - 4).rgb(), page.rgb());
            const QImage head = header->grab().toImage();
            QCOMPARE(head.pixelColor(head.width() / 2, 2).rgb(), bar.rgb());
            // The title's letters stand out from the bar: light on the dark bar, dark on the light.
            const QRect letters = title->geometry().intersected(head.rect());
            int extreme = dark ? 0 : 255;
            for (int y = letters.top(); y <= letters.bottom(); ++y)
                for (int x = letters.left(); x <= letters.right(); ++x) {
                    const int l = head.pixelColor(x, y).lightness();
                    extreme = dark ? std::max(extreme, l) : std::min(extreme, l);
                }
            QVERIFY2(dark ? extreme > 150 : extreme < 80,
                     qPrintable(QStringLiteral("%1: %2").arg(theme).arg(extreme)));
        }
    }

    // The scratchpad's hint shows whole in its floating window at every text size: the window,
    // stored at the default size, grows as tall as the hint needs while the pad is empty, and is
    // the stored size again once there is text.
    void scratchpadHintStaysWhole_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("standard") << 1.0;
        QTest::newRow("extra large") << 1.3;
    }
    void scratchpadHintStaysWhole() {
        QFETCH(double, scale);
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        SlotLayout layout(**env);
        TextScale::setOf(&layout, scale);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        OmniNoteView* pad = nullptr;
        QTRY_VERIFY((pad = layout.findChild<OmniNoteView*>()) && pad->isVisible());
        auto* window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote);
        QVERIFY(window);
        QPlainTextEdit* editor = pad->editor();
        QCOMPARE(editor->toPlainText(), QString());
        // The hint laid out as the field lays it out: in the field's font, inside the document's
        // margin, wrapped at words.
        const auto hintHeight = [&] {
            const qreal margin = editor->document()->documentMargin();
            QTextLayout text(editor->placeholderText().replace(QLatin1Char('\n'), QChar::LineSeparator),
                             editor->font());
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            text.setTextOption(wrap);
            qreal height = 0;
            text.beginLayout();
            for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
                line.setLineWidth(editor->viewport()->width() - 2 * margin);
                height += line.height();
            }
            text.endLayout();
            return height + 2 * margin;
        };
        QTRY_VERIFY2(editor->viewport()->height() >= hintHeight(),
                     qPrintable(QStringLiteral("%1 < %2").arg(editor->viewport()->height()).arg(hintHeight())));
        QVERIFY(window->height() >= 200);
        QCOMPARE(windows().rectFor(ids::omniNote).h, 200.0);
        QTest::keyClicks(editor, "milk");
        QTRY_COMPARE(window->height(), 200);
        editor->clear();
        QTRY_VERIFY(editor->viewport()->height() >= hintHeight());
    }

    // A floating window is reached and left by keys like the panes: F6 and Shift+F6 cycle through
    // it after the inspector, Tab and Shift+Tab walk into it after the dock bar and on to the
    // header, and a reader hears its field by name.
    void aFloatingWindowIsReachedByKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::newRow("F6") << int(Qt::Key_F6) << false;
        QTest::newRow("Shift+F6") << int(Qt::Key_F6) << true;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << true;
    }
    void aFloatingWindowIsReachedByKeys() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        test::AccessibilityEvents heard;
        SlotLayout layout(**env);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        layout.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&layout));
        OmniNoteView* pad = nullptr;
        QTRY_VERIFY((pad = layout.findChild<OmniNoteView*>()) && pad->isVisible());
        auto* window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote);
        QVERIFY(window);
        layout.focusWorkspace();
        QTRY_VERIFY(QApplication::focusWidget());
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        const auto inWindow = [&] {
            QWidget* f = QApplication::focusWidget();
            return f && window->isAncestorOf(f);
        };
        int steps = 0;
        for (; steps < 40 && !inWindow(); ++steps)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
        QVERIFY2(inWindow(), qPrintable(QStringLiteral("%1 presses").arg(steps)));
        QAccessibleInterface* focused = heard.lastFocusInterface();
        QVERIFY(focused && window->isAncestorOf(qobject_cast<QWidget*>(focused->object())));
        QVERIFY(!focused->text(QAccessible::Name).trimmed().isEmpty());
        // The same key leaves it again, for a control of the window's panes.
        for (int i = 0; i < 3 && inWindow(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
        QVERIFY(!inWindow());
        QVERIFY(layout.isAncestorOf(QApplication::focusWidget()));
    }

    // A floating window never hides the focus: walking the window by keys, each control that takes
    // the keyboard outside the floating window (its current row, for a list) stands clear of it;
    // the window steps aside for the controls under it, keeps where the person left it stored,
    // and goes back there once the keyboard is elsewhere.
    void aFloatingWindowStepsAsideFromTheFocus_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << true;
    }
    void aFloatingWindowStepsAsideFromTheFocus() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        SlotLayout layout(**env);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        layout.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&layout));
        OverlayWindow* window = nullptr;
        QTRY_VERIFY((window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote)) &&
                    window->isVisible());
        const WindowRect stored = windows().rectFor(ids::omniNote);
        const QRect storedRect(int(stored.x), int(stored.y), int(stored.w), int(stored.h));
        QCOMPARE(window->geometry(), storedRect);
        const auto global = [](const QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); };
        // What of the focused control the person looks at: a list's current row, else the part
        // of the control its panes show.
        const auto focusRect = [&](QWidget* f) {
            if (auto* view = qobject_cast<QAbstractItemView*>(f); view && view->currentIndex().isValid())
                return global(view->viewport(),
                              view->visualRect(view->currentIndex()).intersected(view->viewport()->rect()));
            QRect r = global(f, f->rect());
            for (QWidget* p = f->parentWidget(); p && p != &layout; p = p->parentWidget())
                r = r.intersected(global(p, p->rect()));
            return r;
        };
        layout.focusWorkspace();
        QTRY_VERIFY(QApplication::focusWidget());
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        int under = 0; // controls the stored place covers
        QWidget* first = QApplication::focusWidget();
        for (int step = 0; step < 80; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            if (f == first) break;
            if (window->isAncestorOf(f)) continue;
            const QRect seen = focusRect(f);
            if (seen.isEmpty()) continue;
            if (global(window->parentWidget(), storedRect).intersects(seen)) ++under;
            QTRY_VERIFY2(!global(window->parentWidget(), window->geometry()).intersects(seen),
                         qPrintable(QStringLiteral("%1 hidden under the window at %2")
                                        .arg(f->objectName().isEmpty() ? f->metaObject()->className()
                                                                       : f->objectName())
                                        .arg(QDebug::toString(window->geometry()))));
            QCOMPARE(window->size(), storedRect.size());
        }
        QVERIFY2(under > 0, "some control stands under the window's place");
        QCOMPARE(windows().rectFor(ids::omniNote), stored);
        // The keyboard on a control the stored place leaves clear: the window is back there.
        QWidget* clear = nullptr;
        for (QWidget* w : layout.findChildren<QWidget*>()) {
            if (!w->isVisible() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || window->isAncestorOf(w))
                continue;
            const QRect r = focusRect(w);
            if (!r.isEmpty() && !global(window->parentWidget(), storedRect).intersects(r)) {
                clear = w;
                break;
            }
        }
        QVERIFY(clear);
        clear->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(clear->hasFocus());
        QTRY_COMPARE(window->geometry(), storedRect);
    }

    // Walking a list by the arrow keys under the floating window, the window steps aside on the side
    // where it stands and follows the current row a little at a time: it never leaps over the row
    // to the window's other side (over the list's title and the channel switcher), and goes back
    // to its own place once the row has left it.
    void aFloatingWindowStaysOnItsSideOfTheFocus_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("y"); // the window's stored top
        QTest::newRow("Down, from above the window") << int(Qt::Key_Down) << 150;
        QTest::newRow("Up, from below the window") << int(Qt::Key_Up) << 290;
    }
    void aFloatingWindowStaysOnItsSideOfTheFocus() {
        QFETCH(int, key);
        QFETCH(int, y);
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<OmniNotePlugin>()});
        for (int i = 0; i < 30; ++i)
            waitForTask((*env)->read(todoProvider).addTodo(QStringLiteral("task %1").arg(i), {}));
        windows().updatePosition(ids::omniNote, 200 - 100, y - 100);
        SlotLayout layout(**env);
        layout.resize(900, 520);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        layout.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&layout));
        layout.handleBack(false); // the sidebar's drawer, open at this width, closes first
        OverlayWindow* window = nullptr;
        QTRY_VERIFY((window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::omniNote)) &&
                    window->isVisible());
        const QRect home(200, y, 300, 200);
        QTRY_COMPARE(window->geometry(), home);
        auto* rows = layout.findChild<QAbstractItemView*>("todolist_rows");
        QVERIFY(rows);
        layout.focusWorkspace();
        QTRY_VERIFY(rows->hasFocus());
        if (key == Qt::Key_Up) {
            QTest::keyClick(rows, Qt::Key_End);
        } else {
            QTest::keyClick(rows, Qt::Key_Home);
        }
        const auto rowRect = [&] {
            const QRect r = rows->visualRect(rows->currentIndex()).intersected(rows->viewport()->rect());
            return QRect(window->parentWidget()->mapFromGlobal(rows->viewport()->mapToGlobal(r.topLeft())),
                         r.size());
        };
        QTRY_VERIFY(!window->geometry().intersects(rowRect()));
        int aside = 0;
        QRect was = window->geometry();
        QRect rowWas = rowRect();
        for (int step = 0; step < 40; ++step) {
            QTest::keyClick(rows, Qt::Key(key));
            QCoreApplication::processEvents();
            const QRect row = rowRect();
            const QRect now = window->geometry();
            QVERIFY2(!now.intersects(row),
                     qPrintable(QDebug::toString(now) + " over " + QDebug::toString(row)));
            if (now != home) {
                ++aside;
                // Aside: a step about as long as the row's, never a leap across the row.
                const int moved = std::abs(now.top() - was.top());
                const int rowMoved = std::abs(row.top() - rowWas.top());
                QVERIFY2(
                    moved <= rowMoved + row.height() + 8,
                    qPrintable(
                        QStringLiteral("step %1: the window moved %2 px for a row that moved %3 px (%4 → %5)")
                            .arg(step)
                            .arg(moved)
                            .arg(rowMoved)
                            .arg(QDebug::toString(was), QDebug::toString(now))));
                // On the side of the row it came from.
                const bool below = now.top() > row.top();
                const bool wasBelow = was.top() > rowWas.top();
                if (was != home)
                    QVERIFY2(below == wasBelow,
                             qPrintable(QStringLiteral("step %1 crossed the row").arg(step)));
            }
            was = now;
            rowWas = row;
        }
        QVERIFY2(aside > 0, "the list's rows never came under the window");
        QCOMPARE(window->geometry(), home);
    }

    // Other views keep the size the person gave their window, however tall their content would
    // like to be.
    void otherWindowsKeepTheirStoredSize() {
        // The notes navigator's content asks for more height than its window has.
        (*env)->read(slotManagerProvider).installPlugins({std::make_shared<BuiltInPlugin>(ids::markdownNav)});
        (*env)->read(slotManagerProvider).movePlugin(ids::markdownNav, KalmoSlot::overlay);
        SlotLayout layout(**env);
        layout.resize(1200, 800);
        layout.show();
        QVERIFY(QTest::qWaitForWindowExposed(&layout));
        OverlayWindow* window = nullptr;
        QTRY_VERIFY((window = layout.findChild<OverlayWindow*>("overlay_window_" + ids::markdownNav)) &&
                    window->isVisible());
        QVERIFY(window->content()->hasHeightForWidth() && window->content()->heightForWidth(298) > 200);
        QCoreApplication::processEvents();
        QCOMPARE(window->geometry(), QRect(100, 100, 300, 200));
    }

    void resizeHandleStrokes() {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        OverlayResizeHandle::paintStrokes(p, 16, Qt::black);
        p.end();
        QVERIFY(qAlpha(image.pixel(12, 12)) > 0); // on the stroke from (10,14) to (14,10)
        QVERIFY(qAlpha(image.pixel(3, 3)) == 0);
    }
};

QTEST_MAIN(TestOverlayWindow)
#include "tst_overlay_window.moc"
