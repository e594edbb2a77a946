/*
 * Checks the editor toolbar by pressing its buttons and looking at which callback ran, which row
 * is shown and who holds the keyboard focus. recordingParams gives the bar callbacks that append a
 * short name to a list, and buttons are found by object name. Undo and redo are wired separately,
 * either to a pair of ValueNotifier flags with commands or to the history of a QTextDocument. The
 * focus tests put the bar below a QPlainTextEdit in one window, with "world" selected, to see
 * where focus and selection end up after a press.
 */
#include "platform/haptics.h"
#include "platform/provider_container.h"
#include "plugins/markdown/pellum_editor_toolbar.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace kv;

namespace {

/// Every callback records its name, so a test sees which button called what.
PellumEditorToolbar::Params recordingParams(QStringList& calls, AppStrings strings = AppStrings::english()) {
    PellumEditorToolbar::Params p;
    p.strings = strings;
    // The inner lambda keeps the bare name pointer, which stays valid because the names are string
    // literals, and a reference to the caller's list. That list must therefore still exist
    // whenever a button is pressed.
    auto rec = [&calls](const char* name) { return [&calls, name] { calls << QString::fromLatin1(name); }; };
    p.onAskAi = rec("ai");
    p.onInsertBlock = rec("insert");
    p.onVoiceNote = rec("voice");
    p.onInsertImage = rec("image");
    p.onTurnInto = rec("turnInto");
    p.onIndent = rec("indent");
    p.onOutdent = rec("outdent");
    p.onHideKeyboard = rec("hideKeyboard");
    p.onBold = rec("bold");
    p.onItalic = rec("italic");
    p.onStrikethrough = rec("strike");
    p.onInlineCode = rec("code");
    p.onHeading1 = rec("h1");
    p.onHeading2 = rec("h2");
    p.onHeading3 = rec("h3");
    p.onLink = rec("link");
    p.onTodo = rec("todo");
    // onUndo, onRedo and their state sources are not set here; a test that needs them adds them to
    // the returned params.
    return p;
}

// Child order, not screen position, decides the order of the keys, and hidden buttons are listed
// too, so this also works on a bar that was never shown.
QStringList buttonKeys(QWidget* row) {
    QStringList keys;
    for (auto* b : row->findChildren<QToolButton*>())
        keys << b->objectName();
    return keys;
}

QToolButton* button(QWidget* root, const char* key) {
    return root->findChild<QToolButton*>(key);
}

} // namespace

