#include "sync_env.h"

#include "utils/save_chain.h"

namespace kv::test {

void SyncEnv::flushSaves() {
    c().read(saveChainsProvider).flushAll(10000);
}

} // namespace kv::test
