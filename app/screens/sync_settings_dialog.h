#pragma once

#include <QDialog>

namespace kv {

class ProviderContainer;

/// The account and sync dialog. Until cloud sync is built it only offers to close.
class SyncSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SyncSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace kv
