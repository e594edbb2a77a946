#pragma once

#include <QWidget>

namespace kv {

class ProviderContainer;
class SlotLayout;

/// The home screen: the slot layout and nothing else.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);
    SlotLayout* slotLayout() const { return m_layout; }

protected:
    /// Shown with nothing the person can see holding the focus (at start, after onboarding): the
    /// workspace's content takes it, also when the window is first activated after that.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settleFocus();

    SlotLayout* m_layout;
    bool m_watchingActivation = false;
};

} // namespace kv
