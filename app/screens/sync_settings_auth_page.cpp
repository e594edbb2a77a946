// The sign-in and registration page of the account dialog.

#include "platform/async.h"
#include "platform/bar_clearance.h"
#include "platform/bottom_sheet.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog.h"
#include "screens/sync_settings_dialog_p.h"
#include "screens/sync_settings_google_logo.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "widgets/busy_spinner.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

using namespace sync_ui;

namespace {

// Values of the two mode segments: the tap handler compares against them and updateAuthPage()
// selects by them, so both calls of setSegments() have to use the same pair.
constexpr int kLogin = 0;
constexpr int kRegister = 1;

// The colour is the parent's text colour at 12 % opacity, taken from its palette when the line is
// made.
QWidget* dividerLine(QWidget* parent) {
    auto line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background:%1;")
                            .arg(css(withOpacity(parent->palette().color(QPalette::WindowText), 0.12))));
    return line;
}

/// A quick sign-in tile: the service's mark and its name.
QPushButton* quickLoginTile(QWidget* parent, const QString& key, QWidget* mark, QLabel** label) {
    // The tile is laid out inside the button because the mark is a widget and not an icon. The
    // button's own text stays empty, so updateAuthPage() fills the label returned through `label`
    // and sets the accessible name. The label lets the mouse through, so that a press on it
    // reaches the button.
    auto b = new QPushButton(parent);
    b->setObjectName(key);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of the
    // fields could then press this tile.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(46);
    const QColor text = parent->palette().color(QPalette::WindowText);
    b->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:14px;}"
                                    "QPushButton:hover{background:%2;}"
                                    "QPushButton:focus{border:2px solid %3;}")
                         .arg(css(withOpacity(text, 0.16)), css(withOpacity(text, 0.05)),
                              css(accent(parent))));
    auto row = new QHBoxLayout(b);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    // The caller creates the mark without a parent; from here on the tile owns it.
    mark->setParent(b);
    row->addWidget(mark);
    *label = textLabel(b, key + QStringLiteral("_label"), 14, QFont::Medium);
    (*label)->setWordWrap(false);
    (*label)->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(*label);
    row->addStretch(1);
    return b;
}

