#include "worker.h"

namespace kv {

QThreadPool* storageThread() {
    // Destroyed after main returns; its destructor waits for a write in progress.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1); // the thread stays for the life of the process
        pool.setObjectName(QStringLiteral("kv-storage"));
        return true;
    }();
    Q_UNUSED(configured);
    return &pool;
}

} // namespace kv
