#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/running_operation.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/markdown_nav_plugin.h"
#include "plugins/markdown/nav/markdown_nav_tree_view.h"
#include "plugins/markdown/nav/markdown_nav_widget.h"
#include "plugins/markdown/nav/recycle_bin_dialog.h"
#include "providers/locale_provider.h"
#include "support/accessibility_events.h"
#include "support/menu_ink.h"
#include "support/notes_store_env.h"
#include "support/screenshot_theme.h"
#include "widgets/accessible_roles.h"
#include "widgets/scaled_font.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QListWidget>
#include <QFileInfo>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace kv;

namespace {

using Files = QList<std::pair<QString, QByteArray>>;

/// The navigator in a window with the snack-bar messenger, over a notes folder holding `files`
/// (a name ending in "/" is an empty folder).
struct Session {
    test::NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownNavWidget* nav = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Session(const Files& files = {}, const QString& language = QStringLiteral("zh")) {
        for (const auto& [rel, bytes] : files) {
            if (rel.endsWith(QLatin1Char('/')))
                QDir().mkpath(env.abs(rel));
            else
                env.put(rel, bytes);
        }
        env.c().read(localeProvider).setLocale(language);
        env.ready(0.0);
        TimeScale::attach(window.get(), &env.c().read(timeScaleProvider));
        window->resize(320, 720);
        nav = qobject_cast<MarkdownNavWidget*>(MarkdownNavPlugin().build(env.c(), window.get()));
        nav->setGeometry(0, 0, 320, 720);
        tester = std::make_unique<QAbstractItemModelTester>(
            nav->treeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Bars at real time, so a test sees them before they go.
        messenger = new ScaffoldMessenger(window.get());
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        settle();
    }
    ~Session() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w)) delete w;
        tester.reset();
        window.reset();
    }
    void settle() {
        QCoreApplication::processEvents();
        if (nav) nav->refreshNow();
    }
    template <class W = QWidget> W* find(const QString& key) { return nav->findChild<W*>(key); }
    MarkdownNavTreeView* tree() { return nav->tree(); }
    /// The window active and the keyboard on `rel`'s row; its menu opened by the Menu key and
    /// walked down to the entry whose data is `action`, highlighted, not yet chosen. The menu goes
    /// to `*menu` (left empty when a check fails).
    void rowMenuByKeys(const QString& rel, const QString& action, QMenu** menu) {
        *menu = nullptr;
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        tree()->setFocus();
        tree()->setCurrentIndex(row(rel));
        QTest::keyClick(tree(), Qt::Key_Menu);
        QMenu* shown = nullptr;
        QTRY_VERIFY((shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        for (int i = 0; i < 8 && !(shown->activeAction() && shown->activeAction()->data() == action); ++i)
            QTest::keyClick(shown, Qt::Key_Down);
        QVERIFY(shown->activeAction() && shown->activeAction()->data() == action);
        *menu = shown;
    }
    /// The window has the keyboard again after a dialog closed (where the system does not hand it
    /// back by itself).
    void keyboardBackInTheWindow() {
        if (window->isActiveWindow()) return;
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    QModelIndex row(const QString& rel) { return nav->treeModel()->indexForPath(env.abs(rel)); }
    QPoint centre(const QString& rel) { return tree()->visualRect(row(rel)).center(); }
    /// The placeholder row of an empty folder.
    QPoint placeholderCentre(const QString& folderRel) {
        return tree()->visualRect(nav->treeModel()->index(0, 0, row(folderRel))).center();
    }
    /// The rows the tree shows, top to bottom, by their text.
    QStringList visibleRows() {
        QStringList out;
        for (QModelIndex i = tree()->model()->index(0, 0); i.isValid(); i = tree()->indexBelow(i))
            out << i.data().toString();
        return out;
    }
    QWidget* page() { return find<QStackedWidget>("markdown_nav_body")->currentWidget(); }
    FileSystemItem item(const QString& rel) {
        return *notes_nav::findItem(env.state().rootItems, env.abs(rel));
    }
    QString bar() { return messenger->currentText(); }
};

QMimeData* payloadFor(Session& s, const QString& rel) {
    return notes_nav::makeItemMimeData(s.item(rel));
}

/// A drag entering `target` and moving to `pos` (events of a drag go to the widget that took its
/// entry); answers whether the point takes the drop.
bool dragMove(QWidget* target, const QPoint& pos, const QMimeData* data) {
    QDragEnterEvent enter(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}

bool drop(QWidget* target, const QPoint& pos, const QMimeData* data) {
    dragMove(target, pos, data);
    QDropEvent e(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

void leave(QWidget* target) {
    QDragLeaveEvent e;
    QApplication::sendEvent(target, &e);
}

const Files kTree{{"Work/a.md", "a"},  {"Work/myplan.md", "p"}, {"Work/Notes/deep.md", "d"},
                  {"A/Sub/x.md", "x"}, {"B/b.md", "b"},         {"E/", {}},
                  {"Plans/", {}},      {"root.md", "r"}};

} // namespace

class TestMarkdownNav : public QObject {
    Q_OBJECT
private slots:
    // Rows deep in folders keep their names in view in a narrow panel: levels past the room
    // indent less, the name always keeps at least its room, and deeper rows never stand left of
    // shallower ones.
    void deepRowsKeepTheirNames_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("room");
        QTest::newRow("sidebar, standard") << 280 << 5 * 8;
        QTest::newRow("narrow, extra large") << 200 << 5 * 11;
    }
    void deepRowsKeepTheirNames() {
        QFETCH(int, width);
        QFETCH(int, room);
        const QRect row(0, 0, width, MarkdownNavDelegate::kRowHeight);
        for (const bool folder : {true, false}) {
            int lastLeft = 0;
            for (int depth = 0; depth <= 14; ++depth) {
                const QRect name = MarkdownNavDelegate::nameRect(row, depth, folder, room);
                QVERIFY2(name.width() >= room, qPrintable(QStringLiteral("depth %1: %2 < %3")
                                                               .arg(depth)
                                                               .arg(name.width())
                                                               .arg(room)));
                QVERIFY(name.right() < MarkdownNavDelegate::menuButtonRect(row).left());
                QVERIFY(name.left() >= lastLeft);
                lastLeft = name.left();
            }
            // Shallow rows keep the 14 pixels a level.
            QCOMPARE(MarkdownNavDelegate::nameRect(row, 1, folder, room).left() -
                         MarkdownNavDelegate::nameRect(row, 0, folder, room).left(),
                     MarkdownNavDelegate::kIndentPerLevel);
        }
    }

    void emptyRootShowsEmptyStateAndBar_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("zh") << "zh"
                            << QStringList{"暂无笔记，点击上方按钮创建第一篇笔记", "新建文件", "新建目录",
                                           "导入文件", "回收站 (默认保留 7 天)"};
        QTest::newRow("en") << "en"
                            << QStringList{"No notes yet. Click the button above to create one.", "New File",
                                           "New Folder", "Import Files", "Recycle Bin (7d retention)"};
    }
    void emptyRootShowsEmptyStateAndBar() {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        Session s({}, language);
        QCOMPARE(s.page(), s.nav->emptyState());
        QCOMPARE(s.find<QLabel>("markdown_nav_empty_text")->text(), texts[0]);
        // The state's picture is there as it shows.
        const QList<QLabel*> labels = s.page()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->isVisible() && !l->pixmap().isNull(); }));
        QCOMPARE(s.find<QPushButton>("markdown_nav_empty_new_file_btn")->text(), texts[1]);
        QCOMPARE(s.find<QPushButton>("markdown_nav_empty_new_folder_btn")->text(), texts[2]);
        QCOMPARE(s.find<QPushButton>("markdown_nav_empty_import_btn")->text(), texts[3]);
        QVERIFY(s.find("markdown_recycle_bin_bar")->isVisible());
        QCOMPARE(s.find<QLabel>("markdown_recycle_bin_label")->text(), texts[4]);
        QVERIFY(!s.find("markdown_recycle_bin_badge")->isVisible());

        // The empty state's New File makes the first note and the tree replaces the empty state.
        QTest::mouseClick(s.find<QPushButton>("markdown_nav_empty_new_file_btn"), Qt::LeftButton);
        QTRY_VERIFY(s.env.state().activeFile);
        s.settle();
        QCOMPARE(s.page(), s.tree());
    }

    // In a narrow panel at the largest text size the recycle bin's label shows whole, on two lines.
    void recycleBinLabelStaysWhole() {
        Session s({}, QStringLiteral("en"));
        TextScale::setOf(s.window.get(), 1.3);
        reapplyScaledFonts(s.window.get());
        s.nav->setGeometry(0, 0, 240, 720);
        auto* label = s.find<QLabel>("markdown_recycle_bin_label");
        QCOMPARE(label->text(), QStringLiteral("Recycle Bin (7d retention)"));
        const auto needed = [&] {
            return label->fontMetrics()
                .boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text())
                .height();
        };
        QTRY_VERIFY2(label->height() >= needed() && label->width() < 240,
                     qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(needed())));
        QVERIFY(s.find("markdown_recycle_bin_bar")->rect().contains(label->geometry()));
    }

    void badgeCountsRecentDeletions() {
        Session s({{"a.md", "1"}, {"b.md", "2"}, {"c.md", "3"}, {"d.md", "4"}});
        for (const QString name : {"a.md", "b.md", "c.md"})
            QVERIFY(waitForTask(s.env.md().deleteFile(s.env.note(name))));
        s.settle();
        QVERIFY(s.find("markdown_recycle_bin_badge")->isVisible());
        QCOMPARE(s.find<QLabel>("markdown_recycle_bin_badge")->text(), QStringLiteral("3"));
        // A reader hears the count with the bar's name.
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(s.find("markdown_recycle_bin_bar"));
        QVERIFY(bar);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("回收站 (默认保留 7 天)，3 篇"));
    }

    void loadingShowsProgress() {
        test::NotesStoreEnv env;
        env.put("a.md", "x");
        QWidget window;
        auto* nav = new MarkdownNavWidget(env.c(), &window);
        QVERIFY(env.state().isLoading);
        QCOMPARE(nav->findChild<QStackedWidget*>("markdown_nav_body")->currentWidget()->objectName(),
                 QStringLiteral("markdown_nav_loading"));
        QVERIFY(nav->findChild<QWidget*>("markdown_nav_progress"));
        waitForTask(env.md().ensureInitialized());
        QTRY_COMPARE(nav->findChild<QStackedWidget*>("markdown_nav_body")->currentWidget(), nav->tree());
    }

    void search_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("capitals find a note anywhere, folders show expanded")
            << "PLAN" << QStringList{"Plans", "(空目录)", "Work", "myplan"};
        QTest::newRow("a folder matching by name shows expanded and empty")
            << "sub" << QStringList{"A", "Sub", "(空目录)"};
        QTest::newRow("blanks filter nothing")
            << "   " << QStringList{"A", "B", "E", "Plans", "Work", "root"};
        QTest::newRow("the .md suffix matches nothing") << ".md" << QStringList{};
    }
    void search() {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        Session s(kTree);
        QTest::mouseClick(s.find<QToolButton>("markdown_nav_search_toggle_btn"), Qt::LeftButton);
        QTest::keyClicks(s.find<QLineEdit>("markdown_nav_search_input"), typed);
        s.settle();
        QCOMPARE(s.nav->searchQuery(), typed.trimmed().toLower());
        if (rows.isEmpty()) {
            QCOMPARE(s.page()->objectName(), QStringLiteral("markdown_nav_no_match"));
            QCOMPARE(s.find<QLabel>("markdown_nav_no_match_text")->text(),
                     QStringLiteral("未找到匹配的笔记"));
        } else {
            QCOMPARE(s.page(), s.tree());
            QCOMPARE(s.visibleRows(), rows);
        }
    }

    void noMatchInEnglish() {
        Session s(kTree, QStringLiteral("en"));
        s.nav->openSearchBar();
        QTest::keyClicks(s.find<QLineEdit>("markdown_nav_search_input"), QStringLiteral("zzz"));
        s.settle();
        QCOMPARE(s.find<QLabel>("markdown_nav_no_match_text")->text(),
                 QStringLiteral("No matching notes found"));
        // Its picture, drawn when the state first shows.
        const QList<QLabel*> labels = s.page()->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->isVisible() && !l->pixmap().isNull(); }));
    }

    void tapOnFolderWhileSearchingKeepsItExpanded() {
        Session s(kTree);
        const QString work = s.env.abs("Work");
        QVERIFY(!s.env.state().expandedFolders.contains(work));
        s.nav->openSearchBar();
        QTest::keyClicks(s.find<QLineEdit>("markdown_nav_search_input"), QStringLiteral("deep"));
        s.settle();
        QCOMPARE(s.visibleRows(), QStringList({"Work", "Notes", "deep"}));
        QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, s.centre("Work"));
        s.settle();
        QVERIFY(s.env.state().expandedFolders.contains(work));
        QCOMPARE(s.visibleRows(), QStringList({"Work", "Notes", "deep"}));
        QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, s.centre("Work"));
        s.settle();
        QVERIFY(!s.env.state().expandedFolders.contains(work));
        QCOMPARE(s.visibleRows(), QStringList({"Work", "Notes", "deep"}));
        // Back from the search, the tree shows what the store holds.
        QTest::mouseClick(s.find<QToolButton>("markdown_nav_search_close_btn"), Qt::LeftButton);
        s.settle();
        QCOMPARE(s.visibleRows(), QStringList({"A", "B", "E", "Plans", "Work", "root"}));
    }

    void searchFormOpensAndCloses() {
        Session s(kTree);
        auto* icons = s.find("markdown_nav_toolbar_icons");
        auto* search = s.find("markdown_nav_toolbar_search");
        auto* input = s.find<QLineEdit>("markdown_nav_search_input");
        QVERIFY(icons->isVisible() && !search->isVisible());
        auto* toggle = s.find<QToolButton>("markdown_nav_search_toggle_btn");
        QCOMPARE(toggle->toolTip(), QStringLiteral("搜索知识库笔记..."));
        QCOMPARE(toggle->accessibleName(), toggle->toolTip());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(search->isVisible() && !icons->isVisible());
        QTRY_VERIFY(input->hasFocus());
        QCOMPARE(input->placeholderText(), QStringLiteral("搜索知识库笔记..."));
        QTest::keyClicks(input, QStringLiteral("dee"));
        // Enter and Escape do nothing to the field.
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClick(input, Qt::Key_Escape);
        s.settle();
        QCOMPARE(input->text(), QStringLiteral("dee"));
        QVERIFY(search->isVisible());
        // Clearing by hand stays in the search form.
        input->clear();
        s.settle();
        QVERIFY(search->isVisible() && s.nav->isSearchBarOpen());
        QTest::keyClicks(input, QStringLiteral("dee"));
        QTest::mouseClick(s.find<QToolButton>("markdown_nav_search_close_btn"), Qt::LeftButton);
        QVERIFY(input->text().isEmpty());
        QCOMPARE(s.nav->searchQuery(), QString());
        QVERIFY(icons->isVisible() && !search->isVisible());
        QVERIFY(!input->hasFocus());
    }

    void toolbarButtonsNameThemselves_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("tips");
        QTest::newRow("zh") << "zh"
                            << QStringList{"工作区主页", "搜索知识库笔记...",        "新建文件",
                                           "新建目录",   "导入 TXT / Markdown 文件", "打包导出全部笔记 (ZIP)",
                                           "刷新"};
        QTest::newRow("en") << "en" << QStringList{"Workspace Home",
                                                   "Search notes...",
                                                   "New File",
                                                   "New Folder",
                                                   "Import TXT / Markdown files",
                                                   "Export All Notes (ZIP)",
                                                   "Refresh"};
    }
    void toolbarButtonsNameThemselves() {
        QFETCH(QString, language);
        QFETCH(QStringList, tips);
        Session s(kTree, language);
        const QList<QToolButton*> buttons =
            s.find("markdown_nav_toolbar_icons")->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 7);
        QStringList seen;
        for (QToolButton* b : buttons) {
            QCOMPARE(b->accessibleName(), b->toolTip());
            QVERIFY(b->isEnabled());
            seen << b->toolTip();
        }
        QCOMPARE(seen, tips);
    }

    void homeClosesTheOpenNote() {
        Session s(kTree);
        waitForTask(s.env.md().setActiveFile(s.env.note("root.md")));
        QTest::mouseClick(s.find<QToolButton>("markdown_nav_home_btn"), Qt::LeftButton);
        QVERIFY(!s.env.state().activeFile);
    }

    void drops_data() {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("zone"); ///< "toolbar", "row:<folder>", "empty:<folder>"
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("after"); ///< where the item lies afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("a nested note on the toolbar goes to the root") << "Work/a.md"
                                                                       << "toolbar" << true << "a.md"
                                                                       << "已将「a」移至根目录";
        QTest::newRow("a root note on the toolbar is refused") << "root.md"
                                                               << "toolbar" << false << "root.md"
                                                               << "";
        QTest::newRow("a note on its own folder's row goes to the root by the list")
            << "Work/a.md"
            << "row:Work" << true << "a.md"
            << "已将「a」移至根目录";
        QTest::newRow("a note onto another folder") << "Work/a.md"
                                                    << "row:B" << true << "B/a.md"
                                                    << "已将「a」移动至「B」";
        QTest::newRow("folder A onto folder B") << "A"
                                                << "row:B" << true << "B/A/Sub/x.md"
                                                << "已将「A」移动至「B」";
        QTest::newRow("a folder onto its own subfolder is refused, and it lies in the root")
            << "A"
            << "row:A/Sub" << false << "A/Sub/x.md"
            << "";
        QTest::newRow("a note into an empty folder by its placeholder") << "Work/a.md"
                                                                        << "empty:E" << true << "E/a.md"
                                                                        << "已将「a」移动至「E」";
    }
    void drops() {
        QFETCH(QString, dragged);
        QFETCH(QString, zone);
        QFETCH(bool, accepted);
        QFETCH(QString, after);
        QFETCH(QString, message);
        Session s(kTree);
        for (const char* f : {"A", "A/Sub", "B", "E", "Work"})
            s.env.md().toggleFolder(s.env.abs(f));
        s.settle();
        std::unique_ptr<QMimeData> data(payloadFor(s, dragged));
        QWidget* target = s.tree()->viewport();
        QPoint pos;
        if (zone == QLatin1String("toolbar")) {
            target = s.nav->toolbar();
            pos = target->rect().center();
        } else if (zone.startsWith(QLatin1String("row:"))) {
            pos = s.centre(zone.mid(4));
        } else {
            pos = s.placeholderCentre(zone.mid(6));
        }
        QCOMPARE(drop(target, pos, data.get()), accepted);
        if (accepted) {
            QTRY_VERIFY(s.env.exists(after));
            QTRY_COMPARE(s.bar(), message);
        } else {
            QTest::qWait(50);
            QVERIFY(s.env.exists(after));
            QVERIFY(!s.messenger->isShowing());
        }
        QVERIFY(!s.nav->toolbarDropHover() && !s.tree()->listDropHover() &&
                !s.tree()->dropHoverIndex().isValid());
    }

    void englishMoveMessages() {
        Session s(kTree, QStringLiteral("en"));
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        std::unique_ptr<QMimeData> a(payloadFor(s, "Work/a.md"));
        QVERIFY(drop(s.tree()->viewport(), s.centre("B"), a.get()));
        QTRY_COMPARE(s.bar(), QStringLiteral("Moved \"a\" to \"B\""));
        s.settle();
        std::unique_ptr<QMimeData> b(payloadFor(s, "B/b.md"));
        QVERIFY(drop(s.nav->toolbar(), {10, 10}, b.get()));
        QTRY_COMPARE(s.bar(), QStringLiteral("Moved \"b\" to Root"));
    }

    void hoverLooks() {
        Session s(kTree);
        for (const char* f : {"E", "Work"})
            s.env.md().toggleFolder(s.env.abs(f));
        s.settle();
        std::unique_ptr<QMimeData> nested(payloadFor(s, "Work/a.md"));
        std::unique_ptr<QMimeData> atRoot(payloadFor(s, "root.md"));
        QWidget* viewport = s.tree()->viewport();

        QVERIFY(dragMove(s.nav->toolbar(), {20, 10}, nested.get()));
        QVERIFY(s.nav->toolbarDropHover());
        leave(s.nav->toolbar());
        QVERIFY(!s.nav->toolbarDropHover());
        QVERIFY(!dragMove(s.nav->toolbar(), {20, 10}, atRoot.get()));
        QVERIFY(!s.nav->toolbarDropHover());

        // A folder row that takes the note gets the look, the list does not.
        QVERIFY(dragMove(viewport, s.centre("B"), nested.get()));
        QCOMPARE(QModelIndex(s.tree()->dropHoverIndex()), s.row("B"));
        QVERIFY(!s.tree()->listDropHover());
        // Its own folder refuses: the list takes it and shows its frame.
        QVERIFY(dragMove(viewport, s.centre("Work"), nested.get()));
        QVERIFY(!s.tree()->dropHoverIndex().isValid());
        QVERIFY(s.tree()->listDropHover());
        // The placeholder of an empty folder.
        QVERIFY(dragMove(viewport, s.placeholderCentre("E"), nested.get()));
        QCOMPARE(s.tree()->dropHoverIndex().parent(), QModelIndex(s.row("E")));
        // A note row is no target: the list takes it.
        QVERIFY(dragMove(viewport, s.centre("root.md"), nested.get()));
        QVERIFY(s.tree()->listDropHover());
        // A root note held over a note row goes nowhere.
        QVERIFY(!dragMove(viewport, s.centre("root.md"), atRoot.get()));
        QVERIFY(!s.tree()->listDropHover() && !s.tree()->dropHoverIndex().isValid());
        leave(viewport);
        QVERIFY(!s.tree()->listDropHover());
    }

    void emptyStateIsARootZone() {
        // Folders exist but no note: the tree is not empty, so make the root truly empty and drop
        // a note onto the empty state from a stale payload: its item no longer exists, refused.
        Session s;
        QMimeData stale;
        stale.setData(notes_nav::kItemMimeType, s.env.abs("gone/a.md").toUtf8());
        QVERIFY(!drop(s.nav->emptyState(), {10, 10}, &stale));
        QVERIFY(!s.messenger->isShowing());
    }

    void foreignDataIsRefused() {
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        QMimeData text;
        text.setText(s.env.abs("Work/a.md"));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(s.env.abs("Work/a.md"))});
        for (const QMimeData* data :
             {static_cast<const QMimeData*>(&text), static_cast<const QMimeData*>(&files)}) {
            QVERIFY(!drop(s.nav->toolbar(), {10, 10}, data));
            QVERIFY(!drop(s.tree()->viewport(), s.centre("B"), data));
            QVERIFY(!s.nav->toolbarDropHover() && !s.tree()->dropHoverIndex().isValid());
        }
        QTest::qWait(50);
        QVERIFY(s.env.exists("Work/a.md"));
        QVERIFY(!s.messenger->isShowing());
    }

    void refusedMoveShowsNothing() {
        Session s(kTree);
        std::unique_ptr<QMimeData> data(payloadFor(s, "Work/a.md"));
        // The note goes away behind the navigator's back: the store refuses the move.
        QVERIFY(QFile::remove(s.env.abs("Work/a.md")));
        QVERIFY(drop(s.nav->toolbar(), {10, 10}, data.get()));
        QVERIFY(RunningOperation::settle(s.env.c(), 5000)); // the refused move has ended
        QVERIFY(!s.env.exists("a.md"));
        QVERIFY(!s.messenger->isShowing());
    }

    void dropFinishedAfterNavigatorClosed() {
        Session s(kTree);
        std::unique_ptr<QMimeData> data(payloadFor(s, "Work/a.md"));
        QVERIFY(drop(s.nav->toolbar(), {10, 10}, data.get()));
        delete s.nav;
        s.nav = nullptr;
        // Done once the store has rescanned with the note in the root.
        QTRY_VERIFY(notes_nav::findItem(s.env.state().rootItems, s.env.abs("a.md")));
        QTest::qWait(50);
        QVERIFY(!s.messenger->isShowing());
    }

    void holdStartsDrag() {
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        QString format, path, draggedDuring;
        QPoint hotSpot;
        bool pixmap = false;
        s.env.c().read(markdownNavDragRunnerProvider) = [&](QDrag* drag) {
            format = drag->mimeData()->formats().value(0);
            path = notes_nav::itemPathFromMime(drag->mimeData()).value_or(QString());
            hotSpot = drag->hotSpot();
            pixmap = !drag->pixmap().isNull();
            draggedDuring = s.tree()->draggedPath();
        };
        const QRect rect = s.tree()->visualRect(s.row("Work/a.md"));
        const QPoint grab = rect.topLeft() + QPoint(40, 12);
        QTest::mousePress(s.tree()->viewport(), Qt::LeftButton, {}, grab);
        QCoreApplication::processEvents();
        QVERIFY(path.isEmpty()); // not on the press: only once held
        QTRY_COMPARE_WITH_TIMEOUT(path, s.env.abs("Work/a.md"), 1000);
        QTest::mouseRelease(s.tree()->viewport(), Qt::LeftButton, {}, grab);
        QCOMPARE(format, notes_nav::kItemMimeType);
        QVERIFY(pixmap);
        QCOMPARE(hotSpot, QPoint(38, 19)); // the grabbed point of the row, on the card
        QCOMPARE(draggedDuring, path);
        QVERIFY(s.tree()->draggedPath().isEmpty());
        // A hold is no tap: the note did not open.
        QVERIFY(!s.env.state().activeFile);
    }

    void tapsAndKeys() {
        Session s(kTree);
        bool dragged = false;
        s.env.c().read(markdownNavDragRunnerProvider) = [&](QDrag*) { dragged = true; };
        QWidget* viewport = s.tree()->viewport();
        // A tap on a note opens it, without a title-focus request.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, s.centre("root.md"));
        QTRY_VERIFY(s.env.state().activeFile);
        QCOMPARE(s.env.state().activeFile->path, s.env.abs("root.md"));
        QVERIFY(!s.env.state().pendingTitleFocusPath);
        s.settle();
        QCOMPARE(s.tree()->activePath(), s.env.abs("root.md"));
        // A tap on a folder toggles its stored expansion.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, s.centre("Work"));
        s.settle();
        QVERIFY(s.env.state().expandedFolders.contains(s.env.abs("Work")));
        QVERIFY(s.tree()->isExpanded(s.row("Work")));
        QVERIFY(!dragged);

        // The keyboard: Left collapses, Right expands, Down moves, Enter opens.
        s.tree()->setFocus();
        s.tree()->setCurrentIndex(s.row("Work"));
        QTest::keyClick(s.tree(), Qt::Key_Left);
        s.settle();
        QVERIFY(!s.env.state().expandedFolders.contains(s.env.abs("Work")));
        QTest::keyClick(s.tree(), Qt::Key_Right);
        s.settle();
        QVERIFY(s.env.state().expandedFolders.contains(s.env.abs("Work")));
        QTest::keyClick(s.tree(), Qt::Key_Down); // Notes
        QTest::keyClick(s.tree(), Qt::Key_Down); // a
        QCOMPARE(QModelIndex(s.tree()->currentIndex()), s.row("Work/a.md"));
        QTest::keyClick(s.tree(), Qt::Key_Return);
        QTRY_COMPARE(s.env.state().activeFile->path, s.env.abs("Work/a.md"));
    }

    // "删除" / "删除目录" are written in red beside their red bins, at rest and hovered, in both
    // themes; the entries above them keep the text colour.
    void deleteEntriesAreRed_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void deleteEntriesAreRed() {
        QFETCH(QString, theme);
        test::applyScreenshotTheme(qPrintable(theme));
        const auto plain = qScopeGuard([] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(QPalette());
        });
        Session s(kTree);
        for (const char* path : {"root.md", "Work"}) {
            QMenu* menu = s.nav->buildMenuFor(s.row(path));
            QVERIFY(menu);
            QAction* del = menu->actions().last();
            QCOMPARE(del->data().toString(), QStringLiteral("delete"));
            for (bool hovered : {false, true}) {
                const test::MenuEntryInk ink = test::menuEntryInk(menu, del, hovered);
                QVERIFY2(ink.allRed(), qPrintable(QStringLiteral("%1: %2 of %3 pixels red")
                                                      .arg(QLatin1String(path))
                                                      .arg(ink.red)
                                                      .arg(ink.inked)));
            }
            QVERIFY(test::menuEntryInk(menu, menu->actions().first()).noneRed());
            delete menu;
        }
    }

    void rowMenus() {
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        const auto values = [](QMenu* m) {
            QStringList out;
            for (QAction* a : m->actions())
                out << a->data().toString();
            return out;
        };
        QMenu* noteMenu = s.nav->buildMenuFor(s.row("Work/a.md"));
        QCOMPARE(values(noteMenu), QStringList({"export", "rename", "move", "delete"}));
        QCOMPARE(noteMenu->actions().at(0)->text(), QStringLiteral("分享与导出"));
        // In English the "&" shows as written, not as a shortcut mark.
        s.env.c().read(localeProvider).setLocale(QStringLiteral("en"));
        QTRY_COMPARE(s.nav->buildMenuFor(s.row("Work/a.md"))->actions().at(0)->iconText(),
                     QStringLiteral("Share & Export"));
        s.env.c().read(localeProvider).setLocale(QStringLiteral("zh"));
        QTRY_COMPARE(s.nav->buildMenuFor(s.row("Work/a.md"))->actions().at(0)->text(),
                     QStringLiteral("分享与导出"));
        QCOMPARE(noteMenu->minimumWidth(), 100);
        QCOMPARE(noteMenu->maximumWidth(), 140);
        QMenu* folderMenu = s.nav->buildMenuFor(s.row("Work"));
        QCOMPARE(values(folderMenu),
                 QStringList({"new_file", "new_folder", "import_files", "export_zip", "rename", "move", "delete"}));
        QCOMPARE(folderMenu->actions().last()->text(), QStringLiteral("删除目录"));
        QCOMPARE(folderMenu->minimumWidth(), 120);
        QCOMPARE(folderMenu->maximumWidth(), 185);
        QVERIFY(!s.nav->buildMenuFor(QModelIndex()));

        // The folder's New File: an untitled note in that folder, opened with its title in edit.
        folderMenu->actions().first()->trigger();
        QTRY_VERIFY(s.env.exists("Work/未命名.md"));
        QTRY_COMPARE(s.env.state().pendingTitleFocusPath, std::optional(s.env.abs("Work/未命名.md")));

        // A note's export opens the export dialog with the note's text.
        noteMenu->actions().first()->trigger();
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QDialog*>([] {
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (w->objectName() == QLatin1String("markdown_export_dialog") && w->isVisible())
                                 return w;
                         return static_cast<QWidget*>(nullptr);
                     }())));
        dialog->reject();

        // The ellipsis button opens the menu, also by keyboard (Menu key).
        const QRect rect = s.tree()->visualRect(s.row("root.md"));
        QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {},
                          MarkdownNavDelegate::menuButtonRect(rect).center());
        QMenu* shown = nullptr;
        QTRY_VERIFY((shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QCOMPARE(shown->objectName(), QStringLiteral("markdown_nav_note_menu"));
        shown->close();
        // The menu button is no tap on the row: the note did not open.
        QCOMPARE(s.env.state().activeFile->path, s.env.abs("Work/未命名.md"));
        s.tree()->setFocus();
        s.tree()->setCurrentIndex(s.row("Work"));
        QTest::keyClick(s.tree(), Qt::Key_Menu);
        QTRY_VERIFY((shown = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QCOMPARE(shown->objectName(), QStringLiteral("markdown_nav_folder_menu"));
        shown->close();
    }

    void renamedRowStaysCurrent() {
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        // Menu key, down to Rename, Enter; a new name and Enter in the dialog.
        QMenu* menu = nullptr;
        s.rowMenuByKeys("Work/a.md", "rename", &menu);
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Return);
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) &&
                    field->objectName() == QStringLiteral("markdown_rename_file_dialog_name"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QStringLiteral("renamed"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(s.env.exists("Work/renamed.md"));
        s.settle();
        // The row under its new name is the current one, so the arrow keys go on from it.
        QTRY_VERIFY(s.row("Work/renamed.md").isValid());
        QTRY_COMPARE(QModelIndex(s.tree()->currentIndex()), s.row("Work/renamed.md"));
        s.tree()->setFocus();
        QTest::keyClick(s.tree(), Qt::Key_Up);
        QVERIFY(s.tree()->currentIndex().isValid());
        QVERIFY(QModelIndex(s.tree()->currentIndex()) != s.row("Work/renamed.md"));
    }

    // A name pasted from two lines becomes one line: the rename goes through instead of being
    // refused for its line break after the dialog has closed.
    void aPastedTwoLineNameIsOneLine_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("file");
        QTest::newRow("LF") << "Weekly\nplan" << "Work/Weekly plan.md";
        QTest::newRow("CRLF, zh") << "周计划\r\n\r\n第二行" << "Work/周计划 第二行.md";
    }
    void aPastedTwoLineNameIsOneLine() {
        QFETCH(QString, pasted);
        QFETCH(QString, file);
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        QMenu* menu = nullptr;
        s.rowMenuByKeys("Work/a.md", "rename", &menu);
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Return);
        QLineEdit* field = nullptr;
        QTRY_VERIFY((field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) &&
                    field->objectName() == QStringLiteral("markdown_rename_file_dialog_name"));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QVERIFY(!field->text().contains(QLatin1Char('\n')));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(s.env.exists(file));
        QVERIFY(!s.env.exists("Work/a.md"));
    }

    // The current row is heard only while the keyboard is in the tree: the rows built again after a
    // change of the notes (a note saved while being typed) keep the current row without a word.
    void currentRowIsHeardOnlyWithTheKeyboard() {
        test::AccessibilityEvents heard;
        Session s(kTree);
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        auto* elsewhere = new QLineEdit(s.window.get());
        elsewhere->show();
        s.tree()->setFocus();
        s.tree()->setCurrentIndex(s.row("root.md"));
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        heard.clear();
        s.env.put("B/new.md", "n");
        waitForTask(s.env.md().loadFiles());
        s.settle();
        QTRY_VERIFY(s.row("B/new.md").isValid());
        QCOMPARE(QModelIndex(s.tree()->currentIndex()), s.row("root.md"));
        QCOMPARE(heard.of(QAccessible::Focus, s.tree()).size(), 0);
        // With the keyboard there, each row reached is heard.
        s.tree()->setFocus();
        QTRY_VERIFY(s.tree()->hasFocus());
        heard.clear();
        QTest::keyClick(s.tree(), Qt::Key_Up);
        QCOMPARE(heard.of(QAccessible::Focus, s.tree()).size(), 1);
        QCOMPARE(heard.lastFocus()->child >= 0, true);
    }

    // Tab into a tree with no current row yet: the keyboard lands on the open note's row (else the
    // first row), heard once, after the tree.
    void tabIntoTheTreeIsHeardOnItsRow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("open"); // the open note, none when empty
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("tree");
        QTest::newRow("en, a note open") << "en" << "root.md" << "root" << "Notes";
        QTest::newRow("en, no note open") << "en" << "" << "A" << "Notes";
        QTest::newRow("zh, a note open") << "zh" << "root.md" << "root" << "笔记目录";
        QTest::newRow("zh, no note open") << "zh" << "" << "A" << "笔记目录";
    }
    void tabIntoTheTreeIsHeardOnItsRow() {
        QFETCH(QString, language);
        QFETCH(QString, open);
        QFETCH(QString, row);
        QFETCH(QString, tree);
        ensureAccessibleRoles(); // the program's item-view announcements
        test::AccessibilityEvents heard;
        Session s(kTree, language);
        if (!open.isEmpty()) waitForTask(s.env.md().setActiveFile(s.env.note(open)));
        s.settle();
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        QVERIFY(!s.tree()->currentIndex().isValid());
        auto* refresh = s.find<QToolButton>(QStringLiteral("markdown_nav_refresh_btn"));
        refresh->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(refresh->hasFocus());
        heard.clear();
        QTest::keyClick(refresh, Qt::Key_Tab);
        QTRY_VERIFY(s.tree()->hasFocus());
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->child >= 0);
        QTest::qWait(20);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << e.name;
        QCOMPARE(said, (QStringList{tree, row}));
        QCOMPARE(s.tree()->currentIndex().data().toString(), row);
        QVERIFY(heard.lastFocusInterface()->state().focused);
    }

    // A note or folder deleted by keys (its row's menu, "删除", the question's red button by Tab
    // and Space) leaves the keyboard on the row that takes its place on screen, the next one past
    // the folder's own rows, else the one above; a reader hears that row once and never the one
    // going.
    void deletingARowByKeysLeavesTheKeyboardOnTheRowTakingItsPlace_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("rel");
        QTest::addColumn<bool>("open"); // the folder's rows are shown
        QTest::addColumn<QString>("heard");
        QTest::newRow("a note, Chinese") << "zh" << "one.md" << false << "three";
        QTest::newRow("a note, English") << "en" << "one.md" << false << "three";
        QTest::newRow("the last note: the one above") << "en" << "two.md" << false << "three";
        QTest::newRow("a folder") << "zh" << "Alpha" << false << "Beta";
        QTest::newRow("an open folder: the row after its notes") << "en" << "Beta" << true << "one";
    }
    void deletingARowByKeysLeavesTheKeyboardOnTheRowTakingItsPlace() {
        QFETCH(QString, language);
        QFETCH(QString, rel);
        QFETCH(bool, open);
        QFETCH(QString, heard);
        // The application's item views are heard as their current rows when they take the keyboard.
        ensureAccessibleRoles();
        Session s({{"Alpha/x.md", "x"}, {"Beta/y.md", "y"}, {"one.md", "1"}, {"two.md", "2"}, {"three.md", "3"}},
                  language);
        if (open) {
            s.env.md().toggleFolder(s.env.abs(rel));
            s.settle();
            QVERIFY(s.tree()->isExpanded(s.row(rel)));
        }
        QMenu* menu = nullptr;
        s.rowMenuByKeys(rel, "delete", &menu);
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Return);
        QDialog* d = nullptr;
        QTRY_VERIFY((d = qobject_cast<QDialog*>(QApplication::activeModalWidget())));
        QPointer<QDialog> dialog = d;
        QTRY_VERIFY(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirm_dialog_confirm"));
        test::AccessibilityEvents events;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        s.keyboardBackInTheWindow();
        QTRY_VERIFY(!QFileInfo::exists(s.env.abs(rel)));
        QTRY_VERIFY(!s.row(rel).isValid());
        QTRY_VERIFY(s.tree()->hasFocus());
        QTRY_COMPARE(s.tree()->currentIndex().data().toString(), heard);
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.tree() && events.lastFocus()->child >= 0);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList rowsHeard = events.itemsFocused(s.tree());
        QCOMPARE(rowsHeard, QStringList{heard});
    }

    // A note or folder renamed or moved by keys (its row's menu, the dialog answered by Enter) keeps
    // the keyboard on its row, which a reader hears once, under its new name or in its new place,
    // never first under its old name as the dialog closes.
    void renamingOrMovingARowByKeysIsHeardOnceUnderItsNewName_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer"); // the new name, or the folder moved into
        QTest::addColumn<QString>("newRel");
        QTest::addColumn<QString>("heard");
        QTest::newRow("rename a note, Chinese") << "zh" << "one.md" << "rename" << "uno" << "uno.md" << "uno";
        QTest::newRow("rename a note, English") << "en" << "one.md" << "rename" << "uno" << "uno.md" << "uno";
        QTest::newRow("rename a folder") << "en" << "Alpha" << "rename" << "Gamma" << "Gamma" << "Gamma";
        QTest::newRow("move a note, Chinese") << "zh" << "three.md" << "move" << "Beta" << "Beta/three.md"
                                              << "three";
        QTest::newRow("move a note, English") << "en" << "three.md" << "move" << "Beta" << "Beta/three.md"
                                              << "three";
    }
    void renamingOrMovingARowByKeysIsHeardOnceUnderItsNewName() {
        QFETCH(QString, language);
        QFETCH(QString, rel);
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QString, newRel);
        QFETCH(QString, heard);
        ensureAccessibleRoles();
        Session s({{"Alpha/x.md", "x"}, {"Beta/y.md", "y"}, {"one.md", "1"}, {"two.md", "2"}, {"three.md", "3"}},
                  language);
        QMenu* menu = nullptr;
        s.rowMenuByKeys(rel, action, &menu);
        if (!menu) return;
        QTest::keyClick(menu, Qt::Key_Return);
        QDialog* d = nullptr;
        QTRY_VERIFY((d = qobject_cast<QDialog*>(QApplication::activeModalWidget())));
        QPointer<QDialog> dialog = d;
        QTRY_VERIFY(QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget()));
        if (action == "rename") {
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(field);
            field->selectAll();
            QTest::keyClicks(field, answer);
        } else {
            auto* places = qobject_cast<QListWidget*>(QApplication::focusWidget());
            QVERIFY(places);
            for (int i = 0; i < places->count() && places->currentItem()->text().trimmed() != answer; ++i)
                QTest::keyClick(places, Qt::Key_Down);
            QCOMPARE(places->currentItem()->text().trimmed(), answer);
        }
        test::AccessibilityEvents events;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        s.keyboardBackInTheWindow();
        QTRY_VERIFY(QFileInfo::exists(s.env.abs(newRel)));
        QTRY_VERIFY(s.row(newRel).isValid());
        QTRY_VERIFY(s.tree()->hasFocus());
        QTRY_COMPARE(s.tree()->currentIndex(), s.row(newRel));
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == s.tree() && events.lastFocus()->child >= 0);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        const QStringList rowsHeard = events.itemsFocused(s.tree());
        QCOMPARE(rowsHeard, QStringList{heard});
    }

    // A row's menu opened by a key starts on its first entry, which a reader hears at once; one
    // opened by the pointer highlights nothing.
    void rowMenuByKeysStartsOnItsFirstEntry_data() {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("first"); // empty: nothing highlighted
        QTest::newRow("note, menu key") << "root.md" << int(Qt::Key_Menu) << "分享与导出";
        QTest::newRow("folder, Shift+F10") << "Work" << int(Qt::Key_F10) << "新建文件";
        QTest::newRow("note, ellipsis clicked") << "root.md" << -1 << "";
    }
    void rowMenuByKeysStartsOnItsFirstEntry() {
        QFETCH(QString, rel);
        QFETCH(int, key);
        QFETCH(QString, first);
        test::AccessibilityEvents heard;
        Session s(kTree);
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        s.tree()->setFocus();
        s.tree()->setCurrentIndex(s.row(rel));
        heard.clear();
        if (key < 0) {
            const QRect button = MarkdownNavDelegate::menuButtonRect(s.tree()->visualRect(s.row(rel)));
            QTest::mouseClick(s.tree()->viewport(), Qt::LeftButton, {}, button.center());
        } else {
            QTest::keyClick(s.tree(), Qt::Key(key), key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        }
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        if (first.isEmpty()) {
            QVERIFY(!menu->activeAction());
        } else {
            QVERIFY(menu->activeAction());
            QCOMPARE(menu->activeAction()->text(), first);
            QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == menu);
            QCOMPARE(heard.lastFocus()->name, first);
        }
        menu->close();
    }

    void themeComesFromTheWindow() {
        // The tree's own background is transparent: its rows take light or dark from the window.
        Session s(kTree);
        QVERIFY(!s.tree()->isDark());
        QPalette dark = s.window->palette();
        dark.setColor(QPalette::Window, QColor(0x12, 0x12, 0x12));
        s.window->setPalette(dark);
        QVERIFY(s.tree()->isDark());
    }

    void panelTakesTheLookOfTheWindowItShowsIn() {
        // The application builds its root view as a window of its own and then places it into the
        // host window, and a window that was never shown hears of no palette change: the panel
        // may miss the change of look on the way. Shown, it must look like its window.
        struct Deaf : QObject {
            bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::PaletteChange; }
        } deaf;
        Session s(kTree);
        QVERIFY(s.nav->palette().color(QPalette::Window).lightness() >= 128);
        s.nav->hide();
        s.nav->installEventFilter(&deaf);
        s.window->setPalette(QPalette(QColor(0x2A, 0x2A, 0x30), QColor(0x1B, 0x1B, 0x1F)));
        QCoreApplication::processEvents();
        s.nav->removeEventFilter(&deaf);
        s.nav->show();
        QVERIFY(s.nav->palette().color(QPalette::Window).lightness() < 128);
    }

    // The move dialog opened from the row's menu by keys: its list of places takes the keyboard and
    // is heard as the place chosen at first, once, after the list.
    void moveDialogIsHeardOnItsFirstPlaceOnce_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("first");
        QTest::newRow("en") << "en" << "Destination folder" << "Root";
        QTest::newRow("zh") << "zh" << "目标目录" << "根目录";
    }
    void moveDialogIsHeardOnItsFirstPlaceOnce() {
        QFETCH(QString, language);
        QFETCH(QString, list);
        QFETCH(QString, first);
        ensureAccessibleRoles();
        test::AccessibilityEvents heard;
        Session s(kTree, language);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        QMenu* menu = nullptr;
        s.rowMenuByKeys("Work/a.md", "move", &menu);
        if (!menu) return;
        heard.clear();
        QTest::keyClick(menu, Qt::Key_Return);
        QWidget* places = nullptr;
        QTRY_VERIFY((places = QApplication::focusWidget()) &&
                    places->objectName() == QStringLiteral("markdown_move_dialog_folders"));
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->name == first);
        QTest::qWait(50);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << e.name;
        QCOMPARE(said.count(first), 1);
        QCOMPARE(said.last(), first);
        QVERIFY(said.contains(list));
        QVERIFY(said.indexOf(list) < said.lastIndexOf(first));
        QApplication::focusWidget()->window()->close();
    }

    // Moving without a mouse: the row's menu by the Menu key, "移动到…", a place chosen in the list
    // with the arrow keys and Enter. The list offers what a drop would take, each place named by its
    // whole path, and the move is the drop's, with its message.
    void moveByKeys_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("places"); // as a screen reader names them, in order
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("after"); // a file that lies there afterwards
        QTest::addColumn<QString>("message");
        const QStringList forNote{"根目录", "A", "A / Sub", "B", "E", "Plans", "Work / Notes"};
        QTest::newRow("a note into another folder")
            << "Work/a.md" << forNote << "B"
            << "B/a.md"
            << "已将「a」移动至「B」";
        QTest::newRow("a note into a folder's subfolder") << "Work/a.md" << forNote << "A / Sub"
                                                          << "A/Sub/a.md"
                                                          << "已将「a」移动至「Sub」";
        QTest::newRow("a note to the root") << "Work/a.md" << forNote << "根目录"
                                            << "a.md"
                                            << "已将「a」移至根目录";
        // A folder never into itself or below itself, and not where it already lies.
        QTest::newRow("a folder into another")
            << "A" << QStringList{"B", "E", "Plans", "Work", "Work / Notes"} << "Work / Notes"
            << "Work/Notes/A/Sub/x.md"
            << "已将「A」移动至「Notes」";
        QTest::newRow("a nested folder to the root")
            << "Work/Notes" << QStringList{"根目录", "A", "A / Sub", "B", "E", "Plans"} << "根目录"
            << "Notes/deep.md"
            << "已将「Notes」移至根目录";
    }
    void moveByKeys() {
        QFETCH(QString, item);
        QFETCH(QStringList, places);
        QFETCH(QString, chosen);
        QFETCH(QString, after);
        QFETCH(QString, message);
        Session s(kTree);
        s.env.md().toggleFolder(s.env.abs("Work"));
        s.settle();
        QMenu* menu = nullptr;
        s.rowMenuByKeys(item, "move", &menu);
        if (!menu) return;
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("移动到…"));
        QTest::keyClick(menu, Qt::Key_Return);

        // The dialog opens with the keyboard on its list of places.
        QWidget* list = nullptr;
        QTRY_VERIFY((list = QApplication::focusWidget()) &&
                    list->objectName() == QStringLiteral("markdown_move_dialog_folders"));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
        QVERIFY(a && a->tableInterface());
        QVERIFY(!a->text(QAccessible::Name).isEmpty());
        QStringList heard;
        for (int r = 0; r < a->tableInterface()->rowCount(); ++r)
            heard << a->tableInterface()->cellAt(r, 0)->text(QAccessible::Name);
        QCOMPARE(heard, places);
        for (int r = 0; r < places.indexOf(chosen); ++r)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(s.env.exists(after));
        QTRY_COMPARE(s.bar(), message);
        QTRY_VERIFY(!s.window->findChild<QDialog*>(QStringLiteral("markdown_move_dialog")));
    }

    void recycleBarOpensTheBin() {
        Session s(kTree);
        QTest::mouseClick(s.find("markdown_recycle_bin_bar"), Qt::LeftButton);
        RecycleBinDialog* bin = nullptr;
        QTRY_VERIFY((bin = s.window->findChild<RecycleBinDialog*>()) && bin->isVisible());
        bin->reject();
        QTRY_VERIFY(!s.window->findChild<RecycleBinDialog*>());
        s.find("markdown_recycle_bin_bar")->setFocus();
        QTest::keyClick(s.find("markdown_recycle_bin_bar"), Qt::Key_Return);
        QTRY_VERIFY((bin = s.window->findChild<RecycleBinDialog*>()) && bin->isVisible());
        QTest::keyClick(bin, Qt::Key_Escape);
        QTRY_VERIFY(!s.window->findChild<RecycleBinDialog*>());
    }

    // A row's menu opened by the Menu key is named after its note or folder, as the tree shows it:
    // a reader hears whose menu it is, not a nameless menu.
    void rowMenuIsNamedAfterItsRow_data() {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("name");
        QTest::newRow("note") << "Work/a.md" << "a";
        QTest::newRow("folder") << "Work" << "Work";
    }
    void rowMenuIsNamedAfterItsRow() {
        QFETCH(QString, rel);
        QFETCH(QString, name);
        ensureAccessibleRoles();
        Session s(kTree, QStringLiteral("en"));
        QMenu* menu = nullptr;
        s.rowMenuByKeys(rel, "rename", &menu);
        QVERIFY(menu);
        QCOMPARE(s.row(rel).data(Qt::DisplayRole).toString(), name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // Reached by Tab from the tree, the bar is heard as a button named in the person's language
    // (not as a frame), and a reader's press opens the bin.
    void recycleBarIsHeardAsAButton_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("en") << "en" << "Recycle Bin (7d retention)";
        QTest::newRow("zh") << "zh" << "回收站 (默认保留 7 天)";
    }
    void recycleBarIsHeardAsAButton() {
        QFETCH(QString, language);
        QFETCH(QString, name);
        ensureAccessibleRoles();
        Session s(kTree, language);
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        s.tree()->setFocus();
        QTRY_VERIFY(s.tree()->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(s.tree(), Qt::Key_Tab);
        QWidget* bar = s.find("markdown_recycle_bin_bar");
        QTRY_VERIFY(bar->hasFocus());
        QTRY_VERIFY(heard.lastFocus() && heard.lastFocus()->object == bar);
        QAccessibleInterface* a = heard.lastFocusInterface();
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        RecycleBinDialog* bin = nullptr;
        QTRY_VERIFY((bin = s.window->findChild<RecycleBinDialog*>()) && bin->isVisible());
        QTest::keyClick(bin, Qt::Key_Escape);
        QTRY_VERIFY(!s.window->findChild<RecycleBinDialog*>());
    }
};

QTEST_MAIN(TestMarkdownNav)
#include "tst_markdown_nav.moc"
