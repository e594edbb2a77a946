// Labels of the application shell: header, slot layout, overlays, onboarding, common buttons.
#include "core/app_strings.h"

namespace kv {

// Supplies the texts of the application shell: start-up and file problems, header and sidebar
// controls, sync states and the onboarding pages. File problems are built in two steps: a caller
// takes a reason such as fileReadOnly and passes it to a message such as fileSaveFailed, which
// adds the file name. That is why reasons meant for the end of a sentence start in lower case in
// English, while texts that stand alone start with a capital. Apart from the constant table of
// data files, the methods share just the language choice.
QString AppStrings::close() const {
    return pick("关闭", "Close");
}

// The mode is inserted as given and not translated, so the caller must pass a label already in the
// current language, such as the one from generalSortManual.
QString AppStrings::sortModeSwitched(const QString& mode) const {
    return m_isZh ? QStringLiteral("已切换为「") + mode + QStringLiteral("」")
                  : QStringLiteral("Switched to \"") + mode + QStringLiteral("\"");
}

QString AppStrings::workspaceOpenElsewhereTitle() const {
    return pick("工作区已在别处打开", "Workspace open elsewhere");
}

// The text says that this start has ended, so it belongs on the path where the program really
// stops. Neighbouring literals are joined without a separator: the Chinese sentence can be split
// anywhere, but each English piece needs its own space at the break.
QString AppStrings::workspaceOpenElsewhere() const {
    return pick(
        "这个工作区已在另一个岚栖中打开（另一个会话或另一个登录），无法转到那里。为了不让两个程序同时写入同一"
        "份数据，本次启动已结束。",
        "This workspace is open in another KalmoVessa (another session or login) that this start cannot "
        "reach. So that two copies never write the same data, this start has ended.");
}

QString AppStrings::ok() const {
    return pick("确定", "OK");
}

// First of the reasons that fill %2 in fileSaveFailed, fileOpenFailed and fileProblem. They have
// no capital and no full stop in English because they follow a colon.
QString AppStrings::fileCannotRead() const {
    return pick("无法读取文件，请检查文件权限", "the file could not be read; check its permissions");
}
QString AppStrings::fileNotUtf8() const {
    return pick("文件不是 UTF-8 文本", "the file is not UTF-8 text");
}
// Promises that the file will not be written over, so whoever reports this must also stop saving
// to that file.
QString AppStrings::fileNotSetAside() const {
    return pick("文件无法读取，也无法移到一旁，为保护它不再写入",
                "it could not be read nor set aside, so nothing is written over it");
}
QString AppStrings::fileCannotWrite() const {
    return pick("无法写入文件，请检查文件权限和磁盘空间",
                "the file could not be written; check its permissions and the free disk space");
}
QString AppStrings::fileReadOnly() const {
    return pick("只读文件系统，无法写入", "the place is read-only");
}
QString AppStrings::fileNoPermission() const {
    return pick("没有访问这个位置的权限", "no permission for this place");
}
QString AppStrings::fileFolderInTheWay() const {
    return pick("同一位置已有一个同名的文件夹", "a folder of the same name is in its place");
}
QString AppStrings::fileNameTooLong() const {
    return pick("文件名过长，文件系统无法使用", "the file name is longer than the file system allows");
}
// Both values go into one arg call, which replaces %1 and %2 in a single pass. With two chained
// calls, a file named "a%2" would have the reason inserted into its name. For "plan.md" and
// fileReadOnly the result is: Could not save “plan.md”: the place is read-only.
QString AppStrings::fileSaveFailed(const QString& name, const QString& reason) const {
    return m_isZh ? QStringLiteral("无法保存「%1」：%2").arg(name, reason)
                  : QStringLiteral("Could not save \u201C%1\u201D: %2").arg(name, reason);
}
QString AppStrings::fileOpenFailed(const QString& name, const QString& reason) const {
    return m_isZh ? QStringLiteral("无法打开「%1」：%2").arg(name, reason)
                  : QStringLiteral("Could not open \u201C%1\u201D: %2").arg(name, reason);
}

// Names no operation, unlike fileSaveFailed and fileOpenFailed, so the reason has to say by itself
// what went wrong.
QString AppStrings::fileProblem(const QString& name, const QString& reason) const {
    return m_isZh ? QStringLiteral("「%1」：%2").arg(name, reason)
                  : QStringLiteral("\u201C%1\u201D: %2").arg(name, reason);
}

QString AppStrings::dataFileLabel(const QString& fileName) const {
    // The table is set up once and keeps both languages, and the choice is made on each call, so a
    // change of language takes effect at once. Several files may share a label: both list files
    // read "Lists", and both files of deleted notes read "Recycle bin".
    static const struct {
        const char* file;
        const char* zh;
        const char* en;
    } kFiles[] = {
        {"todos.enc", "待办", "Tasks"},
        {"todolists.enc", "清单", "Lists"},
        {"todolists_hard_deleted.enc", "清单", "Lists"},
        {"native_markdown_deleted_notes.enc", "回收站", "Recycle bin"},
        {".kalmo_deleted_notes.json", "回收站", "Recycle bin"},
        {"ai_config_data.enc", "AI 设置", "AI settings"},
        {"sync_note_base.enc", "笔记同步记录", "Note sync record"},
        {"sync_passcode.enc", "同步口令", "Sync passcode"},
        {"sync_credential.enc", "同步账号", "Sync account"},
        {"kalmo_vessa_ai_sessions_v1.json", "AI 对话记录", "AI conversations"},
    };
    // File names are plain ASCII and can be compared as Latin-1, but the labels contain Chinese
    // and have to be decoded as UTF-8.
    for (const auto& f : kFiles)
        if (fileName == QLatin1String(f.file))
            return m_isZh ? QString::fromUtf8(f.zh) : QString::fromUtf8(f.en);
    // An unknown name gives an empty string, which the caller must check before building a
    // sentence with it. A new data file needs its own row above to get a label.
    return {};
}

// The brackets around the conditional are needed: + binds tighter than ?:, so without them the
// reason would be added to the English wording alone and the Chinese message would end at its
// colon. The other messages of this shape depend on the same brackets.
QString AppStrings::saveFailed(const QString& reason) const {
    return (m_isZh ? QStringLiteral("保存失败：") : QStringLiteral("Could not save: ")) + reason;
}

QString AppStrings::diskFull() const {
    return pick("磁盘空间不足", "The disk is full");
}

// A complete sentence for use on its own; storageKeyUnusableReason is the short form that can
// follow a colon. It states that the data files were not touched, so it holds only if nothing was
// read or written after the key failed.
QString AppStrings::storageKeyUnusable() const {
    return pick("本机存储密钥 storage.key 无法使用，数据文件保持原样未读取",
                "The storage key storage.key cannot be used; the data files were left untouched");
}

QString AppStrings::storageKeyUnusableReason() const {
    return pick("本机存储密钥 storage.key 无法使用", "the storage key storage.key cannot be used");
}

// Goes further than storageKeyUnusable by warning that changes made from now on are lost, so it
// fits a session that carries on without saving.
QString AppStrings::storageKeyUnusableNothingSaved() const {
    return pick("本机存储密钥 storage.key 无法使用：数据文件保持原样，所做的更改都不会保存",
                "The storage key storage.key cannot be used: the data files are left untouched, and no "
                "change is saved");
}

// Takes the new name under which the file was set aside, so that the user can find it, not the
// name it had before.
QString AppStrings::dataFileSetAside(const QString& fileName) const {
    return (m_isZh ? QStringLiteral("数据文件无法读取，已另存为 ")
                   : QStringLiteral("A data file could not be read and was set aside as ")) +
           fileName;
}

QString AppStrings::settingsNotSaved(const QString& reason) const {
    return (m_isZh ? QStringLiteral("无法保存设置：") : QStringLiteral("Could not save the settings: ")) +
           reason;
}

// The same fact as diskFull, but in lower case so that it can follow the colon of
// settingsNotSaved: "Could not save the settings: the disk is full".
QString AppStrings::settingsDiskFullReason() const {
    return pick("磁盘空间不足", "the disk is full");
}

// Reports only that the file was moved aside. When the configuration was also replaced by the
// defaults, aiConfigWasReset is the message, since the user then has values to enter again.
QString AppStrings::aiConfigSetAside(const QString& fileName) const {
    return (m_isZh ? QStringLiteral("AI 配置文件无法读取，已另存为 ")
                   : QStringLiteral("The AI configuration file could not be read and was set aside as ")) +
           fileName;
}

// The way to the page is spelled out here with the words of settings and settingsModelAssistant in
// both languages. Renaming either label means changing this text too, or it will send the user to
// an entry that does not exist.
QString AppStrings::aiConfigWasReset(const QString& fileName) const {
    return m_isZh
               ? QStringLiteral("AI 配置文件无法读取，已重置为默认配置（原文件已另存为 ") + fileName +
                     QStringLiteral("）。请在「设置 - 模型助手」中重新填写接口地址、模型和 API Key。")
               : QStringLiteral("The AI configuration file could not be read, so the configuration was reset "
                                "to the defaults (the file was set aside as ") +
                     fileName +
                     QStringLiteral("). Enter the endpoint, model and API key again in Settings - Model "
                                    "Assistant.");
}

// Expects the note names already joined into one text; it adds no separators of its own.
QString AppStrings::imageLinksNotRewritten(const QString& notes) const {
    return (m_isZh ? QStringLiteral("以下笔记中的图片链接未能更新，仍指向原来的位置：")
                   : QStringLiteral("Image links in these notes could not be updated and still point to the old "
                                    "place: ")) +
           notes;
}

QString AppStrings::openFolder() const {
    return pick("打开文件夹", "Open folder");
}

QString AppStrings::operationFailed(const QString& reason) const {
    return (m_isZh ? QStringLiteral("操作失败：") : QStringLiteral("Something went wrong: ")) + reason;
}

// Slot layout, header bar, account tile, dock bar and onboarding.
QString AppStrings::settings() const {
    return pick("设置", "Settings");
}
// This and the next two put the place in brackets after the word used by settings, so entries in
// different places can be told apart by their labels.
QString AppStrings::settingsInSidebar() const {
    return pick("设置（侧栏）", "Settings (sidebar)");
}
QString AppStrings::settingsInDashboard() const {
    return pick("设置（仪表盘）", "Settings (dashboard)");
}
QString AppStrings::settingsInDockBar() const {
    return pick("设置（底栏）", "Settings (dock bar)");
}

// The text names what a click will do, not the present state, so it belongs to a panel that is
// pinned now. The same holds for pinPanel and for the hide and show pairs below.
QString AppStrings::unpinPanel() const {
    return pick("取消钉住 (恢复悬浮)", "Unpin (Float)");
}

QString AppStrings::pinPanel() const {
    return pick("钉住侧边栏", "Pin to Side");
}

QString AppStrings::hideSidebar() const {
    return pick("收起侧边栏", "Hide Sidebar");
}

QString AppStrings::showSidebar() const {
    return pick("展开侧边栏", "Show Sidebar");
}

QString AppStrings::hideInspector() const {
    return pick("收起检查器", "Hide Inspector");
}

QString AppStrings::showInspector() const {
    return pick("展开检查器", "Show Inspector");
}

QString AppStrings::signInRegister() const {
    return pick("登录 / 注册", "Sign In / Register");
}

QString AppStrings::syncing() const {
    return pick("正在同步...", "Syncing...");
}

QString AppStrings::e2eeCloudSynced() const {
    return pick("端到端加密已连接", "E2EE Cloud Synced");
}

// Announces an automatic retry, so it fits only while one is planned; a sync that waits for the
// user has passcodeNeeded instead.
QString AppStrings::notSyncedRetrying() const {
    return pick("同步未完成，稍后自动重试", "Not synced yet, retrying");
}

QString AppStrings::passcodeNeeded() const {
    return pick("需要设置加密口令", "Passcode needed");
}

QString AppStrings::enableCloudSync() const {
    return pick("开启跨设备实时同步", "Enable Cloud Sync");
}

QString AppStrings::askAi() const {
    return pick("向 AI 提问", "Ask AI");
}

QString AppStrings::showNavigation() const {
    return pick("展开导航栏", "Show Navigation");
}

QString AppStrings::hideNavigation() const {
    return pick("收起导航栏", "Hide Navigation");
}

QString AppStrings::voiceInput() const {
    return pick("语音输入", "Voice Input");
}

QString AppStrings::back() const {
    return pick("返回", "Back");
}

QString AppStrings::onboardingWelcomeTitle() const {
    return pick("欢迎使用 岚栖", "Welcome to KalmoVessa");
}

// The \n splits the text into two lines in both languages, as in the bodies of the plugin and sync
// pages. Keep one break in each wording so that the pages have the same shape.
QString AppStrings::onboardingWelcomeBody() const {
    return pick(
        "专为极致专注与自由而生的本地优先生产力引擎。\n零延迟毫秒响应，完全离线可用，无限自定义扩展。",
        "Your ultimate Local-First productivity hub.\nLightning fast, fully offline, and deeply "
        "customizable.");
}

QString AppStrings::onboardingPluginsTitle() const {
    return pick("模块化微插件架构", "Modular & Plugin-Driven");
}

QString AppStrings::onboardingPluginsBody() const {
    return pick("告别功能臃肿，随需启用扩展。\n超级日历、全屏番茄钟、Markdown 笔记自由组装至您的专属工作台。",
                "No bloated features you don't need. Everything is a plugin.\nSnap a Pomodoro timer, a "
                "Calendar, or a Kanban board right into your workspace.");
}

QString AppStrings::onboardingSyncTitle() const {
    return pick("零知识端到端加密同步", "Zero-Knowledge Sync");
}

QString AppStrings::onboardingSyncBody() const {
    return pick("您的数据完全归您所有。\n离开设备前本地硬件级高强度加密，无口令者绝无法窥见任何明文。",
                "Your data belongs to you.\nOur End-to-End Encryption ensures your sync data is completely "
                "unreadable to anyone but you.");
}

QString AppStrings::onboardingCoreTitle() const {
    return pick("您的核心工作区", "Your Core Workspace");
}

// Refers to the store by the same words as onboardingStoreName in both languages, so the two must
// be renamed together.
QString AppStrings::onboardingCoreDescription() const {
    return pick(
        "岚栖默认已为您就绪极速本地待办清单与双栏 Markdown 笔记工作台，您可在插件商城随时发现更多工具。",
        "KalmoVessa comes built-in with local task management and Markdown notes. You can discover Super "
        "Calendar and more productivity tools in Extension Hub!");
}

QString AppStrings::onboardingTodoName() const {
    return pick("待办清单 (核心)", "Todo List (Core)");
}

QString AppStrings::onboardingTodoLine() const {
    return pick("本地快速记录与管理任务", "Local fast task recording");
}

QString AppStrings::onboardingNotesName() const {
    return pick("Markdown 笔记 (核心)", "Markdown Notes (Core)");
}

QString AppStrings::onboardingNotesLine() const {
    return pick("本地文件系统知识管理", "Local markdown file tree");
}

QString AppStrings::onboardingStoreName() const {
    return pick("插件商城", "Extension Hub");
}

QString AppStrings::onboardingStoreLine() const {
    return pick("自由探索超级日历、番茄钟等更多效率工具",
                "Discover Super Calendar, Pomodoro, and more tools");
}

QString AppStrings::onboardingNext() const {
    return pick("下一步", "Next");
}

QString AppStrings::onboardingSkip() const {
    return pick("跳过", "Skip");
}

QString AppStrings::onboardingGetStarted() const {
    return pick("立即开启", "Get Started");
}

} // namespace kv
