/*
 * Delays redraws of a growing text with a single-shot timer. schedule() starts the timer unless it
 * is already running. tick() measures how fast text arrived, then waits another frame or redraws,
 * and notes the cost that spaces out the next redraw.
 */
#include "widgets/live_redraw_pacer.h"

#include <QTimer>
#include <algorithm>

namespace kv {

LiveRedrawPacer::LiveRedrawPacer(std::function<qsizetype()> size, std::function<void()> redraw, QObject* parent)
    : QObject(parent), m_size(std::move(size)), m_redraw(std::move(redraw)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LiveRedrawPacer::tick);
    m_sinceRedraw.start();
    m_sinceTick.start();
    m_waiting.start();
}

void LiveRedrawPacer::schedule() {
    if (m_timer->isActive()) return;
    const qsizetype size = m_size();
    if (m_sizeAtTick > size) m_sizeAtTick = 0; // another answer began
    // A redraw that took 40 ms makes the interval 120 ms, so drawing fills about a third of the
    // time; one of 2 ms leaves it at 16.
    const qint64 interval = std::max<qint64>(kFrameMs, 3 * m_costMs);
    const qint64 wait = interval - m_sinceRedraw.elapsed();
    if (wait < kFrameMs) {
        // The first text after a pause waits a frame, its pace measured from here (what arrived
        // before the pause says nothing of it).
        m_sizeAtTick = size;
        m_sinceTick.restart();
    }
    m_waiting.restart();
    m_timer->start(int(std::max<qint64>(kFrameMs, wait)));
}

bool LiveRedrawPacer::isPending() const { return m_timer->isActive(); }

void LiveRedrawPacer::tick() {
    const qsizetype size = m_size();
    const qsizetype gained = size - std::min(m_sizeAtTick, size);
    // At least 1, so that the burst limit below never becomes zero.
    const qint64 since = std::max<qint64>(1, m_sinceTick.restart());
    m_sizeAtTick = size;
    if (gained > kBurstCharsPerMs * since && m_waiting.elapsed() < kMostHeldMs) {
        m_timer->start(kFrameMs);
        return;
    }
    m_sinceRedraw.restart();
    m_redraw();
    m_costMs = m_sinceRedraw.elapsed();
}

} // namespace kv
