#pragma once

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

} // namespace kv
