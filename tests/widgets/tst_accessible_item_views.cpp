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
};

QTEST_MAIN(TestAccessibleItemViews)
#include "tst_accessible_item_views.moc"
