#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "platform/provider_container.h"

namespace kv {

struct SyncState {
    bool isLoggedIn = false;
    bool hasPasscode = false;
    bool isSyncing = false;
    std::optional<QString> email;
};

struct SyncResult {
    bool success = false;
    QString message;
};

/// The account and sync state holder. Until cloud sync is built this holder is signed out and
/// never syncs; the operations complete with a failed result.
class SyncNotifier : public StateNotifier<SyncState> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;

    virtual QCoro::Task<SyncResult> syncNow(bool pullOnly = false);
    virtual QCoro::Task<SyncResult> syncPlugin(QString kind, bool pullOnly = false);

protected:
    using StateNotifier::setState;
};

inline const Provider<SyncNotifier> syncProvider{"syncProvider",
                                                 [](Ref&) { return std::make_unique<SyncNotifier>(); }};

} // namespace kv
