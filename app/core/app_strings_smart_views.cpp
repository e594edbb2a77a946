// Labels of the smart views: records, editor dialog, cards, sidebar search.
#include "core/app_strings.h"

namespace kv {} // namespace kv
