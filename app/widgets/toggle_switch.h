#pragma once

#include <QAbstractButton>

namespace kv {

/// An on/off switch: a rounded track with a round thumb, checkable, toggled by a click or the
/// space key. The track takes the palette's highlight colour when on; a disabled switch is drawn
/// faded and ignores input.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace kv
