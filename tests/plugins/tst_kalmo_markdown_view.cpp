/*
 * Runs a markdown note view inside a real window and checks what it builds, shows and reports
 * back. A test makes its view in one of two ways: show() sizes it to its full height at 600 px,
 * while followed() puts it in a scroll area and hands over the text last, so that building in
 * slices can be watched. Helpers outside the class write notes and pictures and read text, places
 * and heights back from the view's text pieces. init() and cleanup() give each test its own
 * window, which owns the views made in it. Many checks depend on when events run, so a
 * processEvents() moved or added can change what a test proves.
 */
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "support/accessibility_events.h"
#include "support/local_http_server.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGraphicsView>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kv;
using kv::test::LocalHttpServer;

namespace {

// Encodes a picture of one colour in memory. QBuffer writes straight into `bytes` through the
// pointer, so the result is complete once save() returns. The default of 40 by 30 px is enough
// where only the loading state matters; the tests that click or grab the frame ask for 200 by 100.
QByteArray pngBytes(QSize size = {40, 30}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0xFF3366CC));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Takes the bytes by value so that the coroutine keeps its own copy and does not depend on the
// caller's. There is no co_await in it, so the answer does not wait for anything.
QCoro::Task<std::optional<QByteArray>> answer(std::optional<QByteArray> bytes) {
    co_return bytes;
}

/// A loader that answers `bytes` for every id and records the ids it was asked for.
MarkdownAssetLoader loaderOf(std::optional<QByteArray> bytes, QStringList* asked = nullptr) {
    // The bytes are copied into the loader, but `asked` is a bare pointer: the list it points to
    // must live as long as a view can still call the loader. An empty optional stands for an asset
    // that is not there.
    return [bytes, asked](const QString& id) {
        if (asked) *asked << id;
        return answer(bytes);
    };
}

/// The point of the first character of `needle` in one of the view's text segments.
std::pair<MarkdownTextSegment*, QPoint> pointOf(KalmoMarkdownView* view, const QString& needle) {
    // Looks for the first match in child order and returns a point in the viewport's coordinates,
    // ready for a mouse click. QTextDocument::find ignores case by default, so the needle has to
    // be distinct without regard to case.
    for (auto* segment : view->findChildren<MarkdownTextSegment*>()) {
        QTextCursor c = segment->renderedDocument()->find(needle);
        if (c.isNull()) continue;
        QTextCursor at(segment->renderedDocument());
        at.setPosition(c.selectionStart() + 1);
        // The cursor stands after the first character, so its rectangle lies on that character's
        // right edge; two pixels to the left is inside the character. For "x" in "see x" the match
        // starts at 4, the cursor goes to 5 and the point falls on the x.
        return {segment, segment->cursorRect(at).center() - QPoint(2, 0)};
    }
    // A null segment means that no piece built so far holds the text. Callers check it before they
    // use the point.
    return {nullptr, {}};
}

// Joins the pieces in child order, hidden ones included, and does not sort them by their place on
// screen. Use shownText() where pieces that were let go must not count.
QString allText(KalmoMarkdownView* view) {
    QStringList parts;
    for (auto* segment : view->findChildren<MarkdownTextSegment*>())
        parts << segment->renderedDocument()->toPlainText();
    return parts.join(u'\n');
}

/// The text of the pieces the view shows (pieces let go may stay its children a while).
QString shownText(KalmoMarkdownView* view) {
    // isVisibleTo(view) asks whether a piece would show if the view did, so the answer does not
    // depend on the window or scroll area being visible.
    QStringList parts;
    for (auto* segment : view->findChildren<MarkdownTextSegment*>())
        if (segment->isVisibleTo(view)) parts << segment->renderedDocument()->toPlainText();
    return parts.join(u'\n');
}

/// The view's inputs; what is not given stays at its default.
KalmoMarkdownView::Params params(const QString& content, bool selectable = true,
                                 MarkdownAssetLoader loader = {}, std::function<void(int, bool)> toggle = {},
                                 AppStrings strings = {}) {
    // The container is left out here on purpose for the callers: a test that loads pictures from
    // the web sets it on the result, as webImages() does.
    KalmoMarkdownView::Params p;
    p.content = content;
    p.selectable = selectable;
    p.assetLoader = std::move(loader);
    p.onToggleTodo = std::move(toggle);
    p.strings = strings;
    return p;
}

/// A long note: per section a heading, a paragraph with a link, a task (every third one ticked),
/// a quote, a code block and a mixed Chinese and English paragraph.
QString longNote(int sections) {
    // Each section holds exactly one task, so task k of the whole note is the one in section k.
    // Tasks 0, 3, 6 and so on are ticked; 1, 100 and 199 are not, which tests that tick a box or
    // expect a tick rely on.
    QStringList out;
    for (int k = 0; k < sections; ++k) {
        const QString n = QString::number(k);
        out << "## Section " + n << ""
            << "Paragraph " + n + " with a [link " + n + "](https://e.com/" + n + ") and **bold** text."
            << "" << QStringLiteral("- [%1] task %2").arg(k % 3 == 0 ? "x" : " ", n) << ""
            << "> quoted line " + n << ""
            << "```"
            << "code " + n << "```"
            << ""
            << QStringLiteral("中文段落 %1，夹杂 English words 的一段较长的文字，足以在窄栏里换行。").arg(n)
            << "";
    }
    return out.join(u'\n');
}

/// The topmost segment `area` shows and how far its top is from the viewport's top.
std::pair<MarkdownTextSegment*, int> topSegment(KalmoMarkdownView* view, QScrollArea* area) {
    // Gives {nullptr, 0} when no piece is on screen. Comparing two results compares the piece
    // itself as well as its offset, so a piece built anew at the same place counts as different.
    std::pair<MarkdownTextSegment*, int> top{nullptr, 0};
    for (auto* segment : view->findChildren<MarkdownTextSegment*>()) {
        if (!segment->isVisible()) continue;
        // The rectangle is in viewport coordinates, so a piece cut by the top edge has a negative
        // top. One that starts 30 px above the edge and is 100 px high still counts and gives an
        // offset of -30.
        const QRect r(segment->mapTo(area->viewport(), QPoint(0, 0)), segment->size());
        if (r.bottom() >= 0 && r.top() < area->viewport()->height() && (!top.first || r.top() < top.second))
            top = {segment, r.top()};
    }
    return top;
}

