// Labels of the extension hub: its frame, the browse view, an entry's details and the themes.
#include "core/app_strings.h"
#include "core/store_plugin_item.h"

namespace kv {

// One string carries the Chinese name and the English one in brackets, so the tooltip does not
// depend on the chosen language. It bypasses pick() and is decoded from UTF-8 directly.
QString AppStrings::storeEntryTooltip() const {
    return QString::fromUtf8("功能扩展中心 (Extension Hub)");
}
QString AppStrings::storeHubTitle() const {
    return pick("扩展中心", "Extensions");
}
// The number is the tab's position: 0 to 3 are named one by one, and any other value, 4 or a
// negative one included, gives the label of the installed plugins. Adding or moving a tab means
// renumbering here, otherwise the new tab silently takes the default label.
QString AppStrings::storeTabLabel(int index) const {
    switch (index) {
    case 0: return pick("发现", "Discover");
    case 1: return pick("插件", "Plugins");
    case 2: return pick("主题", "Themes");
    case 3: return pick("AI 助手", "AI Agents");
    default: return pick("插件管理", "Installed");
    }
}
// Lists each known category without a default, so a compiler that checks enum switches can flag a
// category that lacks a label.
QString AppStrings::storeCategoryLabel(StoreCategory category) const {
    switch (category) {
    case StoreCategory::all: return pick("全部", "All");
    case StoreCategory::official: return pick("官方", "Official");
    case StoreCategory::writing: return pick("写作", "Writing");
    case StoreCategory::productivity: return pick("效率", "Productivity");
    case StoreCategory::ai: return pick("AI 助手", "AI Agents");
    case StoreCategory::reading: return pick("阅读", "Reading");
    case StoreCategory::sync: return pick("同步", "Sync & Cloud");
    }
    // A value outside the listed categories ends here and yields an empty QString.
    return {};
}
QString AppStrings::storeSandboxTitle() const {
    return pick("零信任安全沙箱", "Zero-Trust Sandbox");
}
QString AppStrings::storeSandboxText() const {
    return pick("Local-First 认证，所有扩展均在本地安全运行。", "Local-First verified. All extensions respect privacy.");
}
QString AppStrings::storeSyncStore() const {
    return pick("同步插件商城", "Sync Store");
}
QString AppStrings::storeSearchHint() const {
    return pick("搜索插件、扩展与工具...", "Search plugins, tools, or extensions...");
}
QString AppStrings::storeNoPluginsFound() const {
    return pick("没有找到匹配的扩展组件", "No plugins found matching your search.");
}
QString AppStrings::storeAdded() const {
    return pick("已添加", "Added");
}
QString AppStrings::storeAdd() const {
    return pick("添加", "Add");
}
// Reads the same in both languages. The "v" is added here, so the version should come without one:
// "Ann" and "1.2" give "by Ann · v1.2", while "v1.2" would show a doubled letter.
QString AppStrings::storeByLine(const QString& author, const QString& version) const {
    return QStringLiteral("by ") + author + QStringLiteral(" · v") + version;
}
// Formats the rating with exactly one decimal, so 4 shows as "4.0" and 4.86 as "4.9". The
// downloads value is text the caller has already formatted and is shown as it is: 4.8, 120 and
// "5k" give "4.8 (120) · 5k installs". Only the last word is translated.
QString AppStrings::storeRatingLine(double rating, int reviews, const QString& downloads) const {
    return QString::number(rating, 'f', 1) + QStringLiteral(" (") + QString::number(reviews) +
           QStringLiteral(") · ") + downloads + QLatin1Char(' ') + pick("次安装", "installs");
}
QString AppStrings::storeRemove() const {
    return pick("移除", "Remove");
}
QString AppStrings::storeAddToWorkspace() const {
    return pick("添加至工作区", "Add to Workspace");
}
QString AppStrings::storeAboutPlugin() const {
    return pick("关于此扩展", "About this Plugin");
}
QString AppStrings::storeKeyHighlights() const {
    return pick("亮点特性", "Key Highlights");
}
QString AppStrings::storePrivacyAudit() const {
    return pick("权限与安全审计", "Privacy & Security Audit");
}
// A plain literal outside pick(), so it is the same in both languages and for whichever entry is
// shown.
QString AppStrings::storeLicense() const {
    return QStringLiteral("License: MIT / Local-First");
}
QString AppStrings::storeFeaturedBadge() const {
    return pick("官方精选扩展", "FEATURED OFFICIAL PLUGIN");
}
// The banner's title and storeBannerText() are fixed wording about the Markdown notes and take
// nothing from a store entry. Featuring something else means changing both texts together.
QString AppStrings::storeBannerTitle() const {
    return pick("Markdown 笔记工作区", "Markdown Notes Studio");
}
QString AppStrings::storeBannerText() const {
    return pick("类 Selvane 双栏本地文档管理，零网络依赖，纯本地持久化。",
                "Selvane-style dual-pane markdown notes with local-first file storage.");
}
QString AppStrings::storeEnableFree() const {
    return pick("立即启用", "Enable Free");
}
QString AppStrings::storeDetails() const {
    return pick("查看详情", "Details");
}
QString AppStrings::storeThemeGallery() const {
    return pick("主题风格", "Theme Gallery");
}
QString AppStrings::storeThemeGalleryHint() const {
    return pick("个性化定制您的工作区调色板与视觉对比度。", "Personalize your workspace palette and contrast.");
}
// Matches the theme key exactly and with regard to case. "dark" and "matrix" have their own
// titles; anything else, such as "light", an empty key or "Dark", gets the title of the light
// theme.
QString AppStrings::storeThemeTitle(const QString& theme) const {
    if (theme == QLatin1String("dark")) return pick("深邃夜间 (Dark)", "Midnight Slate");
    if (theme == QLatin1String("matrix")) return pick("黑客矩阵 (Matrix)", "The Matrix Terminal");
    return pick("明亮日间 (Light)", "Light Canvas");
}
// Uses the same keys and the same fallback as storeThemeTitle(). A new theme needs a branch in
// both, or its card would show the light theme's title or description.
QString AppStrings::storeThemeText(const QString& theme) const {
    if (theme == QLatin1String("dark")) return pick("低对比度深黑模式，护眼沉浸", "Deep dark mode optimized for late-night productivity");
    if (theme == QLatin1String("matrix"))
        return pick("高对比度赛博朋克极客绿终端风格", "High-contrast cyberpunk neon green hacker aesthetic");
    return pick("现代高清晰度日间极简主题", "Clean, modern high-clarity daylight theme");
}
// English shares the word "Active" with storeActive(), but the Chinese there means running and
// here means in use, so the two methods cannot stand in for each other.
QString AppStrings::storeThemeActive() const {
    return pick("使用中", "Active");
}
QString AppStrings::storeThemeApply() const {
    return pick("应用", "Apply");
}

} // namespace kv