// Depends on the window being dark or light at the time of the call, which is why updateAuthPage()
// asks again and recolours the mark.
QColor appleColor(const QWidget* w) {
    return windowIsDark(w) ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace

// Builds one form for both modes: the code row and the confirmation block are made in either case,
// and updateAuthPage() hides them for sign-in. Most texts are left empty here, since they depend
// on language, mode and running work, which that method applies. The page is returned without a
// parent.
QWidget* SyncSettingsDialog::buildAuthFormContent() {
    auto& a = m->auth;
    auto page = new QWidget;
    page->setObjectName("sync_page_sign_in");
    auto col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);
    const QColor accentColor = accent(this);
    const QColor muted = palette().color(QPalette::PlaceholderText);

    // updateAuthPage() takes a set title as the sign that the form exists, so it must not be
    // called between this line and the end of the method.
    a.title = textLabel(page, QStringLiteral("sync_auth_title"), 22, QFont::Bold);
    col->addWidget(a.title);
    auto badgeBox = new QWidget(page);
    badgeBox->setObjectName("sync_auth_badge");
    badgeBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background and the rounding to the box; without a selector the
    // rule would pass to the icon and label inside it.
    badgeBox->setStyleSheet(QStringLiteral("#sync_auth_badge{background:%1;border-radius:10px;}")
                                .arg(css(withOpacity(SnackBar::green(), 0.12))));
    auto badgeRow = new QHBoxLayout(badgeBox);
    badgeRow->setContentsMargins(8, 4, 10, 4);
    badgeRow->setSpacing(6);
    badgeRow->addWidget(iconLabel(badgeBox, QStringLiteral("verified_user"), SnackBar::green().darker(115), 14));
    a.badge = textLabel(badgeBox, QStringLiteral("sync_auth_badge_text"), 12, QFont::Medium);
    a.badge->setWordWrap(false);
    a.badge->setStyleSheet(QStringLiteral("color:%1;").arg(css(SnackBar::green().darker(125))));
    badgeRow->addWidget(a.badge);
    auto badgeLine = new QHBoxLayout;
    badgeLine->addWidget(badgeBox);
    badgeLine->addStretch(1);
    col->addLayout(badgeLine);
    col->addSpacing(4);

    a.mode = new SegmentedControl(page);
    a.mode->setObjectName("sync_auth_mode");
    // Switching only changes the flag and what is shown. Text already typed stays in the fields,
    // including those that become hidden.
    connect(a.mode, &SegmentedControl::segmentTapped, this, [this](int value) {
        const bool wantRegister = value == kRegister;
        if (wantRegister == m->isRegisterMode) return;
        m->isRegisterMode = wantRegister;
        updateAuthPage();
        // Comes after updateAuthPage(), which shows or hides the registration blocks and so
        // changes the height the form needs.
        fitToWindow();
        // The longer form keeps its button in view: the page scrolls as far as it must once it
        // has been laid out with the new fields.
        QTimer::singleShot(0, this, [this] {
            if (m->auth.submit && m->auth.submit->isVisible()) m->scroll->ensureWidgetVisible(m->auth.submit, 0, 12);
        });
    });
    // The segments exist before the fields below, so that Tab reaches them first.
    a.mode->setSegments({{QString(), kLogin, QStringLiteral("sync_mode_login")},
                         {QString(), kRegister, QStringLiteral("sync_mode_register")}});
    col->addWidget(a.mode);

    // E-mail
    m->email = makeField(page, QStringLiteral("sync_email_field"), QStringLiteral("email"), false);
    col->addWidget(m->email.box);
    connect(m->email.edit, &QLineEdit::textChanged, this, [this] { onEmailEdited(); });
    // Enter walks through the fields of the current mode: e-mail, password, submit for sign-in;
    // e-mail, code, password, confirmation, submit for registration. Hidden fields are passed
    // over.
    connect(m->email.edit, &QLineEdit::returnPressed, this, [this] {
        (m->isRegisterMode ? m->code.edit : m->password.edit)->setFocus(Qt::TabFocusReason);
    });

    // Code, the send button and the hint (registration only)
    a.codeRow = new QWidget(page);
    // Code field, send button and hint share one parent, so that one setVisible() call takes them
    // all away for sign-in.
    auto codeCol = new QVBoxLayout(a.codeRow);
    codeCol->setContentsMargins(0, 0, 0, 0);
    codeCol->setSpacing(6);
    auto codeLine = new QHBoxLayout;
    codeLine->setSpacing(10);
    m->code = makeField(a.codeRow, QStringLiteral("sync_code_field"), QStringLiteral("verified_user"), false);
    codeLine->addWidget(m->code.box, 1);
    // Zero to six digits are allowed so that a code can be typed step by step: "12" is accepted
    // here, "12a" is not. Whether all six are there is checked in handleAuth(). The input hint
    // below only suggests a keyboard and enforces nothing.
    m->code.edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m->code.edit));
    m->code.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m->code.edit->setMaxLength(6);
    connect(m->code.edit, &QLineEdit::returnPressed, this,
            [this] { m->password.edit->setFocus(Qt::TabFocusReason); });
    a.sendCode = filledButton(a.codeRow, QStringLiteral("sync_send_code_button"), accentColor, onAccent(this), 50);
    // The label is empty while a code is being sent and changes with the countdown; the minimum
    // stops the button from shrinking to its spinner.
    a.sendCode->setMinimumWidth(112);
    auto sendLayout = new QHBoxLayout(a.sendCode);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    a.sendSpinner = new BusySpinner(18, a.sendCode, onAccent(this));
    a.sendSpinner->setObjectName("sync_send_code_spinner");
    sendLayout->addWidget(a.sendSpinner, 0, Qt::AlignCenter);
    // handleSendCode() does not check whether a request already runs. It relies on
    // updateAuthPage() keeping this button disabled during sending, signing in and the countdown.
    connect(a.sendCode, &QPushButton::clicked, this, [this] { fireAndForget(handleSendCode()); });
    codeLine->addWidget(a.sendCode, 0, Qt::AlignBottom);
    codeCol->addLayout(codeLine);
    a.hintRow = new QWidget(a.codeRow);
    auto hintLine = new QHBoxLayout(a.hintRow);
    hintLine->setContentsMargins(2, 0, 0, 0);
    hintLine->setSpacing(6);
    a.hintIcon = new QLabel(a.hintRow);
    a.hintIcon->setFixedSize(14, 14);
    a.hint = textLabel(a.hintRow, QStringLiteral("sync_code_hint"), 12);
    // Aligned to the top, so that the icon stays beside the first line when the hint wraps.
    hintLine->addWidget(a.hintIcon, 0, Qt::AlignTop);
    hintLine->addWidget(a.hint, 1);
    codeCol->addWidget(a.hintRow);
    col->addWidget(a.codeRow);

    // Password
    m->password = makeField(page, QStringLiteral("sync_password_field"), QStringLiteral("lock_outline"), true);
    col->addWidget(m->password.box);
    // In registration the password is not the last field, so Enter moves on to the confirmation;
    // in sign-in it submits.
    connect(m->password.edit, &QLineEdit::returnPressed, this, [this] {
        if (m->isRegisterMode) {
            m->confirmPassword.edit->setFocus(Qt::TabFocusReason);
        } else if (!m->isAuthLoading && !m->sync.state().isSyncing) {
            fireAndForget(handleAuth());
        }
    });
    // The flag holds the state and updateAuthPage() applies it to the field. The confirmation has
    // a flag of its own, so each of the two can be revealed alone.
    connect(m->password.eye->defaultAction(), &QAction::triggered, this, [this] {
        m->obscurePassword = !m->obscurePassword;
        updateAuthPage();
    });

    // Confirmation (registration only)
    auto confirmBox = a.confirmBox = new QWidget(page);
    confirmBox->setObjectName("sync_confirm_block");
    auto confirmCol = new QVBoxLayout(confirmBox);
    confirmCol->setContentsMargins(0, 0, 0, 0);
    confirmCol->setSpacing(6);
    m->confirmPassword =
        makeField(confirmBox, QStringLiteral("sync_confirm_password_field"), QStringLiteral("lock_outline"), true);
    confirmCol->addWidget(m->confirmPassword.box);
    a.note = textLabel(confirmBox, QStringLiteral("sync_password_note"), 12);
    a.note->setStyleSheet(QStringLiteral("color:%1;").arg(css(muted)));
    confirmCol->addWidget(a.note);
    col->addWidget(confirmBox);
    connect(m->confirmPassword.edit, &QLineEdit::returnPressed, this, [this] {
        if (!m->isAuthLoading && !m->sync.state().isSyncing) fireAndForget(handleAuth());
    });
    connect(m->confirmPassword.eye->defaultAction(), &QAction::triggered, this, [this] {
        m->obscureConfirmPassword = !m->obscureConfirmPassword;
        updateAuthPage();
    });

    // Submit
    col->addSpacing(4);
    a.submit = filledButton(page, QStringLiteral("sync_auth_submit"), accentColor, onAccent(this));
    // No busy check is needed here: the button stays enabled during a request, and handleAuth()
    // returns at once if one is running.
    connect(a.submit, &QPushButton::clicked, this, [this] { fireAndForget(handleAuth()); });
    col->addWidget(a.submit);
    // The page scrolls only when the window is too small for it, so a bar shown over it (the code
    // was sent, a check failed) stands above the submit button and the code button instead of
    // taking the press meant for them.
    keepClearOfBars(a.submit);
    keepClearOfBars(a.sendCode);
    // While a sign-in or registration runs, the button shows a spinner in place of its label and
    // keeps the keyboard (hidden or disabled, it would hand the keyboard to the next control, and
    // a reader would hear that control before the page that follows); presses wait for the answer.
    auto submitLayout = new QHBoxLayout(a.submit);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    a.spinner = new BusySpinner(22, a.submit, onAccent(this));
    a.spinner->setObjectName("sync_auth_spinner");
    submitLayout->addWidget(a.spinner, 0, Qt::AlignCenter);

    // Quick sign-in
    auto orRow = new QHBoxLayout;
    orRow->setSpacing(10);
    orRow->addWidget(dividerLine(page), 1, Qt::AlignVCenter);
    a.orLabel = textLabel(page, QStringLiteral("sync_or_continue"), 12);
    a.orLabel->setWordWrap(false);
    a.orLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(muted)));
    orRow->addWidget(a.orLabel);
    orRow->addWidget(dividerLine(page), 1, Qt::AlignVCenter);
    col->addLayout(orRow);
    auto tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    a.apple = quickLoginTile(page, QStringLiteral("sync_quick_login_apple"),
                             new AppleLogoIcon(18, appleColor(this)), &a.appleLabel);
    a.google = quickLoginTile(page, QStringLiteral("sync_quick_login_google"), new GoogleLogoIcon(18),
                              &a.googleLabel);
    // Neither tile signs anyone in; both open the notice built by handleQuickLogin().
    connect(a.apple, &QPushButton::clicked, this, [this] { handleQuickLogin(true); });
    connect(a.google, &QPushButton::clicked, this, [this] { handleQuickLogin(false); });
    tiles->addWidget(a.apple, 1);
    tiles->addWidget(a.google, 1);
    col->addLayout(tiles);
    // Takes up spare height at the bottom, so that the form stays together at the top of a tall
    // page.
    col->addStretch(1);

    return page;
}