/// Every text piece of `view` from top to bottom as its text and laid-out height.
QStringList laidOutPieces(KalmoMarkdownView* view) {
    // The y position serves for sorting and is then dropped, so two views compare equal when their
    // pieces have the same order, heights and texts. An entry reads like "48 Section 0", with the
    // height first.
    QList<std::pair<int, QString>> pieces;
    for (auto* segment : view->findChildren<MarkdownTextSegment*>())
        if (segment->isVisibleTo(view))
            pieces.append(
                {segment->mapTo(view, QPoint(0, 0)).y(),
                 QString::number(segment->height()) + u' ' + segment->renderedDocument()->toPlainText()});
    std::sort(pieces.begin(), pieces.end());
    QStringList out;
    for (const auto& piece : pieces)
        out << piece.second;
    return out;
}

} // namespace

// Each private slot is a test, and a slot with the same name plus "_data" supplies its rows. The
// helpers above the slots are ordinary private methods, so Qt Test does not run them.
class TestKalmoMarkdownView : public QObject {
    Q_OBJECT

    ProviderContainer m_container; ///< the web-picture client; outlives the views
    // Declared after m_container, so it is destroyed before it, and the views in the window go
    // with it. Swapping the two members would reverse that order.
    std::unique_ptr<QWidget> m_window;
    ScaffoldMessenger* m_messenger = nullptr;

    // Returns a view owned by the window, at a fixed width of 600 px. Several views made in one
    // test lie on top of each other at the same place, which does no harm because clicks are sent
    // straight to a widget.
    KalmoMarkdownView* show(KalmoMarkdownView::Params params) {
        auto* view = new KalmoMarkdownView(std::move(params), m_window.get());
        view->setGeometry(0, 0, 600, 10);
        view->resize(600, view->heightForWidth(600));
        view->show();
        QCoreApplication::processEvents();
        // Measured a second time because the events in between can change the height, for instance
        // when a picture arrives. Pictures that arrive later still need the caller to resize the
        // view again.
        view->resize(600, view->heightForWidth(600));
        return view;
    }

