// The PDF export: the note laid out block by block on A4 pages with real text, or, when Chinese
// text has no font to embed, a picture of the note cut into pages.
#include "platform/atomic_write.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"
#include "utils/js_regex.h"
#include "utils/markdown_comments.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QStandardPaths>
#include <QTextLayout>
#include <cmath>
#include <map>
#include <memory>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>
#include <vector>

namespace kv {

namespace {

// Turns Markdown into PDF bytes. Each block of the text is measured first and recorded as
// page-numbered drawing operations in PdfLayout, then the operations are replayed in order onto a
// QPdfWriter, with a footer when asked for. Text with a character above 127 first needs a font
// family, sought in the memory cache, on disk and then on the network, and registered with Qt
// through PdfFontCache. If that yields no family and a picture was supplied, the picture is sliced
// into pages instead. The font search suspends while downloading, so the cache's alive flag has to
// be checked before the cache is used again.
constexpr double kPageW = 595;
constexpr double kPageH = 842;
constexpr double kMargin = 44;
// Layout coordinates start at the inner corner of the margins, so x runs from 0 to this width and
// y from 0 to the height below; nothing adds kMargin again.
constexpr double kContentW = kPageW - 2 * kMargin; // 507
constexpr double kContentH = kPageH - 2 * kMargin; // 754

const QColor kText(31, 41, 55);
const QColor kMuted(107, 114, 128);
const QColor kAccent(79, 70, 229);
const QColor kCodeBg(243, 244, 246);
const QColor kQuoteBg(245, 247, 255);
const QColor kDivider(229, 231, 235);
const QColor kQuoteBar(99, 102, 241);

/// The installed colour emoji family (the one the screens fall back to), empty when there is none.
QString colourEmojiFamily() {
    // The first installed family wins, so the order is a preference.
    for (const QString& family : {QStringLiteral("Noto Color Emoji"), QStringLiteral("Segoe UI Emoji"),
                                  QStringLiteral("Apple Color Emoji")})
        if (QFontDatabase::hasFamily(family)) return family;
    return {};
}

/// A code point that starts an emoji drawn in colour: pictographs, and symbols asked for in
/// emoji presentation (followed by U+FE0F).
bool startsEmoji(char32_t c, char32_t next) {
    // Regional indicators lie in this range too, so a flag starts here and its second letter is
    // picked up by continuesEmoji.
    if (c >= 0x1F000 && c <= 0x1FAFF) return c < 0x1F3FB || c > 0x1F3FF; // not a lone skin tone
    const bool symbol = (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2600 && c <= 0x27BF) ||
                        (c >= 0x2B00 && c <= 0x2BFF) || c == 0x00A9 || c == 0x00AE || c == 0x203C ||
                        c == 0x2049 || c == 0x2122 || c == 0x2139 || (c >= 0x2194 && c <= 0x21AA) ||
                        c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299;
    // Digits, # and * count only with U+FE0F behind them, as in a keycap sequence; a plain "12"
    // stays in the text font.
    const bool keycap = (c >= u'0' && c <= u'9') || c == u'#' || c == u'*';
    return (symbol || keycap) && next == 0xFE0F;
}

/// What continues an emoji: presentation selectors, skin tones, the keycap mark, tags, and a
/// joiner with the code point after it.
bool continuesEmoji(char32_t c) {
    // Regional indicators are included so that both halves of a flag share one range and shape
    // together. The joiner is not tested here, because emojiRanges must also take the code point
    // after it.
    return c == 0xFE0F || c == 0xFE0E || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0x1F1E6 && c <= 0x1F1FF);
}

/// The ranges (UTF-16 start, length) of the emoji in `text`.
QList<std::pair<int, int>> emojiRanges(const QString& text) {
    QList<std::pair<int, int>> ranges;
    // Working on whole code points lets one step cover a surrogate pair; starts then maps each
    // index back to UTF-16 units, which QTextLayout counts in.
    const QList<uint> points = text.toUcs4();
    // Positions in UTF-16 units of each code point.
    int at = 0;
    QList<int> starts;
    starts.reserve(points.size() + 1);
    for (const uint c : points) {
        starts << at;
        at += c > 0xFFFF ? 2 : 1;
    }
    // One extra entry holds the end of the text, so starts[end] is valid for an emoji that closes
    // the string.
    starts << at;
    for (qsizetype i = 0; i < points.size();) {
        // At the end of the text the follower is 0, so a lone symbol there is left as text.
        const char32_t next = i + 1 < points.size() ? points[i + 1] : 0;
        if (!startsEmoji(points[i], next)) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < points.size()) {
            if (continuesEmoji(points[end])) {
                ++end;
            } else if (points[end] == 0x200D && end + 1 < points.size()) {
                // A joiner takes whatever follows it. U+1F468 U+200D U+1F469 has starts 0, 2, 3
                // and 5: end goes from 1 to 3 and the range is start 0, length 5. A joiner that
                // ends the text is left out.
                end += 2;
            } else {
                break;
            }
        }
        ranges.append({starts[i], starts[end] - starts[i]});
        i = end;
    }
    return ranges;
}

