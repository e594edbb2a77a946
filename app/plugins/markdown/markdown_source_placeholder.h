/*
 * Declares a raw-text body built on one text field, with the calls a pane makes of its source
 * editor. It has no slash menu: `slashMatch` answers none and `resetSlashMenu` does nothing, as
 * does `setDark`.
 */
#pragma once

#include "core/app_strings.h"
#include "models/text_editing_value.h"
#include "plugins/markdown/core/pellum_block_commands.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QWidget>
#include <optional>

class QPlainTextEdit;
class QTextDocument;

namespace kv {

/// A plain raw-text body for the pane's source mode: one text field that hands every typed change
/// on. It answers the calls the pane makes of its source body.
class MarkdownSourcePlaceholder : public QWidget {
    Q_OBJECT
public:
    // Where the caret goes after a load: to the top, or to its old position cut to the new length.
    enum class CaretOnLoad { start, clamp };

    explicit MarkdownSourcePlaceholder(QWidget* parent = nullptr);

    void setStrings(const AppStrings& strings);
    void setDark(bool) {}
    void setLayoutFlags(bool compact, bool keyboardVisible);
    void setAttachmentStrip(QWidget* strip);

    QString text() const;
    TextEditingValue value() const;
    void loadText(const QString& text, CaretOnLoad caret = CaretOnLoad::clamp);
    void resetSlashMenu() {}
    void applyBodyEdit(const TextEditingValue& value);
    void toggleInlineStyle(const QString& placeholder, const QString& prefix, const QString& suffix);
    void convertCurrentLine(MarkdownBlockKind kind);
    void indentCurrentLine(bool outdent);
    MarkdownBlockKind currentLineKind() const;
    std::optional<SlashCommandMatch> slashMatch() const { return std::nullopt; }
    QTextDocument* undoDocument() const;
    QPlainTextEdit* field() const { return m_field; }
    void focusField();

signals:
    void bodyEdited(const QString& text);
    void insertActionRequested(kv::PellumInsertAction action,
                               std::optional<kv::SlashCommandMatch> replaceSlash);
    void turnIntoRequested();
    void insertBlockRequested();

private:
    // Leaves `m_loading` to the caller; without it the replacement would be reported as typing.
    void setValue(const TextEditingValue& value);
    QPlainTextEdit* m_field;
    // The strip added last, remembered so that the same one is not added twice.
    QWidget* m_strip = nullptr;
    // True while code changes the field, so that `textChanged` is not passed on.
    bool m_loading = false;
};

} // namespace kv
