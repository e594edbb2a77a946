// The account dashboard of the account dialog and its three confirmations.

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog.h"
#include "screens/sync_settings_dialog_p.h"
#include "slots/account_avatar_style.h"
#include "slots/slot_layout_geometry.h"
#include "widgets/busy_spinner.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

using namespace sync_ui;

namespace {

/// The avatar's fill as a style sheet gradient, from the account tile's colours.
QString avatarFill() {
    // Over a unit rectangle the stops are plain fractions. The first and last colours are used and
    // any stops between them are dropped; name() yields #rrggbb, so transparency is lost too. The
    // style sheet runs the gradient from the top left corner to the bottom right.
    const QGradientStops stops = accountAvatarGradient(QRectF(0, 0, 1, 1), true).stops();
    return QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 %1,stop:1 %2)")
        .arg(stops.first().second.name(), stops.last().second.name());
}

/// Turns a confirmation's row of buttons into a column while the row is wider than the card (a
/// card is no wider than the dialog it asks over), and back when it fits again.
/// A confirmation's body: as tall as its content where the window has room, else as tall as the
/// room leaves and scrolled, so that a long explanation at a large text size is read to its end
/// between the title and the buttons.
class ConfirmationBody : public QScrollArea {
public:
    explicit ConfirmationBody(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        // The content is kept at the viewport's width, so wrapped labels break their lines anew
        // when the dialog is resized. With the horizontal bar off, text wider than the area would
        // be cut, not scrolled.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the dialog's own background show through; the content widget is set the same way in
        // confirmation().
        viewport()->setAutoFillBackground(false);
        // Layouts ask a widget without a layout of its own for its height at a width only when
        // its size policy says it has one.
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Passes the question on to the content: wrapped text answers with its height at that width,
    // other content with its fixed hint. An area without content asks for no height.
    int heightForWidth(int width) const override {
        const QWidget* content = widget();
        if (!content) return 0;
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    }
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return {};
        // The preferred height follows the width the area has now, so it changes as the dialog is
        // resized. The content's own preferred width stands in while there is no width yet.
        const int width = this->width() > 0 ? this->width() : content->sizeHint().width();
        return {content->sizeHint().width(), heightForWidth(width)};
    }
    // With a line spacing of 20, a body 300 high may be squeezed to 80, while one 50 high keeps a
    // minimum of 50 and so is not pushed into scrolling by the layout.
    QSize minimumSizeHint() const override {
        const QWidget* content = widget();
        if (!content) return {};
        // Room for a few lines at least; the rest scrolls.
        return {content->minimumSizeHint().width(),
                std::min(sizeHint().height(), 4 * fontMetrics().lineSpacing())};
    }
};

// Event filter for a confirmation dialog that lays its buttons out again whenever their room or
// their own sizes may have changed. LayoutRequest is watched beside Resize because a new button
// text or font changes the width needed without changing the dialog.
class ConfirmationButtonsFit : public QObject {
public:
    // The dialog is the parent, so the filter is deleted along with what it watches.
    ConfirmationButtonsFit(QDialog* dialog, QBoxLayout* buttons) : QObject(dialog), m_dialog(dialog), m_buttons(buttons) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            fit();
        // The event is only observed; returning true would keep the dialog from handling its own
        // resizing and layout.
        return false;
    }

private:
    // Compares the buttons' preferred widths with the dialog's inner width. Buttons of 90, 120 and
    // 160 with a spacing of 8 need 386: a dialog 420 wide with margins of 24 leaves 372 and gets a
    // column, one 440 wide leaves 392 and gets a row. Size hints don't depend on the present
    // direction, so the choice can't swing back and forth.
    void fit() {
        int needed = 0, shown = 0;
        for (int i = 0; i < m_buttons->count(); ++i) {
            const QWidget* w = m_buttons->itemAt(i)->widget();
            // The leading stretch has no widget and is skipped. isHidden() is asked, not
            // isVisible(), because the buttons of a dialog not yet shown are not visible but still
            // have to be counted.
            if (!w || w->isHidden()) continue;
            needed += w->sizeHint().width();
            ++shown;
        }
        // Gaps lie only between shown buttons; the lower bound keeps a row without any from
        // subtracting a gap.
        needed += m_buttons->spacing() * std::max(0, shown - 1);
        const QMargins margins = m_dialog->layout()->contentsMargins();
        const int room = m_dialog->width() - margins.left() - margins.right();
        const auto direction = needed <= room ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // A change of direction invalidates the layout, and the LayoutRequest that follows leads
        // back here; that pass finds the direction already right and ends the round.
        if (m_buttons->direction() != direction) m_buttons->setDirection(direction);
    }

    QDialog* m_dialog;
    QBoxLayout* m_buttons;
};

} // namespace

