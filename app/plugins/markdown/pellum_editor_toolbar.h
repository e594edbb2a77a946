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
/// row); an optional hide-keyboard button stands at the right end. A click never takes the keyboard
/// from the editor, so the caret and selection stay where they were. By keys the bar follows its
/// editor in the Tab order: Tab and Shift+Tab walk the buttons, Shift+Tab from the first one (or
/// Ctrl+Shift+Tab from any) goes back into the editor, and an edit pressed by keys hands the keyboard
/// back to the editor; a button that opens a sheet or dialog gets it back into the editor as well.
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

    /// The editor the bar serves: its buttons follow it in the Tab order and the keyboard goes back
    /// into it (where its caret was) from the bar.
    void setEditor(QWidget* editor);
    /// Gives the keyboard back to the editor: to the control in it that last had the keyboard when
    /// that is still shown, else to where entering it puts the caret.
    void returnKeyboardToEditor(Qt::FocusReason reason = Qt::OtherFocusReason);

    static constexpr int kCrossFadeMs = 160;
    static constexpr int kTooltipDelayMs = 450;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    friend class ToolbarActionButton;
    void rebuild();
    void placeAfterEditor();
    /// After `button`'s action ran from the keyboard: an edit gives the keyboard back to the
    /// editor; an action that moved it out of the bar and the editor (a sheet, a dialog) gets it
    /// back into the editor when the keyboard returns to the button.
    void afterKeyboardTap(ToolbarActionButton* button, bool edit);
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
    QPointer<QWidget> m_editor;
    QPointer<ToolbarActionButton> m_handsBack; ///< opened a sheet or dialog from the keyboard
};

} // namespace kv
