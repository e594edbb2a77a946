#pragma once

#include "platform/provider_container.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// A note as sync sees it, and the notes store's deletion record (`isDeleted` true): the id is the
/// note's path below the notes root with "/" separators and every ".md" removed.
struct MarkdownNote {
    QString id;
    QString title;   ///< file name without ".md"
    QString content; ///< "" in records that only mark a rename, a move or a wipe
    QDateTime updatedAt;
    bool isDeleted = false;
    std::optional<QString> folder; ///< relative to the root with "/"; none or "" for the root

    /// {"id","title","content","updatedAt" (ms),"isDeleted"} plus "folder" when not empty.
    nlohmann::ordered_json toMap() const;
    /// Lenient: "id" falls back to "title" then ""; texts default to ""; a missing "updatedAt"
    /// reads as now; "isDeleted" defaults to false.
    static MarkdownNote fromMap(const nlohmann::ordered_json& map);

    bool operator==(const MarkdownNote&) const = default;
};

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
