/*
 * Turns markdown notes into forms that can leave the app: readable plain text, markdown with its
 * local images embedded, file names, date stamps and the bytes of a ZIP archive. Plain text is
 * made line by line: block markers go first, then the inline pass unwraps links, emphasis and code
 * spans. Embedding is a coroutine that awaits the caller's loader for one asset after another
 * before it rewrites the links. The archive path cleans and de-duplicates entry names before
 * handing everything to the zip module. No state is kept between calls apart from constant
 * regexes.
 */
#include "services/markdown_export_service.h"

#include "services/markdown_media_service.h"
#include "utils/js_regex.h"
#include "utils/markdown_comments.h"
#include "utils/zip_archive.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace kv {

namespace {

/// Every non-overlapping match of `re` in `text` replaced by what `fn` makes of it.
template <class Fn> QString replaceEach(const js::Regex& re, const QString& text, Fn fn) {
    // Copies the gap before each match, then the replacement, and at the end the tail after the
    // last match. Matches are found in the original `text`, so what `fn` returns is not scanned
    // again.
    auto it = re.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += fn(m);
        last = m.capturedEnd(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

/// The first match of `re` in `text` replaced by what `fn` makes of it.
template <class Fn> QString replaceFirst(const js::Regex& re, const QString& text, Fn fn) {
    // With a pattern anchored at `^` this takes one marker off the start of a line and leaves
    // later look-alikes alone.
    const auto m = re.match(text);
    if (!m.hasMatch()) return text;
    return text.left(m.capturedStart(0)) + fn(m) + text.mid(m.capturedEnd(0));
}

const QString kRuleLine = QString(16, QChar(0x2500));

} // namespace

// Each pass works on the result of the one before, so the order matters. Images go before links,
// because `![a](b)` contains `[a](b)` and would otherwise end up as "!a (b)". Bold goes before
// italic, because the italic pass would turn `**a**` into `*a*`, which the bold pattern no longer
// matches. Single underscores have no pattern, so snake_case words survive.
QString MarkdownExportService::_stripInlineMarkdown(const QString& text) {
    static const js::Regex image(QStringLiteral(R"(!\[([^\]]*)\]\([^)]+\))"));
    static const js::Regex link(QStringLiteral(R"(\[([^\]]+)\]\(([^)]+)\))"));
    static const js::Regex code(QStringLiteral("`([^`]+)`"));
    static const js::Regex boldItalic(QStringLiteral(R"(\*\*\*([^*]+)\*\*\*)"));
    static const js::Regex bold(QStringLiteral(R"(\*\*([^*]+)\*\*)"));
    static const js::Regex boldUnderscore(QStringLiteral("__([^_]+)__"));
    static const js::Regex italic(QStringLiteral(R"(\*([^*]+)\*)"));
    static const js::Regex strike(QStringLiteral("~~([^~]+)~~"));
    static const js::Regex comment(QStringLiteral(R"(<!--[\s\S]*?-->)"));

    QString s = replaceEach(image, text, [](const js::RegexMatch& m) {
        const QString alt = m.captured(1).trimmed();
        return alt.isEmpty() ? QStringLiteral("[Image]") : QLatin1Char('[') + alt + QLatin1Char(']');
    });
    s = replaceEach(link, s, [](const js::RegexMatch& m) {
        const QString label = m.captured(1).trimmed();
        const QString target = m.captured(2);
        // A link whose label is its own address is printed once; otherwise `[Docs](a.html)`
        // becomes "Docs (a.html)".
        if (label == target.trimmed()) return label;
        return label + QStringLiteral(" (") + target + QLatin1Char(')');
    });
    const auto inner = [](const js::RegexMatch& m) { return m.captured(1); };
    s = replaceEach(code, s, inner);
    s = replaceEach(boldItalic, s, inner);
    s = replaceEach(bold, s, inner);
    s = replaceEach(boldUnderscore, s, inner);
    s = replaceEach(italic, s, inner);
    s = replaceEach(strike, s, inner);
    return comment.remove(s);
}

QString MarkdownExportService::displayTitle(const QString& title) {
    // The suffix test is case-sensitive and takes one suffix: "a.md.md" gives "a.md", and "a.MD"
    // stays as it is.
    QString t = title.trimmed();
    if (t.endsWith(QLatin1String(".md"))) t.chop(3);
    return t;
}

QString MarkdownExportService::toPlainText(const QString& markdown, const std::optional<QString>& title) {
    // A pipe is required after the first run of dashes, colons or blanks, so "|---|:--:|" matches
    // while a bare "---" falls through to `rule`.
    static const js::Regex tableSeparator(QStringLiteral(R"(^\|?[\s:\-]+\|[\s:\-\|]*$)"));
    static const js::Regex rule(QStringLiteral(R"(^(\-{3,}|\*{3,}|_{3,})$)"));
    static const js::Regex headingMark(QStringLiteral(R"(^\s{0,3}#{1,6}\s+)"));
    static const js::Regex quoteMark(QStringLiteral(R"(^\s*>\s?)"));
    static const js::Regex taskItem(QStringLiteral(R"(^(\s*)[-*+]\s+\[([ xX])\]\s+)"));
    static const js::Regex bullet(QStringLiteral(R"(^(\s*)[-*+]\s+)"));
    static const js::Regex blankRuns(QStringLiteral("\n{3,}"));

    // Comments are no part of what is read: also one spread over several lines goes.
    QString text = withoutHtmlComments(markdown, CommentLines::drop);
    QString out;
    // The title is put on top unless the first non-blank line is already a level-one heading; "##
    // " does not count. This split runs before the line endings are unified, and trimming removes
    // any "\r" left on a line.
    if (title && !title->trimmed().isEmpty()) {
        const QString t = displayTitle(*title);
        QString firstLine;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty()) {
                firstLine = trimmed;
                break;
            }
        }
        if (!firstLine.startsWith(QLatin1String("# "))) out += t + QStringLiteral("\n\n");
    }

