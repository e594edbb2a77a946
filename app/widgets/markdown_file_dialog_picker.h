#pragma once

#include "platform/provider_container.h"
#include "services/markdown_import_service.h"

class QWidget;

namespace kv {

/// The native open-file dialog as the text import's picker.
class MarkdownFileDialogPicker : public MarkdownFilePicker {
public:
    explicit MarkdownFileDialogPicker(QWidget* parent = nullptr) : m_parent(parent) {}
    QCoro::Task<QList<PickedFile>> pickFiles(QString dialogTitle, QStringList extensions) override;

private:
    QWidget* m_parent;
};

/// The text import's picker: the native dialog; tests override it in their container.
inline const Provider<MarkdownFilePicker> markdownFilePickerProvider{
    "markdownFilePickerProvider",
    [](Ref&) -> std::unique_ptr<MarkdownFilePicker> { return std::make_unique<MarkdownFileDialogPicker>(); }};

} // namespace kv
