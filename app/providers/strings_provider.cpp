/*
 * Picks Chinese or English texts from an explicit setting first; with other values the language of
 * the system locale decides.
 */
#include "providers/strings_provider.h"

#include "providers/locale_provider.h"

namespace kv {

AppStrings appStringsFor(const QString& languageSetting, const QString& systemLocaleName) {
    if (languageSetting == QLatin1String("zh")) return AppStrings::chinese();
    if (languageSetting == QLatin1String("en")) return AppStrings::english();
    return AppStrings(LocaleNotifier::languageCodeOf(systemLocaleName) == QLatin1String("zh"));
}

} // namespace kv
