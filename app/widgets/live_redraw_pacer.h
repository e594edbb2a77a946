#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>

class QTimer;

namespace kv {

/// Paces the redraws of an answer that streams in: at most once a frame; while text pours in
/// faster than it is laid out, seldom enough that the stream itself keeps most of the time; and
/// while it arrives far faster than anyone reads (a reply that comes down all at once), only when
/// it slows down or a tenth of a second has gone by, so that such a reply is laid out once
/// instead of frame after frame on the way.
class LiveRedrawPacer : public QObject {
public:
    /// `size` tells how much text has arrived so far; `redraw` shows it.
    LiveRedrawPacer(std::function<qsizetype()> size, std::function<void()> redraw, QObject* parent);

    /// More text arrived: a redraw follows when the pace allows.
    void schedule();
    /// Whether a redraw is waiting.
    bool isPending() const;

    /// One frame at 60 Hz; text that follows a pause also waits one, so that its pace is known
    /// when it is drawn.
    static constexpr int kFrameMs = 16;
    /// Text arriving faster than this (characters per millisecond, a thousand times what a fast
    /// model writes) waits for the next frame.
    static constexpr qsizetype kBurstCharsPerMs = 1000;
    /// How long a burst holds the redraw back at most.
    static constexpr int kMostHeldMs = 100;

private:
    void tick();

    std::function<qsizetype()> m_size;
    std::function<void()> m_redraw;
    QTimer* m_timer;
    QElapsedTimer m_sinceRedraw;
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_waiting; ///< since the text not yet drawn began to wait
    qsizetype m_sizeAtTick = 0;
    qint64 m_costMs = 0; ///< how long the last redraw took
};

} // namespace kv
