/*
 * Derives the published theme from the stored preference or, when none is chosen, from the clock.
 * The preference is read afresh each time instead of being cached, so it alone decides whether the
 * theme is automatic.
 */
#include "providers/theme_provider.h"

#include "platform/clock.h"
#include "platform/preference_store.h"

namespace kv {

namespace {
QString chosenTheme(const PreferenceStore& prefs) {
    const QString stored = prefs.getString(ThemeNotifier::kPrefKey).value_or(QString());
    return stored == QLatin1String("auto") ? QString() : stored;
}
} // namespace

ThemeNotifier::ThemeNotifier(PreferenceStore& prefs, const Clock& clock) : m_prefs(prefs), m_clock(clock) {
    const QString chosen = chosenTheme(prefs);
    setState(chosen.isEmpty() ? getTimeBasedTheme() : chosen);
}

QString ThemeNotifier::getTimeBasedTheme() const {
    const int hour = m_clock.now().toLocalTime().time().hour();
    // Only the hour counts: 05:59 is dark, 06:00 and 17:59 are light, 18:00 is dark again.
    return (hour < 6 || hour >= 18) ? QStringLiteral("dark") : QStringLiteral("light");
}

bool ThemeNotifier::isAuto() const {
    return chosenTheme(m_prefs).isEmpty();
}

void ThemeNotifier::setTheme(const QString& name) {
    setState(name);
    m_prefs.setString(kPrefKey, name);
}

void ThemeNotifier::resetToAuto() {
    m_prefs.remove(kPrefKey);
    setState(getTimeBasedTheme());
}

void ThemeNotifier::checkTimeBasedTheme() {
    if (!isAuto()) return;
    const QString theme = getTimeBasedTheme();
    // Publishing only on a difference spares listeners a repeated value.
    if (theme != state()) setState(theme);
}

} // namespace kv
