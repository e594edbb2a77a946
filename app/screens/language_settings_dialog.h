#pragma once

#include <QDialog>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// The language dialog: "system", "zh" and "en" in a 320-pixel column; the current one is bold,
/// marked and faintly highlighted. Choosing one (the current one too) sets it and closes; "Close"
/// closes without a change. It has no state of its own and follows the language and the theme
/// while open.
class LanguageSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LanguageSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);

    /// Opens the dialog modally over `parent` and completes when it closes.
    static QCoro::Task<> present(ProviderContainer& container, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void choose(const QString& code);

    ProviderContainer& m_container;
    QLabel* m_titleIcon = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_choices = nullptr;
    QPushButton* m_close = nullptr;
    bool m_rebuilding = false;
};

} // namespace kv