    // Code lines are copied untrimmed below, so without this they would carry a "\r" into the
    // output.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    bool inCode = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Either fence marker flips the state, and the fence line itself is not printed. With an
        // unclosed fence, the rest of the note is copied verbatim.
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            out += line + QLatin1Char('\n');
            continue;
        }
        if (tableSeparator.match(trimmed).hasMatch()) continue;
        if (rule.match(trimmed).hasMatch()) {
            out += kRuleLine + QLatin1Char('\n');
            continue;
        }
        // Starts from `line` rather than `trimmed`, so nested list items keep their indentation.
        // The quote mark goes before the list marks, and tasks before bullets, as the bullet
        // pattern would also take the "- " of "- [x] ". Thus "> - [x] Buy" becomes "- [x] Buy",
        // then "☑ Buy".
        QString r = replaceFirst(headingMark, line, [](const js::RegexMatch&) { return QString(); });
        r = replaceFirst(quoteMark, r, [](const js::RegexMatch&) { return QString(); });
        r = replaceFirst(taskItem, r, [](const js::RegexMatch& m) {
            const bool done = m.captured(2).compare(QLatin1String("x"), Qt::CaseInsensitive) == 0;
            return m.captured(1) + (done ? QStringLiteral("☑ ") : QStringLiteral("☐ "));
        });
        r = replaceFirst(bullet, r,
                         [](const js::RegexMatch& m) { return m.captured(1) + QStringLiteral("• "); });

        // A table row is built from `trimmed` and ignores `r`: "| a | **b** |" gives "a  |  b".
        // The size test sends a lone "|" or "||" to the other branch, since there is no cell
        // between the outer pipes.
        if (trimmed.startsWith(QLatin1Char('|')) && trimmed.endsWith(QLatin1Char('|')) &&
            trimmed.size() > 2) {
            QStringList cells;
            for (const QString& cell : trimmed.mid(1, trimmed.size() - 2).split(QLatin1Char('|')))
                cells << _stripInlineMarkdown(cell.trimmed());
            out += cells.join(QStringLiteral("  |  "));
        } else {
            out += _stripInlineMarkdown(r);
        }
        out += QLatin1Char('\n');
    }
    // Works on the finished text, so blank runs inside fenced code are affected too. The trim also
    // removes the line break added after the last line.
    out = blankRuns.replace(out, QStringLiteral("\n\n"));
    return out.trimmed();
}

