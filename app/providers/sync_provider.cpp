#include "sync_provider.h"

namespace kv {

QCoro::Task<SyncResult> SyncNotifier::syncNow(bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

QCoro::Task<SyncResult> SyncNotifier::syncPlugin(QString, bool) {
    co_return SyncResult{false, QStringLiteral("未登录")};
}

} // namespace kv
