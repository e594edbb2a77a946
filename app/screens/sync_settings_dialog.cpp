#include "sync_settings_dialog.h"

#include "platform/provider_container.h"
#include "providers/strings_provider.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

SyncSettingsDialog::SyncSettingsDialog(ProviderContainer& container, QWidget* parent) : QDialog(parent) {
    setObjectName("sync_settings_dialog");
    setMinimumSize(420, 320);
    const AppStrings texts = container.read(stringsProvider).value();
    auto lay = new QVBoxLayout(this);
    lay->addStretch(1);
    auto box = new QDialogButtonBox(this);
    box->addButton(texts.close(), QDialogButtonBox::RejectRole)->setObjectName("sync_settings_close");
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(box);
}

} // namespace kv