class TestPellumEditorToolbar : public QObject {
    Q_OBJECT
private slots:
    void primaryRowFollowsTheUndoSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("keys");
        // Undo and redo belong between the turn-into and indent buttons: 6 + 2 keys without an
        // undo source, 6 + 2 + 2 with one. Both kinds of source must give the same row.
        const QStringList head{"pellum_toolbar_ai_btn",    "pellum_toolbar_plus_btn",
                               "pellum_toolbar_aa_btn",    "pellum_toolbar_voice_btn",
                               "pellum_toolbar_image_btn", "pellum_toolbar_turn_into_btn"};
        const QStringList tail{"pellum_toolbar_indent_btn", "pellum_toolbar_outdent_btn"};
        QTest::newRow("none") << "none" << head + tail;
        QTest::newRow("block") << "block"
                               << head + QStringList{"pellum_toolbar_undo_btn", "pellum_toolbar_redo_btn"} +
                                      tail;
        QTest::newRow("source") << "source"
                                << head + QStringList{"pellum_toolbar_undo_btn", "pellum_toolbar_redo_btn"} +
                                       tail;
    }
    void primaryRowFollowsTheUndoSource() {
        QFETCH(QString, source);
        QFETCH(QStringList, keys);
        QStringList calls;
        // The params hold pointers to these objects, so they are declared before the bar and
        // outlive it.
        ValueNotifier<bool> canUndo(false), canRedo(false);
        QTextDocument doc;
        auto params = recordingParams(calls);
        if (source == "block") {
            params.canUndo = &canUndo;
            params.canRedo = &canRedo;
        } else if (source == "source") {
            params.undoController = &doc;
        }
        PellumEditorToolbar bar(params);
        auto row = bar.findChild<QScrollArea*>("pellum_toolbar_primary_row");
        QVERIFY(row);
        QCOMPARE(buttonKeys(row), keys);
        // Icon-only buttons carry their labels for assistive technology and as tooltips.
        QCOMPARE(button(row, "pellum_toolbar_ai_btn")->accessibleName(), QStringLiteral("Kalmo AI"));
        QCOMPARE(button(row, "pellum_toolbar_turn_into_btn")->accessibleName(), QStringLiteral("Turn Into"));
    }

    void blockModeUndoFollowsTheFlags() {
        QStringList calls;
        // Opposite starting values show that each button reads its own flag: the click on the
        // disabled undo leaves undos at 0, while redo counts 1.
        ValueNotifier<bool> canUndo(false), canRedo(true);
        int undos = 0, redos = 0;
        auto params = recordingParams(calls);
        params.canUndo = &canUndo;
        params.canRedo = &canRedo;
        params.onUndo = [&] { ++undos; };
        params.onRedo = [&] { ++redos; };
        PellumEditorToolbar bar(params);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto undo = button(&bar, "pellum_toolbar_undo_btn");
        auto redo = button(&bar, "pellum_toolbar_redo_btn");
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QTest::mouseClick(redo, Qt::LeftButton);
        QCOMPARE(undos, 0);
        QCOMPARE(redos, 1);
        // The same button turns active as soon as the flag does, nothing else rebuilt.
        canUndo.set(true);
        // Comparing pointers proves that a flag change updates the existing button, so a pointer
        // held across such a change stays usable.
        QCOMPARE(button(&bar, "pellum_toolbar_undo_btn"), undo);
        QVERIFY(undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(undos, 1);
        canRedo.set(false);
        QVERIFY(!redo->isEnabled());
        // A flag without its command stays disabled.
        params.onUndo = nullptr;
        // canUndo is still true at this point, so the missing command alone must disable the
        // button. The button is looked up again because setParams may replace it.
        bar.setParams(params);
        QVERIFY(!button(&bar, "pellum_toolbar_undo_btn")->isEnabled());
    }

    void sourceModeUndoFollowsTheFieldsHistory() {
        QWidget window;
        auto layout = new QVBoxLayout(&window);
        auto field = new QPlainTextEdit(&window);
        layout->addWidget(field);
        QStringList calls;
        auto params = recordingParams(calls);
        // The document is the only undo wiring: no flags, onUndo or onRedo are given, so the
        // clicks below must act on the document's history directly.
        params.undoController = field->document();
        auto bar = new PellumEditorToolbar(params, &window);
        layout->addWidget(bar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto undo = button(bar, "pellum_toolbar_undo_btn");
        auto redo = button(bar, "pellum_toolbar_redo_btn");
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        field->setFocus();
        // QTextDocument merges characters typed in a row into one undo step, so a single undo
        // takes "abc" back to an empty field and leaves nothing more to undo.
        QTest::keyClicks(field, "abc");
        QVERIFY(undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(field->toPlainText(), QString());
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QTest::mouseClick(redo, Qt::LeftButton);
        QCOMPARE(field->toPlainText(), QStringLiteral("abc"));
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void styleRowStaysUntilBack() {
        QStringList calls;
        PellumEditorToolbar bar(recordingParams(calls));
        bar.resize(520, 44);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto primary = bar.findChild<QScrollArea*>("pellum_toolbar_primary_row");
        auto style = bar.findChild<QScrollArea*>("pellum_toolbar_style_row");
        QVERIFY(primary->isVisible() && !style->isVisible());
        QTest::mouseClick(button(&bar, "pellum_toolbar_aa_btn"), Qt::LeftButton);
        QVERIFY(bar.styleRowShown());
        // styleRowShown() must change at once, but the visible rows swap through a cross-fade,
        // hence the polling.
        QTRY_VERIFY(style->isVisible() && !primary->isVisible());
        // Two presses in a row, since one alone would not show whether the row survives a command.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(button(&bar, "pellum_style_bold_btn"), Qt::LeftButton);
        QCOMPARE(calls, (QStringList{"bold", "bold"}));
        // A switch of rows would have started a cross-fade: none runs, the style row stays.
        QVERIFY(bar.styleRowShown());
        // Limited to the bar's direct children, so an animation owned by a button or scroll area
        // is not mistaken for the cross-fade.
        for (auto* fade : bar.findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
            QVERIFY(fade->state() != QAbstractAnimation::Running);
        QVERIFY(style->isVisible() && !primary->isVisible());
        // A rebuild by the host keeps the row that is shown.
        bar.setParams(recordingParams(calls));
        // setParams may have rebuilt both rows, so the pointers taken before it are fetched anew:
        // the style row here, the primary row after the click on the back button.
        style = bar.findChild<QScrollArea*>("pellum_toolbar_style_row");
        QVERIFY(bar.styleRowShown() && !style->isHidden());
        QTest::mouseClick(button(&bar, "pellum_toolbar_aa_back_btn"), Qt::LeftButton);
        primary = bar.findChild<QScrollArea*>("pellum_toolbar_primary_row");
        QTRY_VERIFY(primary->isVisible() && !style->isVisible());
    }

    void everyButtonCallsItsCallbackAndKeepsTheEditorsSelection_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("styleRow");
        QTest::addColumn<QString>("call");
        // The text style button and its back button have no entry in either table, because they
        // switch rows and have no recorded callback.
        const std::pair<const char*, const char*> primary[] = {
            {"pellum_toolbar_ai_btn", "ai"},
            {"pellum_toolbar_plus_btn", "insert"},
            {"pellum_toolbar_voice_btn", "voice"},
            {"pellum_toolbar_image_btn", "image"},
            {"pellum_toolbar_turn_into_btn", "turnInto"},
            {"pellum_toolbar_indent_btn", "indent"},
            {"pellum_toolbar_outdent_btn", "outdent"},
            {"pellum_toolbar_hide_keyboard_btn", "hideKeyboard"}};
        for (auto [k, c] : primary)
            QTest::newRow(k) << QByteArray(k) << false << QString(c);
        const std::pair<const char*, const char*> style[] = {
            {"pellum_style_bold_btn", "bold"},     {"pellum_style_italic_btn", "italic"},
            {"pellum_style_strike_btn", "strike"}, {"pellum_style_code_btn", "code"},
            {"pellum_style_h1_btn", "h1"},         {"pellum_style_h2_btn", "h2"},
            {"pellum_style_h3_btn", "h3"},         {"pellum_style_todo_btn", "todo"},
            {"pellum_style_link_btn", "link"}};
        for (auto [k, c] : style)
            QTest::newRow(k) << QByteArray(k) << true << QString(c);
    }
    void everyButtonCallsItsCallbackAndKeepsTheEditorsSelection() {
        QFETCH(QByteArray, key);
        QFETCH(bool, styleRow);
        QFETCH(QString, call);
        QWidget window;
        auto layout = new QVBoxLayout(&window);
        auto field = new QPlainTextEdit(QStringLiteral("hello world"), &window);
        layout->addWidget(field);
        QStringList calls;
        QString selectionSeen;
        auto params = recordingParams(calls);
        // Without this flag the hide button does not exist, and its table entry would fail at
        // QVERIFY(b).
        params.showHideKeyboard = true;
        auto bar = new PellumEditorToolbar(params, &window);
        layout->addWidget(bar);
        window.resize(900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Tab may reach the buttons; a click never takes the keyboard.
        for (QWidget* w : bar->findChildren<QWidget*>())
            QVERIFY2(!(w->focusPolicy() & Qt::ClickFocus), qPrintable(w->objectName()));
        // Done before the haptics recorder is attached, so that opening the style row adds nothing
        // to the single tick expected below.
        if (styleRow) QTest::mouseClick(button(bar, "pellum_toolbar_aa_btn"), Qt::LeftButton);
        field->setFocus();
        QTextCursor c = field->textCursor();
        // The first call moves both anchor and position to 6, the second only the position to 11,
        // which selects "world" in "hello world".
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        field->setTextCursor(c);
        QList<Haptics::Kind> haptics;
        Haptics haptic;
        Haptics::attach(&window, &haptic);
        haptic.setRecorder([&](Haptics::Kind k) { haptics << k; });
        auto b = button(bar, key.constData());
        QVERIFY(b);
        // A style button may still be waiting for its row to fade in, so its visibility is polled
        // before the click.
        QTRY_VERIFY(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
        // The comparisons use one-element lists, so a callback or tick that fires twice fails just
        // like a missing one.
        QCOMPARE(calls, QStringList{call});
        QCOMPARE(haptics, QList<Haptics::Kind>{Haptics::Kind::selection});
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->textCursor().selectedText(), QStringLiteral("world"));
    }

    // Pressed by keys (Space), an edit hands the keyboard back to the editor with its selection as
    // it was; a button that opens something or switches the rows keeps it in the bar.
    void keyboardGoesBackToTheEditorAfterAnEdit_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("styleRow");
        QTest::addColumn<QByteArray>("focusAfter"); // empty: the editor's field
        QTest::newRow("indent") << QByteArray("pellum_toolbar_indent_btn") << false << QByteArray();
        QTest::newRow("bold") << QByteArray("pellum_style_bold_btn") << true << QByteArray();
        QTest::newRow("h2") << QByteArray("pellum_style_h2_btn") << true << QByteArray();
        QTest::newRow("link") << QByteArray("pellum_style_link_btn") << true << QByteArray();
        QTest::newRow("ai stays") << QByteArray("pellum_toolbar_ai_btn") << false
                                  << QByteArray("pellum_toolbar_ai_btn");
        QTest::newRow("text style to its row") << QByteArray("pellum_toolbar_aa_btn") << false
                                               << QByteArray("pellum_toolbar_aa_back_btn");
        QTest::newRow("back to the first row") << QByteArray("pellum_toolbar_aa_back_btn") << true
                                               << QByteArray("pellum_toolbar_ai_btn");
    }
    void keyboardGoesBackToTheEditorAfterAnEdit() {
        QFETCH(QByteArray, key);
        QFETCH(bool, styleRow);
        QFETCH(QByteArray, focusAfter);
        QWidget window;
        auto layout = new QVBoxLayout(&window);
        auto field = new QPlainTextEdit(QStringLiteral("hello world"), &window);
        layout->addWidget(field);
        QStringList calls;
        auto bar = new PellumEditorToolbar(recordingParams(calls), &window);
        layout->addWidget(bar);
        // Tells the bar which widget gets the keyboard back after an edit made by key. The mouse
        // test needs no such call, because there the focus stays in the field throughout.
        bar->setEditor(field);
        window.resize(900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (styleRow) QTest::mouseClick(button(bar, "pellum_toolbar_aa_btn"), Qt::LeftButton);
        field->setFocus();
        QTextCursor c = field->textCursor();
        c.setPosition(6);
        c.setPosition(11, QTextCursor::KeepAnchor);
        field->setTextCursor(c);
        QToolButton* b = button(bar, key.constData());
        QTRY_VERIFY(b->isVisible());
        // setFocus() on a widget that is not visible takes effect only once it is shown, so the
        // wait above has to come first.
        b->setFocus(Qt::TabFocusReason);
        QVERIFY(b->hasFocus());
        QTest::keyClick(b, Qt::Key_Space);
        // There is no polling here: the focus must have moved by the time the key event returns,
        // even if the rows are still cross-fading.
        if (focusAfter.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), field);
            QCOMPARE(field->textCursor().selectedText(), QStringLiteral("world"));
        } else {
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName().toLatin1(), focusAfter);
        }
    }

    void labelsFollowTheLanguageAndTheHideButtonIsOptional() {
        QStringList calls;
        // Neither bar in this test is shown, so labels, optional parts and heights have to be
        // right after construction alone.
        PellumEditorToolbar zh(recordingParams(calls, AppStrings::chinese()));
        QCOMPARE(button(&zh, "pellum_toolbar_plus_btn")->accessibleName(), QStringLiteral("插入内容"));
        QCOMPARE(button(&zh, "pellum_style_todo_btn")->accessibleName(), QStringLiteral("待办清单"));
        QCOMPARE(button(&zh, "pellum_toolbar_aa_back_btn")->accessibleName(), QStringLiteral("返回工具栏"));
        QVERIFY(!button(&zh, "pellum_toolbar_hide_keyboard_btn"));
        QVERIFY(!zh.findChild<QFrame*>("pellum_toolbar_hide_keyboard_separator"));
        auto params = recordingParams(calls);
        params.showHideKeyboard = true;
        params.floating = true;
        PellumEditorToolbar en(params);
        QCOMPARE(button(&en, "pellum_toolbar_hide_keyboard_btn")->accessibleName(),
                 QStringLiteral("Hide Keyboard"));
        QCOMPARE(button(&en, "pellum_toolbar_hide_keyboard_btn")->width(), 46);
        QVERIFY(en.findChild<QFrame*>("pellum_toolbar_hide_keyboard_separator"));
        // The height is 42 with floating and the hide button set, 44 with neither.
        QCOMPARE(en.height(), 42);
        QCOMPARE(zh.height(), 44);
    }
};

// Generates a main() that creates the QApplication the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPellumEditorToolbar)
#include "tst_pellum_editor_toolbar.moc"
