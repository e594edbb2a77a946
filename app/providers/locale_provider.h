#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

namespace kv {

/// Where the platform's locale name comes from: the system's locale, unless a test sets its own.
class SystemLocaleSource {
public:
    using Source = std::function<QString()>;
    SystemLocaleSource() = default;
    explicit SystemLocaleSource(Source source) : m_source(std::move(source)) {}
    /// The platform's current locale as a BCP 47 style name ("zh_CN", "fr-FR", "iw").
    QString name() const { return m_source ? m_source() : QLocale::system().name(); }
    /// An empty function restores the system's locale.
    void set(Source source) { m_source = std::move(source); }

private:
    Source m_source;
};

inline const Provider<SystemLocaleSource> systemLocaleSourceProvider{
    "systemLocaleSourceProvider", [](Ref&) { return std::make_unique<SystemLocaleSource>(); }};

/// The language setting: "system", "zh" or "en" (any other text acts like "system").
class LocaleNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_language");

    LocaleNotifier(PreferenceStore& prefs, const SystemLocaleSource& system);

    /// Publishes `code`, then writes it to the preferences (not awaited).
    void setLocale(const QString& code);

    /// The locale of the application frame: Chinese for "zh", English for "en", none otherwise
    /// (the platform locale decides).
    std::optional<QLocale> getLocale() const;

    /// The platform's current locale as a BCP 47 style name ("zh_CN", "fr-FR", "iw"), from the
    /// container's `systemLocaleSourceProvider`.
    QString systemLocaleName() const { return m_system.name(); }

    /// The current language code of a locale name: the first subtag, with deprecated ISO 639
    /// codes mapped to their current ones ("iw" → "he"), lower-cased.
    static QString languageCodeOf(const QString& localeName);

private:
    PreferenceStore& m_prefs;
    const SystemLocaleSource& m_system;
};

inline const Provider<LocaleNotifier> localeProvider{
    "localeProvider",
    [](Ref& ref) {
        return std::make_unique<LocaleNotifier>(ref.read(sharedPreferencesProvider),
                                                ref.read(systemLocaleSourceProvider));
    }};

} // namespace kv
