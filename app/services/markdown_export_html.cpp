// The HTML page of the export: our own writer on md4c's parser, with heading ids, footnotes,
// alert blocks, emoji shortcodes, colour swatches and a filter for raw HTML in notes.
#include "services/markdown_export_service.h"
#include "utils/js_regex.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <md4c.h>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

namespace {

/// HTML escapes of `s`; a title also escapes "/" and the apostrophe.
QString escapeHtml(QStringView s, bool title) {
    QString out;
    // Leaves an eighth spare for the escapes, so 800 characters reserve 900; a longer result still
    // grows as needed.
    out.reserve(s.size() + s.size() / 8);
    // Each input character is handled once, so the "&" that an escape brings in is not escaped
    // again.
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            // Outside titles the apostrophe may stay, because the attributes written by this code
            // are enclosed in double quotes. An attribute written with single quotes would need
            // the title form.
            if (title)
                out += QLatin1String("&#39;");
            else
                out += c;
            break;
        case '/':
            if (title)
                out += QLatin1String("&#47;");
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Serves element text and double-quoted attribute values alike, which is why the double quote is
// escaped in both.
QString escapeText(QStringView s) {
    return escapeHtml(s, false);
}

/// The standard escapes of a title, "/" and the apostrophe included.
QString escapeTitle(const QString& s) {
    return escapeHtml(s, true);
}

/// Character references decoded far enough to see the scheme an address really has.
QString decodeReferences(const QString& s) {
    // The semicolon is optional because browsers also accept numeric references without it:
    // "&#106avascript" still begins with a "j".
    static const QRegularExpression ref(QStringLiteral("&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z]+);?"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(s).mid(last, m.capturedStart(0) - last);
        const QString body = m.captured(1);
        // Zero stands for "not decoded". Unknown names end up here, and so do numbers too large
        // for toUInt(), which returns 0 for them; both are copied back as written.
        char32_t cp = 0;
        if (body.startsWith(QLatin1String("#x")) || body.startsWith(QLatin1String("#X")))
            cp = body.mid(2).toUInt(nullptr, 16);
        else if (body.startsWith(QLatin1Char('#')))
            cp = body.mid(1).toUInt();
        else {
            // Only names that matter for recognising a scheme are known: the colon that ends it,
            // blanks that may be hidden inside it, and the ampersand. The decoded text is not
            // scanned a second time.
            const QString lower = body.toLower();
            if (lower == QLatin1String("colon"))
                cp = ':';
            else if (lower == QLatin1String("tab"))
                cp = '\t';
            else if (lower == QLatin1String("newline"))
                cp = '\n';
            else if (lower == QLatin1String("amp"))
                cp = '&';
        }
        // 0x10FFFF is the last Unicode code point, so larger values are kept as written instead of
        // being converted.
        if (cp > 0 && cp < 0x110000)
            out += QString::fromUcs4(&cp, 1);
        else
            out += m.captured(0);
        last = m.capturedEnd(0);
    }
    out += QStringView(s).mid(last);
    return out;
}

/// False for addresses that run code when followed: script schemes and data that is no picture.
bool isSafeUrl(const QString& url) {
    // Browsers skip tabs and line breaks inside an address and ignore the case of its scheme, so
    // the comparison does the same. "Java&#10;Script:x" decodes to a line break in the middle,
    // loses it here and is compared as "javascript:x". This form is only for testing; callers
    // write the address they passed in.
    QString compact;
    for (const QChar c : decodeReferences(url))
        if (c.unicode() > 0x20) compact += c.toLower();
    if (compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("vbscript:")))
        return false;
    // Embedded pictures are let through, while other data such as "data:text/html" is refused.
    // Relative and empty addresses match none of the prefixes and are accepted.
    if (compact.startsWith(QLatin1String("data:")) && !compact.startsWith(QLatin1String("data:image/")))
        return false;
    return true;
}

/// Raw HTML of a note made harmless: tags that run or restyle the page are written as text,
/// event handlers, unsafe addresses and comments dropped, everything else kept as written.
QString filterRawHtml(const QString& html) {
    // Names are looked up in lower case, so new entries must be lower case too. Opening and
    // closing tags are both turned into text, and what stood between them remains visible:
    // "<script>a</script>" becomes "&lt;script&gt;a&lt;/script&gt;".
    static const QSet<QString> blocked{
        QStringLiteral("script"),   QStringLiteral("style"),    QStringLiteral("iframe"),
        QStringLiteral("textarea"), QStringLiteral("title"),    QStringLiteral("xmp"),
        QStringLiteral("noembed"),  QStringLiteral("noframes"), QStringLiteral("plaintext"),
        QStringLiteral("object"),   QStringLiteral("embed"),    QStringLiteral("form"),
        QStringLiteral("base"),     QStringLiteral("meta"),     QStringLiteral("link"),
        QStringLiteral("frame"),    QStringLiteral("frameset"), QStringLiteral("applet")};
    // Attributes whose value is an address. Their value has to pass isSafeUrl(), otherwise the
    // whole attribute is dropped while the tag remains.
    static const QSet<QString> urlAttributes{
        QStringLiteral("href"),       QStringLiteral("src"),        QStringLiteral("action"),
        QStringLiteral("formaction"), QStringLiteral("xlink:href"), QStringLiteral("background"),
        QStringLiteral("poster"),     QStringLiteral("cite"),       QStringLiteral("data"),
        QStringLiteral("srcset"),     QStringLiteral("lowsrc"),     QStringLiteral("dynsrc"),
        QStringLiteral("codebase"),   QStringLiteral("ping")};
    // Groups: 1 the slash of a closing tag, 2 the name, 3 all attributes, 4 the slash of a
    // self-closing tag. Quoted values may contain ">", so in <a title="x>y"> the tag ends at the
    // last character and not inside the title.
    static const QRegularExpression tag(QStringLiteral(
        R"(<(/?)([A-Za-z][A-Za-z0-9-]*)((?:\s+[^\s"'>/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*)\s*(/?)>)"));
    // Group 1 is the name and group 2 the value including its quotes; group 2 is empty for an
    // attribute without a value, such as "disabled".
    static const QRegularExpression attribute(
        QStringLiteral(R"(([^\s"'>/=]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'=<>`]+))?)"));

    QString out;
    out.reserve(html.size());
    qsizetype pos = 0;
    const qsizetype n = html.size();
    while (pos < n) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), pos);
        if (lt < 0) {
            out += QStringView(html).mid(pos);
            break;
        }
        // Text between tags is already HTML, so it is copied without escaping; "&amp;" would
        // otherwise show up as "&amp;amp;".
        out += QStringView(html).mid(pos, lt - pos);
        if (QStringView(html).mid(lt).startsWith(QLatin1String("<!--"))) {
            // A comment is the note's own remark (the daily note's archive markers): the page
            // shared does not carry it. One left open hides the rest of its raw HTML, as a
            // browser would.
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 2);
            // The search starts two characters after "<", so the dashes that open the comment may
            // also close it: "<!-->" ends at once and pos moves on by 5.
            pos = end >= 0 ? end + 3 : n;
            continue;
        }
        // Anchored at this "<". An unanchored search could find a later tag, and the text before
        // it would be lost when pos jumps to the end of the match.
        const auto m = tag.match(html, lt, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
        // A "<" that opens no complete tag, as in "a < b" or a doctype, is written as text. Only
        // that one character is consumed, so the scan goes on right behind it.
        if (!m.hasMatch()) {
            out += QLatin1String("&lt;");
            pos = lt + 1;
            continue;
        }
        const QString name = m.captured(2).toLower();
        if (blocked.contains(name)) {
            out += escapeText(m.capturedView(0));
        } else if (!m.captured(1).isEmpty()) {
            // Rebuilt from the name alone, which drops anything else written inside a closing tag.
            out += QStringLiteral("</") + name + QLatin1Char('>');
        } else {
            out += QLatin1Char('<') + name;
            auto attrs = attribute.globalMatch(m.captured(3));
            while (attrs.hasNext()) {
                const auto a = attrs.next();
                const QString attrName = a.captured(1).toLower();
                // The prefix covers all event handlers, from onclick to onerror, without a list to
                // maintain; other attributes beginning with "on" go as well.
                if (attrName.startsWith(QLatin1String("on"))) continue;
                QString value = a.captured(2);
                // The quotes are removed for the address check only. The output below uses the
                // attribute as matched, with its own quoting.
                if (value.size() >= 2 &&
                    (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
                    value = value.mid(1, value.size() - 2);
                if (urlAttributes.contains(attrName) && !isSafeUrl(value)) continue;
                out += QLatin1Char(' ') + a.captured(0);
            }
            if (!m.captured(4).isEmpty()) out += QStringLiteral(" /");
            out += QLatin1Char('>');
        }
        pos = m.capturedEnd(0);
    }
    return out;
}

// The table is built on the first call and shared afterwards. Keys have no colons and must fit the
// shortcode pattern in flushText(), which takes lower-case letters, digits, "_", "+" and "-"; a
// key with a capital letter would never be found.
const QHash<QString, QString>& emojiTable() {
    static const QHash<QString, QString> table{
        {QStringLiteral("smile"), QStringLiteral("😄")},
        {QStringLiteral("smiley"), QStringLiteral("😃")},
        {QStringLiteral("grin"), QStringLiteral("😁")},
        {QStringLiteral("laughing"), QStringLiteral("😆")},
        {QStringLiteral("joy"), QStringLiteral("😂")},
        {QStringLiteral("wink"), QStringLiteral("😉")},
        {QStringLiteral("blush"), QStringLiteral("😊")},
        {QStringLiteral("heart_eyes"), QStringLiteral("😍")},
        {QStringLiteral("thinking"), QStringLiteral("🤔")},
        {QStringLiteral("sunglasses"), QStringLiteral("😎")},
        {QStringLiteral("cry"), QStringLiteral("😢")},
        {QStringLiteral("sob"), QStringLiteral("😭")},
        {QStringLiteral("angry"), QStringLiteral("😠")},
        {QStringLiteral("sweat_smile"), QStringLiteral("😅")},
        {QStringLiteral("heart"), QStringLiteral("❤️")},
        {QStringLiteral("broken_heart"), QStringLiteral("💔")},
        {QStringLiteral("+1"), QStringLiteral("👍")},
        {QStringLiteral("thumbsup"), QStringLiteral("👍")},
        {QStringLiteral("-1"), QStringLiteral("👎")},
        {QStringLiteral("thumbsdown"), QStringLiteral("👎")},
        {QStringLiteral("ok_hand"), QStringLiteral("👌")},
        {QStringLiteral("clap"), QStringLiteral("👏")},
        {QStringLiteral("pray"), QStringLiteral("🙏")},
        {QStringLiteral("muscle"), QStringLiteral("💪")},
        {QStringLiteral("wave"), QStringLiteral("👋")},
        {QStringLiteral("eyes"), QStringLiteral("👀")},
        {QStringLiteral("fire"), QStringLiteral("🔥")},
        {QStringLiteral("star"), QStringLiteral("⭐")},
        {QStringLiteral("sparkles"), QStringLiteral("✨")},
        {QStringLiteral("tada"), QStringLiteral("🎉")},
        {QStringLiteral("rocket"), QStringLiteral("🚀")},
        {QStringLiteral("zap"), QStringLiteral("⚡")},
        {QStringLiteral("100"), QStringLiteral("💯")},
        {QStringLiteral("warning"), QStringLiteral("⚠️")},
        {QStringLiteral("x"), QStringLiteral("❌")},
        {QStringLiteral("white_check_mark"), QStringLiteral("✅")},
        {QStringLiteral("heavy_check_mark"), QStringLiteral("✔️")},
        {QStringLiteral("question"), QStringLiteral("❓")},
        {QStringLiteral("exclamation"), QStringLiteral("❗")},
        {QStringLiteral("bulb"), QStringLiteral("💡")},
        {QStringLiteral("memo"), QStringLiteral("📝")},
        {QStringLiteral("book"), QStringLiteral("📖")},
        {QStringLiteral("bookmark"), QStringLiteral("🔖")},
        {QStringLiteral("pushpin"), QStringLiteral("📌")},
        {QStringLiteral("calendar"), QStringLiteral("📅")},
        {QStringLiteral("hourglass"), QStringLiteral("⌛")},
        {QStringLiteral("alarm_clock"), QStringLiteral("⏰")},
        {QStringLiteral("tomato"), QStringLiteral("🍅")},
        {QStringLiteral("coffee"), QStringLiteral("☕")},
        {QStringLiteral("bug"), QStringLiteral("🐛")},
        {QStringLiteral("lock"), QStringLiteral("🔒")},
        {QStringLiteral("key"), QStringLiteral("🔑")},
        {QStringLiteral("link"), QStringLiteral("🔗")},
        {QStringLiteral("email"), QStringLiteral("📧")},
        {QStringLiteral("computer"), QStringLiteral("💻")},
        {QStringLiteral("phone"), QStringLiteral("☎️")},
        {QStringLiteral("sunny"), QStringLiteral("☀️")},
        {QStringLiteral("cloud"), QStringLiteral("☁️")},
        {QStringLiteral("umbrella"), QStringLiteral("☔")},
        {QStringLiteral("snowflake"), QStringLiteral("❄️")},
        {QStringLiteral("rainbow"), QStringLiteral("🌈")},
        {QStringLiteral("cat"), QStringLiteral("🐱")},
        {QStringLiteral("dog"), QStringLiteral("🐶")},
        {QStringLiteral("rose"), QStringLiteral("🌹")},
        {QStringLiteral("apple"), QStringLiteral("🍎")},
        {QStringLiteral("gift"), QStringLiteral("🎁")},
        {QStringLiteral("trophy"), QStringLiteral("🏆")},
        {QStringLiteral("moon"), QStringLiteral("🌙")},
        {QStringLiteral("seedling"), QStringLiteral("🌱")},
    };
    return table;
}

/// A colour value whose characters are safe inside a style attribute.
bool isColourValue(const QString& s) {
    // Anchored at both ends, and the function forms admit only digits, dots, commas, percent
    // signs, slashes and blanks. No quote or semicolon can pass, so a value cannot end the style
    // attribute or add a second property. "#FFF" and "hsl(120, 50%, 40%)" match; "#12345" has five
    // digits and does not.
    static const QRegularExpression colour(QStringLiteral(
        R"(^(?:#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})|(?:rgba?|hsla?)\([0-9.,%\s/]+\))$)"));
    return colour.match(s).hasMatch();
}

// md4c strings carry their length and need not end in a zero byte, so the size must be passed
// along. An absent title or language has size 0 and gives an empty string.
QString attributeText(const MD_ATTRIBUTE& a) {
    return QString::fromUtf8(a.text, qsizetype(a.size));
}

struct FootnoteDef {
    QString label;
    QString markdown;
};

// Turns the callbacks of md4c into HTML. Tags are appended to m_out straight away, while text and
// inline raw HTML wait in two buffers until flush(), because one shortcode, footnote reference or
// tag may arrive in several pieces. At most one of the two buffers holds something at a time,
// which keeps the output in order. Nothing is reset between runs, so a writer serves for one
// render() only.
class HtmlWriter {
public:
    // The map is not copied and has to outlive the writer. With a null pointer, footnote
    // references stay in the text as written.
    explicit HtmlWriter(const QHash<QString, QString>* footnotes) : m_footnotes(footnotes) {}

    QString render(const QString& markdown) {
        // The parser works on UTF-8 and its callbacks point into these bytes, so they must live
        // until md_parse() returns.
        const QByteArray utf8 = markdown.toUtf8();
        MD_PARSER parser{};
        parser.abi_version = 0;
        parser.flags = MD_DIALECT_GITHUB;
        // Lambdas without captures convert to the C function pointers that md4c wants. The writer
        // travels as the user data given to md_parse() and comes back as self. The methods return
        // 0, since another value would stop the parsing.
        parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* self) {
            return static_cast<HtmlWriter*>(self)->enterBlock(t, d);
        };
        parser.leave_block = [](MD_BLOCKTYPE t, void* d, void* self) {
            return static_cast<HtmlWriter*>(self)->leaveBlock(t, d);
        };
        parser.enter_span = [](MD_SPANTYPE t, void* d, void* self) {
            return static_cast<HtmlWriter*>(self)->enterSpan(t, d);
        };
        parser.leave_span = [](MD_SPANTYPE t, void* d, void* self) {
            return static_cast<HtmlWriter*>(self)->leaveSpan(t, d);
        };
        parser.text = [](MD_TEXTTYPE t, const MD_CHAR* text, MD_SIZE size, void* self) {
            return static_cast<HtmlWriter*>(self)->onText(t, QString::fromUtf8(text, qsizetype(size)));
        };
        md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, this);
        flush();
        return m_out;
    }

    /// Footnote labels in the order of their first reference.
    const QStringList& referencedFootnotes() const { return m_footnoteOrder; }

private:
    int enterBlock(MD_BLOCKTYPE type, void* detail) {
        // Pending text belongs before the new block. In the tight list "- a" with a nested "- b",
        // the "a" is still waiting when the inner list opens and would otherwise land inside it.
        flush();
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            // Remembers where the quote begins so that makeAlert() can rewrite its opening later.
            // Quotes nest, hence a stack. An offset stays valid because inner quotes only change
            // text behind it.
            m_quoteStarts.push_back(m_out.size());
            m_out += QLatin1String("<blockquote>\n");
            break;
        case MD_BLOCK_UL:
            m_out += QLatin1String("<ul>\n");
            break;
        case MD_BLOCK_OL: {
            const auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
            // The start attribute is written only for lists that do not begin at 1, which is the
            // default in HTML.
            if (d->start == 1)
                m_out += QLatin1String("<ol>\n");
            else
                m_out += QStringLiteral("<ol start=\"%1\">\n").arg(d->start);
            break;
        }
        case MD_BLOCK_LI: {
            const auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            if (d->is_task) {
                const bool done = d->task_mark == 'x' || d->task_mark == 'X';
                m_out += QLatin1String("<li class=\"task-list-item\"><input type=\"checkbox\" "
                                       "class=\"task-list-item-checkbox\" disabled");
                if (done) m_out += QLatin1String(" checked");
                m_out += QLatin1String("> ");
            } else {
                m_out += QLatin1String("<li>");
            }
            break;
        }
        case MD_BLOCK_HR:
            m_out += QLatin1String("<hr>\n");
            break;
        case MD_BLOCK_H: {
            // The heading is written to its own buffer: its id comes from its whole text.
            m_heading = Heading{int(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level), QString(), QString()};
            // After the swap m_out is empty and saved holds the page, so the inline callbacks
            // write the heading's content without treating it specially.
            std::swap(m_heading->saved, m_out);
            break;
        }
        case MD_BLOCK_CODE: {
            const auto* d = static_cast<MD_BLOCK_CODE_DETAIL*>(detail);
            const QString lang = attributeText(d->lang);
            m_out += QLatin1String("<pre><code");
            // Indented code and fences without a language give an empty string, and the class is
            // left out. The language comes from the note and is therefore escaped.
            if (!lang.isEmpty())
                m_out += QStringLiteral(" class=\"language-") + escapeText(lang) + QLatin1Char('"');
            m_out += QLatin1Char('>');
            break;
        }
        case MD_BLOCK_HTML:
            // The block arrives in pieces and a tag may span several of them, so it is collected
            // here and filtered as a whole in leaveBlock().
            m_inHtmlBlock = true;
            break;
        case MD_BLOCK_P:
            m_out += QLatin1String("<p>");
            break;
        case MD_BLOCK_TABLE:
            m_out += QLatin1String("<table>\n");
            break;
        case MD_BLOCK_THEAD:
            m_out += QLatin1String("<thead>\n");
            break;
        case MD_BLOCK_TBODY:
            m_out += QLatin1String("<tbody>\n");
            break;
        case MD_BLOCK_TR:
            m_out += QLatin1String("<tr>\n");
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            const auto* d = static_cast<MD_BLOCK_TD_DETAIL*>(detail);
            m_out += type == MD_BLOCK_TH ? QLatin1String("<th") : QLatin1String("<td");
            // Columns without an alignment of their own get no style and follow the style sheet.
            if (d->align == MD_ALIGN_LEFT)
                m_out += QLatin1String(" style=\"text-align: left\"");
            else if (d->align == MD_ALIGN_CENTER)
                m_out += QLatin1String(" style=\"text-align: center\"");
            else if (d->align == MD_ALIGN_RIGHT)
                m_out += QLatin1String(" style=\"text-align: right\"");
            m_out += QLatin1Char('>');
            break;
        }
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type, void*) {
        // Must come before the closing tag, or the last words of a paragraph would follow it. For
        // a heading it must also come before the buffers are swapped back, or its last words would
        // end up on the page outside the heading.
        flush();
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            m_out += QLatin1String("</blockquote>\n");
            // Done on leaving, when the first paragraph of the quote is already in m_out. The top
            // of the stack is the innermost open quote, the one just closed.
            makeAlert(m_quoteStarts.back());
            m_quoteStarts.pop_back();
            break;
        case MD_BLOCK_UL:
            m_out += QLatin1String("</ul>\n");
            break;
        case MD_BLOCK_OL:
            m_out += QLatin1String("</ol>\n");
            break;
        case MD_BLOCK_LI:
            m_out += QLatin1String("</li>\n");
            break;
        // A rule has no closing tag and was written completely on entering.
        case MD_BLOCK_HR:
            break;
        case MD_BLOCK_H: {
            if (!m_heading) break;
            Heading h = std::move(*m_heading);
            m_heading.reset();
            std::swap(h.saved, m_out); // m_out is the page again, h.saved the heading's inner HTML
            // The id can only be made now, as it depends on the heading's whole text, which
            // onText() has collected in plain.
            m_out += QStringLiteral("<h%1 id=\"%2\">").arg(h.level).arg(escapeText(uniqueSlug(h.plain)));
            m_out += h.saved;
            m_out += QStringLiteral("</h%1>\n").arg(h.level);
            break;
        }
        case MD_BLOCK_CODE:
            m_out += QLatin1String("</code></pre>\n");
            break;
        case MD_BLOCK_HTML:
            m_inHtmlBlock = false;
            m_out += filterRawHtml(m_htmlBlock);
            m_htmlBlock.clear();
            break;
        case MD_BLOCK_P:
            m_out += QLatin1String("</p>\n");
            break;
        case MD_BLOCK_TABLE:
            m_out += QLatin1String("</table>\n");
            break;
        case MD_BLOCK_THEAD:
            m_out += QLatin1String("</thead>\n");
            break;
        case MD_BLOCK_TBODY:
            m_out += QLatin1String("</tbody>\n");
            break;
        case MD_BLOCK_TR:
            m_out += QLatin1String("</tr>\n");
            break;
        case MD_BLOCK_TH:
            m_out += QLatin1String("</th>\n");
            break;
        case MD_BLOCK_TD:
            m_out += QLatin1String("</td>\n");
            break;
        }
        return 0;
    }

    int enterSpan(MD_SPANTYPE type, void* detail) {
        // The alternative text of an image is plain, so spans inside it write no tags. Nested
        // images are counted so that the right closing callback is recognised: in "![a ![b](x)
        // c](y)" the depth goes 1, 2, 1, 0, and one image results with the address "y" and the
        // text "a b c".
        if (m_imageDepth > 0) {
            if (type == MD_SPAN_IMG) ++m_imageDepth;
            return 0;
        }
        flush();
        switch (type) {
        case MD_SPAN_EM:
            m_out += QLatin1String("<em>");
            break;
        case MD_SPAN_STRONG:
            m_out += QLatin1String("<strong>");
            break;
        case MD_SPAN_DEL:
            m_out += QLatin1String("<del>");
            break;
        case MD_SPAN_U:
            m_out += QLatin1String("<u>");
            break;
        case MD_SPAN_CODE:
            // The content is held back because the colour swatch depends on the whole value.
            m_inCodeSpan = true;
            m_codeSpan.clear();
            break;
        case MD_SPAN_A: {
            const auto* d = static_cast<MD_SPAN_A_DETAIL*>(detail);
            QString href = attributeText(d->href);
            // Without a scheme a browser would take these addresses as relative to the page.
            // "name@host" becomes "mailto:name@host"; a colon or a slash in the address rules that
            // out.
            if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
                href.prepend(QLatin1String("http://"));
            else if (!href.contains(QLatin1Char(':')) && href.contains(QLatin1Char('@')) &&
                     !href.contains(QLatin1Char('/')))
                href.prepend(QLatin1String("mailto:"));
            m_out += QLatin1String("<a");
            // A refused address leaves an anchor without href: the link text stays readable and
            // the closing tag still has its partner.
            if (isSafeUrl(href)) m_out += QStringLiteral(" href=\"") + escapeText(href) + QLatin1Char('"');
            const QString title = attributeText(d->title);
            if (!title.isEmpty()) m_out += QStringLiteral(" title=\"") + escapeText(title) + QLatin1Char('"');
            m_out += QLatin1Char('>');
            break;
        }
        case MD_SPAN_IMG: {
            const auto* d = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            // Nothing is written yet, because the alternative text only arrives with the callbacks
            // between here and leaveSpan().
            m_imageDepth = 1;
            m_imageSrc = attributeText(d->src);
            m_imageTitle = attributeText(d->title);
            m_imageAlt.clear();
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int leaveSpan(MD_SPANTYPE type, void*) {
        if (m_imageDepth > 0) {
            // The order of the tests matters: the depth is lowered only for images, so leaving an
            // emphasis inside the alternative text does not touch it.
            if (type != MD_SPAN_IMG || --m_imageDepth > 0) return 0;
            // No flush is needed, since enterSpan() emptied the buffers before the image and
            // onText() adds nothing to them while the depth is above 0.
            m_out += QLatin1String("<img");
            if (isSafeUrl(m_imageSrc))
                m_out += QStringLiteral(" src=\"") + escapeText(m_imageSrc) + QLatin1Char('"');
            m_out += QStringLiteral(" alt=\"") + escapeText(m_imageAlt) + QLatin1Char('"');
            if (!m_imageTitle.isEmpty())
                m_out += QStringLiteral(" title=\"") + escapeText(m_imageTitle) + QLatin1Char('"');
            m_out += QLatin1Char('>');
            return 0;
        }
        flush();
        switch (type) {
        case MD_SPAN_EM:
            m_out += QLatin1String("</em>");
            break;
        case MD_SPAN_STRONG:
            m_out += QLatin1String("</strong>");
            break;
        case MD_SPAN_DEL:
            m_out += QLatin1String("</del>");
            break;
        case MD_SPAN_U:
            m_out += QLatin1String("</u>");
            break;
        case MD_SPAN_A:
            m_out += QLatin1String("</a>");
            break;
        case MD_SPAN_CODE: {
            m_inCodeSpan = false;
            m_out += QLatin1String("<code>") + escapeText(m_codeSpan);
            // Blanks around the value are ignored for the test but stay in the code shown. For
            // "#FF0000" the code is followed by a small square of that colour. Its look is written
            // inline because the style sheet of the page has no rule for it.
            const QString value = m_codeSpan.trimmed();
            if (isColourValue(value))
                m_out += QStringLiteral(
                             "<span class=\"color-swatch\" style=\"display: inline-block; width: 0.8em; "
                             "height: 0.8em; margin-left: 0.35em; border-radius: 2px; "
                             "vertical-align: middle; border: 1px solid rgba(0, 0, 0, 0.2); "
                             "background-color: ") +
                         value + QLatin1String("\"></span>");
            m_out += QLatin1String("</code>");
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int onText(MD_TEXTTYPE type, const QString& text) {
        // Inside an image all text goes to the alternative text, and line breaks become blanks.
        // The early return also keeps it out of a surrounding heading's id.
        if (m_imageDepth > 0) {
            m_imageAlt += (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) ? QStringLiteral(" ") : text;
            return 0;
        }
        // Raw tags are left out of the text for the id: "Setup <b>now</b>" is collected as "Setup
        // now".
        if (m_heading && type != MD_TEXT_HTML) m_heading->plain += text;
        switch (type) {
        case MD_TEXT_NORMAL:
            flushHtml();
            // Only gathered here. Footnote references and shortcodes are looked for in
            // flushText(), once the run of text is complete.
            m_pendingText += text;
            break;
        case MD_TEXT_NULLCHAR:
            flushHtml();
            // U+FFFD is the replacement character that CommonMark prescribes for a zero character.
            m_pendingText += QChar(0xFFFD);
            break;
        case MD_TEXT_SOFTBR:
            // A raw tag may continue on the next line.
            if (!m_pendingHtml.isEmpty() && !m_pendingHtml.endsWith(QLatin1Char('>')))
                m_pendingHtml += QLatin1Char('\n');
            else {
                flushHtml();
                m_pendingText += QLatin1Char('\n');
            }
            break;
        case MD_TEXT_BR:
            flush();
            m_out += QLatin1String("<br>\n");
            break;
        case MD_TEXT_CODE:
            // Code never enters m_pendingText, so ":smile:" or "[^1]" inside code stays as typed.
            // Code blocks are written directly, while code spans wait for leaveSpan().
            if (m_inCodeSpan)
                m_codeSpan += text;
            else {
                flush();
                m_out += escapeText(text);
            }
            break;
        case MD_TEXT_HTML:
            if (m_inHtmlBlock)
                m_htmlBlock += text;
            else {
                // Earlier text goes out first to keep the order. Successive pieces of raw HTML are
                // then joined, so the filter sees complete tags.
                flushText();
                m_pendingHtml += text;
            }
            break;
        case MD_TEXT_ENTITY:
            flush();
            // A reference such as "&copy;" is already valid HTML; escaping it would show its
            // source on the page.
            m_out += text;
            break;
        default:
            flush();
            m_out += escapeText(text);
            break;
        }
        return 0;
    }

    void flush() {
        flushText();
        flushHtml();
    }

    void flushHtml() {
        if (m_pendingHtml.isEmpty()) return;
        // The filter works on each run of inline HTML by itself: an opening tag and its closing
        // tag are usually filtered in separate calls, with ordinary text between them.
        m_out += filterRawHtml(m_pendingHtml);
        m_pendingHtml.clear();
    }

    /// Ordinary text: escaped, then footnote references and emoji shortcodes put in.
    void flushText() {
        if (m_pendingText.isEmpty()) return;
        // Group 1 is a footnote label, group 2 an emoji name. The pattern runs over escaped text,
        // which works because brackets, "^" and ":" are not changed by escaping.
        static const QRegularExpression special(QStringLiteral(R"(\[\^([^\]\s]+)\]|:([a-z0-9_+\-]+):)"));
        // Escaping comes before the replacements, so the markup put in below survives while markup
        // characters in the note do not.
        const QString escaped = escapeText(m_pendingText);
        m_pendingText.clear();
        qsizetype last = 0;
        auto it = special.globalMatch(escaped);
        while (it.hasNext()) {
            const auto m = it.next();
            QString replacement;
            if (m.hasCaptured(1) && !m.captured(1).isEmpty()) {
                const QString label = m.captured(1);
                // A label without a definition gives no replacement and remains as typed; so does
                // any label when the writer has no footnote map.
                if (m_footnotes && m_footnotes->contains(label)) {
                    // The number is the place of the label in the order of first use, counted from
                    // 1. References to b, a and b again are shown as 1, 2 and 1.
                    qsizetype index = m_footnoteOrder.indexOf(label);
                    const bool first = index < 0;
                    if (first) {
                        m_footnoteOrder << label;
                        index = m_footnoteOrder.size() - 1;
                    }
                    const QString n = QString::number(index + 1);
                    // Only the first reference carries the id, because ids must be unique in a
                    // page. The link back from the footnote therefore leads to the first
                    // reference.
                    replacement =
                        QStringLiteral("<sup class=\"footnote-ref\"><a href=\"#fn-") + n + QLatin1Char('"') +
                        (first ? QStringLiteral(" id=\"fnref-") + n + QLatin1Char('"') : QString()) +
                        QLatin1Char('>') + n + QStringLiteral("</a></sup>");
                }
            } else {
                const auto e = emojiTable().constFind(m.captured(2));
                if (e != emojiTable().constEnd()) replacement = *e;
            }
            // last is not moved here, so the unmatched piece is copied together with the text that
            // follows. That is how ":30:" in "10:30:45" passes unchanged.
            if (replacement.isEmpty()) continue;
            m_out += QStringView(escaped).mid(last, m.capturedStart(0) - last);
            m_out += replacement;
            last = m.capturedEnd(0);
        }
        m_out += QStringView(escaped).mid(last);
    }

    /// A quote whose first paragraph opens with "[!NOTE]" (or its kin) becomes an alert block.
    void makeAlert(qsizetype start) {
        // Must fit the exact opening that enterBlock() writes for a quote and its paragraph; a
        // change to those tags has to be made here too. After the marker comes either a line
        // break, with more text in the paragraph, or the end of the paragraph.
        static const QRegularExpression marker(
            QStringLiteral(R"(^<blockquote>\n<p>\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\](?:\n|</p>\n))"),
            QRegularExpression::CaseInsensitiveOption);
        // The match looks into m_out without copying it, so whatever is needed from it has to be
        // read before the replacement below changes that string.
        const auto m = marker.match(QStringView(m_out).mid(start));
        if (!m.hasMatch()) return;
        const QString kind = m.captured(1).toUpper();
        const QString lower = kind.toLower();
        // The kind is matched in any case and written with one capital: "[!note]" gives the class
        // "markdown-alert-note" and the title "Note".
        QString head = QStringLiteral("<blockquote class=\"markdown-alert markdown-alert-") + lower +
                       QStringLiteral("\">\n<p class=\"markdown-alert-title\"><strong>") + kind.left(1) +
                       lower.mid(1) + QStringLiteral("</strong></p>\n");
        // If text followed the marker in the same paragraph, its opening tag was part of the match
        // and must be written again. If the marker stood alone, its closing tag was matched as
        // well and no paragraph is left open.
        if (!m.captured(0).endsWith(QLatin1String("</p>\n"))) head += QLatin1String("<p>");
        m_out.replace(start, m.capturedLength(0), head);
    }

    // Makes the id of a heading: letters and digits of any script, "-" and "_" are kept, blanks
    // become "-", the rest is dropped. "Hello, World!" gives "hello-world", and a second such
    // heading gives "hello-world-1". A heading of punctuation only falls back to "section".
    QString uniqueSlug(const QString& text) {
        QString slug;
        for (const QChar c : text.trimmed().toLower()) {
            if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
                slug += c;
            else if (c.isSpace())
                slug += QLatin1Char('-');
        }
        if (slug.isEmpty()) slug = QStringLiteral("section");
        const int seen = m_slugs.value(slug, 0);
        m_slugs.insert(slug, seen + 1);
        return seen == 0 ? slug : slug + QLatin1Char('-') + QString::number(seen);
    }

    // A heading under construction, present only between enterBlock() and leaveBlock(). Its plain
    // text feeds the id, its HTML the page.
    struct Heading {
        int level = 1;
        QString plain;
        QString saved; ///< the page while the heading is written, then the heading's HTML
    };

    const QHash<QString, QString>* m_footnotes = nullptr;
    // Position plus one is the number shown for a footnote, so entries may only be appended.
    QStringList m_footnoteOrder;
    // The page written so far or, while m_heading is set, only the inner HTML of that heading.
    QString m_out;
    QString m_pendingText;
    // Raw inline HTML waiting for the filter. A line break joins it only while its last tag is
    // still open.
    QString m_pendingHtml;
    QString m_htmlBlock;
    bool m_inHtmlBlock = false;
    bool m_inCodeSpan = false;
    QString m_codeSpan;
    // Above 0 while inside an image; spans and text then only contribute to m_imageAlt.
    int m_imageDepth = 0;
    QString m_imageSrc, m_imageTitle, m_imageAlt;
    std::optional<Heading> m_heading;
    std::vector<qsizetype> m_quoteStarts;
    // How often each base id has been asked for; the count becomes the suffix of the next
    // repetition.
    QHash<QString, int> m_slugs;
};

/// Footnote definitions ("[^label]: text" and indented lines after it) taken out of the text;
/// fenced code is left alone.
QString extractFootnotes(const QString& markdown, QHash<QString, QString>& defs) {
    // Up to three blanks may precede the definition, since four would make it indented code. Group
    // 1 is the label, which has no blanks or "]", and group 2 the first line of the text.
    static const QRegularExpression def(QStringLiteral(R"(^ {0,3}\[\^([^\]\s]+)\]:[ \t]?(.*)$)"));
    QStringList kept;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    bool inFence = false;
    QString current;
    for (const QString& raw : lines) {
        QString line = raw;
        // The carriage return is removed for the comparison only; lines that stay in the note are
        // kept as they were.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString trimmed = line.trimmed();
        // An open definition takes in lines indented by four blanks or a tab. An empty line is not
        // indented and therefore ends it. A label has at least one character, so an empty current
        // can mean that no definition is open.
        if (!current.isEmpty()) {
            if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t'))) {
                defs[current] += QLatin1Char('\n') + trimmed;
                continue;
            }
            // No continue here: the line that ends one definition may itself begin the next one or
            // open a fence.
            current.clear();
        }
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~")))
            inFence = !inFence;
        // Inside a fence a line like "[^1]: text" is sample code and has to stay in the note.
        if (!inFence) {
            const auto m = def.match(line);
            if (m.hasMatch()) {
                current = m.captured(1);
                // When a label is defined again, the later text replaces the earlier one.
                defs.insert(current, m.captured(2));
                continue;
            }
        }
        kept << raw;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

// Renders in two passes: definitions are taken out first, so the writer can tell known labels from
// plain brackets, and the notes are appended in the order in which the text refers to them. A
// definition that is never referred to does not appear on the page.
QString MarkdownExportService::renderHtmlBody(const QString& markdown) {
    QHash<QString, QString> footnotes;
    const QString text = extractFootnotes(markdown, footnotes);
    HtmlWriter writer(&footnotes);
    QString body = writer.render(text);
    const QStringList& order = writer.referencedFootnotes();
    if (!order.isEmpty()) {
        body += QLatin1String("<section class=\"footnotes\">\n<hr>\n<ol>\n");
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QString n = QString::number(i + 1);
            // Each footnote gets a writer of its own without a map, so references inside a
            // footnote stay plain text and cannot lead to further footnotes. The result is trimmed
            // because a paragraph ends in a line break, which would hide the "</p>" looked for
            // below.
            QString inner = HtmlWriter(nullptr).render(footnotes.value(order.at(i))).trimmed();
            const QString backref = QStringLiteral(" <a href=\"#fnref-") + n +
                                    QStringLiteral("\" class=\"footnote-backref\">↩</a>");
            // The link back goes inside the last paragraph to stay on its line. "</p>" has 4
            // characters, so in "<p>See</p>" with 10 it is inserted at 6. After a list or a code
            // block it is simply appended.
            if (inner.endsWith(QLatin1String("</p>")))
                inner.insert(inner.size() - 4, backref);
            else
                inner += backref;
            body += QStringLiteral("<li id=\"fn-") + n + QStringLiteral("\">") + inner +
                    QStringLiteral("</li>\n");
        }
        body += QLatin1String("</ol>\n</section>\n");
    }
    return body;
}

// Builds a complete page with its style sheet embedded, so the look needs no second file. Header
// and footer are optional and show the same date stamp.
QString MarkdownExportService::toStandaloneHtml(bool dark, bool showTitleHeader, bool showWatermark,
                                                const QString& markdown, const QString& title,
                                                const QDateTime& now) {
    QString shown = displayTitle(title);
    if (shown.isEmpty()) shown = QStringLiteral("Note");
    // The title is escaped once and used for both the title element and the visible heading.
    const QString safeTitle = escapeTitle(shown);
    const QString stamp = dateStamp(now);

    // CSS values of one theme. The shadow is only the opacity used inside an rgba() of black; the
    // others are complete colours. The two tables below are filled by position, so a new field has
    // to be added at the same place in both.
    struct Palette {
        const char* page;
        const char* text;
        const char* card;
        const char* line;
        const char* shadow;
        const char* muted;
        const char* code;
        const char* accent;
        const char* quote;
    };
    static constexpr Palette light{"#F8FAFC", "#1F2937", "#FFFFFF", "#E5E7EB", "0.06",
                                   "#6B7280", "#F3F4F6", "#4F46E5", "#F5F7FF"};
    static constexpr Palette darkPalette{"#141418", "#E5E7EB", "#1E1E24",
                                         "#2E2E38", "0.35",    "#9CA3AF",
                                         "#282832", "#818CF8", "rgba(99, 102, 241, 0.12)"};
    const Palette& p = dark ? darkPalette : light;

    QString css;
    css += QStringLiteral(":root { color-scheme: %1; }\n")
               .arg(dark ? QLatin1String("dark") : QLatin1String("light"));
    css += QLatin1String("* { box-sizing: border-box; }\n");
    css += QStringLiteral("body { margin: 0; padding: 32px 16px; background: %1; color: %2; font-family: "
                          "-apple-system, BlinkMacSystemFont, \"PingFang SC\", \"Hiragino Sans GB\", "
                          "\"Microsoft YaHei\", \"Noto Sans CJK SC\", \"Segoe UI\", Roboto, sans-serif; "
                          "line-height: 1.75; font-size: 15.5px; }\n")
               .arg(QLatin1String(p.page), QLatin1String(p.text));
    css += QStringLiteral(
               ".doc-container { max-width: 820px; margin: 0 auto; background: %1; border: 1px solid %2; "
               "border-radius: 16px; padding: 40px 44px; box-shadow: 0 8px 30px rgba(0, 0, 0, %3); }\n")
               .arg(QLatin1String(p.card), QLatin1String(p.line), QLatin1String(p.shadow));
    css += QStringLiteral(
               ".doc-header { margin-bottom: 24px; padding-bottom: 16px; border-bottom: 1px solid %1; }\n")
               .arg(QLatin1String(p.line));
    css += QLatin1String(
        ".doc-title { margin: 0 0 6px; font-size: 28px; font-weight: 700; line-height: 1.3; }\n");
    css += QStringLiteral(".doc-meta { font-size: 12.5px; color: %1; }\n").arg(QLatin1String(p.muted));
    css +=
        QLatin1String("h1, h2, h3, h4, h5, h6 { margin-top: 1.5em; margin-bottom: 0.6em; line-height: 1.35; "
                      "font-weight: 700; }\n");
    css += QStringLiteral("h1 { font-size: 1.85em; border-bottom: 1px solid %1; padding-bottom: 0.28em; }\n")
               .arg(QLatin1String(p.line));
    css += QStringLiteral("h2 { font-size: 1.45em; border-bottom: 1px solid %1; padding-bottom: 0.22em; }\n")
               .arg(QLatin1String(p.line));
    css += QLatin1String("h3 { font-size: 1.2em; }\n");
    css += QLatin1String("p { margin: 0.8em 0; }\n");
    css += QStringLiteral("a { color: %1; text-decoration: none; }\n").arg(QLatin1String(p.accent));
    css += QLatin1String("a:hover { text-decoration: underline; }\n");
    // Alert blocks are blockquote elements too and take their look from this rule; their own
    // classes have no rule in this sheet.
    css += QStringLiteral(
               "blockquote { margin: 1em 0; padding: 10px 16px; border-left: 4px solid %1; background: %2; "
               "border-radius: 0 8px 8px 0; color: %3; }\n")
               .arg(QLatin1String(p.accent), QLatin1String(p.quote), QLatin1String(p.muted));
    css += QLatin1String("blockquote p { margin: 0.3em 0; }\n");
    css += QStringLiteral(
               "code { font-family: ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "
               "\"Liberation Mono\", monospace; background: %1; padding: 2px 6px; border-radius: 5px; "
               "font-size: 0.9em; }\n")
               .arg(QLatin1String(p.code));
    css += QStringLiteral("pre { background: %1; padding: 14px 16px; border-radius: 10px; overflow-x: auto; "
                          "border: 1px solid %2; }\n")
               .arg(QLatin1String(p.code), QLatin1String(p.line));
    // Code in a block sits inside a pre element that already has a background and padding, so
    // those of inline code are taken back here.
    css += QLatin1String(
        "pre code { background: transparent; padding: 0; font-size: 0.88em; line-height: 1.6; }\n");
    css += QLatin1String("ul, ol { padding-left: 1.6em; margin: 0.7em 0; }\n");
    css += QLatin1String("li { margin: 0.28em 0; }\n");
    css += QLatin1String(
        "table { width: 100%; border-collapse: collapse; margin: 1.2em 0; font-size: 14px; }\n");
    // The left alignment is only the default: the inline style that the writer puts on aligned
    // columns takes precedence over it.
    css += QStringLiteral("th, td { border: 1px solid %1; padding: 8px 12px; text-align: left; }\n")
               .arg(QLatin1String(p.line));
    css += QStringLiteral("th { background: %1; font-weight: 600; }\n").arg(QLatin1String(p.code));
    css += QStringLiteral("hr { border: none; border-top: 1px solid %1; margin: 1.6em 0; }\n")
               .arg(QLatin1String(p.line));
    css += QLatin1String("img { max-width: 100%; border-radius: 8px; }\n");
    css += QStringLiteral(
               ".doc-footer { margin-top: 36px; padding-top: 14px; border-top: 1px solid %1; display: flex; "
               "justify-content: space-between; font-size: 12px; color: %2; }\n")
               .arg(QLatin1String(p.line), QLatin1String(p.muted));
    css += QLatin1String(
        "@media (max-width: 640px) { body { padding: 12px 8px; } .doc-container { padding: 22px 18px; "
        "border-radius: 12px; } }\n");
    // Printing overrides the theme, so that a dark page also comes out with dark body text on
    // white and without the card's frame and shadow.
    css += QLatin1String(
        "@media print { body { background: #FFFFFF !important; color: #111827 !important; padding: 0; } "
        ".doc-container { box-shadow: none; border: none; padding: 0; max-width: 100%; "
        "background: #FFFFFF !important; } }\n");

    QString html;
    // Reserves room for about twice the Markdown plus the style sheet; a short estimate only costs
    // further allocations.
    html.reserve(markdown.size() * 2 + css.size() + 1024);
    html +=
        QLatin1String("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>");
    html += safeTitle;
    html += QLatin1String("</title>\n<style>\n");
    html += css;
    html += QLatin1String("</style>\n</head>\n<body>\n<article class=\"doc-container\">\n");
    if (showTitleHeader) {
        html += QLatin1String("<header class=\"doc-header\">\n<h1 class=\"doc-title\">") + safeTitle +
                QLatin1String("</h1>\n<div class=\"doc-meta\">") + stamp +
                QLatin1String("</div>\n</header>\n");
    }
    html += QLatin1String("<main class=\"doc-body\">\n");
    // Inserted as finished HTML without another escape, so renderHtmlBody() has to escape or
    // filter whatever comes from the note.
    html += renderHtmlBody(markdown);
    html += QLatin1String("\n</main>\n");
    if (showWatermark) {
        html += QStringLiteral(
                    "<footer class=\"doc-footer\">\n<span>Generated by KalmoVessa · 岚栖</span>\n<span>") +
                stamp + QLatin1String("</span>\n</footer>\n");
    }
    html += QLatin1String("</article>\n</body>\n</html>\n");
    return html;
}

} // namespace kv
