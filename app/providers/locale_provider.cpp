/*
 * Keeps the chosen language as a plain text state, read from one preference key at construction,
 * and derives a QLocale from it on request. A separate static helper reduces platform locale names
 * to a bare, current language code.
 */
#include "providers/locale_provider.h"

#include "platform/preference_store.h"

#include <QHash>
#include <QRegularExpression>

namespace kv {

// Both arguments are kept as references, so the store and the locale source must outlive the
// notifier.
LocaleNotifier::LocaleNotifier(PreferenceStore& prefs, const SystemLocaleSource& system)
    : StateNotifier(prefs.getString(kPrefKey).value_or(QStringLiteral("system"))), m_prefs(prefs),
      m_system(system) {}

void LocaleNotifier::setLocale(const QString& code) {
    setState(code);
    m_prefs.setString(kPrefKey, code);
}

std::optional<QLocale> LocaleNotifier::getLocale() const {
    if (state() == QLatin1String("zh")) return QLocale(QLocale::Chinese, QLocale::China);
    if (state() == QLatin1String("en")) return QLocale(QLocale::English);
    return std::nullopt;
}

QString LocaleNotifier::languageCodeOf(const QString& localeName) {
    // Deprecated ISO 639 two-letter language codes and their current ones.
    static const QHash<QString, QString> deprecated = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    // Cuts at the first separator: "iw-IL" is cut at 2, giving "iw" and then "he". Without a
    // separator the whole name is used. Lower-casing comes before the lookup because the table's
    // keys are lower case.
    const qsizetype cut = localeName.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    const QString code = (cut < 0 ? localeName : localeName.left(cut)).toLower();
    return deprecated.value(code, code);
}

} // namespace kv
