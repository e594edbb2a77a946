#pragma once

#include <QWidget>
#include <functional>

class QTimer;
class QToolButton;
class QPushButton;

namespace kv {

class ProviderContainer;

/// The floating AI dock bar at the bottom of the slot layout: an optional navigation toggle, the
/// microphone (tap, or press and hold), the "Ask AI" pill and an optional inspector toggle. It
/// calls the actions it is given and nothing else of the layout.
class PellumAiBottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kHeight = 52;
    /// How long the microphone must be held for a press-and-hold.
    static constexpr int kHoldMs = 400;

    struct Actions {
        std::function<void()> micTap, micHoldStart, micHoldEnd, askAi, toggleNavigation, toggleInspector;
    };

    PellumAiBottomBar(ProviderContainer& container, Actions actions, QWidget* parent = nullptr);

    /// Which toggles show and whether each panel is open (icon and tooltip follow).
    void setPanels(bool showNavigation, bool showInspector, bool navigationOpen, bool inspectorOpen);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    ProviderContainer& m_container;
    Actions m_actions;
    QToolButton* m_navToggle;
    QToolButton* m_mic;
    QPushButton* m_askAi;
    QToolButton* m_inspectorToggle;
    QTimer* m_holdTimer;
    bool m_holding = false;
    bool m_navOpen = false;
    bool m_inspectorOpen = false;
};

} // namespace kv
