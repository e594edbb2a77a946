#include "screens/changelog_dialog.h"

#include "platform/dialogs.h"

namespace kv {

ChangelogDialog::ChangelogDialog(ProviderContainer& container, QWidget* parent) : QDialog(parent), m_container(container) {
    setObjectName("changelog_dialog");
}

QCoro::Task<> ChangelogDialog::present(ProviderContainer& container, QWidget* parent) {
    co_await showModalDialog(new ChangelogDialog(container, parent));
}

} // namespace kv
