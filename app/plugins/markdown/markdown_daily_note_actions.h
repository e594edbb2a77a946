#pragma once

#include "core/app_strings.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;
struct MarkdownHomeDecor;

/// Opens today's daily note, creating it in the diary folder with its title line when missing.
QCoro::Task<> openDailyNote(ProviderContainer& container);

/// The dialog that renames the home's daily-note button (at most 30 characters; empty restores the
/// default). Save and Enter apply the trimmed text to `decor` and hand it to the decoration store.
QCoro::Task<> showEditDailyNoteButtonDialog(QWidget* context, ProviderContainer& container,
                                            MarkdownHomeDecor decor);

/// Writes today's completed tasks and their one-line summary into today's daily note, replacing an
/// earlier archive section, opens the note and confirms with a snack bar while `context` lives.
QCoro::Task<> archiveTodayTasksToNote(QWidget* context, ProviderContainer& container, AppStrings strings);

} // namespace kv