    /// A view in a scroll area laid out like the notes pane's read mode, followed by the view.
    struct Followed {
        // Both pointers are plain references to widgets owned by the window. The order of the two
        // matters, as callers unpack them as [area, view].
        QScrollArea* area = nullptr;
        KalmoMarkdownView* view = nullptr;
    };
    // Builds the widgets with an empty note first and gives the real content at the very end. By
    // then the area has been shown and its events have run, so the view has its width and a
    // viewport to follow when the text arrives.
    Followed followed(const QString& content, std::function<void(int, bool)> toggle = {},
                      QSize size = {700, 500}, QMargins margins = {28, 18, 28, 64}) {
        auto* area = new QScrollArea(m_window.get());
        area->setGeometry(QRect(QPoint(0, 0), size));
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* host = new QWidget(area);
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(margins);
        auto* view = new KalmoMarkdownView(params(QString()), host);
        column->addWidget(view);
        // The stretch takes up the space below a short note, so the view keeps its own height at
        // the top instead of being spread over the area.
        column->addStretch(1);
        area->setWidget(host);
        view->followScrollArea(area);
        area->show();
        QCoreApplication::processEvents();
        // No events are processed after this call. Tests that look at the first build, or at a
        // parse still running, need the view exactly as setParams() leaves it.
        view->setParams(params(content, true, {}, std::move(toggle)));
        return {area, view};
    }

private slots:
    // Attaching the messenger to the global key is what lets a notice raised by a view reach
    // m_messenger, where a test reads it. This is done anew for each test and each data row, since
    // each has its own window.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 900);
        m_messenger = new ScaffoldMessenger(m_window.get());
        rootScaffoldMessengerKey.attach(m_messenger);
        m_window->show();
    }
    // Deletes the window together with the views and scroll areas a test left in it, so tests do
    // not delete them one by one.
    void cleanup() { m_window.reset(); }

    // Goes through three kinds of header. Type and a list of tags become widgets of their own, and
    // with no body there is no text piece at all. A block with the key "bad key" gives no property
    // bar, and the text below it is still shown.
    void headerBar() {
        auto* view = show(params("---\ntype: diary\ntags: [a]\n---\n"));
        auto* type = view->findChild<QWidget*>("kalmo_markdown_header_type");
        QVERIFY(type);
        QCOMPARE(type->toolTip(), QString("diary"));
        QVERIFY(view->findChild<QWidget*>("kalmo_markdown_header_tag_a"));
        QVERIFY(view->findChildren<MarkdownTextSegment*>().isEmpty());

        auto* plain = show(params("---\nbad key: x\n---\ntext"));
        QVERIFY(!plain->findChild<MarkdownFrontmatterPropertyBar*>());
        QVERIFY(allText(plain).contains("text"));

        // Other properties show as "key: value"; a list joined with ", ", "tags" as text too.
        auto* props = show(params("---\ntitle: Hello\naliases: [x, y]\ntags: solo\n---\nbody"));
        // A property line may be split over several labels, so their texts are put together before
        // the comparison. The list keeps the order of the note: title, aliases, tags.
        QStringList lines;
        for (auto* line : props->findChildren<QWidget*>()) {
            if (!line->objectName().startsWith("kalmo_markdown_header_property_")) continue;
            QString text;
            for (auto* label : line->findChildren<QLabel*>())
                text += label->text();
            lines << text;
        }
        QCOMPARE(lines, (QStringList{"title: Hello", "aliases: x, y", "tags: solo"}));
        // A single value, "tags: solo", is shown as text and gets no tag widget, unlike the list
        // "tags: [a]" at the top of this test.
        QVERIFY(!props->findChild<QWidget*>("kalmo_markdown_header_tag_solo"));
    }

    // The line inside the code block looks like a task but is not one, so the note has two boxes
    // with the indexes 0 and 1. The callback receives the index and the state wanted: box 1 is
    // ticked, so a click on it reports {1, false}.
    void checkBoxes() {
        const QString content = "- [ ] one\n```\n- [ ] code\n```\n- [x] two";
        QList<std::pair<int, bool>> calls;
        auto* view = show(params(content, true, {}, [&](int i, bool c) { calls.append({i, c}); }));
        const auto segments = view->findChildren<MarkdownTextSegment*>();
        QCOMPARE(segments.size(), 1);
        MarkdownTextSegment* text = segments.front();
        QCOMPARE(int(text->checkBoxes().size()), 2);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->checkBoxRect(1).center());
        QCOMPARE(calls, (QList<std::pair<int, bool>>{{1, false}}));
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->checkBoxRect(0).center());
        QCOMPARE(calls.back(), (std::pair<int, bool>{0, true}));
        // A click beside the boxes is no toggle.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {},
                          text->checkBoxRect(0).center() + QPoint(200, 0));
        QCOMPARE(calls.size(), 2);

        // The keyboard reaches the boxes like links: Tab to the first, Enter toggles it.
        text->setFocus();
        // The view does not tick the box by itself. The earlier click on box 0 reported {0, true}
        // and the note's text was never changed, so Enter on the same box asks for {0, true}
        // again.
        QTest::keyClick(text, Qt::Key_Tab);
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.back(), (std::pair<int, bool>{0, true}));

        QCOMPARE(view->taskItems().size(), 2);
        QCOMPARE(content.mid(view->taskItems().at(0).offset, 3), QString("[ ]"));
        QCOMPARE(view->taskItems().at(1).line, 4);
        QCOMPARE(content.mid(view->taskItems().at(1).offset, 3), QString("[x]"));

        // Without a callback nothing reacts.
        auto* inert = show(params(content));
        MarkdownTextSegment* inertText = inert->findChild<MarkdownTextSegment*>();
        QTest::mouseClick(inertText->viewport(), Qt::LeftButton, {}, inertText->checkBoxRect(1).center());
        QCOMPARE(calls.size(), 3);
    }

    void aLongNoteIsParsedAsideAndShownWhole_data() {
        QTest::addColumn<QString>("next"); // what comes while the long note is parsed
        QTest::newRow("nothing") << "";
        QTest::newRow("another long note") << "long";
        QTest::newRow("a short note") << "short";
    }
    // Follows a long note from the moment it is handed over until it is shown, with three
    // variants: nothing else arrives, a second long note replaces it, or a short one does. At the
    // end just the note given last may be on screen.
    void aLongNoteIsParsedAsideAndShownWhole() {
        QFETCH(QString, next);
        const QString body = longNote(1500);
        const QString noteA = "# Note A\n\n" + body;
        const QString noteB = "# Note B\n\n" + body;
        // Makes sure the note is long enough for the path under test. If the threshold were raised
        // above its size, the checks below would be about ordinary parsing.
        QVERIFY(noteA.size() > KalmoMarkdownView::kParseAsideFrom);
        QList<int> toggled;
        auto [area, view] = followed("# Short\n\n- [ ] short task", [&](int i, bool) { toggled << i; });
        QVERIFY(shownText(view).contains("short task"));
        // The keyboard in the text, as a reader has it.
        auto* line = new QLineEdit(m_window.get());
        // Gives the keyboard somewhere else to go. When a focused widget is hidden, Qt passes the
        // focus on along the tab order, so the later check that the view itself has it proves
        // something because this field exists.
        line->setGeometry(0, 600, 100, 20);
        line->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Held as a plain pointer, so it is used just up to the next setParams(), which takes the
        // short note's pieces out of view.
        MarkdownTextSegment* piece = view->findChild<MarkdownTextSegment*>();
        piece->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(piece->hasFocus());
        // Parsing goes on aside: nothing of the new note yet, and nothing of the one it replaces
        // (its boxes would tick the new text's); the keyboard stays in the view.
        view->setParams(params(noteA, true, {}, [&](int i, bool) { toggled << i; }));
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view));
        QVERIFY2(!shownText(view).contains("Note A"), "the long note was parsed on the window's thread");
        QVERIFY(!shownText(view).contains("short task"));
        QVERIFY(view->taskItems().isEmpty());
        QVERIFY(!view->isFullyBuilt());
        // Names the note that must win. The call that follows in two of the rows arrives while the
        // first parse is unfinished, so that parse has to be given up, not shown late.
        QString expected = noteA;
        if (next == "long") {
            view->setParams(params(noteB, true, {}, [&](int i, bool) { toggled << i; }));
            expected = noteB;
        } else if (next == "short") {
            view->setParams(params("# Short again", true));
            expected = "# Short again";
        }
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 60000);
        QTest::qWait(300); // a parse given up must not come back
        QVERIFY(view->isFullyBuilt());
        const QString shown = shownText(view);
        QCOMPARE(shown.contains("Note A"), expected == noteA);
        QCOMPARE(shown.contains("Note B"), expected == noteB);
        QCOMPARE(shown.contains("Short again"), expected == "# Short again");
        // The length tells the notes apart: a long one has 1500 sections with a task each, while
        // "# Short again" has 13 characters and no task. The short row ends just below, as the
        // rest is about ticking in a long note.
        QCOMPARE(view->taskItems().size(), expected.size() > 100 ? 1500 : 0);
        if (expected.size() < 100) return;
        QVERIFY(shown.contains(QStringLiteral("中文段落 1499")));
        // A tick in the long note is shown in place at once: the same pieces, the box ticked.
        area->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        // A QPointer turns null when its widget is deleted. A piece that was replaced instead of
        // updated would therefore fail the check after the tick.
        QPointer<MarkdownTextSegment> first = topSegment(view, area).first;
        QVERIFY(first);
        // Task 1 is free because just the indexes divisible by 3 start out ticked.
        const MarkdownTaskItem item = view->taskItems().at(1);
        QVERIFY(!item.checked);
        QCOMPARE(expected.mid(item.offset, 3), QStringLiteral("[ ]"));
        QString ticked = expected;
        // The mark sits one character after the bracket. Putting one character in place of another
        // keeps the length, so the offsets of the other tasks still hold.
        ticked[item.offset + 1] = u'x';
        view->setParams(params(ticked, true, {}, [&](int i, bool) { toggled << i; }));
        // The text is as long as before, yet a change of one tick must not start a parse aside. No
        // events run between setParams() and these checks, so the new state has to be there when
        // the call returns.
        QVERIFY(!view->isParsingAside());
        QVERIFY(view->taskItems().at(1).checked);
        QVERIFY(first && first->isVisible());
        // Showing a new state is not a toggle: the callback is for the user's own input, and this
        // test never clicks a box.
        QVERIFY(toggled.isEmpty());
    }

    void tickingByKeysKeepsTheKeyboardOnTheBox() {
        // Read mode: Enter on a box ticks it, the note's text changes and the view shows it again;
        // the keyboard stays on that box (a reader hears no focus anywhere else), so Enter unticks it.
        QString content = "intro\n\n- [ ] one\n- [ ] two";
        // The callback reaches the view through this variable, which is null until show() returns.
        // That is enough, since the callback first runs on a key press further down.
        KalmoMarkdownView* view = nullptr;
        std::function<void(int, bool)> toggle;
        toggle = [&](int index, bool checked) {
            // The offset is read from the tasks currently shown, and these match `content` because
            // each change swaps three characters for three.
            const qsizetype at = view->taskItems().at(index).offset;
            content.replace(at, 3, checked ? "[x]" : "[ ]");
            // The new text is handed over from the event loop, so the view is not changed while it
            // is still handling the key press. With the view as context object, the call is
            // dropped if the view is deleted first. The same callback goes along again, otherwise
            // the second Enter would do nothing.
            QTimer::singleShot(0, view, [&] { view->setParams(params(content, true, {}, toggle)); });
        };
        view = show(params(content, true, {}, toggle));
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* text = view->findChild<MarkdownTextSegment*>();
        QVERIFY(text);
        text->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(text->hasFocus());
        QTest::keyClick(text, Qt::Key_Tab); // the first box
        // Recording starts after Tab has reached the box, so the list holds just what Enter and
        // the update after it cause.
        test::AccessibilityEvents heard;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(content.contains("- [x] one"));
        QTRY_VERIFY(view->taskItems().at(0).checked);
        // Asks for the focused piece again instead of using `text`, because the update may have
        // put another piece in its place. What matters is that a visible piece of this view has
        // the keyboard.
        auto* focused = qobject_cast<MarkdownTextSegment*>(QApplication::focusWidget());
        QVERIFY(focused && view->isAncestorOf(focused) && focused->isVisible());
        for (const auto& e : heard.of(QAccessible::Focus))
            QVERIFY2(e.object == focused, e.object ? e.object->metaObject()->className() : "gone");
        // No Tab before this Enter: if the focus had slipped to the second box, "two" would be
        // ticked and "one" would stay as it is. The two checks below tell these cases apart.
        QTest::keyClick(focused, Qt::Key_Return);
        QTRY_VERIFY(content.contains("- [ ] one"));
        QVERIFY(content.contains("- [ ] two"));
    }

    void linkCopies_data() {
        QTest::addColumn<bool>("zh");
        QTest::newRow("zh") << true;
        QTest::newRow("en") << false;
    }
    // Clicking a link puts its address on the clipboard and shows a notice for two seconds. Both
    // rows expect the same words, so the language given to the view does not affect this notice.
    // HTML tags in the note show up as plain text.
    void linkCopies() {
        QFETCH(bool, zh);
        // Both rows copy the same address, so without clearing, the second row could pass on what
        // the first one left behind.
        QGuiApplication::clipboard()->clear();
        auto* view = show(params("see [x](https://e.com) and <b>y</b>", true, {}, {}, AppStrings(zh)));
        QVERIFY(allText(view).contains("<b>y</b>"));
        auto [segment, point] = pointOf(view, "x");
        QVERIFY(segment);
        // With openLinks off, the text widget does not follow a link by itself, which leaves the
        // click to the view.
        QVERIFY(!segment->openLinks());
        QTest::mouseClick(segment->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://e.com"));
        QVERIFY(m_messenger->isShowing());
        QCOMPARE(m_messenger->currentText(), QString("已复制链接: https://e.com"));
        QCOMPARE(m_messenger->current().durationMs, 2000);
    }

    void selectable() {
        auto* on = show(params("text"));
        QVERIFY(on->findChild<MarkdownTextSegment*>()->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* off = show(params("text", false));
        QVERIFY(
            !(off->findChild<MarkdownTextSegment*>()->textInteractionFlags() & Qt::TextSelectableByMouse));
    }

    // Covers an asset that is missing, one that loads and one whose bytes are no picture. The
    // labels differ: a missing asset shows the alt text "IMG_2024", while unreadable bytes show
    // the asset's id even though the alt text "Nice" is there.
    void assetImages() {
        QStringList asked;
        auto* missing =
            show(params("![IMG_2024](../.assets/img_missing.png)", true, loaderOf(std::nullopt, &asked)));
        auto* image = missing->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("IMG_2024"));
        // The loader is asked for the bare file name, without the "../.assets/" in front, and just
        // once.
        QCOMPARE(asked, QStringList{"img_missing.png"});

        auto* shown =
            show(params("text\n![Sunset](.assets/img_0123456789ab.png)\nmore", true, loaderOf(pngBytes())));
        image = shown->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(image->caption(), QString("Sunset"));
        QVERIFY(image->frame());
        // The picture stands between two lines of the same paragraph and splits it, so there is
        // one text piece before it and one after.
        QCOMPARE(shown->findChildren<MarkdownTextSegment*>().size(), 2);

        // Bytes that are no picture: the tile, labelled with the id.
        auto* garbage = show(
            params("![Nice](.assets/img_0123456789ab.png)", true, loaderOf(QByteArray("not a picture"))));
        image = garbage->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("img_0123456789ab.png"));
    }

    void captionsAndDataImages_data() {
        QTest::addColumn<QString>("alt");
        QTest::addColumn<QString>("caption");
        // These alt texts look like file names, numbers or general words for a picture, so no
        // caption is shown for them. The picture itself still loads; just the last row, a real
        // description, keeps its text as caption.
        for (const char* hidden :
             {"IMG_2024", "screenshot 3", "12345", "Image", "图片", "Photos of the trip"})
            QTest::newRow(hidden) << QString::fromUtf8(hidden) << QString();
        QTest::newRow("descriptive") << "A quiet lake"
                                     << "A quiet lake";
    }
    void captionsAndDataImages() {
        QFETCH(QString, alt);
        QFETCH(QString, caption);
        // Carries a real picture inside the target itself, so neither a loader nor a web client is
        // needed for it to load.
        const QString target = "data:image/png;base64," + QString::fromLatin1(pngBytes().toBase64());
        auto* view = show(params("![" + alt + "](" + target + ")"));
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(image->caption(), caption);
    }

    // The label is the alt text with outer spaces removed, so "  Chart  " becomes "Chart". Without
    // alt text it is the target, except for embedded data, where the word "image" stands in for
    // the long string.
    void brokenTargets_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("label");
        QTest::newRow("bad base64, no alt") << "![](data:image/png;base64,@@@)"
                                            << "image";
        QTest::newRow("bad base64, alt") << "![  Chart  ](data:image/png;base64,@@@)"
                                         << "Chart";
        QTest::newRow("other scheme") << "![](ftp://h/p.png)"
                                      << "ftp://h/p.png";
        QTest::newRow("plain path") << "![Plan](notes/p.png)"
                                    << "Plan";
    }
    void brokenTargets() {
        QFETCH(QString, markdown);
        QFETCH(QString, label);
        auto* image = show(params(markdown))->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), label);
    }

    void webImages() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // One path answers with a picture and any other with 404, so the same server covers both
        // outcomes without access to the network outside.
        server.setHandler([](const LocalHttpServer::Request& r) {
            if (r.path == "/pic.png") return LocalHttpServer::Response{200, pngBytes(), "image/png"};
            return LocalHttpServer::Response{404, "missing", "text/plain"};
        });
        // Adds the container on top of the usual inputs. The member is used because it outlives
        // the views, while one local to the test would be gone before cleanup() deletes them.
        const auto withClient = [&](const QString& markdown) {
            KalmoMarkdownView::Params p = params(markdown);
            p.container = &m_container;
            return p;
        };
        auto* ok = show(withClient("![Harbour](" + server.baseUrl() + "/pic.png)"))->findChild<KalmoMarkdownImage*>();
        // show() has already run the events once, yet the picture must still be loading here. The
        // answer from the server is waited for in the next step.
        QCOMPARE(ok->state(), KalmoMarkdownImage::State::loading);
        QTRY_COMPARE_WITH_TIMEOUT(ok->state(), KalmoMarkdownImage::State::picture, 20000);
        QCOMPARE(ok->caption(), QString("Harbour"));

        const QString gone = server.baseUrl() + "/gone.png";
        auto* missing = show(withClient("![](" + gone + ")"))->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE_WITH_TIMEOUT(missing->state(), KalmoMarkdownImage::State::broken, 20000);
        QCOMPARE(missing->brokenLabel(), gone);
    }

    void expandBadgeOnlyUnderPointerOrFocus() {
        auto* view = show(params("![Sunset](.assets/img_0123456789ab.png)", true,
                                 loaderOf(pngBytes({200, 100})), {}, AppStrings(false)));
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        MarkdownImageFrame* frame = image->frame();
        // The frame gets its height once the view has laid out the picture (as a host's layout
        // would, the view is sized to its height for the width).
        QTRY_VERIFY([&] {
            // Repeated inside the wait because the height for the width can change after the
            // picture has been reported as loaded. A frame without a size would give empty grabs,
            // and comparing those would prove nothing.
            view->resize(600, view->heightForWidth(600));
            QCoreApplication::processEvents();
            return frame->width() > 0 && frame->height() > 0;
        }());
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Wherever the platform's pointer happens to be, the plain look has neither pointer nor focus.
        frame->setAttribute(Qt::WA_UnderMouse, false);
        frame->clearFocus();
        // The reference for the comparisons below. Pointer and focus are both taken away first, so
        // a later difference comes from the one thing that was switched on.
        const QImage plain = frame->grab().toImage();

        // The pointer on the picture shows the badge; leaving takes it away again.
        frame->setAttribute(Qt::WA_UnderMouse, true);
        // Setting the attribute by hand stands in for a real pointer, since grab() paints the
        // frame in its current state without waiting for an enter event.
        const QImage hovered = frame->grab().toImage();
        frame->setAttribute(Qt::WA_UnderMouse, false);
        QVERIFY(hovered != plain);
        QCOMPARE(frame->grab().toImage(), plain);

        // So does the keyboard's focus, with its ring.
        frame->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(frame->hasFocus());
        const QImage focused = frame->grab().toImage();
        QVERIFY(focused != plain);
        // Focus must be told apart from hovering: the badge is the same, the ring is what differs.
        QVERIFY(focused != hovered);
        frame->clearFocus();
        QCOMPARE(frame->grab().toImage(), plain);
    }

    // Opens the large viewer twice with a click on the picture and closes it in two different
    // places: the margin of the viewer itself and the empty part of its graphics view. These are
    // separate widgets, so each click takes its own way.
    void viewerOpensAndCloses() {
        auto* view = show(params("![Sunset](.assets/img_0123456789ab.png)", true,
                                 loaderOf(pngBytes({200, 100})), {}, AppStrings(false)));
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCoreApplication::processEvents();
        view->resize(600, view->heightForWidth(600)); // a host's layout does this
        QCoreApplication::processEvents();
        MarkdownImageFrame* frame = image->frame();
        QVERIFY(frame->width() > 0);
        QTest::mouseClick(frame, Qt::LeftButton, {}, frame->rect().center());
        auto* viewer = m_window->findChild<MarkdownImageViewer*>();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        auto* close = viewer->findChild<QToolButton*>("kalmo_markdown_image_viewer_close");
        QCOMPARE(close->accessibleName(), QString("Close"));
        // Turns null once the viewer is deleted, so the waits below ask for more than a hidden
        // viewer. One that was just hidden would pile up in the window with each opening.
        QPointer<MarkdownImageViewer> guard(viewer);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, viewer->height() - 5));
        QTRY_VERIFY(!guard);

        // The same again, closed by a click on the empty area around the fitted picture.
        QTest::mouseClick(frame, Qt::LeftButton, {}, frame->rect().center());
        // Looked up again because the first viewer is gone; the variable then guards the second
        // one in the same way.
        guard = m_window->findChild<MarkdownImageViewer*>();
        QVERIFY(guard);
        QGraphicsView* area = guard->view();
        QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!guard);
    }

    // The picture is scaled by one factor to fit the area's width, a width of 680 and a height of
    // 460, and is never enlarged. 2000 by 1000 becomes 680 by 340; 1000 by 2000 is limited by its
    // height and becomes 230 by 460. On a screen 500 wide the height limit is 340, which gives 170
    // by 340.
    void frameSizeRule_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small stays") << QSize(200, 100) << 800 << 1280 << QSize(200, 100);
        QTest::newRow("wide to 680") << QSize(2000, 1000) << 900 << 1280 << QSize(680, 340);
        QTest::newRow("tall to 460") << QSize(1000, 2000) << 900 << 1280 << QSize(230, 460);
        QTest::newRow("narrow screen 340") << QSize(1000, 2000) << 500 << 500 << QSize(170, 340);
        QTest::newRow("narrow area") << QSize(2000, 1000) << 300 << 1280 << QSize(300, 150);
    }
    void frameSizeRule() {
        QFETCH(QSize, picture);
        QFETCH(int, available);
        QFETCH(int, screen);
        QFETCH(QSize, expected);
        QCOMPARE(markdownImageFrameSize(picture, available, screen), expected);
    }

    // Each row has a frame and the start of the line after it: empty for a paragraph, "## " for a
    // heading. The distance is compared within a row, so the rows may have different gaps.
    void gapsAfterFramesDoNotDependOnChunks_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("lead");
        QTest::newRow("code, paragraph") << "```\ncode line\n```"
                                         << "";
        QTest::newRow("quote, paragraph") << "> quoted line"
                                          << "";
        QTest::newRow("table, paragraph") << "| a | b |\n|---|---|\n| 1 | 2 |"
                                          << "";
        QTest::newRow("rule, paragraph") << "---"
                                         << "";
        QTest::newRow("code, heading") << "```\ncode line\n```"
                                       << "## ";
        QTest::newRow("quote, heading") << "> quoted line"
                                        << "## ";
    }
    void gapsAfterFramesDoNotDependOnChunks() {
        QFETCH(QString, frame);
        QFETCH(QString, lead);
        // The same text and frame again and again: a long run of frames ends chunks right after
        // one of them, and every mark must stand as far below the one before as anywhere else.
        constexpr int kGroups = 45;
        QStringList groups;
        for (int k = 0; k < kGroups; ++k)
            groups << lead + "Mark " + QString::number(k) + " text" << frame;
        // The blank lines between the groups matter for the "---" row: directly under a line of
        // text it would turn that line into a heading instead of drawing a rule. The note also
        // starts with a mark, so "---" cannot open a header block.
        auto* view = show(params(groups.join("\n\n")));
        QVERIFY(view->isFullyBuilt());
        QList<int> tops;
        QSet<int> firstOfSegment; // marks in another segment than the mark before them
        MarkdownTextSegment* previous = nullptr;
        for (int k = 0; k < kGroups; ++k) {
            // The word after the number keeps the search exact: "Mark 1" alone would also fit the
            // start of "Mark 10".
            auto [segment, point] = pointOf(view, "Mark " + QString::number(k) + " text");
            QVERIFY(segment);
            tops << segment->mapTo(view, point).y();
            if (k > 0 && segment != previous) firstOfSegment << k;
            previous = segment;
        }
        // Without at least two marks that begin a new piece, the note would have no chunk borders
        // to speak of and the comparison would pass without testing them.
        QVERIFY(firstOfSegment.size() >= 2);
        // The distance between the first two marks is the measure for the others. One pixel of
        // difference is allowed, for rounding.
        const int step = tops.at(1) - tops.at(0);
        QVERIFY(step > 0);
        for (int k = 1; k < kGroups; ++k)
            QVERIFY2(std::abs(tops.at(k) - tops.at(k - 1) - step) <= 1,
                     qPrintable(QStringLiteral("mark %1 is %2 px below the one before, not %3%4")
                                    .arg(QString::number(k), QString::number(tops.at(k) - tops.at(k - 1)),
                                         QString::number(step),
                                         firstOfSegment.contains(k) ? " (first of its segment)" : "")));
    }

    // The last row goes four levels deeper than what is drawn and expects the number of bars to
    // stay at the limit. The dark row checks that the same bar colour is found on another
    // background.
    void nestedQuotesDrawABarEach_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1") << 1 << 1 << false;
        QTest::newRow("2") << 2 << 2 << false;
        QTest::newRow("5") << 5 << 5 << false;
        QTest::newRow("5, dark") << 5 << 5 << true;
        QTest::newRow("past the depth drawn") << kMarkdownMaxDrawnNesting + 4 << kMarkdownMaxDrawnNesting << false;
    }
    void nestedQuotesDrawABarEach() {
        QFETCH(int, levels);
        QFETCH(int, bars);
        QFETCH(bool, dark);
        if (dark) {
            // Set on the window before the view is made, so the view takes over the colours from
            // its parent from the start.
            QPalette pal = m_window->palette();
            pal.setColor(QPalette::Window, QColor(0x1E1E1E));
            pal.setColor(QPalette::WindowText, Qt::white);
            m_window->setPalette(pal);
        }
        auto* view = show(params(QString(levels, u'>') + " deepest words"));
        auto [segment, point] = pointOf(view, "deepest words");
        QVERIFY(segment);
        // Along the line of the deepest words, left of them: a run of the bar's colour per level (the
        // tints around the bars are translucent, the bars are not).
        const QImage image = segment->viewport()->grab().toImage();
        const QColor bar(0xFF6366F1);
        // Counts changes from "no bar" to "bar" and not pixels, so the width of a bar does not
        // matter: none, bar, bar, none, bar gives 2. The small tolerance per channel and the high
        // alpha keep out the translucent tints.
        int runs = 0;
        bool inBar = false;
        for (int x = 0; x < point.x() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, point.y());
            const bool isBar = c.alpha() > 240 && std::abs(c.red() - bar.red()) < 12 &&
                               std::abs(c.green() - bar.green()) < 12 && std::abs(c.blue() - bar.blue()) < 12;
            if (isBar && !inBar) ++runs;
            inBar = isBar;
        }
        QCOMPARE(runs, bars);
    }

    // Checks both halves of building in slices: what is on screen is there when followed()
    // returns, and the remainder arrives later without moving it.
    void followedViewBuildsWhatIsShownFirst() {
        const QString note = longNote(300);
        auto [area, view] = followed(note);
        // Before any event: what the area shows is built and laid out, most of the note is not.
        QVERIFY(!view->isFullyBuilt());
        auto [top, offset] = topSegment(view, area);
        QVERIFY(top);
        QVERIFY(top->renderedDocument()->toPlainText().startsWith("Section 0"));
        QVERIFY(view->findChildren<MarkdownTextSegment*>().size() < 20);
        // Although fewer than 20 pieces exist, the scroll bar already covers the whole note. Parts
        // not yet built take up room with an estimated height, so the user can scroll to a place
        // before it is built.
        QVERIFY(area->verticalScrollBar()->maximum() > 20 * area->viewport()->height());
        // The rest follows in idle slices and shows the same documents as a view built at once.
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 20000);
        QCOMPARE(allText(view), allText(show(params(note))));
        // Compares the pointer as well as the offset: the first piece must be the same widget, not
        // one built again with the same text.
        QCOMPARE(topSegment(view, area), (std::pair<MarkdownTextSegment*, int>{top, offset}));
    }

    void followedViewKeepsItsPlace_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("scroll bar to the middle") << "middle";
        QTest::newRow("page down") << "pagedown";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("end key") << "end";
        QTest::newRow("dark theme while in the middle") << "dark";
    }
    // Moves away from the top in several ways while most of the note is unbuilt, then waits for
    // the build. Parts above the screen get their real heights in the meantime, and the view has
    // to make up for the difference so that the text on screen stays put.
    void followedViewKeepsItsPlace() {
        QFETCH(QString, action);
        auto [area, view] = followed(longNote(300));
        QScrollBar* bar = area->verticalScrollBar();
        area->setFocus();
        if (action == "middle" || action == "dark") {
            bar->setValue(bar->maximum() / 2);
        } else if (action == "pagedown") {
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(area, Qt::Key_PageDown);
        } else if (action == "wheel") {
            // The turn is given as an angle of -1200, ten notches of 120 each, with no pixel
            // distance. It is sent to the viewport, where a real wheel event over the area would
            // arrive.
            QWheelEvent wheel(QPointF(300, 200), area->viewport()->mapToGlobal(QPointF(300, 200)), {},
                              {0, -1200}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(area->viewport(), &wheel);
        } else {
            QTest::keyClick(bar, Qt::Key_End);
        }
        QVERIFY(bar->value() > 0);
        // What the area shows right after the move is text, not a gap waiting to be built.
        auto [top, offset] = topSegment(view, area);
        QVERIFY(top);
        if (action == "dark") {
            QPalette dark = view->palette();
            dark.setColor(QPalette::Window, QColor(0xFF1E1F26));
            dark.setColor(QPalette::WindowText, QColor(0xFFE5E7EB));
            const QString text = top->renderedDocument()->toPlainText();
            view->setPalette(dark);
            // New colours may put new pieces in place of the old ones, so here the text and the
            // offset are compared, not the pointer. The piece found now becomes the reference for
            // the check after the build.
            auto [again, againOffset] = topSegment(view, area);
            QVERIFY(again);
            QCOMPARE(again->renderedDocument()->toPlainText(), text);
            QCOMPARE(againOffset, offset);
            top = again;
        }
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 20000);
        if (action == "end") {
            // At the end the rule is a different one: the maximum changes as estimates give way to
            // real heights, and the scroll bar must move along with it.
            QCOMPARE(bar->value(), bar->maximum());
        } else {
            // Everything above was built meanwhile, with heights other than the guesses: what
            // was on screen has not moved.
            QCOMPARE(topSegment(view, area), (std::pair<MarkdownTextSegment*, int>{top, offset}));
        }
    }

    void followedViewKeepsItsPlaceOnNewWidth_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("steps"); // width steps of the area, in px
        // With parentheses this is a count and a value: eight steps of 20 px each, 160 px in all.
        // Dragged narrower, the area goes from 700 to 540; `narrower + wider` is sixteen steps
        // that end at 700 again.
        const QList<int> narrower(8, -20), wider(8, 20);
        QTest::newRow("middle, one step narrower") << "middle"
                                                   << "area" << QList<int>{-20};
        QTest::newRow("middle, dragged narrower") << "middle"
                                                  << "area" << narrower;
        QTest::newRow("middle, dragged wider") << "middle"
                                               << "area" << wider;
        QTest::newRow("middle, dragged narrower and back") << "middle"
                                                           << "area" << narrower + wider;
        QTest::newRow("end, dragged narrower") << "end"
                                               << "area" << narrower;
        QTest::newRow("end, dragged wider") << "end"
                                            << "area" << wider;
        QTest::newRow("end, dragged narrower and back") << "end"
                                                        << "area" << narrower + wider;
        // Read mode left for the editor, the window resized, read mode shown again.
        QTest::newRow("middle, hidden, then shown at the new width") << "middle"
                                                                     << "hidden" << QList<int>{-20};
        QTest::newRow("end, hidden, then shown at the new width") << "end"
                                                                  << "hidden" << QList<int>{20};
        QTest::newRow("middle, narrower margins") << "middle"
                                                  << "margins" << QList<int>{0};
        QTest::newRow("end, narrower margins") << "end"
                                               << "margins" << QList<int>{0};
    }
    // Changes the width of a finished view and checks the place at three moments: right after the
    // change, after the first events, and when the layout is complete. At last it compares the
    // result with a new view that had this width from the beginning.
    void followedViewKeepsItsPlaceOnNewWidth() {
        QFETCH(QString, place);
        QFETCH(QString, change);
        QFETCH(QList<int>, steps);
        // With a table in every section (tables lay out their columns from the width too).
        const QString note = longNote(300).replace("> quoted line ", "| a | b |\n|---|---|\n| x | ");
        auto [area, view] = followed(note);
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 20000);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(place == "end" ? bar->maximum() : bar->maximum() / 2);
        QCoreApplication::processEvents();
        const auto [top, offset] = topSegment(view, area);
        QVERIFY(top);
        // The cast relies on followed(), which gives the host a QVBoxLayout. The pointer is kept
        // to change the margins later and to read them for the comparison view.
        auto* column = static_cast<QBoxLayout*>(view->parentWidget()->layout());
        // What is wrong with the place on screen (empty when it was kept).
        const auto placeError = [&, top = top, offset = offset](const QString& when) -> QString {
            // A reader at the end must stay at the end, whatever the offset of the top piece.
            // Anywhere else the same piece has to be on top, within 2 px of where it was before
            // the first step, so small shifts cannot add up over a drag.
            if (place == "end")
                return bar->value() == bar->maximum() ? QString() : when + QStringLiteral(": not at the end");
            auto [now, nowOffset] = topSegment(view, area);
            if (now != top) return when + QStringLiteral(": another piece at the top");
            if (std::abs(nowOffset - offset) > 2)
                return QStringLiteral("%1: moved from %2 to %3").arg(when).arg(offset).arg(nowOffset);
            return {};
        };
        const int oldWidth = view->width();
        for (const int step : steps) {
            if (change == "margins") {
                // The side margins shrink from 28 to 14, so the view gets wider while the area
                // keeps its size. The single step of 0 in these rows just makes the loop run once.
                column->setContentsMargins(14, 8, 14, 64);
            } else if (change == "hidden") {
                // The size changes while the area is hidden, so the view learns of its new width
                // when it is shown again and must find the old place then.
                area->hide();
                QCoreApplication::processEvents();
                area->resize(area->width() + step, area->height());
                area->show();
            } else
                area->resize(area->width() + step, area->height());
            // Right after the change, before any queued work: the place is kept and what is far
            // from it is not laid out at the new width at once.
            if (change == "margins") {
                // The new margins reach the view and the area through posted layout requests.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // A second round, because handling the first requests can post new ones for the
                // widgets further up. Other kinds of events stay queued, so the view's later work
                // has not started when the place is checked.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            QString error = placeError(QStringLiteral("right after the change"));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // If this were already true, the whole note would have been laid out again inside the
            // resize, which would make dragging a long note slow.
            QVERIFY(!view->isFullyBuilt());
            QCoreApplication::processEvents();
            error = placeError(QStringLiteral("after the first events"));
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        // A drag there and back ends at 700 px with the old width, so that case is left out. In
        // the others an unchanged width would mean that the test changed nothing.
        if (area->width() != 700 || change == "margins") QVERIFY(view->width() != oldWidth);
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 20000);
        const QString error = placeError(QStringLiteral("once all is laid out again"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The same pieces at the same heights as a view laid out at that width from the start.
        const QStringList pieces = laidOutPieces(view);
        // The second view gets the area's present size and the present margins. `pieces` was taken
        // before this, while the first view was the only one in the window.
        auto [freshArea, fresh] = followed(note, {}, area->size(), column->contentsMargins());
        QTRY_VERIFY_WITH_TIMEOUT(fresh->isFullyBuilt(), 20000);
        QCOMPARE(fresh->width(), view->width());
        QCOMPARE(pieces, laidOutPieces(fresh));
        QCOMPARE(view->height(), fresh->height());
        QCOMPARE(bar->maximum(), freshArea->verticalScrollBar()->maximum());
    }

    // Jumps to the end before the parts in between are built. Boxes and links there must still
    // carry their numbers within the whole note, not numbers counted from the pieces that happen
    // to exist.
    void followedViewNumbersLateBoxesAndLinks() {
        QList<std::pair<int, bool>> calls;
        const QString note = longNote(200);
        auto [area, view] = followed(note, [&](int i, bool c) { calls.append({i, c}); });
        QTest::keyClick(area->verticalScrollBar(), Qt::Key_End);
        // The last task and the last link, in chunks built only when the end was shown.
        MarkdownTextSegment* last = nullptr;
        // With 200 sections the last task has index 199, and it must be the last box of its piece,
        // since the click below aims at the piece's last box.
        for (auto* segment : view->findChildren<MarkdownTextSegment*>())
            if (!segment->checkBoxes().empty() && segment->checkBoxes().back().index == 199) last = segment;
        QVERIFY(last);
        area->ensureWidgetVisible(last);
        QTest::mouseClick(last->viewport(), Qt::LeftButton, {},
                          last->checkBoxRect(int(last->checkBoxes().size()) - 1).center());
        // Task 199 starts unticked, as 199 is not divisible by 3, so the click asks for true.
        QCOMPARE(calls, (QList<std::pair<int, bool>>{{199, true}}));
        QCOMPARE(note.mid(view->taskItems().at(199).offset, 9), QString("[ ] task "));

        QGuiApplication::clipboard()->clear();
        auto [segment, point] = pointOf(view, "link 199");
        QVERIFY(segment);
        area->ensureWidgetVisible(segment);
        // Looked up a second time because scrolling can lay out or build pieces, which would leave
        // the first segment or point out of date.
        std::tie(segment, point) = pointOf(view, "link 199");
        QTest::mouseClick(segment->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://e.com/199"));
    }

    void followedViewRebuildsOnlyWhatChanged() {
        QString note = longNote(200);
        auto [area, view] = followed(note, [](int, bool) {});
        QTRY_VERIFY_WITH_TIMEOUT(view->isFullyBuilt(), 20000);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        auto [top, offset] = topSegment(view, area);
        QVERIFY(top);
        const auto before = view->findChildren<MarkdownTextSegment*>();
        // One guarded pointer per piece, taken before the first change. Counting those that turned
        // null tells how many pieces were thrown away, which comparing texts could not show.
        QList<QPointer<MarkdownTextSegment>> alive(before.begin(), before.end());

        // A box ticked in the middle of the note: the new text keeps every piece as it was, the
        // ticked box changing where it is drawn.
        const int index = int(view->taskItems().size()) / 2;
        // The index is 100, and 100 is not divisible by 3, so this box is free and the text really
        // changes. With a ticked box the new note would equal the old one.
        note[view->taskItems().at(index).offset + 1] = u'x';
        view->setParams(params(note, true, {}, [](int, bool) {}));
        // Carries out pending deleteLater() calls now. Without this, pieces already given up would
        // still be alive and would be counted as kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto gone = std::count_if(alive.begin(), alive.end(), [](const auto& p) { return p.isNull(); });
        QCOMPARE(gone, 0);
        QVERIFY(view->isFullyBuilt());
        QVERIFY(view->taskItems().at(index).checked);
        // Counted over the boxes of the pieces, which is what gets drawn, whereas taskItems()
        // comes from the text. The result 1 means the box is drawn ticked and in one place.
        int drawnChecked = 0;
        for (MarkdownTextSegment* segment : view->findChildren<MarkdownTextSegment*>())
            for (const MarkdownViewCheckBox& box : segment->checkBoxes())
                if (box.index == index) drawnChecked += box.checked ? 1 : 0;
        QCOMPARE(drawnChecked, 1);
        const auto [nowTop, nowOffset] = topSegment(view, area);
        QCOMPARE(nowOffset, offset);
        QCOMPARE(nowTop->renderedDocument()->toPlainText(), top->renderedDocument()->toPlainText());

        // Any other change of the text builds the chunk it falls in again.
        QVERIFY(note.contains(QStringLiteral("task %1\n").arg(index)));
        // The line break in the pattern limits the change to the full number. Old and new word
        // have the same length, so this is not about moved offsets: a change of plain text has to
        // rebuild its chunk.
        note.replace(QStringLiteral("task %1\n").arg(index), QStringLiteral("work %1\n").arg(index));
        view->setParams(params(note, true, {}, [](int, bool) {}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto rebuilt = std::count_if(alive.begin(), alive.end(), [](const auto& p) { return p.isNull(); });
        // At least one piece must go, or the new word could not be shown; more than two would mean
        // that neighbours were rebuilt as well. The count is still against the first list, which
        // the tick had left whole.
        QVERIFY2(rebuilt >= 1 && rebuilt <= 2, qPrintable(QString::number(rebuilt)));
        QVERIFY(view->isFullyBuilt());
    }

    // Ticks a box in a note with a loaded picture. The image widget must stay the same one with
    // its picture, and the loader must not be asked again, so the picture does not flicker or load
    // twice with each tick.
    void rebuildKeepsLoadedPictures() {
        QStringList asked;
        // Kept in a variable so that the second call differs from the first in its content alone;
        // the loader and the callback are the same ones.
        KalmoMarkdownView::Params p = params("- [ ] a\n\n![Sunset](.assets/img_0123456789ab.png)", true,
                                             loaderOf(pngBytes(), &asked), [](int, bool) {});
        auto* view = show(p);
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        p.content = "- [x] a\n\n![Sunset](.assets/img_0123456789ab.png)";
        view->setParams(p);
        // If the image had been replaced, the old widget would be deleted here, so the comparison
        // below cannot find it by chance.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(view->findChild<KalmoMarkdownImage*>(), image);
        QCOMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(asked.size(), 1);
        QVERIFY(view->findChild<MarkdownTextSegment*>()->checkBoxes().front().checked);
    }
};

// Creates the QApplication that widgets need and runs the private slots. The .moc file is included
// because the class with Q_OBJECT is declared in a .cpp, and its generated code has to be compiled
// along with it.
QTEST_MAIN(TestKalmoMarkdownView)
#include "tst_kalmo_markdown_view.moc"
