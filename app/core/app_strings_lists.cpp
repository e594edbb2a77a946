// Labels of the lists: list store, sidebar list tiles, list dialogs, archive.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::defaultListStockName() const {
    return pick("岚栖·待做", "KalmoVessa Tasks");
}

} // namespace kv
