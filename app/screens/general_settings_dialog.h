#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;

/// The general settings dialog: theme mode, task density, layout switches, task list order, swipe sensitivity
/// and the version. Every control applies and stores at once; there is no Save step.
class GeneralSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit GeneralSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

private:
    ProviderContainer& m_container;
};

} // namespace kv
