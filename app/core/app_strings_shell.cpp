// Labels of the application shell: header, slot layout, overlays, onboarding, common buttons.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::close() const {
    return pick("关闭", "Close");
}

QString AppStrings::sortModeSwitched(const QString& mode) const {
    return m_isZh ? QStringLiteral("已切换为「") + mode + QStringLiteral("」")
                  : QStringLiteral("Switched to \"") + mode + QStringLiteral("\"");
}

} // namespace kv
