#pragma once

#include "core/app_strings.h"
#include "providers/markdown_provider.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

/// Asks what happens to a note's text that could not be saved before the note is left: save it
/// again, discard it, or stay (Escape and closing the dialog stay).
QCoro::Task<MarkdownNotifier::LeaveChoice> askUnsavedNote(QWidget* parent, AppStrings strings,
                                                          QString fileName);

} // namespace kv
