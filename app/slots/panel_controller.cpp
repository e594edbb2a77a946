#include "panel_controller.h"

#include "platform/time_scale.h"
#include "slots/slot_layout_geometry.h"

#include <QSignalBlocker>
#include <QVariantAnimation>
#include <algorithm>

namespace kv {

PanelController::PanelController(const TimeScale* timeScale, QObject* parent)
    : QObject(parent), m_timeScale(timeScale) {
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { apply(v.toDouble()); });
}

void PanelController::apply(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v == m_value) return;
    m_value = v;
    emit valueChanged(v);
}

void PanelController::setValue(double v) {
    m_animation->stop();
    apply(v);
}

void PanelController::animateTo(double target) {
    target = std::clamp(target, 0.0, 1.0);
    m_animation->stop();
    const int ms =
        SlotLayoutGeometry::animationMs(target - m_value, m_timeScale ? m_timeScale->factor() : 1.0);
    if (ms <= 0 || target == m_value) {
        apply(target);
        return;
    }
    {
        // A finished animation stands at its end: setting the new end would jump the panel to it
        // (and the start back again) before the run begins, a whole open or close in one frame
        // that the focus of a drawer follows.
        const QSignalBlocker quiet(m_animation);
        m_animation->setStartValue(m_value);
        m_animation->setEndValue(target);
        m_animation->setDuration(ms);
    }
    m_animation->start();
}

bool PanelController::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void PanelController::stop() {
    m_animation->stop();
}

} // namespace kv
