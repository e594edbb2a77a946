/*
 * Drives the slash menu card and the two block sheets in real windows with synthesized clicks and
 * keys. The card reports through callbacks given to setParams, while each sheet call returns a
 * task that waitForTask resolves to the picked value, or to nullopt after a dismissal. Rows are
 * found by object name, so those names are part of what is checked. Each case waits for its window
 * to be exposed, because focus and geometry depend on that.
 */
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "plugins/markdown/pellum_block_menus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kv;

namespace {

QList<PellumBlockCommandItem> matching(const QString& query, AppStrings strings = AppStrings::english()) {
    QList<PellumBlockCommandItem> out;
    for (const auto& item : buildPellumCommandItems(strings))
        if (item.matchesQuery(query)) out << item;
    return out;
}

// The search is recursive and ignores visibility, so nested and hidden buttons count too; root
// itself is not in the result.
QStringList rowNames(QWidget* root, const QString& prefix) {
    QStringList names;
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->objectName().startsWith(prefix)) names << b->objectName();
    return names;
}

} // namespace

class TestPellumBlockMenus : public QObject {
    Q_OBJECT
private slots:
    void slashCardRowsKeepTheFocusInTheBlock() {
        QWidget editor;
        editor.resize(600, 400);
        auto block = new QLineEdit(&editor);
        auto card = new PellumSlashMenuCard(&editor);
        QList<PellumInsertAction> chosen;
        int dismissed = 0;
        card->setParams({matching("h"), 1, AppStrings::english(), [&](PellumInsertAction a) { chosen << a; },
                         [&] { ++dismissed; }});
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        block->setFocus();
        QVERIFY(!card->isWindow());
        QCOMPARE(card->objectName(), QStringLiteral("pellum_slash_menu"));
        QVERIFY(card->width() <= 320 && card->height() <= 260);
        // A click moves the focus to a widget whose policy includes click focus, so a single such
        // descendant could pull the keyboard out of the block.
        for (QWidget* w : card->findChildren<QWidget*>())
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);

        auto row = card->findChild<QAbstractButton*>("slash_item_h2");
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(chosen, QList<PellumInsertAction>{PellumInsertAction::h2});
        QCOMPARE(QApplication::focusWidget(), block);
        QTest::mouseClick(card->findChild<QToolButton*>("pellum_slash_menu_close"), Qt::LeftButton);
        QCOMPARE(dismissed, 1);
        QCOMPARE(QApplication::focusWidget(), block);

