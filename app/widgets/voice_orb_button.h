#pragma once

#include <QAbstractButton>

class QTimer;

namespace kv {

class BusySpinner;

/// The voice sheet's microphone orb: a 38-pixel circle, blue when idle, red with a pulsing glow
/// while listening (a stop mark inside), a turning spinner while busy. It tells a tap from a
/// press-and-hold (the platform's press-and-hold interval): a short press ends in `tapped`, a
/// longer one starts `holdStarted` and its release `holdEnded`. Space and Enter tap it.
class VoiceOrbButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Mode { idle, listening, busy };
    static constexpr int kDiameter = 38;

    explicit VoiceOrbButton(QWidget* parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    /// The glow's phase, 0..1 (the sheet's pulse animation drives it).
    void setGlow(double glow);
    double glow() const { return m_glow; }
    QSize sizeHint() const override;

signals:
    void tapped();
    void holdStarted();
    void holdEnded();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Mode m_mode = Mode::idle;
    double m_glow = 0;
    bool m_holding = false;
    QTimer* m_holdTimer;
    BusySpinner* m_spinner;
};

} // namespace kv
