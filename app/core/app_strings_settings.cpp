// Labels of the settings holders and their dialogs: language, theme, fonts, general settings.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::language() const {
    return pick("切换语言", "Language");
}
QString AppStrings::languageSystemDefault() const {
    return pick("跟随系统", "System Default");
}
QString AppStrings::languageChinese() const {
    return pick("简体中文", "简体中文");
}
QString AppStrings::languageEnglish() const {
    return pick("English", "English");
}
QString AppStrings::languageSelected() const {
    return pick("当前选择", "Selected");
}

} // namespace kv