        // Reusing the card shows that setParams replaces the earlier rows: the buttons made for
        // "h" must be gone, not just hidden, since rowNames counts hidden ones.
        card->setParams({matching("zzz"), 0, AppStrings::chinese(), {}, {}});
        QVERIFY(rowNames(card, "slash_item_").isEmpty());
        bool found = false;
        for (auto* l : card->findChildren<QLabel*>())
            found |= l->isVisibleTo(card) && l->text() == "无匹配命令";
        QVERIFY(found);
    }

    void insertSheetSectionsAndChoice() {
        QWidget window;
        window.resize(500, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<Haptics::Kind> ticks;
        Haptics haptic;
        Haptics::attach(&window, &haptic);
        haptic.setRecorder([&](Haptics::Kind k) { ticks << k; });

        auto task = showPellumInsertBlockSheet(&window, AppStrings::chinese());
        auto content = window.findChild<QWidget*>("pellum_insert_sheet");
        QVERIFY(content);
        // Section titles and the rows under each, in order.
        QList<std::pair<QString, int>> groups;
        // findChildren lists siblings in order and a parent before its children, so a title opens
        // a group and the rows after it raise that group's count. A label counts as a title only
        // if its parent has a layout and is not the content widget.
        for (QObject* o : content->findChildren<QWidget*>()) {
            auto* w = static_cast<QWidget*>(o);
            if (auto label = qobject_cast<QLabel*>(w);
                label && label->parentWidget()->layout() && label->parentWidget() != content)
                groups.append({label->text(), 0});
            else if (w->objectName().startsWith("pellum_insert_") && !groups.isEmpty())
                ++groups.last().second;
        }
        QCOMPARE(groups, (QList<std::pair<QString, int>>{
                             {"基础块", 8}, {"结构与代码", 5}, {"岚栖生态与 AI 模板", 6}}));
        // 8 + 5 + 6 = 19: the same total without grouping shows that no row stands before the
        // first title, where the loop would have skipped it.
        QCOMPARE(rowNames(content, "pellum_insert_").size(), 19);
        auto sheet = BottomSheet::of(content);
        QVERIFY(sheet);
        // QRect::bottom() is top + height - 1, so a surface resting on the lower edge of a 600
        // pixel sheet reports 599. Polling lets the slide-in finish before the height is measured
        // and a row is clicked.
        QTRY_COMPARE(content->parentWidget()->geometry().bottom(), sheet->height() - 1); // fully open
        QCOMPARE(sheet->maxHeightFactor(), 0.72);
        QVERIFY(content->parentWidget()->height() <= int(window.height() * 0.72));

        QTest::mouseClick(content->findChild<QAbstractButton*>("pellum_insert_table"), Qt::LeftButton);
        const auto result = waitForTask(std::move(task));
        QCOMPARE(result, std::optional<PellumInsertAction>(PellumInsertAction::table));
        QCOMPARE(ticks, QList<Haptics::Kind>{Haptics::Kind::selection});

        // Escape dismisses with nothing.
        auto again = showPellumInsertBlockSheet(&window, AppStrings::english());
        // The key goes to whichever widget holds the focus, so the sheet gets a moment to take it
        // first.
        QTest::qWait(50);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(waitForTask(std::move(again)), std::nullopt);
    }

    void turnIntoSheetMarksTheCurrentKind() {
        QWidget window;
        window.resize(500, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto task = showPellumTurnIntoSheet(&window, MarkdownBlockKind::quote, AppStrings::english());
        auto content = window.findChild<QWidget*>("pellum_turn_into_sheet");
        QVERIFY(content);
        // A button without a "current" property yields an invalid variant, which toBool() turns
        // into false. Comparing the whole list also catches a second marked row.
        QStringList current;
        for (auto* b : content->findChildren<QAbstractButton*>())
            if (b->property("current").toBool()) current << b->objectName();
        QCOMPARE(current, QStringList{"pellum_turn_into_quote"});
        QCOMPARE(rowNames(content, "pellum_turn_into_").size(), 9);
        QCOMPARE(BottomSheet::of(content)->maxHeightFactor(), 0.65);
        QTest::qWait(50);
        // Keyboard: the current row has the focus; Arrow Down then Enter picks the next kind.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("pellum_turn_into_quote"));
        // focusWidget() is read again for Return because Down has moved the focus; the row after
        // quote is codeBlock, so the test depends on the row order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(waitForTask(std::move(task)),
                 std::optional<MarkdownBlockKind>(MarkdownBlockKind::codeBlock));

        // A barrier tap dismisses.
        auto again = showPellumTurnIntoSheet(&window, MarkdownBlockKind::paragraph, AppStrings::english());
        // The newest sheet: the one closed above may still be sliding away.
        const QList<BottomSheet*> sheets = window.findChildren<BottomSheet*>();
        QVERIFY(!sheets.isEmpty());
        BottomSheet* sheet = sheets.last();
        QWidget* surface = sheet->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).value(0);
        QVERIFY(surface);
        QTRY_COMPARE(surface->geometry().bottom(), sheet->height() - 1); // fully open
        // The surface rests on the lower edge and its height is capped, so a point 5 pixels from
        // the top left corner lands on the barrier.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(waitForTask(std::move(again)), std::nullopt);
    }
};

QTEST_MAIN(TestPellumBlockMenus)
#include "tst_pellum_block_menus.moc"
