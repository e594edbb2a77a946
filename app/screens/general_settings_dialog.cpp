#include "screens/general_settings_dialog.h"

#include "platform/dialogs.h"

namespace kv {

GeneralSettingsDialog::GeneralSettingsDialog(ProviderContainer& container, QWidget* parent) : QDialog(parent), m_container(container) {
    setObjectName("general_settings_dialog");
}

QCoro::Task<> GeneralSettingsDialog::present(ProviderContainer& container, QWidget* parent) {
    co_await showModalDialog(new GeneralSettingsDialog(container, parent));
}

} // namespace kv