// Builds the frame the three confirmations share: a title row, a scrolling body and a row of
// buttons. It returns the dialog with the two empty layouts for the caller to fill, and shows
// nothing; present() does that. The key names the dialog and, with a suffix, its title and scroll
// area, so it should differ between confirmations.
Confirmation sync_ui::confirmation(QWidget* parent, const QString& key, const QString& icon,
                                   const QString& title, const QColor& titleColor) {
    auto dlg = new QDialog(parent);
    dlg->setObjectName(key);
    dlg->setWindowTitle(title);
    dlg->setMinimumWidth(380);
    auto col = new QVBoxLayout(dlg);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(14);
    auto titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    // An empty icon name leaves the title alone in its row, as in the delete confirmation.
    if (!icon.isEmpty()) titleRow->addWidget(iconLabel(dlg, icon, titleColor, 24));
    auto titleLabel = textLabel(dlg, key + QStringLiteral("_title"), 18, QFont::Bold);
    titleLabel->setText(title);
    titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(css(titleColor)));
    titleRow->addWidget(titleLabel, 1);
    col->addLayout(titleRow);
    auto scroll = new ConfirmationBody(dlg);
    scroll->setObjectName(key + QStringLiteral("_body_scroll"));
    auto content = new QWidget(scroll);
    auto body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // The stretch hands spare height to the body, so the title and buttons keep theirs.
    col->addWidget(scroll, 1);
    auto buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons->setSpacing(8);
    // Pushes the buttons to the right edge while they stand in a row.
    buttons->addStretch(1);
    col->addLayout(buttons);
    dlg->installEventFilter(new ConfirmationButtonsFit(dlg, buttons));
    // A body that has to scroll (a long explanation at a large text size, the buttons stacked
    // under one another) makes the dialog taller first, as far as the application's window has
    // room (past the account dialog it asks over, if need be); it scrolls only beyond that.
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, dlg, [dlg](int, int max) {
        // Climbs from the parent to the outermost window. The parent may be a dialog, which is a
        // window of its own, so a single window() call would stop there and measure the wrong
        // room.
        QWidget* window = dlg->parentWidget() ? dlg->parentWidget()->window() : nullptr;
        while (window && window->parentWidget())
            window = window->parentWidget()->window();
        // A maximum of 0 means the whole body is in view. Before the dialog is shown its geometry
        // isn't settled, so range changes from that time are ignored.
        if (max <= 0 || !window || !dlg->isVisible()) return;
        // The room is the full width of the window with 16 pixels kept free above and below, moved
        // to screen coordinates because a top-level dialog's geometry is given in them.
        const QRect area = dialogArea(window, 0, window->width() - 1)
                               .adjusted(0, 16, 0, -16)
                               .translated(window->mapToGlobal(QPoint(0, 0)));
        // The scroll bar's maximum is the number of pixels out of view, so adding it gives the
        // height that shows everything. A dialog 400 high with 150 hidden wants 550; an area 500
        // high limits it to 500, and the rest still scrolls.
        const int height = std::min(dlg->height() + max, std::min(area.height(), dlg->maximumHeight()));
        // The dialog only ever grows here. This also ends the cycle, since resizing changes the
        // range and calls this handler again: once the limit is reached, no greater height comes
        // out.
        if (height <= dlg->height()) return;
        // It grows about its middle, and stays inside the window.
        const int middle = dlg->y() + dlg->height() / 2;
        // A dialog at y 200 and 400 high has its middle at 400, so at 500 high it starts at 150
        // unless that leaves the area. The +1 is there because QRect::bottom() is the last row
        // inside. The height was limited to the area's, so the upper bound can't fall below the
        // lower one, which std::clamp requires.
        const int top = std::clamp(middle - height / 2, area.top(), area.bottom() + 1 - height);
        dlg->setGeometry(dlg->x(), top, dlg->width(), height);
    });
    return {dlg, body, buttons};
}

