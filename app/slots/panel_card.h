#pragma once

#include <QWidget>
#include <functional>

class QToolButton;

namespace kv {

class ProviderContainer;
class SlotContainer;

/// The card holding a side panel, docked or as a drawer. The left card starts with the account
/// tile, the Settings button and (on wide windows) the pin button above the navigation slot; the
/// right card holds the inspector slot with the pin button as its trailing button.
class PanelCard : public QWidget {
    Q_OBJECT
public:
    PanelCard(ProviderContainer& container, bool isLeft, std::function<void()> onSettings,
              std::function<void()> onPin, QWidget* parent = nullptr);

    /// Docked cards have square corners; drawer cards round their inner corners.
    void setDocked(bool docked);
    /// The pin button exists on wide windows only.
    void setWide(bool wide);
    void setPinned(bool pinned);
    SlotContainer* slotContainer() const { return m_slot; }
    QToolButton* pinButton() const { return m_pin; }
    bool isDark() const;

protected:
    void paintEvent(QPaintEvent*) override;
    /// A theme switched while running: the buttons' icons take the new colours.
    void changeEvent(QEvent*) override;

private:
    void retranslate();
    ProviderContainer& m_container;
    bool m_isLeft;
    bool m_docked = false;
    bool m_wide = false;
    bool m_pinned = false;
    QToolButton* m_pin;
    QToolButton* m_settings = nullptr;
    SlotContainer* m_slot;
};

} // namespace kv
