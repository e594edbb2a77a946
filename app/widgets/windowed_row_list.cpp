#include "widgets/windowed_row_list.h"

#include "platform/focus_scope.h"

#include <QEasingCurve>
#include <QPainter>
#include <QEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace kv {

namespace {
/// How far beyond the view rows are built, in pixels.
constexpr int kMargin = 400;
} // namespace

namespace {

/// A rounded frame in the highlight colour over the whole list; lets every event through.
class FocusFrame : public QWidget {
public:
    explicit FocusFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};

} // namespace

WindowedRowList::WindowedRowList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    viewport()->setAutoFillBackground(false);
    m_focusFrame = new FocusFrame(this);
}

void WindowedRowList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_focusFrame->setGeometry(rect());
    m_focusFrame->show();
    m_focusFrame->raise();
}

void WindowedRowList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_focusFrame->hide();
}

WindowedRowList::~WindowedRowList() = default;

void WindowedRowList::setRowMargins(int left, int top, int right, int spacing) {
    m_left = left, m_top = top, m_right = right, m_spacing = spacing;
    invalidateAll();
}

void WindowedRowList::setRowCount(int count) {
    count = std::max(0, count);
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key() >= count) {
            it.value()->deleteLater();
            it.value()->hide();
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    m_heights.resize(count, -1);
    m_known.resize(count, -1);
    for (int i = 0; i < count; ++i)
        if (m_heights[i] == 0 && !m_live.contains(i)) m_heights[i] = -1;
    layoutRows();
}

void WindowedRowList::invalidate(int index) {
    if (index < 0 || index >= m_heights.size()) return;
    m_heights[index] = -1;
    if (QWidget* w = m_live.take(index)) {
        w->hide();
        w->deleteLater();
    }
}

void WindowedRowList::remeasure(int index) {
    if (index >= 0 && index < m_heights.size()) m_heights[index] = -1;
}

void WindowedRowList::invalidateAll() {
    for (QWidget* w : std::as_const(m_live)) {
        w->hide();
        w->deleteLater();
    }
    m_live.clear();
    m_heights.fill(-1);
}

void WindowedRowList::relayout() { layoutRows(); }

int WindowedRowList::rowWidth() const {
    // The scroll bar takes its room from the right margin (all of it when the margin is
    // narrower), whether it shows or not: rows keep their width, and are not laid out again, when
    // the list grows past the view and the bar appears.
    const int bar = verticalScrollBar()->sizeHint().width();
    return std::max(1, contentsRect().width() - m_left - std::max(m_right, bar));
}

QWidget* WindowedRowList::buildRow(int index) {
    QWidget* w = m_factory ? m_factory(index, viewport()) : nullptr;
    if (w) {
        w->setParent(viewport());
        w->installEventFilter(this);
        m_built << w;
    }
    return w;
}

void WindowedRowList::placeBuiltRows() {
    if (m_built.isEmpty()) return;
    const QList<QPointer<QWidget>> built = std::exchange(m_built, {});
    QList<int> rows = m_live.keys();
    std::sort(rows.begin(), rows.end());
    QList<QWidget*> fresh;
    for (int i : std::as_const(rows))
        if (built.contains(m_live[i])) fresh << m_live[i];
    if (fresh.isEmpty()) return;
    // Rows are built as they come into view, the end first: the viewport holds them in the list's
    // order (a reader walks its children so), from the last up, each under the row after it...
    for (qsizetype k = rows.size() - 1; k >= 0; --k) {
        QWidget* row = m_live[rows[k]];
        if (!fresh.contains(row)) continue;
        if (k + 1 < rows.size())
            row->stackUnder(m_live[rows[k + 1]]);
        else
            row->raise();
    }
    // ...and Tab walks them in that order, each new row's controls after those of the row above.
    for (QWidget* row : std::as_const(fresh))
        placeTabStopsInTreeOrder(row);
}

int WindowedRowList::measure(QWidget* w, int width) {
    return std::max(0, w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height());
}

int WindowedRowList::heightOf(int index) const {
    if (m_heights[index] >= 0) return m_heights[index];
    if (m_known[index] >= 0) return m_known[index];
    // The width of the pass (`layoutRows` sets it first), not asked of the scroll bar per row.
    return m_estimate ? m_estimate(index, m_measuredWidth > 0 ? m_measuredWidth : rowWidth()) : 60;
}

