#pragma once

#include <QAbstractButton>
#include <functional>

namespace kv {

class ProviderContainer;

/// The 34 px round avatar at the left of the header: the account's initial on an indigo-to-violet
/// gradient with a status dot when signed in (green, grey while the passcode is missing), a person
/// icon on grey otherwise. A tap toggles the navigation panel; without a toggle action it does
/// nothing.
class HeaderAvatarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HeaderAvatarButton(ProviderContainer& container, QWidget* parent = nullptr);
    void setToggle(std::function<void()> toggle) { m_toggle = std::move(toggle); }
    bool hasToggle() const { return bool(m_toggle); }
    void setPanelOpen(bool open);
    /// The letter shown, or empty when signed out.
    QString letter() const;
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    ProviderContainer& m_container;
    std::function<void()> m_toggle;
    bool m_open = false;
};

} // namespace kv