// Callers start this with fireAndForget and carry on, so they connect the buttons before the call
// and get the user's choice through those connections, not from here.
QCoro::Task<> sync_ui::present(QDialog* dialog) {
    co_await showModalDialog(dialog);
}

namespace {

/// A hidden-text field of a confirmation, with its own eye button.
std::shared_ptr<SyncField> hiddenField(Confirmation& c, const QString& key, const QString& icon, const QString& label,
                                       const AppStrings& s) {
    // The field is shared because the eye button's handler, the submit handlers and a waiting
    // request use it after this function and its caller have returned. The confirmation must have
    // a parent widget, as the style sheet is read from it without a check.
    auto field = std::make_shared<SyncField>(makeField(c.dialog, key, icon, true));
    setFieldTexts(*field, label, QString());
    setObscured(*field, true, s);
    // The dialog's own fields take the look of the account dialog's.
    field->edit->setStyleSheet(c.dialog->parentWidget()->styleSheet());
    c.body->addWidget(field->box);
    // The echo mode is itself the record of the state: text in plain view gets hidden, anything
    // else gets shown. The strings are captured by copy, so the handler doesn't depend on the
    // caller's reference.
    QObject::connect(field->eye->defaultAction(), &QAction::triggered, c.dialog,
                     [field, s] { setObscured(*field, field->edit->echoMode() == QLineEdit::Normal, s); });
    return field;
}

} // namespace