// An unreadable file and one without a TrueType signature both give nullopt, so the caller just
// goes on to its next source.
std::optional<QByteArray> readValidFont(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (!MarkdownExportService::isValidTrueTypeFontBytes(bytes)) return std::nullopt;
    return bytes;
}

// Lets unique_ptr own a reply: one still running when the coroutine is destroyed is aborted, and
// deletion goes through the event loop because the reply may still be delivering signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        if (!reply->isFinished()) reply->abort();
        reply->deleteLater();
    }
};

// The address is taken by value because the coroutine outlives the call expression; the client is
// only borrowed and must stay alive until the task ends. Every failure comes back as nullopt, so
// the caller can try another mirror.
QCoro::Task<std::optional<QByteArray>> fetchFont(QNetworkAccessManager* client, QString address,
                                                 int timeoutMs) {
    QNetworkRequest request{QUrl(address)};
    // Qt reads a transfer timeout of 0 as no timeout at all, hence the floor of 1 ms.
    request.setTransferTimeout(std::max(1, timeoutMs));
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(client->get(request));
    auto finished = qCoro(reply.get()).waitForFinished();
    co_await finished;
    if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return std::nullopt;
    QByteArray bytes = reply->readAll();
    // A status of 200 does not prove a font came back: an HTML page served in its place stops
    // here, before it can be cached.
    if (!MarkdownExportService::isValidTrueTypeFontBytes(bytes)) co_return std::nullopt;
    co_return bytes;
}

/// The layout of a text PDF, made before anything is painted so the footers know the page count.
class PdfLayout {
public:
    PdfLayout(QPaintDevice* device, double bottomLimit, QString emojiFamily)
        : m_device(device), m_bottom(bottomLimit), m_emojiFamily(std::move(emojiFamily)) {}

    // One drawing step. Text uses layout, lineIndex and at; Line and Bar use line; Fill uses rect.
    // The layout pointer is borrowed from m_layouts, so the PdfLayout must outlive the painting.
    struct Op {
        enum Kind { Text, Line, Fill, Bar } kind = Text;
        int page = 0;
        QColor color;
        QRectF rect;
        QLineF line;
        const QTextLayout* layout = nullptr;
        int lineIndex = 0;
        QPointF at;
    };

    int page() const { return m_page; }
    // Pages count from 0 and the first exists from the start, so an empty note still gives one
    // page.
    int pageCount() const { return m_page + 1; }
    double y() const { return m_y; }
    // Moves the cursor without looking at the bottom limit; the next block that is placed decides
    // whether a page break is due.
    void addY(double dy) { m_y += dy; }
    void setY(double y) { m_y = y; }
    double bottom() const { return m_bottom; }
    const std::vector<Op>& ops() const { return m_ops; }

    void newPage() {
        ++m_page;
        m_y = 0;
    }
    void ensureSpace(double height) {
        if (m_y + height > m_bottom) newPage();
    }

    void divider(double y) {
        Op op;
        op.kind = Op::Line;
        op.page = m_page;
        op.line = QLineF(0, y, kContentW, y);
        op.color = kDivider;
        m_ops.push_back(op);
    }
    void fill(const QRectF& rect, const QColor& color) {
        Op op;
        op.kind = Op::Fill;
        op.page = m_page;
        op.rect = rect;
        op.color = color;
        m_ops.push_back(op);
    }
    void bar(double x, double y0, double y1) {
        Op op;
        op.kind = Op::Bar;
        op.page = m_page;
        op.line = QLineF(x, y0, x, y1);
        op.color = kQuoteBar;
        m_ops.push_back(op);
    }

    /// The text broken into lines at `width` (each LF starts a new line).
    const QTextLayout* layoutText(const QString& text, const QFont& font, double width) {
        QString t = text;
        // QTextLayout breaks lines at U+2028, not at LF. One unit replaces one unit, so text
        // positions do not shift.
        t.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // Measuring against the writer gives line breaks and heights at the PDF's resolution
        // instead of the screen's.
        auto layout = std::make_unique<QTextLayout>(t, font, m_device);
        if (!m_emojiFamily.isEmpty()) {
            // Emoji in colour, as the screens draw them, whatever outline face of the text also
            // has a glyph for them.
            QList<QTextLayout::FormatRange> formats;
            // Ranges are computed on t, the very string the layout holds, so the offsets match.
            for (const auto& [start, length] : emojiRanges(t)) {
                QTextLayout::FormatRange range;
                range.start = start;
                range.length = length;
                range.format.setFontFamilies({m_emojiFamily});
                formats << range;
            }
            layout->setFormats(formats);
        }
        QTextOption option;
        // Breaks between words where possible, and inside a word when a long address or an
        // unspaced run would not fit the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        double y = 0;
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            // The width has to be set before the height is read, because it decides how much text
            // the line takes and so which fonts it contains.
            line.setLineWidth(width);
            // Lines are stacked from 0 inside their own layout. The painter subtracts this
            // position again, since flow may put the lines on different pages.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        m_layouts.push_back(std::move(layout));
        return m_layouts.back().get();
    }

    // The sum equals the distance flow moves the cursor when no page breaks, which is why a box
    // sized from it fits its text.
    static double heightOf(const QTextLayout* layout) {
        double h = 0;
        for (int i = 0; i < layout->lineCount(); ++i)
            h += layout->lineAt(i).height();
        return h;
    }