void WindowedRowList::updateScrollRange() {
    int total = m_top;
    for (int i = 0; i < m_heights.size(); ++i) total += heightOf(i) + (i + 1 < m_heights.size() ? m_spacing : 0);
    total += m_top;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void WindowedRowList::layoutRows() {
    if (m_laying) return;
    m_laying = true;
    const int width = rowWidth();
    if (width != m_measuredWidth) {
        // Heights measured at another width mean nothing now; the widgets stay and are measured again.
        m_measuredWidth = width;
        m_heights.fill(-1);
        m_known.fill(-1);
    }
    // A row that has its widget is measured rather than guessed: a tall row whose height was
    // reset (its content grew) would otherwise seem shorter, be taken for out of view, dropped
    // and built again, and the range would shrink under the view.
    for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
        if (m_heights[it.key()] < 0) m_heights[it.key()] = measure(it.value(), width);
    QScrollBar* bar = verticalScrollBar();
    const bool follows = m_keepsToEnd && m_keepsToEnd();
    bool keepToEnd = follows && bar->value() >= bar->maximum() - 4;
    if (follows && m_toEnd && m_toEnd->state() == QAbstractAnimation::Running) {
        updateScrollRange();
        if (bar->maximum() != m_toEnd->endValue().toInt()) {
            // Rows grew while the list scrolls to its end (an answer streams in): the scroll
            // would pass through rows that are about to move away; the list goes to the end now.
            QPropertyAnimation* animation = std::exchange(m_toEnd, nullptr);
            animation->stop();
            if (auto finished = std::exchange(m_toEndFinished, {})) finished();
            keepToEnd = true;
        }
    }
    if (keepToEnd) {
        // The rows that fill the view from the end are built and measured first: the end is then
        // known before any row is placed, and a guess for a long row never places the view where
        // the rows are not.
        int covered = 0;
        const int needed = viewport()->height() + kMargin;
        for (int i = int(m_heights.size()) - 1; i >= 0 && covered < needed; --i) {
            QWidget* w = m_live.value(i, nullptr);
            if (!w && (w = buildRow(i))) m_live.insert(i, w);
            if (w && m_heights[i] < 0) m_heights[i] = measure(w, width);
            covered += heightOf(i) + m_spacing;
        }
    }
    // Rows that went away (a finished turn's live row) shorten the list: the view is placed
    // within the new range before it decides which rows are near, or the rows at the new end
    // would seem out of view, be dropped and be built again.
    updateScrollRange();
    if (keepToEnd) bar->setValue(bar->maximum());
    const int viewTop = verticalScrollBar()->value();
    const int viewBottom = viewTop + viewport()->height();
    QHash<int, QWidget*> keep;
    int y = m_top;
    for (int i = 0; i < m_heights.size(); ++i) {
        const int estimate = heightOf(i);
        const bool near = y + estimate >= viewTop - kMargin && y <= viewBottom + kMargin;
        if (near) {
            QWidget* w = m_live.take(i);
            if (!w) w = buildRow(i);
            if (w) {
                if (m_heights[i] < 0) m_heights[i] = measure(w, width);
                w->setGeometry(m_left, y - viewTop, width, m_heights[i]);
                if (w->isHidden()) {
                    w->show();
                    // A row that lays out what it shows only once shown (a long answer builds the
                    // pieces on screen) may have a new height now: placed at it in this pass, the
                    // rows below follow before anything is painted.
                    if (const int shown = measure(w, width); shown != m_heights[i]) {
                        m_heights[i] = shown;
                        w->setGeometry(m_left, y - viewTop, width, shown);
                    }
                }
                keep.insert(i, w);
            }
        }
        y += heightOf(i) + m_spacing;
        // Nothing below the margin needs a widget; the rest only adds up.
    }
    for (QWidget* w : std::as_const(m_live)) {
        w->hide();
        w->deleteLater();
    }
    m_live = std::move(keep);
    placeBuiltRows();
    for (int i = 0; i < m_heights.size(); ++i)
        if (m_heights[i] >= 0) m_known[i] = m_heights[i];
    updateScrollRange();
    m_laying = false;
    // A row measured again while placed moved the end: one more pass places the rows for it.
    if (keepToEnd && bar->value() != bar->maximum()) bar->setValue(bar->maximum());
}

void WindowedRowList::scrollToEnd() {
    layoutRows();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    layoutRows();
    // Rows measured on the way down may change the end once more.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void WindowedRowList::animateToEnd(int ms, std::function<void()> finished) {
    relayout();
    QScrollBar* bar = verticalScrollBar();
    if (ms == 0 || bar->value() >= bar->maximum()) {
        scrollToEnd();
        return;
    }
    if (m_toEnd) m_toEnd->stop();
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(bar->maximum());
    m_toEnd = animation;
    m_toEndFinished = std::move(finished);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        m_toEnd = nullptr;
        if (auto finished = std::exchange(m_toEndFinished, {})) finished();
        scrollToEnd();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool WindowedRowList::isAtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void WindowedRowList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_focusFrame->setGeometry(rect());
    layoutRows();
}

void WindowedRowList::scrollContentsBy(int, int) { layoutRows(); }

bool WindowedRowList::viewportEvent(QEvent* event) { return QAbstractScrollArea::viewportEvent(event); }

bool WindowedRowList::eventFilter(QObject* watched, QEvent* event) {
    // A row whose content grows (a section expanded, a picture loaded) is measured again.
    if (event->type() == QEvent::LayoutRequest && !m_laying) {
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
            if (it.value() == watched) {
                m_heights[it.key()] = -1;
                QTimer::singleShot(0, this, [this] { layoutRows(); });
                break;
            }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace kv