// Creates the page and leaves its widgets in m->dashboard, mostly without text; updateDashboard()
// fills in the wording and the account's state and must run before the page is of use. The page
// has no parent yet, so the caller has to place it.
QWidget* SyncSettingsDialog::buildDashboardContent() {
    auto& d = m->dashboard;
    auto page = new QWidget;
    page->setObjectName("sync_page_dashboard");
    auto col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);
    // These colours are written into style sheets and icons below, so a later palette change
    // doesn't reach them unless the page is built again.
    const QColor accentColor = accent(this);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor muted = palette().color(QPalette::PlaceholderText);

    auto card = tintedBox(page, accentColor, QStringLiteral("sync_account_card"));
    auto cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(14);
    d.avatar = new QLabel(card);
    d.avatar->setObjectName("sync_account_avatar");
    d.avatar->setFixedSize(52, 52);
    d.avatar->setAlignment(Qt::AlignCenter);
    // The letter comes from the account's address, so it must not be read as markup.
    d.avatar->setTextFormat(Qt::PlainText);
    setScaledFont(d.avatar, 22, QFont::Bold);
    d.avatar->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:14px;").arg(avatarFill()));
    cardRow->addWidget(d.avatar);
    auto who = new QVBoxLayout;
    who->setSpacing(4);
    d.email = textLabel(card, QStringLiteral("sync_account_email"), 15, QFont::DemiBold);
    d.email->setWordWrap(false);
    // The label's text has no say in the width, so a long address can't widen the card;
    // updateDashboard() shortens it to fit.
    d.email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    who->addWidget(d.email);
    auto encRow = new QHBoxLayout;
    encRow->setSpacing(6);
    auto dot = new QWidget(card);
    dot->setFixedSize(8, 8);
    // A bare QWidget needs this to paint the background its style sheet gives. A radius of 4 on a
    // square of 8 makes a circle.
    dot->setAttribute(Qt::WA_StyledBackground);
    dot->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;").arg(css(SnackBar::green())));
    encRow->addWidget(dot, 0, Qt::AlignVCenter);
    d.encrypted = textLabel(card, QStringLiteral("sync_account_encrypted"), 12);
    d.encrypted->setStyleSheet(QStringLiteral("color:%1;").arg(css(SnackBar::green().darker(115))));
    encRow->addWidget(d.encrypted, 1);
    who->addLayout(encRow);
    cardRow->addLayout(who, 1);
    col->addWidget(card);

    auto lastRow = new QHBoxLayout;
    lastRow->setSpacing(8);
    lastRow->addWidget(iconLabel(page, QStringLiteral("schedule"), muted, 16));
    d.lastSync = textLabel(page, QStringLiteral("sync_last_synced"), 13);
    d.lastSync->setStyleSheet(QStringLiteral("color:%1;").arg(css(muted)));
    lastRow->addWidget(d.lastSync, 1);
    col->addLayout(lastRow);
    // While a kind has not gone through: that sync retries, and what failed last.
    d.status = textLabel(page, QStringLiteral("sync_status_line"), 13);
    d.status->setStyleSheet(
        QStringLiteral("color:%1;").arg(css(accountStatusDotColor(true, false).darker(115))));
    // Lets the user copy the line, for example to pass on what failed.
    d.status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(d.status);

    d.syncNow = filledButton(page, QStringLiteral("sync_now_button"), accentColor, onAccent(this));
    d.syncNow->setIcon(MaterialIcon::icon(QStringLiteral("sync"), onAccent(this), 18));
    connect(d.syncNow, &QPushButton::clicked, this, [this] { fireAndForget(handleSyncNow()); });
    col->addWidget(d.syncNow);
    // Takes the button's place while a sync runs; updateDashboard() shows one or the other.
    d.spinner = new BusySpinner(28, page, accentColor);
    d.spinner->setObjectName("sync_now_spinner");
    col->addWidget(d.spinner, 0, Qt::AlignHCenter);

    d.changePasscode = new QPushButton(page);
    d.changePasscode->setObjectName("sync_change_passcode_button");
    // Push buttons in a QDialog are auto-default, so without this a press of Enter elsewhere in
    // the dialog could set this one off.
    d.changePasscode->setAutoDefault(false);
    d.changePasscode->setCursor(Qt::PointingHandCursor);
    d.changePasscode->setMinimumHeight(46);
    d.changePasscode->setIcon(MaterialIcon::icon(QStringLiteral("vpn_key"), accentColor, 18));
    setScaledFont(d.changePasscode, 14, QFont::Medium);
    d.changePasscode->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                                                   "border-radius:14px;}"
                                                   "QPushButton:hover{background:%3;}"
                                                   "QPushButton:focus{border:2px solid %1;}")
                                        .arg(css(accentColor), css(withOpacity(accentColor, 0.4)),
                                             css(withOpacity(accentColor, 0.06))));
    connect(d.changePasscode, &QPushButton::clicked, this, [this] { showChangePasscodeDialog(); });
    col->addWidget(d.changePasscode);

    auto actions = new QHBoxLayout;
    d.logOut = textButton(page, QStringLiteral("sync_log_out_button"), text);
    d.logOut->setIcon(MaterialIcon::icon(QStringLiteral("logout"), text, 18));
    d.deleteAccount = textButton(page, QStringLiteral("sync_delete_account_button"), SnackBar::red());
    connect(d.logOut, &QPushButton::clicked, this, [this] { showLogoutConfirmDialog(); });
    connect(d.deleteAccount, &QPushButton::clicked, this, [this] { showDeleteAccountDialog(); });
    actions->addWidget(d.logOut);
    // Keeps logging out and deleting the account at opposite ends of the row.
    actions->addStretch(1);
    actions->addWidget(d.deleteAccount);
    col->addLayout(actions);
    col->addStretch(1);
    return page;
}

