#include "widgets/ai_answer_view.h"

#include "utils/answer_pieces.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <cmath>

namespace kv {

namespace {
/// How far above and below what is shown pieces are built, in pixels.
constexpr int kMargin = 600;
} // namespace

AiAnswerView::AiAnswerView(KalmoMarkdownView::Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_pieces(std::make_unique<AnswerPieces>()) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QString first = std::exchange(m_params.content, QString());
    append(first);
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
        append(QStringView(text).mid(shown.size()));
        return;
    }
    for (Slot& slot : m_slots)
        delete slot.view;
    m_slots.clear();
    m_pieces->clear();
    append(text);
}

void AiAnswerView::append(QStringView more) {
    if (more.isEmpty() && !m_slots.empty()) return;
    piecesChanged(m_pieces->append(more));
}

void AiAnswerView::piecesChanged(int from) {
    const int count = pieceCount();
    for (int i = from; i < int(m_slots.size()); ++i) {
        Slot& slot = m_slots[size_t(i)];
        slot.height = -1;
        slot.estimate = -1;
        if (slot.view && i < count) {
            KalmoMarkdownView::Params params = slot.view->params();
            params.content = m_pieces->source(i);
            if (params.content != slot.view->params().content) slot.view->setParams(std::move(params));
        }
    }
    m_slots.resize(size_t(count));
    place();
}

int AiAnswerView::estimateOf(int i, int width) const {
    Slot& slot = m_slots[size_t(i)];
    if (slot.estimate < 0) {
        // Lines of average characters (wide ones twice as wide) at the body's line height, and a
        // paragraph's gap for each blank line.
        const QFontMetrics metrics(font());
        const double perLine = std::max(1.0, double(width) / std::max(1, metrics.averageCharWidth()));
        const AnswerPieces::Piece& piece = m_pieces->pieces()[i];
        const QString& text = m_pieces->text();
        double lines = 0;
        double run = 0;
        int gaps = 0;
        for (qsizetype k = piece.begin; k < piece.end; ++k) {
            const char16_t c = text[k].unicode();
            if (c == u'\n') {
                if (run == 0) ++gaps;
                lines += std::max(1.0, std::ceil(run / perLine));
                run = 0;
            } else {
                run += c >= 0x2E80 ? 2 : 1;
            }
        }
        if (run > 0) lines += std::ceil(run / perLine);
        slot.estimate = int(std::lround((lines * 1.5 + gaps * 0.6) * metrics.lineSpacing())) + 1;
    }
    const double ratio = m_guessed > 0 ? m_measured / m_guessed : 1.0;
    return std::max(1, int(std::lround(slot.estimate * ratio)));
}

int AiAnswerView::slotHeight(int i, int width) const {
    Slot& slot = m_slots[size_t(i)];
    if (!slot.view) return estimateOf(i, width);
    if (slot.height < 0) slot.height = std::max(0, slot.view->heightForWidth(width));
    return slot.height;
}

int AiAnswerView::heightForWidth(int width) const {
    if (width != m_width) {
        m_width = width;
        for (Slot& slot : m_slots)
            slot.height = slot.estimate = -1;
    }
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
    QRect shown = rect();
    QPoint offset;
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    return shown;
}

void AiAnswerView::place() {
    if (m_placing || m_slots.empty()) return;
    m_placing = true;
    const int w = std::max(1, width());
    if (w != m_width) heightForWidth(w);
    const QRect shown = shownRect();
    const QRect near = shown.isEmpty() ? QRect() : shown.adjusted(0, -kMargin, 0, kMargin);
    int y = 0;
    for (int i = 0; i < int(m_slots.size()); ++i) {
        Slot& slot = m_slots[size_t(i)];
        int h = slotHeight(i, w);
        if (!slot.view && !near.isEmpty() && y + h >= near.top() && y <= near.bottom()) {
            KalmoMarkdownView::Params params = m_params;
            params.content = m_pieces->source(i);
            slot.view = new KalmoMarkdownView(std::move(params), this);
            const int guessed = slot.estimate;
            h = slotHeight(i, w);
            // The last piece still grows: its guess says little about the others.
            if (i + 1 < int(m_slots.size())) {
                m_guessed += guessed;
                m_measured += h;
            }
            slot.view->show();
        }
        if (slot.view) slot.view->setGeometry(0, y, w, h);
        y += h;
    }
    m_placing = false;
    if (y != m_lastHeight) {
        m_lastHeight = y;
        updateGeometry();
    }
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
            slot.height = -1;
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
        m_width = -1;
        m_measured = m_guessed = 0;
        place();
    }
}

} // namespace kv
