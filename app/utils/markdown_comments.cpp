#include "markdown_comments.h"

#include <QByteArray>
#include <algorithm>
#include <md4c.h>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

namespace {

/// Collects the byte ranges of HTML comments in a parse of the text: md4c hands raw HTML (blocks
/// line by line, spans piece by piece) to the text callback with pointers into the parsed buffer.
struct CommentFinder {
    const char* begin = nullptr;
    const char* end = nullptr;
    bool inComment = false; ///< a comment is open across pieces
    const char* openedAt = nullptr;
    std::vector<std::pair<qsizetype, qsizetype>> cuts; ///< [from, to) byte ranges to drop

    void cut(const char* from, const char* to) {
        if (to > from) cuts.emplace_back(from - begin, to - begin);
    }

    void html(const char* text, MD_SIZE size) {
        // Line breaks md4c adds of its own do not point into the text.
        if (text < begin || text + size > end) return;
        const std::string_view piece(text, size);
        size_t pos = 0;
        while (pos < piece.size()) {
            if (!inComment) {
                const size_t open = piece.find("<!--", pos);
                if (open == std::string_view::npos) return;
                inComment = true;
                openedAt = text + open;
                // "<!-->" and "<!--->" end where they begin, as a browser reads them.
                pos = open + 2;
            }
            const size_t close = piece.find("-->", pos);
            if (close == std::string_view::npos) {
                cut(std::max(openedAt, text), text + size);
                return;
            }
            cut(std::max(openedAt, text), text + close + 3);
            inComment = false;
            pos = close + 3;
        }
    }

    /// A comment left open ends with the block holding it (an unclosed comment block hides the
    /// rest of its container; an unclosed "<!--" among text is not raw HTML at all).
    void endBlock() { inComment = false; }
};

int findEnterBlock(MD_BLOCKTYPE, void*, void*) {
    return 0;
}
int findLeaveBlock(MD_BLOCKTYPE, void*, void* self) {
    static_cast<CommentFinder*>(self)->endBlock();
    return 0;
}
int findSpan(MD_SPANTYPE, void*, void*) {
    return 0;
}
int findText(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
    if (type == MD_TEXT_HTML) static_cast<CommentFinder*>(self)->html(text, size);
    return 0;
}

} // namespace

QString withoutHtmlComments(const QString& markdown, CommentLines emptied) {
    if (!markdown.contains(QLatin1String("<!--"))) return markdown;
    const QByteArray utf8 = markdown.toUtf8();
    CommentFinder finder;
    finder.begin = utf8.constData();
    finder.end = utf8.constData() + utf8.size();
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB;
    parser.enter_block = findEnterBlock;
    parser.leave_block = findLeaveBlock;
    parser.enter_span = findSpan;
    parser.leave_span = findSpan;
    parser.text = findText;
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &finder);
    if (finder.cuts.empty()) return markdown;

    QByteArray out;
    out.reserve(utf8.size());
    std::vector<bool> touched; // per line: a comment was cut from it
    int line = 0;
    qsizetype at = 0;
    const auto mark = [&touched](int l) {
        if (touched.size() <= size_t(l)) touched.resize(size_t(l) + 1, false);
        touched[size_t(l)] = true;
    };
    for (const auto& [from, to] : finder.cuts) {
        if (from < at) continue;
        line += int(std::count(utf8.constData() + at, utf8.constData() + from, '\n'));
        out.append(utf8.constData() + at, from - at);
        mark(line);
        // The line breaks a comment spans stay.
        for (qsizetype i = from; i < to; ++i)
            if (utf8.at(i) == '\n') {
                out.append('\n');
                mark(++line);
            }
        at = to;
    }
    out.append(utf8.constData() + at, utf8.size() - at);
    if (emptied == CommentLines::keepEmpty) return QString::fromUtf8(out);

    QByteArray kept;
    kept.reserve(out.size());
    qsizetype start = 0;
    bool first = true;
    for (int l = 0; start <= out.size(); ++l) {
        qsizetype end = out.indexOf('\n', start);
        if (end < 0) end = out.size();
        const QByteArrayView text(out.constData() + start, end - start);
        const bool blank = text.trimmed().isEmpty();
        if (!(blank && size_t(l) < touched.size() && touched[size_t(l)])) {
            if (!first) kept.append('\n');
            kept.append(text);
            first = false;
        }
        start = end + 1;
    }
    return QString::fromUtf8(kept);
}

} // namespace kv
