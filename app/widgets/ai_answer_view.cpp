#include "widgets/ai_answer_view.h"

#include "platform/focus_scope.h"

#include "utils/answer_pieces.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace kv {

namespace {
/// How far above and below what is shown pieces are built, in pixels.
constexpr int kMargin = 300;
/// Widths this close give a piece the same height.
constexpr int kSameWidth = 4;
} // namespace

AiAnswerView::AiAnswerView(KalmoMarkdownView::Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_pieces(std::make_unique<AnswerPieces>()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The first text is shared, not copied: a stored answer can run to megabytes.
    piecesChanged(m_pieces->continueWith(std::exchange(m_params.content, QString())));
}

AiAnswerView::~AiAnswerView() = default;

const QString& AiAnswerView::text() const {
    return m_pieces->text();
}

int AiAnswerView::pieceCount() const {
    return int(m_pieces->pieces().size());
}

QString AiAnswerView::pieceSource(int i) const {
    return m_pieces->source(i);
}

KalmoMarkdownView* AiAnswerView::pieceView(int i) const {
    return i >= 0 && i < int(m_slots.size()) ? m_slots[size_t(i)].view : nullptr;
}

void AiAnswerView::setText(const QString& text) {
    const QString& shown = m_pieces->text();
    if (text.size() >= shown.size() && QStringView(text).left(shown.size()) == shown) {
        // The text shown goes on: the view keeps `text` (a stored answer shares it) in place of
        // its own copy, and lays out only what was added.
        const bool grows = text.size() > shown.size();
        const int from = m_pieces->continueWith(text);
        if (grows || m_slots.empty()) piecesChanged(from);
        return;
    }
    for (Slot& slot : m_slots)
        delete slot.view;
    m_slots.clear();
    m_estimates.clear();
    m_pieces->clear();
    append(text);
}

void AiAnswerView::append(QStringView more) {
    if (more.isEmpty() && !m_slots.empty()) return;
    const int from = m_pieces->append(more);
    piecesChanged(from);
}

void AiAnswerView::append(const QList<QStringView>& parts) {
    int from = pieceCount();
    for (QStringView part : parts)
        if (!part.isEmpty()) from = std::min(from, m_pieces->append(part));
    if (from < pieceCount() || m_slots.empty()) piecesChanged(from);
}

void AiAnswerView::piecesChanged(int from) {
    const int count = pieceCount();
    for (int i = from; i < int(m_slots.size()); ++i) {
        Slot& slot = m_slots[size_t(i)];
        slot.heights.clear();
        slot.runs.clear();
        slot.blankLines = -1;
        if (slot.view && i < count) {
            KalmoMarkdownView::Params params = slot.view->params();
            params.content = m_pieces->source(i);
            if (params.content != slot.view->params().content) {
                m_laidOutChars += params.content.size();
                slot.view->setParams(std::move(params));
            }
        }
    }
    m_slots.resize(size_t(count));
    for (Estimates& e : m_estimates) {
        e.heights.resize(size_t(count), -1);
        for (int i = from; i < count; ++i)
            e.heights[size_t(i)] = -1;
    }
    place();
}

int AiAnswerView::rawEstimate(int i, int width) const {
    // Widths a border or two apart wrap the text alike (as for a built piece's height).
    auto set = std::find_if(m_estimates.begin(), m_estimates.end(),
                            [width](const Estimates& e) { return std::abs(e.width - width) <= kSameWidth; });
    if (set == m_estimates.end()) {
        if (m_estimates.size() >= 3) m_estimates.erase(m_estimates.begin());
        const QFontMetrics metrics(font());
        m_estimates.push_back({width, std::vector<int>(m_slots.size(), -1),
                               std::max(1.0, double(width) / std::max(1, metrics.averageCharWidth())),
                               metrics.lineSpacing()});
        set = m_estimates.end() - 1;
    }
    int& estimate = set->heights[size_t(i)];
    if (estimate < 0) {
        // Lines of average characters (wide ones twice as wide) at the body's line height, and a
        // paragraph's gap for each blank line.
        Slot& slot = m_slots[size_t(i)];
        if (slot.blankLines < 0) {
            // Read once, line by line (the search for a line feed and the count of wide
            // characters both run many characters at a time); a guess at another width then
            // costs a step per line.
            const AnswerPieces::Piece& piece = m_pieces->pieces()[i];
            const QStringView text = QStringView(m_pieces->text()).mid(piece.begin, piece.end - piece.begin);
            slot.blankLines = 0;
            for (qsizetype at = 0; at < text.size();) {
                qsizetype end = text.indexOf(u'\n', at);
                if (end < 0) end = text.size();
                qsizetype run = end - at;
                for (const QChar c : text.mid(at, end - at))
                    run += c.unicode() >= 0x2E80;
                if (run == 0)
                    ++slot.blankLines;
                else
                    slot.runs.push_back(int(run)); // a piece holds a few thousand characters
                at = end + 1;
            }
        }
        double lines = slot.blankLines;
        for (const int run : slot.runs)
            lines += std::ceil(double(run) / set->perLine);
        estimate = int(std::lround((lines * 1.5 + slot.blankLines * 0.6) * set->lineSpacing)) + 1;
    }
    return estimate;
}

int AiAnswerView::estimateOf(int i, int width) const {
    const double ratio = m_guessed > 0 ? m_measured / m_guessed : 1.0;
    return std::max(1, int(std::lround(rawEstimate(i, width) * ratio)));
}

int AiAnswerView::slotHeight(int i, int width) const {
    Slot& slot = m_slots[size_t(i)];
    if (!slot.view) return estimateOf(i, width);
    // The layouts above ask at widths a border or two apart: a text a few pixels narrower or
    // wider wraps the same, and is not laid out again for it.
    for (const auto& [w, h] : slot.heights)
        if (std::abs(w - width) <= kSameWidth) return h;
    const int h = std::max(0, slot.view->heightForWidth(width));
    if (slot.heights.size() >= 3) slot.heights.erase(slot.heights.begin());
    slot.heights.emplace_back(width, h);
    return h;
}

int AiAnswerView::heightForWidth(int width) const {
    if (m_pieces->text().isEmpty()) return 0;
    int total = 0;
    for (int i = 0; i < int(m_slots.size()); ++i)
        total += slotHeight(i, width);
    return total;
}

QSize AiAnswerView::sizeHint() const {
    const int w = testAttribute(Qt::WA_Resized) && width() > 1 ? width() : 480;
    return {w, heightForWidth(w)};
}

QSize AiAnswerView::minimumSizeHint() const {
    return {0, 0};
}

QRect AiAnswerView::shownRect() const {
    if (!isVisible()) return {};
    if (m_endShown >= 0) return QRect(0, height() - m_endShown, width(), m_endShown);
    QRect shown = rect();
    QPoint offset;
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

void AiAnswerView::buildEnd(int shownHeight) {
    if (m_slots.empty() || m_pieces->text().isEmpty() || !isVisible()) return;
    m_endShown = std::max(1, shownHeight);
    const int w = std::max(1, width());
    const int h = heightForWidth(w);
    if (h != height())
        resize(w, h); // placed by its resize
    else
        place();
}

void AiAnswerView::releaseEnd() {
    if (m_endShown < 0) return;
    m_endShown = -1;
    place();
}

void AiAnswerView::place() {
    // An empty answer (a live one waiting for its text) has nothing to lay out.
    if (m_placing || m_slots.empty() || m_pieces->text().isEmpty()) return;
    // Not given a size yet and not shown (a new view about to be put in a layout): nothing to
    // place, and no width to guess heights at; its first size or show places it.
    if (!testAttribute(Qt::WA_Resized) && !isVisible()) return;
    m_placing = true;
    const int w = std::max(1, width());
    const int count = int(m_slots.size());
    const QRect shown = shownRect();
    const QRect near = shown.isEmpty() ? QRect() : shown.adjusted(0, -kMargin, 0, kMargin);
    QList<int> fresh; // the pieces built in this pass
    const auto build = [&](int i, int y) {
        Slot& slot = m_slots[size_t(i)];
        KalmoMarkdownView::Params params = m_params;
        params.content = m_pieces->source(i);
        m_laidOutChars += params.content.size();
        slot.view = new KalmoMarkdownView(std::move(params), this);
        const int guessed = rawEstimate(i, w);
        // Its width known before it is measured, its text is laid out once, at that width.
        slot.view->resize(w, guessed);
        const int h = slotHeight(i, w);
        // The last piece still grows: its guess says little about the others.
        if (i + 1 < count) {
            m_guessed += guessed;
            m_measured += h;
        }
        // Placed before it is shown: shown at a new widget's size, its layout would lay the text
        // out at that width first, and again at this one.
        slot.view->setGeometry(0, y, w, h);
        slot.view->show();
        fresh << i;
    };
    // What is on screen is built now; of the pieces just beyond it, one per turn of the event
    // loop, so that a scroll or a stream never waits for all of them.
    bool marginBuilt = false;
    bool morePending = false;
    // Shown near its end (a list keeping to the end of a growing answer): the pieces are found by
    // their distance from the end, which the guesses for the pieces above do not change, so a
    // piece is never built where it is about to move away from.
    const bool fromEnd = !near.isEmpty() && near.bottom() >= height() - 1;
    if (fromEnd) {
        const int shownFromEnd = height() - shown.top();
        const int nearFromEnd = height() - near.top();
        int covered = 0;
        for (int i = count - 1; i >= 0 && covered < nearFromEnd; --i) {
            if (!m_slots[size_t(i)].view) {
                if (covered < shownFromEnd || !marginBuilt) {
                    if (covered >= shownFromEnd) marginBuilt = true;
                    build(i, 0);
                } else {
                    morePending = true;
                }
            }
            covered += slotHeight(i, w);
        }
    }
    int y = 0;
    for (int i = 0; i < count; ++i) {
        Slot& slot = m_slots[size_t(i)];
        int h = slotHeight(i, w);
        if (!fromEnd && !slot.view) {
            const bool isNear = !near.isEmpty() && y + h >= near.top() && y <= near.bottom();
            const bool onScreen = isNear && y + h >= shown.top() && y <= shown.bottom();
            if (isNear && !onScreen && marginBuilt) morePending = true;
            if (isNear && (onScreen || !marginBuilt)) {
                if (!onScreen) marginBuilt = true;
                build(i, y);
                h = slotHeight(i, w); // measured now
            }
        } else if (slot.view) {
            slot.view->setGeometry(0, y, w, h);
        }
        y += h;
    }
    m_placing = false;
    if (!fresh.isEmpty()) placeBuiltPieces(fresh);
    if (morePending && !m_buildQueued) {
        m_buildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_buildQueued = false;
            place();
        });
    }
    if (y != m_lastHeight) {
        m_lastHeight = y;
        updateGeometry();
    }
}

