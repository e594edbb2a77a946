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
    /// Shown with nothing holding the focus (after onboarding): the workspace's content takes it.
    void showEvent(QShowEvent* event) override;

private:
    SlotLayout* m_layout;
};

} // namespace kv
