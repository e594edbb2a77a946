// Labels of the smart views: records, editor dialog, cards, sidebar search.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::smartViewToday() const {
    return pick("今天", "Today");
}
QString AppStrings::smartViewScheduled() const {
    return pick("计划", "Scheduled");
}
QString AppStrings::smartViewAll() const {
    return pick("全部", "All");
}
QString AppStrings::smartViewFlagged() const {
    return pick("旗标", "Flagged");
}

} // namespace kv
