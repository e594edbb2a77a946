#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;

/// What this device holds of the data of the account it last synced with (the data owner) that
/// never reached that account: notes whose text was never agreed with it, and live tasks and lists
/// changed after its last full sync (all of them when it never completed one).
struct UnsentLocalData {
    QStringList notes; ///< note ids (paths without ".md")
    QStringList tasks; ///< titles
    QStringList lists; ///< names
    bool isEmpty() const { return notes.isEmpty() && tasks.isEmpty() && lists.isEmpty(); }
};

/// What the wipe of an account switch would delete that no account holds (the open note's
/// pending typing saved first). Failures of the stores reach the caller.
QCoro::Task<UnsentLocalData> unsentPreviousAccountData(ProviderContainer& container);

} // namespace kv
