#pragma once

#include <QString>

namespace kv {

/// The Chinese or the English form of a text that a widget keeps beside its own code (the
/// language flag comes from `AppStrings::isZh`). Both forms are UTF-8 literals.
inline QString pickText(bool zh, const char* chinese, const char* english) {
    return QString::fromUtf8(zh ? chinese : english);
}

} // namespace kv
