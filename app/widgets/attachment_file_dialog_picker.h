#pragma once

#include "platform/provider_container.h"
#include "providers/workspace_provider.h"
#include "services/ai_attachment_service.h"

class QWidget;

namespace kv {

/// The native open-file dialog as the AI chat attachments' picker.
class AttachmentFileDialogPicker : public AttachmentFilePicker {
public:
    /// `folder`: where the dialog opens, asked as it opens (the notes folder); none: the dialog's
    /// own choice.
    explicit AttachmentFileDialogPicker(QWidget* parent = nullptr, std::function<QString()> folder = {})
        : m_parent(parent), m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile(Request request) override;

private:
    QWidget* m_parent;
    std::function<QString()> m_folder;
};

/// The dialog a container's chat attachments are picked with: the native one; tests override it.
inline const Provider<AttachmentFilePicker> attachmentFilePickerProvider{
    "attachmentFilePickerProvider",
    [](Ref& ref) { return std::make_unique<AttachmentFileDialogPicker>(nullptr, fileDialogFolder(ref)); }};

} // namespace kv