    /// Places the lines from the cursor down, starting a page whenever a line would cross the
    /// bottom limit; the cursor ends below the last line.
    void flow(const QTextLayout* layout, double x, const QColor& color) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const double h = layout->lineAt(i).height();
            // Without the m_y > 0 test, a line taller than the page would leave an empty page
            // behind; on a fresh page it is placed regardless.
            if (m_y + h > m_bottom && m_y > 0) newPage();
            Op op;
            op.kind = Op::Text;
            // The page is stamped per line, so one paragraph can run over several pages.
            op.page = m_page;
            op.layout = layout;
            op.lineIndex = i;
            op.at = QPointF(x, m_y);
            op.color = color;
            m_ops.push_back(op);
            m_y += h;
        }
    }

    // Callers fill this by position: Opt{0, 10, 8, 10, kCodeBg, false} is indent, horizontal
    // padding, vertical padding, spacing, background, bar. Reordering the numeric fields would
    // still compile and change every block.
    struct BlockOptions {
        double leftIndent = 0;
        double padH = 0;
        double padV = 0;
        double spacingAfter = 6;
        std::optional<QColor> background;
        bool leftAccentBar = false;
    };

    void drawWrappedText(const QString& raw, const QFont& font, const QColor& color, const BlockOptions& o) {
        // Only trailing white space goes; leading spaces carry the indentation of code.
        qsizetype end = raw.size();
        while (end > 0 && raw.at(end - 1).isSpace())
            --end;
        const QString text = raw.left(end);
        // Text that is blank draws no box, only its spacing: an empty code fence moves the cursor
        // by 10 points.
        if (text.isEmpty()) {
            m_y += o.spacingAfter;
            return;
        }
        // A quote with padH 12 gets 507 - 24 = 483 points, a list item at the deepest indent of 58
        // gets 449. The floor of 40 keeps a heavily indented block readable.
        const double width = std::clamp(kContentW - o.leftIndent - 2 * o.padH, 40.0, kContentW);
        const double x = o.leftIndent + o.padH;
        const QTextLayout* layout = layoutText(text, font, width);
        if (o.background || o.leftAccentBar) {
            const double h = heightOf(layout) + 2 * o.padV;
            // A box is drawn only when it fits on one page. A taller block falls through to plain
            // flow below, across pages, without background or bar.
            if (h < m_bottom) {
                ensureSpace(h + o.spacingAfter);
                // The fill is recorded before the text because operations are painted in order;
                // the other way round it would cover the words.
                if (o.background) fill(QRectF(o.leftIndent, m_y, kContentW - o.leftIndent, h), *o.background);
                // The bar's pen is 2.5 wide, so centred at 1.5 it spans 0.25 to 2.75 and stays
                // inside the box.
                if (o.leftAccentBar) bar(o.leftIndent + 1.5, m_y, m_y + h);
                const double top = m_y;
                m_y += o.padV;
                flow(layout, x, color);
                // The cursor is set from the top of the box, not from where flow stopped, so that
                // the lower padding counts as well.
                m_y = top + h + o.spacingAfter;
                return;
            }
        }
        // A block is not begun in the last 24 points of a page; flow alone would still squeeze a
        // single small line in there.
        if (m_y > m_bottom - 24) newPage();
        flow(layout, x, color);
        m_y += o.spacingAfter;
    }

    /// A table of equal columns: the header on the code background, cells with 6/4 pt insets,
    /// rows moved to a new page when they do not fit.
    void drawTable(const QStringList& header, const QList<QStringList>& rows, const QFont& headerFont,
                   const QFont& cellFont) {
        // The header fixes the number of columns and must not be empty, because the width is
        // divided by it. Three columns give 169 points each, with 157 left for text.
        const int columns = int(header.size());
        const double columnW = kContentW / columns;
        // Handles a row in two passes: all cells are laid out first to find the tallest, then the
        // page is chosen and fill, text and borders are recorded against the same top.
        const auto drawRow = [&](const QStringList& cells, const QFont& font,
                                 std::optional<QColor> background) {
            std::vector<const QTextLayout*> layouts;
            double rowH = 0;
            for (int c = 0; c < columns; ++c) {
                // A row with fewer cells than the header is filled up with empty ones, so its
                // borders are still complete.
                const QString text = c < cells.size() ? cells.at(c) : QString();
                layouts.push_back(layoutText(text, font, std::max(1.0, columnW - 12)));
                rowH = std::max(rowH, heightOf(layouts.back()) + 8);
            }
            // The row moves as a whole, since its height is known by now. The header is not
            // repeated on the new page.
            if (m_y + rowH > m_bottom && m_y > 0) newPage();
            const double top = m_y;
            if (background) fill(QRectF(0, top, kContentW, rowH), *background);
            for (int c = 0; c < columns; ++c) {
                // flowCell moves the cursor down, so each cell starts again from the row's top
                // plus the 4-point inset.
                m_y = top + 4;
                flowCell(layouts[size_t(c)], c * columnW + 6);
            }
            // The cell borders.
            for (int c = 0; c < columns; ++c) {
                const double left = c * columnW;
                // Each cell draws its top, bottom and left edges; the right edge of the table is
                // added once after the loop.
                pushLine(QLineF(left, top, left + columnW, top));
                pushLine(QLineF(left, top + rowH, left + columnW, top + rowH));
                pushLine(QLineF(left, top, left, top + rowH));
            }
            pushLine(QLineF(kContentW, top, kContentW, top + rowH));
            m_y = top + rowH;
        };
        drawRow(header, headerFont, kCodeBg);
        for (const QStringList& row : rows)
            drawRow(row, cellFont, std::nullopt);
        m_y += 10;
    }

