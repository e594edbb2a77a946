#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class PellumBlockEditorState;

/// Opens the action menu of block `index` on a bottom sheet over `anchor`'s window and carries out
/// the chosen action (turn into, duplicate, move up or down, select, copy its markdown, delete).
/// Nothing happens for an index outside the list, or when the editor is gone once the sheet closes.
QCoro::Task<> showPellumBlockActionMenu(QWidget* anchor, PellumBlockEditorState* state, int index);

/// Opens the insert sheet for the row of block `index`: kinds the editor builds itself are inserted
/// directly below that block; the others go to the host with that block focused.
QCoro::Task<> insertPellumBlockBelowViaSheet(QWidget* anchor, PellumBlockEditorState* state, int index);

/// Opens the caption dialog of image block `index` (its caption filled in); "Save" or Enter stores
/// the text, trimmed, as one undo step (an empty caption hides the caption line); "Cancel" or
/// Escape changes nothing. Nothing happens when the editor is gone once the dialog closes.
QCoro::Task<> editPellumImageCaption(QWidget* anchor, PellumBlockEditorState* state, int index);

} // namespace kv
