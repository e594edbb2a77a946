#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLineEdit;
class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// Edits the quick prompts of the agent workspace: a working copy of the list, stored only on
/// Save through the prompts' holder; Cancel, the close button and Escape discard it.
class AICustomPromptsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AICustomPromptsDialog(ProviderContainer& container, QWidget* parent = nullptr);
    ~AICustomPromptsDialog() override;

    /// The rows' texts as typed.
    QStringList rowTexts() const;
    int rowCount() const { return int(m_rows.size()); }
    QLineEdit* rowField(int index) const;

private:
    void addRow(const QString& text);
    void removeRow(int index);
    void setRows(const QStringList& texts);
    void refreshRows();
    void save();

    ProviderContainer& m_container;
    bool m_isZh = true;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QWidget*> m_rows;
    QWidget* m_close = nullptr; ///< the title row's ×: the Tab stop before the first row
    QWidget* m_add = nullptr;   ///< "add": the Tab stop after the last row
    bool m_saving = false;
};

} // namespace kv
