/*
 * Checks how the header block between fences at the top of a note is read, written and edited, and
 * how its type value becomes a note kind. Text goes through parseMarkdownFrontmatter, which yields
 * properties, unread lines and the remaining content; describe flattens the properties so that a
 * row can state them as strings. The editing rows call addTag, removeTag or setType on a header,
 * then parse the written header again and serialize it to prove that the written form is stable. A
 * lone "=" as an expected value stands for the input unchanged, so such rows compare with the
 * input itself.
 */
#include "utils/markdown_frontmatter.h"
#include "utils/note_header_kind.h"
#include "utils/pellum_frontmatter_ops.h"

#include <QTest>

using namespace kv;

namespace {

/// "key=value" for a text, "key=[a|b]" for a list, in map order.
QStringList describe(const FrontmatterProperties& props) {
    QStringList out;
    // The order of the pairs is part of what is compared, so a row fails when a property has the
    // right value but the wrong place.
    for (const auto& [key, value] : props) {
        // get_if gives null when the value is not a list; the other branch then relies on it being
        // a QString, since std::get throws for a different alternative.
        if (const auto* list = std::get_if<QStringList>(&value))
            out << key + QStringLiteral("=[") + list->join(u'|') + u']';
        else
            out << key + u'=' + std::get<QString>(value);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. Renaming one of a pair without the other cuts
// that link.
class TestMarkdownFrontmatter : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("properties"); // empty: no header
        QTest::addColumn<QString>("content");        // "=": the text unchanged
        QTest::addColumn<QStringList>("unread");

        // Each line shows one rule: the quotes and the remark leave Hello, the blank line does not
        // end the list, and the space inside "bad key" sends that line to the unread ones. The
        // blank line after the closing fence is not part of the content.
        QTest::newRow("quotes, remark, items across a blank line, refused key")
            << "---\ntitle: \"Hello\" # r\ntags:\n  - a\n\n  - b\nbad key: x\n---\n\nBody"
            << QStringList{"title=Hello", "tags=[a|b]"} << "Body" << QStringList{"bad key: x"};
        QTest::newRow("full-width comma")
            << "---\ntags: [a，b]\n---" << QStringList{"tags=[a|b]"} << "" << QStringList{};
        // There is no closing fence, so the text must come back with its \r\n intact; line breaks
        // are turned into \n only when a header is found, as the later CRLF row shows.
        QTest::newRow("two lines keep their CRLF")
            << "---\r\ntitle: a" << QStringList{} << "=" << QStringList{};
        QTest::newRow("first line is no fence")
            << "x\n---\ntitle: a\n---" << QStringList{} << "=" << QStringList{};
        QTest::newRow("no closing fence") << "---\ntitle: a\nbody" << QStringList{} << "=" << QStringList{};
        // The second line already closes the header, so the title after it is never read as a
        // property, and the trailing \r\n survives because the text is returned whole.
        QTest::newRow("nothing between the fences") << "---\n---\ntitle: a\n---\r\n"
                                                    << QStringList{} << "=" << QStringList{};
        // Covers a key without value, refused keys, a missing key, an empty quoted text and an
        // empty list. With no property left the block does not count as a header, so even the
        // refused keys are not reported as unread: they are still in the content.
        QTest::newRow("only lines that give nothing")
            << "---\n# c\n\nempty:\nkey with space: v\nkey.dot: v\n: v\nq: ''\nl: []\n---\nbody"
            << QStringList{} << "=" << QStringList{};
        // Only a key without a value opens a list. Here a already holds x, so the dash line is
        // kept as unread instead of replacing or extending it.
        QTest::newRow("item after a valued key is not read")
            << "---\na: x\n- y\n---" << QStringList{"a=x"} << "" << QStringList{"- y"};
        // Quotes come off only as a matching pair around the value. A single quote character, a
        // quote at one end and a mixed pair stay as they are, and the spaces inside the quotes of
        // f survive.
        QTest::newRow("quote stripping")
            << "---\na: \"q\"\nb: 'q q'\nc: \"\nd: \"x\ne: 'x\"\nf: \" in \"\n---"
            << QStringList{"a=q", "b=q q", "c=\"", "d=\"x", "e='x\"", "f= in "} << "" << QStringList{};
        // The value of c is expected with a comma, not the bar describe puts between list items:
        // once a remark follows the bracket, the value is read as plain text.
        QTest::newRow("remarks need white space before the hash")
            << "---\na: v # r\nb: v#x\nc: [x, y] # r\n---" << QStringList{"a=v", "b=v#x", "c=[x, y]"} << ""
            << QStringList{};
        QTest::newRow("closed by dots") << "---\na: 1\n...\nb" << QStringList{"a=1"} << "b" << QStringList{};
        // The second a overwrites 1 with 3 but does not move behind b, so the order of first
        // appearance holds.
        QTest::newRow("repeated key keeps its place, takes its last value")
            << "---\na: 1\nb: 2\na: 3\n---" << QStringList{"a=3", "b=2"} << "" << QStringList{};
        // The last line wins even when it is empty, so the earlier value 1 is dropped and not kept
        // as a fallback.
        QTest::newRow("repeated key ending empty is gone")
            << "---\na: 1\nb: 2\na:\n---" << QStringList{"b=2"} << "" << QStringList{};
        // The line holding only a space counts as blank too, and the break inside the body changes
        // from \r\n to \n.
        QTest::newRow("CRLF header, blank lines before the body dropped")
            << "---\r\na: 1\r\n---\r\n\r\n \r\nx\r\ny" << QStringList{"a=1"} << "x\ny" << QStringList{};
        QTest::newRow("CJK key") << "---\n标签: [工作, 生活]\n---\n正文" << QStringList{"标签=[工作|生活]"}
                                 << "正文" << QStringList{};
        QTest::newRow("ideographic space is no key character")
            << "---\n标\u3000签: x\nok: y\n---" << QStringList{"ok=y"} << "" << QStringList{"标\u3000签: x"};
        // Items are trimmed before their quotes come off: the bare gap and the quoted empty item
        // vanish, while the quoted item keeps its inner spaces as " b ".
        QTest::newRow("empty and quoted list items")
            << "---\ntags: [a, , \"\", ' b ']\n---" << QStringList{"tags=[a| b ]"} << "" << QStringList{};
        // The comment line is reported as unread, yet both items below it still reach tags; the
        // differing indents of the dashes do not matter.
        QTest::newRow("comment and blank keep a list open")
            << "---\ntags:\n# c\n\n- a\n- ''\n  - \"x y\"\n---" << QStringList{"tags=[a|x y]"} << ""
            << QStringList{"# c"};
        // Nesting is not modelled. The indented author becomes a top-level key, meta has no value
        // and disappears, and the dash line follows a valued key, so it is unread with its indent
        // kept.
        QTest::newRow("nested map lines are read as keys")
            << "---\nmeta:\n  author: x\n  - stray\n---" << QStringList{"author=x"} << ""
            << QStringList{"  - stray"};
        // U+3000 and U+00A0 are trimmed around the value, and U+00A0 also counts as the white
        // space a remark needs before its hash.
        QTest::newRow("JavaScript white space around values")
            << "---\na:\u3000v\u00a0# r\n---" << QStringList{"a=v"} << "" << QStringList{};
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QStringList, properties);
        QFETCH(QString, content);
        QFETCH(QStringList, unread);
        const ParsedMarkdownFrontmatter parsed = parseMarkdownFrontmatter(text);
        QCOMPARE(describe(parsed.properties), properties);
        QCOMPARE(parsed.hasProperties(), !properties.isEmpty());
        QCOMPARE(parsed.content, content == u"=" ? text : content);
        QCOMPARE(parsed.unreadLines, unread);
    }

