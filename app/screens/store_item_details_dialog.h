#pragma once

#include "core/store_plugin_item.h"

#include <QDialog>
#include <QPointer>

class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The details of one catalogue entry: its head, the add or the added and remove actions, its long
/// text, highlights, permissions and memory estimate. Follows installs and removals made anywhere
/// and the language.
class StoreItemDetailsDialog : public QDialog {
    Q_OBJECT
public:
    /// `hub` is where an installation started here reports its success.
    StoreItemDetailsDialog(ProviderContainer& container, StorePluginItem item, QWidget* hub, QWidget* parent = nullptr);
    const StorePluginItem& item() const { return m_item; }

private:
    void rebuild();

    ProviderContainer& m_container;
    StorePluginItem m_item;
    QPointer<QWidget> m_hub;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

/// Opens the details of `item` over `hub`'s window; the dialog deletes itself when closed.
StoreItemDetailsDialog* showStoreItemDetails(ProviderContainer& container, QWidget* hub, const StorePluginItem& item);

} // namespace kv
