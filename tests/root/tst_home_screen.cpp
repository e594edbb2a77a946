#include "core/app_strings.h"
#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "core/text_scale.h"
#include "models/todo_view_model.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/navigator.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/dynamic_marketplace_plugin.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/workspace_page_controller.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "root/home_screen.h"
#include "platform/scaffold_messenger.h"
#include "root/kalmo_vessa_app.h"
#include "screens/onboarding_screen.h"
#include "screens/storefront_dialog.h"
#include "screens/sync_settings_dialog.h"
#include "slots/header_avatar_button.h"
#include "slots/header_bar.h"
#include "slots/panel_card.h"
#include "slots/panel_controller.h"
#include "slots/sidebar_account_header.h"
#include "slots/slot_layout.h"
#include "slots/voice_sheet_controller.h"
#include "platform/focus_scope.h"
#include "support/accessibility_events.h"
#include "support/tab_stops.h"
#include "support/test_env.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/enter_presses_buttons.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextCursor>
#include <QWheelEvent>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

using namespace kv;
namespace ids = plugin_ids;

namespace {

class FakeSync : public SyncNotifier {
public:
    void set(SyncState s) { setState(std::move(s)); }
};

PluginPtr headerPlugin(const QString& id) {
    return std::make_shared<DynamicMarketplacePlugin>(
        MarketplacePluginInfo{id, id, "extension", KalmoSlot::header});
}

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestContainer> env;
    FakeSync* sync = nullptr;
    std::unique_ptr<SlotLayout> layout;

    ProviderContainer& c() { return **env; }
    SlotManagerNotifier& manager() { return c().read(slotManagerProvider); }

    /// Opens "n.md" (a heading and a paragraph) in the notes channel of the active window `l`;
    /// the notes pane once its block editor stands, else none.
    MarkdownWorkspaceWidget* openNoteN(SlotLayout& l) { return openNote(l, "n.md", "# n\n\nbody"); }
    /// Opens the note `name` holding `text` as `openNoteN` does.
    MarkdownWorkspaceWidget* openNote(SlotLayout& l, const QString& name, const QByteArray& text) {
        const QString path = env->workspace.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return nullptr;
        f.write(text);
        f.close();
        l.activateWindow();
        if (!QTest::qWaitForWindowActive(&l)) return nullptr;
        manager().switchChannel(1);
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        waitForTask(md.setActiveFile(NoteFile{path, {}, name}));
        auto* pane = l.findChild<MarkdownWorkspaceWidget*>("markdown_workspace");
        if (!pane || !QTest::qWaitFor([pane] { return pane->blockEditorState() != nullptr; })) return nullptr;
        return pane;
    }

