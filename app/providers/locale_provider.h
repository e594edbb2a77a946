#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

namespace kv {

/// The language setting: "system", "zh" or "en" (any other text acts like "system").
class LocaleNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_language");

    explicit LocaleNotifier(PreferenceStore& prefs);

    /// Publishes `code`, then writes it to the preferences (not awaited).
    void setLocale(const QString& code);

    /// The locale of the application frame: Chinese for "zh", English for "en", none otherwise
    /// (the platform locale decides).
    std::optional<QLocale> getLocale() const;

    /// The platform's current locale as a BCP 47 style name ("zh_CN", "fr-FR", "iw"). Tests
    /// replace it; an empty function restores the real one.
    static QString systemLocaleName();
    static void setSystemLocaleNameForTesting(std::function<QString()> fn);

    /// The current language code of a locale name: the first subtag, with deprecated ISO 639
    /// codes mapped to their current ones ("iw" → "he"), lower-cased.
    static QString languageCodeOf(const QString& localeName);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<LocaleNotifier> localeProvider{
    "localeProvider",
    [](Ref& ref) { return std::make_unique<LocaleNotifier>(ref.read(sharedPreferencesProvider)); }};

} // namespace kv
