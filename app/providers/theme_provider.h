#pragma once

#include "platform/clock.h"
#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QString>

namespace kv {

/// Holds the theme name ("light", "dark", "matrix"; an unknown stored name is kept). Without a
/// chosen theme (preference absent, empty or "auto") the theme follows the local hour: dark
/// before 06:00 and from 18:00, light in between. The automatic theme changes only through
/// `checkTimeBasedTheme` or `resetToAuto`; a chosen theme never changes by itself.
class ThemeNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_theme");

    ThemeNotifier(PreferenceStore& prefs, const Clock& clock);

    /// Publishes `name`, then writes it (not awaited).
    void setTheme(const QString& name);
    /// Removes the chosen theme (not awaited), then publishes the automatic theme.
    void resetToAuto();
    /// With the automatic theme, publishes the theme for the current hour when it differs.
    /// Never writes the preference.
    void checkTimeBasedTheme();
    bool isAuto() const;

    /// The automatic theme for the current local hour of the container's clock.
    QString getTimeBasedTheme() const;

private:
    PreferenceStore& m_prefs;
    const Clock& m_clock;
};

inline const Provider<ThemeNotifier> themeProvider{
    "themeProvider", [](Ref& ref) {
        return std::make_unique<ThemeNotifier>(ref.read(sharedPreferencesProvider), ref.read(clockProvider));
    }};

} // namespace kv
