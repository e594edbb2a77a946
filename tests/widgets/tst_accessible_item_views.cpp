#include "support/accessibility_events.h"
#include "widgets/accessible_roles.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using namespace kv;

// What a reader hears of an item view's rows: the current row is focused only while its view has
// the keyboard, not after Tab has left the view for a field beside it.
class TestAccessibleItemViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ensureAccessibleRoles(); }

    void currentRowIsFocusedOnlyWhileTheViewIs_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("list") << "list";
        QTest::newRow("tree") << "tree";
        QTest::newRow("table") << "table";
    }
    void currentRowIsFocusedOnlyWhileTheViewIs() {
        QFETCH(QString, kind);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QStandardItemModel model;
        for (const char* row : {"one", "two", "three"})
            model.appendRow(new QStandardItem(QString::fromLatin1(row)));
        QAbstractItemView* view = kind == "list"   ? static_cast<QAbstractItemView*>(new QListView)
                                  : kind == "tree" ? static_cast<QAbstractItemView*>(new QTreeView)
                                                   : static_cast<QAbstractItemView*>(new QTableView);
        view->setModel(&model);
        view->setTabKeyNavigation(false); // Tab leaves the view
        auto* field = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        test::AccessibilityEvents heard;
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Down); // the focus made the first row current
        QCOMPARE(view->currentIndex().row(), 1);
        QAccessibleInterface* row = heard.lastFocusInterface();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("two"));
        QVERIFY(row->state().focused);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        // The row a reader holds stays the same object while the model changes around it.
        const QAccessible::Id rowId = QAccessible::uniqueId(row);
        model.item(0)->setText(QStringLiteral("uno"));
        model.insertRow(0, new QStandardItem(QStringLiteral("zero")));
        QCOMPARE(QAccessible::accessibleInterface(rowId), row);
        QVERIFY(row->isValid());
        QCOMPARE(row->text(QAccessible::Name), QStringLiteral("two"));
        QCOMPARE(table->indexOfChild(row), table->indexOfChild(table->tableInterface()->cellAt(2, 0)));

        // Tab to the field: the row stays current and selected, but is no longer focused.
        QTest::keyClick(view, Qt::Key_Tab);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(!row->state().focused);
        QVERIFY(row->state().selected);
        QVERIFY(!table->focusChild());
        QVERIFY(!table->tableInterface()->cellAt(2, 0)->state().focused);

        // Back in the view it is focused again.
        QTest::keyClick(field, Qt::Key_Backtab);
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(table->tableInterface()->cellAt(2, 0)->state().focused);
    }

    // A view taking the keyboard is heard as its current row: the last focus event a reader gets
    // is that row, focused, and no event on the view itself follows it. Without a current row the
    // keyboard makes the first one current.
    void viewTakingTheKeyboardIsHeardAsItsCurrentRow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("byTab");
        QTest::addColumn<int>("currentBefore"); // -1: none; 10 + n: the n-th row inside the first
        QTest::addColumn<QString>("heard");
        for (const char* kind : {"list", "tree", "table"})
            for (const bool byTab : {true, false}) {
                const QByteArray how = byTab ? "tab" : "setFocus";
                QTest::addRow("%s, %s, current row", kind, how.constData())
                    << QString::fromLatin1(kind) << byTab << 2 << "three";
                QTest::addRow("%s, %s, no current row", kind, how.constData())
                    << QString::fromLatin1(kind) << byTab << -1 << "one";
            }
        // A row inside an open folder of a tree: its place on screen is not the model's row.
        QTest::newRow("tree, tab, nested current row") << "tree" << true << 11 << "one.b";
    }
    void viewTakingTheKeyboardIsHeardAsItsCurrentRow() {
        QFETCH(QString, kind);
        QFETCH(bool, byTab);
        QFETCH(int, currentBefore);
        QFETCH(QString, heard);
        QStandardItemModel model;
        for (const char* row : {"one", "two", "three"})
            model.appendRow(new QStandardItem(QString::fromLatin1(row)));
        model.item(0)->appendRows({new QStandardItem(QStringLiteral("one.a")), new QStandardItem(QStringLiteral("one.b"))});
        Fixture f(kind, &model);
        if (auto* tree = qobject_cast<QTreeView*>(f.view)) tree->expandAll();
        if (currentBefore >= 10)
            f.view->setCurrentIndex(model.item(0)->child(currentBefore - 10)->index());
        else if (currentBefore >= 0)
            f.view->setCurrentIndex(model.index(currentBefore, 0));

        test::AccessibilityEvents events;
        if (byTab)
            QTest::keyClick(f.field, Qt::Key_Tab);
        else
            f.view->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(f.view->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == f.view && events.lastFocus()->child >= 0);
        QAccessibleInterface* row = events.lastFocusInterface();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), heard);
        QVERIFY(row->state().focused);
    }

    // A click that takes the keyboard to the view is heard as the row it lands on, once, also
    // when that row was current already (the view itself changes nothing then).
    void viewClickedIsHeardAsTheRowClicked_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("clicked");
        for (const char* kind : {"list", "tree", "table"}) {
            QTest::addRow("%s, the current row", kind) << QString::fromLatin1(kind) << 1;
            QTest::addRow("%s, another row", kind) << QString::fromLatin1(kind) << 2;
        }
    }
    void viewClickedIsHeardAsTheRowClicked() {
        QFETCH(QString, kind);
        QFETCH(int, clicked);
        QStandardItemModel model;
        for (const char* row : {"one", "two", "three"})
            model.appendRow(new QStandardItem(QString::fromLatin1(row)));
        Fixture f(kind, &model);
        f.view->setCurrentIndex(model.index(1, 0));

        test::AccessibilityEvents events;
        QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {},
                          f.view->visualRect(model.index(clicked, 0)).center());
        QTRY_VERIFY(f.view->hasFocus());
        QTRY_VERIFY(events.lastFocus() && events.lastFocus()->object == f.view && events.lastFocus()->child >= 0);
        QCoreApplication::processEvents();
        QAccessibleInterface* row = events.lastFocusInterface();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), model.item(clicked)->text());
        QCOMPARE(events.of(QAccessible::Focus, f.view).size(), 2); // the view, then its row
    }

    // A view without rows to stand on is heard itself, by its name, and nothing comes after it.
    void emptyViewTakingTheKeyboardIsHeardByItsName() {
        QStandardItemModel model;
        Fixture f(QStringLiteral("list"), &model);
        f.view->setAccessibleName(QStringLiteral("Targets"));
        test::AccessibilityEvents events;
        QTest::keyClick(f.field, Qt::Key_Tab);
        QTRY_VERIFY(f.view->hasFocus());
        QCoreApplication::processEvents();
        const test::AccessibilityEvents::Event* last = events.lastFocus();
        QVERIFY(last);
        QCOMPARE(last->object.data(), f.view);
        QCOMPARE(last->child, -1);
        QCOMPARE(last->name, QStringLiteral("Targets"));
    }

private:
    /// A field, then a view of `model` that Tab leaves, in a shown window; the field has the keyboard.
    struct Fixture {
        QWidget window;
        QLineEdit* field = new QLineEdit;
        QAbstractItemView* view;
        Fixture(const QString& kind, QStandardItemModel* model)
            : view(kind == "list"   ? static_cast<QAbstractItemView*>(new QListView)
                   : kind == "tree" ? static_cast<QAbstractItemView*>(new QTreeView)
                                    : static_cast<QAbstractItemView*>(new QTableView)) {
            auto* layout = new QVBoxLayout(&window);
            view->setModel(model);
            view->setTabKeyNavigation(false);
            layout->addWidget(field);
            layout->addWidget(view);
            window.show();
            window.activateWindow();
            if (QTest::qWaitForWindowActive(&window)) field->setFocus();
        }
    };
};

QTEST_MAIN(TestAccessibleItemViews)
#include "tst_accessible_item_views.moc"