void AiAnswerView::placeBuiltPieces(QList<int> built) {
    // Pieces are built as they come into view, from either end: they stand among the view's
    // children in the order of the text (a reader walks them so), each under the piece after it...
    std::sort(built.begin(), built.end());
    for (auto it = built.crbegin(); it != built.crend(); ++it) {
        QWidget* next = nullptr;
        for (size_t j = size_t(*it) + 1; j < m_slots.size() && !next; ++j)
            next = m_slots[j].view;
        if (next)
            m_slots[size_t(*it)].view->stackUnder(next);
        else
            m_slots[size_t(*it)].view->raise();
    }
    // ...and Tab reaches them where the answer stands, before what follows it (its buttons).
    for (int i : std::as_const(built))
        placeTabStopsInTreeOrder(m_slots[size_t(i)].view);
}

void AiAnswerView::watchAncestors() {
    for (const QPointer<QWidget>& w : std::as_const(m_watched))
        if (w) w->removeEventFilter(this);
    m_watched.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
        if (w->isWindow()) break;
    }
}

bool AiAnswerView::eventFilter(QObject* watched, QEvent* event) {
    // A scroll moves a row or the content of a scroll area: what is shown of this view changes.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (isVisible()) place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool AiAnswerView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A piece's height changed (a picture arrived, the type size changed).
        for (Slot& slot : m_slots)
            slot.heights.clear();
        place();
    }
    return QWidget::event(event);
}

void AiAnswerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void AiAnswerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchAncestors();
    place();
}

void AiAnswerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_estimates.clear();
        for (Slot& slot : m_slots)
            slot.heights.clear();
        m_measured = m_guessed = 0;
        place();
    }
}

} // namespace kv
