// Labels of the lists: list store, sidebar list tiles, list dialogs, archive.
#include "core/app_strings.h"

namespace kv {} // namespace kv
