#include "providers/locale_provider.h"

#include "platform/preference_store.h"

#include <QHash>
#include <QRegularExpression>

namespace kv {

namespace {
std::function<QString()>& systemLocaleOverride() {
    static std::function<QString()> fn;
    return fn;
}
} // namespace

LocaleNotifier::LocaleNotifier(PreferenceStore& prefs)
    : StateNotifier(prefs.getString(kPrefKey).value_or(QStringLiteral("system"))), m_prefs(prefs) {}

void LocaleNotifier::setLocale(const QString& code) {
    setState(code);
    m_prefs.setString(kPrefKey, code);
}

std::optional<QLocale> LocaleNotifier::getLocale() const {
    if (state() == QLatin1String("zh")) return QLocale(QLocale::Chinese, QLocale::China);
    if (state() == QLatin1String("en")) return QLocale(QLocale::English);
    return std::nullopt;
}

QString LocaleNotifier::systemLocaleName() {
    if (const auto& fn = systemLocaleOverride()) return fn();
    return QLocale::system().name();
}

void LocaleNotifier::setSystemLocaleNameForTesting(std::function<QString()> fn) {
    systemLocaleOverride() = std::move(fn);
}

QString LocaleNotifier::languageCodeOf(const QString& localeName) {
    // Deprecated ISO 639 two-letter language codes and their current ones.
    static const QHash<QString, QString> deprecated = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    const qsizetype cut = localeName.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    const QString code = (cut < 0 ? localeName : localeName.left(cut)).toLower();
    return deprecated.value(code, code);
}

} // namespace kv
