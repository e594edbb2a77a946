// Linked into every benchmark: the modules the benchmarked code loads come from the build's data
// folder, unless the variable already names a folder.
#include "platform/module_loader.h"

#include <QtGlobal>

namespace {
const bool kModuleDirNamed = [] {
    if (!qEnvironmentVariableIsSet(kv::kModuleDirVariable)) qputenv(kv::kModuleDirVariable, KV_BUILD_MODULE_DIR);
    return true;
}();
} // namespace