// Brings the whole form in line with the state in `m`. Callers change the state first and then
// call this, so it has to bear being repeated: it runs on e-mail edits and on each tick of the
// countdown. It must not set the e-mail text itself, because a change there leads back here
// through onEmailEdited().
void SyncSettingsDialog::updateAuthPage() {
    auto& a = m->auth;
    if (!a.title) return;
    const AppStrings& s = m->strings;
    const bool reg = m->isRegisterMode;
    a.title->setText(s.authTitle(reg));
    a.badge->setText(s.authBadge());
    // The same values and keys as when the form was built, now with labels in the current
    // language.
    a.mode->setSegments({{s.authModeLogin(), kLogin, QStringLiteral("sync_mode_login")},
                         {s.authModeRegister(), kRegister, QStringLiteral("sync_mode_register")}});
    a.mode->setSelectedValue(reg ? kRegister : kLogin);
    setFieldTexts(m->email, s.emailLabel(), s.emailHint());
    setFieldTexts(m->code, s.codeLabel(), s.codeHint());
    setFieldTexts(m->password, s.passwordLabel(), s.passwordHint());
    setFieldTexts(m->confirmPassword, s.confirmPasswordLabel(), s.confirmPasswordHint());
    setObscured(m->password, m->obscurePassword, s);
    setObscured(m->confirmPassword, m->obscureConfirmPassword, s);
    a.codeRow->setVisible(reg);
    a.confirmBox->setVisible(reg);
    a.note->setText(s.passwordTooShort());

    // The send-code button: a spinner while sending, else its label or the countdown.
    a.sendSpinner->setVisible(m->isSendingCode);
    // Sending takes precedence over the countdown. With nothing being sent, 0 seconds gives the
    // plain label and 42 gives the one that names 42 seconds.
    a.sendCode->setText(m->isSendingCode          ? QString()
                        : m->cooldownSeconds < 1 ? s.sendCode()
                                                 : s.resendCodeAfter(m->cooldownSeconds));
    a.sendCode->setEnabled(!m->isSendingCode && !m->isAuthLoading && m->cooldownSeconds <= 0);

    // The stored address is in lower case, so the field is trimmed and lowered before comparing:
    // letter case and outer spaces make no difference. With no stored address the hint is the one
    // that asks for a code.
    const bool sent = m->codeSentEmail && *m->codeSentEmail == js::trim(m->email.edit->text()).toLower();
    const QColor hintColor = sent ? SnackBar::green().darker(115) : palette().color(QPalette::PlaceholderText);
    a.hintIcon->setPixmap(MaterialIcon::pixmap(sent ? QStringLiteral("check_circle") : QStringLiteral("verified_user"),
                                               hintColor, 14, devicePixelRatioF()));
    a.hint->setText(sent ? s.codeSentHint() : s.codeRequiredHint());
    a.hint->setProperty("kvCodeSent", sent);
    setSheet(a.hint, QStringLiteral("color:%1;").arg(css(hintColor)));

    // A sync that is running counts as busy just like a request from this form, matching the check
    // that opens handleAuth().
    const bool busy = m->isAuthLoading || m->sync.state().isSyncing;
    a.submit->setText(busy ? QString() : s.authSubmit(reg));
    // The visible text is empty while busy, so the name is set separately and a screen reader can
    // still announce the button.
    a.submit->setAccessibleName(s.authSubmit(reg));
    a.spinner->setVisible(busy);
    a.orLabel->setText(s.orContinueWith());
    a.appleLabel->setText(s.quickLoginTile(true));
    a.googleLabel->setText(s.quickLoginTile(false));
    a.apple->setAccessibleName(s.quickLoginTitle(true));
    a.google->setAccessibleName(s.quickLoginTitle(false));
    // Follows a switch between dark and light; the other mark is built without a colour and needs
    // no update.
    if (auto* mark = a.apple->findChild<AppleLogoIcon*>()) mark->setColor(appleColor(this));
}