// Copies the sync state and the current strings into the widgets. It starts nothing and reads
// everything afresh, so it can be run after any change, even before the page exists.
void SyncSettingsDialog::updateDashboard() {
    auto& d = m->dashboard;
    if (!d.avatar) return;
    const AppStrings& s = m->strings;
    const SyncState& state = m->sync.state();
    d.avatar->setText(SlotLayoutGeometry::avatarLetter(state.email));
    const QString email = state.email.value_or(QString());
    // The card's text column: the dialog's width less the page's and the card's margins and the avatar.
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // Worked out from the dialog's placement and not from the label's width, which may not be laid
    // out yet. A placement 480 wide leaves 480 - 48 - 32 - 52 - 14 = 334. These numbers repeat the
    // margins, avatar size and spacing in buildDashboardContent() and have to change with them.
    const int room = placement(host ? host->rect() : QRect(0, 0, 1280, 720), 0).width() - 2 * 24 - 2 * 16 - 52 - 14;
    // At least 60 pixels are assumed, so some of the address remains in a very narrow window. The
    // tooltip and the accessible name carry it in full.
    d.email->setText(QFontMetrics(d.email->font()).elidedText(email, Qt::ElideRight, std::max(60, room)));
    d.email->setToolTip(email);
    d.email->setAccessibleName(email);
    d.encrypted->setText(s.e2eeEnabled());
    d.lastSync->setText(lastSyncedText(state.lastSynced, s));
    d.status->setVisible(!state.isUpToDate());
    // The first match wins: a refused credential is named before a pending conflict, and either
    // before the last failure, which is reported only when neither explains the state.
    d.status->setText(state.credentialRefused      ? s.syncSignedOutByServer()
                      : state.pendingConflict      ? s.syncPreviousAccountFirst()
                      : state.isUpToDate()         ? QString()
                                              : s.syncNotCompleteLine(state.lastFailure));
    d.syncNow->setText(s.syncNow());
    d.syncNow->setVisible(!state.isSyncing);
    d.spinner->setVisible(state.isSyncing);
    d.changePasscode->setText(s.changePasscode());
    d.logOut->setText(s.logOut());
    d.deleteAccount->setText(s.deleteAccount());
}

QCoro::Task<> SyncSettingsDialog::handleSyncNow() {
    // The dialog may be closed or destroyed while the sync runs, and this coroutine goes on
    // regardless. After the wait, members may be touched only once this pointer has been checked.
    QPointer<SyncSettingsDialog> self(this);
    auto run = m->sync.syncNow();
    const SyncResult result = co_await run;
    // The sync itself is not undone by closing the dialog; only its message is dropped.
    if (!self || !self->isOpen()) co_return;
    showBar(result.message, int(result.success ? BarKind::success : BarKind::failure));
    // The cloud was sealed with another device's passcode: ask for it.
    if (result.decryptionFailed) showChangePasscodeDialog();
}

