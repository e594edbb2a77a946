/*
 * Resolves the colour text and icon key saved with a view, answering unusable input with a
 * fallback instead of an error. The icon table is built once and serves both the list of choices
 * and the lookup by key.
 */
#include "todo_view_registry.h"

namespace kv {

QColor TodoViewRegistry::colorFromHex(const QString& hex) {
    QString digits = hex.trimmed();
    if (digits.startsWith(u'#')) digits.remove(0, 1);
    const QColor materialBlue = QColor::fromRgba(0xFF2196F3);
    if (digits.size() != 6 && digits.size() != 8) return materialBlue;
    // Only ASCII hex digits pass, so "0x12ab", which has a permitted length of six, ends in the
    // fallback here.
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const bool hexDigit = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hexDigit) return materialBlue;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) return materialBlue;
    // Six digits carry no alpha, so it is set to FF: 2196F3 becomes FF2196F3. Eight digits already
    // begin with their alpha.
    return QColor::fromRgba(digits.size() == 6 ? (0xFF000000u | value) : value);
}

const QList<TodoViewIconOption>& TodoViewRegistry::iconOptions() {
    // Keys are what views store, and may differ from the icon name: "inbox" draws "all_inbox".
    // Renaming a key sends views saved with it to the fallback icon.
    static const QList<TodoViewIconOption> options = {
        {"calendar_today", "calendar_today", "今日", "Today"},
        {"calendar_month", "calendar_month", "日程", "Schedule"},
        {"inbox", "all_inbox", "全部", "Inbox"},
        {"flag", "flag", "旗标", "Flag"},
        {"menu_book", "menu_book", "图书", "Books"},
        {"work", "work_outline", "工作", "Work"},
        {"school", "school", "学习", "Study"},
        {"star", "star", "星标", "Star"},
        {"bolt", "bolt", "专注", "Focus"},
        {"favorite", "favorite", "生活", "Life"},
        {"home", "home", "家庭", "Home"},
        {"shopping_cart", "shopping_cart", "购物", "Shopping"},
        {"fitness", "fitness_center", "运动", "Fitness"},
        {"code", "code", "开发", "Code"},
        {"lightbulb", "lightbulb", "灵感", "Ideas"},
        {"music", "music_note", "音乐", "Music"},
        {"flight", "flight", "旅行", "Travel"},
        {"checklist", "checklist", "清单", "Checklist"},
        {"auto_awesome", "auto_awesome", "精选", "Smart"},
        {"filter", "filter_list", "筛选", "Filter"},
    };
    return options;
}

QString TodoViewRegistry::iconForKey(const QString& key) {
    for (const auto& o : iconOptions())
        if (o.key == key) return o.icon;
    return QStringLiteral("filter_list");
}

} // namespace kv
