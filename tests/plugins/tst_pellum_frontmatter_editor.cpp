/*
 * Drives the front matter card with simulated clicks and keys and checks both what it shows and
 * the header text it reports. Each test gets a fresh window, puts cards in it through `card()`,
 * and collects every reported header in `m_changes`. A report does not by itself give the card a
 * new `rawText`: the test has to play the host and pass the text back through `echo()`. Where a
 * test leaves that out, later edits still start from the header the card was built with, and the
 * expected texts are written accordingly. The summary test needs no widget, since it calls the
 * static `summarize()`.
 */
#include "plugins/markdown/widgets/pellum_frontmatter_editor.h"
#include "utils/pellum_frontmatter_ops.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kv;

class TestPellumFrontmatterEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Headers reported by the cards of the current test, oldest first. Tests compare the whole
    // list or its size, so a surplus report fails as surely as a wrong one.
    QStringList m_changes;

    // Builds a visible card whose parent is the test window, so the raw pointer stays valid until
    // `cleanup()` and must not be deleted by the caller. A test may call this several times. The
    // cards then overlap at the same place, which is harmless to lookups because they start from a
    // card and not from the window.
    PellumFrontmatterBlockCard* card(const QString& raw, bool zh = true) {
        PellumFrontmatterBlockCard::Params p;
        p.rawText = raw;
        p.strings = AppStrings(zh);
        p.onChanged = [this](const QString& text) { m_changes << text; };
        auto* c = new PellumFrontmatterBlockCard(p, m_window.get());
        c->setGeometry(0, 0, 500, 200);
        c->show();
        // Lets pending show and layout events run before the caller looks up children or clicks on
        // them.
        QCoreApplication::processEvents();
        return c;
    }

    /// The host's part: the new header comes back as the card's `rawText`.
    static void echo(PellumFrontmatterBlockCard* c, const QString& raw) {
        // Starts from a copy of the current parameters so that the language and the `onChanged`
        // callback survive; only the text differs.
        PellumFrontmatterBlockCard::Params p = c->params();
        p.rawText = raw;
        c->setParams(p);
        QCoreApplication::processEvents();
    }

    // Returns the part of the picker's text before the first double space. A single space does not
    // cut it, so "AI 技能" comes back whole.
    static QString typeLabel(PellumFrontmatterBlockCard* c) {
        return c->findChild<QToolButton*>("pellum_fm_type_picker")->text().section("  ", 0, 0);
    }

