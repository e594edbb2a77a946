/*
 * Offers fixed lists of fonts and accent colours and keeps the user's choice among them, along
 * with a text scale. The state stores only ids; the matching option is looked up on request, so an
 * id that is in neither list still resolves to something usable. The constructor reads the three
 * preference keys once, and after that changes come in through the setters. Each setter copies the
 * state with one field replaced, publishes the copy and passes the same value to the preference
 * store.
 */
#include "providers/font_settings_provider.h"

#include "platform/preference_store.h"

namespace kv {

const QList<FontOption>& FontOption::all() {
    // Built on the first call and kept until the program ends, so the references that
    // currentFont() hands out stay valid. The order matters because the first entry is the
    // fallback. The ids are what gets stored: after a rename, a previously stored id matches
    // nothing and resolves to the first entry.
    static const QList<FontOption> options = {
        {QStringLiteral("system"), QStringLiteral("系统默认"), QStringLiteral("System Default"),
         QStringLiteral("系统原生 · 无版权风险"),
         QStringLiteral("使用操作系统内置原生黑体 (iOS/macOS PingFang, Android Roboto, Windows "
                        "微软雅黑)。零额外加载体积，渲染性能最佳。"),
         QString(), QStringList()},
        {QStringLiteral("noto_sans"),
         QStringLiteral("思源黑体 (Noto Sans SC)"),
         QStringLiteral("Source Han Sans / Noto Sans"),
         QStringLiteral("开源免费商用 · SIL OFL 1.1"),
         QStringLiteral("Adobe 与 Google "
                        "联合打造的经典无衬线体。笔画工整干练，字面清晰，支持系统现代无衬线体高保真回退。"),
         QStringLiteral("Noto Sans SC"),
         {QStringLiteral("PingFang SC"), QStringLiteral("Source Han Sans CN"),
          QStringLiteral("Microsoft YaHei"), QStringLiteral("sans-serif")}},
        {QStringLiteral("lxgw_wenkai"),
         QStringLiteral("霞鹜文楷 (LXGW WenKai)"),
         QStringLiteral("LXGW WenKai"),
         QStringLiteral("开源免费商用 · SIL OFL 1.1"),
         QStringLiteral("温润书卷楷体风格。回退链优先匹配系统原生书法楷体 (Kaiti SC / STKaiti / "
                        "楷体)，极富毛笔笔触书写美感。"),
         QStringLiteral("LXGW WenKai"),
         {QStringLiteral("Kaiti SC"), QStringLiteral("STKaiti"), QStringLiteral("KaiTi"),
          QStringLiteral("楷体"), QStringLiteral("serif")}},
        {QStringLiteral("smiley_sans"),
         QStringLiteral("得意黑 (Smiley Sans)"),
         QStringLiteral("Smiley Sans"),
         QStringLiteral("开源免费商用 · SIL OFL 1.1"),
         QStringLiteral("微斜圆润的现代几何风格。回退链优先匹配系统圆体 (Yuanti SC / STYuan / "
                        "幼圆)，风格活泼轻松。"),
         QStringLiteral("Smiley Sans"),
         {QStringLiteral("Yuanti SC"), QStringLiteral("STYuan"), QStringLiteral("YouYuan"),
          QStringLiteral("幼圆"), QStringLiteral("sans-serif-condensed"), QStringLiteral("sans-serif")}},
        {QStringLiteral("jetbrains_mono"),
         QStringLiteral("等宽代码体 (JetBrains Mono)"),
         QStringLiteral("JetBrains Mono"),
         QStringLiteral("开源免费商用 · Apache 2.0"),
         QStringLiteral("等宽编程代码体风格。回退链优先匹配系统原生等宽代码体 (Menlo / Courier New / "
                        "Consolas)，字符对齐清晰。"),
         QStringLiteral("JetBrains Mono"),
         {QStringLiteral("Menlo"), QStringLiteral("Courier New"), QStringLiteral("Consolas"),
          QStringLiteral("monospace")}},
    };
    return options;
}

const QList<AccentColorOption>& AccentColorOption::all() {
    // "blue" has to stay first: it is the fallback of currentAccent() and also the id a fresh
    // state starts with, so both paths lead to the same colour.
    static const QList<AccentColorOption> options = {
        {QStringLiteral("blue"), QStringLiteral("经典蓝"), QStringLiteral("Classic Blue"),
         QColor(0x00, 0x7A, 0xFF)},
        {QStringLiteral("green"), QStringLiteral("薄荷绿"), QStringLiteral("Mint Green"),
         QColor(0x34, 0xC7, 0x59)},
        {QStringLiteral("purple"), QStringLiteral("罗兰紫"), QStringLiteral("Royal Purple"),
         QColor(0x58, 0x56, 0xD6)},
        {QStringLiteral("orange"), QStringLiteral("暖阳橙"), QStringLiteral("Warm Orange"),
         QColor(0xFF, 0x95, 0x00)},
        {QStringLiteral("rose"), QStringLiteral("绯樱红"), QStringLiteral("Rose Red"),
         QColor(0xFF, 0x2D, 0x55)},
        {QStringLiteral("cyan"), QStringLiteral("极光青"), QStringLiteral("Aurora Cyan"),
         QColor(0x30, 0xB0, 0xC7)},
    };
    return options;
}

const FontOption& FontSettingsState::currentFont() const {
    // Ids are compared exactly, with case: "noto_sans" finds its entry, while "Noto_Sans" runs
    // through the whole list and ends at the fallback below.
    for (const auto& o : FontOption::all())
        if (o.id == fontId) return o;
    // front() needs a non-empty list, so the table must keep at least one entry.
    return FontOption::all().front();
}

const AccentColorOption& FontSettingsState::currentAccent() const {
    for (const auto& o : AccentColorOption::all())
        if (o.id == accentColorId) return o;
    // Returned by reference into the static list, as above; callers need not copy it.
    return AccentColorOption::all().front();
}

FontSettingsState FontSettingsState::copyWith(std::optional<double> textScale_,
                                              std::optional<QString> fontId_,
                                              std::optional<QString> accentColorId_) const {
    // An empty optional means "keep the current value". An empty text is still a value: passing
    // QString() as the font id replaces the old id, and currentFont() then gives the first entry.
    FontSettingsState s = *this;
    if (textScale_) s.textScale = *textScale_;
    if (fontId_) s.fontId = *fontId_;
    if (accentColorId_) s.accentColorId = *accentColorId_;
    return s;
}

FontSettingsNotifier::FontSettingsNotifier(PreferenceStore& prefs) : m_prefs(prefs) {
    FontSettingsState s;
    // The defaults here apply only to a missing key and repeat those of FontSettingsState; change
    // both together.
    s.textScale = prefs.getDouble(kTextScaleKey).value_or(1.0);
    s.fontId = prefs.getString(kFontIdKey).value_or(QStringLiteral("system"));
    s.accentColorId = prefs.getString(kAccentColorIdKey).value_or(QStringLiteral("blue"));
    setState(std::move(s));
}

void FontSettingsNotifier::setFontId(const QString& id) {
    // The leading {} leaves the text scale alone, and the omitted last argument leaves the accent
    // colour alone.
    setState(state().copyWith({}, id));
    m_prefs.setString(kFontIdKey, id);
}

void FontSettingsNotifier::setAccentColorId(const QString& id) {
    setState(state().copyWith({}, {}, id));
    m_prefs.setString(kAccentColorIdKey, id);
}

void FontSettingsNotifier::setTextScale(double scale) {
    setState(state().copyWith(scale));
    m_prefs.setDouble(kTextScaleKey, scale);
}

} // namespace kv
