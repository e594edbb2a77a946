#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;

/// The release notes: one card per release, newest first.
class ChangelogDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangelogDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

private:
    ProviderContainer& m_container;
};

} // namespace kv
