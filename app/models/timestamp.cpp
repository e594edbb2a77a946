#include "timestamp.h"

#include "platform/clock.h"

namespace kv {

Timestamp Timestamp::now() {
    return fromDateTime(Clock::now());
}

} // namespace kv