    // Values are cleaned while being written: texts and items are trimmed, and a property that
    // ends up blank is left out with its key. Thus " x ", " " and "y" give [x, y], and the list
    // holding one blank item gives no line.
    void serializeProperties() {
        // A header without properties would not be read back as a header, so the default type line
        // is written instead.
        QCOMPARE(PellumFrontmatterOps::serializeProperties({}), QStringLiteral("---\ntype: knowledge\n---"));
        FrontmatterProperties props;
        props.set("title", QStringLiteral("  a b "));
        props.set("blank", QStringLiteral("  "));
        props.set("tags", QStringList{" x ", " ", "y"});
        props.set("none", QStringList{" "});
        QCOMPARE(PellumFrontmatterOps::serializeProperties(props, {"# kept"}),
                 QStringLiteral("---\ntitle: a b\ntags: [x, y]\n# kept\n---"));
    }

    // A changed header is rebuilt from its parsed parts, so quotes, dash items and CRLF come out
    // in the one written form. Rows expecting "=" cover requests that have nothing to do and must
    // leave the original spelling alone.
    void operations_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected"); // "=": the header unchanged

        // The hash is stripped and the comparison ignores case, so "#work" is found as Work and
        // nothing is rewritten.
        QTest::newRow("add: same tag in other case and with hashes") << "add"
                                                                     << "---\ntype: diary\ntags: [Work]\n---"
                                                                     << "#work"
                                                                     << "=";
        QTest::newRow("add: new tags key goes last") << "add"
                                                     << "---\ntitle: x\n---"
                                                     << "work"
                                                     << "---\ntitle: x\ntags: [work]\n---";
        QTest::newRow("add: blank after hashes") << "add"
                                                 << "---\ntitle: x\n---"
                                                 << " ## "
                                                 << "=";
        // Only leading hashes go: "  #a#b " becomes a#b.
        QTest::newRow("add: trimmed, inner hash kept") << "add"
                                                       << "---\ntitle: x\n---"
                                                       << "  #a#b "
                                                       << "---\ntitle: x\ntags: [a#b]\n---";
        // The existing Tag key is used with its own spelling, and its text solo becomes the first
        // item, so no second tags key appears.
        QTest::newRow("add: text value becomes a list under its own key") << "add"
                                                                          << "---\nTag: solo\n---"
                                                                          << "w"
                                                                          << "---\nTag: [solo, w]\n---";
        QTest::newRow("add: dash items come back in brackets")
            << "add"
            << "---\ntitle: \"x\"\ntags:\n  - a\n  - b\n---"
            << "c"
            << "---\ntitle: x\ntags: [a, b, c]\n---";
        QTest::newRow("add: unread lines kept after the properties")
            << "add"
            << "---\ntitle: x\n# note\nbad key: y\n---"
            << "w"
            << "---\ntitle: x\ntags: [w]\n# note\nbad key: y\n---";
        QTest::newRow("add: header without a property") << "add"
                                                        << "---\n---"
                                                        << "w"
                                                        << "---\ntags: [w]\n---";
        QTest::newRow("add: CRLF header") << "add"
                                          << "---\r\ntitle: x\r\n---"
                                          << "w"
                                          << "---\ntitle: x\ntags: [w]\n---";
        // Taking out the only tag leaves no property, which brings in the serializer's default
        // type line.
        QTest::newRow("remove: the only tag") << "remove"
                                              << "---\ntags: [a]\n---"
                                              << "a"
                                              << "---\ntype: knowledge\n---";
        // Unlike adding, removing compares case, so A stays. The header is still rewritten, which
        // turns "[ A ,b]" into "[A, b]".
        QTest::newRow("remove: case-sensitive, rewritten anyway") << "remove"
                                                                  << "---\ntags: [ A ,b]\n---"
                                                                  << "a"
                                                                  << "---\ntags: [A, b]\n---";
        QTest::newRow("remove: no tag key leaves the header as it was") << "remove"
                                                                        << "---\ntitle:   \"x\"\n---"
                                                                        << "a"
                                                                        << "=";
        QTest::newRow("remove: dash items") << "remove"
                                            << "---\ntitle: \"x\"\ntags:\n- a\n- b\n---"
                                            << "a"
                                            << "---\ntitle: x\ntags: [b]\n---";
        // A text value is not treated as a list here, although adding a tag would turn it into
        // one.
        QTest::newRow("remove: a text value stays") << "remove"
                                                    << "---\ntags: a\n---"
                                                    << "a"
                                                    << "---\ntags: a\n---";
        QTest::newRow("remove: last property, unread line kept") << "remove"
                                                                 << "---\ntags: [a]\n# c\n---"
                                                                 << "a"
                                                                 << "---\ntype: knowledge\n# c\n---";
        // Both spellings of the key are taken out before the new line goes in at the top; leaving
        // one would give the header two types.
        QTest::newRow("type: both cases replaced by one line first")
            << "type"
            << "---\nType: a\ntags: [x]\ntype: b\n---"
            << "skill"
            << "---\ntype: skill\ntags: [x]\n---";
        QTest::newRow("type: blank") << "type"
                                     << "---\ntype: a\n---"
                                     << " \u3000"
                                     << "=";
        QTest::newRow("type: trimmed, unread kept") << "type"
                                                    << "---\ntitle: t\nx y: z\n---"
                                                    << " 日记 "
                                                    << "---\ntype: 日记\ntitle: t\nx y: z\n---";
    }
    void operations() {
        QFETCH(QString, op);
        QFETCH(QString, header);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // Any op other than add or remove falls through to setType, so a misspelt op in a row
        // would run the wrong operation.
        const QString result = op == u"add"      ? PellumFrontmatterOps::addTag(header, argument)
                               : op == u"remove" ? PellumFrontmatterOps::removeTag(header, argument)
                                                 : PellumFrontmatterOps::setType(header, argument);
        QCOMPARE(result, expected == u"=" ? header : expected);
        // An untouched header may be in a form the serializer would not write, such as extra
        // spaces or quotes, so the check below would fail for it.
        if (expected == u"=") return;
        // What an operation writes reads back as the same properties and unread lines.
        const ParsedMarkdownFrontmatter reread = parseMarkdownFrontmatter(result + u'\n');
        // Without this check a result that could not be read might still pass: empty properties
        // serialize to the default type header, which is exactly what removing the only tag is
        // expected to give.
        QVERIFY(reread.hasProperties());
        QCOMPARE(PellumFrontmatterOps::serializeProperties(reread.properties, reread.unreadLines), result);
    }

    // The whole value must match after trimming and ignoring case: " 日记 " and HABIT are known, but
    // "diaries" falls back to knowledge, as an empty value does.
    void headerKind_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        const struct {
            const char* value;
            NoteHeaderKind kind;
        } rows[] = {
            {"diary", NoteHeaderKind::diary},  {"Daily", NoteHeaderKind::diary},
            {" 日记 ", NoteHeaderKind::diary}, {"HABIT", NoteHeaderKind::habit},
            {"习惯", NoteHeaderKind::habit},   {"skill", NoteHeaderKind::skill},
            {"技能", NoteHeaderKind::skill},   {"knowledge", NoteHeaderKind::knowledge},
            {"", NoteHeaderKind::knowledge},   {"diaries", NoteHeaderKind::knowledge},
        };
        for (const auto& r : rows)
            QTest::newRow(r.value) << QString::fromUtf8(r.value) << static_cast<int>(r.kind);
    }
    void headerKind() {
        QFETCH(QString, value);
        QFETCH(int, kind);
        QCOMPARE(static_cast<int>(NoteHeaderKinds::fromValue(value)), kind);
    }

    void headerKindFromProperties() {
        // The key is looked up without regard to case.
        QCOMPARE(NoteHeaderKinds::fromProperties(parseMarkdownFrontmatter("---\nTYPE: 习惯\n---").properties),
                 NoteHeaderKind::habit);
        // A list does not count as a type, even when its single item is a known kind.
        QCOMPARE(
            NoteHeaderKinds::fromProperties(parseMarkdownFrontmatter("---\ntype: [diary]\n---").properties),
            NoteHeaderKind::knowledge);
        QCOMPARE(NoteHeaderKinds::fromProperties(parseMarkdownFrontmatter("---\ntitle: x\n---").properties),
                 NoteHeaderKind::knowledge);
        QCOMPARE(NoteHeaderKinds::style(NoteHeaderKind::diary).accent, 0xFFFFC107u);
        QCOMPARE(NoteHeaderKinds::style(NoteHeaderKind::habit).accent, 0xFFE040FBu);
        QCOMPARE(NoteHeaderKinds::style(NoteHeaderKind::skill).accent, 0xFF8B5CF6u);
        QCOMPARE(NoteHeaderKinds::style(NoteHeaderKind::knowledge).accent, 0xFF6366F1u);
        // The default value must map to the default kind, or a header written with it would be
        // shown as something else.
        QCOMPARE(NoteHeaderKinds::fromValue(NoteHeaderKinds::defaultValue()), NoteHeaderKind::knowledge);
    }
};

// The guiless main needs no display. The .moc include after it is required because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(TestMarkdownFrontmatter)
#include "tst_markdown_frontmatter.moc"