// Runs on each change of the field's text. The stored address is dropped before the refresh, so
// the hint changes with the same keystroke.
void SyncSettingsDialog::onEmailEdited() {
    // Only an edit that changes the address drops the "sent" state; typing it again does not
    // bring it back.
    if (m->codeSentEmail && js::trim(m->email.edit->text()).toLower() != *m->codeSentEmail)
        m->codeSentEmail.reset();
    // While another page is shown the state above is still kept right, and only the refresh of the
    // form is left out.
    if (m->page == Page::signIn) updateAuthPage();
}

// Runs one sign-in or registration. Up to the first co_await it runs within the press that started
// it, and the inputs are copied first because the fields can be edited while the answer is
// awaited. After each co_await the dialog may be gone, so nothing of it is touched before `self`
// has been checked.
QCoro::Task<> SyncSettingsDialog::handleAuth() {
    if (m->isAuthLoading || m->sync.state().isSyncing) co_return;
    // Becomes null when the dialog is destroyed, which `this` could not tell after a wait.
    QPointer<SyncSettingsDialog> self(this);
    const QString email = js::trim(m->email.edit->text());
    // Taken as typed, unlike the e-mail and the code: spaces at either end are part of the
    // password.
    const QString password = m->password.edit->text();
    const QString code = js::trim(m->code.edit->text());
    if (email.isEmpty() || password.isEmpty()) {
        showBar(m->strings.fillEmailAndPassword(), int(BarKind::plain));
        co_return;
    }
    SyncNotifier& sync = m->sync;
    if (!m->isRegisterMode) {
        // Sign-in checks only that both fields are filled.
        m->isAuthLoading = true;
        // The flag is set before this call, so the spinner appears before the request starts and a
        // second press is turned away from here on.
        updateAuthPage();
        auto login = sync.login(email, password);
        const bool ok = co_await login;
        // A dialog that still exists but has been closed also ends here, so no bar is shown for an
        // answer nobody waits for.
        if (!self || !self->isOpen()) co_return;
        m->isAuthLoading = false;
        updateAuthPage();
        // A successful sign-in just ends here; this method neither changes the page nor closes the
        // dialog.
        if (!ok) showBar(m->strings.loginFailed(), int(BarKind::failure));
        co_return;
    }
    static const js::Regex sixDigits = js::regex(QStringLiteral("^\\d{6}$"));
    // From here on the code serves registration only. The checks follow the fields from top to
    // bottom and stop at the first failure, so one bar is shown at a time and no request is sent.
    if (!isValidEmail(email)) {
        m->email.edit->setFocus(Qt::OtherFocusReason);
        showBar(m->strings.invalidEmail(), int(BarKind::plain));
        co_return;
    }
    // The field also accepts shorter input, so "12345" gets this far and is turned away here.
    if (!sixDigits.match(code).hasMatch()) {
        m->code.edit->setFocus(Qt::OtherFocusReason);
        showBar(m->strings.enterSixDigitCode(), int(BarKind::plain));
        co_return;
    }
    // size() counts UTF-16 units: "abcde" with 5 is refused, "abcdef" with 6 passes.
    if (password.size() < 6) {
        showBar(m->strings.passwordTooShort(), int(BarKind::plain));
        co_return;
    }
    if (m->confirmPassword.edit->text() != password) {
        showBar(m->strings.passwordsDoNotMatch(), int(BarKind::plain));
        co_return;
    }
    m->isAuthLoading = true;
    updateAuthPage();
    // Any language other than Chinese is sent as "en".
    const QString lang = m->strings.isZh() ? QStringLiteral("zh") : QStringLiteral("en");
    auto registration = sync.registerAccount(email, password, code, lang);
    const AuthResult result = co_await registration;
    if (!self || !self->isOpen()) co_return;
    m->isAuthLoading = false;
    // The busy state ends before the result is looked at, so the form can be used again whatever
    // the outcome.
    updateAuthPage();
    if (result.success) co_return;
    // An empty reason means there is no text for this error, and the general message is shown
    // instead.
    const QString reason = localizeAuthError(result, m->strings);
    showBar(reason.isEmpty() ? m->strings.registrationFailed() : m->strings.registrationFailedWith(reason),
            int(BarKind::failure));
}

