#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;

/// The font settings dialog: text size, font family and accent colour, with a live preview. Every choice
/// applies and stores at once.
class FontSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FontSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

private:
    ProviderContainer& m_container;
};

} // namespace kv