private:
    void pushLine(const QLineF& line) {
        Op op;
        op.kind = Op::Line;
        op.page = m_page;
        op.line = line;
        op.color = kDivider;
        m_ops.push_back(op);
    }
    /// A cell's lines, all on the row's page.
    void flowCell(const QTextLayout* layout, double x) {
        // No page check here, unlike flow: drawRow has already picked the page, and a break in one
        // cell would tear it from its neighbours and from the borders recorded afterwards.
        for (int i = 0; i < layout->lineCount(); ++i) {
            Op op;
            op.kind = Op::Text;
            op.page = m_page;
            op.layout = layout;
            op.lineIndex = i;
            op.at = QPointF(x, m_y);
            op.color = kText;
            m_ops.push_back(op);
            m_y += layout->lineAt(i).height();
        }
    }

    QPaintDevice* m_device;
    double m_bottom;
    QString m_emojiFamily;
    // This only ever grows, so m_ops is sorted by page; the painting loop depends on that.
    int m_page = 0;
    double m_y = 0;
    std::vector<Op> m_ops;
    // Held through unique_ptr so that the addresses stored in the operations survive the vector's
    // growth.
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
};

/// Draws colour emoji into the PDF as pictures, drawn by the raster engine as the screens draw
/// them. The PDF writer never gets a glyph of the colour font: it cannot embed one (the emoji
/// would be left out), and reading it for embedding leaves the font's shared face at another size,
/// after which the window draws emoji on top of each other or not at all. (The writer maps glyphs
/// back to text only below U+10000, so no face could make these emoji copyable text.)
class EmojiPainter {
public:
    // Takes positions as baseline points, as Qt gives them, and lifts each picture by the ascent
    // so that its top edge lies where the glyph's would.
    void draw(QPainter& painter, const QPointF& origin, const QGlyphRun& run) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        const double ascent = raw.ascent();
        const double height = ascent + raw.descent();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const double width = i < advances.size() ? advances[i].x() : raw.averageCharWidth();
            // Marks without an advance have nothing to show and would ask for an image of zero
            // width.
            if (width <= 0 || height <= 0) continue;
            const QImage& picture = pictureOf(raw, glyphs[i], width, height);
            painter.drawImage(QRectF(origin + positions[i] - QPointF(0, ascent), QSizeF(width, height)),
                              picture);
        }
    }

private:
    /// The glyph drawn at eight times its size in the PDF: sharp in print, and made once per
    /// glyph and size (the writer stores a picture drawn again only once).
    const QImage& pictureOf(const QRawFont& raw, quint32 glyph, double width, double height) {
        constexpr double kScale = 8;
        // The size is kept as whole hundredths, 10.8 becoming 1080, so the map never compares
        // doubles. The family is not part of the key, because the caller sends only runs of the
        // one emoji family.
        const auto key = std::make_pair(glyph, qRound(raw.pixelSize() * 100));
        auto it = m_pictures.find(key);
        // A reference may be handed out because std::map does not move its entries when others are
        // added.
        if (it != m_pictures.end()) return it->second;
        QRawFont large = raw;
        large.setPixelSize(raw.pixelSize() * kScale);
        // Rounded up so that the edge of the glyph is not cut: 13.5 by 14.2 points becomes 108 by
        // 114 pixels.
        QImage picture(QSize(int(std::ceil(width * kScale)), int(std::ceil(height * kScale))),
                       QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is drawn.
        picture.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is moved into the map; a QImage
            // must not be moved while it is being painted on.
            QPainter p(&picture);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QGlyphRun one;
            one.setRawFont(large);
            one.setGlyphIndexes({glyph});
            // The baseline sits one enlarged ascent below the top, matching the ascent that draw
            // subtracts.
            one.setPositions({QPointF(0, large.ascent())});
            p.drawGlyphRun(QPointF(0, 0), one);
        }
        return m_pictures.emplace(key, std::move(picture)).first->second;
    }

    std::map<std::pair<quint32, int>, QImage> m_pictures;
};

struct Faces {
    QFont title, h1, h2, h3, body, code, cell, headerCell, small;
};

