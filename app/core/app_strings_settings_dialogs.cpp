// Labels of the general settings, font settings and release notes dialogs.
#include "core/app_strings.h"

#include <cmath>

namespace kv {

// Supplies the texts of the general settings, font settings and release notes dialogs, including
// the version number the user sees. Nearly everything is a fixed pair handed to pick, Chinese
// first. Two methods compute part of their text: they turn a fraction into a whole percentage and
// append it. The version number is written out separately in the label and in the badge, so both
// have to be changed for a new release.
QString AppStrings::appVersionLabel() const {
    return pick("1.0.141 (Beta)", "1.0.141 (Beta)");
}
// Holds its own copy of the number, with a leading v and without the Beta mark, and is not derived
// from appVersionLabel.
QString AppStrings::appVersionBadge() const {
    return pick("v1.0.141", "v1.0.141");
}

QString AppStrings::generalSettingsTitle() const {
    return pick("通用设置", "General Settings");
}
QString AppStrings::generalSectionAppearance() const {
    return pick("外观", "Appearance");
}
QString AppStrings::generalThemeAndAppearance() const {
    return pick("外观与主题", "Theme & Appearance");
}
QString AppStrings::generalThemeSystem() const {
    return pick("系统模式", "System Mode");
}
QString AppStrings::generalThemeLight() const {
    return pick("浅色模式", "Light mode");
}
QString AppStrings::generalThemeDark() const {
    return pick("深色模式", "Dark mode");
}
QString AppStrings::generalTaskDensity() const {
    return pick("任务空间密度", "Task Space Density");
}
QString AppStrings::generalTaskDensityHint() const {
    return pick("调整任务行内元素间距", "Adjust task item spacing");
}
QString AppStrings::generalDensityLoose() const {
    return pick("宽松", "Spacious");
}
QString AppStrings::generalDensityStandard() const {
    return pick("标准", "Standard");
}
QString AppStrings::generalDensityCompact() const {
    return pick("密集", "Compact");
}
// This label and its hint have the same wording as settingsWorkspaceSwitcher and its subtitle on
// the settings page, but the strings are separate. Change both places to keep one option from
// carrying two names; the same goes for the immersive mode texts below.
QString AppStrings::generalWorkspaceSwitcher() const {
    return pick("工作区切换栏", "Workspace Switcher");
}
QString AppStrings::generalWorkspaceSwitcherHint() const {
    return pick("在顶栏中央显示工作区切换滑块", "Show workspace mode switcher in top bar");
}
QString AppStrings::generalImmersiveMode() const {
    return pick("移动端沉浸模式", "Mobile Immersive Mode");
}
QString AppStrings::generalImmersiveModeHint() const {
    return pick("隐藏手机顶栏，侧边栏集成至底栏", "Hide top bar on mobile");
}
QString AppStrings::generalSectionTasks() const {
    return pick("任务", "Tasks");
}
QString AppStrings::generalKeepCompleted() const {
    return pick("保留已完成任务", "Keep completed tasks");
}
// The hint states where completed tasks go, so it has to follow the list if their place ever
// changes.
QString AppStrings::generalKeepCompletedHint() const {
    return pick("已完成任务保留在列表底部", "Keep completed tasks at bottom");
}
QString AppStrings::generalSortOrder() const {
    return pick("任务排序规则", "Sort order for tasks");
}
QString AppStrings::generalSortOldestFirst() const {
    return pick("最早创建优先", "Oldest first");
}
QString AppStrings::generalSortNewestFirst() const {
    return pick("最新创建优先", "Newest first");
}
QString AppStrings::generalSortManual() const {
    return pick("手动拖动排序", "Manual (Drag to reorder)");
}
QString AppStrings::generalNewTaskPosition() const {
    return pick("新任务添加位置", "New task position");
}
QString AppStrings::generalPositionTop() const {
    return pick("列表顶部", "Top of list");
}
QString AppStrings::generalPositionBottom() const {
    return pick("列表底部", "Bottom of list");
}
QString AppStrings::generalSectionGestures() const {
    return pick("手势", "Gestures");
}
QString AppStrings::generalSwipeSensitivity() const {
    return pick("切换灵敏度", "Swipe Sensitivity");
}
QString AppStrings::generalSwipeSensitivityHint() const {
    return pick("调整左右切换工作区的滑动力度", "Adjust swipe force between workspaces");
}
// The Chinese wording means light in weight, as the opposite of generalSwipeHeavy, while
// generalThemeLight means light in colour. The two share an English word but cannot share a
// string.
QString AppStrings::generalSwipeLight() const {
    return pick("轻盈", "Light");
}
QString AppStrings::generalSwipeHeavy() const {
    return pick("沉稳", "Heavy");
}
// Expects a fraction, where 1.0 stands for 100%, and does not clamp it. Rounding matters because
// the product can fall just below the whole number: 0.29 * 100 is 28.999999999999996 in a double,
// which lround turns into 29 where a plain cast to an integer would show 28%.
QString AppStrings::generalSwipePercent(double sensitivity) const {
    return QString::number(std::lround(sensitivity * 100)) + QLatin1Char('%');
}
QString AppStrings::generalSectionAbout() const {
    return pick("关于与版本", "About & Version");
}
QString AppStrings::generalVersion() const {
    return pick("版本号", "Version");
}

QString AppStrings::fontSettingsTitle() const {
    return pick("字体设置", "Font Settings");
}
QString AppStrings::fontSize() const {
    return pick("字体大小", "Font Size");
}
QString AppStrings::fontSizeSmall() const {
    return pick("较小", "Small");
}
QString AppStrings::fontSizeStandard() const {
    return pick("标准", "Standard");
}
QString AppStrings::fontSizeLarge() const {
    return pick("较大", "Large");
}
QString AppStrings::fontSizeExtraLarge() const {
    return pick("超大", "Extra Large");
}
// The bracket opened at the end of both wordings is closed by the "%)" after the number, so a new
// wording must keep its opening bracket last. The scale is a fraction, rounded as in
// generalSwipePercent: 1.15 ends the text with "(Scale: 115%)".
QString AppStrings::fontPreview(double textScale) const {
    return pick("字形排版预览：明月松间照，清泉石上流。0123456789 (缩放: ",
                "Typography Preview: The quick brown fox jumps over the lazy dog. 0123456789 (Scale: ") +
           QString::number(std::lround(textScale * 100)) + QStringLiteral("%)");
}
QString AppStrings::fontAccentColor() const {
    return pick("主题色", "Accent Color");
}
QString AppStrings::fontFamilySection() const {
    return pick("字体", "Font");
}

// The settings page has the same words in settingsReleaseNotes for the row, so rename both
// together.
QString AppStrings::changelogTitle() const {
    return pick("更新说明", "Release Notes");
}
QString AppStrings::changelogAcknowledge() const {
    return pick("我知道了", "Close");
}

} // namespace kv
