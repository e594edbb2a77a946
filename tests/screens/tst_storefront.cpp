/*
 * Drives the extension hub of a plugin store with mouse clicks, key presses and window resizes,
 * then reads back what the dialog, the plugin slots, the preferences and the accessibility layer
 * report. Before a test row runs, a local server is started, a provider container is booted with
 * its address and a parent window is made; afterwards they go in the reverse order. Tests usually
 * enter through open(), which waits for the first catalogue refresh, while tests about the refresh
 * itself call showStorefrontDialog directly. Functions ending in _data supply the rows for the
 * test that shares their name. Dialogs and lists may replace their widgets on a change, so the
 * tests look controls up again by object name and poll with the QTRY macros.
 */
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "core/store_catalog.h"
#include "core/storefront_rules.h"
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/store_entry_plugin.h"
#include "providers/locale_provider.h"
#include "providers/sync_provider.h"
#include "providers/theme_provider.h"
#include "screens/installed_plugins_tab.h"
#include "screens/store_install_actions.h"
#include "screens/store_item_details_dialog.h"
#include "screens/storefront_browse_view.h"
#include "screens/storefront_dialog.h"
#include "support/accessibility_events.h"
#include "support/screenshot_theme.h"
#include "support/single_choice_walk.h"
#include "support/store_env.h"
#include "support/sync_test_server.h"
#include "support/test_env.h"
#include "widgets/accessible_roles.h"
#include "widgets/busy_spinner.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace kv;
namespace ids = kv::plugin_ids;

namespace {

/// A marketplace answer of `n` writing entries, plus the extra members given.
QByteArray marketplace(int n, const QByteArray& extra = {}) {
    // The JSON is put together by hand. With n = 2 the ids are m.p0 and m.p1 and the versions
    // 1.0.0 and 1.0.1; `extra` goes in as it is, so it has to be one or more complete JSON
    // objects.
    QByteArray out = "{\"plugins\":[";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        // A single arg() replaces every %1 in the string, so one number fills the id, name,
        // tagline and version together.
        out += QStringLiteral("{\"id\":\"m.p%1\",\"name\":\"Plugin %1\",\"tagline\":\"Line %1\",\"author\":\"Dev\","
                              "\"version\":\"1.0.%1\",\"category\":\"writing\"}")
                   .arg(i)
                   .toUtf8();
    }
    // The comma is added only when an entry stands before `extra`; with n = 0 it would open the
    // array with a comma and make the JSON invalid.
    if (!extra.isEmpty()) out += (n ? "," : "") + extra;
    return out + "]}";
}

} // namespace