Faces makeFaces(const QString& cjkFamily) {
    // Qt takes each character from the first family that has it, so Latin text keeps the first
    // face and the loaded font supplies what that one lacks.
    QStringList families{QStringLiteral("DejaVu Sans")};
    if (!cjkFamily.isEmpty()) families << cjkFamily;
    const auto face = [&families](double size, bool bold) {
        QFont f;
        f.setFamilies(families);
        f.setPointSizeF(size);
        f.setBold(bold);
        f.setKerning(false);
        return f;
    };
    // Listed in the field order of Faces: title, h1, h2, h3, body, code, cell, headerCell, small.
    // Sizes are points, which equal layout units at the writer's 72 dpi.
    return Faces{face(20, true),   face(16.5, true), face(14, true),  face(12.2, true), face(10.8, false),
                 face(9.5, false), face(9.5, false), face(9.8, true), face(8.8, false)};
}

// One outer pipe is removed at each end before splitting, so "| a | b |" gives the two cells "a"
// and "b" and not empty ones around them.
QStringList splitRow(const QString& line) {
    QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('|'))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char('|'))) t.chop(1);
    QStringList cells;
    for (const QString& cell : t.split(QLatin1Char('|')))
        cells << MarkdownExportService::_stripInlineMarkdown(cell.trimmed());
    return cells;
}

