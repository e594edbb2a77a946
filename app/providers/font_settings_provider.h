#pragma once

#include "platform/provider_container.h"
#include "providers/shared_preferences_provider.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv {

/// One font choice. `family` and `fallbackFamilies` are empty for "system" (the toolkit's
/// default font applies).
struct FontOption {
    QString id;
    QString nameZh;
    QString nameEn;
    QString license;     ///< Chinese only
    QString description; ///< Chinese only
    QString family;
    QStringList fallbackFamilies;

    static const QList<FontOption>& all();
};

/// One accent colour choice; the colour seeds the light and dark colour schemes.
struct AccentColorOption {
    QString id;
    QString nameZh;
    QString nameEn;
    QColor color;

    static const QList<AccentColorOption>& all();
};

struct FontSettingsState {
    double textScale = 1.0;
    QString fontId = QStringLiteral("system");
    QString accentColorId = QStringLiteral("blue");

    /// The option with `fontId`, else the first ("system"). Unknown ids stay in the state.
    const FontOption& currentFont() const;
    /// The option with `accentColorId`, else the first ("blue").
    const AccentColorOption& currentAccent() const;

    FontSettingsState copyWith(std::optional<double> textScale = {}, std::optional<QString> fontId = {},
                               std::optional<QString> accentColorId = {}) const;
    bool operator==(const FontSettingsState&) const = default;
};

/// Holds the text scale, font and accent choices, each under its own preference key. Setters
/// publish first, then start the write (not awaited). Values are not checked or clamped here.
class FontSettingsNotifier : public StateNotifier<FontSettingsState> {
    Q_OBJECT
public:
    static inline const QString kTextScaleKey = QStringLiteral("kalmo_vessa_text_scale");
    static inline const QString kFontIdKey = QStringLiteral("kalmo_vessa_font_id");
    static inline const QString kAccentColorIdKey = QStringLiteral("kalmo_vessa_accent_color_id");

    explicit FontSettingsNotifier(PreferenceStore& prefs);

    void setFontId(const QString& id);
    void setAccentColorId(const QString& id);
    void setTextScale(double scale);

private:
    PreferenceStore& m_prefs;
};

inline const Provider<FontSettingsNotifier> fontSettingsProvider{
    "fontSettingsProvider",
    [](Ref& ref) { return std::make_unique<FontSettingsNotifier>(ref.read(sharedPreferencesProvider)); }};

} // namespace kv
