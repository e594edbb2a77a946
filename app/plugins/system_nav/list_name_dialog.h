#pragma once

#include "models/view_filter.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;

/// The dialog behind every list-name question: a title, one field with a hint, and a cancel and a
/// confirm button. `validate` gets the trimmed text when the confirm button is pressed and answers
/// whether the dialog may close. Enter confirms nothing unless `onEnter` is given: it then gets
/// the trimmed text and answers whether the dialog may close. `selectAll` selects the initial text.
/// `closesOnClickBeside`: a click beside the dialog closes it with no change.
QCoro::Task<> runListNameDialog(QWidget* parent, QString objectName, QString title, QString hint,
                                QString initial, QString confirmText, QString cancelText,
                                std::function<bool(QString)> validate,
                                std::function<bool(QString)> onEnter = {}, bool selectAll = false,
                                bool closesOnClickBeside = false);

/// The task list's new-list dialog: a blank name closes it, the name of an active list is refused
/// with a message, any other name creates the list, which is then shown. A click beside it closes
/// it with no change, as it does the rename dialog.
void showAddListDialog(QWidget* parent, ProviderContainer& container);

/// The task list's rename dialog for `listId` (none: the default list, when `filter` is the
/// default list). "Save" stores a non-blank name and closes; Enter on a blank name stays open.
void showRenameListDialog(QWidget* parent, ProviderContainer& container, std::optional<QString> listId,
                          ViewFilter filter, QString currentName);

/// Archives a list, shows the default list when the list was shown, and offers an undo in a
/// message for three seconds.
QCoro::Task<> archiveListWithUndo(ProviderContainer& container, QString id, QString name);

} // namespace kv