// Works in two passes: the line scan turns blocks into layout operations, then the finished pages
// are painted. The branches of the scan are tried from top to bottom and several patterns overlap,
// so their order is part of the parsing.
QByteArray buildTextPdf(bool showTitleHeader, bool showWatermark, const QString& markdown,
                        const QString& title, const QString& cjkFamily, const QDateTime& now) {
    static const js::Regex rule(QStringLiteral(R"(^(\-{3,}|\*{3,}|_{3,})$)"));
    static const js::Regex heading(QStringLiteral(R"(^(#{1,6})\s+(.+)$)"));
    static const js::Regex quoteMark(QStringLiteral(R"(^>\s?)"));
    // At least one pipe is required, so "--- | ---" counts as a table separator while a bare "---"
    // stays a rule.
    static const js::Regex separator(QStringLiteral(R"(^\|?[\s:\-]+\|[\s:\-\|]*$)"));
    static const js::Regex task(QStringLiteral(R"(^(\s*)[-*+]\s+\[([ xX])\]\s+(.+)$)"));
    static const js::Regex bullet(QStringLiteral(R"(^(\s*)[-*+]\s+(.+)$)"));
    static const js::Regex numbered(QStringLiteral(R"(^(\s*)(\d+\.)\s+(.+)$)"));
    static const js::Regex bulletStart(QStringLiteral(R"(^[-*+]\s+)"));
    static const js::Regex numberStart(QStringLiteral(R"(^\d+\.\s+)"));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, so the page constants and font sizes need no
    // scaling.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kPageW, kPageH), QPageSize::Point, QStringLiteral("A4")));
    // The margins also shift the painter's origin, which puts layout position (0, 0) at 44 points
    // from the top and left of the sheet.
    writer.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    writer.setCreator(QStringLiteral("KalmoVessa"));
    writer.setTitle(title);

    const Faces faces = makeFaces(cjkFamily);
    // With the footer, text stops at 754 - 26 = 728, which is 7 points above the footer line at
    // 735; without it, text may go down to 746.
    const double bottomLimit = kContentH - (showWatermark ? 26 : 8);
    const QString emojiFamily = colourEmojiFamily();
    PdfLayout layout(&writer, bottomLimit, emojiFamily);
    using Opt = PdfLayout::BlockOptions;

    if (showTitleHeader && !title.isEmpty()) {
        layout.drawWrappedText(title, faces.title, kText, Opt{0, 0, 0, 4, {}, false});
        layout.drawWrappedText(MarkdownExportService::dateStamp(now), faces.small, kMuted,
                               Opt{0, 0, 0, 8, {}, false});
        layout.divider(layout.y());
        layout.addY(12);
    }

    // Comments (the daily note's archive markers, a note's hidden remarks) are never printed, also
    // those spread over several lines.
    QString text = withoutHtmlComments(markdown, CommentLines::drop);
    // Done before splitting, so that no carriage return is left at the end of a code line, which
    // is used untrimmed.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto strip = [](const QString& s) { return MarkdownExportService::_stripInlineMarkdown(s); };
    qsizetype i = 0;
    // Every branch must move i past at least one line, or the scan would not end.
    while (i < lines.size()) {
        const QString& line = lines.at(i);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            layout.addY(5);
            ++i;
            continue;
        }
        if (trimmed.startsWith(QLatin1String("<!--")) && trimmed.endsWith(QLatin1String("-->"))) {
            ++i;
            continue;
        }
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"))) {
            // Only the same kind of fence closes the block, so a line of ~~~ inside a ``` block is
            // kept as code.
            const QString fence = trimmed.left(3);
            QStringList code;
            ++i;
            // Lines are taken as they are, with indentation and Markdown signs. An unclosed fence
            // runs to the end of the note.
            while (i < lines.size() && !lines.at(i).trimmed().startsWith(fence))
                code << lines.at(i++);
            if (i < lines.size()) ++i; // the closing fence
            layout.drawWrappedText(code.join(QLatin1Char('\n')), faces.code, kText,
                                   Opt{0, 10, 8, 10, kCodeBg, false});
            continue;
        }
        if (rule.match(trimmed).hasMatch()) {
            if (layout.y() + 14 > layout.bottom()) layout.newPage();
            layout.addY(5);
            layout.divider(layout.y());
            layout.addY(10);
            ++i;
            continue;
        }
        if (const auto m = heading.match(trimmed); m.hasMatch()) {
            const int level = int(m.captured(1).size());
            layout.addY(level == 1 ? 8 : 5);
            // Levels 3 to 6 share one face.
            const QFont& face = level == 1 ? faces.h1 : level == 2 ? faces.h2 : faces.h3;
            layout.drawWrappedText(strip(m.captured(2).trimmed()), face, kText, Opt{});
            if (level <= 2) {
                // The heading has just left 6 points of spacing, so going back 3 puts the line in
                // the middle of that gap.
                layout.divider(layout.y() - 3);
                layout.addY(4);
            }
            ++i;
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('>'))) {
            QStringList quote;
            // One marker is removed per line, so "> > a" goes to strip as "> a". The first line is
            // known to match, so i always advances.
            while (i < lines.size() && lines.at(i).trimmed().startsWith(QLatin1Char('>')))
                quote << strip(quoteMark.remove(lines.at(i++).trimmed()));
            layout.drawWrappedText(quote.join(QLatin1Char('\n')), faces.body, kMuted,
                                   Opt{0, 12, 7, 8, kQuoteBg, true});
            continue;
        }
        // A pipe alone does not make a table; the next line must be a separator. Otherwise the
        // line goes on to the list and paragraph branches.
        if (trimmed.contains(QLatin1Char('|')) && i + 1 < lines.size() &&
            separator.match(lines.at(i + 1).trimmed()).hasMatch()) {
            const QStringList header = splitRow(line);
            // Skips the header and its separator; the rows end at the first line that is blank or
            // has no pipe.
            i += 2;
            QList<QStringList> rows;
            while (i < lines.size()) {
                const QString t = lines.at(i).trimmed();
                if (t.isEmpty() || !t.contains(QLatin1Char('|'))) break;
                QStringList cells = splitRow(t);
                // Extra cells are cut to the header's count, while short rows are filled up in
                // drawTable.
                while (cells.size() > header.size())
                    cells.removeLast();
                rows << cells;
                ++i;
            }
            if (header.isEmpty()) continue;
            // Asks for 48 free points so that the header does not end up alone at the foot of a
            // page.
            if (layout.y() + 48 > layout.bottom()) layout.newPage();
            layout.drawTable(header, rows, faces.headerCell, faces.cell);
            continue;
        }
        // Has to come before the bullet test, because "- [x] a" matches that pattern too and would
        // be printed with a bullet.
        if (const auto m = task.match(line); m.hasMatch()) {
            const bool done = m.captured(2).compare(QLatin1String("x"), Qt::CaseInsensitive) == 0;
            const QString itemText =
                (done ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + strip(m.captured(3).trimmed());
            layout.drawWrappedText(itemText, faces.body, done ? kMuted : kText, Opt{10, 0, 0, 4, {}, false});
            ++i;
            continue;
        }
        const auto b = bullet.match(line);
        // The numbered pattern is tried only when the bullet one fails; otherwise an empty match
        // takes its place. Both look at the untrimmed line, since its leading white space sets the
        // level.
        const auto n = b.hasMatch() ? js::RegexMatch() : numbered.match(line);
        if (b.hasMatch() || n.hasMatch()) {
            const QString indent = b.hasMatch() ? b.captured(1) : n.captured(1);
            const QString itemText = b.hasMatch()
                                         ? QStringLiteral("• ") + strip(b.captured(2).trimmed())
                                         : n.captured(2) + QLatin1Char(' ') + strip(n.captured(3).trimmed());
            // Two characters of indentation make one level, up to 4: five spaces give level 2 and
            // an indent of 10 + 24 = 34 points.
            const int level = std::clamp(int(indent.size()) / 2, 0, 4);
            layout.drawWrappedText(itemText, faces.body, kText, Opt{10.0 + 12.0 * level, 0, 0, 4, {}, false});
            ++i;
            continue;
        }
        // The first line is taken without a test, which guarantees progress: "#tag" is no heading
        // for lack of a space and would also be refused by the loop below.
        QStringList paragraph{strip(trimmed)};
        ++i;
        while (i < lines.size()) {
            const QString t = lines.at(i).trimmed();
            if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char('>')) ||
                t.startsWith(QLatin1String("```")) || t.startsWith(QLatin1String("~~~")) ||
                bulletStart.match(t).hasMatch() || numberStart.match(t).hasMatch() ||
                rule.match(t).hasMatch())
                break;
            paragraph << strip(t);
            ++i;
        }
        // Source line breaks are kept, so each line of the paragraph starts a new line in the PDF.
        layout.drawWrappedText(paragraph.join(QLatin1Char('\n')), faces.body, kText,
                               Opt{0, 0, 0, 7, {}, false});
    }

    // Paint: every page's content, then its footer.
    const int pages = layout.pageCount();
    // Starting the painter opens the first page, so newPage is called only from the second page
    // on.
    QPainter painter(&writer);
    EmojiPainter emoji;
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& ops = layout.ops();
    size_t next = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        // A single index walks all operations, which works because they are sorted by page.
        for (; next < ops.size() && ops[next].page == page; ++next) {
            const PdfLayout::Op& op = ops[next];
            switch (op.kind) {
            case PdfLayout::Op::Text: {
                painter.setPen(op.color);
                const QTextLine line = op.layout->lineAt(op.lineIndex);
                // Glyph positions include the line's place in its layout. A line at y 28 there but
                // placed at 0 on a new page gets origin -28, so it lands at 0.
                const QPointF origin = op.at - line.position();
                // A run holds glyphs of a single font, so emoji can be sent to the picture painter
                // while the words around them stay real text.
                for (const QGlyphRun& run : line.glyphRuns()) {
                    if (!emojiFamily.isEmpty() && run.rawFont().familyName() == emojiFamily)
                        emoji.draw(painter, origin, run);
                    else
                        painter.drawGlyphRun(origin, run);
                }
                break;
            }
            case PdfLayout::Op::Line:
                painter.setPen(QPen(op.color, 0.8));
                painter.drawLine(op.line);
                break;
            case PdfLayout::Op::Bar:
                painter.setPen(QPen(op.color, 2.5));
                painter.drawLine(op.line);
                break;
            case PdfLayout::Op::Fill:
                painter.fillRect(op.rect, op.color);
                break;
            }
        }
        if (showWatermark) {
            painter.setPen(QPen(kDivider, 0.8));
            // The line at 735 and the text box from 740 to 754 lie below the limit of 728 given to
            // the layout, so content and footer do not meet.
            painter.drawLine(QLineF(0, kContentH - 19, kContentW, kContentH - 19));
            painter.setFont(faces.small);
            painter.setPen(kAccent);
            painter.drawText(QRectF(0, kContentH - 14, kContentW / 2, 14), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("KalmoVessa"));
            painter.setPen(kMuted);
            painter.drawText(QRectF(kContentW / 2, kContentH - 14, kContentW / 2, 14),
                             Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
        }
    }
    // Ending the painter writes the closing part of the PDF, so it must happen before the buffer
    // is closed and the bytes are returned.
    painter.end();
    buffer.close();
    return bytes;
}

} // namespace