// Asks for a registration code for the address in the field and starts the wait before the next
// one. Only the address is checked, so a code can be requested before the passwords are filled in.
QCoro::Task<> SyncSettingsDialog::handleSendCode() {
    QPointer<SyncSettingsDialog> self(this);
    const QString email = js::trim(m->email.edit->text());
    if (!isValidEmail(email)) {
        m->email.edit->setFocus(Qt::OtherFocusReason);
        showBar(m->strings.invalidEmail(), int(BarKind::plain));
        co_return;
    }
    // The button is out of use while the code is asked for: the keyboard goes on to the field the
    // code is typed into, where it would end anyway, before the button is disabled (Qt would hand
    // it to the next control first, and a reader would hear that control).
    if (m->auth.sendCode->hasFocus()) m->code.edit->setFocus(Qt::OtherFocusReason);
    m->isSendingCode = true;
    updateAuthPage();
    const QString lang = m->strings.isZh() ? QStringLiteral("zh") : QStringLiteral("en");
    auto request = m->sync.sendRegisterCode(email, lang);
    const AuthResult result = co_await request;
    if (!self || !self->isOpen()) co_return;
    m->isSendingCode = false;
    if (result.success) {
        // Stores the address the code was requested for and not what the field holds now. If the
        // field was edited during the wait, the two differ and the form does not claim that a code
        // was sent to the new address.
        m->codeSentEmail = email.toLower();
        // Without a wait in the answer the countdown is 60 seconds. startCooldown() also refreshes
        // the form, which removes the spinner, so no separate updateAuthPage() is needed.
        startCooldown(result.retryAfter.value_or(60));
        m->code.edit->setFocus(Qt::OtherFocusReason);
        showBar(m->strings.codeSentSuccess(email), int(BarKind::success));
        co_return;
    }
    // Only a rate limit with a positive wait starts the countdown. Other failures need the
    // explicit refresh in the other branch, or the spinner would stay and the button would remain
    // disabled.
    if (result.code == QStringLiteral("RATE_LIMITED") && result.retryAfter && *result.retryAfter > 0)
        startCooldown(*result.retryAfter);
    else
        updateAuthPage();
    const QString reason = localizeAuthError(result, m->strings);
    showBar(reason.isEmpty() ? m->strings.sendCodeFailed() : reason, int(BarKind::failure));
}

