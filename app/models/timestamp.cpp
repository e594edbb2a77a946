/*
 * Stamps the current time from the system clock, in whole milliseconds.
 */
#include "timestamp.h"

namespace kv {

Timestamp Timestamp::now() {
    return fromDateTime(QDateTime::currentDateTime());
}

} // namespace kv