PdfFontSources PdfFontSources::defaults() {
    PdfFontSources s;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data folder no cache path is set here, and the font search then neither reads nor
    // writes a cache file.
    if (!data.isEmpty()) s.cacheFilePath = data + QStringLiteral("/fonts/NotoSansSC-Regular.ttf");
#ifdef Q_OS_WIN
    s.systemCandidates = {QStringLiteral("C:\\Windows\\Fonts\\simhei.ttf"),
                          QStringLiteral("C:\\Windows\\Fonts\\simkai.ttf"),
                          QStringLiteral("C:\\Windows\\Fonts\\simfang.ttf"),
                          QStringLiteral("C:\\Windows\\Fonts\\STZHONGS.TTF")};
#else
    s.systemCandidates = {QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf")};
#endif
    s.mirrors = {
        QStringLiteral(
            "https://raw.githubusercontent.com/google/fonts/main/ofl/notosanssc/NotoSansSC%5Bwght%5D.ttf"),
        QStringLiteral(
            "https://cdn.jsdelivr.net/gh/google/fonts@main/ofl/notosanssc/NotoSansSC%5Bwght%5D.ttf")};
    return s;
}

// Clears the shared flag first, so a coroutine that still holds a copy of it learns that its
// reference to the cache is no longer usable.
PdfFontCache::~PdfFontCache() {
    *m_alive = false;
    if (m_fontId >= 0) QFontDatabase::removeApplicationFont(m_fontId);
}

QString PdfFontCache::familyOf(const QByteArray& bytes) {
    // The same bytes are registered only once; later exports get the known family straight away.
    if (!m_family.isEmpty() && m_addedBytes == bytes) return m_family;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return {};
    }
    // The former font is dropped only after the new one has proved to have a family, so a failed
    // attempt leaves the earlier registration in place.
    if (m_fontId >= 0) QFontDatabase::removeApplicationFont(m_fontId);
    m_fontId = id;
    m_addedBytes = bytes;
    m_family = families.first();
    return m_family;
}

// Looks at the length and the opening bytes only, without parsing the tables. OpenType files that
// start with "OTTO" and font collections that start with "ttcf" are refused.
bool MarkdownExportService::isValidTrueTypeFontBytes(const QByteArray& bytes) {
    if (bytes.size() < 12) return false;
    // The length of 4 is given explicitly because the signature contains zero bytes, at which a
    // plain C string would end.
    return bytes.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || bytes.startsWith("true");
}

bool MarkdownExportService::_containsNonAscii(const QString& text) {
    // Any code unit above 127 counts, not only Chinese: an accented letter or an emoji is enough
    // to start the font search.
    for (const QChar c : text)
        if (c.unicode() > 127) return true;
    return false;
}

