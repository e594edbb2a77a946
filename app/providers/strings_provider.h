#pragma once

#include "core/app_strings.h"
#include "platform/provider_container.h"
#include "providers/locale_provider.h"

namespace kv {

/// The texts chosen for a language setting, with `systemLocaleName` deciding for "system".
AppStrings appStringsFor(const QString& languageSetting, const QString& systemLocaleName);

/// The texts for the current language: "zh" → Chinese, "en" → English, anything else → the
/// system locale's language (Chinese when it is "zh", English otherwise). Recomputed when the
/// language setting changes, not when the system locale does.
inline const ComputedProvider<AppStrings> stringsProvider{
    "stringsProvider", [](Watch& w) {
        const LocaleNotifier& locale = w.watch(localeProvider);
        return appStringsFor(locale.state(), locale.systemLocaleName());
    }};

} // namespace kv