QString MarkdownExportService::sanitizeFileName(const QString& name, const QString& extension) {
    static const js::Regex blanks(QStringLiteral(R"(\s+)"));
    // "a/b: c.md" with extension "txt" becomes "a_b_ c.txt". Replacement is one character for one,
    // and runs of blanks are collapsed only afterwards.
    QString n = name.trimmed();
    if (n.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)) {
        n.chop(3);
        n = n.trimmed();
    }
    for (QChar& c : n) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == '<' || u == '>' || u == ':' || u == '"' || u == '/' || u == '\\' || u == '|' ||
            u == '?' || u == '*')
            c = QLatin1Char('_');
    }
    n = blanks.replace(n, QStringLiteral(" ")).trimmed();
    // Reached with a blank name, or one that was nothing but ".md".
    if (n.isEmpty()) n = QStringLiteral("note");
    if (n.size() > 80) {
        // Cut before a pair whose first half would be the last unit kept.
        const qsizetype keep = n.at(79).isHighSurrogate() ? 79 : 80;
        // The cut can fall right after a space, hence the second trim. The limit covers the stem
        // alone; the dot and extension come on top.
        n = n.left(keep).trimmed();
        if (n.isEmpty()) n = QStringLiteral("note");
    }
    QString ext = extension;
    // "zip" and ".zip" give the same result.
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    return n + QLatin1Char('.') + ext;
}

QString MarkdownExportService::dateStamp(const QDateTime& now) {
    // The calendar day is that of the local time zone, so near midnight it can differ from the UTC
    // date. Month and day are padded: 5 March 2024 gives "2024-03-05".
    const QDate d = now.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// `markdown` and `loader` are taken by value so that they live in the coroutine frame; references
// could dangle once the first `co_await` suspends.
QCoro::Task<QString> MarkdownExportService::inlineLocalAssetsAsDataUris(QString markdown,
                                                                        AssetLoader loader) {
    // Groups: 1 is everything up to the opening parenthesis, 2 the whole path, 3 the asset id, 4
    // the closing parenthesis. In `![x](../.assets/abc123.png)` group 3 is "abc123.png", the key
    // looked up in `dataUris`.
    static const js::Regex imageLink(
        QStringLiteral(R"((\!\[[^\]]*\]\()((?:\./|(?:\.\./)+)?\.assets/([a-zA-Z0-9._-]{6,128}))(\)))"));
    const QStringList ids = MarkdownMediaService::extractReferencedAssetIds(markdown);
    if (ids.isEmpty()) co_return markdown;

    QHash<QString, QString> dataUris;
    for (const QString& id : ids) {
        const QString mime = MarkdownMediaService::inferMimeType(id);
        // Audio is skipped before loading, so its link stays a path.
        if (mime.startsWith(QLatin1String("audio/"))) continue;
        const std::optional<QByteArray> bytes = co_await loader(id);
        // An asset that is missing or empty gets no map entry, and its link is later written back
        // unchanged.
        if (bytes && !bytes->isEmpty())
            dataUris.insert(id, QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
                                    QString::fromLatin1(bytes->toBase64()));
    }
    if (dataUris.isEmpty()) co_return markdown;
    QString result = replaceEach(imageLink, markdown, [&dataUris](const js::RegexMatch& m) {
        const auto it = dataUris.constFind(m.captured(3));
        if (it == dataUris.constEnd()) return m.captured(0);
        return m.captured(1) + *it + m.captured(4);
    });
    co_return result;
}

namespace {

/// `key` as a relative path of plain segments, so that unpacking the archive never writes
/// outside the folder it is unpacked in: a backslash counts as "/", empty and "." segments go, and a
/// segment of dots alone ("..", "...") or a drive prefix ("C:") becomes "_".
QString normalisedEntryName(const QString& key) {
    // "C:\x.md" becomes "_/x.md", "a/../b" becomes "a/_/b", and a leading slash vanishes with the
    // empty segments. The result can be empty, which callers must check.
    QString name = key;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (QString segment : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        // Windows drops a name's trailing dots and spaces: there "...", ". ." and " .." are "..".
        bool dotsAndSpaces = true;
        for (const QChar c : segment)
            if (c != QLatin1Char('.') && c != QLatin1Char(' ')) dotsAndSpaces = false;
        if (dotsAndSpaces) {
            if (segment.trimmed() == QLatin1String(".")) continue;
            // Tests `kept` rather than the segment's position, so the drive in "./C:/x" is still
            // seen as leading.
            segment = QStringLiteral("_");
        } else if (kept.isEmpty() && segment.size() >= 2 && segment.at(1) == QLatin1Char(':') &&
                   segment.at(0).isLetter() && segment.at(0).unicode() < 0x80) {
            segment.replace(0, 2, QStringLiteral("_"));
        }
        kept << segment;
    }
    return kept.join(QLatin1Char('/'));
}

/// `name`, or when it is taken "stem (2).ext", "stem (3).ext", …; the answer is marked taken.
QByteArray uniqueEntryName(const QString& name, QSet<QString>& taken) {
    QString candidate = name;
    if (taken.contains(candidate)) {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        // A dot in a folder name lies before the last slash and is no extension either: "a.b/c"
        // gets its number at the end, "docs/a.md" becomes "docs/a (2).md".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot that starts the last segment (".env") begins no extension.
        const qsizetype cut = dot > slash + 1 ? dot : name.size();
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = name.left(cut) + QStringLiteral(" (%1)").arg(n) + name.mid(cut);
    }
    // Records the name actually given out, so a later key that is literally "a (2).md" cannot
    // collide with a generated one.
    taken.insert(candidate);
    return candidate.toUtf8();
}

/// Keys in ascending order of their UTF-16 code units.
QStringList sortedKeys(QStringList keys) {
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
    });
    return keys;
}