// Tries memory, the cache file, the system fonts and then the mirrors, and remembers the first
// valid result. Nothing suspends before the mirror step, so fonts may be used freely up to there.
QCoro::Task<std::optional<QByteArray>> MarkdownExportService::loadCjkTrueTypeFontBytes(PdfFontCache& fonts) {
    if (fonts.bytes()) {
        std::optional<QByteArray> cached = fonts.bytes();
        co_return cached;
    }
    // A copy, because the loop below still reads the addresses and the cache path after a
    // suspension, when fonts may be gone.
    const PdfFontSources sources = fonts.sources();
    if (sources.cacheFilePath) {
        if (std::optional<QByteArray> bytes = readValidFont(*sources.cacheFilePath)) {
            fonts.remember(*bytes);
            co_return bytes;
        }
    }
    for (const QString& path : sources.systemCandidates) {
        if (std::optional<QByteArray> bytes = readValidFont(path)) {
            fonts.remember(*bytes);
            co_return bytes;
        }
    }
    if (!sources.mirrors.isEmpty()) {
        // Taken before the first suspension; afterwards it is the only way to tell whether the
        // fonts reference still points to a live object.
        const std::shared_ptr<const bool> alive = fonts.alive();
        QNetworkAccessManager client;
        const int timeoutMs = std::max(1, int(sources.mirrorTimeoutMs * sources.timeScale));
        for (const QString& address : sources.mirrors) {
            auto fetch = fetchFont(&client, address, timeoutMs);
            std::optional<QByteArray> bytes = co_await fetch;
            if (!bytes) continue;
            // Only the memory cache depends on that object. The file is written either way, so the
            // download still serves the next start.
            if (*alive) fonts.remember(*bytes);
            if (sources.cacheFilePath) {
                // Written whole or not at all: a cut-short file would be read as a font next time.
                QDir().mkpath(QFileInfo(*sources.cacheFilePath).absolutePath());
                writeFileAtomically(*sources.cacheFilePath, *bytes);
            }
            co_return bytes;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QByteArray> MarkdownExportService::_buildImageFallbackPdfBytes(QByteArray png) {
    const QImage image = QImage::fromData(png);
    const int w = image.width();
    const int h = image.height();
    // Bytes that do not decode give a null image of size 0 by 0, which ends here.
    if (w < 1 || h < 1) throw std::runtime_error("Invalid image dimensions.");
    constexpr double kPicMargin = 24;
    constexpr double kPicW = kPageW - 2 * kPicMargin; // 547
    constexpr double kPicH = kPageH - 2 * kPicMargin; // 794
    // The number of pixel rows that fill one page when the picture is scaled to the page width. A
    // width of 1094 gives 794 / 547 * 1094 = 1588 rows, so a height of 4000 makes bands of 1588,
    // 1588 and 824. A short picture is a single band.
    const long slice = std::clamp(std::lround(kPicH / kPicW * w), 1L, long(h));
    if (slice < 1) throw std::runtime_error("Invalid image dimensions.");

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(kPageW, kPageH), QPageSize::Point, QStringLiteral("A4")));
    writer.setPageMargins(QMarginsF(kPicMargin, kPicMargin, kPicMargin, kPicMargin), QPageLayout::Point);
    writer.setCreator(QStringLiteral("KalmoVessa"));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    bool pageWaiting = true;
    for (long offset = 0; offset < h; offset += slice) {
        const int band = int(std::min<long>(slice, h - offset));
        const QImage part = image.copy(0, int(offset), w, band);
        if (part.isNull()) continue;
        // The painter has already opened the first page, so a new one is begun just before each
        // later band, which leaves no blank page at the end.
        if (!pageWaiting) writer.newPage();
        pageWaiting = false;
        // The height follows the scale of the width, so a short last band is not stretched: 824
        // rows of width 1094 are drawn 412 points high.
        painter.drawImage(QRectF(0, 0, kPicW, double(band) / w * kPicW), part);
    }
    painter.end();
    buffer.close();
    co_return bytes;
}

// Picks between real text and the sliced picture. Plain ASCII notes skip the font search and touch
// neither disk nor network for it.
QCoro::Task<MarkdownPdfResult>
MarkdownExportService::buildSelectablePdfBytes(PdfFontCache& fonts, std::optional<QByteArray> fallbackPng,
                                               bool showTitleHeader, bool showWatermark, QString markdown,
                                               QString title, QDateTime now) {
    const QString shownTitle = displayTitle(title);
    const bool needsCjk = _containsNonAscii(shownTitle) || _containsNonAscii(markdown);
    QString family;
    if (needsCjk) {
        // Copied before the wait, since the cache can be destroyed while the font is downloading.
        const std::shared_ptr<const bool> alive = fonts.alive();
        auto load = loadCjkTrueTypeFontBytes(fonts);
        const std::optional<QByteArray> font = co_await load;
        // Without its cache (the container went during a download) the font is not added.
        if (font && isValidTrueTypeFontBytes(*font) && *alive) family = fonts.familyOf(*font);
        // The picture is used only when no family could be had; without a picture the text PDF is
        // built all the same, with the default face alone.
        if (family.isEmpty() && fallbackPng && !fallbackPng->isEmpty()) {
            auto picture = _buildImageFallbackPdfBytes(*fallbackPng);
            QByteArray bytes = co_await picture;
            co_return MarkdownPdfResult{bytes};
        }
    }
    QByteArray bytes = buildTextPdf(showTitleHeader, showWatermark, markdown, shownTitle, family, now);
    co_return MarkdownPdfResult{bytes};
}

} // namespace kv