// Starts the countdown or restarts it from a new value; 0 or less ends it. Each path on the
// sign-in page finishes with a refresh, which callers rely on.
void SyncSettingsDialog::startCooldown(int seconds) {
    if (m->cooldownTimer) m->cooldownTimer->stop();
    if (seconds > 0) {
        m->cooldownSeconds = seconds;
        // The timer is made and connected once and then reused. Connecting again on each start
        // would take off several seconds per tick.
        if (!m->cooldownTimer) {
            m->cooldownTimer = new QTimer(this);
            m->cooldownTimer->setObjectName("sync_cooldown_timer");
            m->cooldownTimer->setTimerType(Qt::PreciseTimer);
            connect(m->cooldownTimer, &QTimer::timeout, this, [this] {
                // Nothing stops the timer at the moment of closing; the next tick notices and does
                // so.
                if (!isOpen()) {
                    m->cooldownTimer->stop();
                    return;
                }
                // From 2 the first tick gives 1 and the second stops at 0, so a wait of 60 takes
                // 60 ticks, and the button comes back on the last of them.
                if (m->cooldownSeconds > 1) {
                    --m->cooldownSeconds;
                } else {
                    m->cooldownTimer->stop();
                    m->cooldownSeconds = 0;
                }
                if (m->page == Page::signIn) updateAuthPage();
            });
        }
        // One tick is a second after time scaling. The lower bound of 1 matters because a QTimer
        // with interval 0 fires on every pass of the event loop. Setting the interval on each
        // start picks up the scale in force at that time.
        m->cooldownTimer->setInterval(std::max(1, m->timeScale.ms(1000)));
        m->cooldownTimer->start();
    } else if (isOpen()) {
        m->cooldownSeconds = 0;
    }
    // Shows the full count at once and not only after the first tick.
    if (m->page == Page::signIn) updateAuthPage();
}

