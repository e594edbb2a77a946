#pragma once

#include "plugins/markdown/core/pellum_block_commands.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kv {

/// The floating card of the slash menu: the commands matching the query, one highlighted. A child
/// frame of the editor, never a window; nothing in it takes the keyboard focus, so the caret stays
/// in the block while it is used.
class PellumSlashMenuCard : public QFrame {
    Q_OBJECT
public:
    struct Params {
        QList<PellumBlockCommandItem> items;
        int highlightedIndex = 0;
        AppStrings strings;
        std::function<void(PellumInsertAction)> onSelect;
        std::function<void()> onDismiss;
    };

    explicit PellumSlashMenuCard(QWidget* parent = nullptr);
    /// Shows `params` (rebuilds the rows; keeps the highlighted row in view).
    void setParams(Params params);
    const Params& params() const { return m_params; }

    static constexpr int kMaxWidth = 320;
    static constexpr int kMaxHeight = 260;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    /// Tells a reader which command is highlighted, when that changed since it was last told.
    void announceHighlight();
    Params m_params;
    QLabel* m_title;
    QWidget* m_close;
    QPointer<QWidget> m_current; ///< the highlighted row
    std::optional<PellumInsertAction> m_announced;
    QWidget* m_rowsHost;
    QVBoxLayout* m_rows;
    QScrollArea* m_scroll;
    QLabel* m_empty;
};

/// The commands grouped by section (three groups) on a bottom sheet over `anchor`'s window; the
/// chosen command, or none when the sheet is dismissed.
QCoro::Task<std::optional<PellumInsertAction>> showPellumInsertBlockSheet(QWidget* anchor,
                                                                          AppStrings strings);

/// The nine line kinds on a bottom sheet, `current` marked; the chosen kind, or none.
QCoro::Task<std::optional<MarkdownBlockKind>>
showPellumTurnIntoSheet(QWidget* anchor, MarkdownBlockKind current, AppStrings strings);

/// The name of a line kind as written in control keys ("pellum_turn_into_" + name).
QString markdownBlockKindName(MarkdownBlockKind kind);

} // namespace kv