    SlotLayout& show(int w, int h = 700) {
        layout = std::make_unique<SlotLayout>(c());
        layout->resize(w, h);
        layout->show();
        return *layout;
    }

private slots:
    void init() {
        env = std::make_unique<test::TestContainer>();
        c().read(timeScaleProvider).setFactor(0);
        installBuiltInPlugins(c().read(pluginRegistryProvider));
        auto fake = std::make_unique<FakeSync>();
        sync = fake.get();
        c().overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(fake)));
        c().read(localeProvider).setLocale("zh");
    }
    void cleanup() {
        layout.reset();
        env.reset();
    }

    void firstShowDependsOnTheWidth_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<bool>("docked");
        QTest::addColumn<bool>("drawerOpen");
        QTest::newRow("1100 docked") << 1100 << true << false;
        QTest::newRow("701 open drawer") << 701 << false << true;
        QTest::newRow("700 closed") << 700 << false << false;
    }
    void firstShowDependsOnTheWidth() {
        QFETCH(int, w);
        QFETCH(bool, docked);
        QFETCH(bool, drawerOpen);
        auto& l = show(w);
        auto* card = l.findChild<PanelCard*>("sidebar_navigation_card");
        QVERIFY(card);
        QCOMPARE(l.leftCardInMainRow(), docked);
        QCOMPARE(card->isVisible(), docked || drawerOpen);
        QCOMPARE(l.scrim()->isVisible(), drawerOpen);
        if (docked) {
            QCOMPARE(card->geometry(), QRect(0, 0, 280, 700));
            QCOMPARE(l.headerBar()->x(), 280); // the main row continues right of it
        }
        if (drawerOpen) {
            QCOMPARE(card->x(), 0);
            QVERIFY(l.scrim()->geometry().top() == 56);
        }
        QVERIFY(!l.rightCard()->isVisible()); // the inspector starts closed
    }

    // A window that opens at one width and grows before the person moves or pins a panel (shown at
    // its restored size, then maximised) starts as a window of the larger width; once a panel was
    // moved, growing changes neither its pin nor its openness.
    void panelsStartOverWhileTheOpeningWindowGrows_data() {
        QTest::addColumn<bool>("touched");
        QTest::newRow("untouched") << false;
        QTest::newRow("a drawer closed first") << true;
    }
    void panelsStartOverWhileTheOpeningWindowGrows() {
        QFETCH(bool, touched);
        auto& l = show(800);
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        QVERIFY(!l.leftCardInMainRow());
        QCOMPARE(l.leftController()->value(), 1.0);
        if (touched) l.toggleLeft();
        l.resize(1300, 700);
        QTRY_COMPARE(l.width(), 1300);
        QCOMPARE(l.leftCardInMainRow(), !touched);
        QCOMPARE(l.leftPinned(), !touched);
        QCOMPARE(l.leftController()->value(), touched ? 0.0 : 1.0);
        QCOMPARE(l.scrim()->isVisible(), false);
        // Shrinking again keeps the pin (a docked panel becomes a drawer with its openness).
        l.resize(800, 700);
        QTRY_COMPARE(l.width(), 800);
        QCOMPARE(l.leftPinned(), !touched);
    }

    // The note's scroll bar lies under the edge zone of the closed inspector drawer: a click on its
    // track pages, its handle follows a drag and the wheel scrolls, in block and in read mode,
    // while the rest of the zone still pulls the drawer.
    void theNoteScrollBarUnderTheEdgeZoneTakesThePointer_data() {
        QTest::addColumn<bool>("read");
        QTest::newRow("block mode") << false;
        QTest::newRow("read mode") << true;
    }
    void theNoteScrollBarUnderTheEdgeZoneTakesThePointer() {
        QFETCH(bool, read);
        auto& l = show(900);
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        QByteArray text = "# long\n";
        for (int i = 0; i < 300; ++i)
            text += "\nParagraph " + QByteArray::number(i) + " of a long note.\n";
        MarkdownWorkspaceWidget* pane = openNote(l, "long.md", text);
        QVERIFY(pane);
        l.leftController()->setValue(0);
        if (read) pane->_toggleReadEditMode();
        QScrollArea* area = nullptr;
        if (read) {
            for (QWidget* w = pane->markdownView(); w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea*>(w);
        } else {
            area = pane->blockEditorView()->scrollArea();
        }
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 2 * bar->pageStep());
        auto* edge = l.findChild<QWidget*>("slot_layout_right_edge");
        QVERIFY(edge && edge->isVisible());
        QWindow* window = l.windowHandle();
        const auto thumb = [bar] {
            QStyleOptionSlider o;
            o.initFrom(bar);
            o.subControls = QStyle::SC_All;
            o.orientation = bar->orientation();
            o.minimum = bar->minimum();
            o.maximum = bar->maximum();
            o.sliderPosition = bar->sliderPosition();
            o.sliderValue = bar->value();
            o.singleStep = bar->singleStep();
            o.pageStep = bar->pageStep();
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
        };

        // A click on the track below the handle pages down.
        const QPoint track = bar->mapTo(&l, QPoint(bar->width() / 2, thumb().bottom() + 40));
        QCOMPARE(l.childAt(track), edge);
        QTest::mouseClick(window, Qt::LeftButton, {}, track);
        QTRY_VERIFY(bar->value() > 0);
        QCOMPARE(l.rightController()->value(), 0.0);
        // The handle follows a drag.
        const int paged = bar->value();
        const QPoint grip = bar->mapTo(&l, thumb().center());
        QTest::mousePress(window, Qt::LeftButton, {}, grip);
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(window, grip + QPoint(0, 20 * k));
        QTest::mouseRelease(window, Qt::LeftButton, {}, grip + QPoint(0, 100));
        QTRY_VERIFY(bar->value() > paged);
        QCOMPARE(l.rightController()->value(), 0.0);
        // The wheel over the zone scrolls the note.
        const int dragged = bar->value();
        QWheelEvent wheel(QPointF(edge->width() - 2, 300), edge->mapToGlobal(QPointF(edge->width() - 2, 300)),
                          QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edge, &wheel);
        QTRY_VERIFY(bar->value() > dragged);
        // Beside the bar the zone still pulls the inspector out.
        const QPoint zone = edge->mapTo(&l, QPoint(1, 300));
        QVERIFY(!bar->geometry().contains(bar->parentWidget()->mapFrom(&l, zone)));
        QTest::mousePress(window, Qt::LeftButton, {}, zone);
        QTest::mouseMove(window, zone - QPoint(60, 0));
        QTest::mouseMove(window, zone - QPoint(200, 0));
        QVERIFY(l.rightController()->value() > 0.25);
        QTest::mouseRelease(window, Qt::LeftButton, {}, zone - QPoint(200, 0));
        QCOMPARE(l.rightController()->value(), 1.0);
    }

    void drawerSettlesByPositionAndCancels_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("opens");
        QTest::newRow("released at 0.25") << 0.25 << false << true;
        QTest::newRow("released at 0.2499") << 0.2499 << false << false;
        QTest::newRow("cancelled at 0.35") << 0.35 << true << true;
        QTest::newRow("cancelled at 0.34") << 0.34 << true << false;
    }
    void drawerSettlesByPositionAndCancels() {
        QFETCH(double, value);
        QFETCH(bool, cancel);
        QFETCH(bool, opens);
        auto& l = show(800);
        l.leftController()->setValue(0);
        l.startDragLeft();
        l.updateDragLeft(value * 280); // left width at 800 is 280
        QCOMPARE(l.leftController()->value(), value);
        if (cancel)
            l.cancelLeft();
        else
            l.settleLeft(0);
        QCOMPARE(l.leftController()->value(), opens ? 1.0 : 0.0);
    }

    void openingOneDrawerClosesTheOtherBelow1000_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<bool>("bothOpen");
        QTest::newRow("999") << 999 << false;
        QTest::newRow("1000") << 1000 << true;
    }
    void openingOneDrawerClosesTheOtherBelow1000() {
        QFETCH(int, w);
        QFETCH(bool, bothOpen);
        auto& l = show(w);
        QCOMPARE(l.leftController()->value(), 1.0);
        l.toggleRight();
        QCOMPARE(l.rightController()->value(), 1.0);
        QCOMPARE(l.leftController()->value(), bothOpen ? 1.0 : 0.0);
        // Through a drag too.
        l.leftController()->setValue(1);
        l.rightController()->setValue(0);
        l.startDragRight();
        l.updateDragRight(-200);
        l.settleRight(-500);
        QCOMPARE(l.leftController()->value(), bothOpen ? 1.0 : 0.0);
    }

    void escapeClosesDrawersThenTheNote() {
        const QString path = env->workspace.filePath("n.md");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("# n");
        f.close();
        auto& l = show(1000);
        l.toggleRight();
        QCOMPARE(l.leftController()->value(), 1.0);
        QCOMPARE(l.rightController()->value(), 1.0);
        QTest::keyClick(&l, Qt::Key_Escape);
        QCOMPARE(l.rightController()->value(), 0.0);
        QCOMPARE(l.leftController()->value(), 1.0);
        QTest::keyClick(&l, Qt::Key_Escape);
        QCOMPARE(l.leftController()->value(), 0.0);

        manager().switchChannel(1);
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        waitForTask(md.setActiveFile(NoteFile{path, {}, "n.md"}));
        QVERIFY(md.state().activeFile);
        QTest::keyClick(&l, Qt::Key_Escape);
        QVERIFY(!md.state().activeFile);
        QTest::keyClick(&l, Qt::Key_Escape); // nothing left to do
        QCOMPARE(l.leftController()->value(), 0.0);
    }

    void escapeInANoteLeavesTheFocusOnItsRow() {
        auto& l = show(1200);
        MarkdownWorkspaceWidget* pane = openNoteN(l);
        QVERIFY(pane);
        auto& md = c().read(markdownProvider);
        PellumBlockEditorState* editor = pane->blockEditorState();
        editor->focusBlock(editor->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!md.state().activeFile);
        // A visible control holds the focus: the navigator's row of the note just closed.
        QTest::qWait(50);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY(focus->isVisible());
        auto* tree = qobject_cast<QAbstractItemView*>(focus);
        QVERIFY2(tree && tree->objectName() == QStringLiteral("markdown_nav_tree"),
                 qPrintable(focus->objectName()));
        QCOMPARE(tree->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("n"));
    }

    void ctrlTabLeavesTheEditorForAVisibleControl() {
        auto& l = show(1200);
        MarkdownWorkspaceWidget* pane = openNoteN(l);
        QVERIFY(pane);
        QTRY_VERIFY(l.findChild<PellumBlockEditorView*>());
        QWidget* editorView = l.findChild<PellumBlockEditorView*>();
        QVERIFY(editorView);
        for (const bool forward : {true, false}) {
            pane->blockEditorState()->focusBlock(pane->blockEditorState()->blocks().last().id());
            QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
            // Tab indents in the text: the field tells a screen reader the way out.
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            QVERIFY(field);
            QVERIFY2(field->text(QAccessible::Description).contains(QStringLiteral("Ctrl+Tab")),
                     qPrintable(field->text(QAccessible::Description)));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
            // The focus moves to the neighbouring stop in the window's own order: a visible
            // control outside the editor, never the layout itself.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus && focus->isVisible());
            QVERIFY2(focus != &l && !editorView->isAncestorOf(focus), qPrintable(focus->objectName()));
            QVERIFY(focus->focusPolicy() & Qt::TabFocus);
            if (!forward) continue;
            // Forward, that is the formatting bar under the editor, its first button; Tab walks the
            // bar and then goes on past it, not back into the editor.
            auto* bar = pane->blockToolbar();
            QCOMPARE(focus->objectName(), QStringLiteral("pellum_toolbar_ai_btn"));
            for (int i = 0; i < 20 && bar->isAncestorOf(QApplication::focusWidget()); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* past = QApplication::focusWidget();
            QVERIFY(past && !bar->isAncestorOf(past));
            QVERIFY2(!editorView->isAncestorOf(past), qPrintable(past->objectName()));
        }
    }

    // Notes made in a row with Ctrl+N in the notes channel, each named and written in: each new
    // note opens empty (it takes the default name the note before had until its rename) and each
    // file keeps only its own text.
    void newNotesByCtrlNInARowKeepOnlyTheirOwnText() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        manager().switchChannel(1);
        QTRY_VERIFY(l.findChild<QWidget*>("markdown_home") && l.findChild<QWidget*>("markdown_home")->isVisible());
        l.findChild<QWidget*>("markdown_home")->setFocus();
        QStringList made;
        for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
            const auto before = md.state().activeFile;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
            QTRY_VERIFY(md.state().activeFile && md.state().activeFile != before);
            auto* pane = l.findChild<MarkdownWorkspaceWidget*>("markdown_workspace");
            QTRY_VERIFY(pane && pane->blockEditorState());
            auto* title = l.findChild<QLineEdit*>("markdown_title_input");
            QTRY_VERIFY(title && title->hasFocus());
            made << QFileInfo(md.state().activeFile->path).fileName();
            QCOMPARE(pane->blockEditorState()->blocks().size(), 1);
            QCOMPARE(pane->blockEditorState()->blocks().first().text(), QString());
            QCoreApplication::processEvents();
            title->selectAll();
            QTest::keyClicks(title, name);
            QTest::keyClick(title, Qt::Key_Return);
            QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
            QTest::keyClicks(QApplication::focusWidget(), name + QStringLiteral(" text"));
        }
        QCOMPARE(made.size(), 3);
        QCOMPARE(made[1], made[0]); // the default name the note before gave up
        waitForTask(md.flushPendingSave());
        const QString root = md.state().vaultPath.value_or(QString());
        for (const QString& name : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
            QFile f(QDir(root).filePath(name + QStringLiteral(".md")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), name + QStringLiteral(" text"));
        }
    }

    void desktopKeysMakeCloseAndQuit() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        // Tasks: Ctrl+N opens the add tile at the top with the keyboard in it.
        auto* tasks = l.findChild<QWidget*>("todolist_rows");
        QVERIFY(tasks);
        tasks->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("add_tile_top"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        // Notes: Ctrl+N makes and opens a new note, Ctrl+W closes it, with the focus left on a
        // visible control; the keys work from inside the note's text too.
        manager().switchChannel(1);
        QTRY_VERIFY(l.findChild<QWidget*>("markdown_home") &&
                    l.findChild<QWidget*>("markdown_home")->isVisible());
        l.findChild<QWidget*>("markdown_home")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(md.state().activeFile.has_value());
        QVERIFY(QFileInfo::exists(md.state().activeFile->path));
        auto* pane = l.findChild<MarkdownWorkspaceWidget*>("markdown_workspace");
        QTRY_VERIFY(pane && pane->blockEditorState());
        pane->blockEditorState()->focusBlock(pane->blockEditorState()->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!md.state().activeFile);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible() &&
                    QApplication::focusWidget()->window() == &l);

        // Ctrl+Q closes the window as its close button does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!l.isVisible());
    }

    void tabStaysInsideWhatCoversThePage() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget* before = QApplication::focusWidget();

        // A sheet over the page: Tab and Shift+Tab walk its own controls only, the sheet itself
        // is no stop, and a control it builds once shown (the way an empty state fills in) is
        // reached too, although it sits behind the page's controls in the window's focus chain.
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (const char* name : {"first", "second"}) {
            auto* b = new QPushButton(QString::fromLatin1(name), content);
            b->setObjectName(QString::fromLatin1(name));
            column->addWidget(b);
        }
        BottomSheet* sheet = BottomSheet::show(&l, content);
        QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
        auto* late = new QPushButton(QStringLiteral("late"), content);
        late->setObjectName(QStringLiteral("late"));
        column->addWidget(late);
        late->show();
        QStringList forward, backward;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
        }
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(forward.join(' '), QStringLiteral("second late first second late first"));
        QCOMPARE(backward.join(' '), QStringLiteral("late second first"));
        // Closing gives the focus back to where it was.
        sheet->close();
        QTRY_COMPARE(QApplication::focusWidget(), before);

        // The sidebar as a drawer over a narrow window keeps Tab inside it the same way.
        l.resize(700, 700);
        QCoreApplication::processEvents();
        if (l.leftController()->value() < 1.0) l.toggleLeft();
        QTRY_COMPARE(l.leftController()->value(), 1.0);
        QWidget* drawer = l.leftCard();
        QVERIFY(drawer);
        QTRY_VERIFY(drawer->isAncestorOf(QApplication::focusWidget()));
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), i % 3 ? Qt::Key_Tab : Qt::Key_Backtab,
                            i % 3 ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget* f = QApplication::focusWidget();
            QVERIFY2(f && drawer->isAncestorOf(f), qPrintable(f ? f->objectName() : QString()));
        }
    }

    void iconButtonsHaveNamesInBothLanguages_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void iconButtonsHaveNamesInBothLanguages() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        auto& l = show(1200);
        l.toggleRight();
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        QCoreApplication::processEvents();
        QStringList unnamed;
        for (QAbstractButton* b : l.findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !b->text().isEmpty() || b->icon().isNull()) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
            const QString name = a ? a->text(QAccessible::Name) : QString();
            if (name.isEmpty() || b->toolTip().isEmpty())
                unnamed << (b->objectName().isEmpty() ? QString::fromLatin1(b->metaObject()->className()) +
                                                            "@" + b->parentWidget()->objectName()
                                                      : b->objectName());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    }

    // A reader tells the window it is in from the window above the focused control: the
    // application's window is a window, named by its title, not a nameless filler.
    void windowIsHeardByItsTitle_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void windowIsHeardByItsTitle() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        test::AccessibilityEvents heard;
        KalmoVessaApp app(c(), true);
        app.resize(1200, 700);
        app.show();
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &app, Qt::Key_Tab);
        QAccessibleInterface* at = heard.lastFocusInterface();
        QVERIFY(at);
        QAccessibleInterface* window = nullptr;
        for (QAccessibleInterface* p = at; p && p->role() != QAccessible::Application; p = p->parent())
            window = p;
        QVERIFY(window);
        QCOMPARE(window->object(), &app);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QString("KalmoVessa"));
    }

    void accessibleTreeNamesEveryControl_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void accessibleTreeNamesEveryControl() {
        QFETCH(QString, language);
        c().read(localeProvider).setLocale(language);
        ButtonNamesFromTips::ensureInstalled();
        auto& l = show(1200);
        l.toggleRight();
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        waitForTask(c().read(todoProvider).addTodo(QStringLiteral("task"), {}));
        for (int channel : {0, 1, 2}) {
            manager().switchChannel(channel);
            QCoreApplication::processEvents();
            QStringList nameless = test::namelessControls(&l);
            // The task rows' own names come from the task list's model, worked on apart from this.
            nameless.removeIf([](const QString& e) { return e.endsWith(QLatin1String("#todolist_rows")); });
            QVERIFY2(nameless.isEmpty(),
                     qPrintable(QStringLiteral("channel %1: ").arg(channel) + nameless.join(", ")));
        }
    }


    // The side panel opened by keys as a drawer puts the keyboard on its first control, which a
    // reader hears named, also the first time, when the panel's screen is built as it opens.
    void drawerOpenedByKeysFocusesItsFirstControl() {
        ButtonNamesFromTips::ensureInstalled();
        test::AccessibilityEvents heard;
        manager().togglePlugin(plugin_ids::calendar, true);
        auto& l = show(800, 600);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        // The navigation drawer that a first start at this width opens is closed first.
        if (l.leftController()->value() > 0) l.toggleLeft();
        QTRY_COMPARE(l.leftController()->value(), 0.0);
        auto* open = l.findChild<QAbstractButton*>("header_inspector_button");
        QVERIFY(open && open->isVisible());
        open->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(open->hasFocus());
        heard.clear();
        QTest::keyClick(open, Qt::Key_Space);
        auto* card = l.findChild<QWidget*>("inspector_panel_card");
        QTRY_VERIFY(card && card->isVisible() && card->isAncestorOf(QApplication::focusWidget()));
        QWidget* f = QApplication::focusWidget();
        QVERIFY2(f != card, "the card itself holds the keyboard");
        QVERIFY(f->isVisible() && f->width() > 0 && f->height() > 0);
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == f);
        QVERIFY(!heard.lastFocus()->name.trimmed().isEmpty());
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(e.object != card, "a reader heard the card");
    }

    // Opening the side panel by keys, and closing it with Escape, is heard once each: on the
    // panel's first control as it slides in, and back on the header's button as it slides out;
    // the keyboard makes no stop on the way while the panel moves.
    void drawerOpenedAndClosedByKeysIsHeardOnce_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("back");
        QTest::newRow("Return, zh") << "zh" << int(Qt::Key_Return) << "展开检查器";
        QTest::newRow("Space, en") << "en" << int(Qt::Key_Space) << "Show Inspector";
    }
    void drawerOpenedAndClosedByKeysIsHeardOnce() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(QString, back);
        ButtonNamesFromTips::ensureInstalled();
        EnterPressesButtons enter; // as the root window has it
        qApp->installEventFilter(&enter);
        c().read(localeProvider).setLocale(language);
        test::AccessibilityEvents heard;
        auto& l = show(800, 600);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        if (l.leftController()->value() > 0) l.toggleLeft();
        QTRY_COMPARE(l.leftController()->value(), 0.0);
        QTRY_VERIFY(!l.leftCard()->isVisible());
        QCoreApplication::processEvents(); // the keyboard settles after the navigation drawer has gone
        c().read(timeScaleProvider).setFactor(1); // the panel slides as it does on screen
        auto* open = l.findChild<QAbstractButton*>("header_inspector_button");
        QVERIFY(open && open->isVisible());
        open->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(open->hasFocus());
        const auto focusNames = [&] {
            QStringList out;
            for (const auto& e : heard.of(QAccessible::Focus))
                out << e.name;
            return out;
        };
        heard.clear();
        QTest::keyClick(open, Qt::Key(key));
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        auto* card = l.findChild<QWidget*>("inspector_panel_card");
        QWidget* first = QApplication::focusWidget();
        QVERIFY(first && card->isAncestorOf(first));
        const QString firstName = QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name);
        QTRY_COMPARE(focusNames(), QStringList{firstName});

        heard.clear();
        QTest::keyClick(first, Qt::Key_Escape);
        QTRY_COMPARE(l.rightController()->value(), 0.0);
        QTRY_VERIFY(open->hasFocus());
        QTRY_COMPARE(focusNames(), QStringList{back});
    }

    // Pinning an open side panel by keys keeps the keyboard on the pin, which a reader hears with
    // its new name; the panel docks beside the page and nothing else is heard.
    void pinningByKeysKeepsTheKeyboardOnThePin_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pinned");
        QTest::newRow("zh") << "zh" << "取消钉住 (恢复悬浮)";
        QTest::newRow("en") << "en" << "Unpin (Float)";
    }
    void pinningByKeysKeepsTheKeyboardOnThePin() {
        QFETCH(QString, language);
        QFETCH(QString, pinned);
        ButtonNamesFromTips::ensureInstalled();
        c().read(localeProvider).setLocale(language);
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        l.toggleRight();
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        QVERIFY(!l.rightPinned());
        auto* pin = l.findChild<QAbstractButton*>("inspector_pin_button");
        QVERIFY(pin && pin->isVisible());
        pin->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(pin->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(pin, Qt::Key_Space);
        QTRY_VERIFY(l.rightPinned());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), pin);
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(e.object == pin, qPrintable(e.name));
        QCOMPARE(QAccessible::queryAccessibleInterface(pin)->text(QAccessible::Name), pinned);
    }

    // The arrow keys on a button step to the next or previous control as Tab does; in an open
    // drawer they stay inside it, heard once on the control they reach.
    void arrowsOnADrawersButtonStayInside_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fromLast");
        QTest::newRow("Left from the first, zh") << "zh" << int(Qt::Key_Left) << false;
        QTest::newRow("Right from the last, en") << "en" << int(Qt::Key_Right) << true;
    }
    void arrowsOnADrawersButtonStayInside() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(bool, fromLast);
        ButtonNamesFromTips::ensureInstalled();
        c().read(localeProvider).setLocale(language);
        auto& l = show(800, 600);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        if (l.leftController()->value() > 0) l.toggleLeft();
        QTRY_VERIFY(!l.leftCard()->isVisible());
        QCoreApplication::processEvents();
        auto* open = l.findChild<QAbstractButton*>("header_inspector_button");
        open->setFocus(Qt::TabFocusReason);
        QTest::keyClick(open, Qt::Key_Space);
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        auto* card = l.findChild<QWidget*>("inspector_panel_card");
        QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
        // The panel's first control, or its last one (Shift+Tab from the first goes round).
        if (fromLast) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(card->isAncestorOf(QApplication::focusWidget()));
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        QVERIFY(button);
        test::AccessibilityEvents heard;
        QTest::keyClick(button, Qt::Key(key));
        QWidget* f = QApplication::focusWidget();
        QVERIFY2(f && card->isAncestorOf(f) && f != button, f ? qPrintable(f->objectName()) : "none");
        QCoreApplication::processEvents();
        QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
        QCOMPARE(heard.lastFocus()->object, f);
    }

    void headerTabOrderRunsLeftToRight() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QWidget* header = l.headerBar();
        auto* avatar = header->findChild<QWidget*>(QStringLiteral("header_avatar_button"));
        QVERIFY(avatar);
        avatar->setFocus(Qt::TabFocusReason);
        QList<int> xs{avatar->mapToGlobal(QPoint()).x()};
        QStringList names{avatar->objectName()};
        for (int i = 0; i < 10; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            if (!f || !header->isAncestorOf(f)) break;
            xs << f->mapToGlobal(QPoint()).x();
            names << f->objectName();
        }
        QVERIFY2(names.size() >= 3, qPrintable(names.join(' ')));
        QVERIFY2(std::is_sorted(xs.begin(), xs.end()), qPrintable(names.join(' ')));
    }

    void sidebarHeaderRunsLeftToRightAndF6GoesPastIt() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QVERIFY(l.leftPinned());
        auto* account = l.findChild<QWidget*>("sidebar_account_header");
        QVERIFY(account && account->isVisible());
        account->setFocus(Qt::TabFocusReason);
        QStringList names{account->objectName()};
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(names.join(' '),
                 QStringLiteral("sidebar_account_header sidebar_settings_btn sidebar_pin_button"));
        // F6 brings the keyboard to the sidebar's content, so Enter there leaves the pin alone.
        l.findChild<QWidget*>("todolist_rows")->setFocus();
        for (int i = 0; i < 3 && !l.leftCard()->isAncestorOf(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QWidget* f = QApplication::focusWidget();
        QVERIFY(f && l.leftCard()->isAncestorOf(f));
        QVERIFY2(!QStringList({"sidebar_account_header", "sidebar_settings_btn", "sidebar_pin_button"})
                      .contains(f->objectName()),
                 qPrintable(f->objectName()));
        QTest::keyClick(f, Qt::Key_Return);
        QVERIFY(l.leftPinned());
    }

    void f6MovesBetweenThePanes() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        // The inspector pinned beside the list (a drawer would keep the focus inside itself).
        l.toggleRight();
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        auto* pin = l.findChild<QAbstractButton*>("inspector_pin_button");
        QVERIFY(pin && pin->isVisible());
        QTest::mouseClick(pin, Qt::LeftButton);
        QTRY_VERIFY(l.rightPinned());
        const auto paneOf = [&]() -> QWidget* {
            QWidget* f = QApplication::focusWidget();
            for (QWidget* pane : {static_cast<QWidget*>(l.leftCard()), static_cast<QWidget*>(l.rightCard())})
                if (f && pane->isAncestorOf(f)) return pane;
            return nullptr;
        };
        const auto onTasks = [] {
            return QApplication::focusWidget() &&
                   QApplication::focusWidget()->objectName() == QStringLiteral("todolist_rows");
        };
        auto* tasks = l.findChild<QWidget*>("todolist_rows");
        QVERIFY(tasks);
        tasks->setFocus();
        // From the task list: the inspector, the sidebar, the task list again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(paneOf(), static_cast<QWidget*>(l.rightCard()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(paneOf(), static_cast<QWidget*>(l.leftCard()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_VERIFY(onTasks());
        // Shift+F6 goes back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE(paneOf(), static_cast<QWidget*>(l.leftCard()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QTRY_COMPARE(paneOf(), static_cast<QWidget*>(l.rightCard()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QTRY_VERIFY(onTasks());
    }

    void ctrlDigitsSwitchChannels_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("header");
        QTest::newRow("800x599 no header") << 800 << 599 << false;
        QTest::newRow("1099x599 no header") << 1099 << 599 << false;
        QTest::newRow("1200x700 header") << 1200 << 700 << true;
    }
    void ctrlDigitsSwitchChannels() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, header);
        auto& l = show(w, h);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QCOMPARE(l.headerBar()->isVisible(), header);
        l.handleBack(false); // a drawer open on a narrow window closes first
        auto* tasks = l.findChild<QWidget*>("todolist_rows");
        QVERIFY(tasks);
        tasks->setFocus();
        QTRY_VERIFY(tasks->hasFocus());
        const auto inPane = [&](const char* name) {
            auto* pane = l.findChild<QWidget*>(name);
            QWidget* f = QApplication::focusWidget();
            return pane && f && f->isVisible() && (pane == f || pane->isAncestorOf(f));
        };
        // Ctrl+2: the notes, with the keyboard in the notes pane.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, 1);
        QTRY_VERIFY(inPane("markdown_workspace"));
        // Ctrl+3: the dashboard; the keyboard leaves the notes, which are no longer shown.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, 2);
        QTRY_VERIFY(!inPane("markdown_workspace") && QApplication::focusWidget() &&
                    QApplication::focusWidget()->isVisible());
        // Ctrl+1: back to the task list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, 0);
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QStringLiteral("todolist_rows"));
    }

    // Switching channels by keys from a control of the channel shown: a reader hears the focus
    // arrive in the new channel's content only, with nothing on the way (a control of another
    // pane, the page going away, a row that is no longer there).
    void ctrlDigitSwitchIsHeardOnlyInTheNewChannel_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("focusFrom"); // the control holding the keyboard at the start
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("pane");
        QTest::newRow("a task row, Ctrl+3") << 0 << "todolist_rows" << int(Qt::Key_3) << 2 << "dashboard_view";
        QTest::newRow("the dashboard, Ctrl+1") << 2 << "dashboard_view" << int(Qt::Key_1) << 0 << "todolist_rows";
        QTest::newRow("a task row, Ctrl+2") << 0 << "todolist_rows" << int(Qt::Key_2) << 1 << "markdown_workspace";
    }
    void ctrlDigitSwitchIsHeardOnlyInTheNewChannel() {
        QFETCH(int, from);
        QFETCH(QString, focusFrom);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, pane);
        test::AccessibilityEvents heard;
        for (const char* title : {"first", "second", "third"})
            waitForTask(c().read(todoProvider).addTodo(QString::fromLatin1(title), {}));
        manager().switchChannel(from);
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QWidget* start = nullptr;
        QTRY_VERIFY((start = l.findChild<QWidget*>(focusFrom)) && start->isVisible());
        if (QWidget* first = firstFocusInside(start); first && start->focusPolicy() == Qt::NoFocus) start = first;
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(start->hasFocus());
        QCoreApplication::processEvents();
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, to);
        auto* target = l.findChild<QWidget*>(pane);
        QVERIFY(target);
        const auto inPane = [&](QObject* o) {
            auto* w = qobject_cast<QWidget*>(o);
            return w && w->isVisible() && (w == target || target->isAncestorOf(w));
        };
        QTRY_VERIFY(inPane(QApplication::focusWidget()));
        QTRY_VERIFY(heard.lastFocus() && inPane(heard.lastFocus()->object));
        QCoreApplication::processEvents();
        // (The window's activation may still tell the starting control again before the key acts.)
        QList<test::AccessibilityEvents::Event> focus = heard.of(QAccessible::Focus);
        while (!focus.isEmpty() && focus.first().object == start) focus.removeFirst();
        QVERIFY(!focus.isEmpty());
        for (const auto& e : focus) {
            QVERIFY2(inPane(e.object), qPrintable(QStringLiteral("heard outside the channel: ") + e.name));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.object);
            if (e.child >= 0) a = a ? a->child(e.child) : nullptr;
            QVERIFY2(a && a->isValid(), qPrintable(QStringLiteral("heard a control that is gone: ") + e.name));
        }
    }

    // A channel key pressed in a side panel takes the keyboard to the new channel's content, as
    // from any other pane; a reader hears it arrive there, once, and nothing of the panel.
    void channelKeysFromASidePanelAreHeardInTheNewChannel_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("right"); // the inspector, else the sidebar
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("drawer"); // a narrow window, where the panel is a drawer over the page
        QTest::newRow("zh, the sidebar, Ctrl+3")
            << "zh" << 0 << false << int(Qt::Key_3) << 2 << "dashboard_view" << false;
        QTest::newRow("en, the sidebar, Ctrl+1")
            << "en" << 2 << false << int(Qt::Key_1) << 0 << "todolist_rows" << false;
        QTest::newRow("zh, the inspector, Ctrl+1")
            << "zh" << 2 << true << int(Qt::Key_1) << 0 << "todolist_rows" << false;
        QTest::newRow("en, the inspector, Ctrl+3")
            << "en" << 0 << true << int(Qt::Key_3) << 2 << "dashboard_view" << false;
        QTest::newRow("zh, the sidebar's drawer, Ctrl+3")
            << "zh" << 0 << false << int(Qt::Key_3) << 2 << "dashboard_view" << true;
        QTest::newRow("en, the sidebar's drawer, Ctrl+1")
            << "en" << 2 << false << int(Qt::Key_1) << 0 << "todolist_rows" << true;
        QTest::newRow("zh, the inspector's drawer, Ctrl+1")
            << "zh" << 2 << true << int(Qt::Key_1) << 0 << "todolist_rows" << true;
        QTest::newRow("en, the inspector's drawer, Ctrl+3")
            << "en" << 0 << true << int(Qt::Key_3) << 2 << "dashboard_view" << true;
    }
    void channelKeysFromASidePanelAreHeardInTheNewChannel() {
        QFETCH(QString, language);
        QFETCH(int, from);
        QFETCH(bool, right);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, pane);
        QFETCH(bool, drawer);
        c().read(timeScaleProvider).setFactor(1); // the pages and drawers slide as on screen
        c().read(localeProvider).setLocale(language);
        for (const char* title : {"first", "second"})
            waitForTask(c().read(todoProvider).addTodo(QString::fromLatin1(title), {}));
        manager().switchChannel(from);
        auto& l = show(drawer ? 800 : 1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        QWidget* panel = right ? static_cast<QWidget*>(l.rightCard()) : static_cast<QWidget*>(l.leftCard());
        if (drawer) {
            l.handleBack(false); // a drawer open at the start closes first
            QTRY_VERIFY(!panel->isVisible());
            l.focusWorkspace();
            right ? l.toggleRight() : l.toggleLeft();
            QTRY_COMPARE((right ? l.rightController() : l.leftController())->value(), 1.0);
            QVERIFY(!l.leftCardInMainRow());
        } else if (right) {
            l.toggleRight();
            QTRY_COMPARE(l.rightController()->value(), 1.0);
            auto* pin = l.findChild<QAbstractButton*>("inspector_pin_button");
            QVERIFY(pin && pin->isVisible());
            QTest::mouseClick(pin, Qt::LeftButton);
            QTRY_VERIFY(l.rightPinned());
        }
        QVERIFY(panel->isVisible());
        if (!drawer) {
            l.focusWorkspace();
            QTRY_VERIFY(QApplication::focusWidget() && !panel->isAncestorOf(QApplication::focusWidget()));
            for (int i = 0; i < 3 && !panel->isAncestorOf(QApplication::focusWidget()); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        }
        QTRY_VERIFY(QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget()));
        test::AccessibilityEvents heard;
        for (qsizetype told = -1; told != heard.events().size();) {
            told = heard.events().size();
            QTest::qWait(40);
        }
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, to);
        const auto inPane = [&](const QObject* o) {
            auto* target = l.findChild<QWidget*>(pane);
            auto* w = qobject_cast<const QWidget*>(o);
            return w && target && w->isVisible() && (w == target || target->isAncestorOf(w));
        };
        QTRY_VERIFY(inPane(QApplication::focusWidget()));
        QTRY_VERIFY(heard.lastFocus() && inPane(heard.lastFocus()->object));
        if (drawer) QTRY_VERIFY(!panel->isVisible());
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Heard in the new channel only, each control once (a list is heard with its current row).
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus)) {
            const QString told = (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
            QVERIFY2(inPane(e.object) && !said.contains(told), qPrintable(said.join(", ") + " | " + told));
            said << told;
        }
        QAccessibleInterface* focused = heard.lastFocusInterface();
        QVERIFY(focused && focused->state().focused);
        QVERIFY(!focused->text(QAccessible::Name).isEmpty());
    }

    // A channel key is heard once, on the control of the new channel that takes the keyboard; the
    // page left behind passes nothing on to a control of another pane on its way out.
    void channelKeysAreHeardOnceWhereTheKeyboardLands_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("pane");
        QTest::newRow("Ctrl+2 from the tasks") << 0 << int(Qt::Key_2) << "markdown_workspace";
        QTest::newRow("Ctrl+3 from the tasks") << 0 << int(Qt::Key_3) << "dashboard_view";
        QTest::newRow("Ctrl+3 from the notes") << 1 << int(Qt::Key_3) << "dashboard_view";
    }
    void channelKeysAreHeardOnceWhereTheKeyboardLands() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(QString, pane);
        c().read(timeScaleProvider).setFactor(1); // the pages slide past each other as on screen
        test::AccessibilityEvents heard;
        manager().switchChannel(from);
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        l.focusWorkspace();
        QTRY_VERIFY(QApplication::focusWidget() && l.findChild<QWidget*>("workspace_page_holder") &&
                    QApplication::focusWidget()->isVisible());
        // What the start tells has been told: nothing more comes over a few turns of the loop.
        for (qsizetype told = -1; told != heard.events().size();) {
            told = heard.events().size();
            QTest::qWait(40);
        }
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        const auto inPane = [&](const QObject* o) {
            auto* target = l.findChild<QWidget*>(pane);
            auto* w = qobject_cast<const QWidget*>(o);
            return w && target && w->isVisible() && (w == target || target->isAncestorOf(w));
        };
        QTRY_VERIFY(inPane(QApplication::focusWidget()));
        QTRY_VERIFY(!c().read(workspacePageControllerProvider).isAnimating());
        QTest::qWait(20);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
        QVERIFY2(said.size() == 1, qPrintable(said.join(", ")));
        QVERIFY2(inPane(heard.lastFocus()->object), qPrintable(said.join(", ")));
        QVERIFY(heard.lastFocusInterface()->state().focused);
    }

    // A note in read mode by keys: Ctrl+E puts the keyboard on its text, heard as a document named
    // after the note whose text a reader can read; Tab then walks its links (heard as links named
    // by their words) and to-do boxes, also across the pieces the note is rendered in (pictures cut
    // it, a long note is built in parts), and leaves it after the last; Shift+Tab from the stop after
    // it walks them back to the text, and leaves it before.
    void readNoteByTabHearsTheDocumentItsLinksAndBoxes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("pieces");
        const QByteArray links = "See the [alpha site](https://a.example/x).\n\n";
        const QByteArray boxes = "- [ ] one\n- [x] two\n\n";
        const QByteArray last = "Then [beta](https://b.example).\n";
        QByteArray filler;
        for (int i = 0; i < 120; ++i)
            filler += "Filler paragraph " + QByteArray::number(i) + ".\n\n";
        const QList<QPair<const char*, QPair<QByteArray, bool>>> notes{
            {"one piece", {"# Plan\n\nIntro text.\n\n" + links + boxes + "```\ncode\n```\n\n" + last, false}},
            {"cut by pictures",
             {"# Plan\n\nIntro text.\n\n" + links + "![p](missing.png)\n\n" + boxes + "![q](missing.png)\n\n" + last,
              true}},
            {"long, built in parts", {"# Plan\n\nIntro text.\n\n" + links + filler + boxes + filler + last, true}},
        };
        for (const QString language : {"zh", "en"})
            for (const auto& [name, note] : notes)
                QTest::addRow("%s, %s", qPrintable(language), name) << language << note.first << note.second;
    }
    void readNoteByTabHearsTheDocumentItsLinksAndBoxes() {
        QFETCH(QString, language);
        QFETCH(QByteArray, text);
        QFETCH(bool, pieces);
        c().read(localeProvider).setLocale(language);
        test::AccessibilityEvents heard;
        auto& l = show(1200);
        MarkdownWorkspaceWidget* pane = openNote(l, "walk.md", text);
        QVERIFY(pane);
        pane->blockEditorState()->focusFirstBlock();
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName().startsWith("pellum_block_input_"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
        QTRY_COMPARE(pane->effectiveMode(), MarkdownEditorMode::read);
        KalmoMarkdownView* view = pane->markdownView();
        const QString note = view->accessibleName();
        QVERIFY(!note.isEmpty());

        const auto inView = [view] {
            QWidget* f = QApplication::focusWidget();
            return f && view->isAncestorOf(f);
        };
        const auto selected = [] {
            auto* piece = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
            if (!piece || !piece->textCursor().hasSelection()) return QString();
            QTextCursor inside(piece->textCursor());
            inside.setPosition(inside.selectionStart() + 1);
            return inside.charFormat().anchorHref();
        };
        // What a reader hears last, and how often it heard a link or box on the way.
        struct Stop {
            QString anchor;
            QAccessible::Role role;
            QString name;
        };
        const AppStrings strings(language == "zh");
        const QList<Stop> stops{{"", QAccessible::Document, note},
                                {kMarkdownLinkAnchorPrefix + "0", QAccessible::Link, "alpha site"},
                                {kMarkdownTaskAnchorPrefix + "0", QAccessible::CheckBox, strings.todoBoxName("one")},
                                {kMarkdownTaskAnchorPrefix + "1", QAccessible::CheckBox, strings.todoBoxName("two")},
                                {kMarkdownLinkAnchorPrefix + "1", QAccessible::Link, "beta"}};
        const auto isHeardAt = [&](const Stop& stop) {
            QAccessibleInterface* a = heard.lastFocusInterface();
            return inView() && selected() == stop.anchor && a && a->role() == stop.role &&
                   a->text(QAccessible::Name) == stop.name;
        };
        // Everything the reader was told took the focus since the key: only the stop reached, once
        // (never the piece of text holding it first, when the keyboard crossed into another piece).
        const auto heardFocus = [&] {
            QCoreApplication::processEvents();
            QStringList said;
            for (const auto& e : heard.of(QAccessible::Focus)) {
                QAccessibleInterface* a = e.object ? QAccessible::queryAccessibleInterface(e.object) : nullptr;
                if (a && e.child >= 0) a = a->child(e.child);
                said << (a ? QString::number(int(a->role())) : QString("?")) + " " + e.name;
            }
            return said;
        };
        // The keyboard left the note for a control heard once, by its name.
        const auto heardAsNamedControl = [&](QWidget* w) {
            QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            if (!a || a->text(QAccessible::Name).isEmpty()) return false;
            return heardFocus() == QStringList{QString::number(int(a->role())) + " " + a->text(QAccessible::Name)};
        };
        const auto told = [](const Stop& stop) {
            return QStringList{QString::number(int(stop.role)) + " " + stop.name};
        };

        // The text: a document named after the note, its words readable.
        QTRY_VERIFY(isHeardAt(stops.first()));
        QAccessibleTextInterface* words = heard.lastFocusInterface()->textInterface();
        QVERIFY(words);
        QVERIFY(words->text(0, words->characterCount()).contains("Intro text."));
        QVERIFY(heard.lastFocusInterface()->state().focused);

        for (int i = 1; i < stops.size(); ++i) {
            heard.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY2(isHeardAt(stops[i]), qPrintable(stops[i].anchor));
            const QStringList said = heardFocus();
            QVERIFY2(said == told(stops[i]), qPrintable(stops[i].anchor + ": " + said.join(" | ")));
        }
        if (pieces) QVERIFY(view->findChildren<MarkdownTextSegment*>().size() > 1);
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(!inView());
        QWidget* after = QApplication::focusWidget();
        QVERIFY2(heardAsNamedControl(after), qPrintable(heardFocus().join(" | ")));

        for (int i = int(stops.size()) - 1; i >= 0; --i) {
            heard.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
            QTRY_VERIFY2(isHeardAt(stops[i]), qPrintable(stops[i].anchor));
            const QStringList said = heardFocus();
            QVERIFY2(said == told(stops[i]), qPrintable(stops[i].anchor + ": " + said.join(" | ")));
        }
        // Out before the text: the last control of the note's header above it (never the pane
        // the text scrolls in, which a reader hears as an unnamed filler).
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(!inView());
        QWidget* before = QApplication::focusWidget();
        QVERIFY2(heardAsNamedControl(before), qPrintable(before->objectName() + ": " + heardFocus().join(" | ")));
        auto* header = pane->findChild<QWidget*>("markdown_header");
        QVERIFY(header && header->isAncestorOf(before));
        // And Tab from there comes back to the text first.
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(isHeardAt(stops.first()));
        QCOMPARE(heardFocus(), told(stops.first()));
        QVERIFY(after != QApplication::focusWidget());
    }

    // The keyboard entering the note's editor from outside is heard once, on the block field the
    // caret goes to, never on the editor around the blocks first.
    void enteringTheNoteEditorIsHeardOnceOnItsBlock_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("F6 from the sidebar") << int(Qt::Key_F6);
        QTest::newRow("Tab from the note's header") << int(Qt::Key_Tab);
        QTest::newRow("Shift+Tab from the toolbar") << int(Qt::Key_Backtab);
    }
    void enteringTheNoteEditorIsHeardOnceOnItsBlock() {
        QFETCH(int, key);
        test::AccessibilityEvents heard;
        auto& l = show(1200);
        MarkdownWorkspaceWidget* pane = openNoteN(l);
        QVERIFY(pane);
        const auto inBlock = [] {
            QWidget* f = QApplication::focusWidget();
            return f && f->objectName().startsWith(QStringLiteral("pellum_block_input_"));
        };
        // Start next to the editor: on the stop before it, after it, or in the sidebar.
        pane->blockEditorState()->focusFirstBlock();
        QTRY_VERIFY(inBlock());
        if (key == Qt::Key_F6) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
            QTRY_VERIFY(!pane->isAncestorOf(QApplication::focusWidget()));
        } else {
            // Ctrl+Tab leaves a block (Tab indents it).
            QTest::keyClick(QApplication::focusWidget(), key == Qt::Key_Tab ? Qt::Key_Backtab : Qt::Key_Tab,
                            Qt::ControlModifier);
            QTRY_VERIFY(!inBlock());
        }
        QCoreApplication::processEvents();
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), key == Qt::Key_F6 ? Qt::Key_F6 : Qt::Key(key));
        QTRY_VERIFY(inBlock());
        QTest::qWait(20);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
        QCOMPARE(said.size(), 1);
        QCOMPARE(heard.lastFocus()->object, QApplication::focusWidget());
    }

    void tabWalksThePanesInReadingOrder() {
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        l.toggleRight();
        QTRY_COMPARE(l.rightController()->value(), 1.0);
        QTest::mouseClick(l.findChild<QAbstractButton*>("inspector_pin_button"), Qt::LeftButton);
        QTRY_VERIFY(l.rightPinned());
        QWidget* tasks = l.findChild<QWidget*>("todolist_rows");
        QWidget* workspace = tasks ? tasks->parentWidget() : nullptr;
        while (workspace && workspace->parentWidget() != &l)
            workspace = workspace->parentWidget();
        QVERIFY(tasks && workspace);
        // The panes a stop belongs to, in the order Tab reaches them from the header.
        const QList<QPair<QString, QWidget*>> panes{{"header", l.headerBar()},
                                                    {"sidebar", l.leftCard()},
                                                    {"workspace", workspace},
                                                    {"inspector", l.rightCard()},
                                                    {"dock", l.findChild<QWidget*>("pellum_ai_bottom_bar")}};
        const auto paneOf = [&](QWidget* f) {
            for (const auto& [name, pane] : panes)
                if (f && pane && (pane == f || pane->isAncestorOf(f))) return name;
            return QStringLiteral("?");
        };
        l.findChild<QWidget*>("header_avatar_button")->setFocus(Qt::TabFocusReason);
        QStringList visited{"header"};
        int toTasks = -1;
        for (int i = 1; i <= 60 && visited.size() < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            if (f == tasks && toTasks < 0) toTasks = i;
            if (paneOf(f) != visited.last()) visited << paneOf(f);
        }
        // Each pane once, its header before its content, then round to the header again.
        QCOMPARE(visited, (QStringList{"header", "sidebar", "workspace", "inspector", "dock", "header"}));
        // The task list's rows come right after the list's own header, a few keys from the start.
        QVERIFY2(toTasks > 0 && toTasks <= 20, qPrintable(QString::number(toTasks)));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("header_avatar_button"));
        // Shift+Tab walks back out of the header into the dock bar.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(paneOf(QApplication::focusWidget()), QStringLiteral("dock"));
    }

    void everyTabStopIsAControl_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("tasks and inspector") << QStringLiteral("tasks");
        QTest::newRow("notes home") << QStringLiteral("notes home");
        QTest::newRow("open note") << QStringLiteral("note");
        QTest::newRow("dashboard") << QStringLiteral("dashboard");
    }
    void everyTabStopIsAControl() {
        QFETCH(QString, screen);
        QFile note(env->workspace.filePath(QStringLiteral("plan.md")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("# Plan\n\nFirst paragraph.\n\n```js\nlet x = 1\n```\n");
        note.close();
        // A folder with a note, so the notes home shows its folder chips.
        QVERIFY(QDir(env->workspace.path()).mkpath(QStringLiteral("work")));
        QFile inFolder(env->workspace.filePath(QStringLiteral("work/todo.md")));
        QVERIFY(inFolder.open(QIODevice::WriteOnly));
        inFolder.close();
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        if (screen == QLatin1String("tasks")) {
            l.toggleRight();
            QTRY_COMPARE(l.rightController()->value(), 1.0);
        } else if (screen == QLatin1String("dashboard")) {
            manager().switchChannel(2);
            QCoreApplication::processEvents();
        } else {
            manager().switchChannel(1);
            auto& md = c().read(markdownProvider);
            waitForTask(md.ensureInitialized());
            if (screen == QLatin1String("note")) {
                waitForTask(md.setActiveFile(NoteFile{note.fileName(), {}, QStringLiteral("plan.md")}));
                QTRY_VERIFY(l.findChild<QWidget*>("markdown_status_bar") &&
                            l.findChild<QWidget*>("markdown_status_bar")->isVisible());
            } else {
                QTRY_VERIFY(l.findChild<QWidget*>("markdown_home") &&
                            l.findChild<QWidget*>("markdown_home")->isVisible());
            }
        }
        l.headerBar()->setFocus();
        QStringList bare;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f && f->isVisible());
            // A stop that is only a frame around other controls shows no ring and does nothing.
            const QByteArray cls = f->metaObject()->className();
            // (A control drawn on a plain frame names itself for assistive tools.)
            if (f == &l || (cls == "QFrame" && f->accessibleName().isEmpty()) || cls == "QLabel" || cls == "QScrollArea" ||
                cls == "kv::SlotLayout" || cls == "kv::HeaderBar" || cls == "kv::PanelCard")
                bare << (f->objectName().isEmpty() ? QString::fromLatin1(cls) : f->objectName());
        }
        bare.removeDuplicates();
        QVERIFY2(bare.isEmpty(), qPrintable(bare.join(", ")));
    }

    void recentNotesScrollClearOfTheDockBar_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("wide") << 1200 << 700;
        QTest::newRow("narrow, short") << 560 << 560;
    }
    void recentNotesScrollClearOfTheDockBar() {
        QFETCH(int, width);
        QFETCH(int, height);
        for (int i = 0; i < 20; ++i) {
            QFile f(env->workspace.filePath(QStringLiteral("note %1.md").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("text");
        }
        auto& l = show(width, height);
        manager().switchChannel(1);
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        QTRY_VERIFY(l.findChild<QWidget*>("markdown_home") &&
                    l.findChild<QWidget*>("markdown_home")->isVisible());
        auto* toggle = l.findChild<QAbstractButton*>("markdown_home_toggle");
        QTRY_VERIFY(toggle && toggle->isVisible());
        toggle->click(); // every recent note
        auto* scroll = l.findChild<QScrollArea*>("markdown_home_scroll");
        QVERIFY(scroll);
        QCoreApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QWidget* bar = l.findChild<QWidget*>("pellum_ai_bottom_bar");
        QVERIFY(bar && bar->isVisible());
        QWidget* last = nullptr;
        for (QWidget* row : l.findChildren<QWidget*>("markdown_home_recent_row"))
            if (row->isVisible() && (!last || row->mapTo(&l, QPoint()).y() > last->mapTo(&l, QPoint()).y()))
                last = row;
        QVERIFY(last);
        const int rowBottom = last->mapTo(&l, QPoint(0, last->height())).y();
        QVERIFY2(rowBottom <= bar->y(), qPrintable(QStringLiteral("%1 > %2").arg(rowBottom).arg(bar->y())));
    }

    void openingANoteClosesTheLeftDrawer() {
        QFile f(env->workspace.filePath("a.md"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        auto& l = show(800);
        QCOMPARE(l.leftController()->value(), 1.0);
        auto& md = c().read(markdownProvider);
        waitForTask(md.ensureInitialized());
        waitForTask(md.setActiveFile(NoteFile{f.fileName(), {}, "a.md"}));
        QCOMPARE(l.leftController()->value(), 0.0);
    }

    void headerHidesEntryPluginsAndSpacesTheOthers_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("gap");
        QTest::newRow("599") << 599 << 4;
        QTest::newRow("600") << 600 << 6;
        QTest::newRow("1024") << 1024 << 8;
    }
    void headerHidesEntryPluginsAndSpacesTheOthers() {
        QFETCH(int, w);
        QFETCH(int, gap);
        manager().installPlugins({std::make_shared<BuiltInPlugin>(ids::settingsEntry),
                                  headerPlugin("store.h1"), headerPlugin("store.h2")});
        auto& l = show(w);
        HeaderBar* header = l.headerBar();
        QVERIFY(manager().state().isEnabled(ids::storeEntry));
        QCOMPARE(header->trailingIds(), (QStringList{"store.h1", "store.h2"}));
        QCOMPARE(header->centreIds(), QStringList{ids::modeSwitcher});
        QVERIFY(!header->pluginWidget(ids::storeEntry) && !header->pluginWidget(ids::settingsEntry));
        QWidget* a = header->pluginWidget("store.h1");
        QWidget* b = header->pluginWidget("store.h2");
        QCOMPARE(b->geometry().left() - a->geometry().right() - 1, gap);
        QCOMPARE(b->geometry().right() + 1, header->width() - 48);
    }

    void capsuleSettingHidesTheCentreGroup() {
        auto& l = show(1200);
        QCOMPARE(l.headerBar()->centreIds(), QStringList{ids::modeSwitcher});
        QWidget* switcher = l.headerBar()->pluginWidget(ids::modeSwitcher);
        QVERIFY(switcher);
        // The header follows the panel animation without rebuilding plugin screens.
        l.toggleLeft();
        l.toggleLeft();
        QCOMPARE(l.headerBar()->pluginWidget(ids::modeSwitcher), switcher);
    }

    void avatarAndAccountTileFollowTheSyncState() {
        auto& l = show(1200);
        auto* avatar = l.findChild<HeaderAvatarButton*>("header_avatar_button");
        auto* tile = l.findChild<SidebarAccountHeader*>("sidebar_account_header");
        QVERIFY(avatar && tile);
        QCOMPARE(avatar->letter(), QString());
        QCOMPARE(tile->title(), QString("登录 / 注册"));
        QCOMPARE(tile->subtitle(), QString("开启跨设备实时同步"));
        QCOMPARE(avatar->toolTip(), QString("收起侧边栏"));
        c().read(localeProvider).setLocale("en");
        QCOMPARE(tile->title(), QString("Sign In / Register"));
        QCOMPARE(tile->subtitle(), QString("Enable Cloud Sync"));
        QCOMPARE(avatar->toolTip(), QString("Hide Sidebar"));

        SyncState s;
        s.isLoggedIn = true;
        s.hasPasscode = true;
        s.email = "bob@x.org";
        sync->set(s);
        QCOMPARE(avatar->letter(), QString("B"));
        QCOMPARE(tile->title(), QString("bob@x.org"));
        QCOMPARE(tile->subtitle(), QString("E2EE Cloud Synced"));
        s.isSyncing = true;
        sync->set(s);
        QCOMPARE(tile->subtitle(), QString("Syncing..."));

        // The avatar toggles the navigation panel.
        QTest::mouseClick(avatar, Qt::LeftButton);
        QCOMPARE(l.leftController()->value(), 0.0);
        QCOMPARE(avatar->toolTip(), QString("Show Sidebar"));
        QVERIFY(!l.leftCard()->isVisible()); // a docked panel vanishes at 0
    }

    void accountTileAsksForAMissingPasscode() {
        auto& l = show(1200);
        auto* tile = l.findChild<SidebarAccountHeader*>("sidebar_account_header");
        QVERIFY(tile);
        SyncState s;
        s.isLoggedIn = true;
        s.email = "bob@x.org";
        sync->set(s); // signed in, no passcode: nothing can sync
        auto* subtitle = tile->findChild<QLabel*>("sidebar_account_subtitle");
        QCOMPARE(subtitle->text(), QString("需要设置加密口令"));
        c().read(localeProvider).setLocale("en");
        QCOMPARE(subtitle->text(), QString("Passcode needed"));
        s.isSyncing = true; // signing in or out: still not a sync of data
        sync->set(s);
        QCOMPARE(subtitle->text(), QString("Passcode needed"));
        s.isSyncing = false;
        sync->set(s);

        // The status dots at the tile's badge and at the header's avatar are grey, and so is the
        // subtitle.
        const QColor green(0x22, 0xC5, 0x5E);
        auto* avatar = l.findChild<HeaderAvatarButton*>("header_avatar_button");
        const auto pixel = [](QWidget* w, QPointF at) {
            const QImage image = w->grab().toImage();
            return image.pixelColor((at * image.devicePixelRatio()).toPoint());
        };
        const auto dots = [&] {
            return QList<QColor>{pixel(tile, {8 + 34 - 4, (tile->height() - 34) / 2.0 + 34 - 4}),
                                 pixel(avatar, {30.5, 30.5})};
        };
        for (const QColor& grey : dots())
            QVERIFY2(qAbs(grey.red() - grey.green()) < 24 && qAbs(grey.green() - grey.blue()) < 24,
                     qPrintable(grey.name()));
        QVERIFY(!subtitle->styleSheet().contains(green.name(), Qt::CaseInsensitive));
        s.hasPasscode = true;
        sync->set(s);
        QCOMPARE(subtitle->text(), QString("E2EE Cloud Synced"));
        QCOMPARE(dots(), (QList<QColor>{green, green}));
        QVERIFY(subtitle->styleSheet().contains(green.name(), Qt::CaseInsensitive));

        // A tap opens the account dialog on its passcode page.
        s.hasPasscode = false;
        sync->set(s);
        QTest::mouseClick(tile, Qt::LeftButton);
        SyncSettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = l.window()->findChild<SyncSettingsDialog*>("sync_settings_dialog")));
        QCOMPARE(dialog->currentPage(), SyncSettingsDialog::Page::passcode);
        QVERIFY(dialog->findChild<QWidget*>("sync_passcode_field")->isVisible());
        dialog->reject();
        QTRY_VERIFY(!l.window()->findChild<QWidget*>("sync_settings_barrier"));
    }

    void accountTileAndAvatarSayWhenSyncHasNotGoneThrough_data() {
        QTest::addColumn<bool>("kindFailed");
        QTest::addColumn<bool>("sendOverdue");
        QTest::addColumn<bool>("syncing");
        QTest::newRow("a kind failed") << true << false << false;
        QTest::newRow("a kind failed, retrying now") << true << false << true;
        QTest::newRow("a send waited longer than a poll") << false << true << false;
    }
    void accountTileAndAvatarSayWhenSyncHasNotGoneThrough() {
        QFETCH(bool, kindFailed);
        QFETCH(bool, sendOverdue);
        QFETCH(bool, syncing);
        auto& l = show(1200);
        auto* tile = l.findChild<SidebarAccountHeader*>("sidebar_account_header");
        auto* avatar = l.findChild<HeaderAvatarButton*>("header_avatar_button");
        QVERIFY(tile && avatar);
        auto* subtitle = tile->findChild<QLabel*>("sidebar_account_subtitle");
        const auto pixel = [](QWidget* w, QPointF at) {
            const QImage image = w->grab().toImage();
            return image.pixelColor((at * image.devicePixelRatio()).toPoint());
        };
        const auto dots = [&] {
            return QList<QColor>{pixel(tile, {8 + 34 - 4, (tile->height() - 34) / 2.0 + 34 - 4}),
                                 pixel(avatar, {30.5, 30.5})};
        };
        const QColor green(0x22, 0xC5, 0x5E);
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        s.email = "bob@x.org";
        s.isSyncing = syncing;
        if (kindFailed) {
            s.failedKinds.insert("todos", "拉取远端待办失败");
            s.lastFailure = "部分插件同步受阻: 拉取远端待办失败";
        }
        s.sendOverdue = sendOverdue;
        sync->set(s);
        QCOMPARE(subtitle->text(), QString("同步未完成，稍后自动重试"));
        c().read(localeProvider).setLocale("en");
        QCOMPARE(subtitle->text(), QString("Not synced yet, retrying"));
        // Orange: much more red than blue, and not the green of a synced account.
        for (const QColor& dot : dots())
            QVERIFY2(dot.red() > 200 && dot.blue() < 80 && dot.green() < 180, qPrintable(dot.name()));
        QVERIFY(subtitle->styleSheet().contains(tile->statusColor().name(), Qt::CaseInsensitive));

        s = SyncState{};
        s.isLoggedIn = s.hasPasscode = true;
        s.email = "bob@x.org";
        sync->set(s);
        QCOMPARE(subtitle->text(), QString("E2EE Cloud Synced"));
        QCOMPARE(dots(), (QList<QColor>{green, green}));
    }

    void pointerReachesTheControlsUnderTheLayers() {
        auto& l = show(1200);
        for (const char* key :
             {"header_avatar_button", "header_inspector_button", "bottom_bar_voice_btn", "sidebar_settings_btn"}) {
            auto* w = l.findChild<QWidget*>(key);
            QVERIFY2(w, key);
            const QPoint at = w->mapTo(&l, w->rect().center());
            QWidget* hit = l.childAt(at);
            QVERIFY2(hit == w || w->isAncestorOf(hit), key);
        }
        // A closed drawer's edge zone takes a drag from the window edge.
        l.findChild<QAbstractButton*>("sidebar_pin_button")->click(); // now an open drawer
        l.leftController()->setValue(0);
        auto* edge = l.findChild<QWidget*>("slot_layout_left_edge");
        QVERIFY(edge && edge->isVisible());
        QCOMPARE(l.childAt(QPoint(5, 300)), edge);
        QTest::mousePress(edge, Qt::LeftButton, {}, QPoint(5, 200));
        QTest::mouseMove(edge, QPoint(60, 200));
        QTest::mouseMove(edge, QPoint(150, 200));
        QVERIFY(l.leftController()->value() > 0.25);
        QTest::mouseRelease(edge, Qt::LeftButton, {}, QPoint(150, 200));
        QCOMPARE(l.leftController()->value(), 1.0);
        // A tap on the scrim closes it.
        QCOMPARE(l.childAt(QPoint(900, 400)), l.scrim());
        QTest::mouseClick(l.scrim(), Qt::LeftButton, {}, QPoint(600, 300));
        QCOMPARE(l.leftController()->value(), 0.0);
    }

    void panelsAnimateInRealTime() {
        c().read(timeScaleProvider).setFactor(1);
        auto& l = show(900);
        QCOMPARE(l.leftController()->value(), 1.0);
        QTest::mouseClick(l.findChild<QWidget*>("header_avatar_button"), Qt::LeftButton);
        QVERIFY(l.leftController()->isAnimating());
        QTRY_COMPARE(l.leftController()->value(), 0.0);
        QVERIFY(!l.leftCard()->isVisible());
    }

    void windowClicksReachTheHeader() {
        KalmoVessaApp app(c(), true);
        app.resize(900, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* home = qobject_cast<HomeScreen*>(app.navigator()->currentWidget());
        SlotLayout* l = home->slotLayout();
        QCOMPARE(l->leftController()->value(), 1.0);
        auto* avatar = home->findChild<QWidget*>("header_avatar_button");
        const QPoint at = avatar->mapTo(&app, avatar->rect().center());
        QWidget* hit = QApplication::widgetAt(app.mapToGlobal(at));
        QVERIFY2(hit == avatar,
                 hit ? qPrintable(hit->objectName() + " " + hit->metaObject()->className()) : "none");
        QTest::mouseClick(app.windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(l->leftController()->value(), 0.0);
    }

    void draggingAnOpenDrawerClosesIt() {
        auto& l = show(800);
        QCOMPARE(l.leftController()->value(), 1.0);
        // A leftward drag on the sidebar is the drawer's: it reaches the screen-wide detector.
        QWidget* content = l.leftCard()->findChild<QWidget*>("system_nav");
        QVERIFY(content);
        const QPoint start = content->rect().center();
        QTest::mousePress(content, Qt::LeftButton, {}, start);
        QTest::mouseMove(content, start - QPoint(30, 0));
        QTest::mouseMove(content, start - QPoint(200, 0));
        QVERIFY(l.leftController()->value() < 0.5);
        QTest::mouseRelease(content, Qt::LeftButton, {}, start - QPoint(200, 0));
        QCOMPARE(l.leftController()->value(), 0.0);
    }

    void settingsButtonOpensTheSettingsPage() {
        KalmoVessaApp app(c(), true);
        app.resize(1200, 700);
        app.show();
        auto* button = app.findChild<QAbstractButton*>("sidebar_settings_btn");
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QString("设置"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(app.navigator()->count(), 2);
        auto* back = app.findChild<QAbstractButton*>("settings_page_back_btn");
        QVERIFY(back);
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(app.navigator()->count(), 1);
        QVERIFY(qobject_cast<HomeScreen*>(app.navigator()->currentWidget()));
    }

    void settingsPageIsReachedAndLeftWithEnter() {
        // Keyboard only: Enter presses the focused button outside dialogs too.
        KalmoVessaApp app(c(), true);
        app.resize(1200, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        auto* button = app.findChild<QAbstractButton*>("sidebar_settings_btn");
        QVERIFY(button);
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(app.navigator()->count(), 2);
        auto* back = app.findChild<QAbstractButton*>("settings_page_back_btn");
        QVERIFY(back);
        back->setFocus();
        QTRY_VERIFY(back->hasFocus());
        QTest::keyClick(back, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(app.navigator()->count(), 1);
    }

    void leavingTheSettingsPageWithEscapeReturnsTheKeyboard_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("lands"); // the control that has the keyboard afterwards
        QTest::newRow("sidebar gear, docked") << 1200 << 0 << "sidebar_settings_btn"
                                              << "sidebar_settings_btn";
        // The drawer closed behind the page, with its gear: the keyboard goes to the content of
        // the screen below.
        QTest::newRow("sidebar gear, drawer") << 800 << 0 << "sidebar_settings_btn" << "todolist_rows";
        QTest::newRow("dashboard gear") << 1200 << 2 << "dashboard_settings_btn"
                                        << "dashboard_settings_btn";
        QTest::newRow("dock bar gear") << 1200 << 2 << "bottom_bar_quick_action"
                                       << "bottom_bar_quick_action";
    }
    void leavingTheSettingsPageWithEscapeReturnsTheKeyboard() {
        QFETCH(int, width);
        QFETCH(int, channel);
        QFETCH(QString, opener);
        QFETCH(QString, lands);
        KalmoVessaApp app(c(), true);
        app.resize(width, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        manager().switchChannel(channel);
        QAbstractButton* button = nullptr;
        QTRY_VERIFY((button = app.findChild<QAbstractButton*>(opener)) && button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(app.navigator()->count(), 2);
        QTRY_VERIFY(app.findChild<QWidget*>("settings_page")->isAncestorOf(QApplication::focusWidget()));
        test::AccessibilityEvents heard;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(app.navigator()->count(), 1);
        // The keyboard lands where it was before, on a visible control of the home screen.
        QTRY_VERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == lands,
                     QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                                 : "none");
        QVERIFY(QApplication::focusWidget()->isVisible());
        // and goes there directly: once the drawers and the screen have settled, a reader has heard
        // that control alone (no stop on the way, nothing after).
        auto* layout = app.findChild<SlotLayout*>();
        QTRY_VERIFY(!layout->leftController()->isAnimating() && !layout->rightController()->isAnimating());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // (a list is heard with its current row: one control)
        QStringList focused;
        for (const auto& e : heard.of(QAccessible::Focus)) {
            const QString who = e.object ? e.object->objectName() : QStringLiteral("(gone) ") + e.name;
            if (focused.isEmpty() || focused.last() != who) focused << who;
        }
        QCOMPARE(focused, QStringList{lands});
    }

    void tabFollowsTheReadingOrder_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("start");     // a stop above the region walked
        QTest::addColumn<QStringList>("order"); // stops as they stand from the top down
        QTest::newRow("sidebar: search and new view above the cards")
            << 0 << "sidebar_settings_btn"
            << QStringList{"nav_search_toggle_btn", "nav_add_view_btn",
                           QStringLiteral("smart_view_card_") + TodoViewModel::kTodayId};
        QTest::newRow("notes home: decorate at the top, then the title and the motto")
            << 1 << "markdown_home_decor_btn"
            << QStringList{"markdown_home_decor_btn", "markdown_home_title_btn", "markdown_home_motto_btn"};
    }
    void tabFollowsTheReadingOrder() {
        QFETCH(int, channel);
        QFETCH(QString, start);
        QFETCH(QStringList, order);
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        manager().switchChannel(channel);
        QWidget* from = nullptr;
        QTRY_VERIFY((from = l.findChild<QWidget*>(start)) && from->isVisible());
        // From the stop above, Shift+Tab once goes back before the region: Tab from there meets
        // its stops as a reader meets them, in the order they stand.
        from->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* before = QApplication::focusWidget();
        QVERIFY(before && before != from);
        QStringList met;
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            if (f == before) break; // once round
            if (!order.contains(f->objectName())) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f);
            QVERIFY2(a && a->state().focused && !a->text(QAccessible::Name).isEmpty(),
                     qPrintable(f->objectName()));
            met << f->objectName();
        }
        QCOMPARE(met, order);
    }

    void theCurrentChannelAndViewReadAsSelected() {
        test::AccessibilityEvents heard;
        auto& l = show(1200);
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        const auto selected = [&](const QString& name) {
            auto* w = l.findChild<QWidget*>(name);
            QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            return a && a->state().selectable && a->state().selected;
        };
        const QString segment = QStringLiteral("mode_switcher_segment_%1");
        QTRY_VERIFY(selected(segment.arg(0)));
        QVERIFY(!selected(segment.arg(1)) && !selected(segment.arg(2)));
        QCOMPARE(QAccessible::queryAccessibleInterface(l.findChild<QWidget*>(segment.arg(1)))->role(),
                 QAccessible::PageTab);
        // Ctrl+2: the notes are the current channel, heard once for each tab that changed.
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(manager().state().activeChannelIndex, 1);
        QTRY_VERIFY(selected(segment.arg(1)));
        QVERIFY(!selected(segment.arg(0)));
        for (int i : {0, 1})
            QCOMPARE(heard.stateChanges(l.findChild<QWidget*>(segment.arg(i)), false), 1);

        // The sidebar's current view says so; choosing another by keys moves it there.
        manager().switchChannel(0);
        const QString today = QStringLiteral("smart_view_card_") + TodoViewModel::kTodayId;
        const QString all = QStringLiteral("smart_view_card_") + TodoViewModel::kAllId;
        auto* card = l.findChild<QWidget*>(all);
        QVERIFY(card);
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_Space);
        QTRY_VERIFY(selected(all));
        QVERIFY(!selected(today));
        QCOMPARE(QAccessible::queryAccessibleInterface(card)->role(), QAccessible::ListItem);
    }

    void windowKeysWorkOnTheSettingsPage_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("channel");  // the channel shown afterwards
        QTest::addColumn<QString>("pane"); // the pane the keyboard (and a reader's focus) is in
        QTest::addColumn<bool>("firstStart"); // the welcome pages passed in the same run
        for (const bool first : {false, true}) {
            const QString start = first ? QStringLiteral(", after the welcome pages") : QString();
            QTest::newRow(qPrintable("Ctrl+1" + start)) << int(Qt::Key_1) << 0 << "todolist_rows" << first;
            QTest::newRow(qPrintable("Ctrl+2" + start)) << int(Qt::Key_2) << 1 << "markdown_workspace" << first;
            QTest::newRow(qPrintable("Ctrl+3" + start)) << int(Qt::Key_3) << 2 << "dashboard_view" << first;
            QTest::newRow(qPrintable("Ctrl+N in the tasks" + start))
                << int(Qt::Key_N) << 0 << "add_tile_top" << first;
        }
    }
    // A first start: the welcome pages, passed by keys, replace themselves with the home screen.
    static void passWelcomePages(KalmoVessaApp& app) {
        auto* skip = app.findChild<QAbstractButton*>("onboarding_skip");
        QVERIFY(skip);
        QTest::keyClick(skip, Qt::Key_Space);
        auto* start = app.findChild<QAbstractButton*>("onboarding_get_started");
        QTRY_VERIFY(start && start->isVisible());
        QTest::keyClick(start, Qt::Key_Space);
        QTRY_VERIFY(qobject_cast<HomeScreen*>(app.navigator()->currentWidget()));
        QTRY_VERIFY(app.findChild<QWidget*>("sidebar_settings_btn") &&
                    app.findChild<QWidget*>("sidebar_settings_btn")->isVisible());
    }
    void windowKeysWorkOnTheSettingsPage() {
        QFETCH(int, key);
        QFETCH(int, channel);
        QFETCH(QString, pane);
        QFETCH(bool, firstStart);
        test::AccessibilityEvents heard;
        KalmoVessaApp app(c(), !firstStart);
        app.resize(1200, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        if (firstStart) passWelcomePages(app);
        if (QTest::currentTestFailed()) return;
        // From the task list, the settings page by keys (the sidebar's gear and Enter).
        manager().switchChannel(key == Qt::Key_1 ? 2 : 0);
        auto* gear = app.findChild<QAbstractButton*>("sidebar_settings_btn");
        QVERIFY(gear);
        gear->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(gear->hasFocus());
        QTest::keyClick(gear, Qt::Key_Return);
        QTRY_COMPARE(app.navigator()->count(), 2);
        QTRY_VERIFY(app.findChild<QWidget*>("settings_page")->isAncestorOf(QApplication::focusWidget()));

        // The key leaves the page and acts on the screen below: the channel is shown and the
        // reader hears the focus arrive on a control of its content.
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QTRY_COMPARE(app.navigator()->count(), 1);
        QTRY_COMPARE(manager().state().activeChannelIndex, channel);
        const auto inPane = [&](QObject* o) {
            auto* w = qobject_cast<QWidget*>(o);
            auto* target = app.findChild<QWidget*>(pane);
            return w && target && w->isVisible() && (w == target || target->isAncestorOf(w));
        };
        QTRY_VERIFY(inPane(QApplication::focusWidget()));
        QTRY_VERIFY(heard.lastFocus() && inPane(heard.lastFocus()->object));
        QAccessibleInterface* focused = heard.lastFocusInterface();
        QVERIFY(focused && focused->state().focused);
    }

    // A channel key on the settings page is heard once, on the channel's content, which takes the
    // keyboard straight away: not first on the control that opened the page (the gear), and not
    // after the pages have slid past each other.
    void aChannelKeyOnTheSettingsPageIsHeardOnceInTheChannel_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("pane");
        QTest::newRow("Ctrl+3, zh") << "zh" << int(Qt::Key_3) << 2 << "dashboard_view";
        QTest::newRow("Ctrl+3, en") << "en" << int(Qt::Key_3) << 2 << "dashboard_view";
        QTest::newRow("Ctrl+2, en") << "en" << int(Qt::Key_2) << 1 << "markdown_workspace";
    }
    void aChannelKeyOnTheSettingsPageIsHeardOnceInTheChannel() {
        QFETCH(QString, language);
        QFETCH(int, key);
        QFETCH(int, channel);
        QFETCH(QString, pane);
        c().read(localeProvider).setLocale(language);
        c().read(timeScaleProvider).setFactor(1); // the pages would slide as on screen
        test::AccessibilityEvents heard;
        KalmoVessaApp app(c(), true);
        app.resize(1200, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        manager().switchChannel(0);
        auto* gear = app.findChild<QAbstractButton*>("sidebar_settings_btn");
        QVERIFY(gear);
        gear->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(gear->hasFocus());
        QTest::keyClick(gear, Qt::Key_Return);
        QTRY_COMPARE(app.navigator()->count(), 2);
        QTRY_VERIFY(app.findChild<QWidget*>("settings_page")->isAncestorOf(QApplication::focusWidget()));
        for (qsizetype told = -1; told != heard.events().size();) {
            told = heard.events().size();
            QTest::qWait(40);
        }
        heard.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        const auto inPane = [&](QObject* o) {
            auto* w = qobject_cast<QWidget*>(o);
            auto* target = app.findChild<QWidget*>(pane);
            return w && target && w->isVisible() && (w == target || target->isAncestorOf(w));
        };
        // The steps queued by the key, and no more: the channel's content has the keyboard.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(app.navigator()->count(), 1);
        QCOMPARE(manager().state().activeChannelIndex, channel);
        QVERIFY2(
            inPane(QApplication::focusWidget()),
            qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "nothing"));
        QTest::qWait(400); // longer than the slide would have taken
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
        QVERIFY2(said.size() == 1 && inPane(heard.lastFocus()->object), qPrintable(said.join(", ")));
        QVERIFY(!heard.lastFocus()->name.isEmpty());
    }

    // The dock bar floats over the bottom of the dashboard: every control Tab reaches on the page
    // is scrolled into view above it, at every text size.
    void dashboardControlsReachedByTabStayClearOfTheDock_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("standard") << 1.0;
        QTest::newRow("extra large") << 1.3;
    }
    void dashboardControlsReachedByTabStayClearOfTheDock() {
        QFETCH(double, scale);
        auto& todos = c().read(todoProvider);
        waitForTask(todos.ensureLoaded());
        const Priority priorities[] = {Priority::high, Priority::medium, Priority::low};
        for (int i = 0; i < 8; ++i)
            waitForTask(todos.addTodo(QStringLiteral("任务 %1").arg(i), {.priority = priorities[i % 3]}));
        layout = std::make_unique<SlotLayout>(c());
        TextScale::setOf(layout.get(), scale);
        layout->resize(1280, 720);
        layout->show();
        QVERIFY(QTest::qWaitForWindowExposed(layout.get()));
        layout->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(layout.get()));
        manager().switchChannel(2);
        auto* dashboard = layout->findChild<QWidget*>("dashboard_view");
        QTRY_VERIFY(dashboard && dashboard->isVisible());
        auto* dock = layout->findChild<QWidget*>("pellum_ai_bottom_bar");
        QVERIFY(dock && dock->isVisible());
        const QRect dockRect(dock->mapTo(layout.get(), QPoint(0, 0)), dock->size());
        auto* scroll = dashboard->findChild<QScrollArea*>("dashboard_scroll");
        QVERIFY(scroll);
        layout->focusWorkspace();
        QTRY_VERIFY(dashboard->isAncestorOf(QApplication::focusWidget()));
        QStringList hidden;
        int reached = 0;
        for (int i = 0; i < 60; ++i) {
            QWidget* f = QApplication::focusWidget();
            if (!f || !dashboard->isAncestorOf(f)) break;
            ++reached;
            QCoreApplication::processEvents();
            const QRect at(f->mapTo(layout.get(), QPoint(0, 0)), f->size());
            if (at.intersects(dockRect) || !dashboard->rect().contains(QRect(f->mapTo(dashboard, QPoint(0, 0)), f->size())))
                hidden << QStringLiteral("%1#%2 %3..%4 (dock from %5, page scrolled %6 of %7)")
                              .arg(QString::fromLatin1(f->metaObject()->className()), f->objectName())
                              .arg(at.top())
                              .arg(at.bottom())
                              .arg(dockRect.top())
                              .arg(scroll->verticalScrollBar()->value())
                              .arg(scroll->verticalScrollBar()->maximum()) +
                          QStringLiteral(" viewport %1..%2").arg(scroll->viewport()->mapTo(layout.get(), QPoint(0, 0)).y())
                              .arg(scroll->viewport()->mapTo(layout.get(), QPoint(0, scroll->viewport()->height())).y());
            QTest::keyClick(f, Qt::Key_Tab);
        }
        QVERIFY(reached > 3);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("; "))));
    }

    // A start reads the tasks while the screens are built: they may arrive after the list took
    // the keyboard on its empty card. The list still shows its top, the first task current, and
    // a reader hears that task.
    void theTaskListOpensAtItsTopWhenItsTasksArriveLate_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("a few tasks") << 5;
        QTest::newRow("more tasks than the page holds") << 40;
    }
    void theTaskListOpensAtItsTopWhenItsTasksArriveLate() {
        QFETCH(int, count);
        auto& todos = c().read(todoProvider);
        waitForTask(todos.ensureLoaded());
        auto& l = show(1200, 600); // the sidebar docked: no drawer holds the keyboard
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        l.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l));
        auto* rows = l.findChild<QAbstractItemView*>("todolist_rows");
        QVERIFY(rows);
        manager().switchChannel(0);
        QTRY_VERIFY(rows->isVisible());
        rows->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY2(rows->hasFocus(), QApplication::focusWidget()
                                           ? qPrintable(QApplication::focusWidget()->objectName())
                                           : "no focus");
        QTRY_VERIFY(rows->currentIndex().isValid()); // the empty card
        test::AccessibilityEvents heard;
        QList<Todo> tasks;
        for (int i = 0; i < count; ++i)
            tasks << Todo{.id = QStringLiteral("t%1").arg(i), .title = QStringLiteral("任务 %1").arg(i)};
        waitForTask(todos.importTodos(tasks));
        const auto firstRow = [&] {
            for (int r = 0; r < rows->model()->rowCount(); ++r)
                if (rows->model()->index(r, 0).data(Qt::UserRole + 2).toString() == QStringLiteral("t0"))
                    return r;
            return -1;
        };
        QTRY_VERIFY(firstRow() >= 0);
        QTRY_COMPARE(rows->currentIndex().row(), firstRow());
        QCoreApplication::processEvents();
        QCOMPARE(rows->verticalScrollBar()->value(), 0);
        QVERIFY(rows->viewport()->rect().contains(rows->visualRect(rows->currentIndex())));
        // What a reader last heard is the first task, not a row at the end.
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == rows);
        QVERIFY2(heard.lastFocus()->name.contains(QStringLiteral("任务 0")), qPrintable(heard.lastFocus()->name));
    }

    void ctrlQQuitsFromTheSettingsPage_data() {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("welcome pages seen before") << false;
        QTest::newRow("after the welcome pages") << true;
    }
    void ctrlQQuitsFromTheSettingsPage() {
        QFETCH(bool, firstStart);
        KalmoVessaApp app(c(), !firstStart);
        app.resize(1200, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        if (firstStart) passWelcomePages(app);
        if (QTest::currentTestFailed()) return;
        auto* gear = app.findChild<QAbstractButton*>("sidebar_settings_btn");
        QVERIFY(gear);
        gear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(gear, Qt::Key_Return);
        QTRY_VERIFY(app.findChild<QWidget*>("settings_page") &&
                    app.findChild<QWidget*>("settings_page")->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!app.isVisible());
    }

    void ctrlQQuitsFromTheWelcomePages_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("nextPresses");
        QTest::newRow("zh, first page") << "zh" << 0;
        QTest::newRow("en, first page") << "en" << 0;
        QTest::newRow("en, a later page") << "en" << 2;
    }
    void ctrlQQuitsFromTheWelcomePages() {
        QFETCH(QString, language);
        QFETCH(int, nextPresses);
        c().read(localeProvider).setLocale(language);
        KalmoVessaApp app(c(), false);
        app.resize(1200, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto* next = app.findChild<QPushButton*>("onboarding_next");
        QVERIFY(next);
        QTRY_VERIFY(QApplication::focusWidget() == next);
        for (int i = 0; i < nextPresses; ++i) QTest::mouseClick(next, Qt::LeftButton);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &app, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!app.isVisible());
        // Still the welcome pages: quitting is not finishing them.
        QVERIFY(app.findChild<QWidget*>("onboarding_screen"));
    }

    // A message shown over the welcome pages leaves their buttons clear, even in a low window.
    void aBarOverTheWelcomePagesLeavesTheirButtonsClear_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("usual window") << QSize(1280, 720);
        QTest::newRow("low window") << QSize(900, 520);
    }
    void aBarOverTheWelcomePagesLeavesTheirButtonsClear() {
        QFETCH(QSize, size);
        KalmoVessaApp app(c(), false);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        SnackBar bar;
        bar.text = QStringLiteral("无法保存设置：磁盘空间不足");
        bar.failure = true;
        bar.durationMs = 100000;
        app.messenger()->showSnackBar(bar);
        QTRY_VERIFY(app.messenger()->isVisible());
        const QRect barRect(app.messenger()->mapToGlobal(QPoint(0, 0)), app.messenger()->size());
        for (const char* name : {"onboarding_next", "onboarding_skip"}) {
            auto* button = app.findChild<QPushButton*>(name);
            QVERIFY(button && button->isVisible());
            QVERIFY2(!barRect.intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())), name);
        }
    }

    // A message on the main window stands above the dock bar instead of lying over its buttons for
    // as long as it shows, at the usual size and in a low window.
    void aBarOnTheWindowLeavesTheDockBarClear_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("usual window") << QSize(1280, 720);
        QTest::newRow("low window") << QSize(900, 520);
    }
    void aBarOnTheWindowLeavesTheDockBarClear() {
        QFETCH(QSize, size);
        KalmoVessaApp app(c(), true);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QWidget* dock = app.findChild<QWidget*>("pellum_ai_bottom_bar");
        QVERIFY(dock);
        QTRY_VERIFY(dock->isVisible());
        SnackBar bar;
        bar.text = QStringLiteral("无法保存设置：磁盘空间不足");
        bar.failure = true;
        bar.durationMs = 100000;
        app.messenger()->showSnackBar(bar);
        QTRY_VERIFY(app.messenger()->isVisible());
        const QRect barRect(app.messenger()->mapToGlobal(QPoint(0, 0)), app.messenger()->size());
        QVERIFY(!barRect.intersects(QRect(dock->mapToGlobal(QPoint(0, 0)), dock->size())));
        QVERIFY(barRect.bottom() < dock->mapToGlobal(QPoint(0, 0)).y());
    }

    void accountTileOpensTheSyncDialogOverABarrier() {
        auto& l = show(1200);
        QTest::mouseClick(l.findChild<QWidget*>("sidebar_account_header"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = l.window()->findChild<QDialog*>("sync_settings_dialog")));
        auto* barrier = l.window()->findChild<QWidget*>("sync_settings_barrier");
        QVERIFY(barrier && barrier->isVisible());
        QCOMPARE(barrier->geometry(), l.window()->rect());
        dialog->reject();
        QTRY_VERIFY(!l.window()->findChild<QWidget*>("sync_settings_barrier"));
    }


    /// The default window size and a small one.
    static void addWindowSizes() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("900x600") << QSize(900, 600);
    }
    /// Shows `app` at `size` and answers where its dock bar lies on the screen.
    static QRect showWithDockBar(KalmoVessaApp& app, QSize size) {
        app.resize(size);
        app.show();
        if (!QTest::qWaitForWindowExposed(&app)) {
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
            return {};
        }
        auto* bar = app.findChild<QWidget*>("pellum_ai_bottom_bar");
        if (!bar || !bar->isVisible()) {
            QTest::qFail("no visible dock bar", __FILE__, __LINE__);
            return {};
        }
        return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    }

    void dialogsAndSheetsStayClearOfTheDockBar_data() {
        addWindowSizes();
    }
    void dialogsAndSheetsStayClearOfTheDockBar() {
        QFETCH(QSize, size);
        KalmoVessaApp app(c(), true);
        const QRect barRect = showWithDockBar(app, size);
        if (QTest::currentTestFailed()) return;
        // What a click at the centre of `w` reaches in the window `in` (a dialog, or the app window
        // for what lies inside it).
        const auto hitAtCentre = [](QWidget* w, QWidget* in) {
            return in->childAt(in->mapFromGlobal(w->mapToGlobal(w->rect().center())));
        };

        // The account dialog on its registration page ends above the dock bar, and its register
        // button shows whole: a click at its centre reaches it.
        QTest::mouseClick(app.findChild<QWidget*>("sidebar_account_header"), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = app.findChild<QDialog*>("sync_settings_dialog")) && dialog->isVisible());
        QVERIFY2(dialog->frameGeometry().bottom() < barRect.top(),
                 qPrintable(QStringLiteral("dialog ends at %1, the dock bar starts at %2")
                                .arg(dialog->frameGeometry().bottom())
                                .arg(barRect.top())));
        QTest::mouseClick(dialog->findChild<QWidget*>("sync_mode_register"), Qt::LeftButton);
        auto* submit = dialog->findChild<QPushButton*>("sync_auth_submit");
        QVERIFY(submit);
        QCOMPARE(submit->text(), QString("注册"));
        QTRY_COMPARE(hitAtCentre(submit, dialog), submit);
        QVERIFY(dialog->frameGeometry().bottom() < barRect.top());
        QTest::mouseClick(submit, Qt::LeftButton);
        auto* said = dialog->findChild<QLabel*>("snack_bar_text");
        QTRY_VERIFY(said && said->isVisible());
        QCOMPARE(said->text(), QString("请填写完整账号与密码。"));
        dialog->reject();
        QTRY_VERIFY(!app.findChild<QWidget*>("sync_settings_barrier"));

        // A sheet rising over the dock bar: its last control is its own.
        QWidget* bar = app.findChild<QWidget*>("pellum_ai_bottom_bar");
        QTest::mouseClick(bar->findChild<QWidget*>("bottom_bar_quick_action"), Qt::LeftButton);
        QWidget* add = nullptr;
        QTRY_VERIFY((add = app.findChild<QWidget*>("quick_add_todo_add")) && add->isVisible());
        QTRY_COMPARE(hitAtCentre(add, &app), add);
        QVERIFY(BottomSheet::of(add));
    }


    void extensionHubKeepsClearOfTheDockBar_data() {
        addWindowSizes();
    }
    void extensionHubKeepsClearOfTheDockBar() {
        QFETCH(QSize, size);
        KalmoVessaApp app(c(), true);
        const QRect barRect = showWithDockBar(app, size);
        if (QTest::currentTestFailed()) return;
        // The wide hub draws its own frame and ends above the dock bar, inside the window.
        StorefrontDialog* hub = showStorefrontDialog(c(), &app, 4);
        QVERIFY(QTest::qWaitForWindowExposed(hub));
        QVERIFY(hub->isWide());
        QVERIFY(hub->windowFlags().testFlag(Qt::FramelessWindowHint));
        const QRect frame = hub->frameGeometry();
        QVERIFY2(frame.bottom() < barRect.top(),
                 qPrintable(QStringLiteral("hub ends at %1, the dock bar starts at %2")
                                .arg(frame.bottom())
                                .arg(barRect.top())));
        QVERIFY(QRect(app.mapToGlobal(QPoint(0, 0)), app.size()).contains(frame));
        hub->reject();
        QTRY_VERIFY(!app.findChild<StorefrontDialog*>());
    }

    void copilotPanelLiesOverTheDockBar() {
        // The assistant's bubble placed in a wide window stays where it was when the window
        // narrows; its panel then opens down to the dock bar's height.
        KalmoVessaApp app(c(), true);
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        manager().togglePlugin(ids::floatingCopilot, true);
        QWidget* bubble = nullptr;
        QTRY_VERIFY((bubble = app.findChild<QWidget*>("copilot_bubble")) && bubble->isVisible());
        app.resize(900, 600);
        QCoreApplication::processEvents();
        QTest::mouseClick(bubble, Qt::LeftButton);
        auto* input = app.findChild<QWidget*>("copilot_input_field");
        QTRY_VERIFY(input && input->isVisible());
        auto* bar = app.findChild<QWidget*>("pellum_ai_bottom_bar");
        const QRect inputRect(input->mapTo(&app, QPoint(0, 0)), input->size());
        QVERIFY(inputRect.intersects(QRect(bar->mapTo(&app, QPoint(0, 0)), bar->size())));
        // The field takes the pointer where it lies over the bar, and the bar elsewhere.
        const QPoint at = inputRect.intersected(QRect(bar->mapTo(&app, QPoint(0, 0)), bar->size())).center();
        QWidget* hit = app.childAt(at);
        QVERIFY2(hit && (hit == input || input->isAncestorOf(hit)),
                 hit ? qPrintable(hit->objectName() + " " + hit->metaObject()->className()) : "none");
        QWidget* voice = bar->findChild<QWidget*>("bottom_bar_voice_btn");
        QCOMPARE(app.childAt(voice->mapTo(&app, voice->rect().center())), voice);
    }

    void pinAndUnpin() {
        auto& l = show(1200);
        QVERIFY(l.leftPinned());
        auto* pin = l.findChild<QAbstractButton*>("sidebar_pin_button");
        QVERIFY(pin && pin->isVisible());
        QTest::mouseClick(pin, Qt::LeftButton);
        QVERIFY(!l.leftPinned());
        QCOMPARE(l.leftController()->value(), 1.0);
        QVERIFY(!l.leftCardInMainRow());
        QVERIFY(l.scrim()->isVisible());
        QTest::mouseClick(pin, Qt::LeftButton);
        QVERIFY(l.leftCardInMainRow());
    }

    void dockBarMicrophoneTapAndHold() {
        auto& l = show(1200);
        auto* mic = l.findChild<QAbstractButton*>("bottom_bar_voice_btn");
        QVERIFY(mic && mic->isVisible());
        QVERIFY(l.findChild<QWidget*>("bottom_bar_sidebar_toggle")->isVisible());
        QCOMPARE(l.findChild<QWidget*>("bottom_bar_inspector_toggle")->toolTip(), QString("展开检查器"));
        QTest::mouseClick(mic, Qt::LeftButton);
        QVERIFY(!l.voiceSheetController()); // a tap opens the sheet without a controller
        QVERIFY(l.window()->findChild<QWidget*>("voice_control_sheet"));

        QTest::mousePress(mic, Qt::LeftButton);
        QTRY_VERIFY(l.voiceSheetController());
        QPointer<VoiceSheetController> first = l.voiceSheetController();
        QVERIFY(!first->releaseRequested());
        QTest::mouseRelease(mic, Qt::LeftButton);
        QVERIFY(first->releaseRequested());
        // The next hold disposes the first controller.
        QTest::mousePress(mic, Qt::LeftButton);
        QTRY_VERIFY(l.voiceSheetController() && l.voiceSheetController() != first.data());
        QTRY_VERIFY(first.isNull());
        QTest::mouseRelease(mic, Qt::LeftButton);
    }

    void onboardingSkipsToTheEndAndFinishes() {
        Navigator nav;
        auto* onboarding = new OnboardingScreen(c());
        nav.replaceAll(onboarding);
        nav.resize(900, 700);
        nav.show();
        auto* skip = onboarding->findChild<QAbstractButton*>("onboarding_skip");
        auto* start = onboarding->findChild<QAbstractButton*>("onboarding_get_started");
        QCOMPARE(skip->text(), QString("跳过"));
        QVERIFY(skip->isVisible() && !start->isVisible());
        QTest::mouseClick(skip, Qt::LeftButton);
        QCOMPARE(onboarding->currentPage(), 3);
        QVERIFY(!skip->isVisible() && start->isVisible());
        QVERIFY(!onboarding->findChild<QAbstractButton*>("onboarding_next")->isVisible());
        QCOMPARE(start->text(), QString("立即开启"));
        c().read(localeProvider).setLocale("en");
        QCOMPARE(start->text(), QString("Get Started"));
        onboarding->setPage(2); // back from the closing page
        QVERIFY(skip->isVisible());
        QCOMPARE(skip->text(), QString("Skip"));
        onboarding->setPage(3);

        manager().togglePlugin(ids::systemNav, false);
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(env->prefs->getBool("has_seen_onboarding"), std::optional<bool>(true));
        const PluginState& s = manager().state();
        QVERIFY(s.isEnabled(ids::systemNav) && s.isEnabled(ids::systemList));
        QCOMPARE(s.activeTabs.value(KalmoSlot::navigation), ids::systemNav);
        QCOMPARE(s.activeTabs.value(KalmoSlot::workspace), ids::systemList);
        QVERIFY(qobject_cast<HomeScreen*>(nav.currentWidget()));
        QCOMPARE(nav.count(), 1);
    }

    // Skip pressed from the keyboard hides itself and Next: the focus goes straight to the page's
    // main button, and a reader hears no button on the way that is no longer shown.
    void onboardingSkipByKeysIsHeardOnlyOnTheButtonShown() {
        test::AccessibilityEvents heard;
        Navigator nav;
        auto* onboarding = new OnboardingScreen(c());
        nav.replaceAll(onboarding);
        nav.resize(900, 700);
        nav.show();
        nav.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        auto* skip = onboarding->findChild<QAbstractButton*>("onboarding_skip");
        auto* start = onboarding->findChild<QAbstractButton*>("onboarding_get_started");
        QTRY_VERIFY(onboarding->findChild<QAbstractButton*>("onboarding_next")->hasFocus());
        skip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(skip->hasFocus());
        heard.clear();
        QTest::keyClick(skip, Qt::Key_Space);
        QTRY_VERIFY(start->hasFocus());
        QTRY_COMPARE(onboarding->currentPage(), 3);
        QStringList names;
        for (const auto& e : heard.of(QAccessible::Focus)) names << e.name;
        QCOMPARE(names, QStringList{QStringLiteral("立即开启")});
    }

    void onboardingPagesFollowAMouseDrag_data() {
        // The page the drag starts on, its steps (pixels each, 16 ms apart; negative: towards the
        // next page), the rest before the release, and the page it comes to rest on.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("restMs");
        QTest::addColumn<int>("page");
        QTest::newRow("past half-way: the next page") << 1 << -30 << 8 << 200 << 2;
        QTest::newRow("a quick flick: the next page") << 1 << -12 << 4 << 0 << 2;
        QTest::newRow("a short pull at rest: stays") << 1 << -10 << 4 << 200 << 1;
        QTest::newRow("back to the first page") << 1 << 30 << 8 << 200 << 0;
        QTest::newRow("no page before the first") << 0 << 40 << 8 << 200 << 0;
        QTest::newRow("on to the closing page") << 2 << -30 << 8 << 200 << 3;
    }
    void onboardingPagesFollowAMouseDrag() {
        QFETCH(int, from);
        QFETCH(int, step);
        QFETCH(int, steps);
        QFETCH(int, restMs);
        QFETCH(int, page);
        Navigator nav;
        auto* onboarding = new OnboardingScreen(c());
        nav.replaceAll(onboarding);
        nav.resize(900, 700);
        nav.show();
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        onboarding->setPage(from);
        auto* pages = onboarding->findChild<QWidget*>("onboarding_pages");
        QVERIFY(pages);
        QWindow* window = nav.windowHandle();
        QPoint p = pages->mapTo(&nav, pages->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, p, 1);
        for (int i = 0; i < steps; ++i) {
            p.rx() += step;
            QTest::mouseMove(window, p, 16);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, p, restMs > 0 ? restMs : 1);
        QTRY_COMPARE(onboarding->currentPage(), page);
        // It comes to rest there: the page fills the card, and the buttons are the page's.
        auto* next = onboarding->findChild<QAbstractButton*>("onboarding_next");
        QTRY_COMPARE(onboarding->findChild<QWidget*>("onboarding_closing_scroll")->x(),
                     (OnboardingScreen::kPageCount - 1 - page) * pages->width());
        QCOMPARE(next->isVisible(), page < OnboardingScreen::kPageCount - 1);
    }

    void onboardingFinishesWithEnterAlone() {
        Navigator nav;
        auto* onboarding = new OnboardingScreen(c());
        nav.replaceAll(onboarding);
        nav.resize(900, 700);
        nav.show();
        nav.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&nav));
        auto* next = onboarding->findChild<QAbstractButton*>("onboarding_next");
        auto* start = onboarding->findChild<QAbstractButton*>("onboarding_get_started");
        // The focus shows from the start, on the page's main button.
        QTRY_VERIFY(next->hasFocus());
        for (int page = 1; page <= 3; ++page) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(onboarding->currentPage(), page);
        }
        QTRY_VERIFY(start->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(env->prefs->getBool("has_seen_onboarding"), std::optional<bool>(true));
        QVERIFY(qobject_cast<HomeScreen*>(nav.currentWidget()));
        // The home screen's first useful control takes the focus: at this width the sidebar opens
        // as a drawer over the page, so the focus is inside it; closing it hands it to the task list.
        auto* home = qobject_cast<HomeScreen*>(nav.currentWidget());
        SlotLayout* l = home->slotLayout();
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        QVERIFY(l->leftCard()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(l->leftController()->value(), 0.0);
        QTRY_VERIFY(QApplication::focusWidget());
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("todolist_rows"));
        // The list is empty on a first start: its empty card shows the focus all the same.
        auto* list = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
        QVERIFY(list);
        QTRY_VERIFY(c().read(todoProvider).isLoaded());
        QCoreApplication::processEvents();
        const QImage focused = list->viewport()->grab().toImage();
        list->clearFocus();
        QVERIFY(list->viewport()->grab().toImage() != focused);
    }

    // At start the keyboard sits on a control of the channel shown, and a reader hears only
    // controls of that channel: never one of a page the carousel keeps beside it out of sight.
    void startFocusIsOnTheChannelShown_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QSize>("size");
        const QSize wide(1300, 760);
        QTest::newRow("tasks") << 0 << "todolist_rows" << wide;
        QTest::newRow("notes") << 1 << "markdown_workspace" << wide;
        QTest::newRow("dashboard") << 2 << "dashboard_view" << wide;
        // Narrower, the navigation starts as a drawer open over the page: the keyboard is in it.
        QTest::newRow("drawer over tasks") << 0 << "sidebar_navigation_card" << QSize(900, 520);
        QTest::newRow("drawer over notes") << 1 << "sidebar_navigation_card" << QSize(900, 520);
    }
    void startFocusIsOnTheChannelShown() {
        QFETCH(int, channel);
        QFETCH(QString, pane);
        QFETCH(QSize, size);
        manager().switchChannel(channel);
        test::AccessibilityEvents heard;
        KalmoVessaApp app(c(), true);
        app.resize(size);
        app.show();
        // A window manager may hand the window the keyboard before the screens have settled.
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto* target = app.findChild<QWidget*>(pane);
        QTRY_VERIFY(target && target->isVisible());
        const auto onScreenInPane = [&](QObject* o) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || !w->isVisible() || (w != target && !target->isAncestorOf(w))) return false;
            const QRect inWindow(w->mapTo(&app, QPoint()), w->size());
            return app.rect().intersects(inWindow);
        };
        QTRY_VERIFY(QApplication::focusWidget());
        QTRY_VERIFY2(onScreenInPane(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget()->objectName()));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == QApplication::focusWidget());
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(onScreenInPane(e.object), qPrintable(QStringLiteral("heard off the page shown: ") + e.name));
    }

    // Finishing the onboarding by keys hands the keyboard to a control the person sees, heard
    // once by its name: never the layout, which has none.
    void finishingOnboardingByKeysLandsOnANamedControl_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(1300, 760);
        QTest::newRow("drawer open over the page") << QSize(900, 520);
    }
    void finishingOnboardingByKeysLandsOnANamedControl() {
        QFETCH(QSize, size);
        KalmoVessaApp app(c(), false);
        app.resize(size);
        app.show();
        QApplication::setActiveWindow(&app);
        QVERIFY(QTest::qWaitForWindowActive(&app));
        auto* start = app.findChild<QWidget*>(QStringLiteral("onboarding_get_started"));
        QVERIFY(start);
        for (int page = 0; page < 8 && !start->isVisible(); ++page)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(start->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(start, Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<HomeScreen*>(app.navigator()->currentWidget()));
        auto* home = qobject_cast<HomeScreen*>(app.navigator()->currentWidget());
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != home->slotLayout() &&
                    home->isAncestorOf(QApplication::focusWidget()));
        QTest::qWait(100);
        QWidget* f = QApplication::focusWidget();
        QVERIFY2(home->slotLayout()->reachable(f) && !f->visibleRegion().isEmpty(), qPrintable(f->objectName()));
        const auto focus = heard.of(QAccessible::Focus);
        QVERIFY2(!focus.isEmpty(), qPrintable(f->objectName() + " " + f->metaObject()->className()));
        for (const auto& e : focus)
            QVERIFY2(!e.name.isEmpty() && e.object && (e.object == f || f->isAncestorOf(qobject_cast<QWidget*>(e.object)) ||
                                                        qobject_cast<QWidget*>(e.object)->isAncestorOf(f)),
                     qPrintable(QStringLiteral("heard: «%1» %2").arg(e.name, e.object ? e.object->objectName() : "gone")));
    }

    void rootShowsOnboardingOnlyOnTheFirstStart() {
        {
            KalmoVessaApp app(c(), false);
            QVERIFY(qobject_cast<OnboardingScreen*>(app.navigator()->currentWidget()));
        }
        KalmoVessaApp app(c(), true);
        auto* home = qobject_cast<HomeScreen*>(app.navigator()->currentWidget());
        QVERIFY(home);
        // Nothing of the root application lies over the home screen's controls.
        app.resize(900, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* avatar = home->findChild<QWidget*>("header_avatar_button");
        QWidget* hit = app.childAt(avatar->mapTo(&app, avatar->rect().center()));
        QVERIFY2(hit == avatar,
                 hit ? qPrintable(hit->objectName() + " " + hit->metaObject()->className()) : "none");
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