// Opened from the dashboard's button, and by handleSyncNow() when the cloud data couldn't be
// decrypted. The passcode is offered to the notifier, and the confirmation closes only if it is
// accepted.
void SyncSettingsDialog::showChangePasscodeDialog() {
    const AppStrings& s = m->strings;
    const QColor accentColor = accent(this);
    Confirmation c = confirmation(this, QStringLiteral("sync_change_passcode_dialog"), QStringLiteral("vpn_key"),
                                  s.changePasscodeTitle(), accentColor);
    auto prompt = textLabel(c.dialog, QStringLiteral("sync_change_passcode_prompt"), 14);
    prompt->setText(s.changePasscodePrompt());
    c.body->addWidget(prompt);
    auto field = hiddenField(c, QStringLiteral("sync_change_passcode_field"), QStringLiteral("vpn_key"),
                             s.passcodeLabel(), s);
    // Why the passcode was not taken; it goes when the text changes.
    QLabel* refusal = refusalLabel(c.dialog, QStringLiteral("sync_change_passcode_refusal"));
    c.body->addWidget(refusal);
    // The description read out by assistive tools is cleared together with the line, so neither
    // speaks of text that is no longer there.
    connect(field->edit, &QLineEdit::textChanged, refusal, [refusal, field] {
        refusal->clear();
        refusal->hide();
        field->edit->setAccessibleDescription(QString());
    });
    auto cancel = textButton(c.dialog, QStringLiteral("sync_change_passcode_cancel"), palette().color(QPalette::WindowText));
    cancel->setText(s.cancel());
    auto update = textButton(c.dialog, QStringLiteral("sync_change_passcode_update"), accentColor);
    setButtonText(update, s.updateAndSync());
    c.buttons->addWidget(cancel);
    c.buttons->addWidget(update);
    QPointer<QDialog> dialog(c.dialog);
    QPointer<SyncSettingsDialog> self(this);
    connect(cancel, &QPushButton::clicked, c.dialog, &QDialog::reject);
    QPointer<QLabel> refusalLine(refusal);
    // Guarded pointers are captured because the answer may come after the confirmation, or the
    // account dialog too, is gone.
    const auto submit = [this, dialog, self, field, refusalLine] {
        const QString passcode = field->edit->text();
        if (passcode.isEmpty()) return;
        // No progress and no lock: a second press while the first waits is allowed.
        fireAndForget([](SyncNotifier* sync, QString code, QPointer<QDialog> dlg, QPointer<SyncSettingsDialog> owner,
                         QPointer<QLabel> line, std::shared_ptr<SyncField> edit) -> QCoro::Task<> {
            // The lambda captures nothing and takes all it needs as parameters: those are copied
            // into the coroutine's frame, while captures would sit in a lambda object that is
            // destroyed at the end of the statement, before the answer arrives. The notifier is a
            // plain pointer and has to outlive the request.
            auto offer = sync->offerPasscode(code);
            const PasscodeOutcome outcome = co_await offer;
            if (outcome == PasscodeOutcome::accepted) {
                // The confirmation may have been cancelled in the meantime; the passcode was taken
                // all the same, so the success is still announced if the account dialog is open.
                if (dlg) dlg->accept();
                if (owner && owner->isOpen())
                    owner->showBar(owner->m->strings.passcodeUpdated(), int(BarKind::success));
                co_return;
            }
            // The dialog stays with the text in its field; the red line speaks of that text only.
            if (!dlg || !line || !owner || edit->edit->text() != code) co_return;
            // A credential the server no longer takes is said as such: signing in again is the way on.
            const PasscodeNotice why = outcome == PasscodeOutcome::wrongPasscode ? PasscodeNotice::wrongPasscode
                                       : sync->state().credentialRefused         ? PasscodeNotice::credentialRefused
                                                                                 : PasscodeNotice::requestFailed;
            const QString notice = passcodeNoticeText(why, owner->m->strings);
            line->setText(notice);
            line->show();
            edit->edit->setAccessibleDescription(notice);
            // The line was hidden and took no room until now, so the dialog is sized again to fit
            // it.
            dlg->adjustSize();
        }(&m->sync, passcode, dialog, self, refusalLine, field));
    };
    connect(update, &QPushButton::clicked, c.dialog, submit);
    connect(field->edit, &QLineEdit::returnPressed, c.dialog, submit);
    field->edit->setFocus();
    fireAndForget(present(c.dialog));
    // Asked for again in case starting the dialog has moved the focus.
    field->edit->setFocus();
}

// Offers three ways out: cancel, log out only, or log out and clear. The last two differ only in
// the flag given to the notifier.
void SyncSettingsDialog::showLogoutConfirmDialog() {
    const AppStrings& s = m->strings;
    const QColor text = palette().color(QPalette::WindowText);
    Confirmation c = confirmation(this, QStringLiteral("sync_logout_dialog"), QStringLiteral("logout"),
                                  s.logoutTitle(), text);
    auto choose = textLabel(c.dialog, QStringLiteral("sync_logout_choose"), 14, QFont::Bold);
    choose->setText(s.logoutChoose());
    auto body = textLabel(c.dialog, QStringLiteral("sync_logout_body"), 13);
    body->setText(s.logoutBody());
    c.body->addWidget(choose);
    c.body->addWidget(body);
    auto cancel = textButton(c.dialog, QStringLiteral("sync_logout_cancel"), text);
    cancel->setText(s.cancel());
    auto only = textButton(c.dialog, QStringLiteral("sync_logout_only"), accent(this));
    only->setText(s.logoutOnly());
    auto clear = textButton(c.dialog, QStringLiteral("sync_logout_clear"), SnackBar::red());
    setButtonText(clear, s.logoutClear());
    c.buttons->addWidget(cancel);
    c.buttons->addWidget(only);
    c.buttons->addWidget(clear);
    // A key pressed straight away then meets the choice that changes nothing.
    cancel->setFocus();
    QPointer<QDialog> dialog(c.dialog);
    SyncNotifier* sync = &m->sync;
    connect(cancel, &QPushButton::clicked, c.dialog, &QDialog::reject);
    // The confirmation closes first and the logout runs on by itself, with no result shown from
    // here. The notifier is captured directly, so the handler doesn't go through the account
    // dialog.
    const auto logOut = [dialog, sync](bool clearLocal) {
        if (dialog) dialog->accept();
        fireAndForget(sync->logout(clearLocal));
    };
    connect(only, &QPushButton::clicked, c.dialog, [logOut] { logOut(false); });
    connect(clear, &QPushButton::clicked, c.dialog, [logOut] { logOut(true); });
    fireAndForget(present(c.dialog));
}

