#pragma once

#include <QDateTime>
#include <QDialog>
#include <QRect>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class AppStrings;
class ProviderContainer;
class ScaffoldMessenger;
struct AuthResult;
struct SyncState;

/// The account and sync dialog: one of five pages chosen from the live sync state (sign-in and
/// registration, passcode setup, dashboard, conflict resolution, account switch). It holds no sync
/// logic: every action is an operation of the sync holder, and the page follows the state that
/// results. The typed fields live as long as the dialog, so they survive page changes.
class SyncSettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum class Page { signIn, passcode, dashboard, conflict, accountSwitch };

    explicit SyncSettingsDialog(ProviderContainer& container, QWidget* parent = nullptr);
    ~SyncSettingsDialog() override;

    Page currentPage() const;
    /// The snack bars of the dialog (it covers the dialog).
    ScaffoldMessenger* messenger() const;

    /// The page a state selects: a pending report first (account switch before conflicts), then
    /// the dashboard or the passcode page when signed in, else the sign-in page.
    static Page pageFor(const SyncState& state);
    /// Trimmed, 1 to 254 UTF-16 units, and of the form name@domain.tld (two letters or more).
    static bool isValidEmail(const QString& text);
    /// The person's text for a failed registration or code request: the known server codes in
    /// the interface language, else the result's message.
    static QString localizeAuthError(const AuthResult& result, const AppStrings& strings);
    /// "Never synced", or "Last Synced: yyyy-MM-dd HH:mm" in local time.
    static QString lastSyncedText(const std::optional<QDateTime>& lastSynced, const AppStrings& strings);
    /// Where the dialog stands in a window: at most 440 wide and 0.88 of its height, 20 from the
    /// sides and 24 from top and bottom, as tall as `contentHeight` allows, centred. The window's
    /// bottom `clearBottom` pixels hold floating controls (the dock bar): the dialog stays above
    /// them, 24 from their top, and is centred in what is left.
    static QRect placement(const QRect& window, int contentHeight, int clearBottom = 0);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void done(int result) override;

private:
    struct Ui;
    std::unique_ptr<Ui> m;

    void rebuild();
    void fitToWindow();
    /// The keyboard goes to the first field of `page`, else to its first control.
    void focusFirstControl(QWidget* page);
    void applyLook();
    QWidget* ensurePage(Page page);

    // Sign-in page (sync_settings_auth_page.cpp)
    QWidget* buildAuthFormContent();
    void updateAuthPage();
    void onEmailEdited();
    QCoro::Task<> handleAuth();
    QCoro::Task<> handleSendCode();
    void startCooldown(int seconds);
    void handleQuickLogin(bool apple);

    // Passcode, conflict and account-switch pages (sync_settings_decision_pages.cpp)
    QWidget* buildPasscodeContent();
    void updatePasscodePage();
    void submitPasscode();
    QCoro::Task<> offerPasscode(QString passcode);
    QWidget* buildConflictContent();
    void updateConflictPage();
    QWidget* buildAccountSwitchContent();
    void updateAccountSwitchPage();
    /// "Clear & Load": first names what the wipe would delete that no account holds.
    QCoro::Task<> handleSwitchWipe();

    // Dashboard and its confirmations (sync_settings_dashboard.cpp)
    QWidget* buildDashboardContent();
    void updateDashboard();
    QCoro::Task<> handleSyncNow();
    void showChangePasscodeDialog();
    void showLogoutConfirmDialog();
    void showDeleteAccountDialog();

    void showBar(const QString& text, int kind);
    bool isOpen() const;
};

/// Opens a new account dialog over a 54 % black barrier across the window of `anchor`; completes
/// when it has closed and the barrier is gone.
QCoro::Task<> showSyncSettingsDialog(ProviderContainer& container, QWidget* anchor);

} // namespace kv
