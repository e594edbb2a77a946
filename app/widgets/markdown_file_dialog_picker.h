#pragma once

#include "platform/provider_container.h"
#include "providers/workspace_provider.h"
#include "services/markdown_import_service.h"

class QWidget;

namespace kv {

/// The native open-file dialog as the text import's picker.
class MarkdownFileDialogPicker : public MarkdownFilePicker {
public:
    /// `folder`: where the dialog opens, asked as it opens (the notes folder); none: the dialog's
    /// own choice.
    explicit MarkdownFileDialogPicker(QWidget* parent = nullptr, std::function<QString()> folder = {})
        : m_parent(parent), m_folder(std::move(folder)) {}
    QCoro::Task<QList<PickedFile>> pickFiles(QString dialogTitle, QStringList extensions) override;

private:
    QWidget* m_parent;
    std::function<QString()> m_folder;
};

/// The text import's picker: the native dialog; tests override it in their container.
inline const Provider<MarkdownFilePicker> markdownFilePickerProvider{
    "markdownFilePickerProvider", [](Ref& ref) -> std::unique_ptr<MarkdownFilePicker> {
        return std::make_unique<MarkdownFileDialogPicker>(nullptr, fileDialogFolder(ref));
    }};

} // namespace kv
