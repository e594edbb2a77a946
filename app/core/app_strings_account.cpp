// Labels of account and sync: sign-in, verification codes, cloud sync.
#include "core/app_strings.h"

namespace kv {

QString AppStrings::resendCodeAfter(int seconds) const {
    const QString n = QString::number(seconds);
    return m_isZh ? n + QStringLiteral("s 后重发") : QStringLiteral("Resend (") + n + QStringLiteral("s)");
}

QString AppStrings::codeSentSuccess(const QString& email) const {
    return m_isZh
               ? QStringLiteral("验证码已发送至 ") + email + QStringLiteral("，请查收邮件（10分钟内有效）")
               : QStringLiteral("Verification code sent to ") + email + QStringLiteral(" (valid for 10 min)");
}

} // namespace kv
