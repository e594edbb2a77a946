#pragma once

#include <QDialog>

namespace kv {

class ProviderContainer;

/// The extension hub's dialog, opened on the tab `initialTab` (0 is the first). Until the hub is
/// built it is an empty frame with its title and a close button.
class StorefrontDialog : public QDialog {
    Q_OBJECT
public:
    StorefrontDialog(ProviderContainer& container, int initialTab, QWidget* parent = nullptr);
    int currentTab() const { return m_tab; }

private:
    int m_tab;
};

/// Opens the extension hub on `initialTab` as a modal dialog over a black barrier at 60 % opacity
/// covering `context`'s window; the barrier goes when the dialog closes. Returns the dialog.
StorefrontDialog* showStorefrontDialog(ProviderContainer& container, QWidget* context, int initialTab = 0);

} // namespace kv