// Shows a sheet saying that this way of signing in is still to come. It starts no request and
// leaves the form's state alone; `apple` only picks the mark and the texts.
void SyncSettingsDialog::handleQuickLogin(bool apple) {
    const AppStrings& s = m->strings;
    auto content = new QWidget;
    content->setObjectName("sync_quick_login_sheet");
    auto col = new QVBoxLayout(content);
    col->setContentsMargins(24, 8, 24, 24);
    col->setSpacing(14);
    auto circle = new QWidget(content);
    circle->setObjectName("sync_quick_login_badge");
    circle->setFixedSize(64, 64);
    circle->setAttribute(Qt::WA_StyledBackground);
    // A radius of 32 is half the fixed size of 64, which makes the square a circle.
    circle->setStyleSheet(QStringLiteral("#sync_quick_login_badge{background:%1;border-radius:32px;}")
                              .arg(css(withOpacity(palette().color(QPalette::WindowText), 0.06))));
    auto circleLayout = new QHBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    // The two marks are unrelated pointer types to the conditional operator, so both are cast to
    // their common base.
    QWidget* mark = apple ? static_cast<QWidget*>(new AppleLogoIcon(26, appleColor(this), circle))
                          : static_cast<QWidget*>(new GoogleLogoIcon(26, circle));
    circleLayout->addWidget(mark, 0, Qt::AlignCenter);
    col->addWidget(circle, 0, Qt::AlignHCenter);
    auto title = textLabel(content, QStringLiteral("sync_quick_login_title"), 19, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    title->setText(s.quickLoginTitle(apple));
    col->addWidget(title);
    auto soon = textLabel(content, QStringLiteral("sync_quick_login_soon"), 12, QFont::DemiBold);
    soon->setWordWrap(false);
    soon->setText(s.comingSoon());
    soon->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:9px;padding:3px 10px;")
                            .arg(css(QColor(0xFFFF8F00).darker(110)), css(withOpacity(QColor(0xFFFF8F00), 0.14))));
    col->addWidget(soon, 0, Qt::AlignHCenter);
    auto body = textLabel(content, QStringLiteral("sync_quick_login_body"), 14);
    body->setAlignment(Qt::AlignHCenter);
    body->setText(s.quickLoginBody(apple));
    col->addWidget(body);
    auto gotIt = filledButton(content, QStringLiteral("sync_quick_login_got_it"), accent(this), onAccent(this));
    gotIt->setText(s.gotIt());
    col->addWidget(gotIt);
    // Focus given to the content lands on its button, so the sheet can be dismissed from the
    // keyboard.
    content->setFocusProxy(gotIt);
    BottomSheet* sheet = BottomSheet::show(this, content, 440);
    // The sheet may already be gone by other means when the button is pressed, so the handler
    // holds a guarded pointer. With `content` as context, the connection ends together with the
    // content.
    QPointer<BottomSheet> guard(sheet);
    connect(gotIt, &QPushButton::clicked, content, [guard] {
        if (guard) guard->close();
    });
}

} // namespace kv
