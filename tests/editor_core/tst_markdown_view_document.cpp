/*
 * Checks the path from Markdown text to laid-out documents: blank lines put around pictures, task
 * items found and ticked in the source, and a body rendered as a row of segments that are either a
 * text document or a picture. Helpers flatten a render into plain text, link anchors or table
 * rows, which the tests compare with what generated notes should give. Much of it concerns chunks:
 * an outline parses the whole note once, its chunks are built in whatever order, and link and box
 * numbers must still run through the whole body. The segments own their documents, so pointers
 * taken from a render are good only while it lives.
 */
#include "plugins/markdown/core/markdown_view_document.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

using namespace kv;

namespace {

/// Every document's plain text, pictures as "<img target|alt>", joined with "\n".
QString outline(const MarkdownViewRender& r) {
    QStringList parts;
    // toPlainText turns both paragraph ends and line separators into "\n", so an outline cannot
    // tell a soft break from a new paragraph; softBreakIsLineBreak looks at the blocks for that.
    for (const MarkdownViewSegment& s : r.segments)
        parts << (s.isImage() ? QStringLiteral("<img %1|%2>").arg(s.imageTarget, s.imageAlt)
                              : s.document->toPlainText());
    return parts.join(u'\n');
}

MarkdownViewRender render(const QString& content) {
    return renderMarkdownView(content, MarkdownViewColors::forTheme(false, QColor(Qt::black)));
}

/// The char format at the first occurrence of `needle` in any document.
QTextCharFormat formatOf(const MarkdownViewRender& r, const QString& needle) {
    for (const MarkdownViewSegment& s : r.segments) {
        if (s.isImage()) continue;
        // find ignores case by default and returns a null cursor when the document lacks the text.
        QTextCursor c = s.document->find(needle);
        if (!c.isNull()) {
            QTextCursor at(s.document.get());
            // A cursor's charFormat is that of the character before it, so one step past the start
            // of the match gives the format of its first character.
            at.setPosition(c.selectionStart() + 1);
            return at.charFormat();
        }
    }
    // An empty format also passes a check such as "not bold", so callers that test for an absent
    // style first make sure that the text is shown.
    return {};
}

/// A long note mixing what numbers boxes and links: per section a task (every third one ticked),
/// a list item with a picture (its target is a link), a paragraph link, a picture on its own line
/// whose text holds a link (neither counts), a fenced task (not an item), a quote and a table
/// with a link each. Every label is the end of its target.
QString numberedNote(int sections) {
    QStringList out;
    // Section 4 gives one open task and four counted links, in the order p/p4.png, e4, q4, t4;
    // section 3 is the same with a ticked task. The numbering test builds its expected list in
    // this order, so a link added or moved here has to be added or moved there too.
    for (int k = 0; k < sections; ++k) {
        const QString n = QString::number(k);
        out << "## Section " + n << "" << QStringLiteral("- [%1] task %2").arg(k % 3 == 0 ? "x" : " ", n)
            << "- item ![p" + n + "](p/p" + n + ".png)"
            << ""
            << "Text with [e" + n + "](https://e.com/e" + n + ") in it."
            << ""
            << "![see [inner](https://no.link/" + n + ") too](i/" + n + ".png)"
            << ""
            << "```"
            << "- [ ] fake " + n << "```"
            << ""
            << "> quoted [q" + n + "](https://q.com/q" + n + ")"
            << ""
            << "| a | b |"
            << "|---|---|"
            << "| [t" + n + "](https://t.com/t" + n + ") | x |"
            << "";
    }
    return out.join(u'\n');
}

/// Each link anchor of the documents ("kvlink:N") with the text it is drawn on, in order.
QList<std::pair<int, QString>> linkAnchors(const MarkdownViewRender& r) {
    QList<std::pair<int, QString>> anchors;
    for (const MarkdownViewSegment& s : r.segments) {
        if (s.isImage()) continue;
        // Walking the blocks from begin to end also enters quotes and table cells, so links there
        // come in their reading order.
        for (QTextBlock b = s.document->begin(); b != s.document->end(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                // A fragment is a run of one char format. A link label with mixed styles would
                // give several entries with the same number, so the notes used here keep each
                // label in one style.
                const QTextFragment f = it.fragment();
                const QString href = f.charFormat().anchorHref();
                if (href.startsWith(kMarkdownLinkAnchorPrefix))
                    anchors.append({href.mid(kMarkdownLinkAnchorPrefix.size()).toInt(), f.text()});
            }
        }
    }
    return anchors;
}

/// The tables standing in the documents' root frames, in order: each as its rows, a row as its
/// cells' texts joined with "|".
QList<QStringList> tableRows(const MarkdownViewRender& r, QList<QTextTable*>* tables = nullptr) {
    QList<QStringList> out;
    for (const MarkdownViewSegment& s : r.segments) {
        if (s.isImage()) continue;
        // Only direct children of the root frame are looked at. A list makes no frame, so a table
        // in a list item is still found here, while one inside a quote would not be.
        for (QTextFrame* frame : s.document->rootFrame()->childFrames()) {
            auto* table = qobject_cast<QTextTable*>(frame);
            if (!table) continue;
            QStringList rows;
            for (int row = 0; row < table->rows(); ++row) {
                QStringList cells;
                for (int col = 0; col < table->columns(); ++col) {
                    // The selection runs from the first to the last position of the cell, which
                    // takes its text without the neighbouring cells.
                    QTextCursor c = table->cellAt(row, col).firstCursorPosition();
                    c.setPosition(table->cellAt(row, col).lastPosition(), QTextCursor::KeepAnchor);
                    cells << c.selectedText();
                }
                rows << cells.join(u'|');
            }
            out << rows;
            // The tables belong to the documents in r, so the caller must keep the render alive
            // while using these pointers.
            if (tables) *tables << table;
        }
    }
    return out;
}

/// A note with one table of `rows` body rows (a link in every seventh) between two paragraphs,
/// and the rows the table should show (the head row first).
std::pair<QString, QStringList> tableNote(int rows, const QString& indent = {}) {
    // The indent goes before the table lines only, never before the two paragraphs, so that a
    // caller can place the table inside a list item.
    QStringList lines{"Before the table.", "", indent + "| Item | Count | Note |",
                      indent + "|---|---:|:---:|"};
    QStringList expected{"Item|Count|Note"};
    for (int i = 0; i < rows; ++i) {
        const QString note =
            i % 7 == 0 ? QStringLiteral("[n%1](https://n.com/%1)").arg(i) : QStringLiteral("note %1").arg(i);
        lines << indent + QStringLiteral("| item %1 | %2 | %3 |").arg(i).arg(i * 3).arg(note);
        expected << QStringLiteral("item %1|%2|%3")
                        .arg(i)
                        .arg(i * 3)
                        .arg(i % 7 == 0 ? QStringLiteral("n%1").arg(i) : QStringLiteral("note %1").arg(i));
    }
    lines << ""
          << "After the table.";
    return {lines.join(u'\n'), expected};
}

/// How deep frames (quotes, code, tables) stand inside one another in `frame`, and the deepest
/// quote level a frame names.
std::pair<int, int> frameDepth(QTextFrame* frame) {
    int depth = 0, level = 0;
    // A frame without children gives {0, 0}, and each level on the way up adds one to the depth.
    // intProperty returns 0 for a frame that names no quote level, so tables and code blocks add
    // depth but no level.
    for (QTextFrame* child : frame->childFrames()) {
        const auto [d, l] = frameDepth(child);
        depth = std::max(depth, d + 1);
        level = std::max({level, l, child->frameFormat().intProperty(kMarkdownQuoteLevelProperty)});
    }
    return {depth, level};
}

} // namespace

