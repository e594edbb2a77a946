#pragma once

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

} // namespace kv
