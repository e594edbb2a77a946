#pragma once

#include "platform/provider_container.h"
#include "services/ai_attachment_service.h"

class QWidget;

namespace kv {

/// The native open-file dialog as the AI chat attachments' picker.
class AttachmentFileDialogPicker : public AttachmentFilePicker {
public:
    explicit AttachmentFileDialogPicker(QWidget* parent = nullptr) : m_parent(parent) {}
    QCoro::Task<std::optional<PickedFile>> pickFile(Request request) override;

private:
    QWidget* m_parent;
};

/// The dialog a container's chat attachments are picked with: the native one; tests override it.
inline const Provider<AttachmentFilePicker> attachmentFilePickerProvider{
    "attachmentFilePickerProvider", [](Ref&) { return std::make_unique<AttachmentFileDialogPicker>(); }};

} // namespace kv
