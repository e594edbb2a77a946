#include "screens/font_settings_dialog.h"

#include "platform/dialogs.h"

namespace kv {

FontSettingsDialog::FontSettingsDialog(ProviderContainer& container, QWidget* parent) : QDialog(parent), m_container(container) {
    setObjectName("font_settings_dialog");
}

QCoro::Task<> FontSettingsDialog::present(ProviderContainer& container, QWidget* parent) {
    co_await showModalDialog(new FontSettingsDialog(container, parent));
}

} // namespace kv
