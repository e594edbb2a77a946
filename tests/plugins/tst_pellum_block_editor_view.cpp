/*
 * Runs the Pellum block editor's view in a real window and checks it by mouse, key, input-method
 * and accessibility events against the block state and the markdown written from it. EditorWindow
 * ties the parts together: a test host holds the note and the state, the view draws that state,
 * and helpers find a block's widgets by object names ending in the block's id. Focus, a change of
 * kind and scrolling can replace a row's widgets, so tests look them up again after such steps.
 * Results that arrive on a later turn of the event loop are awaited with the QTRY macros.
 */
#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/bottom_sheet.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"
#include "plugins/markdown/editor/pellum_inline_image_block.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "plugins/markdown/widgets/kalmo_markdown_image.h"
#include "plugins/markdown/widgets/pellum_frontmatter_editor.h"
#include "providers/font_settings_provider.h"
#include "support/accessibility_events.h"
#include "support/local_http_server.h"
#include "support/markdown_table_rows.h"
#include "support/pellum_editor_host.h"
#include "widgets/accessible_roles.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QGraphicsView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace kv;
using kv::test::LocalHttpServer;
using kv::test::PellumEditorHost;

namespace {

/// A PNG picture of `size`.
QByteArray pngBytes(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x88, 0xCC));
    QByteArray bytes;
    // The buffer writes straight into `bytes` through the pointer, so the encoded picture is in
    // the array as soon as save() returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// Stored assets of the test notes folder: "photo01.png" (800 × 600) and "tall01.png" (400 × 1200).
QCoro::Task<std::optional<QByteArray>> loadTestAsset(const QString& id) {
    // The ids carry no folder: a note that says ".assets/photo01.png" is answered here under
    // "photo01.png". An unknown id gives nullopt, which the image row shows as its fallback tile.
    if (id == QLatin1String("photo01.png")) co_return pngBytes(QSize(800, 600));
    if (id == QLatin1String("tall01.png")) co_return pngBytes(QSize(400, 1200));
    co_return std::nullopt;
}

// The tests fill this by position, as in WindowOptions{strings, size, compact}, and leave the rest
// at the defaults. Moving a member or adding one before the last changes what those initialisers
// mean.
struct WindowOptions {
    AppStrings strings = AppStrings::english();
    QSize size{900, 640};
    bool compact = false;
    double textScale = 1.0; ///< the window's text size
};

/// The test window: the editor over the test host, as a person would see it, with the snack-bar
/// messenger of the application and a notes folder holding two pictures.
struct EditorWindow {
    // The host first makes a state from the markdown alone. Its parameters are then copied,
    // completed with the layout, the picture loader and the provider container, and handed back by
    // update() before the view is made, so the view's first build already sees them.
    explicit EditorWindow(const QString& markdown, WindowOptions options) : host(markdown, options.strings) {
        PellumBlockEditor p = host.params();
        p.compact = options.compact;
        p.assetLoader = loadTestAsset;
        p.container = &container;
        host.state->update(p);
        view = std::make_unique<PellumBlockEditorView>(host.state.get());
        // The text size and the window size are set before show(), so the first frame is laid out
        // with them and no test starts on a layout made for other values.
        TextScale::setOf(view.get(), options.textScale);
        view->resize(options.size);
        // The view owns the messenger. Attaching it to the root key is what lets the snack bars of
        // copy actions reach this window, where the tests read them from `messenger`.
        messenger = new ScaffoldMessenger(view.get());
        rootScaffoldMessengerKey.attach(messenger);
        view->show();
    }
    explicit EditorWindow(const QString& markdown, AppStrings strings = AppStrings::english())
        : EditorWindow(markdown, WindowOptions{strings}) {}
    bool exposed() { return QTest::qWaitForWindowExposed(view.get()); }
    // The id is read from the state at the time of the call. After a move or an insertion the same
    // index names another block, so a test that follows one block stores its id first. An index
    // past the end is not allowed.
    QString id(int index) const { return host.state->blocks().at(index).id(); }
    // Null when the row is not built, as for a block far outside the view. Tests use that to tell
    // which rows exist.
    QWidget* row(int index) const {
        return view->findChild<QWidget*>(QStringLiteral("pellum_block_wrap_") + id(index));
    }
    // A focused text block has a field in place of its preview, so for such a block this gives
    // null while input() gives the field.
    QWidget* preview(int index) const {
        return view->findChild<QWidget*>(QStringLiteral("pellum_block_preview_") + id(index));
    }
    // Covers text blocks and the markdown field of a table. A code block's field is named
    // "pellum_code_input_" plus the id, so it is not found here and tests look for it by that
    // name.
    QPlainTextEdit* input(int index) const {
        return view->findChild<QPlainTextEdit*>(QStringLiteral("pellum_block_input_") + id(index));
    }
    /// Clicks block `index`'s preview and waits until its field has the keyboard focus.
    QPlainTextEdit* focus(int index) {
        QWidget* p = preview(index);
        if (!p) return nullptr;
        // The point is close to the left edge, so it lies on the preview even when the block is
        // empty or its text is short. Half the height keeps it inside for any row height.
        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(4, p->height() / 2));
        // The field is made in answer to the click and may get the focus later. The loop looks it
        // up anew on each round and gives up after 20 rounds of 10 ms.
        for (int i = 0; i < 20 && !(input(index) && input(index)->hasFocus()); ++i)
            QTest::qWait(10);
        // After a timeout this may be null or a field without the focus, so callers check the
        // result for null, and those that depend on the focus check that as well.
        return input(index);
    }

    PellumInlineImageBlock* image(int index) const {
        return view->findChild<PellumInlineImageBlock*>(QStringLiteral("pellum_image_block_") + id(index));
    }
    // The dialog is searched from the top-level window and not from the block, and it is null once
    // the dialog has been deleted. Tests wait for that before they open the next one.
    QDialog* captionDialog() const {
        return view->window()->findChild<QDialog*>(QStringLiteral("pellum_image_caption_dialog"));
    }

    ProviderContainer container; ///< the web-picture client of image rows
    PellumEditorHost host;
    // Members are destroyed from the last to the first: the view goes before the host whose state
    // it draws, and the host before the container whose address it was given. Keep this order of
    // declaration.
    std::unique_ptr<PellumBlockEditorView> view;
    ScaffoldMessenger* messenger = nullptr;
};

/// A long note of mixed blocks whose heights the editor can only estimate until it builds them:
/// Chinese and English paragraphs that wrap, links whose markup is longer than their text, quotes,
/// headings and lists.
QString mixedLongNote(int blocks) {
    QStringList lines;
    for (int i = 0; i < blocks; ++i) {
        // The kind follows from the index, so a test can name a block without parsing the note:
        // 500 % 6 is 2, a Chinese paragraph; 454 % 6 is 4, an English paragraph with a link; 451 %
        // 6 is 1, a to-do. Each line becomes one block, so line and block indices agree.
        switch (i % 6) {
        case 0:
            lines << QStringLiteral("## 第 %1 节 Section").arg(i);
            break;
        case 1:
            lines << QStringLiteral("- [ ] task %1 with **bold** text and 一些中文").arg(i);
            break;
        case 2:
            lines << QStringLiteral(
                         "这是一个比较长的中文段落，它在窄窗口里换行好几次，中间还有 English words mixed "
                         "in between，第 %1 段。")
                         .arg(i);
            break;
        case 3:
            lines << QStringLiteral("> a quote line %1 that says something short").arg(i);
            break;
        case 4:
            lines << QStringLiteral("Paragraph %1: ordinary text that wraps over the column, with `code`, "
                                    "*italic* runs and a [link](https://example.com/a/long/path/%1).")
                         .arg(i);
            break;
        default:
            // The marker is "1." in every such line and the index is only in the text, so the
            // lines differ while the list numbers do not.
            lines << QStringLiteral("1. numbered %1").arg(i);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

/// The row of a block standing at `y` of the list's viewport.
QWidget* rowAt(PellumBlockEditorView* view, int y) {
    // The rows are children of the scrolled canvas, so the viewport point is mapped to canvas
    // coordinates first. The middle of the width is used because the rows' column can leave free
    // space at the sides.
    QWidget* canvas = view->scrollArea()->widget();
    const QPoint at = canvas->mapFrom(view->scrollArea()->viewport(),
                                      QPoint(view->scrollArea()->viewport()->width() / 2, y));
    // childAt() returns the deepest widget, such as a label or a field inside the row. The walk
    // goes up through the parents until it meets the row's wrapper, and stops at the canvas.
    for (QWidget* w = canvas->childAt(at); w && w != canvas; w = w->parentWidget())
        if (w->objectName().startsWith(QLatin1String("pellum_block_wrap_"))) return w;
    // Reached when the point lies on no row, for example in the tail below the last one. Callers
    // use null as the sign of a blank place.
    return nullptr;
}

/// Gives the application the look it has when it runs (its font, whose family list ends with the
/// ideograph font, and its style sheet) and puts the previous look back when it goes.
struct ApplicationLook {
    // The members below take the old font and style sheet from their default initialisers, which
    // run before this body. Reading them in the body after setFont() would save the new look. Make
    // this object before the EditorWindow, so that it is destroyed after it.
    explicit ApplicationLook(bool apply) : applied(apply) {
        if (!apply) return;
        const ThemeData theme = getThemeData(QStringLiteral("light"), FontSettingsState{});
        QApplication::setFont(theme.font(previousFont, 1.0));
        qApp->setStyleSheet(theme.styleSheet(1.0));
    }
    ~ApplicationLook() {
        // With `apply` false nothing was changed, so nothing is written back. Setting the sheet or
        // the font again would restyle the widgets for no gain.
        if (!applied) return;
        qApp->setStyleSheet(previousSheet);
        QApplication::setFont(previousFont);
    }
    const bool applied;
    const QFont previousFont = QApplication::font();
    const QString previousSheet = qApp->styleSheet();
};

/// Types `text` into `field` as a person does: letters key by key, other characters as the input
/// method commits them.
void typeInto(QWidget* field, const QString& text) {
    // The text goes to one widget from beginning to end. Where a key can replace the field, as
    // when a typed marker changes the block's kind, the caller has to type key by key and look the
    // field up again.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(field, QString(c));
        } else {
            // Characters from 0x80 up do not come from key presses here: each is committed in an
            // event of its own, as an input method does. A character is one QChar, so the text
            // should stay within the basic plane.
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(field, &commit);
        }
    }
}

// The row's top edge relative to the visible part of the list: 0 at the upper edge, negative when
// the row begins above it. Comparing this before and after a step shows whether the row moved on
// screen.
int viewportY(PellumBlockEditorView* view, QWidget* w) {
    return w->mapTo(view->scrollArea()->viewport(), QPoint(0, 0)).y();
}

} // namespace

