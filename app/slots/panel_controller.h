#pragma once

#include <QObject>

class QVariantAnimation;

namespace kv {

class TimeScale;

/// How far one side panel is open, 0..1: the single source of truth for its position. Animations
/// run on the ease-out-cubic curve over 240 ms, shortened in proportion to the distance left.
class PanelController : public QObject {
    Q_OBJECT
public:
    /// Animations run at `timeScale` (none: real time).
    explicit PanelController(const TimeScale* timeScale = nullptr, QObject* parent = nullptr);

    double value() const { return m_value; }
    /// Jumps to `v` (clamped), stopping any animation.
    void setValue(double v);
    /// Animates to `target`; a zero duration (time scale 0) lands at once.
    void animateTo(double target);
    bool isAnimating() const;
    void stop();

signals:
    void valueChanged(double value);

private:
    void apply(double v);
    double m_value = 0;
    QVariantAnimation* m_animation = nullptr;
    const TimeScale* m_timeScale = nullptr;
};

} // namespace kv