class TestMarkdownViewDocument : public QObject {
    Q_OBJECT
private slots:
    void normalize_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A line that holds nothing but a picture gets an empty line on either side, which makes
        // it a block of its own.
        QTest::newRow("image between text lines") << "a\n![x](p.png)\nb"
                                                  << "a\n\n![x](p.png)\n\nb";
        // Inside a fence the text is code and must come out unchanged, whichever fence character
        // opened it.
        QTest::newRow("inside a backtick fence") << "```\na\n![x](p.png)\nb\n```"
                                                 << "```\na\n![x](p.png)\nb\n```";
        QTest::newRow("inside a tilde fence") << "~~~\na\n![x](p.png)\n~~~"
                                              << "~~~\na\n![x](p.png)\n~~~";
        // Spaces around the picture go, a space within its target is accepted, and empty lines
        // already there are not doubled.
        QTest::newRow("already apart, trimmed") << "a\n\n  ![x](my pic.png)  \n\nb"
                                                << "a\n\n![x](my pic.png)\n\nb";
        // No empty line is added before the first or after the last line of the text.
        QTest::newRow("first and last line") << "![x](p.png)\ntext\n![y](q.png)"
                                             << "![x](p.png)\n\ntext\n\n![y](q.png)";
        QTest::newRow("crlf folded") << "a\r\n![x](p.png)\r\nb"
                                     << "a\n\n![x](p.png)\n\nb";
        QTest::newRow("image inside text stays") << "see ![x](p.png) here"
                                                 << "see ![x](p.png) here";
        QTest::newRow("empty target is no image line") << "a\n![x]()\nb"
                                                       << "a\n![x]()\nb";
    }
    void normalize() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(normalizeMarkdownBlocksForDisplay(input), expected);
    }

    void caption_data() {
        QTest::addColumn<QString>("alt");
        QTest::addColumn<bool>("shown");
        // These are names a camera or an app gives, bare numbers, general words for a picture, and
        // blank text. Case does not matter, and a general word also hides the caption when more
        // words follow, as in "image alt".
        for (const char* hidden :
             {"IMG_2024", "screenshot 3", "12345", "Image", "图片", "", "   ", "image alt", "PXL_20240101",
              "dsc-0042", "WX_CAMERA_1", "mmexport1700", "photo", "Photos of the trip"})
            QTest::newRow(hidden) << QString::fromUtf8(hidden) << false;
        // "Imagery" and "12a" are near misses: a hidden word that runs on into a longer one, and
        // digits that are not the whole text.
        for (const char* shown : {"Trip to the coast", "Sunset", "日落", "Imagery", "12a"})
            QTest::newRow(shown) << QString::fromUtf8(shown) << true;
    }
    void caption() {
        QFETCH(QString, alt);
        QFETCH(bool, shown);
        QCOMPARE(shouldShowMarkdownImageCaption(alt), shown);
    }

    void headerOnlyShowsNoBody() {
        // A valid header is taken off the body and kept in r.header, so a note with nothing else
        // shows no text.
        const MarkdownViewRender r = render("---\ntype: diary\ntags: [a]\n---\n");
        QVERIFY(r.header.hasProperties());
        QCOMPARE(outline(r).trimmed(), QString());
    }

    void invalidHeaderRendersWholeText() {
        // The key with a space in it makes the header invalid, and then no part of it is taken as
        // properties.
        const MarkdownViewRender r = render("---\nbad key: x\n---\ntext");
        QVERIFY(!r.header.hasProperties());
        // The fences read as a rule and a setext heading: the text shows, the header is not hidden.
        QVERIFY(outline(r).contains("bad key: x"));
        QVERIFY(outline(r).contains("text"));
    }

    void taskItemsSkipCodeAndHeader() {
        const QString content = "- [ ] one\n```\n- [ ] code\n```\n- [x] two";
        const MarkdownViewRender r = render(content);
        QCOMPARE(r.taskItems.size(), 2);
        // The values are the index, the ticked state, the line, the mark's place in that line and
        // its offset in the whole text. For the second item the four lines before it take 10 + 4 +
        // 11 + 4 = 29 characters, so its mark is at 29 + 2 = 31.
        QCOMPARE(r.taskItems.at(0), (MarkdownTaskItem{0, false, 0, 2, 2}));
        QCOMPARE(r.taskItems.at(1), (MarkdownTaskItem{1, true, 4, 2, content.indexOf("[x]")}));
        int boxes = 0;
        // The boxes come in one list per segment, so they are added up; the fenced line must not
        // have got one.
        for (const auto& list : r.checkBoxes)
            boxes += int(list.size());
        QCOMPARE(boxes, 2);
        QVERIFY(outline(r).contains("- [ ] code"));

        // Header lines and both characters of each line end count towards line and offset, and
        // offsets count QString characters. A count in UTF-8 bytes, or one made after folding the
        // line ends, would miss the marks behind the umlaut.
        const QString withHeader = "---\r\ntags: [x]\r\n---\r\n\r\nintro ü\r\n\r\n- [x] 任务 ü\r\n- [ ] b";
        const QList<MarkdownTaskItem> items = markdownTaskItems(withHeader);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).line, 6);
        QCOMPARE(withHeader.mid(items.at(0).offset, 3), QString("[x]"));
        QCOMPARE(withHeader.mid(items.at(1).offset, 3), QString("[ ]"));
    }

    void taskItemsAfterMovedImageLines() {
        // Inserted blank lines around a picture must not shift the places of later items.
        const QString content = "a\n![p](x.png)\n- [ ] after";
        const QList<MarkdownTaskItem> items = markdownTaskItems(content);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0).line, 2);
        QCOMPARE(content.mid(items.at(0).offset, 3), QString("[ ]"));
    }

    void toggleTaskItem_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("expected");
        // The index counts task items, not lines that look like one, so 1 means the item after the
        // fence.
        QTest::newRow("check second") << "- [ ] one\n```\n- [ ] code\n```\n- [ ] two" << 1 << true
                                      << "- [ ] one\n```\n- [ ] code\n```\n- [x] two";
        // An upper case X counts as ticked, and the star bullet stays as it was written.
        QTest::newRow("uncheck upper X") << "* [X] a" << 0 << false << "* [ ] a";
        QTest::newRow("header item ignored")
            << "---\ntags: [a]\n---\n- [ ] a" << 0 << true << "---\ntags: [a]\n---\n- [x] a";
        // An index outside the list, on either side, gives back the text unchanged.
        QTest::newRow("index out of range") << "- [ ] a" << 3 << true << "- [ ] a";
        QTest::newRow("negative index") << "- [ ] a" << -1 << true << "- [ ] a";
    }
    void toggleTaskItem() {
        QFETCH(QString, content);
        QFETCH(int, index);
        QFETCH(bool, checked);
        QFETCH(QString, expected);
        QCOMPARE(setMarkdownTaskItemChecked(content, index, checked), expected);
    }

    void commentsAreNotShown() {
        // The daily note's archive markers: above the heading, and straight under the summary quote.
        const QString note = QStringLiteral(
            "# Day\n\nfoo\n<!-- kalmo:today_archive_start -->\n### Done\n- [x] A\n\n> 💡 **Sum**: ok\n"
            "<!-- kalmo:today_archive_end -->\nbar\n<!--\n- [ ] hidden\n-->\n- [ ] shown");
        const MarkdownViewRender r = render(note);
        const QString text = outline(r);
        QVERIFY2(!text.contains("<!--") && !text.contains("-->") && !text.contains("hidden"),
                 qPrintable(text));
        QVERIFY(text.contains("Sum: ok") && text.contains("bar") && text.contains("shown"));
        // The quote ends above the marker: "bar" is a paragraph of its own, not a line of the quote.
        QVERIFY(!formatOf(r, "bar").font().italic());
        // Boxes count only what shows, and still lead to their own marks in the note.
        QCOMPARE(r.taskItems.size(), qsizetype(2));
        // The whole note is compared, so the comments must still be in it: they are left out of
        // the view only, not out of the source.
        QCOMPARE(setMarkdownTaskItemChecked(note, 1, true),
                 QString(note).replace("- [ ] shown", "- [x] shown"));
    }

    void htmlShowsAsText() {
        // The tags are shown as they were typed and have no effect on the style of the text
        // between them.
        const MarkdownViewRender r = render("<b>x</b> and <div>y</div>");
        QVERIFY(outline(r).contains("<b>x</b>"));
        QVERIFY(outline(r).contains("<div>y</div>"));
        QVERIFY(!formatOf(r, "x").font().bold());
    }

    void softBreakIsLineBreak() {
        const MarkdownViewRender r = render("one\ntwo");
        QCOMPARE(r.segments.size(), size_t(1));
        // One block shows that the two lines stay a single paragraph; the line separator in it is
        // what keeps them on lines of their own.
        QCOMPARE(r.segments.front().document->blockCount(), 1);
        QVERIFY(r.segments.front().document->firstBlock().text().contains(QChar::LineSeparator));
    }

    void linksKeepTheirTargets() {
        const MarkdownViewRender r = render("[x](https://e.com) and [y](<../a b.md>) and www.k.org and []()");
        QCOMPARE(r.linkTargets, (QStringList{"https://e.com", "../a b.md", "http://www.k.org"}));
        const QTextCharFormat f = formatOf(r, "x");
        QVERIFY(f.isAnchor());
        // The anchor holds the place in linkTargets rather than the target itself, so the number
        // and the list must stay in step.
        QCOMPARE(f.anchorHref(), QString("kvlink:0"));
        QCOMPARE(f.foreground().color(), QColor(0xFF6366F1));
        QVERIFY(f.fontUnderline());
    }

    void imagesSplitTheText() {
        const MarkdownViewRender r =
            render("a\n![Sunset](.assets/img_0123456789ab.png)\nb\n\n- ![in](l.png) item");
        // A picture on its own line becomes a segment between two documents. One in a list item
        // cannot split the list, so it is drawn as its alt text in brackets and its file becomes a
        // link target.
        QCOMPARE(outline(r), QString("a\n<img .assets/img_0123456789ab.png|Sunset>\nb\n[in] item"));
        QCOMPARE(r.linkTargets, QStringList{"l.png"});
    }

    void longNotesNumberBoxesAndLinksInBodyOrder() {
        // Long enough to be cut into many chunks, each built on its own.
        const QString content = numberedNote(60);
        const MarkdownViewOutline parsed(content);
        // Makes sure that the note really is cut into several chunks; in a single chunk the
        // numbering could not go wrong between them.
        QVERIFY(parsed.chunkCount() > 5);
        const MarkdownViewRender r = render(content);

        QStringList targets;
        for (int k = 0; k < 60; ++k) {
            const QString n = QString::number(k);
            targets << "p/p" + n + ".png"
                    << "https://e.com/e" + n << "https://q.com/q" + n << "https://t.com/t" + n;
        }
        QCOMPARE(r.linkTargets, targets);
        const auto anchors = linkAnchors(r);
        QCOMPARE(anchors.size(), targets.size());
        for (qsizetype i = 0; i < anchors.size(); ++i) {
            // The numbers must run 0, 1, 2 and so on without a gap across the chunks, and each
            // must lead to the target that belongs to its label.
            QCOMPARE(anchors.at(i).first, int(i));
            // A picture link is drawn as [p3] while its target ends in p3.png, so the brackets are
            // taken off and both endings are allowed. The slash in the comparison makes the label
            // match the whole last part of the target, not just its tail.
            QString label = anchors.at(i).second;
            label.remove(u'[').remove(u']');
            QVERIFY2(targets.at(i).endsWith("/" + label) || targets.at(i).endsWith("/" + label + ".png"),
                     qPrintable(label + " -> " + targets.at(i)));
        }

        // next runs on through the lists of all segments, so a chunk that started its own count at
        // 0 would fail here.
        int next = 0;
        for (const auto& boxes : r.checkBoxes)
            for (const MarkdownViewCheckBox& box : boxes) {
                QCOMPARE(box.index, next);
                QCOMPARE(box.checked, next % 3 == 0);
                ++next;
            }
        QCOMPARE(next, 60);
        QCOMPARE(r.taskItems.size(), 60);
        // Each offset must lead to a mark in the original text that says the same as the item.
        for (const MarkdownTaskItem& item : r.taskItems)
            QCOMPARE(content.mid(item.offset, 3), item.checked ? QString("[x]") : QString("[ ]"));

        // Chunks depend on nothing built before them: backwards gives the same documents.
        const MarkdownViewColors colors = MarkdownViewColors::forTheme(false, QColor(Qt::black));
        MarkdownViewRender backwards;
        for (int i = parsed.chunkCount() - 1; i >= 0; --i) {
            // Chunks come last first and the segments within a chunk are taken last first too, so
            // putting each at the front restores the body's order: segments a and b go in as b,
            // then a. k-- > 0 lets the unsigned counter reach 0 without wrapping round.
            MarkdownViewRender chunk = parsed.buildChunk(i, colors);
            for (size_t k = chunk.segments.size(); k-- > 0;)
                backwards.segments.insert(backwards.segments.begin(), std::move(chunk.segments[k]));
        }
        QCOMPARE(outline(backwards), outline(r));
        QCOMPARE(linkAnchors(backwards), anchors);
    }

    void chunkKeysFollowTheirText() {
        const QString before = numberedNote(40);
        QString after = before;
        const qsizetype mark = after.indexOf("- [ ] task 20");
        // Task 20 is open, since 20 % 3 is 2, and the character three places after the dash is the
        // one between the brackets. Replacing it keeps the length of the text, so nothing after it
        // moves.
        after[mark + 3] = u'x';
        const MarkdownViewOutline a(before);
        const MarkdownViewOutline b(after);
        const MarkdownViewOutline same(before);
        // The keys are compared by position, which makes sense only if both notes are cut into the
        // same number of chunks.
        QCOMPARE(a.chunkCount(), b.chunkCount());
        int differing = 0;
        for (int i = 0; i < a.chunkCount(); ++i) {
            // Parsing the same text again must give the same keys, so a key may depend on the text
            // but not on the outline object it came from.
            QCOMPARE(same.chunkKey(i), a.chunkKey(i));
            if (a.chunkKey(i) != b.chunkKey(i)) ++differing;
        }
        QCOMPARE(differing, 1);
    }

    void longTablesAreBuiltInPiecesThatLineUp_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("indent");
        QTest::addColumn<int>("pieces");
        // The piece counts follow from 25 body rows to a piece: 25 rows fit in one, 26 need a
        // second, and 1237 / 25 = 49.48 makes 50. A table inside a list item is not cut, however
        // long it is.
        QTest::newRow("short table, whole") << 25 << QString() << 1;
        QTest::newRow("one row over") << 26 << QString() << 2;
        QTest::newRow("long table") << 1237 << QString() << 50;
        QTest::newRow("inside a list item, whole") << 120 << QString("- x\n\n  ") << 1;
    }
    void longTablesAreBuiltInPiecesThatLineUp() {
        QFETCH(int, rows);
        QFETCH(QString, indent);
        QFETCH(int, pieces);
        // Here indent only tells which kind of row this is; the table lines get two spaces in
        // front, and the opening paragraph is replaced by the list item they then belong to.
        auto [content, expected] = tableNote(rows, indent.isEmpty() ? QString() : QString("  "));
        if (!indent.isEmpty()) content.replace("Before the table.\n\n", "- x\n\n");
        const MarkdownViewOutline parsed(content);
        const MarkdownViewColors colors = MarkdownViewColors::forTheme(false, QColor(Qt::black));

        // Each chunk built on its own, last first: every row shows once, in order, under one head.
        std::vector<MarkdownViewRender> chunks(size_t(parsed.chunkCount()));
        for (int i = parsed.chunkCount() - 1; i >= 0; --i)
            chunks[size_t(i)] = parsed.buildChunk(i, colors);
        MarkdownViewRender all;
        // Moving the segments hands their documents over to one render, which also keeps the table
        // pointers collected below valid.
        for (auto& chunk : chunks)
            for (auto& segment : chunk.segments)
                all.segments.push_back(std::move(segment));
        QList<QTextTable*> tables;
        const QList<QStringList> shown = tableRows(all, &tables);
        QCOMPARE(shown.size(), pieces);
        QStringList joined;
        for (const QStringList& piece : shown)
            joined << piece;
        // The expected rows have the head once at the front, so a piece that repeated it, or lost
        // or doubled a row, would fail here.
        QCOMPARE(joined, expected);
        const QString text = outline(all);
        QVERIFY(text.startsWith(indent.isEmpty() ? "Before the table." : "x"));
        QVERIFY(text.endsWith("After the table."));

        // The pieces line up: one head row, the same column widths, no gap between them. Each
        // knows the row of the whole table it starts at.
        int firstRow = 0;
        for (qsizetype i = 0; i < tables.size(); ++i) {
            const QTextTableFormat f = tables.at(i)->format();
            QCOMPARE(f.headerRowCount(), i == 0 ? 1 : 0);
            // The count includes the head row: if the first piece has 26 rows, head included, the
            // second one starts at row 26.
            QCOMPARE(tables.at(i)->document()->property(kMarkdownTablePieceFirstRowProperty).toInt(),
                     firstRow);
            firstRow += tables.at(i)->rows();
            QCOMPARE(tables.at(i)->cellAt(0, 1).firstCursorPosition().blockFormat().alignment(),
                     Qt::AlignRight);
            // The checks that follow are about pieces that meet, and a table kept whole has no
            // neighbour.
            if (pieces == 1) continue;
            QVERIFY(shown.at(i).size() <= 26);
            // The pieces are separate documents that know nothing of one another's cells, so their
            // columns line up only if they carry the same width limits, one for each of the three
            // columns.
            QCOMPARE(f.columnWidthConstraints(), tables.front()->format().columnWidthConstraints());
            QCOMPARE(f.columnWidthConstraints().size(), 3);
            // Where two pieces meet, each reaches over the empty line Qt keeps next to a table.
            QCOMPARE(f.bottomMargin() < 0, i + 1 < tables.size());
            QCOMPARE(f.topMargin() < 0, i > 0);
            QCOMPARE(tables.at(i)->document()->property(kMarkdownTablePieceAboveProperty).toBool(), i > 0);
            QCOMPARE(tables.at(i)->document()->property(kMarkdownTablePieceBelowProperty).toBool(),
                     i + 1 < tables.size());
        }

        // Links in the cells keep the body's numbering across the pieces.
        const auto anchors = linkAnchors(all);
        // Every seventh row has a link, starting with row 0, so the count is rows / 7 rounded up:
        // 26 rows have links in rows 0, 7, 14 and 21, and (26 + 6) / 7 is 4.
        QCOMPARE(anchors.size(), qsizetype((rows + 6) / 7));
        for (qsizetype i = 0; i < anchors.size(); ++i) {
            QCOMPARE(anchors.at(i).first, int(i));
            QCOMPARE(parsed.linkTargets().at(i), QStringLiteral("https://n.com/%1").arg(i * 7));
        }
    }

    void anOutlineAfterALongerOneBuildsOnlyItsOwn() {
        // A long note's outline leaves its arrays to the next one: what that one builds is its
        // own body, whole.
        const MarkdownViewColors colors = MarkdownViewColors::forTheme(false, QColor(Qt::black));
        const auto build = [&colors](const QString& content) {
            const MarkdownViewOutline parsed(content);
            MarkdownViewRender all;
            for (int i = 0; i < parsed.chunkCount(); ++i)
                for (auto& segment : parsed.buildChunk(i, colors).segments)
                    all.segments.push_back(std::move(segment));
            return all;
        };
        const auto [shortContent, shortRows] = tableNote(30);
        const QString alone = outline(build(shortContent));
        {
            // The block ends the longer outline's life before the short note is built again, so
            // that what it leaves behind is there to be taken over.
            const MarkdownViewOutline longer(tableNote(1237).first);
            QVERIFY(longer.chunkCount() > 40);
        }
        const MarkdownViewRender after = build(shortContent);
        QCOMPARE(outline(after), alone);
        QStringList rows;
        for (const QStringList& piece : tableRows(after))
            rows << piece;
        // This compares with the rows the note was made from, which do not depend on what was
        // built earlier.
        QCOMPARE(rows, shortRows);
    }

    void picturesNextToFrames_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        // The expected text is only the end of the outline, so the words of the table, quote or
        // code above it are left out.
        QTest::newRow("after a table") << "| a |\n|---|\n| b |\n\n![x](p.png)\n\ntext"
                                       << "<img p.png|x>\ntext";
        QTest::newRow("after a quote") << "> q\n\n![x](p.png)"
                                       << "<img p.png|x>";
        QTest::newRow("after code") << "```\nc\n```\n![x](p.png)\nafter"
                                    << "<img p.png|x>\nafter";
        QTest::newRow("two pictures") << "![a](1.png)\n![b](2.png)"
                                      << "<img 1.png|a>\n<img 2.png|b>";
        // A picture within a sentence also gets a segment of its own; the text on either side
        // keeps its spaces and goes into two documents.
        QTest::newRow("inside text") << "see ![x](p.png) here"
                                     << "see \n<img p.png|x>\n here";
    }
    void picturesNextToFrames() {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        const MarkdownViewRender r = render(markdown);
        // The picture segments come out in order and no text is lost around them.
        QVERIFY2(outline(r).endsWith(expected), qPrintable(outline(r)));
        QVERIFY(r.segments.size() >= 2);
    }

    // A paragraph's lines stand 1.75 body sizes apart (1.48 in the compact type of chat panels),
    // whatever the font's own line spacing: a CJK font's taller natural spacing must not widen them.
    void paragraphLinesStandTheirTypesHeightApart_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("compact");
        const QString latin = QStringLiteral("words that wrap over several lines ").repeated(12);
        const QString chinese = QStringLiteral("一段会折成好几行的中文正文，").repeated(16);
        QTest::newRow("latin") << latin << false;
        QTest::newRow("chinese") << chinese << false;
        QTest::newRow("chinese compact") << chinese << true;
    }

    void paragraphLinesStandTheirTypesHeightApart() {
        QFETCH(QString, text);
        QFETCH(bool, compact);
        MarkdownViewColors colors = MarkdownViewColors::forTheme(false, QColor(Qt::black));
        if (compact) colors.type = MarkdownViewType::compact();
        const MarkdownViewRender r = renderMarkdownView(text, colors);
        QTextDocument* doc = r.segments.front().document.get();
        // A block has no lines before its document is laid out, so this must come before the line
        // count and positions are read.
        layOutMarkdownDocument(doc, 300);
        const QTextBlock block = doc->find(text.left(6)).block();
        QTextLayout* layout = block.layout();
        QVERIFY(layout->lineCount() >= 3);
        // pixelSize is not positive when a format sets no size in pixels; the size then comes from
        // the format of the text itself.
        const double fontPx = block.charFormat().font().pixelSize() > 0
                                  ? block.charFormat().font().pixelSize()
                                  : doc->find(text.left(6)).charFormat().font().pixelSize();
        // Measured from the second to the third line, which is why at least three are needed. With
        // a 16 px font and 175 percent, the wanted distance is 28 px.
        const double step = layout->lineAt(2).y() - layout->lineAt(1).y();
        const double wanted = fontPx * colors.type.lineHeightPercent / 100.0;
        QVERIFY2(qAbs(step - wanted) <= 1.5,
                 qPrintable(QStringLiteral("lines %1 px apart, font %2 px, wanted %3").arg(step).arg(fontPx).arg(wanted)));
    }

    void deepNestingIsDrawnToABoundedDepth_data() {
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("quotes"); // the quote levels drawn
        QTest::addColumn<int>("lists");  // the list levels drawn
        QTest::addColumn<QStringList>("texts");
        const auto quotes = [](int n) { return QString(n, u'>') + " quoted text"; };
        const auto bullets = [](int n) {
            QString s;
            for (int i = 0; i < n; ++i)
                s += "- ";
            return s + "item";
        };
        // The expected depth is the number of markers or the cap, whichever is smaller, so these
        // rows follow the constant if it changes.
        const int cap = kMarkdownMaxDrawnNesting;
        QTest::newRow("1 quote") << quotes(1) << 1 << 0 << QStringList{"quoted text"};
        QTest::newRow("5 quotes") << quotes(5) << 5 << 0 << QStringList{"quoted text"};
        QTest::newRow("cap quotes") << quotes(cap) << cap << 0 << QStringList{"quoted text"};
        QTest::newRow("20 quotes") << quotes(20) << cap << 0 << QStringList{"quoted text"};
        QTest::newRow("1000 quotes") << quotes(1000) << cap << 0 << QStringList{"quoted text"};
        QTest::newRow("100000 quotes") << quotes(100000) << cap << 0 << QStringList{"quoted text"};
        QTest::newRow("100000 lists") << bullets(100000) << 0 << cap << QStringList{"item"};
        // Quotes and lists share one depth: twenty quotes use it up, so the lists inside them are
        // not drawn as lists and only their text remains.
        QTest::newRow("lists in deep quotes") << QString(20, u'>') + " - - - - - inner" << cap << 0
                                              << QStringList{"inner"};
        // Past the depth drawn, paragraphs and items keep their text, each on its own line; a task
        // item's box is written out.
        QTest::newRow("paragraphs past the depth")
            << QString(12, u'>') + " first\n" + QString(12, u'>') + "\n" + QString(12, u'>') + " second\n\n" +
                   quotes(3)
            << cap << 0 << QStringList{"first", "second", "quoted text"};
        // Each "- " takes two columns, so 2 * cap spaces put "a" and "b" one level below the
        // deepest list drawn, and two more spaces put "c" below those.
        QTest::newRow("items past the depth")
            << bullets(cap) + "\n" + QString(2 * cap, u' ') + "- a\n" + QString(2 * cap, u' ') +
                   "- [x] b\n" + QString(2 * cap + 2, u' ') + "- [ ] c\n\nafter"
            << 0 << cap << QStringList{"item\na\n[x] b\n[ ] c", "after"};
    }
    void deepNestingIsDrawnToABoundedDepth() {
        QFETCH(QString, note);
        QFETCH(int, quotes);
        QFETCH(int, lists);
        QFETCH(QStringList, texts);
        const MarkdownViewRender r = render(note);
        int depth = 0, level = 0, listLevel = 0;
        QString all;
        for (const MarkdownViewSegment& s : r.segments) {
            if (s.isImage()) continue;
            const auto [d, l] = frameDepth(s.document->rootFrame());
            depth = std::max(depth, d);
            level = std::max(level, l);
            // The indent of a block's list is its level, so the largest one seen is the depth of
            // the lists drawn.
            for (QTextBlock b = s.document->begin(); b.isValid(); b = b.next())
                if (b.textList()) listLevel = std::max(listLevel, b.textList()->format().indent());
            // With line separators turned into "\n", an expected text of several lines matches
            // whether its lines are paragraphs or lines of one.
            all += s.document->toPlainText().replace(QChar::LineSeparator, u'\n') + u'\n';
        }
        // Every quote level drawn is a frame of its own that names its level; nothing deeper is built.
        QCOMPARE(level, quotes);
        // These notes have no tables or code, so the frames must be exactly as deep as the quote
        // levels.
        QCOMPARE(depth, quotes);
        QCOMPARE(listLevel, lists);
        for (const QString& text : texts)
            QVERIFY2(all.count(text) == 1, qPrintable(QStringLiteral("\"%1\" not once in: %2").arg(text, all.left(300))));
        // The deepest words are the body's and nothing of the markers remains.
        QVERIFY(!all.contains(u'>'));
    }

    void structureAndTypography() {
        const MarkdownViewRender r =
            render("# Title\n\n**bold** *ital* ~~gone~~ `code`\n\n> quoted\n\n| h1 | h2 |\n|---|---|\n| c1 | "
                   "c2 |\n\n"
                   "```\nline1\nline2\n```\n\n1. first\n2. second\n\n&amp; &#x41; &unknown;");
        QCOMPARE(r.segments.size(), size_t(1));
        QTextDocument* doc = r.segments.front().document.get();
        QVERIFY(formatOf(r, "Title").font().bold());
        QVERIFY(formatOf(r, "bold").font().bold());
        QVERIFY(formatOf(r, "ital").font().italic());
        QVERIFY(formatOf(r, "gone").font().strikeOut());
        // The palette compared with is made without a text color, so the background of code must
        // not depend on that color.
        QCOMPARE(formatOf(r, "code").background().color(),
                 MarkdownViewColors::forTheme(false, {}).codeBackground);
        int tables = 0, frames = 0;
        for (QTextFrame* f : doc->rootFrame()->childFrames()) {
            // A table is a frame as well, so it is sorted out first and the other count holds just
            // the quote and the code block.
            if (auto* t = qobject_cast<QTextTable*>(f)) {
                ++tables;
                if (t->columns() == 2 && t->rows() == 2)
                    QCOMPARE(t->cellAt(0, 0).firstCursorPosition().block().text(), QString("h1"));
            } else {
                ++frames;
            }
        }
        QCOMPARE(tables, 1); // the data table
        QCOMPARE(frames, 2); // the quote and the code block
        QVERIFY(doc->toPlainText().contains("line1\nline2"));
        // Named and numeric entities are decoded, hexadecimal 41 being the letter A, while an
        // unknown name stays as typed.
        QVERIFY(doc->toPlainText().contains("& A &unknown;"));
        QTextCursor c = doc->find("second");
        QVERIFY(c.block().textList());
        // Both items must belong to one list object; a list for each would start the numbering
        // again at every item.
        QCOMPARE(c.block().textList()->count(), 2);
    }
};

int main(int argc, char** argv) {
    // Fonts and text layout need a QGuiApplication, so it is made before the test object and
    // outlives it. qExec returns the number of failures, which becomes the exit code.
    QGuiApplication app(argc, argv);
    TestMarkdownViewDocument t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_markdown_view_document.moc"