// There is no shared set-up: a test makes its own window or host as a local, so nothing carries
// over in the note or the undo stack. A slot with a "_data" partner runs once for each row that
// the partner adds.
class TestPellumBlockEditorView : public QObject {
    Q_OBJECT
private slots:
    void placeholders_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("shown");
        // An empty note still has one block, index 0, and that block invites typing. The kinds
        // below show their own name when empty, between neighbours "a" and "b" that keep the note
        // from being a new one.
        QTest::newRow("new note") << "" << 0 << false << "Type / for blocks & templates...";
        QTest::newRow("new note zh") << "" << 0 << true << "输入 / 快速插入块或模板...";
        QTest::newRow("empty h2") << "a\n## \nb" << 1 << false << "Heading 2";
        QTest::newRow("empty h2 zh") << "a\n## \nb" << 1 << true << "二级标题";
        QTest::newRow("empty to-do") << "a\n- [ ] \nb" << 1 << false << "To-do";
        QTest::newRow("empty quote") << "a\n> \nb" << 1 << false << "Empty quote";
        // Text with markup is named by what is read on screen: the stars and the link's target are
        // gone, which leaves "bold and x".
        QTest::newRow("text") << "**bold** and [x](http://e.com)" << 0 << false << "bold and x";
    }
    void placeholders() {
        QFETCH(QString, markdown);
        QFETCH(int, index);
        QFETCH(bool, zh);
        QFETCH(QString, shown);
        EditorWindow w(markdown, zh ? AppStrings::chinese() : AppStrings::english());
        QVERIFY(w.exposed());
        QVERIFY(w.row(index));
        // The window opens with no block focused. The checks that follow depend on it, since a
        // focused block would have a field instead of its preview.
        QVERIFY(!w.host.state->focusedBlockId());
        QWidget* p = w.preview(index);
        QVERIFY(p);
        QCOMPARE(p->accessibleName(), shown);
        // The least height holds for empty blocks too. Without it an empty preview would have no
        // area for the click at the end of this test.
        QVERIFY(p->height() >= 24);
        // Every block has its row; nothing is an input field while nothing is focused.
        for (int i = 0; i < w.host.state->blocks().size(); ++i)
            QVERIFY(w.row(i));
        // Fields are made on focus, so a note of plain text blocks holds none at this point. A
        // code block would break this check, because its field is there without focus.
        QVERIFY(w.view->findChildren<QPlainTextEdit*>().isEmpty());
        // Even an empty preview that shows nothing takes a click.
        QVERIFY(w.focus(index));
        QCOMPARE(w.host.state->focusedBlockId(), std::optional<QString>(w.id(index)));
    }

    // The field a block is typed in is named by the block's kind, in the person's language.
    void fieldsAreNamedByTheirKind_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("name");
        QTest::newRow("paragraph") << "a\n# b" << 0 << false << "Paragraph";
        QTest::newRow("heading zh") << "a\n# b" << 1 << true << "一级标题";
        QTest::newRow("to-do") << "a\n- [ ] b" << 1 << false << "To-do";
        QTest::newRow("list item zh") << "a\n- b" << 1 << true << "列表项";
        QTest::newRow("quote") << "a\n> b" << 1 << false << "Quote";
    }
    void fieldsAreNamedByTheirKind() {
        QFETCH(QString, markdown);
        QFETCH(int, index);
        QFETCH(bool, zh);
        QFETCH(QString, name);
        EditorWindow w(markdown, zh ? AppStrings::chinese() : AppStrings::english());
        QVERIFY(w.exposed());
        // The field exists only once the block is focused, so its name is asked for after the
        // click and not from the preview.
        QPlainTextEdit* field = w.focus(index);
        QVERIFY(field);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        QVERIFY(a);
        // The role says that text can be edited here, while the name says which kind of block it
        // is. A reader needs both, so they are checked apart.
        QCOMPARE(a->role(), QAccessible::EditableText);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    // A key that takes the caret to another block is heard once, as the field the caret lands in:
    // no stop on the list around the blocks while the rows are rebuilt.
    void caretMovingToAnotherBlockIsHeardOnce_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("zh");
        // The caret is first put at the edge named by `atEnd`, because the keys cross to another
        // block only from there: Enter and Down from the end, Up and Backspace from the start.
        QTest::newRow("enter after a heading")
            << "# Goals" << 0 << true << int(Qt::Key_Return) << 1 << "Paragraph" << false;
        // The empty line between the two is no block of its own, so the to-do has index 1 and is
        // the direct neighbour of "one".
        QTest::newRow("down to the next block")
            << "one\n\n- [ ] two" << 0 << true << int(Qt::Key_Down) << 1 << "To-do" << false;
        QTest::newRow("up to the block before")
            << "# one\n\ntwo" << 1 << false << int(Qt::Key_Up) << 0 << "Heading 1" << false;
        QTest::newRow("backspace joins the block before")
            << "one\n\ntwo" << 1 << false << int(Qt::Key_Backspace) << 0 << "Paragraph" << false;
        // A table is edited as its markdown in a card: heard by the card's own label.
        const QString table = QStringLiteral("one\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
        QTest::newRow("down into a table")
            << table << 0 << true << int(Qt::Key_Down) << 1 << "Markdown Block" << false;
        QTest::newRow("zh: down into a table")
            << table << 0 << true << int(Qt::Key_Down) << 1 << "Markdown 块（表格/原语）" << true;
        QTest::newRow("zh: down to a to-do")
            << "one\n\n- [ ] two" << 0 << true << int(Qt::Key_Down) << 1 << "待办事项" << true;
    }
    void caretMovingToAnotherBlockIsHeardOnce() {
        QFETCH(QString, markdown);
        QFETCH(int, from);
        QFETCH(bool, atEnd);
        QFETCH(int, key);
        QFETCH(int, to);
        QFETCH(QString, name);
        QFETCH(bool, zh);
        // The recorder lives from before the window to the end of the test. What the opening, the
        // first click and Home or End cause is dropped by clear() just before the key under test.
        test::AccessibilityEvents heard;
        EditorWindow w(markdown, zh ? AppStrings::chinese() : AppStrings::english());
        // Focus events need an active window and not just an exposed one, so this test waits for
        // activation.
        w.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
        QPlainTextEdit* field = w.focus(from);
        QVERIFY(field);
        QTest::keyClick(field, atEnd ? Qt::Key_End : Qt::Key_Home);
        heard.clear();
        QTest::keyClick(field, Qt::Key(key));
        // The row may be rebuilt on the way, so the field is looked up on each try instead of
        // being kept from before the key.
        QTRY_VERIFY(w.input(to) && w.input(to)->hasFocus());
        // Let the queued caret placement run: it must not be heard again either.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The events are turned into texts such as "pellum_block_input_<id> 'To-do'" and compared
        // as a whole list. An extra stop, a missing one or a wrong name all fail, and the message
        // shows what was heard.
        const QList<test::AccessibilityEvents::Event> focus = heard.of(QAccessible::Focus);
        QStringList said;
        for (const auto& e : focus)
            said << (e.object ? e.object->objectName() : QString()) + " '" + e.name + "'";
        QCOMPARE(said, QStringList{w.input(to)->objectName() + " '" + name + "'"});
    }

    void emptyParagraphAmongOthersShowsNothingButTakesAClick() {
        EditorWindow w("a\nb");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(0);
        QVERIFY(field);
        QTest::keyClick(field, Qt::Key_Return);
        // The click put the caret at the end of "a", so Enter makes an empty block after it: "a",
        // "", "b".
        QCOMPARE(w.host.state->blocks().size(), 3);
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        // Focused and empty: the command hint.
        QCOMPARE(w.input(1)->placeholderText(), QStringLiteral("Type text or \"/\" for commands"));
        // Moving the focus to "b" turns the empty block back into a preview, which is the state
        // the next checks are about.
        QVERIFY(w.focus(2));
        QWidget* empty = w.preview(1);
        QVERIFY(empty);
        // Unlike the lone block of a new note, an empty paragraph among others shows no hint when
        // it is not focused, so its name is empty.
        QCOMPARE(empty->accessibleName(), QString());
        QVERIFY(empty->height() >= 24);
        QVERIFY(w.focus(1));
        QCOMPARE(w.host.state->focusedBlockId(), std::optional<QString>(w.id(1)));
    }

    void bulletsAlternateAndListsIndent() {
        // Two more spaces before the dash make one level, so the five items get the indents 0 to
        // 4.
        EditorWindow w("- a\n  - b\n    - c\n      - d\n        - e");
        QVERIFY(w.exposed());
        const int baseX = w.preview(0)->x();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w.host.state->blocks()[i].indent(), i);
            // Previews are compared with the first one, so the check holds wherever the column
            // begins. Each level adds 22: the item at indent 3 stands 66 to the right.
            QCOMPARE(w.preview(i)->x() - baseX, 22 * i);
            // The dot's corner is painted only for a square (odd indents).
            const QImage img = w.row(i)->grab().toImage();
            const QRect r = w.row(i)->rect();
            Q_UNUSED(r);
            // lround(2.5) is 3, so the point is at y = 3 + 9 + 2 = 14. For indent 1 it is (24,
            // 14), and the middle of the dot is taken 3 further on, at (27, 17). These are image
            // pixels, equal to the row's coordinates at a device pixel ratio of 1.
            const QPoint corner(22 * i + 2, int(std::lround(2.5)) + 9 + 2);
            // A square's corner pixel has the dot's colour; a circle leaves it (nearly) empty.
            const QPoint centre = corner + QPoint(3, 3);
            // Only equality is tested, not a fixed colour, so the check works with any theme in
            // which the dot differs from its background.
            const bool filled = img.pixelColor(corner) == img.pixelColor(centre);
            QCOMPARE(filled, i % 2 == 1);
        }
    }

    void clickFocusesWithTheCaretAtTheEnd() {
        EditorWindow w("first\nsecond line");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(1);
        QVERIFY(field);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->toPlainText(), QStringLiteral("second line"));
        // "second line" has 11 characters, so 11 is the end. The click was at the left edge, which
        // shows that its place in the text does not decide where the caret goes.
        QCOMPARE(field->textCursor().position(), 11);
        // The other block stays a preview.
        QVERIFY(!w.input(0));
        QVERIFY(w.preview(0));
    }

    void typedShortcutTurnsTheRowIntoAHeading() {
        EditorWindow w("abc\nnext");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(0);
        QVERIFY(field);
        // The marker has to stand at the start of the block to count as a shortcut, so the caret
        // is moved there from the end, where the click left it.
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClicks(field, "# ");
        QTRY_COMPARE(w.host.state->blocks()[0].type(), PellumBlockType::h1);
        // The marker left the field and became the block's kind, yet the note shows it again: the
        // markdown is written from kind and text. "# abc" and the break are the 6 characters
        // compared.
        QCOMPARE(w.host.content.left(6), QStringLiteral("# abc\n"));
        // The row got a new field with the new kind, so the old pointer must not be used beyond
        // this point.
        field = w.input(0);
        QVERIFY(field);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->toPlainText(), QStringLiteral("abc"));
        // The caret stays in the field where the state puts it after a shortcut.
        QTRY_COMPARE(field->textCursor().position(),
                     int(w.host.state->controllerValue(w.id(0)).selectionExtent));
        // The look follows the kind at once: a first-level heading is edited at 24 pixels in bold,
        // at the text size of 1.0.
        QCOMPARE(field->font().pixelSize(), 24);
        QCOMPARE(field->font().weight(), QFont::Bold);
        // A reader hears the field by its new kind.
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("Heading 1"));
        // Typing once more proves that the new field is connected to the state and not just drawn:
        // the letter arrives in the block's text.
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClicks(field, "X");
        QCOMPARE(w.host.state->blocks()[0].text(), QStringLiteral("Xabc"));
    }

    void toDoMarkerTypedKeyByKeyThroughTheField() {
        EditorWindow w("abc\nnext");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(1);
        QVERIFY(field);
        // Emptying "next" first puts the marker at the start of an empty block, as when a person
        // starts a new line.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        // One key at a time into the row's field, which is made again when the block's kind changes.
        for (const QChar ch : QStringLiteral("- [ ] milk")) {
            // Waiting before every key matters: a key sent to a field that has just been replaced
            // would be lost, and the marker would be left incomplete.
            QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
            QTest::keyClicks(w.input(1), QString(ch));
        }
        QTRY_COMPARE(w.host.state->blocks()[1].type(), PellumBlockType::todo);
        QVERIFY(!w.host.state->blocks()[1].checked());
        QCOMPARE(w.host.state->blocks()[1].text(), QStringLiteral("milk"));
        // The to-do is parted from the paragraph by an empty line in the written note, although
        // the source had a single break. The text after the marker, "milk", is all that the block
        // itself holds.
        QCOMPARE(w.host.content, QStringLiteral("abc\n\n- [ ] milk"));
        QVERIFY(w.input(1) && w.input(1)->hasFocus());
    }

    void keysFollowTheBlockRules() {
        // Two items of one list: the second can be indented under the first, which is why the
        // steps begin at block 1.
        EditorWindow w("- one\n- two");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(1);
        QVERIFY(field);
        // Tab indents (and keeps the focus), Shift+Tab outdents.
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(w.host.state->blocks()[1].indent(), 1);
        QVERIFY(w.input(1) && w.input(1)->hasFocus());
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the key is sent in that
        // form.
        QTest::keyClick(w.input(1), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.host.state->blocks()[1].indent(), 0);
        // Enter at the end splits into a new item that takes the focus.
        QTest::keyClick(w.input(1), Qt::Key_Return);
        // The caret is still at the end of "two", so the split gives an empty third item of the
        // same kind, and the second keeps its text.
        QCOMPARE(w.host.state->blocks().size(), 3);
        QCOMPARE(w.host.state->blocks()[2].type(), PellumBlockType::bulletList);
        QTRY_VERIFY(w.input(2) && w.input(2)->hasFocus());
        QTest::keyClicks(w.input(2), "three");
        QCOMPARE(w.host.state->blocks()[2].text(), QStringLiteral("three"));
        // Arrow Up at the start goes to the block above, caret at its end.
        QTest::keyClick(w.input(2), Qt::Key_Home);
        QTest::keyClick(w.input(2), Qt::Key_Up);
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        // "two" has 3 characters, so position 3 is its end. Entering a block from below leaves the
        // caret where reading on leads back down.
        QCOMPARE(w.input(1)->textCursor().position(), 3);
        // Arrow Down at the end goes to the start of the next one.
        QTest::keyClick(w.input(1), Qt::Key_Down);
        QTRY_VERIFY(w.input(2) && w.input(2)->hasFocus());
        QCOMPARE(w.input(2)->textCursor().position(), 0);
        // Backspace at the start of a list item turns it into a paragraph first.
        QTest::keyClick(w.input(2), Qt::Key_Backspace);
        // The first Backspace takes only the list marker. The text is whole and the block has not
        // joined the one above, so a second one would be needed for that.
        QCOMPARE(w.host.state->blocks()[2].type(), PellumBlockType::paragraph);
        QCOMPARE(w.host.state->blocks()[2].text(), QStringLiteral("three"));
        // One undo per step: undo restores the item.
        w.host.state->undo();
        // The undo takes back the change of kind alone. The typed "three" and the split belong to
        // earlier steps.
        QCOMPARE(w.host.state->blocks()[2].type(), PellumBlockType::bulletList);
    }

    void todoBoxFlipsInOneUndoStep() {
        EditorWindow w("- [ ] task\nafter");
        QVERIFY(w.exposed());
        auto box = w.view->findChild<QToolButton*>(QStringLiteral("pellum_todo_check_") + w.id(0));
        QVERIFY(box);
        // The block is not focused before the click, so the test also shows that the box works on
        // a task that is only shown.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(w.host.state->blocks()[0].checked());
        QVERIFY(w.host.content.startsWith(QStringLiteral("- [x] task")));
        // The caret goes into the task whose box was clicked.
        QCOMPARE(w.host.state->focusedBlockId(), std::optional<QString>(w.id(0)));
        // One undo clears the tick. The focus change made by the same click must not add a step of
        // its own, or this undo would leave the box ticked.
        w.host.state->undo();
        QVERIFY(!w.host.state->blocks()[0].checked());
    }

    void todoBoxIsACheckBoxOfTheKeyboard_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("name");
        QTest::newRow("en") << false << QStringLiteral("To-do: buy milk");
        QTest::newRow("zh") << true << QStringLiteral("待办事项：buy milk");
    }
    void todoBoxIsACheckBoxOfTheKeyboard() {
        QFETCH(bool, zh);
        QFETCH(QString, name);
        // The expected name joins the kind and the task's text, so a reader can tell one box from
        // another in a list of tasks.
        EditorWindow w("- [ ] buy milk\nafter", zh ? AppStrings::chinese() : AppStrings::english());
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(0);
        QVERIFY(field && field->hasFocus());
        // Left from the start of the text reaches the box before it.
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Left);
        auto box = w.view->findChild<QToolButton*>(QStringLiteral("pellum_todo_check_") + w.id(0));
        QVERIFY(box);
        QTRY_VERIFY(box->hasFocus());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
        QVERIFY(a);
        // The widget is a tool button, but it has to be heard as a check box, with its state. The
        // role, the name and the three state flags are checked before any key changes them.
        QCOMPARE(a->role(), QAccessible::CheckBox);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->state().focused);
        QVERIFY(a->state().checkable);
        QVERIFY(!a->state().checked);
        // Space ticks it in one undo step; the keyboard stays on the box, and a reader hears the
        // one change of its state once.
        test::AccessibilityEvents heard;
        // Counts the state changes heard from this box alone, so events of the field or of other
        // rows do not enter the number.
        const auto checkedChanges = [&] { return heard.stateChanges(box); };
        // The key goes to whatever has the focus and not to the box by name. If ticking moved the
        // focus away, the next presses would miss the box and the test would fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(w.host.state->blocks()[0].checked());
        QVERIFY(w.host.content.startsWith(QStringLiteral("- [x] buy milk")));
        QVERIFY(box && box->hasFocus());
        QVERIFY(QAccessible::queryAccessibleInterface(box)->state().checked);
        // The wait lets a late second announcement arrive. Comparing at once could pass with 1 and
        // miss a duplicate still in the queue.
        QTest::qWait(20);
        QCOMPARE(checkedChanges(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!w.host.state->blocks()[0].checked());
        QVERIFY(!QAccessible::queryAccessibleInterface(box)->state().checked);
        QTest::qWait(20);
        // The recorder is not cleared between the two presses, so one change for each press adds
        // up to 2.
        QCOMPARE(checkedChanges(), 2);
        // Its name stays as it was: no word of a name change on the box being ticked.
        QCOMPARE(heard.of(QAccessible::NameChanged, box).size(), 0);
        // Right goes back to the start of the text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_VERIFY(w.input(0) && w.input(0)->hasFocus());
        QCOMPARE(w.input(0)->textCursor().position(), 0);
        // Typing in another block leaves the box's name alone too.
        QTest::keyClick(w.input(0), Qt::Key_End);
        QTest::keyClick(w.input(0), Qt::Key_Down);
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        heard.clear();
        QTest::keyClicks(w.input(1), QStringLiteral(" all"));
        QTRY_COMPARE(w.host.state->blocks()[1].text(), QStringLiteral("after all"));
        QCOMPARE(heard.of(QAccessible::NameChanged, box).size(), 0);
        QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), name);
    }

    void keysAfterTickingABoxGoToItsTask_data() {
        QTest::addColumn<QString>("markdown");
        // The last case begins in the task itself, where the click must keep the caret in the same
        // block and send it to the end of the text.
        QTest::addColumn<int>("from"); // the block the caret is in before the click
        QTest::addColumn<QString>("typed");
        QTest::newRow("from a quote") << "> a quote\n\n- [ ] task\n\nafter" << 0 << "XY";
        QTest::newRow("from a paragraph, zh") << "段落\n\n- [ ] 任务\n\n后面" << 0 << "中文";
        QTest::newRow("from the task itself") << "- [ ] task\n\nafter" << 0 << "XY";
    }
    void keysAfterTickingABoxGoToItsTask() {
        QFETCH(QString, markdown);
        QFETCH(int, from);
        QFETCH(QString, typed);
        EditorWindow w(markdown);
        QVERIFY(w.exposed());
        // Finds the first to-do. The loop has no end check, so each note in the table must hold
        // one.
        int task = 0;
        while (w.host.state->blocks()[task].type() != PellumBlockType::todo)
            ++task;
        // A copy of the blocks before the click: the later checks compare with it to see that only
        // the task has changed.
        const QList<PellumBlock> before = w.host.state->blocks();
        QVERIFY(w.focus(from));
        auto box = w.view->findChild<QToolButton*>(QStringLiteral("pellum_todo_check_") + w.id(task));
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(w.host.state->blocks()[task].checked());
        // The click ticks the box and then moves the caret into the task. Typing before the field
        // has the focus would send the letters to the block the caret came from.
        QTRY_VERIFY(w.input(task) && w.input(task)->hasFocus());
        QWidget* keys = QApplication::focusWidget();
        QVERIFY(keys);
        typeInto(keys, typed);
        // The typed text stands at the end: "task" and "XY" give "taskXY". That shows both the
        // block and the place the caret was sent to.
        QTRY_COMPARE(w.host.state->blocks()[task].text(), before[task].text() + typed);
        for (int i = 0; i < before.size(); ++i)
            if (i != task) QCOMPARE(w.host.state->blocks()[i].text(), before[i].text());
        // The note must hold the tick and the typed text in one line, which shows that the typing
        // did not work on a copy of the block from before the tick.
        QVERIFY(w.host.content.contains(QStringLiteral("- [x] ") + before[task].text() + typed));
        QVERIFY(w.host.state->blocks()[task].checked());
    }

    void typingAfterAClickBesideATableShowsTheWords_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("below"); // the click is in the gap under the table, else above it
        QTest::addColumn<bool>("onTable"); // on the shown table beside its cells, else beside the table
        QTest::addColumn<QString>("typed");
        // The same three-line table is used in all cases. What varies is whether it has a
        // neighbour on the clicked side, where a new paragraph must still be made apart from it.
        const QString table = QStringLiteral("| Item | Price |\n| --- | --- |\n| Soup | 5 |");
        QTest::newRow("below, a paragraph next") << table + "\n\nafter" << true << false << "GAP1";
        QTest::newRow("below, the table last") << "before\n\n" + table << true << false << "GAP1";
        QTest::newRow("below, zh") << table + "\n\n后面" << true << false << "空白处";
        QTest::newRow("above, a paragraph before")
            << "before\n\n" + table + "\n\nafter" << false << false << "GAP1";
        QTest::newRow("above, the table first") << table + "\n\nafter" << false << false << "GAP1";
        QTest::newRow("on the table, below its cells") << table + "\n\nafter" << true << true << "GAP1";
        QTest::newRow("on the table, right of its head") << table + "\n\nafter" << false << true << "GAP1";
    }
    void typingAfterAClickBesideATableShowsTheWords() {
        QFETCH(QString, markdown);
        QFETCH(bool, below);
        QFETCH(bool, onTable);
        QFETCH(QString, typed);
        EditorWindow w(markdown);
        QVERIFY(w.exposed());
        // A table is a raw block in the state. The loop relies on the note having one and stops at
        // the first.
        int table = 0;
        while (w.host.state->blocks()[table].type() != PellumBlockType::raw)
            ++table;
        const QString tableText = w.host.state->blocks()[table].text();
        QWidget* row = w.row(table);
        // The shown table is one widget inside its row, and the row is taller or wider than it.
        // The test needs both to find a point that is in the row but off the table.
        QWidget* shown = w.view->findChild<QWidget*>(QStringLiteral("pellum_raw_view_") + w.id(table));
        QVERIFY(row && shown);
        // A point of the table's row that neither the table nor anything else in the row takes.
        QWidget* canvas = w.view->scrollArea()->widget();
        const int x = row->width() / 2;
        std::optional<QPoint> gap;
        QWidget* target = row;
        if (onTable) {
            // Right of the cells, near the shown table's bottom or top edge.
            const QPoint at(row->width() - 8,
                            below ? shown->geometry().bottom() - 2 : shown->geometry().top() + 2);
            // childAt() gives the deepest widget at that point, which may be the table's view or a
            // part of it. The point is then mapped to that widget, so that both ways of choosing a
            // target end with a widget and a point inside it.
            target = row->childAt(at);
            QVERIFY(target && (target == shown || shown->isAncestorOf(target)));
            gap = target->mapFrom(row, at);
        } else if (below) {
            // Goes down from the first line under the table until no child of the row covers the
            // point, so that the row itself takes the click. The search ends at the first such
            // point or at the row's lower edge.
            for (int y = shown->geometry().bottom() + 1; !gap && y < row->height(); ++y)
                if (row->childAt(x, y) == nullptr) gap = QPoint(x, y);
        } else {
            // The same search upwards from the table's top edge, down to and including y = 0.
            for (int y = shown->geometry().top() - 1; !gap && y >= 0; --y)
                if (row->childAt(x, y) == nullptr) gap = QPoint(x, y);
        }
        QVERIFY2(gap, "no gap in the table's row");
        // Through the window, as the system delivers a click: the press and the release each reach
        // whatever takes them.
        QTest::mouseClick(w.view->window()->windowHandle(), Qt::LeftButton, {},
                          target->mapTo(w.view->window(), *gap));
        // Waits for any text field inside the canvas to have the focus. Which block it belongs to
        // is not known before the click has been handled, so it is not looked up by id.
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                    canvas->isAncestorOf(QApplication::focusWidget()));
        typeInto(QApplication::focusWidget(), typed);
        QTest::qWait(20);
        // The words stand in a paragraph of their own beside the table, which is as it was, in the
        // editor and in the note the editor writes.
        for (const QList<PellumBlock>& blocks :
             {w.host.state->blocks(), PellumBlockCodec::parseMarkdown(w.host.content)}) {
            int at = -1;
            for (int i = 0; i < blocks.size(); ++i)
                if (blocks[i].text().contains(typed)) at = i;
            QVERIFY2(at >= 0, qPrintable(w.host.content));
            QCOMPARE(blocks[at].type(), PellumBlockType::paragraph);
            QCOMPARE(blocks[at].text(), typed);
            // The table stands directly before the new paragraph when the click was below it and
            // directly after it otherwise, so no other block may have come in between.
            const int tableAt = below ? at - 1 : at + 1;
            QVERIFY2(tableAt >= 0 && tableAt < blocks.size(), qPrintable(w.host.content));
            QCOMPARE(blocks[tableAt].type(), PellumBlockType::raw);
            QCOMPARE(blocks[tableAt].text(), tableText);
        }
        // Once in the whole note: the words must not have been written both into the paragraph and
        // into the table.
        QCOMPARE(w.host.content.count(typed), 1);
    }

    void canvasTailAppendsAParagraph() {
        EditorWindow w("# Title");
        QVERIFY(w.exposed());
        QWidget* tail = w.view->findChild<QWidget*>("pellum_editor_canvas_tail");
        QVERIFY(tail);
        QCOMPARE(tail->height(), PellumBlockEditorView::kCanvasTailHeight);
        // The point lies well below the last row, on the free area at the end. The click must fall
        // inside the tail, so its height has to exceed 100.
        QTest::mouseClick(tail, Qt::LeftButton, {}, QPoint(20, 100));
        QCOMPARE(w.host.state->blocks().size(), 2);
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
    }

    void draggingAHandleReordersInOneUndoStep() {
        EditorWindow w("first\nsecond\nthird");
        QVERIFY(w.exposed());
        // The ids before the drag. Blocks keep their ids when they move, so the order of the ids
        // shows where each one went.
        const QStringList before{w.id(0), w.id(1), w.id(2)};
        auto handle = w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(2));
        QVERIFY(handle);
        QWidget* first = w.row(0);
        const QPoint start(11, 12);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Up in steps, as a hand moves, to just below the top of the first row.
        const QPoint target = handle->mapFromGlobal(first->mapToGlobal(QPoint(20, 2)));
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(handle, start + (target - start) * k / 5);
        QWidget* line = w.view->findChild<QWidget*>("pellum_drop_line");
        // The line marks where the row would land. It is visible only during the drag, which is
        // checked again after the release.
        QVERIFY(line && line->isVisible());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
        // The third block goes before the first, and the other two follow in their old order: 2,
        // 0, 1.
        QCOMPARE(w.id(0), before[2]);
        QCOMPARE(w.id(1), before[0]);
        QCOMPARE(w.id(2), before[1]);
        QVERIFY(!line->isVisible());
        w.host.state->undo();
        // The outer parentheses keep the commas inside the braces from being read as separators of
        // the macro's arguments.
        QCOMPARE((QStringList{w.id(0), w.id(1), w.id(2)}), before);
    }

    void draggingToTheBottomEdgeScrollsTheList() {
        QStringList lines;
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("Line %1").arg(i);
        // Eighty lines are more than the window can show, so there is something to scroll and the
        // list starts at 0.
        EditorWindow w(lines.join('\n'));
        QVERIFY(w.exposed());
        const QString moved = w.id(0);
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        auto handle = w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + moved);
        QVERIFY(handle);
        const QPoint start(11, 12);
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QWidget* viewport = w.view->scrollArea()->viewport();
        // Four pixels above the lower edge of the view, in the handle's coordinates. The pointer
        // is then left there without any further move.
        const QPoint edge = handle->mapFromGlobal(viewport->mapToGlobal(QPoint(200, viewport->height() - 4)));
        for (int k = 1; k <= 6; ++k)
            QTest::mouseMove(handle, start + (edge - start) * k / 6);
        // Held near the bottom edge, the list scrolls on its own and the dragged row stays built.
        QTRY_VERIFY(bar->value() > 300);
        // The dragged row is far above the view by now and would normally be released. It has to
        // stay, because its handle receives the mouse events of the drag.
        QVERIFY(w.view->findChild<QWidget*>(QStringLiteral("pellum_block_wrap_") + moved));
        // Back in the middle of the view it stops (the handle moved with the list).
        const QPoint middle =
            handle->mapFromGlobal(viewport->mapToGlobal(QPoint(200, viewport->height() / 2)));
        QTest::mouseMove(handle, middle);
        // The position is read after the move to the middle. From here on the value must not
        // change, although the timer is still running.
        const int stopped = bar->value();
        // The list scrolls only on the ticks of this timer: a few of them pass without a step.
        auto* scroller = w.view->findChild<QTimer*>("pellum_drag_scroll_timer");
        QVERIFY(scroller && scroller->isActive());
        // Counting the timer's ticks ties the check to the thing that scrolls. A fixed wait could
        // end before the first tick and prove nothing.
        QSignalSpy ticks(scroller, &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 3);
        QCOMPARE(bar->value(), stopped);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle);
        int at = -1;
        // The block is searched by its id, because its new index depends on how far the list had
        // scrolled at the moment it stopped.
        for (int i = 0; i < w.host.state->blocks().size(); ++i)
            if (w.id(i) == moved) at = i;
        // The exact place varies with timing, so only a lower bound is tested: the row travelled
        // past more than ten others.
        QVERIFY2(at > 10, qPrintable(QString::number(at)));
        w.host.state->undo();
        QCOMPARE(w.id(0), moved);
    }

    // A long note is paged through from the keyboard: Page Down and Page Up scroll the list by a
    // view and take the caret to a block on the new page; Ctrl+End and Ctrl+Home reach the note's
    // ends, the caret there.
    void pageKeysScrollTheListAndTakeTheCaret() {
        EditorWindow w(mixedLongNote(400));
        QVERIFY(w.exposed());
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        QVERIFY(w.focus(0));
        // Gives an empty id when no block is focused, which equals no real block's id, so the
        // comparisons simply fail instead of reading an empty optional.
        const auto caretBlock = [&] { return w.host.state->focusedBlockId().value_or(QString()); };
        // True when the focused widget is a text field of this view and the middle of its caret
        // lies in the visible part of the list. The caret's rectangle is in the field's own
        // viewport, so it is mapped before the test.
        const auto caretShown = [&] {
            auto* field = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
            if (!field || !w.view->isAncestorOf(field)) return false;
            const QPoint at = field->viewport()->mapTo(w.view->scrollArea()->viewport(), field->cursorRect().center());
            return w.view->scrollArea()->viewport()->rect().contains(at);
        };

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        // More than half a page is asked for and not an exact page, because building rows on the
        // way corrects their estimated heights and shifts the numbers.
        QTRY_VERIFY(bar->value() > bar->pageStep() / 2);
        QTRY_VERIFY(caretBlock() != w.id(0));
        QTRY_VERIFY(caretShown());
        // Kept to compare the next steps with: a second Page Down must go beyond it, and a Page Up
        // after that must come back to less than half a page from it.
        const int paged = bar->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QTRY_VERIFY(bar->value() > paged);
        QTRY_VERIFY(caretShown());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QTRY_VERIFY(bar->value() < paged + bar->pageStep() / 2);
        QTRY_VERIFY(caretShown());

        // The id of the last block, taken before the jump. It cannot be found by its row yet,
        // since that row is not built while the view is near the top.
        const QString last = w.id(int(w.host.state->blocks().size()) - 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QTRY_COMPARE(caretBlock(), last);
        // The end of the list includes the free tail below the last row, so the bar needs to come
        // within one page of its maximum and not exactly to it.
        QTRY_VERIFY(bar->value() > bar->maximum() - bar->pageStep());
        QTRY_VERIFY(caretShown());
        // The block alone does not prove the place of the caret. The selection's extent in the
        // state must equal the length of the last block's text.
        QTRY_COMPARE(int(w.host.state->controllerValue(last).selectionExtent),
                     int(w.host.state->blocks().last().text().size()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
        QTRY_COMPARE(caretBlock(), w.id(0));
        // At the upper end the position is exact: nothing lies above the first row, so the bar
        // goes back to 0.
        QTRY_COMPARE(bar->value(), 0);
        QTRY_COMPARE(int(w.host.state->controllerValue(w.id(0)).selectionExtent), 0);
        // Nothing was typed: the note is as it was.
        QVERIFY(w.host.changes.isEmpty());
    }

    void headerBlockNeverMoves() {
        // The three header lines become one block, so the note has the header at 0, "a" at 1 and
        // "b" at 2.
        EditorWindow w("---\ntitle: x\n---\na\nb");
        QVERIFY(w.exposed());
        QCOMPARE(w.host.state->blocks()[0].type(), PellumBlockType::frontmatter);
        const QString header = w.id(0);
        // Its own handle does not lift it.
        auto own = w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + header);
        QVERIFY(own);
        QTest::mousePress(own, Qt::LeftButton, {}, QPoint(11, 12));
        // The target is near the lower edge of the last row, where a drop would put any other
        // block at the end.
        const QPoint down = own->mapFromGlobal(w.row(2)->mapToGlobal(QPoint(20, w.row(2)->height() - 2)));
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(own, QPoint(11, 12) + (down - QPoint(11, 12)) * k / 4);
        QTest::mouseRelease(own, Qt::LeftButton, {}, down);
        QCOMPARE(w.id(0), header);
        // Another block dropped above it lands below it.
        auto last = w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(2));
        // The id is stored before the drop, because w.id(2) names another block afterwards.
        const QString moved = w.id(2);
        QTest::mousePress(last, Qt::LeftButton, {}, QPoint(11, 12));
        const QPoint top = last->mapFromGlobal(w.row(0)->mapToGlobal(QPoint(20, 1)));
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(last, QPoint(11, 12) + (top - QPoint(11, 12)) * k / 4);
        QTest::mouseRelease(last, Qt::LeftButton, {}, top);
        QCOMPARE(w.id(0), header);
        // The drop point was at the top of the header, yet the block lands at index 1. The header
        // has to stay first, as it is read as a header only at the beginning of the note.
        QCOMPARE(w.id(1), moved);
    }

    void handleClicksSelectAndTheBatchBarActs() {
        EditorWindow w("a\nb\nc");
        QVERIFY(w.exposed());
        // The handle is looked up on each call, since a change of the selection can rebuild the
        // rows.
        auto handle = [&](int i) {
            return w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(i));
        };
        QVERIFY(!w.view->findChild<QWidget*>("pellum_batch_action_bar"));
        QTest::mouseClick(handle(0), Qt::LeftButton, Qt::ShiftModifier, QPoint(11, 12));
        // Shift with a click begins the selection, while a plain click opens the action menu when
        // no block is selected. That difference is why the first click here carries the modifier.
        QCOMPARE(w.host.state->selectedBlockIds(), QList<QString>{w.id(0)});
        QWidget* bar = w.view->findChild<QWidget*>("pellum_batch_action_bar");
        QVERIFY(bar && bar->isVisible());
        // In selection mode a plain click toggles too, and the rows show selection boxes.
        QTest::mouseClick(handle(1), Qt::LeftButton, {}, QPoint(11, 12));
        QCOMPARE(w.host.state->selectedBlockIds().size(), 2);
        auto box = w.view->findChild<QToolButton*>(QStringLiteral("pellum_select_box_") + w.id(2));
        QVERIFY(box && box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        // With the third block all are selected, so the button's text turns to "None" and its
        // click clears the selection.
        QCOMPARE(w.host.state->selectedBlockIds().size(), 3);
        auto all = w.view->findChild<QToolButton*>("pellum_batch_select_all_btn");
        QCOMPARE(all->text(), QStringLiteral("None"));
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(!w.host.state->isSelectionMode());
        // The bar is gone from the view and not merely hidden: findChild() would still return a
        // hidden widget.
        QVERIFY(!w.view->findChild<QWidget*>("pellum_batch_action_bar"));
        // Select two, delete them in one undo step.
        QTest::mouseClick(handle(0), Qt::LeftButton, Qt::ShiftModifier, QPoint(11, 12));
        QTest::mouseClick(handle(2), Qt::LeftButton, {}, QPoint(11, 12));
        // The earlier pointer belonged to the bar that has been removed, so the button is fetched
        // from the new one. Two of three blocks are selected, hence "All".
        all = w.view->findChild<QToolButton*>("pellum_batch_select_all_btn");
        QCOMPARE(all->text(), QStringLiteral("All"));
        QTest::mouseClick(w.view->findChild<QToolButton*>("pellum_batch_delete_btn"), Qt::LeftButton);
        // "a" and "c" go and "b" stays, so blocks that do not touch are deleted in one action. The
        // single undo below brings both back.
        QCOMPARE(w.host.state->blocks().size(), 1);
        QCOMPARE(w.host.state->blocks()[0].text(), QStringLiteral("b"));
        w.host.state->undo();
        QCOMPARE(w.host.state->blocks().size(), 3);
    }

    void actionMenuRowsFollowTheBlock_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("keys");
        // Four blocks: the header, a paragraph, an image and a last paragraph. The menu leaves out
        // what a block cannot do.
        const QString doc = QStringLiteral("---\ntitle: x\n---\nfirst\n![pic](assets/a.png)\nlast");
        // The header can be neither turned into another kind, nor duplicated, nor moved, as a note
        // has one header at its top.
        QTest::newRow("header") << doc << 0
                                << QStringList{"block_menu_select", "block_menu_copy_md",
                                               "block_menu_delete"};
        QTest::newRow("first after the header")
            << doc << 1 << QStringList{"block_menu_turn_into", "block_menu_duplicate", "block_menu_move_down",
                                       "block_menu_select",    "block_menu_copy_md",   "block_menu_delete"};
        // An image has neighbours on both sides and so can move both ways, but there is no "turn
        // into" row for it.
        QTest::newRow("image") << doc << 2 << QStringList{"block_menu_duplicate", "block_menu_move_up",
                                                          "block_menu_move_down", "block_menu_select",
                                                          "block_menu_copy_md",   "block_menu_delete"};
        // The last block has nothing below it, so "move down" is missing; the first block after
        // the header lacks "move up" in the same way, because the header keeps its place.
        QTest::newRow("last") << doc << 3 << QStringList{"block_menu_turn_into", "block_menu_duplicate",
                                                         "block_menu_move_up",   "block_menu_select",
                                                         "block_menu_copy_md",   "block_menu_delete"};
    }
    void actionMenuRowsFollowTheBlock() {
        QFETCH(QString, markdown);
        QFETCH(int, index);
        QFETCH(QStringList, keys);
        EditorWindow w(markdown);
        QVERIFY(w.exposed());
        QCOMPARE(w.host.state->blocks().size(), 4);
        auto handle = w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(index));
        QVERIFY(handle);
        QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(11, 12));
        QTRY_VERIFY(w.view->findChild<QWidget*>("pellum_block_menu"));
        QWidget* menu = w.view->findChild<QWidget*>("pellum_block_menu");
        // The names are collected in the order of the menu's children and compared as a list, so a
        // row in the wrong place fails as well as a missing or extra one.
        QStringList shown;
        for (auto* b : menu->findChildren<QToolButton*>())
            shown << b->objectName();
        QCOMPARE(shown, keys);
        // The sheet closes over time. The test waits until the menu is gone, so that it does not
        // outlive the window it stands in.
        BottomSheet::of(menu)->close();
        QTRY_VERIFY(!w.view->findChild<QWidget*>("pellum_block_menu"));
    }

    void actionMenuCopiesOneBlocksMarkdown() {
        EditorWindow w("- [x] a\nnext");
        QVERIFY(w.exposed());
        // The clipboard is shared by the whole program. Clearing it keeps a text copied by another
        // test from passing for the result of this one.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(0)),
                          Qt::LeftButton, {}, QPoint(11, 12));
        QTRY_VERIFY(w.view->findChild<QToolButton*>("block_menu_copy_md"));
        QTest::mouseClick(w.view->findChild<QToolButton*>("block_menu_copy_md"), Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("- [x] a"));
        // Move down through the menu is one undo step.
        QTRY_VERIFY(!w.view->findChild<QWidget*>("pellum_block_menu"));
        // The first menu has to be gone before this point, or the search for a menu row could find
        // one in the closing sheet. The id is kept to follow the block through the move and the
        // undo.
        const QString first = w.id(0);
        QTest::mouseClick(w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + first),
                          Qt::LeftButton, {}, QPoint(11, 12));
        QTRY_VERIFY(w.view->findChild<QToolButton*>("block_menu_move_down"));
        QTest::mouseClick(w.view->findChild<QToolButton*>("block_menu_move_down"), Qt::LeftButton);
        QTRY_COMPARE(w.id(1), first);
        w.host.state->undo();
        QCOMPARE(w.id(0), first);
    }

    void insertBelowBuildsOrHandsToTheHost() {
        EditorWindow w("one\ntwo");
        QVERIFY(w.exposed());
        // Clicks the add button beside block `i`, which opens the sheet of things to insert below
        // that block.
        auto add = [&](int i) {
            QTest::mouseClick(w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_add_") + w.id(i)),
                              Qt::LeftButton);
        };
        add(0);
        QTRY_VERIFY(w.view->findChild<QWidget*>("pellum_insert_link"));
        QTest::mouseClick(w.view->findChild<QWidget*>("pellum_insert_link"), Qt::LeftButton);
        QTRY_COMPARE(w.host.state->blocks().size(), 3);
        // The link is built by the editor itself as a paragraph with ready text. It stands at
        // index 1, right under the block whose button was clicked and not at the end of the note.
        QCOMPARE(w.host.state->blocks()[1].text(), QStringLiteral("[Link](url)"));
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        QTRY_COMPARE(w.input(1)->textCursor().position(), 0);
        w.host.state->undo();
        // One undo removes the inserted block, so the note has two blocks again and the second
        // part of the test starts from the same state.
        QCOMPARE(w.host.state->blocks().size(), 2);
        // A divider is the host's: it gets the action with the row's block focused.
        QTRY_VERIFY(!w.view->findChild<QWidget*>("pellum_insert_sheet"));
        add(1);
        QTRY_VERIFY(w.view->findChild<QWidget*>("pellum_insert_divider"));
        QTest::mouseClick(w.view->findChild<QWidget*>("pellum_insert_divider"), Qt::LeftButton);
        // The host records the actions it is given. The list has exactly one entry, so the link
        // before it did not go through the host.
        QTRY_COMPARE(w.host.insertActions, QList<PellumInsertAction>{PellumInsertAction::divider});
        QCOMPARE(w.host.state->blocks()[2].type(), PellumBlockType::divider);
    }

    void headerBlockIsTheHeaderCard() {
        EditorWindow w("---\ntitle: x\n---\nbody");
        QVERIFY(w.exposed());
        // The card is searched inside the first row, which shows that the header is drawn by its
        // own widget and not as a text block.
        auto card = w.row(0)->findChild<PellumFrontmatterBlockCard*>();
        QVERIFY(card);
        QVERIFY(card->isVisible());
        // The depth of the undo stack is the measure for "nothing happened": the note's text alone
        // could not tell a step that changed nothing from no step.
        const auto undoDepth = w.host.state->undoStack().size();
        // The same text does nothing; a new one replaces the block as one undo step.
        card->params().onChanged(w.host.state->blocks()[0].text());
        QCOMPARE(w.host.state->undoStack().size(), undoDepth);
        // The card's callback is called directly with a whole new header text, as the card does
        // after an edit. The block's text includes both "---" lines.
        card->params().onChanged(QStringLiteral("---\ntitle: y\n---"));
        QCOMPARE(w.host.state->blocks()[0].text(), QStringLiteral("---\ntitle: y\n---"));
        QVERIFY(w.host.content.startsWith(QStringLiteral("---\ntitle: y\n---")));
        w.host.state->undo();
        QCOMPARE(w.host.state->blocks()[0].text(), QStringLiteral("---\ntitle: x\n---"));
    }

    void compactLayoutHasAHandleAfterTheFocusedBlock() {
        // This test holds host and view as locals instead of using EditorWindow. The view is
        // declared after the host, so it is destroyed first, while the state it draws still
        // exists.
        PellumEditorHost host("one\ntwo");
        PellumBlockEditor p = host.params();
        p.compact = true;
        host.state->update(p);
        PellumBlockEditorView view(host.state.get());
        view.resize(420, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString id = host.state->blocks()[1].id();
        // Before any focus the compact layout shows neither the gutter handle of the wide layout
        // nor its own handle, so rows begin with their text.
        QVERIFY(!view.findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + id));
        QVERIFY(!view.findChild<QToolButton*>(QStringLiteral("pellum_compact_handle_") + id));
        QWidget* preview = view.findChild<QWidget*>(QStringLiteral("pellum_block_preview_") + id);
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(4, 8));
        QTRY_VERIFY(view.findChild<QToolButton*>(QStringLiteral("pellum_compact_handle_") + id));
        QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("pellum_compact_handle_") + id),
                          Qt::LeftButton);
        QTRY_VERIFY(view.findChild<QToolButton*>("block_menu_move_up"));
        // The focused block is the last of the two, so the menu offers "move up" but not "move
        // down", as in the wide layout.
        QVERIFY(!view.findChild<QToolButton*>("block_menu_move_down"));
        BottomSheet::of(view.findChild<QWidget*>("pellum_block_menu"))->close();
        QTRY_VERIFY(!view.findChild<QWidget*>("pellum_block_menu"));
    }

    void imageBlockShowsThePictureOrTheTile_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("tileText");
        // The data link carries a real picture of 40 × 30, so the row must decode it and not just
        // recognise the prefix.
        const QString png = QString::fromLatin1(pngBytes(QSize(40, 30)).toBase64());
        QTest::newRow("stored asset") << ".assets/photo01.png" << true << "";
        // For a stored asset the tile shows the file name without its folder. A plain path or a
        // broken data link is shown whole, as it stands in the note.
        QTest::newRow("missing asset") << ".assets/gone0001.png" << false << "gone0001.png";
        QTest::newRow("plain path") << "pictures/a.png" << false << "pictures/a.png";
        QTest::newRow("data link") << "data:image/png;base64," + png << true << "";
        QTest::newRow("data link not base64")
            << "data:image/png;base64,@@@" << false << "data:image/png;base64,@@@";
        QTest::newRow("asset that is no picture") << ".assets/text0001.png" << false << "text0001.png";
    }
    void imageBlockShowsThePictureOrTheTile() {
        QFETCH(QString, target);
        QFETCH(bool, picture);
        QFETCH(QString, tileText);
        EditorWindow w(QStringLiteral("before\n![Sunset](%1)\nafter").arg(target));
        QVERIFY(w.exposed());
        QCOMPARE(w.host.state->blocks()[1].type(), PellumBlockType::image);
        PellumInlineImageBlock* block = w.image(1);
        QVERIFY(block);
        // The two states exclude each other in the checks below: a picture has a frame and a
        // caption, a tile has neither frame nor picture but a delete button.
        const auto expected =
            picture ? PellumInlineImageBlock::State::picture : PellumInlineImageBlock::State::fallback;
        // A stored picture arrives from a coroutine, so the block passes through an earlier state
        // first. Once the state is final, the text of the tile can be compared.
        QTRY_COMPARE(block->state(), expected);
        QCOMPARE(block->fallbackText(), tileText);
        // The row below follows the block's real height.
        QTRY_COMPARE(w.row(2)->y(), w.row(1)->y() + w.row(1)->height());
        if (picture) {
            QVERIFY(block->frame() && block->frame()->isVisible());
            QVERIFY(block->captionLabel());
            QCOMPARE(block->captionLabel()->text(), QStringLiteral("Sunset"));
            // The row has to hold the caption line under the frame, so it is taller than the
            // picture alone.
            QVERIFY(w.row(1)->height() > block->frame()->frameRect().height());
        } else {
            // The frame is null in this state, so code that handles a tile must not touch it.
            QVERIFY(!block->frame());
            QVERIFY(block->findChild<QToolButton*>("image_block_delete_btn"));
        }
    }

    void webImagesShowOrFallBackToTheTile() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The handler answers one path with a picture and every other path with status 404, so one
        // server provides both the good and the missing target.
        server.setHandler([](const LocalHttpServer::Request& r) {
            if (r.path == "/pic.png")
                return LocalHttpServer::Response{200, pngBytes(QSize(300, 200)), "image/png"};
            return LocalHttpServer::Response{404, "missing", "text/plain"};
        });
        const QString gone = server.baseUrl() + "/gone.png";
        EditorWindow w(QStringLiteral("![Harbour](%1/pic.png)\n![](%2)").arg(server.baseUrl(), gone));
        QVERIFY(w.exposed());
        // The picture comes over a local connection and not from memory, so the limit is 20
        // seconds. The wait ends as soon as the state is reached.
        QTRY_COMPARE_WITH_TIMEOUT(w.image(0)->state(), PellumInlineImageBlock::State::picture, 20000);
        // The picture fits the window, so it is shown at its own size of 300 × 200 and not
        // enlarged to the width of the column.
        QCOMPARE(w.image(0)->frame()->frameRect().size(), QSize(300, 200));
        QTRY_COMPARE_WITH_TIMEOUT(w.image(1)->state(), PellumInlineImageBlock::State::fallback, 20000);
        QCOMPARE(w.image(1)->fallbackText(), gone);
        // Each target is fetched once, however often the rows render.
        w.host.state->toggleBlockSelected(w.id(0));
        w.host.state->clearBlockSelection();
        // Selecting a block and clearing the selection renders the rows again. A second request
        // for the same path would mean that the picture was not kept between renders.
        QCOMPARE(server.requestsTo("GET", "/pic.png").size(), 1);
    }

    void missingAssetTileDeletesTheBlockInOneUndoStep() {
        EditorWindow w("a\n![x](.assets/gone0001.png)\nb");
        QVERIFY(w.exposed());
        QTRY_COMPARE(w.image(1)->state(), PellumInlineImageBlock::State::fallback);
        auto del = w.image(1)->findChild<QToolButton*>("image_block_delete_btn");
        QVERIFY(del && del->isVisible());
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(w.host.state->blocks().size(), 2);
        // The block's whole line has to leave the note, target included. Checking the count alone
        // would also pass if the wrong block were removed.
        QVERIFY(!w.host.content.contains(QStringLiteral("gone0001")));
        w.host.state->undo();
        QCOMPARE(w.host.state->blocks().size(), 3);
        QCOMPARE(w.host.state->blocks()[1].imageUrl(), QStringLiteral(".assets/gone0001.png"));
    }

    void pillAndFrameFollowTheWindowWidth_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("pillAlwaysShown");
        QTest::addColumn<int>("maxHeight");
        // The picture is 400 × 1200, taller than either limit, so the frame's height equals the
        // limit: 340 in the narrow window and 460 in the wide one.
        QTest::newRow("narrow") << 520 << true << 340;
        QTest::newRow("wide") << 900 << false << 460;
    }
    void pillAndFrameFollowTheWindowWidth() {
        QFETCH(int, windowWidth);
        QFETCH(bool, pillAlwaysShown);
        QFETCH(int, maxHeight);
        EditorWindow w("a\n![](.assets/tall01.png)\nb",
                       WindowOptions{AppStrings::english(), QSize(windowWidth, 700)});
        QVERIFY(w.exposed());
        PellumInlineImageBlock* block = w.image(1);
        QTRY_COMPARE(block->state(), PellumInlineImageBlock::State::picture);
        // The frame's height shows which limit applied. The width follows from the picture's shape
        // and is not tested here.
        QCOMPARE(block->frame()->frameRect().height(), maxHeight);
        QVERIFY(!block->captionLabel()); // no caption: no caption line
        QCOMPARE(block->pill()->isVisible(), pillAlwaysShown);
        // The pointer over the picture shows the pill in any window; leaving hides it when wide.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), block->mapToGlobal(QPointF(10, 10)));
        // The events are sent to the block directly, so the result does not depend on where the
        // real pointer happens to be on the screen.
        QCoreApplication::sendEvent(block, &enter);
        QVERIFY(block->pill()->isVisible());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(block, &leave);
        QCOMPARE(block->pill()->isVisible(), pillAlwaysShown);
        // Its buttons stand 8 inside the top right corner of the picture.
        const QRect card = block->frame()->frameRect();
        // QRect::right() is the last column inside a rectangle for both operands, so their
        // difference is the margin itself and needs no correction by 1.
        QCOMPARE(block->pill()->geometry().right(), card.right() - 8);
        QCOMPARE(block->pill()->y(), card.top() + 8);
        QVERIFY(block->findChild<QToolButton*>("image_block_edit_caption_btn"));
        // Its delete removes the block.
        if (pillAlwaysShown) {
            // In the wide window the pill is hidden after the pointer has left, so the click on
            // its delete button is tried only where the pill stays visible.
            QTest::mouseClick(block->findChild<QToolButton*>("image_block_delete_btn"), Qt::LeftButton);
            QCOMPARE(w.host.state->blocks().size(), 2);
        }
    }

    void clickingThePictureOpensTheViewer() {
        EditorWindow w("![](.assets/photo01.png)\nb");
        QVERIFY(w.exposed());
        PellumInlineImageBlock* block = w.image(0);
        QTRY_COMPARE(block->state(), PellumInlineImageBlock::State::picture);
        // The picture may be smaller than the widget that holds it, so the click goes to the
        // middle of the frame's rectangle and not of the widget.
        QTest::mouseClick(block->frame(), Qt::LeftButton, {}, block->frame()->frameRect().center());
        MarkdownImageViewer* viewer = nullptr;
        // The assignment inside the condition keeps the viewer found on the last try for the
        // checks below. The extra parentheses mark it as intended.
        QTRY_VERIFY((viewer = w.view->window()->findChild<MarkdownImageViewer*>()));
        QCOMPARE(viewer->view()->items().size(), 1);
        // The viewer is searched in the window and closed here, so it does not stay open over the
        // editor when the test ends.
        viewer->close();
    }

    void captionDialogStoresTheTrimmedCaption() {
        EditorWindow w("a\n![](.assets/photo01.png)\nb");
        QVERIFY(w.exposed());
        QTRY_COMPARE(w.image(1)->state(), PellumInlineImageBlock::State::picture);
        // Opens the dialog through the caption button of the block and waits for it. The image row
        // is looked up on each call, because storing a caption can rebuild it.
        auto openDialog = [&] {
            QTest::mouseClick(w.image(1)->findChild<QToolButton*>("image_block_edit_caption_btn"),
                              Qt::LeftButton);
            QTRY_VERIFY(w.captionDialog() && w.captionDialog()->isVisible());
        };
        openDialog();
        auto field = w.captionDialog()->findChild<QLineEdit*>("pellum_image_caption_field");
        QCOMPARE(field->placeholderText(), QStringLiteral("Enter caption (leave empty to hide)"));
        // The spaces around the word are typed on purpose: the stored caption has to be "Sunset"
        // without them.
        QTest::keyClicks(field, "  Sunset  ");
        QTest::mouseClick(w.captionDialog()->findChild<QPushButton*>("pellum_image_caption_save"),
                          Qt::LeftButton);
        // The breaks on both sides are part of the comparison, so the image must still stand on a
        // line of its own.
        QTRY_VERIFY(w.host.content.contains(QStringLiteral("\n![Sunset](.assets/photo01.png)\n")));
        QTRY_VERIFY(w.image(1)->captionLabel());
        QCOMPARE(w.image(1)->captionLabel()->text(), QStringLiteral("Sunset"));
        // A click on the caption opens the dialog with the caption; Cancel changes nothing.
        QTRY_VERIFY(!w.captionDialog());
        // The caption label is the second way into the dialog. It exists only when there is a
        // caption, so this way is tested after the first save.
        QTest::mouseClick(w.image(1)->captionLabel(), Qt::LeftButton);
        QTRY_VERIFY(w.captionDialog() && w.captionDialog()->isVisible());
        field = w.captionDialog()->findChild<QLineEdit*>("pellum_image_caption_field");
        QCOMPARE(field->text(), QStringLiteral("Sunset"));
        QTest::mouseClick(w.captionDialog()->findChild<QPushButton*>("pellum_image_caption_cancel"),
                          Qt::LeftButton);
        QTRY_VERIFY(!w.captionDialog());
        // Cancel leaves the caption as it was. It must not add an undo step either, which the two
        // undos at the end depend on.
        QCOMPARE(w.host.state->blocks()[1].imageAlt(), QStringLiteral("Sunset"));
        // Enter with an empty field stores an empty caption: the caption line goes.
        openDialog();
        field = w.captionDialog()->findChild<QLineEdit*>("pellum_image_caption_field");
        field->clear();
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(w.host.content.contains(QStringLiteral("\n![](.assets/photo01.png)\n")));
        QTRY_VERIFY(!w.image(1)->captionLabel());
        // Each save is one undo step.
        w.host.state->undo();
        // Two saves were made, "Sunset" and then an empty caption. The first undo brings "Sunset"
        // back, the second the empty caption from the beginning.
        QCOMPARE(w.host.state->blocks()[1].imageAlt(), QStringLiteral("Sunset"));
        w.host.state->undo();
        QCOMPARE(w.host.state->blocks()[1].imageAlt(), QString());
    }

    void copiesConfirmInASnackBar() {
        EditorWindow w("see [the site](https://example.com/x)\n```js\nlet a = 1;\n```");
        QVERIFY(w.exposed());
        QGuiApplication::clipboard()->clear();
        // A click on the link inside a preview copies its target, for 2 s.
        QWidget* preview = w.preview(0);
        // The click needs a point inside the link's text. The width is measured with the preview's
        // own pixel size for a paragraph, 15.5 passed through the same rounding, so it matches
        // what is drawn.
        QFont body = QGuiApplication::font();
        body.setPixelSize(TextScale::px(15.5, 1.0));
        // On screen the text reads "see the site". The width of "see the s" ends inside the last
        // word, which belongs to the link.
        const int linkX = QFontMetrics(body).horizontalAdvance(QStringLiteral("see the s"));
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(linkX, preview->height() / 2));
        QVERIFY(w.messenger->isShowing());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.com/x"));
        // The message names the target and not the shown words, so a person sees which address was
        // copied.
        QCOMPARE(w.messenger->current().text, QStringLiteral("Copied link: https://example.com/x"));
        QCOMPARE(w.messenger->current().durationMs, 2000);
        QVERIFY(w.preview(0)); // the link's block was not focused
        // The code card's copy button copies the code, for 1 s.
        auto copy = w.view->findChild<QToolButton*>(QStringLiteral("pellum_code_copy_") + w.id(1));
        QVERIFY(copy);
        QCOMPARE(copy->toolTip(), QStringLiteral("Copy code"));
        QTest::mouseClick(copy, Qt::LeftButton);
        // The copied code has neither the fences nor the language word "js", and no break at its
        // end.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("let a = 1;"));
        QCOMPARE(w.messenger->current().text, QStringLiteral("Copied code block"));
        QCOMPARE(w.messenger->current().durationMs, 1000);
        // The action menu's copy of a block's markdown, for 1 s.
        QTest::mouseClick(w.view->findChild<QToolButton*>(QStringLiteral("pellum_gutter_drag_") + w.id(0)),
                          Qt::LeftButton, {}, QPoint(11, 12));
        // The menu opens after the click on the handle, so its copy row is awaited. Block 0 gives
        // its source text with the link's markup, unlike the click on the link, which gave the
        // target alone.
        QTRY_VERIFY(w.view->findChild<QToolButton*>("block_menu_copy_md"));
        QTest::mouseClick(w.view->findChild<QToolButton*>("block_menu_copy_md"), Qt::LeftButton);
        QTRY_COMPARE(w.messenger->current().text, QStringLiteral("Copied block Markdown"));
        QCOMPARE(w.messenger->current().durationMs, 1000);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("see [the site](https://example.com/x)"));
    }

    void copiesConfirmInChinese() {
        EditorWindow w("```\nx\n```", AppStrings::chinese());
        QVERIFY(w.exposed());
        QTest::mouseClick(w.view->findChild<QToolButton*>(QStringLiteral("pellum_code_copy_") + w.id(0)),
                          Qt::LeftButton);
        // Only the wording depends on the language; the note has a single code block, so the copy
        // button belongs to index 0.
        QCOMPARE(w.messenger->current().text, QStringLiteral("已复制代码块"));
    }

    void slashCardStandsAboveTheBottom_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        // Wide: 32 from the left of the centred column; compact: 16 from the view's edge.
        QTest::newRow("wide, column centred")
            << false << 1100 << (1100 - PellumBlockEditorView::kMaxColumnWidth) / 2 + 32;
        QTest::newRow("wide, column fills") << false << 700 << 32;
        QTest::newRow("compact") << true << 420 << 16;
    }
    void slashCardStandsAboveTheBottom() {
        QFETCH(bool, compact);
        QFETCH(int, width);
        QFETCH(int, left);
        // The window is 640 high in all cases and only the width and the layout vary, so the lower
        // margin can be compared with one number.
        EditorWindow w("one\ntwo", WindowOptions{AppStrings::english(), QSize(width, 640), compact});
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(1);
        QVERIFY(field);
        // A space before the slash is typed because the block already holds "two": the menu opens
        // here in the middle of a text and not just in an empty block.
        QTest::keyClicks(field, " /");
        QVERIFY(w.host.state->isSlashMenuOpen());
        auto* card = w.view->findChild<PellumSlashMenuCard*>();
        QTRY_VERIFY(card && card->isVisible());
        // The scroll bar stands at the right, so the column is centred in the viewport.
        const int viewportW = w.view->scrollArea()->viewport()->width();
        const int expectedLeft = compact || width <= PellumBlockEditorView::kMaxColumnWidth
                                     ? left
                                     : (viewportW - PellumBlockEditorView::kMaxColumnWidth) / 2 + 32;
        QCOMPARE(card->x(), expectedLeft);
        // bottom() is the last line inside the card, so 1 is added to get its lower edge. That
        // edge stands 8 above the view's lower edge.
        QCOMPARE(card->geometry().bottom() + 1, w.view->height() - 8);
        // A query that matches nothing keeps the card, with no row highlighted out of range.
        QTest::keyClicks(field, "zzzzqq");
        QTRY_VERIFY(card->isVisible());
        QCOMPARE(card->params().items.size(), 0);
        // With no items the index stays 0 and is not a valid position in the list. Code that reads
        // the highlighted item has to check the size first.
        QCOMPARE(card->params().highlightedIndex, 0);
        // The card gets smaller without rows, but it is still held by its lower edge, so the
        // margin of 8 is unchanged.
        QCOMPARE(card->geometry().bottom() + 1, w.view->height() - 8);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!card->isVisible());
    }

    void slashMenuTellsAReaderWhichCommandIsHighlighted() {
        test::AccessibilityEvents heard;
        EditorWindow w("one", AppStrings::chinese());
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(0);
        QVERIFY(field);
        // Opening the window and clicking the block caused focus events of their own. They are
        // dropped so that the counts below begin with the menu.
        heard.clear();
        QTest::keyClicks(field, " /");
        auto* card = w.view->findChild<PellumSlashMenuCard*>();
        QTRY_VERIFY(card && card->isVisible());
        // The highlighted command as a reader finds it: the selected entry of a named list, read
        // as the focus while the caret stays in the block; the others are not selected.
        const auto highlighted = [&] {
            // Collects the names of the selected entries. A wrong role, or an entry whose selected
            // and focused flags differ, gives a list with a telling text instead, so the
            // comparison fails and says why.
            QStringList names;
            for (QAbstractButton* row : card->findChildren<QAbstractButton*>()) {
                if (!row->objectName().startsWith(QStringLiteral("slash_item_"))) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
                if (a->role() != QAccessible::ListItem) return QStringList{QStringLiteral("not an entry")};
                if (a->state().selected) names << a->text(QAccessible::Name);
                if (a->state().selected != a->state().focused)
                    return QStringList{QStringLiteral("focus apart")};
            }
            return names;
        };
        const QList<PellumBlockCommandItem> items = card->params().items;
        // The test steps down twice, so it needs more entries than that; the bound also shows that
        // the menu is not filtered.
        QVERIFY(items.size() > 3);
        QCOMPARE(QAccessible::queryAccessibleInterface(card)->role(), QAccessible::List);
        QCOMPARE(highlighted(), QStringList{items[0].title});
        // Opening the menu counts as one announcement, the first command. It is the base for the
        // count in the loop.
        QTRY_COMPARE(heard.of(QAccessible::Focus).size(), 1);
        QCOMPARE(heard.lastFocus()->name, items[0].title);
        // Each Down: one announcement of the command reached.
        for (int i = 1; i <= 2; ++i) {
            QTest::keyClick(field, Qt::Key_Down);
            QTRY_COMPARE(highlighted(), QStringList{items[i].title});
            // After the first Down there are 2 events, after the second 3. A repeated announcement
            // of the same command would make the number too large.
            QCOMPARE(heard.of(QAccessible::Focus).size(), 1 + i);
            QCOMPARE(heard.lastFocus()->name, items[i].title);
        }
        // The keyboard focus itself never left the field: only the accessibility events speak of
        // the command as focused.
        QVERIFY(field->hasFocus());
        // Its close button says what it does.
        QAccessibleInterface* close =
            QAccessible::queryAccessibleInterface(card->findChild<QToolButton*>("pellum_slash_menu_close"));
        QCOMPARE(close->text(QAccessible::Name), QStringLiteral("关闭"));
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!card->isVisible());
    }

    // The field with the caret is the one focused thing a reader finds there: the area inside it
    // that draws the text is a nameless part that never reads as focused.
    void onlyTheFieldReadsAsFocused_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("name");
        QTest::newRow("en, paragraph") << false << "one\n\ntwo" << "Paragraph";
        // A code block's field has another object name than a paragraph's, so the test reaches it
        // by the Down key and takes whatever then has the focus.
        QTest::newRow("zh, code block") << true << "one\n\n```\nx = 1\n```" << "代码块";
    }
    void onlyTheFieldReadsAsFocused() {
        QFETCH(bool, zh);
        QFETCH(QString, markdown);
        QFETCH(QString, name);
        ensureAccessibleRoles(); // as the program
        EditorWindow w(markdown, zh ? AppStrings::chinese() : AppStrings::english());
        w.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
        QPlainTextEdit* first = w.focus(0);
        QVERIFY(first);
        // Down leaves a block only from its end, so the caret is put there first.
        QTest::keyClick(first, Qt::Key_End);
        QTest::keyClick(first, Qt::Key_Down);
        QWidget* field = nullptr;
        // Waits until the focus is in another text field than the first. The field found on the
        // last try stays in `field` for the checks.
        QTRY_VERIFY((field = QApplication::focusWidget()) && field != first &&
                    qobject_cast<QPlainTextEdit*>(field));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
        QCOMPARE(a->text(QAccessible::Name), name);
        QVERIFY(a->state().focused);
        QStringList focusedInside;
        // The walk calls itself, which a plain `auto` lambda cannot do by name, so it is stored in
        // a std::function captured by reference.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
            for (int i = 0; i < at->childCount(); ++i) {
                QAccessibleInterface* c = at->child(i);
                // child() may return null for an index within childCount(), so this is checked
                // before the state is read.
                if (!c) continue;
                if (c->state().focused)
                    focusedInside << QStringLiteral("%1 '%2'").arg(int(c->role())).arg(c->text(QAccessible::Name));
                walk(c);
            }
        };
        walk(a);
        QCOMPARE(focusedInside, QStringList());
    }

    // Letters typed after "/" narrow the commands; the command a reader was told of last stays the
    // entry it asks about while it is still highlighted (not a row made anew for every letter),
    // and each command reached is heard once.
    void slashQueryKeepsTheHeardCommand_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("command");
        QTest::newRow("en") << false << "code" << "Code Block";
        QTest::newRow("zh") << true << "code" << "代码块";
        QTest::newRow("en, table") << false << "table" << "Table";
    }
    void slashQueryKeepsTheHeardCommand() {
        QFETCH(bool, zh);
        QFETCH(QString, query);
        QFETCH(QString, command);
        test::AccessibilityEvents heard;
        EditorWindow w("", zh ? AppStrings::chinese() : AppStrings::english());
        w.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
        // The block is focused through the state and not by a click, and the menu is opened in an
        // empty note, so the slash is the first character of the block.
        w.host.state->focusFirstBlock();
        QTRY_VERIFY(w.input(0) && w.input(0)->hasFocus());
        QPlainTextEdit* field = w.input(0);
        QTest::keyClicks(field, "/");
        auto* card = w.view->findChild<PellumSlashMenuCard*>();
        QTRY_VERIFY(card && card->isVisible());
        QTRY_VERIFY(heard.lastFocus());
        // One letter at a time lets the list be filtered after each one, with the highlight
        // passing over other commands on the way.
        for (const QChar c : query)
            QTest::keyClicks(field, QString(c));
        // value() gives an empty item when the index is out of range, so a moment with no matching
        // command compares unequal and is tried again.
        QTRY_COMPARE(card->params().items.value(card->params().highlightedIndex).title, command);
        QCoreApplication::processEvents();
        const test::AccessibilityEvents::Event* last = heard.lastFocus();
        QVERIFY(last);
        QCOMPARE(last->name, command);
        // The object of an event reads as null once its widget has been deleted. A menu that made
        // new rows for each letter would fail here.
        QVERIFY2(last->object, "the command heard last is gone");
        // It is not enough that the row still exists: it must be a visible widget that reads as
        // focused, since a reader asks this very object for its state.
        QVERIFY(last->object->isWidgetType() && static_cast<QWidget*>(last->object.data())->isVisible());
        QVERIFY(QAccessible::queryAccessibleInterface(last->object)->state().focused);
        QStringList said;
        for (const auto& e : heard.of(QAccessible::Focus))
            said << e.name;
        // The command may be highlighted again after the next letter, but it must be announced a
        // single time as long as it stays the same.
        QCOMPARE(said.count(command), 1);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!card->isVisible());
    }

    // When the menu closes, a reader is told the focus is back in the block (under its new name when
    // the command changed its kind): the command it last heard is gone.
    // No command of the closed menu still reads as focused.
    void closingTheSlashMenuGivesAReaderTheBlockBack_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("name");
        // The first command in the menu is "Heading 1", so Enter turns the empty paragraph into
        // that kind and the block is heard by the new name. Escape leaves the kind, and the old
        // name is heard.
        QTest::newRow("enter runs the command") << int(Qt::Key_Return) << false << "Heading 1" << "Heading 1";
        QTest::newRow("escape closes it") << int(Qt::Key_Escape) << false << "Heading 1" << "Paragraph";
        QTest::newRow("zh: enter runs the command") << int(Qt::Key_Return) << true << "一级标题" << "一级标题";
        QTest::newRow("zh: escape closes it") << int(Qt::Key_Escape) << true << "一级标题" << "段落";
    }
    void closingTheSlashMenuGivesAReaderTheBlockBack() {
        QFETCH(int, key);
        QFETCH(bool, zh);
        QFETCH(QString, first);
        QFETCH(QString, name);
        test::AccessibilityEvents heard;
        EditorWindow w("", zh ? AppStrings::chinese() : AppStrings::english());
        w.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.view.get()));
        w.host.state->focusFirstBlock();
        QTRY_VERIFY(w.input(0) && w.input(0)->hasFocus());
        QPlainTextEdit* field = w.input(0);
        QTest::keyClicks(field, "/");
        auto* card = w.view->findChild<PellumSlashMenuCard*>();
        QTRY_VERIFY(card && card->isVisible());
        QTRY_COMPARE(heard.lastFocus()->name, first);
        // At this point the last thing heard is the entry of the menu, not the field. Without this
        // the later check for the field could pass on an old event.
        QVERIFY(heard.lastFocus()->object != field);
        heard.clear();
        QTest::keyClick(field, Qt::Key(key));
        QTRY_VERIFY(!card->isVisible());
        QTRY_VERIFY(heard.lastFocus());
        // Gives a second announcement time to arrive before the count is compared with 1.
        QTest::qWait(20);
        QCOMPARE(heard.of(QAccessible::Focus).size(), 1);
        QCOMPARE(heard.lastFocus()->object, QApplication::focusWidget());
        // The field is looked up again, because Enter changes the block's kind and with it the
        // field. The kept pointer `field` is not used after the key.
        QCOMPARE(heard.lastFocus()->object, w.input(0));
        QCOMPARE(heard.lastFocus()->name, name);
        QVERIFY(heard.lastFocusInterface()->state().focused);
        // The card is hidden and not deleted, so its rows can still be asked. None of them may go
        // on claiming the focus after it went back to the block.
        for (QAbstractButton* row : card->findChildren<QAbstractButton*>())
            QVERIFY2(!QAccessible::queryAccessibleInterface(row)->state().focused, qPrintable(row->objectName()));
    }

    // The highlighted command is always in the card's view, also when Down goes past the rows
    // shown and Up wraps to the last one.
    void slashMenuKeepsTheHighlightedCommandInView_data() {
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("ups");
        // Nine steps down pass the rows that are visible at first; one step up from index 0 wraps
        // to the end; twelve down and ten up come back towards the start, where the list has to
        // scroll the other way.
        QTest::newRow("down past the shown rows") << 9 << 0;
        QTest::newRow("up from the first wraps to the last") << 0 << 1;
        QTest::newRow("down far, then back up") << 12 << 10;
    }
    void slashMenuKeepsTheHighlightedCommandInView() {
        QFETCH(int, downs);
        QFETCH(int, ups);
        EditorWindow w("");
        QVERIFY(w.exposed());
        w.host.state->focusFirstBlock();
        QTRY_VERIFY(w.input(0) && w.input(0)->hasFocus());
        QPlainTextEdit* field = w.input(0);
        QTest::keyClicks(field, "/");
        auto* card = w.view->findChild<PellumSlashMenuCard*>();
        QTRY_VERIFY(card && card->isVisible());
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(field, Qt::Key_Down);
        for (int i = 0; i < ups; ++i)
            QTest::keyClick(field, Qt::Key_Up);
        const QList<PellumBlockCommandItem> items = card->params().items;
        const int n = int(items.size());
        // In C++ the remainder of a negative number is negative or zero, so n is added and the
        // remainder taken again. For one Up this is (-1 + n) % n, which is n - 1, the last entry.
        const int expected = ((downs - ups) % n + n) % n;
        QCOMPARE(card->params().highlightedIndex, expected);
        auto* scroll = card->findChild<QScrollArea*>();
        QVERIFY(scroll);
        const QString key = QStringLiteral("slash_item_") + pellumInsertActionName(items[expected].action);
        // The row counts as shown when its upper and lower edges both lie in the list's viewport.
        // A row cut off at one edge does not pass.
        const auto shownWhole = [&] {
            auto* row = card->findChild<QWidget*>(key);
            if (!row || !row->isVisible()) return false;
            const int top = row->mapTo(scroll->viewport(), QPoint(0, 0)).y();
            return top >= 0 && top + row->height() <= scroll->viewport()->height();
        };
        // In place as the command is announced: a reader asks where it is at once.
        QVERIFY(shownWhole());
    }

    void scrollingKeepsTheShownRowsStill_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("step");
        QTest::newRow("wide, up") << false << -150;
        QTest::newRow("wide, down") << false << 150;
        QTest::newRow("compact, up") << true << -150;
        QTest::newRow("compact, down") << true << 150;
    }
    void scrollingKeepsTheShownRowsStill() {
        // Rows far from the view are estimated; building them as they come near corrects the
        // estimate, and the list makes up for it so that what is on screen moves exactly as scrolled.
        QFETCH(bool, compact);
        QFETCH(int, step);
        EditorWindow w(mixedLongNote(600),
                       WindowOptions{AppStrings::english(), QSize(compact ? 420 : 900, 640), compact});
        QVERIFY(w.exposed());
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        // In the middle there is room for 20 steps of 150 in both directions, and the rows on
        // either side are not yet built.
        bar->setValue(bar->maximum() / 2);
        for (int k = 0; k < 20; ++k) {
            // At 300 of a view 640 high, a row moved by 150 either way stays visible, so it has no
            // reason to be released in the step.
            QWidget* row = rowAt(w.view.get(), 300);
            QVERIFY(row);
            // The row must survive the step as the same widget. The QPointer turns null if it is
            // deleted, which is checked before the raw pointer is used again.
            const QPointer<QWidget> watched(row);
            const int before = viewportY(w.view.get(), row);
            bar->setValue(bar->value() + step);
            QVERIFY(watched);
            // Scrolling forward by 150 moves the row up by 150, so its y gets smaller. Any
            // correction of heights above it that is not balanced shows up as a difference here.
            QCOMPARE(viewportY(w.view.get(), row), before - step);
        }
    }

    void theEndsOfALongNoteShowTheirRows() {
        EditorWindow w(mixedLongNote(600));
        QVERIFY(w.exposed());
        QWidget* viewport = w.view->scrollArea()->viewport();
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        // The first row begins 14 below the upper edge of the view. The same number is expected
        // again after the trip to the end and back.
        QCOMPARE(viewportY(w.view.get(), w.row(0)), 14);
        // At the end: the last row stands above the tail, inside the view, with nothing blank above.
        bar->setValue(bar->maximum());
        QVERIFY(w.row(599));
        // Building the last rows replaces estimates by real heights and so can change the maximum.
        // The bar has to be at the new end and not at the old one.
        QCOMPARE(bar->value(), bar->maximum());
        const int lastBottom = viewportY(w.view.get(), w.row(599)) + w.row(599)->height();
        // The last row must be visible and leave more than 40 for the tail beneath it.
        QVERIFY2(lastBottom > 0 && lastBottom < viewport->height() - 40,
                 qPrintable(QString::number(lastBottom)));
        // Looks for a row at every tenth pixel down to the end of the last one. A hole would mean
        // that rows which belong in the view were not built.
        for (int y = 0; y < lastBottom; y += 10)
            QVERIFY2(rowAt(w.view.get(), y), qPrintable(QString::number(y)));
        // Back at the top the first row stands where it stood when the note opened.
        bar->setValue(0);
        QVERIFY(w.row(0));
        QCOMPARE(viewportY(w.view.get(), w.row(0)), 14);
    }

    void farRowsFollowTheirChanges_data() {
        QTest::addColumn<QSize>("resizeTo");
        QTest::newRow("texts of far blocks change") << QSize(900, 640);
        QTest::newRow("texts change and the window narrows") << QSize(560, 640);
    }
    void farRowsFollowTheirChanges() {
        // Blocks far below the view are only estimated, and the estimates are kept between layouts:
        // a block whose text changed, or a list laid out at another width, is estimated anew, so
        // the list stands as tall as a fresh view of the same note.
        QFETCH(QSize, resizeTo);
        const QString before = mixedLongNote(600);
        QStringList lines = before.split(QLatin1Char('\n'));
        // Index 500 is a Chinese paragraph, 454 an English one and 451 a to-do. Two grow and one
        // shrinks, so errors in one direction cannot hide behind the sum.
        lines[500] = lines[500].repeated(12);            // a paragraph now wraps over many lines
        lines[454] = QStringLiteral("Paragraph short."); // a wrapping one now fits on one
        lines[451] += QStringLiteral(" and a great many more words").repeated(10);
        const QString after = lines.join(QLatin1Char('\n'));
        EditorWindow edited(before);
        QVERIFY(edited.exposed());
        edited.host.content = after;
        // The same view gets the changed note through the host's state, so its estimates for the
        // unchanged blocks are still there. The content is replaced first, as the parameters are
        // made from it.
        edited.host.state->showNote(edited.host.params(), true);
        edited.view->resize(resizeTo);
        QCoreApplication::processEvents();
        // The second window opens the final text at the final size and has no earlier estimates.
        // It gives the heights to compare with, so no fixed number is needed.
        EditorWindow fresh(after, WindowOptions{AppStrings::english(), resizeTo});
        QVERIFY(fresh.exposed());
        // Makes sure that the new text has arrived. Two equal heights would prove little if the
        // first window still showed the old note.
        QCOMPARE(edited.host.state->blocks().at(500).text(), fresh.host.state->blocks().at(500).text());
        QWidget* editedCanvas = edited.view->scrollArea()->widget();
        QWidget* freshCanvas = fresh.view->scrollArea()->widget();
        // The height of the canvas is the sum of estimated and built rows, so it differs as soon
        // as one estimate was kept from the old text or the old width.
        QTRY_COMPARE(editedCanvas->height(), freshCanvas->height());
        // Down at the changed blocks both show them at the same places.
        QScrollBar* editedBar = edited.view->scrollArea()->verticalScrollBar();
        QScrollBar* freshBar = fresh.view->scrollArea()->verticalScrollBar();
        QCOMPARE(editedBar->maximum(), freshBar->maximum());
        // Both go to their ends, which builds the last rows in each. The place of row 599 then
        // depends on everything above it.
        editedBar->setValue(editedBar->maximum());
        freshBar->setValue(freshBar->maximum());
        QVERIFY(edited.row(599) && fresh.row(599));
        QCOMPARE(viewportY(edited.view.get(), edited.row(599)), viewportY(fresh.view.get(), fresh.row(599)));
    }

    void editingKeepsTheRowStill() {
        EditorWindow w(mixedLongNote(600));
        QVERIFY(w.exposed());
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QWidget* row = rowAt(w.view.get(), 400);
        QVERIFY(row);
        // The row's name is the prefix followed by the block's id, so the id is what remains. The
        // loop below turns it into an index.
        const QString id = row->objectName().mid(QStringLiteral("pellum_block_wrap_").size());
        int index = -1;
        for (int i = 0; i < w.host.state->blocks().size(); ++i)
            if (w.id(i) == id) index = i;
        const int top = viewportY(w.view.get(), row);
        const int scrolled = bar->value();
        QPlainTextEdit* field = w.focus(index);
        QVERIFY(field);
        // The field that replaces the preview must have the same top. Taking the row anew matters,
        // as the focus may have rebuilt it.
        QCOMPARE(viewportY(w.view.get(), w.row(index)), top);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral(" more words typed at the end until the line wraps once"));
        QVERIFY(w.host.state->blocks()[index].text().endsWith(QLatin1String("wraps once")));
        // The line wraps and the row grows, but downwards only: its top and the scroll position
        // are the same as before the typing.
        QCOMPARE(viewportY(w.view.get(), w.row(index)), top);
        QCOMPARE(bar->value(), scrolled);
    }

    // Typing at the bottom of the view keeps the caret in sight, in a code block as in a paragraph.
    void typingKeepsTheCaretInView_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed"); // "\n" is Enter
        QTest::addColumn<bool>("appLook");
        // Each of the 24 lines begins with a break, so the test presses Enter before it and types
        // it below the existing code.
        const QString lines = QStringLiteral("\nlet x = 1;").repeated(24);
        QString words;
        // 120 words without a break: here the block grows by wrapping alone, in contrast to the
        // code case.
        for (int i = 0; i < 120; ++i)
            words += QStringLiteral(" word%1").arg(i);
        QTest::newRow("code") << "```\nfn main() {}\n```"
                              << "pellum_code_input_" << lines << false;
        QTest::newRow("code, application look") << "```\nfn main() {}\n```"
                                                << "pellum_code_input_" << lines << true;
        QTest::newRow("paragraph") << "the last words"
                                   << "pellum_block_input_" << words << false;
    }
    void typingKeepsTheCaretInView() {
        QFETCH(QString, block);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(bool, appLook);
        // Made before the window, so the widgets are created with the look, and put back after the
        // window is gone.
        const ApplicationLook look(appLook);
        QStringList note;
        // Thirty paragraphs push the tested block to the lower end of a list that scrolls, so
        // growing text soon reaches the edge of the view.
        for (int i = 0; i < 30; ++i)
            note << QStringLiteral("paragraph %1").arg(i);
        note << block;
        EditorWindow w(note.join(QStringLiteral("\n\n")));
        QVERIFY(w.exposed());
        const int last = int(w.host.state->blocks().size()) - 1;
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        QWidget* viewport = w.view->scrollArea()->viewport();
        bar->setValue(bar->maximum());
        // The block is focused through the state, because a code block has no preview to click and
        // its field has another name.
        w.host.state->focusBlock(w.id(last));
        QTRY_VERIFY(w.view->findChild<QPlainTextEdit*>(key + w.id(last)));
        auto* field = w.view->findChild<QPlainTextEdit*>(key + w.id(last));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        // The field's caret stands inside the editor's view.
        const auto caretShown = [&] {
            auto* f = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
            if (!f) return false;
            // The caret's rectangle is relative to the field's viewport. Its corner is mapped to
            // the list's viewport and the size kept, so the whole caret must be visible and not
            // just a point of it.
            const QRect caret = f->cursorRect();
            const QRect shown(f->viewport()->mapTo(viewport, caret.topLeft()), caret.size());
            return viewport->rect().contains(shown);
        };
        QTRY_VERIFY(caretShown());
        const int start = bar->value();
        // The code text begins with a break, so its first piece is empty and 25 pieces come out.
        // The words hold no break and form a single piece.
        const QStringList pieces = typed.split(QLatin1Char('\n'));
        for (int i = 0; i < pieces.size(); ++i) {
            if (i > 0) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClicks(QApplication::focusWidget(), pieces[i]);
            // Checked after each line and not only at the end, so a caret that was out of sight
            // for a while is caught, and the message names the line.
            QTRY_VERIFY2(caretShown(), qPrintable(QStringLiteral("line %1 at %2").arg(i).arg(bar->value())));
        }
        // The list must have scrolled. If it had not, the text would have fitted without it and
        // the test would have shown nothing.
        QVERIFY(bar->value() > start);
        QCOMPARE(w.host.state->blocks().size(), last + 1); // all typed into the one block
    }

    void fieldsShowEveryLine_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("appLook");
        QString en, zh, code;
        // Thirty numbered words or sentences are long enough to wrap in the tested widths, and the
        // numbers make the lines differ.
        for (int i = 0; i < 30; ++i) {
            en += QStringLiteral("word%1 ").arg(i);
            zh += QStringLiteral("中文第%1句，").arg(i);
        }
        for (int i = 0; i < 4; ++i)
            code += QStringLiteral(
                        "const value%1 = compute(alpha, beta, gamma, delta, epsilon, zeta, eta, theta, "
                        "iota);\n")
                        .arg(i);
        QTest::newRow("paragraph") << en << "pellum_block_input_" << false << false;
        QTest::newRow("Chinese and English") << en + zh << "pellum_block_input_" << false << false;
        QTest::newRow("Chinese and English, application look")
            << en + zh << "pellum_block_input_" << false << true;
        QTest::newRow("heading") << "# " + zh << "pellum_block_input_" << false << false;
        QTest::newRow("quote") << "> " + en + zh << "pellum_block_input_" << false << false;
        QTest::newRow("to-do, compact") << "- [ ] " + zh + en << "pellum_block_input_" << true << false;
        // A code block's field is found under its own name, so the prefix is a column of the table
        // instead of being fixed in the test.
        QTest::newRow("code") << "```\n" + code + "```"
                              << "pellum_code_input_" << false << false;
        QTest::newRow("table") << QStringLiteral("| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |")
                               << "pellum_block_input_" << false << false;
        QTest::newRow("Chinese table, application look")
            << QStringLiteral("| 列 1 | 列 2 |\n| --- | --- |\n| 内容 1 | 内容 2 |") << "pellum_block_input_"
            << false << true;
    }
    void fieldsShowEveryLine() {
        // The field is as tall as its lines: it never scrolls its first lines out of sight when the
        // caret goes to the end.
        QFETCH(QString, markdown);
        QFETCH(QString, key);
        QFETCH(bool, compact);
        QFETCH(bool, appLook);
        const ApplicationLook look(appLook);
        EditorWindow w("intro\n" + markdown,
                       WindowOptions{AppStrings::english(), QSize(compact ? 420 : 900, 640), compact});
        QVERIFY(w.exposed());
        w.host.state->focusBlock(w.id(1));
        QTRY_VERIFY(w.view->findChild<QPlainTextEdit*>(key + w.id(1)));
        auto* field = w.view->findChild<QPlainTextEdit*>(key + w.id(1));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(field->textCursor().position(), field->toPlainText().size());
        // A maximum of 0 means that the field has nothing to scroll: its height holds all lines.
        // If it were one line short, the caret at the end would push the first line out of view.
        QCOMPARE(field->verticalScrollBar()->maximum(), 0);
        QCOMPARE(field->verticalScrollBar()->value(), 0);
    }

    void tableFromTheSlashMenuShowsItsFirstRow_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<bool>("appLook");
        QTest::newRow("short note") << 2 << false << false;
        // A long note puts the new table at the lower edge of the view, where the card has to be
        // brought into sight after it has grown.
        QTest::newRow("end of a long note, Chinese") << 60 << true << false;
        QTest::newRow("Chinese, application look") << 60 << true << true;
    }
    void tableFromTheSlashMenuShowsItsFirstRow() {
        QFETCH(int, blocks);
        QFETCH(bool, zh);
        QFETCH(bool, appLook);
        const ApplicationLook look(appLook);
        QStringList lines;
        for (int i = 0; i < blocks; ++i)
            lines << QStringLiteral("Line %1").arg(i);
        EditorWindow w(lines.join('\n'), zh ? AppStrings::chinese() : AppStrings::english());
        QVERIFY(w.exposed());
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        // The last line has the index blocks - 1, for example 59 of 60. Enter at its end makes the
        // new block at index `blocks`, which the rest of the test uses.
        QPlainTextEdit* field = w.focus(blocks - 1);
        QVERIFY(field);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(w.input(blocks) && w.input(blocks)->hasFocus());
        QTest::keyClicks(w.input(blocks), "/table");
        QVERIFY(w.host.state->isSlashMenuOpen());
        // The query leaves the table command highlighted, so Enter runs it. The same block becomes
        // raw and its typed "/table" is replaced by a ready table.
        QTest::keyClick(w.input(blocks), Qt::Key_Return);
        QCOMPARE(w.host.state->blocks()[blocks].type(), PellumBlockType::raw);
        QTRY_VERIFY(w.input(blocks) && w.input(blocks)->hasFocus());
        // The field is taken after the change of kind, as the one that held "/table" belonged to
        // the paragraph.
        QPlainTextEdit* table = w.input(blocks);
        QVERIFY(table->toPlainText().startsWith(zh ? QStringLiteral("| 列 1 |")
                                                   : QStringLiteral("| Column 1 |")));
        // Its first row shows, and the whole card stands inside the view.
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        QCOMPARE(table->verticalScrollBar()->maximum(), 0);
        QWidget* viewport = w.view->scrollArea()->viewport();
        // The whole field is compared with the view and not just the caret, so a card cut off at
        // its lower edge fails.
        const QRect shown(table->mapTo(viewport, QPoint(0, 0)), table->size());
        QVERIFY2(viewport->rect().contains(shown),
                 qPrintable(QStringLiteral("%1 %2").arg(shown.top()).arg(shown.bottom())));
    }

    void longTableIsBuiltWhereTheListShowsIt() {
        const ApplicationLook look(true);
        QStringList lines{"# Stock", "", "| Item | Count | Note |", "|---|---:|---|"};
        QStringList expected{"Item"};
        for (int i = 0; i < 600; ++i) {
            lines << QStringLiteral("| item %1 | %2 | note %1 |").arg(i).arg(i * 7);
            expected << QStringLiteral("item %1").arg(i);
        }
        lines << ""
              << "After the table.";
        const QString note = lines.join('\n');
        EditorWindow w(note);
        QVERIFY(w.exposed());
        QCOMPARE(w.host.state->blocks()[1].type(), PellumBlockType::raw);
        auto* table = w.view->findChild<KalmoMarkdownView*>(QStringLiteral("pellum_raw_view_") + w.id(1));
        QVERIFY(table);
        // Only the part on screen is built when the note opens.
        QVERIFY(!table->isFullyBuilt());

        // A page at a time to the end: every row is drawn on screen on the way, in order.
        QWidget* viewport = w.view->scrollArea()->viewport();
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        QStringList seen;
        // The loop ends when the bar reaches its maximum. The fixed number of rounds only keeps a
        // list that never gets there from hanging the test.
        for (int step = 0; step < 1000; ++step) {
            // With the viewport given, the helper lists the rows on screen. Neighbouring pages can
            // share a row, so it is added only once; the order in which rows are first seen is
            // kept.
            for (const QString& row : test::markdownTableRows(table, viewport))
                if (!seen.contains(row)) seen << row;
            // The maximum is read anew in each round, as building pieces of the table replaces
            // estimated heights.
            if (bar->value() >= bar->maximum()) break;
            bar->setValue(bar->value() + bar->pageStep());
            QCoreApplication::processEvents();
        }
        QCOMPARE(seen, expected);
        QVERIFY(w.view->findChild<QWidget*>(QStringLiteral("pellum_block_preview_") + w.id(2))->isVisible());
        // What was built on the way is the whole table, each row once.
        QVERIFY(table->isFullyBuilt());
        QCOMPARE(test::markdownTableRows(table), expected);
        // The pieces follow each other without a gap: one table on screen.
        QList<QWidget*> pieces;
        for (QWidget* piece : table->findChildren<QWidget*>(QStringLiteral("kalmo_markdown_chunk")))
            if (piece->isVisible()) pieces << piece;
        // findChildren() does not return the pieces in their order on screen, so they are sorted
        // by position before neighbours are compared.
        std::sort(pieces.begin(), pieces.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QVERIFY(pieces.size() > 10);
        // bottom() is the last line inside a piece, so the next one must begin exactly 1 below it.
        // More would be a gap, less an overlap.
        for (qsizetype i = 1; i < pieces.size(); ++i)
            QCOMPARE(pieces.at(i)->y(), pieces.at(i - 1)->geometry().bottom() + 1);
        // Row follows row at the same pitch across the place where two pieces meet (the padding of
        // text fields in the application's look would open a gap there).
        const auto rowTops = [table](QWidget* piece) {
            QList<int> tops;
            auto* segment = piece->findChild<MarkdownTextSegment*>();
            QTextDocument* doc = segment->renderedDocument();
            auto* t = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
            for (int r = 0; t && r < t->rows(); ++r) {
                const QRectF box =
                    doc->documentLayout()->blockBoundingRect(t->cellAt(r, 0).firstCursorPosition().block());
                tops << segment->viewport()->mapTo(table, box.topLeft().toPoint()).y();
            }
            return tops;
        };
        // The pieces at 1 and 2 lie inside the body. The first piece is left out, since it holds
        // the head row.
        const QList<int> first = rowTops(pieces.at(1)), second = rowTops(pieces.at(2));
        QVERIFY(first.size() > 2 && !second.isEmpty());
        // The pitch is the distance between two rows inside one piece. The step from its last row
        // to the first row of the next piece may differ from it by up to 2, which allows for
        // rounding to whole pixels.
        const int pitch = first.at(2) - first.at(1);
        QVERIFY2(
            std::abs(second.first() - first.last() - pitch) <= 2,
            qPrintable(QStringLiteral("pitch %1, across %2").arg(pitch).arg(second.first() - first.last())));

        // A cell edited in the block's field: the note gets exactly that change.
        bar->setValue(bar->maximum() / 2);
        QCoreApplication::processEvents();
        // A click into the shown table opens its markdown in the block's field. The middle of the
        // view is mapped to the table, which is much taller than the view.
        QTest::mouseClick(table, Qt::LeftButton, {}, table->mapFrom(viewport, viewport->rect().center()));
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        QPlainTextEdit* field = w.input(1);
        QCOMPARE(field->toPlainText(), lines.mid(2, 602).join('\n'));
        // The space at the end makes the search match the whole number. It is part of the
        // selection, so the caret goes one before its end and the "b" joins the number: "item
        // 300b".
        QTextCursor at = field->document()->find("item 300 ");
        QVERIFY(!at.isNull());
        at.setPosition(at.selectionEnd() - 1);
        field->setTextCursor(at);
        QTest::keyClicks(field, "b");
        // The expected note is made from the original by one replacement. Any reformatting of the
        // table, such as padded columns, would make the comparison fail.
        QString edited = note;
        edited.replace("| item 300 |", "| item 300b |");
        QTRY_COMPARE(w.host.content, edited);
    }

    void clickIntoALongTableEditsTheCellClicked_data() {
        QTest::addColumn<bool>("head");
        QTest::newRow("a body cell mid-table") << false;
        QTest::newRow("a head cell") << true;
    }

    void clickIntoALongTableEditsTheCellClicked() {
        QFETCH(bool, head);
        const ApplicationLook look(true);
        QStringList lines{"# Stock", "", "| Item | Count | Note |", "|---|---:|---|"};
        // Five times the rows of the previous test, so laying out the whole table in the field
        // would be noticed in the count near the end.
        for (int i = 0; i < 3000; ++i)
            lines << QStringLiteral("| item %1 | %2 | note %1 |").arg(i).arg(i * 7);
        lines << ""
              << "After the table.";
        const QString note = lines.join('\n');
        EditorWindow w(note);
        QVERIFY(w.exposed());
        auto* table = w.view->findChild<KalmoMarkdownView*>(QStringLiteral("pellum_raw_view_") + w.id(1));
        QVERIFY(table);
        QWidget* viewport = w.view->scrollArea()->viewport();
        // Scrolled to the middle and clicked at once, on pieces the scroll has just built.
        if (!head)
            w.view->scrollArea()->verticalScrollBar()->setValue(
                w.view->scrollArea()->verticalScrollBar()->maximum() / 2);
        // One turn of the event loop, with no further wait: the click must work on pieces that
        // have only just been built.
        QCoreApplication::processEvents();
        // The second column's cell in the row drawn nearest the list's middle (or in the head row).
        QTextTable* clickedTable = nullptr;
        int row = -1, best = std::numeric_limits<int>::max();
        QPoint at;
        // Each piece of the table holds a document with its own small table, so the search goes
        // over all visible pieces and over the rows in them.
        for (MarkdownTextSegment* segment : table->findChildren<MarkdownTextSegment*>()) {
            if (!segment->isVisible()) continue;
            QTextDocument* doc = segment->renderedDocument();
            auto* t = qobject_cast<QTextTable*>(doc->rootFrame()->childFrames().value(0));
            for (int r = 0; t && r < t->rows(); ++r) {
                const QRectF box =
                    doc->documentLayout()->blockBoundingRect(t->cellAt(r, 1).firstCursorPosition().block());
                const QPoint p = segment->viewport()->mapTo(viewport, box.center().toPoint());
                const bool isHead = t->format().headerRowCount() > 0 && r == 0;
                // For the head case the head row has distance 0 and every other row gets `best`,
                // which is never less than itself and so is passed over. Otherwise the distance
                // from the middle of the view decides.
                const int distance = head ? (isHead ? 0 : best) : std::abs(p.y() - viewport->height() / 2);
                if (distance < best && viewport->rect().contains(p)) {
                    best = distance;
                    clickedTable = t;
                    row = r;
                    at = p;
                }
            }
        }
        QVERIFY(clickedTable);
        // Selects from the first to the last position of a cell in the found row and returns the
        // selected text.
        const auto cellText = [&](int column) {
            const QTextTableCell cell = clickedTable->cellAt(row, column);
            QTextCursor c = cell.firstCursorPosition();
            c.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
            return c.selectedText();
        };
        // Both texts are read before the click, while the table is still shown. The first column
        // names the row, the second is the cell that was clicked.
        const QString first = cellText(0), clicked = cellText(1);
        QTest::mouseClick(table, Qt::LeftButton, {}, table->mapFrom(viewport, at));
        QTRY_VERIFY(w.input(1) && w.input(1)->hasFocus());
        QPlainTextEdit* field = w.input(1);
        // The field holds the entire table as markdown: the head, the rule and 3000 rows make 3002
        // lines.
        QCOMPARE(field->toPlainText(), lines.mid(2, 3002).join('\n'));

        // The caret stands at the start of the clicked cell's text, in the clicked row's line, and
        // the list shows it.
        const QString line = field->textCursor().block().text();
        // For the row "| item 5 | 35 | note 5 |" the second cell begins at column 11, so the rest
        // of the line from there must start with "35".
        const int column = field->textCursor().positionInBlock();
        QVERIFY2(line.startsWith("| " + first + " |"), qPrintable(line));
        QVERIFY2(line.mid(column).startsWith(clicked), qPrintable(line));
        QCoreApplication::processEvents();
        const QRect caretRect = field->cursorRect();
        QVERIFY(viewport->rect().contains(
            QRect(field->viewport()->mapTo(viewport, caretRect.topLeft()), caretRect.size())));
        // Painted, the field has laid out the lines it shows, not every line of the table.
        w.view->repaint();
        int laidOut = 0;
        // A block that has not been laid out has no lines in its layout. Counting the others shows
        // how much work the field did; it has to stay below 300 of the 3002 lines.
        for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next())
            laidOut += b.layout()->lineCount() > 0 ? 1 : 0;
        QVERIFY2(laidOut < 300, qPrintable(QStringLiteral("%1 lines laid out").arg(laidOut)));

        // Typed there: the note gets exactly that change, and undo takes it back.
        QTest::keyClicks(field, "X");
        QString edited = note;
        // The expected line has the letter at the caret's column, so "35" becomes "X35". The row's
        // own number makes the line unique in the note, and one place changes.
        edited.replace(line, QString(line).insert(column, u'X'));
        QTRY_COMPARE(w.host.content, edited);
        // One Ctrl+Z has to bring back the whole note character by character.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(w.host.content, note);
    }

    void compactLongPressDragsARowInOneUndoStep() {
        EditorWindow w("---\ntitle: x\n---\nfirst\nsecond\nthird",
                       WindowOptions{AppStrings::english(), QSize(420, 640), true});
        QVERIFY(w.exposed());
        const QString header = w.id(0);
        const QStringList before{w.id(1), w.id(2), w.id(3)};
        QWidget* line = nullptr;
        // A press held on the last row lifts it; moving up to the first text row drops it there.
        QWidget* third = w.preview(3);
        const QPoint start(10, third->height() / 2);
        // The button is pressed and not released. The row is lifted by a timer, and the waiting
        // check below gives that timer the time to fire.
        QTest::mousePress(third, Qt::LeftButton, {}, start);
        QTRY_VERIFY((line = w.view->findChild<QWidget*>("pellum_drop_line")) && line->isVisible());
        // Only this timer lifts a row; whether it runs tells what a press will do.
        auto* hold = w.view->findChild<QTimer*>("pellum_long_press_timer");
        QVERIFY(hold);
        // The place is mapped after the row has been lifted and in the coordinates of the pressed
        // preview, which goes on receiving the mouse events.
        const QPoint target = third->mapFromGlobal(w.row(1)->mapToGlobal(QPoint(20, 2)));
        for (int k = 1; k <= 5; ++k)
            QTest::mouseMove(third, start + (target - start) * k / 5);
        QTest::mouseRelease(third, Qt::LeftButton, {}, target);
        // The third text row goes before the first, and the header stays at index 0: header,
        // third, first, second.
        QCOMPARE((QStringList{w.id(0), w.id(1), w.id(2), w.id(3)}),
                 (QStringList{header, before[2], before[0], before[1]}));
        QVERIFY(!line->isVisible());
        // The release that dropped the row did not focus it.
        QVERIFY(!w.host.state->focusedBlockId());
        w.host.state->undo();
        QCOMPARE((QStringList{w.id(1), w.id(2), w.id(3)}), before);
        // A short press is still a tap: it focuses the block.
        QTest::mouseClick(w.preview(2), Qt::LeftButton, {}, QPoint(10, 8));
        QTRY_VERIFY(w.input(2) && w.input(2)->hasFocus());
        // The press was released early, so the timer must be stopped. If it ran on, it would lift
        // the row after the finger is gone.
        QVERIFY(!hold->isActive());
        QVERIFY(!line->isVisible());
        // A press held on the header card lifts nothing.
        auto card = w.row(0)->findChild<PellumFrontmatterBlockCard*>();
        QVERIFY(card);
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 10));
        // The timer is asked right after the press, which is conclusive at once. Waiting to see
        // that nothing is lifted would take longer and prove less.
        QVERIFY(!hold->isActive());
        QVERIFY(!line->isVisible());
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(w.id(0), header);
    }

    void compactSelectionBoxesStandBeforeTheContent() {
        EditorWindow w("one\ntwo", WindowOptions{AppStrings::english(), QSize(420, 640), true});
        QVERIFY(w.exposed());
        // The row's x without selection, kept to compare with during and after the selection mode.
        const int contentX = w.row(1)->x();
        QVERIFY(!w.view->findChild<QToolButton*>(QStringLiteral("pellum_select_box_") + w.id(1)));
        w.host.state->toggleBlockSelected(w.id(0));
        auto box = [&](int i) {
            return w.view->findChild<QToolButton*>(QStringLiteral("pellum_select_box_") + w.id(i));
        };
        QVERIFY(box(0) && box(0)->isVisible() && box(1) && box(1)->isVisible());
        QCOMPARE(box(1)->width(), 18);
        // The row moves right by the box's width of 18 and a gap of 6, and the box takes the place
        // where the content began.
        QCOMPARE(w.row(1)->x(), contentX + 18 + 6);
        QCOMPARE(box(1)->x(), contentX);
        QCOMPARE(box(1)->y(), w.row(1)->y() + 4 + 2); // the paragraph's top spacing + 2
        QTest::mouseClick(box(1), Qt::LeftButton);
        QCOMPARE(w.host.state->selectedBlockIds().size(), 2);
        QCOMPARE(box(1)->property("selected").toBool(), true);
        // Clicking both boxes again empties the selection. That ends the selection mode, so there
        // is no separate way out to test here.
        QTest::mouseClick(box(0), Qt::LeftButton);
        QTest::mouseClick(box(1), Qt::LeftButton);
        QVERIFY(!w.host.state->isSelectionMode());
        // The boxes are removed on a later turn of the event loop. After that the row has to stand
        // at its old x again.
        QTRY_VERIFY(!box(0));
        QCOMPARE(w.row(1)->x(), contentX);
    }

    void tabEntersAndCtrlTabLeavesTheEditor() {
        // A window as a person meets it: a control before the editor and one after it.
        PellumEditorHost host("intro\n```js\nlet a = 1;\n```\nafter the code");
        // The window is declared after the host and owns the view, so the view is destroyed while
        // the host's state still exists.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* view = new PellumBlockEditorView(host.state.get(), &window);
        auto* after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(view, 1);
        layout->addWidget(after);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto& blocks = host.state->blocks();
        QCOMPARE(blocks[1].type(), PellumBlockType::codeBlock);
        // Compares the end of the focused field's name with the block's id, since text and code
        // fields have different prefixes but share that ending.
        const auto fieldOf = [&](int i) {
            return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                   QApplication::focusWidget()->objectName().endsWith(blocks[i].id());
        };

        // Tab from outside lands in the first block, never in the code block's field.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(fieldOf(0));
        // Ctrl+Tab leaves for the next control, Ctrl+Shift+Tab for the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(fieldOf(0));
        // Shift+Tab came into the editor from the control after it, so going on backwards needs
        // Ctrl as well: inside the editor the plain keys indent and outdent.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(QApplication::focusWidget(), before);

        // In code, Tab indents as an edit of the text: Ctrl+Z takes it back like typing.
        auto* code = view->findChild<QPlainTextEdit*>(QStringLiteral("pellum_code_input_") + blocks[1].id());
        QVERIFY(code);
        // The click goes to the field's viewport, because in a scroll area that is the widget
        // which receives mouse events.
        QTest::mouseClick(code->viewport(), Qt::LeftButton, {}, QPoint(2, 4));
        QTRY_VERIFY(fieldOf(1));
        QTest::keyClick(code, Qt::Key_Home);
        QTest::keyClick(code, Qt::Key_Tab);
        QTest::keyClick(code, Qt::Key_Tab);
        // Two Tabs put four spaces before the code, so one Tab stands for two. Two undos are
        // needed below, one for each key.
        QCOMPARE(host.state->blocks()[1].text(), QStringLiteral("    let a = 1;"));
        QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(code, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(host.state->blocks()[1].text(), QStringLiteral("let a = 1;"));
        // The written note must also be free of the spaces, which shows that the undo reached the
        // host and not just the field.
        QVERIFY(host.content.contains(QStringLiteral("\nlet a = 1;\n")));
        QTest::keyClick(code, Qt::Key_End);
        // Leaving and coming back by Tab returns to the block the caret was in, at its place.
        QTest::keyClick(code, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(fieldOf(1));
        // "let a = 1;" has 10 characters and the caret was sent to its end before leaving, so 10
        // is the remembered place.
        QCOMPARE(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget())->textCursor().position(), 10);
    }

    void ctrlZUndoesAListIndentAfterTyping() {
        EditorWindow w("- one\n- two");
        QVERIFY(w.exposed());
        QPlainTextEdit* field = w.focus(1);
        QVERIFY(field);
        // The letter and the indent are two different changes, one of the text and one of the
        // block. The undo must take back the later one and leave "twox".
        QTest::keyClicks(field, "x");
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(w.host.state->blocks()[1].indent(), 1);
        // The key goes to the field as it is after the indent, so it is looked up again.
        QTest::keyClick(w.input(1), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.host.state->blocks()[1].indent(), 0);
        QCOMPARE(w.host.state->blocks()[1].text(), QStringLiteral("twox"));
    }

    void onlyRowsInViewAreBuilt() {
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines << QStringLiteral("Paragraph %1 with some text").arg(i);
        EditorWindow w(lines.join('\n'));
        QVERIFY(w.exposed());
        // Counts the row wrappers that exist. The bounds are loose because the number depends on
        // the height of the rows and on how many are built ahead of the view.
        const int rows = w.view->findChildren<QFrame*>(QRegularExpression("^pellum_block_wrap_")).size();
        QVERIFY2(rows > 5 && rows < 120, qPrintable(QString::number(rows)));
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(w.row(1999));
        // At the end the first row must have been released. Otherwise the number of widgets would
        // grow with the distance scrolled.
        QVERIFY(!w.row(0));
        QVERIFY(w.focus(1999));
    }

    void rowsLookTheSameHoweverBuilt_data() {
        QTest::addColumn<bool>("appLook");
        QTest::addColumn<double>("scale");
        QTest::newRow("plain") << false << 1.0;
        QTest::newRow("application look") << true << 1.0;
        QTest::newRow("application look, extra large") << true << 1.3;
        QTest::newRow("plain, small") << false << 0.85;
    }
    void rowsLookTheSameHoweverBuilt() {
        // A row's text keeps its block type's font at the window's text size (headings, quotes and
        // code as well as paragraphs) and its height follows that font, whether the row was built
        // for the first frame, while scrolling, after another note opened, or as the field of a
        // block just focused.
        QFETCH(bool, appLook);
        QFETCH(double, scale);
        const ApplicationLook look(appLook);
        // A section has seven lines but five blocks, as the three lines of the fence form one.
        // Blocks 5, 6 and 7 are therefore the heading, the to-do and the quote of the second
        // section.
        const auto note = [](const QString& tag) {
            QStringList lines;
            for (int i = 0; i < 120; ++i)
                lines << QStringLiteral("## %1 Section %2").arg(tag).arg(i) << QStringLiteral("- [ ] task")
                      << QStringLiteral("> quote 中文") << QStringLiteral("```")
                      << QStringLiteral("code line %1").arg(i) << QStringLiteral("```")
                      << QStringLiteral("A paragraph.");
            return lines.join(QLatin1Char('\n'));
        };
        WindowOptions options;
        options.textScale = scale;
        EditorWindow w(note(QStringLiteral("A")), options);
        QVERIFY(w.exposed());
        const QFont::Weight normal = QFont::Normal;
        // What a field's font must be: the size in pixels, the weight, a fixed pitch and the
        // slant. Only quotes set the last one, so it has a default.
        struct Look {
            int px;
            QFont::Weight weight;
            bool fixedPitch;
            bool italic = false;
        };
        // The pixel sizes go through the same scaling function as the view's text, so the expected
        // values follow the tested scale with the same rounding.
        const auto expected = [&](PellumBlockType type) -> Look {
            switch (type) {
            case PellumBlockType::h2:
                return {TextScale::px(20, scale), QFont::Bold, false};
            case PellumBlockType::codeBlock:
                return {TextScale::px(13, scale), normal, true};
            case PellumBlockType::quote:
                return {TextScale::px(15, scale), normal, false, true};
            default:
                return {TextScale::px(15.5, scale), normal, false};
            }
        };
        // Collects the heights from all the checks, over both notes and all ways of building a
        // row. They are compared in one go at the end.
        QList<int> codeHeights;
        const auto checkFields = [&](const QString& when) {
            // Finds the code fields, which exist without focus, and the field of a focused text
            // block. The sections repeat, so code blocks turn up wherever the list stands.
            const auto fields =
                w.view->findChildren<QPlainTextEdit*>(QRegularExpression("^pellum_(code|block)_input_"));
            QVERIFY2(!fields.isEmpty(), qPrintable(when));
            for (QPlainTextEdit* field : fields) {
                int index = -1;
                // The underscore before the id makes sure that the whole id is compared and not
                // just the end of a longer one.
                for (int i = 0; i < w.host.state->blocks().size(); ++i)
                    if (field->objectName().endsWith(QLatin1Char('_') + w.id(i))) index = i;
                QVERIFY(index >= 0);
                const PellumBlockType type = w.host.state->blocks()[index].type();
                const Look look = expected(type);
                const QString what = when + QLatin1String(": ") + field->toPlainText();
                QVERIFY2(field->font().pixelSize() == look.px,
                         qPrintable(what + QStringLiteral(" px %1").arg(field->font().pixelSize())));
                QVERIFY2(field->font().weight() == look.weight, qPrintable(what));
                QVERIFY2(field->font().italic() == look.italic, qPrintable(what));
                // QFontInfo describes the font that is really used, while QFont holds only the
                // request. A family that is missing could otherwise pass as one of fixed pitch.
                QVERIFY2(QFontInfo(field->font()).fixedPitch() == look.fixedPitch,
                         qPrintable(what + QLatin1Char(' ') + QFontInfo(field->font()).family()));
                if (type == PellumBlockType::codeBlock) codeHeights << field->height();
            }
        };
        checkFields(QStringLiteral("first screen"));
        // A failing check inside the lambda returns from the lambda alone, so the test asks here
        // whether to go on.
        if (QTest::currentTestFailed()) return;
        QScrollBar* bar = w.view->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        checkFields(QStringLiteral("scrolled"));
        if (QTest::currentTestFailed()) return;
        // Paging through the bar four times builds rows in steps, in contrast to the single jump
        // before it.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(bar, Qt::Key_PageDown);
        checkFields(QStringLiteral("paged"));
        if (QTest::currentTestFailed()) return;
        bar->setValue(0);
        // Opens a second note in the same view, so rows and fields may be used again for blocks of
        // other kinds. They must not keep the font of what they showed before.
        w.host.open(note(QStringLiteral("B")));
        checkFields(QStringLiteral("another note"));
        if (QTest::currentTestFailed()) return;
        // Fields of blocks focused from their previews: a heading, a to-do and a quote.
        for (int index : {5, 6, 7}) {
            // Moving from one index to the next also turns the previous block back into a preview,
            // so each check sees the code fields and one text field.
            QVERIFY(w.focus(index));
            checkFields(QStringLiteral("focused"));
            if (QTest::currentTestFailed()) return;
        }
        // Every one-line code block stands as tall as the others.
        QVERIFY(!codeHeights.isEmpty());
        // A code block has one line here and the scale is the same for the whole run, so one
        // height fits all, however the row came to be.
        for (int h : std::as_const(codeHeights))
            QCOMPARE(h, codeHeights.first());
    }
};

QTEST_MAIN(TestPellumBlockEditorView)
#include "tst_pellum_block_editor_view.moc"