private slots:
    // QTest calls this before each test function and each data row, so no card or report carries
    // over from one row to the next.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(600, 400);
        m_window->show();
        m_changes.clear();
    }
    void cleanup() { m_window.reset(); }

    // Rows pin down how header keys are sorted into type, tags and properties. A header without a
    // usable type counts as "knowledge".
    void summary_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("properties");
        QTest::newRow("no type") << "---\ntitle: Hello\n---"
                                 << "knowledge" << QStringList{} << QStringList{"title: Hello"};
        // List values are joined with a comma and a space for display, so `aliases: [x, y]`
        // becomes the property "aliases: x, y", while the `tags` list goes to the tags and is not
        // repeated as a property.
        QTest::newRow("tags list and text")
            << "---\ntags: [a, b]\naliases: [x, y]\n---"
            << "knowledge" << QStringList{"a", "b"} << QStringList{"aliases: x, y"};
        // Only a list counts as tags here. Plain text under the same key stays an ordinary
        // property.
        QTest::newRow("tags as text") << "---\ntags: a\n---"
                                      << "knowledge" << QStringList{} << QStringList{"tags: a"};
        // A list cannot be a type, so `Type: [a]` is kept as a property and the type falls back to
        // "knowledge". The singular key `tag` is accepted for a tag list.
        QTest::newRow("Type list") << "---\nType: [a]\ntag: [z]\n---"
                                   << "knowledge" << QStringList{"z"} << QStringList{"Type: a"};
        // The type keeps the spelling of the header, capital included, and does not appear among
        // the properties.
        QTest::newRow("daily") << "---\ntype: Daily\n---"
                               << "Daily" << QStringList{} << QStringList{};
    }
    void summary() {
        QFETCH(QString, raw);
        QFETCH(QString, type);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, properties);
        const auto s = PellumFrontmatterBlockCard::summarize(raw);
        QCOMPARE(s.type, type);
        QCOMPARE(s.tags, tags);
        QStringList props;
        // Flattens each pair to "key: value", so one list comparison covers keys, values and their
        // order.
        for (const auto& [k, v] : s.properties)
            props << k + ": " + v;
        QCOMPARE(props, properties);
    }

    void typeChip_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("none") << ""
                              << "知识库"
                              << "knowledge";
        QTest::newRow("Daily") << "Daily"
                               << "日记"
                               << "diary";
        // A type with no label of its own gets the "knowledge" label.
        QTest::newRow("journal") << "journal"
                                 << "知识库"
                                 << "knowledge";
        // The Chinese name is accepted as a stored type as well, and is still translated: the
        // English card shows "habit".
        QTest::newRow("habit") << "习惯"
                               << "习惯"
                               << "habit";
        QTest::newRow("skill") << "skill"
                               << "AI 技能"
                               << "skill";
    }
    void typeChip() {
        QFETCH(QString, type);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // An empty type stands for a header with no type line at all, not for a type line with an
        // empty value.
        const QString raw = type.isEmpty() ? "---\ntitle: x\n---" : "---\ntype: " + type + "\n---";
        QCOMPARE(typeLabel(card(raw, true)), zh);
        QCOMPARE(typeLabel(card(raw, false)), en);
        QCOMPARE(card(raw, false)->findChild<QToolButton*>("pellum_fm_type_picker")->toolTip(),
                 QString("Change document type"));
    }

    // Runs all the ways to leave the new tag field on one card, in sequence. The plus button and
    // the field take each other's place, so both are looked up afresh at each step, and
    // `QTRY_VERIFY` keeps the event loop running until the swap has happened. No step calls
    // `echo()`, so the card keeps the tags a and b throughout.
    void tagsAddAndRemove() {
        const QString raw = "---\ntags: [a, b]\n---";
        auto* c = card(raw);
        QVERIFY(c->findChild<QWidget*>("pellum_fm_tag_a"));
        QVERIFY(c->findChild<QWidget*>("pellum_fm_tag_b"));

        // Enter commits once.
        QTest::mouseClick(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"), Qt::LeftButton);
        QTRY_VERIFY(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"));
        auto* input = c->findChild<QLineEdit*>("pellum_fm_new_tag_input");
        QCOMPARE(input->size(), QSize(110, 24));
        QTRY_VERIFY(input->hasFocus());
        QTest::keyClicks(input, "work");
        QTest::keyClick(input, Qt::Key_Return);
        // Comparing the whole list also proves that closing the field after Enter did not report
        // the tag a second time.
        QCOMPARE(m_changes, QStringList{"---\ntags: [a, b, work]\n---"});
        QTRY_VERIFY(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"));
        QVERIFY(!c->isAddingTag());

        // Blank adds nothing and closes the field.
        QTest::mouseClick(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"), Qt::LeftButton);
        QTRY_VERIFY(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"));
        QTest::keyClicks(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"), "   ");
        QTest::keyClick(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"), Qt::Key_Return);
        QCOMPARE(m_changes.size(), 1);
        QTRY_VERIFY(!c->findChild<QLineEdit*>("pellum_fm_new_tag_input"));

        // A click elsewhere commits like Enter.
        QTest::mouseClick(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"), Qt::LeftButton);
        QTRY_VERIFY(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"));
        QTest::keyClicks(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"), "x");
        // The card covers 500 by 200 pixels of the 600 by 400 window, so this point lies on the
        // bare window, outside the card.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(550, 350));
        QCOMPARE(m_changes.size(), 2);
        // The expected text is built from `raw`, not from the previous report. The header with
        // "work" was never handed back, so "x" is added to a and b alone.
        QCOMPARE(m_changes.back(), PellumFrontmatterOps::addTag(raw, "x"));

        // Escape leaves the field without adding; the keyboard is back on the plus button.
        QTRY_VERIFY(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"));
        QTest::mouseClick(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"), Qt::LeftButton);
        QTRY_VERIFY(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"));
        QTRY_VERIFY(c->findChild<QLineEdit*>("pellum_fm_new_tag_input")->hasFocus());
        QTest::keyClicks(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"), "nope");
        QTest::keyClick(c->findChild<QLineEdit*>("pellum_fm_new_tag_input"), Qt::Key_Escape);
        QTRY_VERIFY(c->findChild<QPushButton*>("pellum_fm_add_tag_btn"));
        QCOMPARE(m_changes.size(), 2);
        QTRY_VERIFY(c->findChild<QPushButton*>("pellum_fm_add_tag_btn")->hasFocus());

        // Removing a tag.
        QTRY_VERIFY(c->findChild<QToolButton*>("pellum_fm_remove_tag_a"));
        QTest::mouseClick(c->findChild<QToolButton*>("pellum_fm_remove_tag_a"), Qt::LeftButton);
        // Again worked out from the original a and b, which is why neither "work" nor "x" is in
        // the result.
        QCOMPARE(m_changes.back(), QString("---\ntags: [b]\n---"));
        // The button for a is still there after the click, because the card has not been given the
        // shortened header.
        QVERIFY(!c->findChild<QToolButton*>("pellum_fm_remove_tag_a")->accessibleName().isEmpty());
    }

    void tagAsTextIsAPropertyLine() {
        auto* c = card("---\ntags: a\n---");
        QVERIFY(!c->findChild<QWidget*>("pellum_fm_tag_a"));
        auto* line = c->findChild<QWidget*>("pellum_fm_property_tags");
        QVERIFY(line);
        QString text;
        // Joins the labels in child order, so the check holds however the line is divided into key
        // and value labels.
        for (auto* l : line->findChildren<QLabel*>())
            text += l->text();
        QCOMPARE(text, QString("tags: a"));
    }

    void typeMenu() {
        auto* c = card("---\ntags: [a, b]\n---", true);
        QTest::mouseClick(c->findChild<QToolButton*>("pellum_fm_type_picker"), Qt::LeftButton);
        QMenu* menu = c->typeMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList items;
        for (QAction* a : menu->actions())
            items << a->text();
        QCOMPARE(items,
                 (QStringList{"知识库 (knowledge)", "日记 (diary)", "习惯 (habit)", "AI 技能 (skill)"}));
        // Triggers the action directly instead of clicking in the popup, so the test does not
        // depend on the menu's geometry.
        menu->findChild<QAction*>("pellum_fm_type_skill")->trigger();
        // The header had no type, so a type line is inserted above the existing tags, which stay
        // as written.
        QCOMPARE(m_changes, QStringList{"---\ntype: skill\ntags: [a, b]\n---"});
        // The picker's label is checked only after the new header has been passed back, as the
        // host would do.
        echo(c, m_changes.back());
        QCOMPARE(typeLabel(c), QString("AI 技能"));
        auto* en = card("---\ntype: skill\n---", false);
        QCOMPARE(typeLabel(en), QString("skill"));
        QStringList enItems;
        for (QAction* a : en->typeMenu()->actions())
            enItems << a->text();
        // Entries read "label (stored value)". In English the two are the same word for this type,
        // hence the repetition.
        QCOMPARE(enItems.at(2), QString("habit (habit)"));
    }

    void rawMode() {
        const QString raw = "---\ntype: diary\n---";
        auto* c = card(raw, false);
        QTest::mouseClick(c->findChild<QToolButton*>("pellum_fm_raw_toggle_btn"), Qt::LeftButton);
        QVERIFY(c->isRawMode());
        auto* rawCard = c->findChild<QFrame*>("pellum_frontmatter_raw_editor");
        QVERIFY(rawCard->isVisible());
        QPlainTextEdit* field = c->rawField();
        QCOMPARE(field->toPlainText(), raw);
        field->setFocus();
        // Puts the caret behind the closing dashes so that typed letters are appended; the
        // expected reports `raw + "a"` and `raw + "ab"` depend on it.
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, "a");
        echo(c, raw + "a"); // the host stores each change and hands it back
        QTest::keyClicks(field, "b");
        // Taken after typing "b" and before its echo. If the echo set the text again, the caret
        // would be likely to jump and the comparison below would catch it.
        const int caret = field->textCursor().position();
        echo(c, raw + "ab");
        QCOMPARE(m_changes, (QStringList{raw + "a", raw + "ab"}));
        // The echo of what was typed leaves the field and its caret alone.
        QCOMPARE(field->toPlainText(), raw + "ab");
        QCOMPARE(field->textCursor().position(), caret);

        // A change from elsewhere (undo in the editor) replaces the field's text, without a report.
        echo(c, "---\ntype: habit\n---");
        QCOMPARE(field->toPlainText(), QString("---\ntype: habit\n---"));
        // Still the two reports from typing. If replacing the text from outside were reported too,
        // host and card could answer each other without end.
        QCOMPARE(m_changes.size(), 2);

        auto* done = c->findChild<QPushButton*>("pellum_fm_raw_done_btn");
        QCOMPARE(done->text(), QString("Done"));
        QTest::mouseClick(done, Qt::LeftButton);
        // The mode flag changes at once, while the visual card is waited for on the next line.
        QVERIFY(!c->isRawMode());
        QTRY_VERIFY(c->findChild<QFrame*>("pellum_frontmatter_visual_card"));
        QCOMPARE(typeLabel(c), QString("habit"));
        // Back in raw mode the field still holds the text; Escape leaves it too.
        QTest::mouseClick(c->findChild<QToolButton*>("pellum_fm_raw_toggle_btn"), Qt::LeftButton);
        QCOMPARE(c->rawField()->toPlainText(), QString("---\ntype: habit\n---"));
        QTRY_VERIFY(c->rawField()->hasFocus());
        QTest::keyClick(c->rawField(), Qt::Key_Escape);
        QVERIFY(!c->isRawMode());
        // Neither Done, nor the return to raw mode, nor Escape reports anything: leaving raw mode
        // changes only the view.
        QCOMPARE(m_changes.size(), 2);
    }
};

// Supplies `main()` with an application object, which widgets need. The moc file is included after
// the class because the class is declared in this source file and not in a header.
QTEST_MAIN(TestPellumFrontmatterEditor)
#include "tst_pellum_frontmatter_editor.moc"
