#pragma once

#include "core/app_strings.h"

#include <QFrame>
#include <QPointer>
#include <functional>

class QTextDocument;
class QScrollArea;
class QHBoxLayout;

namespace kv {

template <class V> class ValueNotifier;
class ToolbarActionButton;

/// The formatting bar under the note editor. It owns no editing logic: every button calls a
/// callback of its host. Two rows replace each other in place (the primary row and the text-style
/// row); an optional hide-keyboard button stands at the right end. Nothing in the bar ever takes
/// the keyboard focus, so pressing a button leaves the editor's caret and selection where they were.
class PellumEditorToolbar : public QFrame {
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    struct Params {
        AppStrings strings = AppStrings::english();
        /// Source mode: the field's document; its undo stack enables and performs undo and redo.
        QPointer<QTextDocument> undoController;
        /// Block mode: the two flags (not owned) and the two commands.
        ValueNotifier<bool>* canUndo = nullptr;
        ValueNotifier<bool>* canRedo = nullptr;
        Callback onUndo;
        Callback onRedo;
        bool showHideKeyboard = false;
        bool floating = false;
        Callback onAskAi, onInsertBlock, onVoiceNote, onInsertImage, onTurnInto, onIndent, onOutdent,
            onHideKeyboard, onBold, onItalic, onStrikethrough, onInlineCode, onHeading1, onHeading2,
            onHeading3, onLink, onTodo;
    };

    explicit PellumEditorToolbar(Params params, QWidget* parent = nullptr);
    ~PellumEditorToolbar() override;

    /// Rebuilds the bar with new callbacks or flags; the row that is shown stays shown.
    void setParams(Params params);
    const Params& params() const { return m_params; }

    bool styleRowShown() const { return m_styleRow; }

    static constexpr int kCrossFadeMs = 160;
    static constexpr int kTooltipDelayMs = 450;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void setStyleRow(bool shown);
    void refreshUndoButtons();

    Params m_params;
    bool m_styleRow = false;
    QHBoxLayout* m_outer = nullptr;
    QWidget* m_rowsHost = nullptr;
    QScrollArea* m_primary = nullptr;
    QScrollArea* m_style = nullptr;
    QWidget* m_hideGroup = nullptr;
    ToolbarActionButton* m_undo = nullptr;
    ToolbarActionButton* m_redo = nullptr;
    QList<QMetaObject::Connection> m_undoConnections;
};

} // namespace kv
