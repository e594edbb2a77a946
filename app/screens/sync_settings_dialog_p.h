#pragma once

// The account dialog's state record and widgets, shared by the files of its pages.

#include "core/app_strings.h"
#include "screens/sync_settings_dialog.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <optional>

class QAction;
class QBoxLayout;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kv {

class BusySpinner;
class SegmentedControl;
class SyncNotifier;
class TimeScale;

/// A labelled text field: the label above, the field with an icon in front and, for hidden
/// texts, an eye button behind.
struct SyncField {
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QToolButton* eye = nullptr;
};

enum class BarKind { plain = 0, success = 1, failure = 2 };

/// Why the passcode page did not take the typed passcode, shown in red under the field.
enum class PasscodeNotice { none, sameAsPassword, wrongPasscode, requestFailed, credentialRefused };

struct SyncSettingsDialog::Ui {
    ProviderContainer& container;
    SyncNotifier& sync;
    const TimeScale& timeScale;
    explicit Ui(ProviderContainer& c);

    // ---- The state record, shared by all pages for one opening
    SyncField email, code, password, confirmPassword, passcode;
    bool isRegisterMode = false;
    bool isAuthLoading = false;
    bool isSendingCode = false;
    int cooldownSeconds = 0;
    QTimer* cooldownTimer = nullptr;
    std::optional<QString> codeSentEmail;
    bool obscurePassword = true;
    bool obscureConfirmPassword = true;
    bool obscurePasscode = true;
    /// The red line under the passcode field; it goes when the field changes.
    PasscodeNotice passcodeNotice = PasscodeNotice::none;
    bool closed = false;

    AppStrings strings;
    Page page = Page::signIn;

    // ---- Frame
    QWidget* header = nullptr;
    QLabel* headerIcon = nullptr;
    QLabel* title = nullptr;
    QToolButton* closeButton = nullptr;
    QWidget* divider = nullptr;
    QScrollArea* scroll = nullptr;
    QStackedWidget* stack = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    QWidget* pages[5] = {};
    bool refitQueued = false;

    // ---- Sign-in page
    struct {
        QLabel* title = nullptr;
        QLabel* badge = nullptr;
        SegmentedControl* mode = nullptr;
        QWidget* codeRow = nullptr;
        QPushButton* sendCode = nullptr;
        BusySpinner* sendSpinner = nullptr;
        QLabel* hintIcon = nullptr;
        QLabel* hint = nullptr;
        QWidget* hintRow = nullptr;
        QWidget* confirmBox = nullptr;
        QLabel* note = nullptr;
        QPushButton* submit = nullptr;
        BusySpinner* spinner = nullptr;
        QLabel* orLabel = nullptr;
        QPushButton* apple = nullptr;
        QPushButton* google = nullptr;
        QLabel* appleLabel = nullptr;
        QLabel* googleLabel = nullptr;
    } auth;

    // ---- Passcode page
    struct {
        QLabel* title = nullptr;
        QLabel* info = nullptr;
        QLabel* refusal = nullptr;
        QPushButton* confirm = nullptr;
    } passcodePage;

    // ---- Conflict page
    struct {
        QLabel* title = nullptr;
        QLabel* intro = nullptr;
        QLabel* listLine = nullptr;
        QLabel* todoLine = nullptr;
        QLabel* heading = nullptr;
        QPushButton* choices[3] = {};
        QLabel* choiceTitles[3] = {};
        QLabel* choiceDescriptions[3] = {};
    } conflict;

    // ---- Account-switch page
    struct {
        QLabel* title = nullptr;
        QLabel* body = nullptr;
        QLabel* wipeHeading = nullptr;
        QLabel* wipeLine = nullptr;
        QPushButton* wipe = nullptr;
        QLabel* mergeHeading = nullptr;
        QLabel* mergeLine = nullptr;
        QPushButton* merge = nullptr;
        /// The check of what the wipe would delete runs.
        bool checking = false;
    } accountSwitch;

    // ---- Dashboard
    struct {
        QLabel* avatar = nullptr;
        QLabel* email = nullptr;
        QLabel* encrypted = nullptr;
        QLabel* lastSync = nullptr;
        QLabel* status = nullptr;
        QPushButton* syncNow = nullptr;
        BusySpinner* spinner = nullptr;
        QPushButton* changePasscode = nullptr;
        QPushButton* logOut = nullptr;
        QPushButton* deleteAccount = nullptr;
    } dashboard;
};

namespace sync_ui {

/// The accent (primary) colour of the theme the widget shows.
QColor accent(const QWidget* w);
/// A plain-text label (server texts and addresses never become markup), word-wrapped.
QLabel* textLabel(QWidget* parent, const QString& key, double px, std::optional<QFont::Weight> weight = {});
/// The red line under a passcode field that says why the passcode was not taken (hidden until
/// it has a text).
QLabel* refusalLabel(QWidget* parent, const QString& key);
/// What the red line says for `notice` (empty for none).
QString passcodeNoticeText(PasscodeNotice notice, const AppStrings& strings);
/// A Material icon in a label.
QLabel* iconLabel(QWidget* parent, const QString& icon, const QColor& color, int size);
/// A round-cornered square badge holding an icon.
QLabel* badge(QWidget* parent, const QString& icon, const QColor& color, int size = 52);
/// A labelled field (see `SyncField`); `hidden` adds the eye button, named `key` + "_eye".
SyncField makeField(QWidget* parent, const QString& key, const QString& icon, bool hidden);
/// Shows the field's text hidden ("•") or in the clear, and the eye's icon and name to match.
void setObscured(SyncField& field, bool obscured, const AppStrings& strings);
/// Sets label and hint.
void setFieldTexts(SyncField& field, const QString& label, const QString& hint);
/// A full-width filled button (Enter presses it when focused; never the dialog's default).
QPushButton* filledButton(QWidget* parent, const QString& key, const QColor& color,
                          const QColor& text = Qt::white, int height = 48);
/// The accent colour and the text colour drawn on it.
QColor onAccent(const QWidget* w);
/// Sets a button's label as shown ("&" is no mnemonic mark).
void setButtonText(QPushButton* button, const QString& text);
/// A flat text button.
QPushButton* textButton(QWidget* parent, const QString& key, const QColor& color);
/// A confirmation dialog over the account dialog: a title row (icon and text), room for the body
/// and a row of buttons on the right.
struct Confirmation {
    QDialog* dialog;
    QVBoxLayout* body;
    /// A row at the bottom right; its buttons stand one under another while the row would be
    /// wider than the card, so that each shows its whole text at every text size.
    QBoxLayout* buttons;
};
Confirmation confirmation(QWidget* parent, const QString& key, const QString& icon, const QString& title,
                          const QColor& titleColor);
/// Shows a confirmation modally; completes when it closes.
QCoro::Task<> present(QDialog* dialog);
/// A rounded box with a soft fill of `tint`.
QWidget* tintedBox(QWidget* parent, const QColor& tint, const QString& key);
/// Replaces the style sheet only when it changes.
void setSheet(QWidget* w, const QString& sheet);
QString css(const QColor& c);

} // namespace sync_ui

} // namespace kv
