// Labels of account and sync: sign-in, verification codes, cloud sync.
#include "core/app_strings.h"

#include <iterator>

namespace kv {

// The number sits at the start of the Chinese text and inside brackets in the English one, so each
// language is built whole instead of adding a number to a shared prefix. With 42 the results are
// "42s 后重发" and "Resend (42s)". The conditional operator binds more loosely than +, so the whole
// English sum belongs to the second branch.
QString AppStrings::resendCodeAfter(int seconds) const {
    const QString n = QString::number(seconds);
    return m_isZh ? n + QStringLiteral("s 后重发") : QStringLiteral("Resend (") + n + QStringLiteral("s)");
}

// The address is joined in by concatenation, not through a %1 placeholder, so a percent sign in it
// stays as typed. The ten minutes are fixed text both here and in codeSentHint; a changed lifetime
// has to be edited in both places.
QString AppStrings::codeSentSuccess(const QString& email) const {
    return m_isZh
               ? QStringLiteral("验证码已发送至 ") + email + QStringLiteral("，请查收邮件（10分钟内有效）")
               : QStringLiteral("Verification code sent to ") + email + QStringLiteral(" (valid for 10 min)");
}

} // namespace kv

namespace kv {

QString AppStrings::syncDialogTitle() const { return pick("账号与多端互联", "Account & Multi-device"); }

// registerMode true gives the sign-up wording. authSubmit reads its flag the same way, so a dialog
// has to pass the same value to both for its heading and button to agree.
QString AppStrings::authTitle(bool registerMode) const {
    return registerMode ? pick("创建云同步账号", "Create a Sync Account") : pick("登录云端同步", "Sign In to Cloud Sync");
}
QString AppStrings::authBadge() const {
    return pick("端到端零知识加密 · 多端实时同步", "Zero-Knowledge E2EE · Multi-Device Sync");
}
QString AppStrings::authModeLogin() const { return pick("账号登录", "Account Login"); }
QString AppStrings::authModeRegister() const { return pick("注册账号", "Create Account"); }
QString AppStrings::emailLabel() const { return pick("邮箱地址", "Email Address"); }
QString AppStrings::emailHint() const { return pick("请输入邮箱地址", "name@example.com"); }
QString AppStrings::codeLabel() const { return pick("邮箱验证码", "Verification Code"); }
// The digit count is plain text, repeated in enterSixDigitCode and in the CODE_REQUIRED row of
// authErrorText. Nothing here checks the length, so the three must be kept in step by hand.
QString AppStrings::codeHint() const { return pick("6 位数字验证码", "6-digit code"); }
QString AppStrings::sendCode() const { return pick("获取验证码", "Send Code"); }
QString AppStrings::codeSentHint() const {
    return pick("验证码已发送，请查收邮件（10分钟内有效）", "Code sent! Check your inbox (valid for 10 min)");
}
QString AppStrings::codeRequiredHint() const {
    return pick("注册需先通过邮箱接收并填写验证码", "Email verification code is required to sign up");
}
QString AppStrings::passwordLabel() const { return pick("密码", "Password"); }
QString AppStrings::passwordHint() const { return pick("请输入密码", "Enter your password"); }
QString AppStrings::confirmPasswordLabel() const { return pick("确认密码", "Confirm Password"); }
QString AppStrings::confirmPasswordHint() const { return pick("请再次输入密码", "Re-enter your password"); }
QString AppStrings::showPassword() const { return pick("显示密码", "Show password"); }
QString AppStrings::hidePassword() const { return pick("隐藏密码", "Hide password"); }
// The minimum of 6 is wording only; no length is tested here. The PASSWORD_TOO_SHORT row in
// authErrorText carries the same sentence, so the same rule reads alike whichever of the two
// supplies the message.
QString AppStrings::passwordTooShort() const {
    return pick("密码长度至少需 6 位字符", "Password must be at least 6 characters");
}
QString AppStrings::authSubmit(bool registerMode) const {
    return registerMode ? pick("注册", "Sign Up") : pick("登录", "Sign In");
}
QString AppStrings::orContinueWith() const { return pick("或使用快捷方式登录", "Or continue with"); }
// The provider is a plain bool: true means Apple and false means Google, here as in
// quickLoginTitle and quickLoginBody. A third provider would need a different parameter type in
// all three.
QString AppStrings::quickLoginTile(bool apple) const {
    return apple ? pick("苹果登录", "Apple") : pick("谷歌登录", "Google");
}
QString AppStrings::fillEmailAndPassword() const {
    return pick("请填写完整账号与密码。", "Please enter your email and password.");
}
QString AppStrings::loginFailed() const {
    return pick("登录失败，请检查账号密码或网络连接。", "Login failed. Incorrect password or network error.");
}
QString AppStrings::invalidEmail() const { return pick("请输入有效的邮箱地址", "Please enter a valid email address"); }
QString AppStrings::enterSixDigitCode() const {
    return pick("请填写收到的 6 位邮箱验证码", "Please enter the 6-digit verification code");
}
QString AppStrings::passwordsDoNotMatch() const { return pick("两次输入的密码不一致", "Passwords do not match"); }
// The reason is appended unchanged after a prefix ending in a colon and a space, so an empty
// reason would leave the sentence hanging. registrationFailed is the complete sentence for when
// there is no reason to show.
QString AppStrings::registrationFailedWith(const QString& reason) const {
    return pick("注册失败: ", "Registration failed: ") + reason;
}
QString AppStrings::registrationFailed() const {
    return pick("注册失败，请检查验证码或网络连接。", "Registration failed.");
}
QString AppStrings::sendCodeFailed() const {
    return pick("发送验证码失败，请检查网络连接。", "Failed to send verification code.");
}

// Turns an error code into a sentence in two steps: RATE_LIMITED is built by hand because it
// contains a number, and the other known codes are looked up in a fixed table. retryAfter is read
// only for RATE_LIMITED. Codes are compared exactly, including upper and lower case.
QString AppStrings::authErrorText(const QString& code, std::optional<int> retryAfter) const {
    if (code == u"RATE_LIMITED") {
        // A missing wait time falls back to 60 seconds, while a supplied value is used as it is,
        // even 0. So 45 gives "Please wait 45s before requesting another code." and an empty
        // optional gives the same sentence with 60s.
        const QString n = QString::number(retryAfter.value_or(60));
        return m_isZh ? QStringLiteral("发送过于频繁，请 ") + n + QStringLiteral(" 秒后再试。")
                      : QStringLiteral("Please wait ") + n + QStringLiteral("s before requesting another code.");
    }
    struct Row {
        const char* code;
        const char* zh;
        const char* en;
    };
    // Built once and shared by later calls, since it holds nothing but pointers to literals. Both
    // languages are stored because the choice is made at lookup, not when the table is set up.
    // Each row needs its strings in the order code, Chinese, English; swapped texts would still
    // compile.
    static const Row rows[] = {
        {"INVALID_EMAIL", "请输入有效的邮箱地址", "Please enter a valid email address"},
        {"EMAIL_ALREADY_REGISTERED", "该邮箱已注册，请直接登录。", "This email is already registered. Please sign in."},
        {"HOURLY_LIMIT_EXCEEDED", "该邮箱一小时内请求验证码次数过多，请稍后再试。",
         "Too many code requests. Please try again later."},
        {"EMAIL_SERVICE_UNAVAILABLE", "服务端暂未配置邮件服务，请联系管理员。",
         "Email verification service is not configured on the server."},
        {"EMAIL_SEND_FAILED", "验证码邮件发送失败，请检查邮箱地址或稍后重试。",
         "Failed to send verification email. Please try again."},
        {"CODE_REQUIRED", "请填写收到的 6 位邮箱验证码", "Please enter the 6-digit verification code"},
        {"CODE_NOT_FOUND", "请先点击“获取验证码”并填写邮件中的验证码。",
         "Please request an email verification code first."},
        {"CODE_EXPIRED", "验证码已过期，请重新获取。", "Verification code expired. Please request a new one."},
        {"CODE_TOO_MANY_ATTEMPTS", "验证码错误次数过多，请重新获取。",
         "Too many incorrect attempts. Please request a new code."},
        {"CODE_INVALID", "验证码不正确，请核对邮件后重新输入。", "Invalid verification code. Please check your email."},
        {"PASSWORD_TOO_SHORT", "密码长度至少需 6 位字符", "Password must be at least 6 characters"},
    };
    // A linear scan that stops at the first match, so a duplicate code further down would never be
    // reached. The codes are compared as Latin-1, which suits their plain ASCII spelling.
    for (const Row& r : rows)
        if (code == QLatin1String(r.code)) return pick(r.zh, r.en);
    // An unknown code yields a null string instead of a generic sentence. Callers can test for
    // empty and choose their own fallback, such as loginFailed or registrationFailed.
    return QString();
}

// The word order differs by language: the name comes first in Chinese and last in English. With
// apple false this gives "谷歌账号快捷登录" or "Sign in with Google".
QString AppStrings::quickLoginTitle(bool apple) const {
    const QString name = apple ? pick("苹果账号", "Apple") : pick("谷歌账号", "Google");
    return m_isZh ? name + QStringLiteral("快捷登录") : QStringLiteral("Sign in with ") + name;
}
QString AppStrings::comingSoon() const { return pick("敬请期待 · 即将上线", "Coming Soon"); }
// The provider name falls in the middle of the sentence, so each language has a piece before it
// and a piece after it. The spaces around the English name belong to those pieces; without them
// the words would run together.
QString AppStrings::quickLoginBody(bool apple) const {
    const QString name = apple ? pick("苹果账号", "Apple") : pick("谷歌账号", "Google");
    return m_isZh ? QStringLiteral("岚栖正在适配") + name +
                        QStringLiteral("一键快捷登录，当前版本暂未开放。\n请先使用邮箱账号登录或注册，"
                                       "您的数据同样享有本地端到端加密保护。")
                  : QStringLiteral("KalmoVessa is preparing one-click ") + name +
                        QStringLiteral(" sign-in and it is not available yet.\nPlease sign in or register with "
                                       "email for now—your data is still protected with local end-to-end "
                                       "encryption.");
}
QString AppStrings::gotIt() const { return pick("我知道了", "Got it"); }

QString AppStrings::e2eeTitle() const { return pick("端到端加密保护", "End-to-End Encryption"); }
QString AppStrings::passcodeInfo() const {
    return pick("待办与笔记数据在上传前完全在本地设备完成加密。\n\n"
                "• 加密口令只保存在您的设备上，不会发送给服务器，请勿使用登录密码；\n"
                "• 若您已在其他设备上设置过加密口令，请输入同一口令以解密云端数据。",
                "Tasks and notes are encrypted on your local device before upload.\n\n"
                "• The passcode stays on your devices and is never sent to the server; do not use your "
                "account password;\n"
                "• If you have set a passcode on another device, enter the same passcode to decrypt your "
                "cloud data.");
}
QString AppStrings::passcodeLabel() const { return pick("加密同步口令", "Encryption Passcode"); }
QString AppStrings::confirmPasscode() const { return pick("确认口令并同步", "Confirm Passcode & Sync"); }
QString AppStrings::passcodeSameAsPassword() const {
    return pick("加密口令不能与登录密码相同", "Use a passcode different from your account password");
}
QString AppStrings::passcodeWrong() const {
    return pick("加密口令不正确，请输入在其他设备上设置的口令",
                "Wrong passcode: enter the passcode set on your other device");
}
QString AppStrings::passcodeCheckFailed() const {
    return pick("连接同步服务器失败，请检查网络连接后重试。",
                "Connection to the sync server failed. Check your network and try again.");
}
// This sentence and the network ones after it have no closing full stop, unlike
// passcodeCheckFailed. They can therefore follow a prefix such as the one in syncConnectionFailed
// and still read as one line.
QString AppStrings::syncServerRefused() const {
    return pick("同步服务器拒绝连接（服务器可能未运行）", "The sync server refused the connection (it may not be running)");
}
// Both translations must keep the %1, since arg fills whichever text was picked. Only one arg call
// is made; a second one would also search the inserted host name for placeholders.
QString AppStrings::syncServerNotFound(const QString& host) const {
    return pick("找不到同步服务器 %1", "Sync server %1 not found").arg(host);
}
QString AppStrings::syncServerTimedOut() const {
    return pick("同步服务器长时间无应答", "The sync server did not answer in time");
}
QString AppStrings::syncServerClosed() const {
    return pick("同步服务器中断了连接", "The sync server closed the connection");
}
QString AppStrings::syncSecureConnectionFailed() const {
    return pick("无法与同步服务器建立安全连接", "No secure connection to the sync server could be made");
}
QString AppStrings::syncNetworkUnavailable() const {
    return pick("网络不可用", "The network is unavailable");
}
// The code is written in decimal into the %1 of the chosen text, so 99 reads "Network connection
// failed (error 99)". It lets an otherwise unnamed network error still be told apart in a report.
QString AppStrings::syncNetworkFailed(int errorCode) const {
    return pick("网络连接失败（错误 %1）", "Network connection failed (error %1)").arg(errorCode);
}

namespace {
/// The texts of one data kind's failures, Chinese and English.
struct KindTexts {
    // The id that callers pass in, compared exactly and as Latin-1, so it should stay plain ASCII.
    // It is not shown to the user unless syncKindLabel finds no row for it.
    const char* kind;
    // The names are also placed inside longer sentences by syncKindFailed, which is why the
    // English ones are lower case and have no article.
    const char* nameZh;
    const char* nameEn;
    // A complete sentence, returned by syncDecryptionFailed with nothing added.
    const char* decryptZh;
    const char* decryptEn;
    // A prefix that ends in a colon and a space, because syncPullStopped adds the reason directly
    // behind it.
    const char* pullStoppedZh;
    const char* pullStoppedEn;
    const char* pullRefusedZh;
    const char* pullRefusedEn;
    // Ends in an open bracket in each row, so syncUploadFailed can close it for any kind.
    const char* uploadZh;
    const char* uploadEn;
};
// Rows are filled by position, so their strings must follow the field order of KindTexts exactly;
// a swap would compile and show the wrong text. The last row doubles as the fallback of kindTexts,
// so a new kind belongs above plugins_config. The markdown_home_decor row does not say that the
// upload was stopped, unlike the other rows.
constexpr KindTexts kKindTexts[] = {
    {"todos", "待办", "tasks", "解密云端待办数据失败", "Decrypting the cloud tasks failed",
     "拉取远端待办失败，已中止推送以保护远端数据: ",
     "Tasks not fetched, upload stopped to protect the cloud data: ", "拉取云端待办失败 HTTP ",
     "Fetching the cloud tasks failed: HTTP ", "待办上传失败 (", "Uploading the tasks failed ("},
    {"todolists", "清单", "lists", "解密云端清单数据失败", "Decrypting the cloud lists failed",
     "拉取远端清单失败，已中止推送以保护远端数据: ",
     "Lists not fetched, upload stopped to protect the cloud data: ", "拉取云端清单失败 HTTP ",
     "Fetching the cloud lists failed: HTTP ", "清单上传失败 (", "Uploading the lists failed ("},
    {"markdown", "笔记", "notes", "解密 Markdown 数据失败", "Decrypting the notes failed",
     "拉取远端 Markdown 笔记失败，已中止推送: ", "Notes not fetched, upload stopped: ",
     "拉取远端 Markdown 异常 (", "Fetching the notes failed (", "Markdown 上传失败 (",
     "Uploading the notes failed ("},
    {"markdown_home_decor", "个人箴言与主页装扮", "motto and home decoration", "解密个人箴言与主页装扮失败",
     "Decrypting the motto and home decoration failed", "拉取个人箴言与主页装扮失败: ",
     "Fetching the motto and home decoration failed: ", "拉取个人箴言与主页装扮异常 (",
     "Fetching the motto and home decoration failed (", "个人箴言与主页装扮上传失败 (",
     "Uploading the motto and home decoration failed ("},
    {"plugins_config", "插件配置", "plugin configuration", "解密插件配置失败",
     "Decrypting the plugin configuration failed", "拉取插件配置失败，已中止推送: ",
     "Plugin configuration not fetched, upload stopped: ", "拉取插件配置异常 (",
     "Fetching the plugin configuration failed (", "插件配置上传失败 (",
     "Uploading the plugin configuration failed ("},
};
/// The texts of `kind`; the configuration's for an id of no kind (never asked for).
const KindTexts& kindTexts(const QString& kind) {
    // Iterating by reference matters here: the function returns a reference to the row, and one to
    // a loop copy would dangle. The table has static storage, so callers may keep the result.
    for (const KindTexts& t : kKindTexts)
        if (kind == QLatin1String(t.kind)) return t;
    // With five rows this is index 4, plugins_config. Returning a real row instead of a null
    // pointer lets the callers read its fields without a check.
    return kKindTexts[std::size(kKindTexts) - 1];
}
} // namespace

QString AppStrings::syncSignInFirst() const {
    return pick("请先登录并设置端到端加密口令", "Sign in and set the end-to-end encryption passcode first");
}
QString AppStrings::syncSignedOutByServer() const {
    return pick("登录已失效，请重新登录", "Signed out by the server: sign in again");
}
QString AppStrings::syncPreviousAccountFirst() const {
    return pick("请先处理上一账号的本地数据", "Resolve the previous account's local data first");
}
QString AppStrings::syncServerAddressUnusable() const {
    return pick("同步服务器地址不可用", "No usable sync server address");
}
// The error text is added as received, after the colon and space that end both translations.
QString AppStrings::syncJobFailed(const QString& error) const {
    return pick("同步任务执行异常: ", "The sync job failed: ") + error;
}
QString AppStrings::syncUnknownKind() const {
    return pick("未知插件", "Unknown data kind");
}
// Searches the table itself instead of calling kindTexts, because the fallback differs: an unknown
// id is returned unchanged here, whereas kindTexts would label it as the plugin configuration.
QString AppStrings::syncKindLabel(const QString& kind) const {
    for (const KindTexts& t : kKindTexts)
        if (kind == QLatin1String(t.kind)) return pick(t.nameZh, t.nameEn);
    return kind;
}
QString AppStrings::syncKindFailed(const QString& kind, const QString& error) const {
    const QString name = syncKindLabel(kind);
    // The brackets around the conditional are needed: + binds tighter than ?:, so without them the
    // error would be added to the English text alone.
    return (m_isZh ? QStringLiteral("同步") + name + QStringLiteral("失败: ")
                   : QStringLiteral("Syncing the ") + name + QStringLiteral(" failed: ")) +
           error;
}
QString AppStrings::syncConnectionFailed(const QString& error) const {
    return pick("网络异常或连接失败: ", "Network error or connection failure: ") + error;
}
// failures is expected to be already joined into one text; no separators are added here. The
// result of syncKindFailed fits, as it names its own kind.
QString AppStrings::syncPartlyBlocked(const QString& failures) const {
    return pick("部分插件同步受阻: ", "Some data did not sync: ") + failures;
}
// The label goes last, so the sentence works with any name from the table and also with the raw id
// that syncKindLabel returns for an unknown kind.
QString AppStrings::syncRecordUnreadable(const QString& kind) const {
    return pick("云端数据无法读取: ", "The cloud record cannot be read: ") + syncKindLabel(kind);
}
QString AppStrings::syncDecryptionFailed(const QString& kind) const {
    const KindTexts& t = kindTexts(kind);
    return pick(t.decryptZh, t.decryptEn);
}
QString AppStrings::syncPullStopped(const QString& kind, const QString& reason) const {
    const KindTexts& t = kindTexts(kind);
    return pick(t.pullStoppedZh, t.pullStoppedEn) + reason;
}
QString AppStrings::syncFetchRefused(const QString& kind, int status) const {
    const KindTexts& t = kindTexts(kind);
    return pick(t.pullRefusedZh, t.pullRefusedEn) + QString::number(status);
}
QString AppStrings::syncPullRefused(const QString& kind, int status) const {
    const KindTexts& t = kindTexts(kind);
    return pick(t.pullRefusedZh, t.pullRefusedEn) + QString::number(status) + u')';
}
QString AppStrings::syncUploadFailed(const QString& kind, int status) const {
    const KindTexts& t = kindTexts(kind);
    return pick(t.uploadZh, t.uploadEn) + QString::number(status) + u')';
}
// Covers the case where the notes were fetched but not all stored locally, which is separate from
// the fetch failures worded by syncPullStopped. It takes no kind, since the text speaks of notes
// only.
QString AppStrings::syncNotesNotWritten(const QString& reason) const {
    return pick("拉取的 Markdown 笔记未能全部写入本机，已中止推送: ",
                "The pulled notes could not all be written on this device, upload stopped: ") +
           reason;
}

QString AppStrings::conflictTitle() const { return pick("数据合并冲突解决", "Resolve Sync Conflicts"); }
QString AppStrings::conflictIntro() const {
    return pick("检测到本地数据与云端数据存在以下冲突：",
                "Detected the following conflicts between local and cloud data:");
}
// The number follows a colon in English, which avoids separate singular and plural forms: "• List
// conflicts: 1" and "• List conflicts: 3" both read correctly. Zero is printed like any other
// count, so hiding an empty line is up to the caller.
QString AppStrings::listConflictsLine(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("• 清单冲突: ") + n + QStringLiteral(" 个") : QStringLiteral("• List conflicts: ") + n;
}
QString AppStrings::todoConflictsLine(int count) const {
    const QString n = QString::number(count);
    return m_isZh ? QStringLiteral("• 待办冲突: ") + n + QStringLiteral(" 条") : QStringLiteral("• Task conflicts: ") + n;
}
QString AppStrings::conflictStrategyHeading() const {
    return pick("请选择冲突处理策略：", "Select conflict resolution strategy:");
}
// The numbers are the contract with the caller: 0 keeps both, 1 keeps the cloud's version, and any
// other value, negative ones included, reads as keeping the local one. conflictChoiceDescription
// uses the same numbering, so a new or reordered choice must be changed in both switches.
QString AppStrings::conflictChoiceTitle(int choice) const {
    switch (choice) {
    case 0: return pick("智能双向保留 (推荐)", "Keep Both (Recommended)");
    case 1: return pick("以云端为准", "Keep Cloud");
    default: return pick("以本地为准", "Keep Local");
    }
}
QString AppStrings::conflictChoiceDescription(int choice) const {
    switch (choice) {
    case 0:
        // The copy suffix in the Chinese text is wording only; no item is renamed here. A change
        // to how copies are named would have to be repeated in this sentence.
        return pick("不丢失任何数据。冲突项重命名为「xxx (副本)」同时保存。",
                    "Preserve all data. Conflicting items saved as copies.");
    case 1: return pick("放弃本地冲突修改，完全采用云端数据。", "Discard local modifications and use cloud data.");
    default: return pick("以当前设备的内容覆盖云端冲突项。", "Overwrite cloud items with local content.");
    }
}
QString AppStrings::switchTitle() const { return pick("切换账号数据处理", "Switch Account Data Handling"); }
// The owner appears in square brackets in the middle of the text, so both languages are assembled
// from a part before it and a part after it.
QString AppStrings::switchBody(const std::optional<QString>& previousOwner) const {
    // Only a missing optional gets the placeholder name. An optional that holds an empty string
    // counts as present and would show as a bare pair of brackets.
    const QString owner = previousOwner ? *previousOwner : pick("前账号", "Previous");
    return m_isZh ? QStringLiteral("检测到当前设备残留有上一账号 [") + owner +
                        QStringLiteral("] 的未清理本地数据。\n\n为防止数据交叉混淆并保护隐私，请选择如何处理当前"
                                       "设备上的本地数据：")
                  : QStringLiteral("Detected local data from previous account [") + owner +
                        QStringLiteral("].\n\nTo prevent data conflicts and protect privacy, please choose how "
                                       "to handle local data:");
}
QString AppStrings::switchWipeHeading() const {
    return pick("清空本地并拉取当前账号数据 (推荐)", "Clear local and load new account data (Recommended)");
}
// The address shown is the account now signed in, not the earlier owner named in switchBody.
// Mixing the two up would tell the user that the wrong account's cloud data is about to be loaded.
QString AppStrings::switchWipeLine(const QString& currentEmail) const {
    return m_isZh ? QStringLiteral("安全清除前账号在本地的缓存，完整加载当前登录账号 [") + currentEmail +
                        QStringLiteral("] 的云端数据。")
                  : QStringLiteral("Safely clear previous account cache and load cloud data for [") + currentEmail +
                        QStringLiteral("].");
}
QString AppStrings::switchWipeButton() const { return pick("清空并加载新账号", "Clear & Load New Account"); }
QString AppStrings::switchMergeHeading() const {
    return pick("将本地数据合并导入到当前账号", "Merge local data into current account");
}
// As in switchWipeLine, the address is that of the current account, here the target of the merge.
// The promise about copies matches the wording of the keep-both choice in
// conflictChoiceDescription.
QString AppStrings::switchMergeLine(const QString& currentEmail) const {
    return m_isZh ? QStringLiteral("将上一账号的本地任务合并上云至 [") + currentEmail +
                        QStringLiteral("]（若有同名冲突将智能重命名为副本）。")
                  : QStringLiteral("Merge local tasks to [") + currentEmail +
                        QStringLiteral("] (conflicting items will be renamed as copies).");
}
QString AppStrings::switchMergeButton() const { return pick("合并上传至此账号", "Merge to This Account"); }

QString AppStrings::e2eeEnabled() const { return pick("端到端加密保护中", "End-to-End Encryption: Enabled"); }
QString AppStrings::neverSynced() const { return pick("尚未执行首次同步", "Never synced"); }
// The time arrives as finished text and is not formatted or translated here, so the caller decides
// on its format and language. The colon is shared by both languages.
QString AppStrings::lastSyncedAt(const QString& time) const { return pick("上次同步", "Last Synced") + QStringLiteral(": ") + time; }
// Returns one line or two: the general notice, followed by the last failure when there is one. A
// failure of "timeout" adds a second line, "Last failure: timeout".
QString AppStrings::syncNotCompleteLine(const std::optional<QString>& lastFailure) const {
    const QString line = notSyncedRetrying();
    // The optional is tested before it is dereferenced, and the order matters because reading an
    // empty one is undefined. An empty text is treated like a missing one, so no label appears
    // with nothing behind it.
    if (!lastFailure || lastFailure->isEmpty()) return line;
    return line + u'\n' + pick("上次失败: ", "Last failure: ") + *lastFailure;
}
// changedElsewhere alters only the opening words; the outcome described is the same either way.
// The list should hold at least one name, since an empty one would leave an empty pair of
// quotation marks.
QString AppStrings::syncNoteCopiesKept(const QStringList& copyNames, bool changedElsewhere) const {
    // The languages differ in quotation marks as well as words, so each builds its whole sentence.
    // The prefix opens the first mark, the separator closes one name and opens the next, and the
    // end closes the last: names A and B give 「A」「B」.
    if (m_isZh)
        return (changedElsewhere
                    ? QStringLiteral("笔记在其他设备上也有修改，已采用云端版本；本机版本另存为「")
                    : QStringLiteral("笔记与云端版本不同，已采用云端版本；本机版本另存为「")) +
               copyNames.join(QStringLiteral("」「")) + QStringLiteral("」");
    // The same scheme with curly quotes and a comma, so A and B read “A”, “B”. The brackets around
    // the conditional make the names follow both openings, not just the second.
    return (changedElsewhere
                ? QStringLiteral("Also changed on another device: the note now holds the cloud's "
                                 "version, and this device's version was kept as \u201C")
                : QStringLiteral("Differs from the cloud's version: the note now holds the cloud's "
                                 "version, and this device's version was kept as \u201C")) +
           copyNames.join(QStringLiteral("\u201D, \u201C")) + QStringLiteral("\u201D");
}
QString AppStrings::syncNow() const { return pick("立即同步", "Sync Now"); }
QString AppStrings::changePasscode() const { return pick("修改加密口令", "Change Passcode"); }
QString AppStrings::logOut() const { return pick("退出登录", "Log Out"); }
QString AppStrings::deleteAccount() const { return pick("注销账号", "Delete Account"); }
QString AppStrings::changePasscodeTitle() const { return pick("修改加密口令", "Change Encryption Passcode"); }
QString AppStrings::changePasscodePrompt() const {
    return pick("请输入您在另一台设备上设置的端到端加密口令：",
                "Please enter the encryption passcode you set on your other device:");
}
QString AppStrings::updateAndSync() const { return pick("更新并重新同步", "Update & Sync"); }
QString AppStrings::passcodeUpdated() const {
    return pick("加密口令已更新，正在重新同步...", "Passcode updated, syncing now...");
}
QString AppStrings::logoutTitle() const { return pick("退出登录确认", "Confirm Log Out"); }
QString AppStrings::logoutChoose() const { return pick("请选择登出方式：", "Choose logout option:"); }
// The two options are described in words that echo the button labels of logoutClear and
// logoutOnly, so renaming a button means editing this text too. The blank line between them is
// part of the string.
QString AppStrings::logoutBody() const {
    return pick("• 退出并清空本地缓存：安全清除本机离线数据（推荐公共设备使用，防止隐私泄露）；\n\n"
                "• 仅退出登录：保留当前设备上的本地离线数据（推荐个人私有设备使用）。",
                "• Log out & clear local cache: Safely clear local data (recommended for shared devices);\n\n"
                "• Log out only: Retain local offline data on this device (recommended for personal devices).");
}
QString AppStrings::logoutOnly() const { return pick("仅退出登录", "Log Out Only"); }
QString AppStrings::logoutClear() const { return pick("退出并清空缓存", "Log Out & Clear Cache"); }
QString AppStrings::deleteAccountTitle() const { return pick("注销账号确认", "Delete Account Confirmation"); }
// The text promises that local data stays on the device, which sets this action apart from
// logoutClear. Any change to what deletion does locally has to be reflected here.
QString AppStrings::deleteAccountBody() const {
    return pick("此操作将永久注销您的云端账号并清除所有加密云端备份。您设备上的本地离线数据将完整保留。",
                "This will permanently delete your cloud account and all encrypted cloud data. Your local "
                "offline data will remain intact.");
}
QString AppStrings::deletePasswordLabel() const { return pick("输入登录密码以确认", "Enter password to confirm"); }
QString AppStrings::deleteButton() const { return pick("删除", "Delete"); }
QString AppStrings::accountDeleted() const { return pick("账号及云端数据已注销", "Account and cloud data deleted."); }
QString AppStrings::deleteFailed() const {
    return pick("注销失败，密码不正确", "Failed to delete account. Incorrect password.");
}

} // namespace kv