// Qt Test runs the private slots in order and puts init() and cleanup() around each data row, so a
// row starts with a new server, container and window. The functions above the slots are helpers
// and are not run as tests.
class TestStorefront : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // Made anew for each row, so a fault, a marketplace list or a request count left by one test
    // can't reach the next.
    std::unique_ptr<test::SyncTestServer> server;
    // Owns the provider container and the preferences that the tests read back.
    std::unique_ptr<test::TestContainer> env;
    // Parent of the hub and of the dialogs opened from it. It has to be destroyed before `env`,
    // because those dialogs were given the container.
    std::unique_ptr<QWidget> window;
    // Filled in by messengerWindow() in init(). It is not cleared in cleanup(), so use it only
    // inside a test.
    ScaffoldMessenger* messenger = nullptr;

    // The first star unwraps the unique_ptr, the second the test container. Valid only between
    // init() and cleanup().
    ProviderContainer& c() { return **env; }
    // The trailing underscore is needed because Qt defines `slots` as a macro.
    SlotManagerNotifier& slots_() { return c().read(slotManagerProvider); }

    /// Opens the hub over the window, waits until it shows and its first refresh has ended.
    StorefrontDialog* open(int tab = 0) {
        // Tab 0 is the page with the banner; the tests use 2 for the themes and 4 for the
        // installed plugins.
        StorefrontDialog* d = showStorefrontDialog(c(), window.get(), tab);
        // QVERIFY returns without a value, which a function returning a pointer can't do, so it
        // sits in a lambda. A failure therefore ends only the lambda: the test is marked as
        // failed, but open() goes on and still returns the dialog.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(d)); }();
        // Until the refresh ends the list may still grow by the server's entries, so counts and
        // positions taken earlier would not be stable.
        [&] { QTRY_VERIFY(!d->isSyncing()); }();
        return d;
    }
    // The order counts, since browseFilter compares the whole list and not just its members.
    QStringList listed(StorefrontDialog* d) { return d->browseView()->listedIds(); }
    // Replaces the whole query. An empty text leaves the field cleared.
    void typeQuery(StorefrontDialog* d, const QString& text) {
        QLineEdit* search = d->browseView()->searchField();
        search->clear();
        // Key events for Latin text, an input-method commit for the rest.
        bool latin = true;
        // One character outside ASCII sends the whole text through insert(), because keyClicks()
        // can only produce Latin characters. The spaces in " Calc " are ASCII and are typed as
        // keys.
        for (QChar ch : text) latin = latin && ch.unicode() < 128;
        if (latin)
            QTest::keyClicks(search, text);
        else
            search->insert(text);
    }
    /// The shown widget named `name` (an old frame may wait for its deletion beside it).
    template <class T> T* shown(QWidget* root, const QString& name) {
        // findChild() would return the first match even if it is a hidden leftover, so all the
        // matches are looked through.
        for (T* w : root->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    /// Scrolls `area` so that only half of `w` shows, at its lower edge or else at its upper one;
    /// returns a point of `w` in the half that shows.
    static QPoint showHalf(QScrollArea* area, QWidget* w) {
        QScrollBar* bar = area->verticalScrollBar();
        // The position within the scrolled content, which does not depend on where the bar stands
        // now.
        const int top = w->mapTo(area->widget(), QPoint(0, 0)).y();
        const int view = area->viewport()->height();
        // The bar value that puts the middle of `w` on the lower edge of the view. With top 500,
        // height 40 and a view of 300 it is 500 + 20 - 300 = 220: `w` then starts at 280 and ends
        // at 320, so its lower half is hidden.
        const int cutBelow = top + w->height() / 2 - view;
        // Outside the range of the bar, setValue() would clamp the value and `w` would not be cut
        // in the middle.
        const bool below = cutBelow >= 0 && cutBelow <= bar->maximum();
        // The other choice puts the middle of `w` on the upper edge: in the same example the bar
        // goes to 520, `w` starts at -20 and its upper half is hidden.
        bar->setValue(below ? cutBelow : top + w->height() / 2);
        // Measured again after scrolling, because the second choice may have been clamped by the
        // end of the bar.
        const int shownTop = w->mapTo(area->viewport(), QPoint(0, 0)).y();
        const bool cut = below ? shownTop < view && shownTop + w->height() > view
                               : shownTop < 0 && shownTop + w->height() > 0;
        // The point lies in the middle of the visible half: a quarter down when the bottom is cut,
        // three quarters down when the top is. For a height of 40 that is 10 or 30.
        return cut ? QPoint(w->width() / 2, below ? w->height() / 4 : w->height() * 3 / 4) : QPoint(-1, -1);
    }
    // Gives a null string when the label is missing or hidden, so one comparison checks both the
    // text and that nothing is shown.
    QString emptyText(StorefrontDialog* d) {
        auto* label = d->findChild<QLabel*>("storefront_empty_text");
        return label && label->isVisibleTo(d) ? label->text() : QString();
    }

private slots:
    void initTestCase() {
        // Must come before anything asks for a standard path, so that the run works in Qt's test
        // locations and not in the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        // Code that builds paths from HOME lands in the temporary directory as well.
        qputenv("HOME", home.path().toUtf8());
    }
    void init() {
        // The server has to be listening before the container boots, since the container is given
        // its address.
        server = std::make_unique<test::SyncTestServer>();
        QVERIFY(server->start());
        // A theme or language stored by an earlier row would otherwise be read again at boot.
        QFile::remove(home.filePath("prefs.json"));
        // Chinese is the starting language, so tests that expect English texts set the locale
        // themselves before opening the hub.
        env = test::bootStoreContainer(home.filePath("prefs.json"), "zh", server->baseUrl());
        // 1200 pixels is above the 750 at which the hub turns wide, so tests that don't resize get
        // the side column.
        window = test::messengerWindow(c(), QSize(1200, 800), messenger);
    }
    // The reverse of init(): the window's dialogs use the container, and the container talks to
    // the server.
    void cleanup() {
        window.reset();
        env.reset();
        server.reset();
    }

    // The two rows stand on either side of the limit, so a comparison that is off by one fails one
    // of them.
    void entryButtonNeedsSevenHundredPixels_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("699") << 699 << false;
        QTest::newRow("700") << 700 << true;
    }
    void entryButtonNeedsSevenHundredPixels() {
        QFETCH(int, width);
        QFETCH(bool, shown);
        StoreEntryPlugin plugin;
        QWidget* entry = plugin.build(c(), window.get());
        entry->show();
        window->resize(width, 600);
        QTRY_COMPARE(window->width(), width);
        auto* button = entry->findChild<QToolButton*>("store_entry_button");
        QCOMPARE(button->isVisibleTo(window.get()), shown);
        // An empty size hint means that the hidden button takes up no room in the layout around
        // it.
        QCOMPARE(entry->sizeHint().isEmpty(), !shown);
        // Growing or shrinking the window across the line turns it on and off.
        window->resize(shown ? 650 : 760, 600);
        QTRY_COMPARE(button->isVisibleTo(window.get()), !shown);
        // Only the row that began at 699 goes on, since its window is now 760 wide and the button
        // is there to be clicked.
        if (shown) return;
        QCOMPARE(button->toolTip(), QString::fromUtf8("功能扩展中心 (Extension Hub)"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Looked up without waiting, so the click itself has to create and show the hub as a child
        // of the window.
        auto* hub = window->findChild<StorefrontDialog*>();
        QVERIFY(hub && hub->isVisible());
        QCOMPARE(hub->currentTab(), 0);
        hub->reject();
    }

    // 749 and 750 are the last narrow and the first wide window width.
    void hubLayoutFollowsTheWindow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("749") << 749 << false;
        QTest::newRow("750") << 750 << true;
    }
    void hubLayoutFollowsTheWindow() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        window->resize(width, 700);
        // Opened on a page other than the default one, so that a layout switch which fell back to
        // page 0 would be noticed.
        StorefrontDialog* d = open(4);
        // Checks one layout completely. A failing QCOMPARE only leaves this lambda, so the test
        // looks at currentTestFailed() after a call and stops there itself.
        const auto check = [&](bool expectWide) {
            QCOMPARE(d->isWide(), expectWide);
            QCOMPARE(shown<QToolButton>(d, "storefront_mobile_close_btn") != nullptr, !expectWide);
            QCOMPARE(shown<QWidget>(d, "storefront_side") != nullptr, expectWide);
            // Its own frame in both layouts; the wide one fits inside the window's margins.
            QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
            // Wide, the hub keeps 32 pixels free at the left and right and 24 above and below, up
            // to 1000 by 680. A window of 900 by 700 gives 836 by 652; in the narrow layout the
            // hub covers the window.
            if (expectWide)
                QCOMPARE(d->size(),
                         QSize(std::min(1000, window->width() - 64), std::min(680, window->height() - 48)));
            else
                QCOMPARE(d->size(), window->size());
            QCOMPARE(d->currentTab(), 4);
            QCOMPARE(d->findChild<QStackedWidget*>("storefront_stack")->currentWidget()->objectName(),
                     QString("installed_plugins_tab"));
            if (!expectWide) QCOMPARE(shown<SegmentedControl>(d, "storefront_segments")->selectedValue(), 4);
        };
        check(wide);
        if (QTest::currentTestFailed()) return;
        // Crossing the line while open switches the layout and keeps the tab.
        window->resize(wide ? 700 : 900, 700);
        QTRY_COMPARE(d->isWide(), !wide);
        QTRY_VERIFY(d->isVisible());
        check(!wide);
        if (QTest::currentTestFailed()) return;
        // The way back is tested too, so both rows cross the limit in both directions.
        window->resize(width, 700);
        QTRY_COMPARE(d->isWide(), wide);
        QTRY_VERIFY(d->isVisible());
        check(wide);
        d->reject();
        // The dimming layer is a separate widget in the window and must disappear with the hub, or
        // it would go on covering the window.
        QTRY_VERIFY(!window->findChild<QWidget*>("storefront_barrier"));
    }

    // The side column's sandbox card shows its title whole at the largest text size, on two lines
    // when the column is too narrow for one.
    void sandboxTitleStaysWhole() {
        c().read(localeProvider).setLocale("en");
        // Set before the hub opens, so that it is laid out with the large text from the start.
        TextScale::setOf(window.get(), 1.3);
        reapplyScaledFonts(window.get());
        StorefrontDialog* d = open();
        auto* title = shown<QLabel>(d, "storefront_sandbox_title");
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Zero-Trust Sandbox"));
        // The size the title needs when wrapped at its present width; the height of 10000 leaves
        // the number of lines open. It is worked out anew on each poll, because the label's width
        // can still change while the layout settles.
        const auto needed = [&] {
            return title->fontMetrics()
                .boundingRect(QRect(0, 0, title->width(), 10000), Qt::TextWordWrap, title->text());
        };
        // The width is compared as well as the height, because word wrapping does not break a
        // single word that is wider than the label.
        QTRY_VERIFY2(title->height() >= needed().height() && title->width() >= needed().width(),
                     qPrintable(QStringLiteral("%1x%2 < %3x%4")
                                    .arg(title->width())
                                    .arg(title->height())
                                    .arg(needed().width())
                                    .arg(needed().height())));
        // A label can be large enough for its text and still stick out of the card, where it would
        // be clipped.
        QVERIFY(title->parentWidget()->rect().contains(title->geometry()));
    }

    // The first row reaches the cap of 1000 by 680. At 1280x720 the height is 720 - 48 = 672. With
    // the bar, which starts at 660, the room ends 12 above it at 648, and 648 - 24 leaves 624; at
    // 900x600 the same sum is 528 - 24 = 504 and the width is 900 - 64 = 836.
    void wideHubKeepsInsideTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dockBar");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1600x1000") << QSize(1600, 1000) << false << QSize(1000, 680);
        QTest::newRow("1280x720") << QSize(1280, 720) << false << QSize(1000, 672);
        QTest::newRow("1280x720 dock bar") << QSize(1280, 720) << true << QSize(1000, 624);
        QTest::newRow("900x600 dock bar") << QSize(900, 600) << true << QSize(836, 504);
    }
    void wideHubKeepsInsideTheWindow() {
        QFETCH(QSize, size);
        QFETCH(bool, dockBar);
        QFETCH(QSize, expected);
        window->resize(size);
        // The hub is sized from the window, so the window's new size has to be in effect before it
        // opens.
        QTRY_COMPARE(window->size(), size);
        if (dockBar) {
            // A bar floating over the bottom of the window, as the dock bar does.
            auto* bar = new QWidget(window.get());
            // Centred, 440 wide and 48 high. It starts 60 above the lower edge, which leaves 12
            // pixels under it.
            bar->setGeometry(size.width() / 2 - 220, size.height() - 60, 440, 48);
            // The bar has to be marked before the hub opens, since the expected sizes are those of
            // a hub that made room for it.
            setFloatingControl(bar);
            bar->show();
        }
        StorefrontDialog* d = open(4);
        QVERIFY(d->isWide());
        // The hub draws its own frame with its own close button: the window manager adds none.
        QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(shown<QToolButton>(d, "storefront_close"));
        QCOMPARE(d->size(), expected);
        // The hub is a window of its own with a position on the screen, so it is converted to the
        // coordinates of the parent window before margins are compared.
        const QRect inWindow(window->mapFromGlobal(d->frameGeometry().topLeft()), d->frameGeometry().size());
        QCOMPARE(inWindow.center().x(), window->rect().center().x());
        // QRect::right() is left + width - 1, so a margin of 32 means at most width - 33. At 900
        // wide the hub runs from 32 to 867, and 867 is 900 - 33.
        QVERIFY2(inWindow.left() >= 32 && inWindow.right() <= size.width() - 33 && inWindow.top() >= 24,
                 qPrintable(QStringLiteral("hub at %1,%2 %3x%4")
                                .arg(inWindow.x())
                                .arg(inWindow.y())
                                .arg(inWindow.width())
                                .arg(inWindow.height())));
        // The first row of pixels the hub may not touch. With the bar at 1280x720 it is 648, and a
        // hub that starts at 24 and is 624 high has its bottom() at 647.
        const int floor = dockBar ? size.height() - 60 - 12 : size.height() - 24;
        QVERIFY2(
            inWindow.bottom() < floor,
            qPrintable(QStringLiteral("hub ends at %1, room ends at %2").arg(inWindow.bottom()).arg(floor)));
        d->reject();
    }

    // The expected width is that of the plugin window. At 500 the hub is as narrow as the window,
    // and the dialog is held to the hub's width.
    void theHubsDialogsDrawTheirOwnFrame_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("width");
        QTest::newRow("1280x720") << QSize(1280, 720) << 540;
        QTest::newRow("700x600") << QSize(700, 600) << 540;
        QTest::newRow("500x600") << QSize(500, 600) << 500;
    }
    void theHubsDialogsDrawTheirOwnFrame() {
        QFETCH(QSize, size);
        QFETCH(int, width);
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        StorefrontDialog* d = open(4);
        // The plugin window and an entry's details lie inside the hub, each with its own frame and
        // close button and no title bar of the window manager.
        const auto check = [&](QDialog* dialog, const QString& close, int expectedWidth) {
            // Position and frame are only settled once the window system has shown the dialog.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
            QVERIFY(dialog->findChild<QToolButton*>(close));
            // Both rectangles are in screen coordinates, as the dialog and the hub are separate
            // windows.
            const QRect hub(d->mapToGlobal(QPoint(0, 0)), d->size());
            QVERIFY2(hub.contains(dialog->frameGeometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                    .arg(dialog->objectName())
                                    .arg(dialog->frameGeometry().x() - hub.x())
                                    .arg(dialog->frameGeometry().y() - hub.y())
                                    .arg(dialog->width())
                                    .arg(dialog->height())));
            QCOMPARE(dialog->width(), std::min(expectedWidth, d->width()));
            // Closed here, so that the second dialog is opened over the hub alone.
            dialog->reject();
        };
        check(showPluginDetailsAndSettings(c(), d->findChild<InstalledPluginsTab*>(), ids::systemList),
              "plugin_details_close", width);
        if (QTest::currentTestFailed()) return;
        // Entry details are 580 wide where they fit, against 540 for the plugin window; in the row
        // of 500 both shrink to 500. The result of findById() is dereferenced at once, so the id
        // has to be one that is in the catalogue.
        check(showStoreItemDetails(c(), d, *c().read(storeCatalogProvider).findById("store.calendar")),
              "store_details_close", width == 540 ? 580 : width);
        d->reject();
    }

    // A click on the dimmed window beside the hub closes it; while an entry's details are open
    // over the hub, the click closes nothing.
    void clickBesideClosesTheHub() {
        // The hub is deleted after it closes, and the QPointer turns null at that moment, which is
        // what the end of the test waits for.
        QPointer<StorefrontDialog> d = open(0);
        // A point in the lower left corner, 6 pixels from both edges and so inside the margin that
        // a wide hub leaves free.
        const QPoint beside(6, window->height() - 6);
        QVERIFY(!QRect(d->mapToGlobal(QPoint(0, 0)), d->size()).contains(window->mapToGlobal(beside)));
        QPointer<QDialog> details =
            showStoreItemDetails(c(), d, *c().read(storeCatalogProvider).findById("store.calendar"));
        QVERIFY(QTest::qWaitForWindowExposed(details));
        // Sent to the native window rather than to a widget, so Qt decides who receives it and a
        // modal dialog can hold it back as it would a real click.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, beside);
        // Lets a pending close run first; without this the next check could pass merely because
        // nothing had been processed yet.
        QCoreApplication::processEvents();
        QVERIFY(d && d->isVisible() && details && details->isVisible());
        details->reject();
        // The null test comes first because the dialog may already be deleted when it is polled.
        QTRY_VERIFY(!details || !details->isVisible());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, beside);
        QTRY_VERIFY(!d);
        QTRY_VERIFY(!window->findChild<QWidget*>(QStringLiteral("storefront_barrier")));
    }

    // The banner is expected only on page 0 and without a query; choosing a category leaves it in
    // place, as the reading row shows. Page 3 holds none of the fixed entries, and the official
    // category leaves out the community one.
    void browseFilter_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("banner");
        const QStringList fixed{"store.calendar", "community.calculator", "store.markdown", "store.omninote"};
        QTest::newRow("discover") << 0 << 0 << "" << fixed << true;
        QTest::newRow("plugins") << 1 << 0 << "" << fixed << false;
        QTest::newRow("ai agents") << 3 << 0 << "" << QStringList() << false;
        QTest::newRow("trimmed, any case") << 0 << 0 << " Calc " << QStringList{"community.calculator"} << false;
        QTest::newRow("chinese fields unsearched") << 0 << 0 << QString::fromUtf8("笔记工作台") << QStringList() << false;
        QTest::newRow("generic name") << 0 << 0 << QString::fromUtf8("日历") << QStringList{"store.calendar"} << false;
        QTest::newRow("reading") << 0 << int(StoreCategory::reading) << "" << QStringList() << true;
        QTest::newRow("official") << 1 << int(StoreCategory::official) << "" << QStringList{"store.calendar", "store.markdown", "store.omninote"}
                                  << false;
    }
    void browseFilter() {
        QFETCH(int, tab);
        QFETCH(int, category);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(bool, banner);
        // Opened on page 0 in every row, so the page, the category and the query are all reached
        // through the controls a user has.
        StorefrontDialog* d = open(0);
        if (tab != 0) QTest::mouseClick(d->findChild<QPushButton*>(QString("storefront_tab_%1").arg(tab)), Qt::LeftButton);
        QCOMPARE(d->currentTab(), tab);
        // Category 0 stands for no filter and is chosen at the start, so there is nothing to
        // click.
        if (category) QTest::mouseClick(d->findChild<QPushButton*>(QString("storefront_chip_%1").arg(category)), Qt::LeftButton);
        if (!query.isEmpty()) typeQuery(d, query);
        QCOMPARE(listed(d), expected);
        QCOMPARE(d->browseView()->banner()->isVisibleTo(d), banner);
        // An expected null string means that the label must be hidden, not just empty.
        QCOMPARE(emptyText(d), expected.isEmpty() ? QString::fromUtf8("没有找到匹配的扩展组件") : QString());
        for (const QString& id : expected) QVERIFY(d->browseView()->card(id)->isVisibleTo(d));
        // The clear button empties the search; the category and the query survive a change of tab.
        if (!query.isEmpty()) {
            // Any other page will do: 1 goes to 0, and the rest go to 1. The search field has to
            // keep its text on the way.
            d->setCurrentTab(tab == 1 ? 0 : 1);
            QCOMPARE(d->browseView()->searchField()->text(), query);
            d->browseView()->findChild<QAction*>("storefront_search_clear")->trigger();
            QCOMPARE(d->browseView()->query(), QString());
        }
        d->reject();
    }

    // The category chips show "&" as written ("Sync & Cloud"), not as a shortcut mark.
    void chipsShowAnAmpersandAsWritten() {
        c().read(localeProvider).setLocale("en");
        StorefrontDialog* d = open(0);
        auto* chip = d->findChild<QPushButton*>(QString("storefront_chip_%1").arg(int(StoreCategory::sync)));
        // The chip is found by the number of its category, so its object name does not depend on
        // the language.
        QVERIFY(chip);
        // What a button shows is its text with the shortcut marks taken out, as an action's icon text.
        QCOMPARE(QAction(chip->text()).iconText(), QStringLiteral("Sync & Cloud"));
        d->reject();
    }

    // A chip reached by keys is heard by the text it shows: "Sync & Cloud", not the "&&" that
    // writes an "&" in a button's text.
    void chipsAreHeardAsTheyShow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("heardAs");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("同步");
        QTest::newRow("en") << "en" << "Sync & Cloud";
    }
    void chipsAreHeardAsTheyShow() {
        QFETCH(QString, language);
        QFETCH(QString, heardAs);
        // Called before the hub is built, so the chips are already covered when their role, name
        // and state are asked for.
        ensureAccessibleRoles();
        c().read(localeProvider).setLocale(language);
        StorefrontDialog* d = open(0);
        // Widgets get the keyboard focus only in the active window, so key tests activate the hub
        // and wait for that first.
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* chip = d->findChild<QPushButton*>(QString("storefront_chip_%1").arg(int(StoreCategory::sync)));
        // The neighbour is taken to be the category one number lower, so Right from it has to land
        // on the sync chip.
        auto* before = d->findChild<QPushButton*>(QString("storefront_chip_%1").arg(int(StoreCategory::sync) - 1));
        QVERIFY(chip && before);
        before->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(before->hasFocus());
        // Made after the first focus has settled, so what it records comes from the arrow key.
        test::AccessibilityEvents heard;
        // The arrow moves the choice (the chips are one Tab stop).
        QTest::keyClick(before, Qt::Key_Right);
        QTRY_VERIFY(chip->hasFocus());
        QVERIFY(heard.lastFocus() && heard.lastFocus()->object == chip);
        QCOMPARE(heard.lastFocus()->name, heardAs);
        QVERIFY(QAccessible::queryAccessibleInterface(chip)->state().checked);
        // Pressing Space on the chosen chip must not switch it off, because one category is always
        // chosen.
        QTest::keyClick(chip, Qt::Key_Space);
        QVERIFY(QAccessible::queryAccessibleInterface(chip)->state().checked);
        QCOMPARE(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), heardAs);
        d->reject();
    }

    void installingFollowsEverywhere_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("add");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("已添加") << QString::fromUtf8("添加");
        QTest::newRow("en") << "en" << "Added" << "Add";
    }
    void installingFollowsEverywhere() {
        QFETCH(QString, language);
        QFETCH(QString, added);
        QFETCH(QString, add);
        c().read(localeProvider).setLocale(language);
        // With both plugins of the Markdown entry removed, its card and the banner start by
        // offering the entry.
        slots_().uninstallPlugins({ids::markdownNav, ids::markdownWorkspace});
        server->setMarketplaceList(marketplace(40));
        StorefrontDialog* d = open(0);
        // The 40 entries from the server and the 4 fixed ones; this many also make the page long
        // enough to scroll.
        QTRY_COMPARE(listed(d).size(), 44);
        StorefrontBrowseView* view = d->browseView();
        StoreCard* markdown = view->card("store.markdown");
        QCOMPARE(markdown->actionButton()->text(), add);
        QVERIFY(view->banner()->primaryButton()->text() != added);

        // Scrolled down, an install made elsewhere keeps the place and the other cards.
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 200);
        view->verticalScrollBar()->setValue(200);
        // This card and the Markdown card are kept as pointers and compared later, to prove that
        // an install updates the cards in place and does not build new ones.
        StoreCard* calendar = view->card("store.calendar");
        const int cards = view->cardCount();
        // Installs through the slot manager, past the hub, as another part of the program could.
        // The container is passed as a parameter because a coroutine copies its parameters into
        // its frame, while captures stay in the lambda object.
        waitForTask([](ProviderContainer* c) -> QCoro::Task<> {
            auto item = *c->read(storeCatalogProvider).findById("store.markdown");
            c->read(slotManagerProvider).installPlugins(item.createPlugins());
            co_return;
        }(&c()));
        // Compared without waiting, so the card and the banner have to be up to date by the time
        // the task has ended.
        QCOMPARE(markdown->actionButton()->text(), added);
        QCOMPARE(view->banner()->primaryButton()->text(), added);
        QCOMPARE(view->verticalScrollBar()->value(), 200);
        QCOMPARE(view->card("store.calendar"), calendar);
        QCOMPARE(view->card("store.markdown"), markdown);
        QCOMPARE(view->cardCount(), cards);

        // From the card itself.
        view->verticalScrollBar()->setValue(0);
        StoreCard* omni = view->card("store.omninote");
        QTest::mouseClick(omni->actionButton(), Qt::LeftButton);
        QTRY_VERIFY(slots_().isPluginInstalled(ids::omniNote));
        QCOMPARE(omni->actionButton()->text(), added);
        // Once installed, the button can't be pressed to add the entry a second time.
        QVERIFY(!omni->actionButton()->isEnabled());
        d->reject();
    }

    void addingAndRemovingKeepThePlaceAndTellOverTheHub_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("removed");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("已成功启用「Omni 灵感便签」，已在工作区就绪")
                            << QString::fromUtf8("「随手记」已成功卸载");
        QTest::newRow("en") << "en"
                            << "Successfully enabled \"OmniNote Scratchpad\" in workspace"
                            << "OmniNote uninstalled.";
    }
    void addingAndRemovingKeepThePlaceAndTellOverTheHub() {
        QFETCH(QString, language);
        QFETCH(QString, enabled);
        QFETCH(QString, removed);
        c().read(localeProvider).setLocale(language);
        // Smaller than the usual window but still wide enough for the side column, so the hub has
        // less height and its pages scroll.
        window->resize(920, 640);
        server->setMarketplaceList(marketplace(40));
        StorefrontDialog* d = open(0);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        StorefrontBrowseView* view = d->browseView();
        QTRY_COMPARE(listed(d).size(), 44);

        // "Add" pressed by keyboard: the card keeps the focus, the page its place, and the message
        // shows over the hub, not under it.
        StoreCard* omni = view->card("store.omninote");
        QVERIFY(omni && omni->actionButton());
        // This call may scroll by itself, so the place to be kept is read only afterwards.
        view->ensureWidgetVisible(omni);
        const int scrolled = view->verticalScrollBar()->value();
        omni->actionButton()->setFocus();
        QTest::keyClick(omni->actionButton(), Qt::Key_Space);
        QTRY_VERIFY(slots_().isPluginInstalled(ids::omniNote));
        QTRY_COMPARE(messenger->currentText(), enabled);
        // The cover is the widget the message is shown over; with the hub open it has to be the
        // hub and not the window behind it.
        QCOMPARE(messenger->cover(), static_cast<QWidget*>(d));
        QVERIFY(messenger->isVisible());
        // The focus moves to the card because its button is disabled once the plugin is installed,
        // and a disabled widget can't hold the keyboard.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(omni));
        // A wait for something that must not happen: it gives a late scroll time to show itself
        // before the value is compared.
        QTest::qWait(50);
        QCOMPARE(view->verticalScrollBar()->value(), scrolled);

        // Removed from the Installed tab, scrolled to its end: the list keeps its place, and the
        // message shows over the hub once the plugin window has closed.
        for (const char* id : {"store.calendar", "store.calculator"})
            waitForTask(
                installPluginItem(c(), QPointer<QWidget>(d), *c().read(storeCatalogProvider).findById(id)));
        d->setCurrentTab(4);
        // The tab builds its list anew on every change; the one shown is the live one.
        const auto shownList = [d]() -> QScrollBar* {
            for (QScrollArea* a : d->findChildren<QScrollArea*>("installed_list"))
                if (a->isVisible()) return a->verticalScrollBar();
            return nullptr;
        };
        QTRY_VERIFY(shownList() && shownList()->maximum() > 100);
        shownList()->setValue(shownList()->maximum());
        const int listAt = shownList()->value();
        auto* settings = d->findChild<QToolButton*>(QString("installed_settings_") + ids::omniNote);
        QVERIFY(settings);
        QTest::mouseClick(settings, Qt::LeftButton);
        QDialog* plugin = nullptr;
        // The assignment is inside the polled expression, so the lookup is repeated until the
        // dialog is there, and the null test protects the call to isVisible().
        QTRY_VERIFY((plugin = window->findChild<QDialog*>("plugin_details_dialog")) && plugin->isVisible());
        auto* uninstall = plugin->findChild<QPushButton*>("plugin_details_uninstall");
        QVERIFY(uninstall);
        QTest::mouseClick(uninstall, Qt::LeftButton);
        QDialog* confirm = nullptr;
        // Uninstalling asks in a second dialog, and the plugin stays installed until that one is
        // confirmed.
        QTRY_VERIFY((confirm = window->findChild<QDialog*>("confirm_dialog")) && confirm->isVisible());
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirm_dialog_confirm"), Qt::LeftButton);
        QTRY_VERIFY(!slots_().isPluginInstalled(ids::omniNote));
        QTRY_VERIFY(!window->findChild<QDialog*>("plugin_details_dialog"));
        QTRY_COMPARE(messenger->currentText(), removed);
        QTRY_COMPARE(messenger->cover(), static_cast<QWidget*>(d));
        // With a row gone the list is shorter, so the old place may lie past its end. From 300
        // with a new maximum of 240, the right place is 240.
        QTRY_VERIFY(shownList() && shownList()->value() == std::min(listAt, shownList()->maximum()));
        // Rules out a jump to the top, which the comparison before it would accept if the list no
        // longer scrolled.
        QVERIFY(shownList()->value() > 0);
        d->reject();
    }

    // What the person clicks changes the plugin, never where things stand: after a switch in the
    // list or a place chosen in the plugin window, the same control is under the pointer and the
    // window's "×" where it was; Escape closes the plugin window.
    void installedControlsStayUnderThePointer_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void installedControlsStayUnderThePointer() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        // At 420 high the hub is only 372 high, so both the list and the plugin window have to
        // scroll.
        window->resize(900, 420);
        for (const char* id : {"store.omninote", "store.calendar", "store.calculator"})
            waitForTask(installPluginItem(c(), QPointer<QWidget>(window.get()),
                                          *c().read(storeCatalogProvider).findById(id)));
        StorefrontDialog* d = open(4);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        const auto shownList = [d]() -> QScrollArea* {
            for (QScrollArea* a : d->findChildren<QScrollArea*>("installed_list"))
                if (a->isVisible()) return a;
            return nullptr;
        };
        QTRY_VERIFY(shownList() && shownList()->verticalScrollBar()->maximum() > 100);
        QScrollArea* list = shownList();
        // A switch half under the list's lower edge: clicked where it shows, it is the one used.
        QWidget* toggle = nullptr;
        // The last switch that is enabled is the one kept. A disabled one would ignore the click.
        for (QWidget* w : list->findChildren<QWidget*>(QRegularExpression("^installed_switch_")))
            if (w->isEnabled()) toggle = w;
        QVERIFY(toggle);
        // Half hidden on purpose: a list that scrolled the clicked control fully into view would
        // pull it away from under the pointer, and that is what the test looks for.
        const QPoint half = showHalf(list, toggle);
        QVERIFY(half.x() >= 0);
        const QString toggleName = toggle->objectName();
        // The rest of the object name is the plugin's id, which links the switch to the state in
        // the slot manager.
        const QString id = toggleName.mid(QString("installed_switch_").size());
        const int listAt = list->verticalScrollBar()->value();
        // Kept in screen coordinates, so it still means the same spot after the list has been
        // rebuilt.
        const QPoint pointer = toggle->mapToGlobal(half);
        QVERIFY(slots_().state().isEnabled(id));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->mapFromGlobal(pointer));
        QTRY_VERIFY(!slots_().state().isEnabled(id));
        // Gives a delayed rebuild or scroll time to happen before the place is compared.
        QTest::qWait(100);
        QCOMPARE(shownList()->verticalScrollBar()->value(), listAt);
        // Asks what is really at that spot now. Only the object name is compared, because the
        // widget may be a new one.
        QWidget* under = QApplication::widgetAt(pointer);
        QVERIFY(under);
        QCOMPARE(under->objectName(), toggleName);
        // The second click goes to the same spot without moving the pointer and has to switch the
        // plugin on again.
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(pointer));
        QTRY_VERIFY(slots_().state().isEnabled(id));

        // The calendar's window, opened by the mouse: choosing the overlay leaves "×" in place.
        auto* settings = shown<QToolButton>(d, QString("installed_settings_") + ids::calendar);
        QVERIFY(settings);
        // Fetched again because the two switches may have replaced the list.
        list = shownList();
        list->ensureWidgetVisible(settings);
        QTest::mouseClick(settings, Qt::LeftButton);
        QDialog* plugin = nullptr;
        QTRY_VERIFY((plugin = window->findChild<QDialog*>("plugin_details_dialog")) && plugin->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(plugin));
        // Returns (-1, -1) when no close button shows, so a button that vanished makes the
        // comparison with the earlier place fail.
        const auto closeAt = [&] {
            auto* close = shown<QToolButton>(plugin, "plugin_details_close");
            return close ? close->mapToGlobal(QPoint(0, 0)) : QPoint(-1, -1);
        };
        auto* overlay = shown<QPushButton>(plugin, "plugin_details_slot_overlay");
        QVERIFY(overlay);
        // The click has to change something, so the overlay must not be the calendar's place
        // already.
        QVERIFY(!overlay->isChecked());
        auto* details = plugin->findChild<QScrollArea*>();
        QVERIFY(details);
        const QPoint chipHalf = showHalf(details, overlay);
        QVERIFY2(chipHalf.x() >= 0, qPrintable(QStringLiteral("%1 %2 %3")
                                                   .arg(overlay->mapTo(details->widget(), QPoint()).y())
                                                   .arg(details->viewport()->height())
                                                   .arg(details->verticalScrollBar()->maximum())));
        // Read after showHalf() has scrolled, so only movement caused by the click counts.
        const QPoint closeBefore = closeAt();
        QTest::mouseClick(overlay, Qt::LeftButton, {}, chipHalf);
        QTRY_COMPARE(slots_().state().slotOf(*slots_().state().plugin(ids::calendar)), KalmoSlot::overlay);
        QTest::qWait(100);
        QCOMPARE(closeAt(), closeBefore);
        // Looked up again, since the window may have built new chips for the changed place.
        overlay = shown<QPushButton>(plugin, "plugin_details_slot_overlay");
        QVERIFY(overlay && overlay->isChecked());

        // Escape closes it, wherever the keyboard is in it.
        QWidget* focus = QApplication::focusWidget();
        // The key is sent to whatever holds the focus, so that widget has to be inside the plugin
        // window for the test to mean anything.
        QVERIFY(focus && plugin->isAncestorOf(focus));
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QDialog*>("plugin_details_dialog"));
        QVERIFY(d->isVisible());
        d->reject();
    }

    void cardsKeepTheirProportions_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("ratio");
        QTest::newRow("wide") << 1200 << 2 << 2.1;
        QTest::newRow("narrow") << 500 << 1 << 1.85;
    }
    void cardsKeepTheirProportions() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, ratio);
        window->resize(width, 800);
        StorefrontDialog* d = open(1);
        StoreCard* first = d->browseView()->card("store.calendar");
        StoreCard* second = d->browseView()->card("community.calculator");
        // A new card can have a very small size until the layout has run, and a ratio taken then
        // would mean nothing.
        QTRY_VERIFY(first->width() > 100);
        // Sizes are whole pixels, so the ratio is only near its target: 360 by 171 gives 2.105 for
        // 2.1.
        QVERIFY(std::abs(double(first->width()) / first->height() - ratio) < 0.02);
        // The second card shares a row with the first exactly when there are two columns.
        QCOMPARE(second->y() == first->y(), columns == 2);
        // right() is one less than the real edge, so the extra 1 is taken off to leave the true
        // gap of 14. The one-column case measures the same gap from bottom().
        if (columns == 2) QCOMPARE(second->x() - first->geometry().right() - 1, 14);
        else QCOMPARE(second->y() - first->geometry().bottom() - 1, 14);
        d->reject();
    }

    void cardNamesKeepEveryLetter_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::newRow("en, wide") << "en" << 1200 << 1.0;
        QTest::newRow("en, 900") << "en" << 900 << 1.0;
        QTest::newRow("en, 900, large text") << "en" << 900 << 1.3;
        QTest::newRow("en, narrow, large text") << "en" << 500 << 1.3;
        QTest::newRow("zh, 900, large text") << "zh" << 900 << 1.3;
    }
    void cardNamesKeepEveryLetter() {
        // A card's name takes a second line rather than end in "…"; what it shows, read line after
        // line, is the whole name.
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(double, scale);
        c().read(localeProvider).setLocale(language);
        TextScale::setOf(window.get(), scale);
        reapplyScaledFonts(window.get());
        // Puts the text size back even when a failing check leaves the function early.
        const auto restore = qScopeGuard([&] {
            TextScale::setOf(window.get(), 1.0);
            reapplyScaledFonts(window.get());
        });
        window->resize(width, 800);
        StorefrontDialog* d = open(0);
        const bool zh = language == "zh";
        int cards = 0;
        for (const QString& id : listed(d)) {
            StoreCard* card = d->browseView()->card(id);
            QVERIFY(card);
            QTRY_VERIFY(card->width() > 100);
            const QString name = card->item().displayName(zh);
            // The lines as the card breaks them. Joined with nothing between them they must give
            // the name exactly, so a space at a break has to be kept in one of the lines.
            const QStringList lines = card->nameLines();
            QVERIFY2(
                lines.join(QString()) == name,
                qPrintable(QStringLiteral("%1 shows \"%2\"").arg(name, lines.join(QStringLiteral(" | ")))));
            QVERIFY(card->toolTip().isEmpty());
            ++cards;
        }
        // The loop would pass with nothing listed, so this makes sure that at least the 4 fixed
        // entries were looked at.
        QVERIFY(cards > 3);
        d->reject();
    }

    void marketplaceArrivesAfterOpening() {
        server->setMarketplaceList(marketplace(
            0, "{\"id\":\"m.agent\",\"name\":\"<b>Agent</b> Smith\",\"tagline\":\"<i>t</i>\",\"author\":\"A\","
               "\"version\":\"2.0\",\"category\":\"ai\",\"description\":\"<a href='x'>link</a>\"}"));
        // A fault with status 200 is an ordinary answer that comes late. Its body repeats the list
        // above, so the result is the same whichever of the two answers a request.
        test::SyncTestServer::Fault slow;
        slow.status = 200;
        slow.delayMs = 300;
        slow.body = marketplace(0, "{\"id\":\"m.agent\",\"name\":\"<b>Agent</b> Smith\",\"tagline\":\"<i>t</i>\","
                                   "\"author\":\"A\",\"version\":\"2.0\",\"category\":\"ai\","
                                   "\"description\":\"<a href='x'>link</a>\"}");
        // Only the first request is delayed; later ones get the normal list.
        slow.times = 1;
        server->setFault("/api/marketplace/plugins", slow);
        // Not opened through open(), which would wait for the end of the refresh and hide the
        // state to be checked here.
        StorefrontDialog* d = showStorefrontDialog(c(), window.get(), 3);
        // The hub shows at once; the refresh runs behind it.
        QVERIFY(d->isSyncing());
        QCOMPARE(emptyText(d), QString::fromUtf8("没有找到匹配的扩展组件"));
        QTRY_VERIFY(!d->isSyncing());
        // The page that was empty a moment ago fills by itself when the answer arrives, with no
        // change of tab or query.
        QCOMPARE(listed(d), QStringList{"m.agent"});
        // Opening the hub costs exactly one request.
        QCOMPARE(server->marketplaceRequests().size(), 1);
        // Server texts stay plain text in the details.
        QTest::mouseClick(d->browseView()->card("m.agent"), Qt::LeftButton);
        StoreItemDetailsDialog* details = nullptr;
        QTRY_VERIFY((details = window->findChild<StoreItemDetailsDialog*>()) && details->isVisible());
        for (const char* key : {"store_details_name", "store_details_description"}) {
            auto* label = details->findChild<QLabel*>(key);
            // As rich text the label would apply the tags; as plain text it shows them letter by
            // letter, as the next check on the name confirms.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(details->findChild<QLabel*>("store_details_name")->text(), QString("<b>Agent</b> Smith"));
        details->reject();
        d->reject();
    }

    void aFailingMarketplaceKeepsTheFixedEntries() {
        test::SyncTestServer::Fault fail;
        // A server error on the listing, set before the hub opens so that its first refresh fails.
        fail.status = 500;
        server->setFault("/api/marketplace/plugins", fail);
        StorefrontDialog* d = open(0);
        // The refresh counts as ended although it failed, or open() would have timed out, and the
        // 4 built-in entries are still there.
        QCOMPARE(listed(d).size(), 4);
        QVERIFY(!window->findChild<QMessageBox*>());
        const auto dialogs = window->findChildren<QDialog*>();
        // No dialog of any kind may appear over the hub: a failed refresh must not interrupt the
        // user.
        for (QDialog* other : dialogs) QVERIFY(other == d || !other->isVisible());
        d->reject();
    }

    void narrowRefreshRunsOneAtATime() {
        window->resize(500, 700);
        StorefrontDialog* d = open(0);
        // The request made by opening, counted before the fault is set so that it can be told from
        // the one the click makes.
        QCOMPARE(server->marketplaceRequests().size(), 1);
        test::SyncTestServer::Fault slow;
        slow.status = 200;
        slow.delayMs = 400;
        slow.body = marketplace(3);
        // The delay of 400 ms leaves time to look at the running state and to press again.
        server->setFault("/api/marketplace/plugins", slow);
        auto* refresh = d->findChild<QToolButton*>("storefront_refresh_btn");
        QCOMPARE(refresh->toolTip(), QString::fromUtf8("同步插件商城"));
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(d->isSyncing());
        QVERIFY(d->findChild<BusySpinner*>("storefront_refresh_spinner")->isVisible());
        QVERIFY(!refresh->isVisible());
        // click() also works on a hidden button, so it is the refresh itself that has to refuse a
        // second run.
        refresh->click(); // ignored while it runs
        QTRY_VERIFY(!d->isSyncing());
        // One request from opening and one from the two clicks.
        QCOMPARE(server->marketplaceRequests().size(), 2);
        QVERIFY(refresh->isVisible());
        // The 4 fixed entries and the 3 from the delayed answer.
        QCOMPARE(listed(d).size(), 7);
        QTest::mouseClick(d->findChild<QToolButton*>("storefront_mobile_close_btn"), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<StorefrontDialog*>());
    }

    void closingDuringARefreshLeavesTheCatalogueToFinish() {
        test::SyncTestServer::Fault slow;
        slow.status = 200;
        slow.delayMs = 200;
        slow.body = marketplace(2);
        server->setFault("/api/marketplace/plugins", slow);
        // The client gives up after 60 s of the scale (600 ms here); a busy machine can stretch the
        // 200 ms of the answer past that, and only the closing is under test.
        c().read(syncHttpClientProvider).setTransferTimeout(60000);
        // open() would wait for the refresh, and the hub has to close while the refresh is still
        // running.
        StorefrontDialog* d = showStorefrontDialog(c(), window.get(), 0);
        QPointer<StorefrontDialog> guard = d;
        d->reject();
        // The hub must really be deleted while the answer is outstanding; a refresh that held on
        // to it would keep it alive or touch it afterwards.
        QTRY_VERIFY(!guard);
        // The catalogue belongs to the container and not to the hub, so both entries still arrive
        // after the hub is gone.
        QTRY_COMPARE(c().read(storeCatalogProvider).dynamicItems().size(), 2);
    }

    // A plugin's details opened by keys put the keyboard on one of its named buttons, never on
    // the unnamed area its text scrolls in.
    void detailsOpenedByKeysStartOnANamedButton_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void detailsOpenedByKeysStartOnANamedButton() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        StorefrontDialog* d = open(0);
        auto* banner = d->findChild<QPushButton*>("storefront_banner_details");
        QVERIFY(banner);
        d->activateWindow();
        // Focus given as if by Tab, so the details are opened by keyboard from start to end.
        banner->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(banner->hasFocus());
        QTest::keyClick(banner, Qt::Key_Space);
        StoreItemDetailsDialog* details = nullptr;
        QTRY_VERIFY((details = window->findChild<StoreItemDetailsDialog*>()) && details->isVisible());
        QWidget* focused = nullptr;
        // The focus may reach the new window a little after it shows, so it is polled until it
        // lies inside the details.
        QTRY_VERIFY((focused = QApplication::focusWidget()) && details->isAncestorOf(focused));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused);
        QVERIFY(a);
        QVERIFY2(a->role() == QAccessible::Button, focused->metaObject()->className());
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
    }

    // An installed plugin's details opened by keys put the keyboard on a named control, not on
    // the area its page scrolls in; the filters of the installed page and the plugin's places are
    // each one choice, heard as radio buttons with the chosen one checked.
    void installedDetailsStartOnANamedControlAndChoicesAreRadios_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void installedDetailsStartOnANamedControlAndChoicesAreRadios() {
        QFETCH(QString, language);
        ButtonNamesFromTips::ensureInstalled(); // as the window does: icon buttons named by their tips
        c().read(localeProvider).setLocale(language);
        StorefrontDialog* d = open(4);
        QList<QPushButton*> filters;
        // The list is assigned inside the polled expression, so the search is repeated until the
        // page has its filters.
        QTRY_VERIFY(!(filters = d->findChildren<QPushButton*>(QRegularExpression("^installed_filter_"))).isEmpty());
        for (QPushButton* pill : filters) {
            // Pills from a replaced page may still exist but are hidden; they are left out.
            if (!pill->isVisible()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pill);
            QVERIFY2(a->role() == QAccessible::RadioButton, qPrintable(pill->objectName()));
            // `checked` is a bit field, so it is turned into a bool before it is compared.
            QCOMPARE(bool(a->state().checked), pill->isChecked());
            QVERIFY(!a->text(QAccessible::Name).isEmpty());
        }
        auto* settings = d->findChild<QToolButton*>(QString("installed_settings_") + ids::pomodoro);
        QVERIFY(settings);
        d->activateWindow();
        settings->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(settings->hasFocus());
        QTest::keyClick(settings, Qt::Key_Space);
        QDialog* plugin = nullptr;
        QTRY_VERIFY((plugin = window->findChild<QDialog*>("plugin_details_dialog")) && plugin->isVisible());
        QWidget* focused = nullptr;
        QTRY_VERIFY((focused = QApplication::focusWidget()) && plugin->isAncestorOf(focused));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused);
        // The viewport of a scroll area is its direct child, so both the area and the viewport are
        // ruled out.
        QVERIFY2(!qobject_cast<QScrollArea*>(focused) && !qobject_cast<QScrollArea*>(focused->parent()),
                 focused->metaObject()->className());
        QVERIFY2(!a->text(QAccessible::Name).isEmpty(), focused->metaObject()->className());
        int chips = 0;
        for (QPushButton* chip : plugin->findChildren<QPushButton*>(QRegularExpression("^plugin_details_slot_"))) {
            QAccessibleInterface* c = QAccessible::queryAccessibleInterface(chip);
            QVERIFY2(c->role() == QAccessible::RadioButton, qPrintable(chip->objectName()));
            QCOMPARE(bool(c->state().checked), chip->isChecked());
            ++chips;
        }
        // The checks in the loop say nothing if no chip is found, and a choice needs at least two
        // options.
        QVERIFY(chips > 1);
        plugin->reject();
        d->reject();
    }

    // Takes one entry through the whole round: added from its details, shown as added, removed
    // from its details and offered again.
    void detailsAddAndRemove() {
        c().read(localeProvider).setLocale("en");
        // Starts from an entry that isn't installed, so the details show the button that adds it.
        slots_().uninstallPlugins({ids::markdownNav, ids::markdownWorkspace});
        StorefrontDialog* d = open(0);
        QTest::mouseClick(d->findChild<QPushButton*>("storefront_banner_details"), Qt::LeftButton);
        StoreItemDetailsDialog* details = nullptr;
        QTRY_VERIFY((details = window->findChild<StoreItemDetailsDialog*>()) && details->isVisible());
        QCOMPARE(details->findChild<QLabel*>("store_details_name")->text(), QString("Markdown Notes Studio"));
        // Only the label is compared, the 8 characters up to and including the space, so the
        // amount behind it may change.
        QCOMPARE(details->findChild<QLabel*>("store_details_memory")->text().left(8), QString("Memory: "));
        QTest::mouseClick(details->findChild<QPushButton*>("store_details_add"), Qt::LeftButton);
        // The entry is made of two plugins and counts as installed only when both are there.
        QTRY_VERIFY(slots_().isStoreItemInstalled({ids::markdownNav, ids::markdownWorkspace}));
        // Adding closes the details by itself, and no button has to be pressed for that.
        QTRY_VERIFY(!window->findChild<StoreItemDetailsDialog*>());
        QTRY_COMPARE(messenger->currentText(), QString("Successfully enabled \"Markdown Notes Studio\" in workspace"));

        // Installed: the banner's button opens the details, which offer the removal.
        QCOMPARE(d->browseView()->banner()->primaryButton()->text(), QString("Added"));
        QTest::mouseClick(d->browseView()->banner()->primaryButton(), Qt::LeftButton);
        QTRY_VERIFY((details = window->findChild<StoreItemDetailsDialog*>()) && details->isVisible());
        QVERIFY(details->findChild<QPushButton*>("store_details_added"));
        QTest::mouseClick(details->findChild<QPushButton*>("store_details_remove"), Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = window->findChild<QDialog*>("confirm_dialog")) && confirm->isVisible());
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirm_dialog_confirm"), Qt::LeftButton);
        QTRY_VERIFY(!slots_().isPluginInstalled(ids::markdownNav));
        // Checked without a wait: once the first plugin is gone the second has to be gone too, so
        // the two are removed together.
        QVERIFY(!slots_().isPluginInstalled(ids::markdownWorkspace));
        QTRY_VERIFY(!window->findChild<StoreItemDetailsDialog*>());
        // The banner follows the removal without the hub being opened again.
        QCOMPARE(d->browseView()->banner()->primaryButton()->text(), QString("Enable Free"));
        d->reject();
    }

    void keyboardReachesCardsAndCloses() {
        StorefrontDialog* d = open(0);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        // Tab walks from the search field through the chips to the cards and their actions.
        d->browseView()->searchField()->setFocus();
        StoreCard* calendar = d->browseView()->card("store.calendar");
        // The limit of 40 steps keeps a broken Tab order from looping for ever; the comparison
        // after the loop then reports it.
        for (int i = 0; i < 40 && QApplication::focusWidget() != calendar; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), calendar);
        QTest::keyClick(calendar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), calendar->actionButton());
        // Sent straight to the card although its button holds the focus, to check that Return on a
        // card opens the details.
        QTest::keyClick(calendar, Qt::Key_Return);
        StoreItemDetailsDialog* details = nullptr;
        QTRY_VERIFY((details = window->findChild<StoreItemDetailsDialog*>()) && details->isVisible());
        QCOMPARE(details->item().id, QString("store.calendar"));
        // The first Escape may close only the details. The hub has to be there still for the
        // second one.
        QTest::keyClick(details, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<StoreItemDetailsDialog*>());
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<StorefrontDialog*>());
        QTRY_VERIFY(!window->findChild<QWidget*>("storefront_barrier"));
    }

    // Tabbing from a card to its action, a reader hears which plugin the action adds, not the
    // same bare "Add" on every card; the pill still shows the short label.
    // The hub's page tabs and its category chips are each one choice of several: a reader hears
    // radio buttons with the shown one checked, and opening the hub checks nothing aloud.
    void tabsAndChipsAreHeardAsOneChoiceQuietlyAtOpening_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("browse") << 0;
        QTest::newRow("installed") << 3;
    }
    void tabsAndChipsAreHeardAsOneChoiceQuietlyAtOpening() {
        QFETCH(int, tab);
        ensureAccessibleRoles();
        // Made before the hub opens, so that state changes announced while it is being built are
        // recorded too.
        test::AccessibilityEvents heard;
        StorefrontDialog* d = open(tab);
        // Delivers events that are still queued, so a late announcement is counted as well.
        QCoreApplication::processEvents();
        QList<QWidget*> choices;
        // Only visible buttons are taken, since the controls of the other layout or page are not
        // what a reader meets.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->isVisible() && (b->objectName().startsWith("storefront_tab_") ||
                                   b->objectName().startsWith("storefront_chip_")))
                choices << b;
        QVERIFY(!choices.isEmpty());
        int tabsChecked = 0;
        for (QWidget* b : choices) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            QVERIFY2(a->role() == QAccessible::RadioButton, qPrintable(b->objectName()));
            if (b->objectName().startsWith("storefront_tab_") && a->state().checked) ++tabsChecked;
            // The chosen option is set while the hub is being built, and that must not be
            // announced as a change.
            QCOMPARE(heard.stateChanges(b), 0);
        }
        QCOMPARE(tabsChecked, 1);
        // Nor does the installed page, built in or out of sight: its filters and switches are set
        // up quietly.
        int installed = 0;
        // Hidden buttons are included on purpose, because a page built out of sight can announce
        // changes as well.
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            if (b->objectName().startsWith("installed_switch_") || b->objectName().startsWith("installed_filter_")) {
                ++installed;
                QVERIFY2(heard.stateChanges(b) == 0, qPrintable(b->objectName()));
            }
        QVERIFY(installed > 0);
        d->reject();
    }

    // Each single choice of the hub (its pages, the categories, the installed page's filters and a
    // plugin's places) is one Tab stop, on the chosen option; Right chooses the next as a click
    // does, with the keyboard on it and a reader hearing it checked.
    void singleChoicesAreOneStopMovedByArrows_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("prefix"); // the options' object names begin so
        QTest::newRow("pages") << 0 << "storefront_tab_";
        QTest::newRow("categories") << 0 << "storefront_chip_";
        QTest::newRow("installed filters") << 4 << "installed_filter_";
        QTest::newRow("plugin places") << 4 << "plugin_details_slot_";
    }
    void singleChoicesAreOneStopMovedByArrows() {
        QFETCH(int, tab);
        QFETCH(QString, prefix);
        ensureAccessibleRoles();
        c().read(localeProvider).setLocale("en");
        StorefrontDialog* d = open(tab);
        // The widget that holds the options: the hub itself, or the plugin window for a plugin's
        // places.
        QWidget* root = d;
        // Reads the result of the choice from the state behind the buttons, as text so that the
        // four cases share one comparison. A button that only looks checked would not pass.
        std::function<QString()> effect;
        if (prefix == QLatin1String("storefront_tab_")) {
            effect = [d] { return QString::number(d->currentTab()); };
        } else if (prefix == QLatin1String("storefront_chip_")) {
            effect = [d] { return QString::number(int(d->browseView()->category())); };
        } else if (prefix == QLatin1String("installed_filter_")) {
            auto* installed = d->findChild<InstalledPluginsTab*>();
            effect = [installed] { return QString::number(installed->filter()); };
        } else {
            auto* settings = d->findChild<QToolButton*>(QString("installed_settings_") + ids::pomodoro);
            QVERIFY(settings);
            QTest::mouseClick(settings, Qt::LeftButton);
            // For this case the options sit in the plugin window, so `root` is moved there before
            // they are looked up.
            QTRY_VERIFY((root = window->findChild<QDialog*>("plugin_details_dialog")) && root->isVisible());
            effect = [this] {
                return slotName(slots_().state().slotOf(*slots_().state().plugin(ids::pomodoro)));
            };
        }
        // The arrow and Tab keys need the window that holds the options to be the active one.
        QApplication::setActiveWindow(root->window());
        QVERIFY(QTest::qWaitForWindowActive(root->window()));
        // The shown options, in order (a page rebuilt on a change makes them anew).
        const auto options = [root, prefix] {
            QList<QAbstractButton*> shown;
            for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
                if (b->objectName().startsWith(prefix) && b->isVisible() && b->isEnabled()) shown << b;
            return shown;
        };
        // Names stay valid when a page is rebuilt, while pointers to its buttons do not.
        const auto names = [&options] {
            QStringList out;
            for (QAbstractButton* b : options())
                out << b->objectName();
            return out;
        };
        const auto chosen = [&options]() -> QAbstractButton* {
            for (QAbstractButton* b : options())
                if (b->isChecked()) return b;
            return nullptr;
        };
        // Waits for a complete group: at least two options and one of them chosen.
        QTRY_VERIFY(options().size() > 1 && chosen());
        const QStringList all = names();
        QAbstractButton* first = chosen();
        const QString before = effect();
        QVERIFY(test::heardAsRadio(first, true));
        QStringList stops = test::tabRound(first);
        // Going round with Tab must meet exactly one option of the group; more would mean that
        // each option is a stop of its own.
        QVERIFY2(test::optionStops(stops, all) == 1, qPrintable(stops.join(',')));

        // The modulo wraps round, so from the last option the next one is the first. With five
        // options, index 0 leads to 1 and index 4 to 0.
        const QString nextName = all[(all.indexOf(first->objectName()) + 1) % all.size()];
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Right);
        // From here `first` is no longer used, because the change may have replaced the buttons;
        // the new choice is found through chosen().
        QTRY_VERIFY(effect() != before);
        QTRY_VERIFY(chosen() && chosen()->objectName() == nextName);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == nextName);
        QVERIFY(test::heardAsRadio(chosen(), true));
        stops = test::tabRound(chosen());
        QVERIFY2(test::optionStops(stops, all) == 1, qPrintable(stops.join(',')));
        // The plugin window lies over the hub and is closed before it.
        if (root != d) static_cast<QDialog*>(root)->reject();
        d->reject();
    }

    // The name heard is the short label followed by the plugin's name in the same language.
    void cardActionIsHeardWithItsPlugin_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("heardName");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("添加") << QString::fromUtf8("添加 超级日历");
        QTest::newRow("en") << "en" << "Add" << "Add Super Calendar";
    }
    void cardActionIsHeardWithItsPlugin() {
        QFETCH(QString, language);
        QFETCH(QString, label);
        QFETCH(QString, heardName);
        c().read(localeProvider).setLocale(language);
        test::AccessibilityEvents heard;
        StorefrontDialog* d = open(0);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        StoreCard* calendar = d->browseView()->card("store.calendar");
        QVERIFY(calendar);
        calendar->setFocus(Qt::TabFocusReason);
        // Drops what was recorded while the hub opened and the card took the focus, so the last
        // focus event is the one made by Tab.
        heard.clear();
        QTest::keyClick(calendar, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), calendar->actionButton());
        QVERIFY(heard.lastFocus());
        QCOMPARE(heard.lastFocus()->object.data(), calendar->actionButton());
        QCOMPARE(heard.lastFocusInterface()->text(QAccessible::Name), heardName);
        // The longer name is for the reader only; the text on the button stays short.
        QCOMPARE(calendar->actionButton()->text(), label);
        d->reject();
    }

    // The third column is the object name of the control that should hold the keyboard when the
    // page opens.
    void keyboardWalksEveryPage_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("first");
        QTest::newRow("discover") << 0 << 1280 << "storefront_search";
        QTest::newRow("themes") << 2 << 1280 << "theme_card_light";
        QTest::newRow("installed") << 4 << 1280 << "installed_filter_0";
        QTest::newRow("installed narrow") << 4 << 700 << "installed_filter_0";
    }
    void keyboardWalksEveryPage() {
        QFETCH(int, tab);
        QFETCH(int, width);
        QFETCH(QString, first);
        window->resize(width, 720);
        StorefrontDialog* d = open(tab);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        // The hub opens with the keyboard on the page's first control, and Tab goes round its
        // controls and the hub's own: no stop on a scroll area that only holds controls.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), first);
        QStringList stops;
        // The limit of 60 ends the walk if Tab never comes back to the first control.
        for (int i = 0; i < 60; ++i) {
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && d->isAncestorOf(f));
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(f), qPrintable(f->objectName()));
            // The walk begins on the first control, so meeting it counts as the end only when a
            // stop has already been noted.
            if (!stops.isEmpty() && f->objectName() == first) break;
            stops << f->objectName();
            QTest::keyClick(f, Qt::Key_Tab);
        }
        // Tells a finished round from a walk that merely ran into the limit.
        QCOMPARE(QApplication::focusWidget()->objectName(), first);
        // Each layout has its own close button, and the Tab round has to include the one that
        // shows.
        QVERIFY(stops.contains(width >= 750 ? "storefront_close" : "storefront_mobile_close_btn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<StorefrontDialog*>());
    }

    void tabNeverLeavesTheFocusOutOfSight_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("backward");
        QTest::newRow("discover, Tab") << 0 << false;
        QTest::newRow("discover, Shift+Tab") << 0 << true;
        QTest::newRow("installed, Tab") << 4 << false;
        QTest::newRow("installed, Shift+Tab") << 4 << true;
    }
    void tabNeverLeavesTheFocusOutOfSight() {
        QFETCH(int, tab);
        QFETCH(bool, backward);
        window->resize(1200, 560); // the lists are longer than the hub
        StorefrontDialog* d = open(tab);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QTRY_VERIFY(QApplication::focusWidget());
        // Round the hub twice: where a reader (and a magnifier) is told the focus is, is on screen
        // inside every scroll area around it.
        QStringList hidden;
        QStringList unnamed;
        int scrolled = 0;
        // The steps are counted and not ended at the first control, so the walk goes on past the
        // wrap from the last stop to the first.
        for (int i = 0; i < 80; ++i) {
            // Shift+Tab reaches a widget as Backtab with the Shift modifier, so both are sent.
            QTest::keyClick(QApplication::focusWidget(), backward ? Qt::Key_Backtab : Qt::Key_Tab,
                            backward ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && d->isAncestorOf(f));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
            QVERIFY(a && a->state().focused);
            // Each stop says what it is and what it does.
            if (a->text(QAccessible::Name).trimmed().isEmpty() || a->role() == QAccessible::Client)
                unnamed << f->objectName();
            const QRect at = a->rect();
            // The area has to be inside the hub to begin with; the loop below then narrows this
            // down for each scroll area.
            bool shown = QRect(d->mapToGlobal(QPoint(0, 0)), d->size()).contains(at);
            // Goes up through the parents because scroll areas can be nested and the control has
            // to show in all of them. A widget outside the scrolled content, such as the bar, is
            // not measured against that area.
            for (QWidget* p = f->parentWidget(); p && p != d; p = p->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget()->isAncestorOf(f)) {
                    const QRect view(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
                    shown = shown && view.contains(at);
                    if (area->verticalScrollBar()->value() > 0) ++scrolled;
                }
            // Names are collected and checked at the end, so one failing run lists all the stops
            // that were hidden.
            if (!shown) hidden << f->objectName();
        }
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(", ")));
        // More than one pass over the same control would list it more than once.
        unnamed.removeDuplicates();
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        QVERIFY(scrolled > 0); // the walk went through a list that had to scroll
        d->reject();
    }

    void theFocusedControlShows_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("control");
        QTest::newRow("side tab") << 0 << "storefront_tab_1";
        QTest::newRow("close") << 0 << "storefront_close";
        QTest::newRow("banner primary") << 0 << "storefront_banner_primary";
        QTest::newRow("banner details") << 0 << "storefront_banner_details";
        QTest::newRow("chip") << 0 << "storefront_chip_1";
        QTest::newRow("selected chip") << 0 << "storefront_chip_0";
        QTest::newRow("theme card") << 2 << "theme_card_dark";
        QTest::newRow("theme apply") << 2 << "theme_apply_dark";
        QTest::newRow("filter pill") << 4 << "installed_filter_1";
        QTest::newRow("selected filter pill") << 4 << "installed_filter_0";
        QTest::newRow("plugin row") << 4 << "installed_row_core.system_list";
        QTest::newRow("plugin settings") << 4 << "installed_settings_core.system_list";
    }
    void theFocusedControlShows() {
        QFETCH(int, tab);
        QFETCH(QString, control);
        // A fixed theme, so that the pictures before and after differ by the focus alone.
        c().read(themeProvider).setTheme("light");
        StorefrontDialog* d = open(tab);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QWidget* w = nullptr;
        for (QWidget* candidate : d->findChildren<QWidget*>(control))
            if (candidate->isVisible()) w = candidate;
        QVERIFY(w);
        // The keyboard is elsewhere: the control as it always looks.
        d->findChild<QWidget*>(tab == 0 ? "storefront_tab_3" : "storefront_tab_0")->setFocus();
        // The focus was put on a page tab that is not among the tested controls, and it has to
        // have left `w` before the first picture is taken.
        QTRY_VERIFY(!w->hasFocus());
        const QImage before = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w->hasFocus());
        // The focus mark may not change the size of the control, or its neighbours would move as
        // the focus passes.
        QCOMPARE(w->grab().size(), before.size());
        // Compared pixel by pixel, so any visible mark is enough; what it looks like is left open.
        QVERIFY2(w->grab().toImage() != before, "the focus leaves no mark");
        d->reject();
    }

    void applyingAThemeByKeyboardKeepsTheFocus() {
        c().read(themeProvider).setTheme("light");
        StorefrontDialog* d = open(2);
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        auto* apply = d->findChild<QPushButton*>("theme_apply_dark");
        apply->setFocus();
        // The button disappears through its own key press, which could leave the window without
        // any focus.
        QTest::keyClick(apply, Qt::Key_Space);
        QCOMPARE(c().read(themeProvider).state(), QString("dark"));
        // The button is gone with the change; the keyboard stays on that theme's card.
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("theme_card_dark"));
        // Escape is sent to the card, which shows that the keyboard still works in the hub after
        // the change.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<StorefrontDialog*>());
    }

    void themesTab_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("active");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("使用中");
        QTest::newRow("en") << "en" << "Active";
    }
    void themesTab() {
        QFETCH(QString, language);
        QFETCH(QString, active);
        c().read(localeProvider).setLocale(language);
        c().read(themeProvider).setTheme("dark");
        // Narrow, because the row of segments clicked below belongs to that layout.
        window->resize(500, 700);
        StorefrontDialog* d = open(0);
        // The segment at index 2 has to lead to page 2.
        QTest::mouseClick(d->findChild<SegmentedControl*>("storefront_segments")->segmentWidget(2), Qt::LeftButton);
        QCOMPARE(d->currentTab(), 2);
        QCOMPARE(d->findChild<QStackedWidget*>("storefront_stack")->currentWidget()->objectName(),
                 QString("storefront_themes_tab"));
        // The label's name holds the theme's id, so its presence tells which theme is active, and
        // its absence shows that another one is not.
        QTRY_VERIFY(d->findChild<QLabel*>("theme_active_dark"));
        QCOMPARE(d->findChild<QLabel*>("theme_active_dark")->text(), active);
        QVERIFY(!d->findChild<QLabel*>("theme_active_matrix"));
        if (language == "en") QCOMPARE(d->findChild<QLabel*>("theme_title_matrix")->text(), QString("The Matrix Terminal"));
        QTest::mouseClick(d->findChild<QPushButton*>("theme_apply_matrix"), Qt::LeftButton);
        QCOMPARE(c().read(themeProvider).state(), QString("matrix"));
        // The choice has to reach the stored preferences and not just the running state. Saving
        // may finish later, so it is polled; a missing key reads as an empty string.
        QTRY_COMPARE(env->prefs->getString(ThemeNotifier::kPrefKey).value_or(QString()), QString("matrix"));
        QTRY_VERIFY(d->findChild<QLabel*>("theme_active_matrix"));
        d->reject();
    }

    /// With KV_SCREENSHOT_DIR set: every tab wide and narrow, and an entry's details, in both
    /// languages and the light, dark and matrix themes.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        // In an ordinary run the test is reported as skipped and touches nothing.
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        server->setMarketplaceList(marketplace(
            3, "{\"id\":\"m.agent\",\"name\":\"Research Agent\",\"tagline\":\"Reads sources and drafts notes\","
               "\"author\":\"Lab\",\"version\":\"0.3\",\"category\":\"ai\"}"));
        // Without the calendar its card and details are pictured in the state that offers to add
        // it.
        slots_().uninstallPlugins({ids::calendar});
        for (const char* theme : {"light", "dark", "matrix"}) {
            test::applyScreenshotTheme(theme);
            c().read(themeProvider).setTheme(theme);
            for (const char* language : {"zh", "en"}) {
                c().read(localeProvider).setLocale(language);
                // One width for each layout, on either side of 750. Three themes, two languages
                // and 2 x 5 pages plus one picture of the details come to 66 files.
                for (int width : {1280, 420}) {
                    window->resize(width, 800);
                    StorefrontDialog* d = open(0);
                    for (int tab = 0; tab < 5; ++tab) {
                        d->setCurrentTab(tab);
                        // Gives the page time to settle before it is grabbed.
                        QTest::qWait(300);
                        // For the dark theme in English at 420 wide, the fourth page is saved as
                        // hub_dark_en_420_tab3.png.
                        d->grab().save(QString("%1/hub_%2_%3_%4_tab%5.png").arg(dir, theme, language).arg(width).arg(tab));
                    }
                    if (width == 1280) {
                        d->setCurrentTab(0);
                        auto* details = showStoreItemDetails(c(), d, *c().read(storeCatalogProvider).findById("store.calendar"));
                        QVERIFY(QTest::qWaitForWindowExposed(details));
                        QTest::qWait(30);
                        details->grab().save(QString("%1/hub_%2_%3_details.png").arg(dir, theme, language));
                        details->reject();
                    }
                    d->reject();
                    // The old hub has to be gone before the next one opens, so that two of them
                    // don't stand in the window at once.
                    QTRY_VERIFY(!window->findChild<StorefrontDialog*>());
                }
            }
        }
    }

    // In two columns 734 is split into 2 x 360 and a gap of 14, and 360 / 2.1 gives a height of
    // 171. Three cards need two rows, 2 x 171 + 14 = 356. In one column 370 / 1.85 = 200, and two
    // cards take 2 x 200 + 14 = 414; with no cards the height is 0 and no gap is counted.
    void gridGeometry_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("card");
        QTest::addColumn<int>("height");
        QTest::newRow("two columns") << 734 << true << 3 << QSize(360, 171) << 171 * 2 + 14;
        QTest::newRow("one column") << 370 << false << 2 << QSize(370, 200) << 414;
        QTest::newRow("none") << 370 << false << 0 << QSize(370, 200) << 0;
    }
    void gridGeometry() {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, count);
        QFETCH(QSize, card);
        QFETCH(int, height);
        // Tests the sums alone, without a hub, so exact pixels can be compared with no layout in
        // between.
        const auto grid = storefront::Grid::forWidth(width, wide);
        QCOMPARE(grid.card, card);
        QCOMPARE(grid.height(count), height);
        // The second card stays in the first row, one card and one gap to the right: 360 + 14 =
        // 374. In one column that does not hold, so it is checked only when wide.
        if (wide) QCOMPARE(grid.position(1), QPoint(card.width() + 14, 0));
    }
};

// Supplies main() with a QApplication and runs the slots. The class is declared in a source file,
// so the moc output has to be included after it for Q_OBJECT to link.
QTEST_MAIN(TestStorefront)
#include "tst_storefront.moc"