// Asks for the password and keeps the confirmation open until the account is deleted or the user
// cancels, so a refused attempt can be repeated with the text still in the field.
void SyncSettingsDialog::showDeleteAccountDialog() {
    const AppStrings& s = m->strings;
    Confirmation c = confirmation(this, QStringLiteral("sync_delete_dialog"), QString(), s.deleteAccountTitle(),
                                  SnackBar::red());
    auto body = textLabel(c.dialog, QStringLiteral("sync_delete_body"), 14);
    body->setText(s.deleteAccountBody());
    c.body->addWidget(body);
    auto field = hiddenField(c, QStringLiteral("sync_delete_password_field"), QStringLiteral("lock_outline"),
                             s.deletePasswordLabel(), s);
    auto spinner = new BusySpinner(24, c.dialog, SnackBar::red());
    spinner->setObjectName("sync_delete_spinner");
    spinner->hide();
    c.body->addWidget(spinner, 0, Qt::AlignHCenter);
    auto cancel = textButton(c.dialog, QStringLiteral("sync_delete_cancel"), palette().color(QPalette::WindowText));
    cancel->setText(s.cancel());
    auto remove = textButton(c.dialog, QStringLiteral("sync_delete_confirm"), SnackBar::red());
    remove->setText(s.deleteButton());
    c.buttons->addWidget(cancel);
    c.buttons->addWidget(remove);
    QPointer<QDialog> dialog(c.dialog);
    QPointer<SyncSettingsDialog> self(this);
    connect(cancel, &QPushButton::clicked, c.dialog, &QDialog::reject);
    const auto submit = [this, dialog, self, field, spinner, remove] {
        const QString password = field->edit->text();
        // The button's enabled state doubles as the lock: Return in the field also leads here, and
        // must not start a second deletion while one is running.
        if (password.isEmpty() || !remove->isEnabled()) return;
        remove->setEnabled(false);
        spinner->show();
        fireAndForget([](SyncNotifier* sync, QString pw, QPointer<QDialog> dlg, QPointer<SyncSettingsDialog> owner,
                         QPointer<QPushButton> button, QPointer<BusySpinner> busy) -> QCoro::Task<> {
            // As with the passcode, everything travels as parameters so that it outlives the
            // handler. Cancelling closes the confirmation but doesn't call back a deletion already
            // sent.
            auto run = sync->deleteAccount(pw);
            const DeleteAccountOutcome outcome = co_await run;
            // The lock is released and the spinner hidden for every outcome, before the outcome is
            // looked at; a failure would otherwise leave the button dead.
            if (button) button->setEnabled(true);
            if (busy) busy->hide();
            if (outcome == DeleteAccountOutcome::deleted) {
                if (dlg) dlg->accept();
                if (owner && owner->isOpen())
                    owner->showBar(owner->m->strings.accountDeleted(), int(BarKind::success));
                co_return;
            }
            // A failure is told in a bar on the account dialog, so without that dialog open there
            // is nowhere to show it.
            if (!owner || !owner->isOpen()) co_return;
            const AppStrings& s = owner->m->strings;
            // A credential the server no longer takes is said as such (signing in again is the way
            // on), and a request that never got its answer as a connection failure: only a refused
            // password is told as a wrong password.
            const QString why = sync->state().credentialRefused              ? s.syncSignedOutByServer()
                                : outcome == DeleteAccountOutcome::wrongPassword ? s.deleteFailed()
                                                                                 : s.passcodeCheckFailed();
            owner->showBar(why, int(BarKind::failure));
        }(&m->sync, password, dialog, self, remove, spinner));
    };
    connect(remove, &QPushButton::clicked, c.dialog, submit);
    connect(field->edit, &QLineEdit::returnPressed, c.dialog, submit);
    fireAndForget(present(c.dialog));
    field->edit->setFocus();
}

} // namespace kv