/// The end record of a ZIP archive without entries.
QByteArray emptyZipArchive() {
    // The record is 22 bytes when it has no archive comment: the four signature bytes, then
    // counts, sizes and offsets that are all zero here.
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 0x05;
    bytes[3] = 0x06;
    return bytes;
}

} // namespace

// Texts and binaries share `taken`, and texts are added first, so on a clash the text keeps its
// name and the binary gets the number. Sorting the keys makes that numbering follow from the names
// alone.
QByteArray MarkdownExportService::buildZipBytes(const QMap<QString, QString>& texts,
                                                const QMap<QString, QByteArray>& bytes,
                                                const QDateTime& now) {
    std::vector<std::pair<QByteArray, QByteArray>> entries; // UTF-8 name, contents
    QSet<QString> taken;
    for (const QString& key : sortedKeys(texts.keys())) {
        const QString name = normalisedEntryName(key);
        if (name.isEmpty()) continue;
        entries.emplace_back(uniqueEntryName(name, taken), texts.value(key).toUtf8());
    }
    for (const QString& key : sortedKeys(bytes.keys())) {
        const QString name = normalisedEntryName(key);
        const QByteArray data = bytes.value(key);
        // Empty binaries are left out, unlike empty texts, which still get an entry. The test
        // comes before `uniqueEntryName`, so a skipped item uses up no name.
        if (name.isEmpty() || data.isEmpty()) continue;
        entries.emplace_back(uniqueEntryName(name, taken), data);
    }
    if (entries.empty()) return emptyZipArchive();

    const zip::Functions* zipModule = zip::module(nullptr);
    // An empty result means the zip module was unavailable; an export with nothing in it returns
    // the 22-byte archive instead.
    if (!zipModule) return {};
    return zipModule->write(entries, now.toSecsSinceEpoch());
}

} // namespace kv
