// Labels of the slot framework: slot manager, slot container, plugin contract.
#include "core/app_strings.h"

namespace kv {} // namespace kv
