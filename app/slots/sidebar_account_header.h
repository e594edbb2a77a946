#pragma once

#include <QAbstractButton>

class QLabel;

namespace kv {

class ProviderContainer;

/// The account tile at the top of the navigation card: sign-in and sync state; a tap opens the
/// account and sync dialog.
class SidebarAccountHeader : public QAbstractButton {
    Q_OBJECT
public:
    SidebarAccountHeader(ProviderContainer& container, QColor cardColor, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    /// The colour of the status dot (shown when signed in), which the subtitle shares: green
    /// while everything went through, orange while sync has not, grey while a passcode is missing.
    QColor statusColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    /// A theme switched while running: the texts and the badge's ring take the new colours.
    void changeEvent(QEvent*) override;

private:
    void refresh();
    void openDialog();
    ProviderContainer& m_container;
    QColor m_cardColor;
    QLabel* m_title;
    QLabel* m_subtitle;
};

} // namespace kv
