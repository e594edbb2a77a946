// The account dialog against the local sync server: page choice, sign-in and registration with
// the code cooldown, the passcode page. The dashboard has its own test file.

#include "core/text_scale.h"
#include "platform/scaffold_messenger.h"
#include "providers/locale_provider.h"
#include "providers/strings_provider.h"
#include "screens/sync_settings_dialog.h"
#include "screens/sync_settings_google_logo.h"
#include "services/sync_conflict_handler.h"
#include "support/accessibility_events.h"
#include "support/sync_dialog_env.h"
#include "support/sync_env.h"
#include "support/tab_stops.h"
#include "utils/crypto_utils.h"
#include "widgets/accessible_roles.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace kv;
using namespace kv::test;

namespace {

using Page = SyncSettingsDialog::Page;

// Builds the conflict report that a test places in SyncState::pendingConflict. The entries are
// default-constructed because the pages under test show how many there are, so report(false, 2, 3)
// stands for two list conflicts and three task conflicts. Leaving out the previous owner keeps it
// nullopt, which is the case of an account switch with no known former account.
std::shared_ptr<SyncConflictReport> report(bool isSwitch, int lists, int todos,
                                           std::optional<QString> previous = std::nullopt) {
    auto r = std::make_shared<SyncConflictReport>();
    // This flag alone marks an account switch. The two counts may be anything beside it, zero
    // included.
    r->isAccountSwitch = isSwitch;
    r->previousOwner = previous;
    r->currentEmail = QStringLiteral("new@x.org");
    for (int i = 0; i < lists; ++i)
        r->listConflicts.append(ListConflict{});
    for (int i = 0; i < todos; ++i)
        r->todoConflicts.append(TodoConflict{});
    return r;
}

using Opened = OpenedSyncDialog;

// Leaves the sign-in mode a new dialog starts in. Tests call it before touching the code field or
// the confirmation field, since a click needs a visible widget.
void switchToRegister(SyncSettingsDialog& d) {
    QTest::mouseClick(child<QWidget>(d, "sync_mode_register"), Qt::LeftButton);
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data exists. Tests of layout and page choice put a ready SyncState in place with useStandIn;
// tests of requests use SyncEnv, whose argument is the length of one second of the app's time, so
// 0.1 makes it 100 ms. State, accounts and server faults are mostly set before Opened builds the
// dialog. Widgets are found by object name, so renaming one in the dialog breaks the tests that
// look it up.
class TestSyncSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    // ---- Page choice

    void pageFollowsTheState_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("passcode");
        QTest::addColumn<int>("reportKind"); // 0 none, 1 conflicts, 2 account switch
        QTest::addColumn<int>("lists");
        QTest::addColumn<int>("todos");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("listLine");
        QTest::addColumn<QString>("todoLine");
        // An account switch wins over the conflicts it carries: the report has one list and four
        // tasks in conflict, and the passcode is set, yet the switch page is shown.
        QTest::newRow("switch with conflicts") << true << true << 2 << 1 << 4 << int(Page::accountSwitch) << "" << "";
        QTest::newRow("list conflicts only") << true << true << 1 << 2 << 0 << int(Page::conflict)
                                             << "• 清单冲突: 2 个" << "";
        // With no passcode set the conflict page still comes first, so a pending report ranks
        // above the passcode page.
        QTest::newRow("task conflicts only") << true << false << 1 << 0 << 3 << int(Page::conflict) << ""
                                             << "• 待办冲突: 3 条";
        QTest::newRow("no passcode") << true << false << 0 << 0 << 0 << int(Page::passcode) << "" << "";
        // The dashboard is what remains when the account is signed in, has its passcode and has no
        // report waiting.
        QTest::newRow("passcode") << true << true << 0 << 0 << 0 << int(Page::dashboard) << "" << "";
        QTest::newRow("signed out") << false << false << 0 << 0 << 0 << int(Page::signIn) << "" << "";
    }
    // Sets up one combination of state per row and reads the page the dialog picks on opening,
    // without any input from the test.
    void pageFollowsTheState() {
        QFETCH(bool, loggedIn);
        QFETCH(bool, passcode);
        QFETCH(int, reportKind);
        QFETCH(int, lists);
        QFETCH(int, todos);
        QFETCH(int, page);
        QFETCH(QString, listLine);
        QFETCH(QString, todoLine);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = loggedIn;
        s.hasPasscode = passcode;
        s.email = loggedIn ? std::optional<QString>("new@x.org") : std::nullopt;
        // Kind 0 leaves pendingConflict unset. Kinds 1 and 2 differ just in the switch flag passed
        // to report().
        if (reportKind) s.pendingConflict = report(reportKind == 2, lists, todos, "old@x.org");
        // The state has to be in place before the dialog is built, because the page is read
        // straight after opening.
        useStandIn(*c, s);
        Opened o(*c);
        // Pages travel as int in the data table, so the enum is converted here for the comparison.
        QCOMPARE(int(o->currentPage()), page);
        if (page == int(Page::conflict)) {
            auto* list = child<QLabel>(*o, "sync_conflict_list_line");
            auto* todo = child<QLabel>(*o, "sync_conflict_todo_line");
            // Visibility is compared in both directions: a kind of conflict with a count of zero
            // must leave no line behind.
            QCOMPARE(list->isVisible(), !listLine.isEmpty());
            QCOMPARE(todo->isVisible(), !todoLine.isEmpty());
            if (!listLine.isEmpty()) QCOMPARE(list->text(), listLine);
            if (!todoLine.isEmpty()) QCOMPARE(todo->text(), todoLine);
        }
        if (page == int(Page::accountSwitch))
            QVERIFY(label(*o, "sync_switch_body").contains("[old@x.org]"));
    }

    // An empty focus column, as in the dashboard row, asks just that the focus is on a visible
    // widget inside the dialog other than the close button.
    void eachPageOpensWithTheKeyboardOnItsFirstControl_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("passcode");
        QTest::addColumn<QString>("focus");
        QTest::newRow("sign in") << false << false << "sync_email_field";
        QTest::newRow("passcode") << true << false << "sync_passcode_field";
        QTest::newRow("dashboard") << true << true << "";
    }
    // Opens each page without a click, so the focus found is the one the dialog chose for itself.
    void eachPageOpensWithTheKeyboardOnItsFirstControl() {
        QFETCH(bool, loggedIn);
        QFETCH(bool, passcode);
        QFETCH(QString, focus);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = loggedIn;
        s.hasPasscode = passcode;
        s.email = loggedIn ? std::optional<QString>("new@x.org") : std::nullopt;
        useStandIn(*c, s);
        Opened o(*c);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // dialog is activated first and the focus is then waited for.
        QApplication::setActiveWindow(o.dialog.get());
        QTRY_VERIFY(QApplication::focusWidget() && o->isAncestorOf(QApplication::focusWidget()));
        QWidget* f = QApplication::focusWidget();
        QVERIFY(f->isVisible());
        // The close button would be a poor place to start, since the first Enter or Space would
        // dismiss the dialog.
        QVERIFY(f->objectName() != QStringLiteral("sync_settings_close"));
        if (!focus.isEmpty()) QCOMPARE(f->objectName(), focus);
        // Enter in a field goes on with the form; it never closes the dialog.
        if (qobject_cast<QLineEdit*>(f)) {
            // The field is still empty here. QDialog passes a Return that nobody accepts on to its
            // default button, so this also catches a button that became the default by accident.
            QTest::keyClick(f, Qt::Key_Return);
            QVERIFY(o->isVisible());
        }
    }

    // The second row is signed in without a passcode, which brings up the passcode page and its
    // own field icon.
    void fieldIconsAreNoNamelessButtons_data() {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("sign in") << false;
        QTest::newRow("passcode") << true;
    }
    void fieldIconsAreNoNamelessButtons() {
        // The envelope and the lock before the fields are pictures to a screen reader; every
        // control it meets in the dialog has a name.
        QFETCH(bool, loggedIn);
        // Runs before the dialog is built, so that the custom roles are known by the time the
        // accessible tree is walked.
        ensureAccessibleRoles();
        TestContainer c;
        SyncState s;
        s.isLoggedIn = loggedIn;
        s.email = loggedIn ? std::optional<QString>("new@x.org") : std::nullopt;
        useStandIn(*c, s);
        Opened o(*c);
        QTRY_VERIFY(o->isVisible());
        // namelessControls returns a list, and an empty one is the pass.
        QCOMPARE(namelessControls(o.dialog.get()), QStringList());
    }

    // Each row gives the words that take the place of the missing address, in the language of the
    // dialog.
    void aSwitchWithoutPreviousOwnerNamesIt_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("owner");
        QTest::newRow("zh") << "zh" << "[前账号]";
        QTest::newRow("en") << "en" << "[Previous]";
    }
    // With no previous owner in the report the text needs a placeholder, or the brackets would
    // stand empty. The current account is known and must still be named by its address.
    void aSwitchWithoutPreviousOwnerNamesIt() {
        QFETCH(QString, language);
        QFETCH(QString, owner);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = true;
        s.email = "new@x.org";
        s.pendingConflict = report(true, 0, 0);
        useStandIn(*c, s);
        // The pointer from qPrintable lasts until the end of this declaration, so the language has
        // to be used while Opened is being constructed.
        Opened o(*c, qPrintable(language));
        QVERIFY(label(*o, "sync_switch_body").contains(owner));
        QVERIFY(label(*o, "sync_switch_wipe_line").contains("[new@x.org]"));
    }

    // Changes the state and the language under a dialog that is already open. The checks follow
    // each change at once, with no waiting, so the dialog has to update within the call itself.
    void signOutElsewhereAndLanguageChangeReachAnOpenDialog() {
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        s.email = "bob@x.org";
        StandInSync* sync = useStandIn(*c, s);
        Opened o(*c, "en");
        QCOMPARE(o->currentPage(), Page::dashboard);
        QCOMPARE(button(*o, "sync_now_button")->text(), QString("Sync Now"));
        setLanguage(*c, "zh");
        QCOMPARE(button(*o, "sync_now_button")->text(), QString("立即同步"));
        QCOMPARE(label(*o, "sync_settings_title"), QString("账号与多端互联"));
        QCOMPARE(label(*o, "sync_account_encrypted"), QString("端到端加密保护中"));
        // A default SyncState is signed out. The dialog must go back to the sign-in page and stay
        // open rather than close.
        sync->set(SyncState{});
        QCOMPARE(o->currentPage(), Page::signIn);
        QVERIFY(o->isVisible());
        QCOMPARE(label(*o, "sync_auth_title"), QString("登录云端同步"));
        // The language changes a second time now that another page is showing, so texts of the
        // sign-in page are covered as well as those of the dashboard.
        setLanguage(*c, "en");
        QCOMPARE(label(*o, "sync_auth_title"), QString("Sign In to Cloud Sync"));
        QCOMPARE(button(*o, "sync_auth_submit")->text(), QString("Sign In"));
        QCOMPARE(label(*o, "sync_email_field_label"), QString("Email Address"));
    }

    // The expected rectangles follow from a width of 440 where there is room, 20 free at each
    // side, 24 free above and below, and a height of at most 0.88 of the window.
    void theFrameKeepsItsMargins_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<int>("content");
        QTest::addColumn<int>("clearBottom");
        QTest::addColumn<QRect>("expected");
        // Centred both ways: (1280 - 440) / 2 = 420 from the left and (720 - 400) / 2 = 160 from
        // the top.
        QTest::newRow("wide and tall") << QRect(0, 0, 1280, 720) << 400 << 0 << QRect(420, 160, 440, 400);
        // 0.88 of 720 is 633.6, cut to 633. The rest, 87, is halved and cut to a top of 43.
        QTest::newRow("capped at 0.88") << QRect(0, 0, 1280, 720) << 2000 << 0 << QRect(420, 43, 440, 633);
        // The width becomes 400 - 40 = 360. For the height, 300 - 48 = 252 is tighter than 0.88 of
        // 300, which is 264. The window starts at (100, 50), so the result starts at (120, 74):
        // placement works in the coordinates of the rectangle it is given.
        QTest::newRow("narrow") << QRect(100, 50, 400, 300) << 1000 << 0 << QRect(120, 74, 360, 252);
        // A dock bar along the bottom: the dialog ends 24 above it.
        QTest::newRow("above the dock") << QRect(0, 0, 1280, 720) << 2000 << 62 << QRect(420, 24, 440, 610);
        // The dock leaves 720 - 62 = 658, and a height of 400 is centred in that: (658 - 400) / 2
        // = 129. In the row before, 658 - 48 = 610 is the limit; the 0.88 cap still counts from
        // the full 720, as 0.88 of 658 would give 579.
        QTest::newRow("short, above the dock") << QRect(0, 0, 1280, 720) << 400 << 62 << QRect(420, 129, 440, 400);
    }
    // placement is a static calculation, so no dialog or window is needed to check it.
    void theFrameKeepsItsMargins() {
        QFETCH(QRect, window);
        QFETCH(int, content);
        QFETCH(int, clearBottom);
        QFETCH(QRect, expected);
        QCOMPARE(SyncSettingsDialog::placement(window, content, clearBottom), expected);
    }

    // Six pages in two languages make twelve rows. Both languages matter because their texts wrap
    // differently and so change the height of a page.
    void aPageThatFitsShowsWholeWithNothingToScroll_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("language");
        for (const char* page :
             {"sign-in", "registration", "passcode", "dashboard", "conflict", "account switch"})
            for (const char* language : {"zh", "en"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(page, language))) << page << language;
    }
    // Checks two things together: the scroll area has nothing to scroll, and the dialog is lower
    // than its cap. The second shows that the page had height to spare and was not merely squeezed
    // to the limit.
    void aPageThatFitsShowsWholeWithNothingToScroll() {
        QFETCH(QString, page);
        QFETCH(QString, language);
        TestContainer c;
        SyncState s;
        s.email = "bob@x.org";
        // The two pages before sign-in share the signed-out state. Registration differs from
        // sign-in by the click made after opening.
        s.isLoggedIn = page != "sign-in" && page != "registration";
        s.hasPasscode = page != "passcode";
        if (page == "conflict") s.pendingConflict = report(false, 2, 3);
        if (page == "account switch") s.pendingConflict = report(true, 1, 1, "old@x.org");
        // The passcode page starts signed out and gets its signed-in state further down, because a
        // password has to be typed in this dialog first.
        StandInSync* sync = useStandIn(*c, page == "passcode" ? SyncState{} : s);
        const QSize window(1280, 1000); // room for the tallest page
        Opened o(*c, qPrintable(language), window);
        if (page == "registration") switchToRegister(*o);
        if (page == "passcode") {
            // Signed in within this opening: the page has its second button too.
            field(*o, "sync_password_field")->setText("pw-123456");
            // The state changes while the password field is filled, which is how the page would
            // follow a sign-in made in this dialog.
            sync->set(s);
        }
        QVERIFY(QTest::qWaitForWindowExposed(o.dialog.get()));
        // Once laid out (a page may grow after it is first measured), nothing scrolls.
        QCoreApplication::processEvents();
        // A second round, since handling the first layout requests can post new ones.
        QCoreApplication::processEvents();
        auto* bar = child<QScrollArea>(*o, "sync_settings_scroll")->verticalScrollBar();
        // Both conditions are polled and not read once, and the message gives the overflow in
        // pixels, which tells more than a bare failure.
        QTRY_VERIFY2(
            bar->maximum() == 0 && !bar->isVisible(),
            qPrintable(
                QString("the page scrolls by %1 in a dialog %2 high").arg(bar->maximum()).arg(o->height())));
        // A content height of 1048576 is far beyond the window, so placement returns the greatest
        // height it allows: for this window 0.88 of 1000, about 880.
        const int cap = SyncSettingsDialog::placement(QRect(QPoint(0, 0), window), 1 << 20).height();
        QVERIFY2(o->height() < cap, qPrintable(QString("the page takes %1 of %2").arg(o->height()).arg(cap)));
    }

    void theCornersAreCutAwayNotSeeThrough() {
        // A see-through window shows black where no compositor runs: the window is cut to its
        // rounded shape and is opaque wherever it shows.
        TestContainer c;
        // The page does not matter for the shape, so the plain signed-out state will do.
        useStandIn(*c, SyncState{});
        Opened o(*c);
        QVERIFY(QTest::qWaitForWindowExposed(o.dialog.get()));
        const QRegion mask = o->mask();
        // In Qt an empty mask means that none is set, so without this check a dialog lacking a
        // mask would be judged by the lines below on the wrong ground.
        QVERIFY(!mask.isEmpty());
        const QRect r = o->rect();
        for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            QVERIFY(!mask.contains(corner));
        // The middle of the top edge and the centre must remain, so the mask may take away corners
        // but not a whole border.
        QVERIFY(mask.contains(QPoint(r.center().x(), 0)));
        QVERIFY(mask.contains(r.center()));
        // The mask is in widget coordinates and the image in pixels, so the two line up at a
        // device pixel ratio of 1.
        const QImage shown = o->grab().toImage();
        // Looks at each pixel inside the mask. Pixels outside may have any alpha, since the window
        // does not show there, and QFAIL ends the test at the first bad one with its position.
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (mask.contains(QPoint(x, y)) && shown.pixelColor(x, y).alpha() != 255)
                    QFAIL(qPrintable(QString("see-through at %1,%2").arg(x).arg(y)));
    }

    // ---- Sign-in and registration

    void emailRule_data() {
        // The lengths and the trimming are the edge cases here; the other rows each break one part
        // of the pattern.
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "bob@x.org" << true;
        // The trailing character is U+3000, the full-width space that Chinese input methods type.
        // It has to be trimmed like an ordinary blank.
        QTest::newRow("trimmed") << "  bob@x.org\u3000" << true;
        // The part after the last dot needs at least two letters.
        QTest::newRow("one-letter top level") << "a@b.c" << false;
        // The tail "@bcdef.gh" has 9 characters, so 245 + 9 = 254 is the longest address accepted,
        // and the next row with 246 + 9 = 255 is one too long.
        QTest::newRow("254 units") << QString(245, 'a') + "@bcdef.gh" << true;
        QTest::newRow("255 units") << QString(246, 'a') + "@bcdef.gh" << false;
        QTest::newRow("no at") << "bob.x.org" << false;
        QTest::newRow("blank inside") << "bo b@x.org" << false;
        QTest::newRow("non-ASCII") << "bö@x.org" << false;
        QTest::newRow("empty") << "" << false;
    }
    // Calls the static rule directly. Registration uses it, while sign-in accepts an address that
    // fails it, as signInChecksOnlyThatFieldsAreFilled shows.
    void emailRule() {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        QCOMPARE(SyncSettingsDialog::isValidEmail(email), valid);
    }

    // Each row is wrong in one respect, so the message names the check that stopped it. An empty
    // focus column means that the focus is not checked for that row.
    void registrationChecksBeforeSending_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // 246 + 9 = 255 characters, one over the limit of the email rule.
        const QString longAddress = QString(246, 'a') + "@bcdef.gh";
        QTest::newRow("255 characters") << longAddress << "123456" << "secret" << "secret" << "请输入有效的邮箱地址"
                                        << "sync_email_field";
        QTest::newRow("one-letter top level") << "a@b.c" << "123456" << "secret" << "secret"
                                              << "请输入有效的邮箱地址" << "sync_email_field";
        QTest::newRow("five digits") << "bob@x.org" << "12345" << "secret" << "secret"
                                     << "请填写收到的 6 位邮箱验证码" << "sync_code_field";
        // The confirmation is the same five characters, so the length is at fault and not a
        // mismatch.
        QTest::newRow("five characters") << "bob@x.org" << "123456" << "secre" << "secre"
                                         << "密码长度至少需 6 位字符" << "";
        QTest::newRow("mismatch") << "bob@x.org" << "123456" << "secret" << "secreT" << "两次输入的密码不一致" << "";
        // An empty password is also shorter than six characters, yet it gets the message about
        // missing input, so that check has to come before the length check.
        QTest::newRow("empty password") << "bob@x.org" << "123456" << "" << "" << "请填写完整账号与密码。" << "";
    }
    // Fills in the form, presses the button and expects a notice with no request behind it. The
    // texts are set directly, so whatever filtering the fields do on typing plays no part.
    void registrationChecksBeforeSending() {
        QFETCH(QString, email);
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        SyncEnv e(0.1);
        Opened o(e.c());
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText(email);
        field(*o, "sync_code_field")->setText(code);
        field(*o, "sync_password_field")->setText(password);
        field(*o, "sync_confirm_password_field")->setText(confirm);
        // Puts the focus on the button, so that finding it on a field afterwards proves that the
        // check moved it there.
        button(*o, "sync_auth_submit")->setFocus();
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        QCOMPARE(o.bar().text, message);
        // A refused form is a notice and not a failure; the failure style is kept for errors that
        // come back from a request.
        QVERIFY(!o.bar().failure);
        QCOMPARE(o.bar().durationMs, 4000);
        // The focus widget of the dialog itself is compared, which works even when its window is
        // not the active one.
        if (!focus.isEmpty()) QCOMPARE(o->focusWidget(), field(*o, qPrintable(focus)));
        if (message == "请输入有效的邮箱地址") {
            // The code request refuses it as well.
            QTest::mouseClick(button(*o, "sync_send_code_button"), Qt::LeftButton);
            // The bar may still hold this text from the first press, so it cannot tell the two
            // presses apart. The count of send-code requests at the end is what shows that nothing
            // was sent.
            QCOMPARE(o.bar().text, message);
        }
        // Gives a request sent by mistake 20 ms to reach the server before the logs are read.
        QTest::qWait(20);
        QVERIFY(e.server.requestsTo("POST", "/api/register").isEmpty());
        QVERIFY(e.server.requestsTo("POST", "/api/register/send-code").isEmpty());
    }

    // The shortest password that passes, with a blank as its sixth character. It is accepted only
    // if passwords are counted untrimmed, while the address loses its blanks.
    void registrationWithSixCharactersSignsIn() {
        SyncEnv e(0.1);
        Opened o(e.c(), "en");
        switchToRegister(*o);
        // The server must know the code before the form is sent, since this test does not ask for
        // one through the dialog.
        e.server.setCode("bob@x.org", "424242");
        field(*o, "sync_email_field")->setText(" bob@x.org ");
        field(*o, "sync_code_field")->setText("424242");
        field(*o, "sync_password_field")->setText("12345 ");
        field(*o, "sync_confirm_password_field")->setText("12345 ");
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        QTRY_VERIFY(e.sync().state().isLoggedIn);
        QTRY_COMPARE(o->currentPage(), Page::passcode);
        // The account exists under the trimmed address, so the trimming happens before the request
        // and not just in the check.
        QVERIFY(e.server.hasAccount("bob@x.org"));
        // Success shows no bar: the change to the passcode page is the answer.
        QVERIFY(!o->messenger()->isShowing());
    }

    void signInChecksOnlyThatFieldsAreFilled() {
        SyncEnv e(0.1);
        e.server.addAccount("a@b.c", "pw-123 ");
        Opened o(e.c());
        field(*o, "sync_email_field")->setText(" a@b.c");
        field(*o, "sync_password_field")->setText("pw-123 ");
        // Return in the password field sends the form, so the button is not touched here.
        QTest::keyClick(field(*o, "sync_password_field"), Qt::Key_Return);
        QTRY_VERIFY(e.sync().state().isLoggedIn);
        QCOMPARE(e.sync().state().email, std::optional<QString>("a@b.c"));
        QTRY_COMPARE(o->currentPage(), Page::passcode);
    }

    // The second row has a server that takes the request and gives no answer, so the dialog has to
    // give up by itself and then say the same as for a wrong password.
    void aFailedSignInIsRedAndTheFormStaysUsable_data() {
        QTest::addColumn<bool>("silent");
        QTest::newRow("wrong password") << false;
        QTest::newRow("server never answers") << true;
    }
    void aFailedSignInIsRedAndTheFormStaysUsable() {
        QFETCH(bool, silent);
        SyncEnv e(0.1);
        e.server.addAccount("bob@x.org", "right-one");
        // The stall is limited to the login path and has to be in place before the button is
        // pressed.
        if (silent) e.server.setFault("/api/login", {.stall = true});
        Opened o(e.c());
        field(*o, "sync_email_field")->setText("bob@x.org");
        field(*o, "sync_password_field")->setText("wrong-one");
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        // The spinner shows in place of the button's label; another press sends nothing more.
        QVERIFY(child<QWidget>(*o, "sync_auth_spinner")->isVisible());
        // Read with no event loop run since the click, so the button has to change as it is
        // pressed and not when the request gets going.
        QVERIFY(button(*o, "sync_auth_submit")->text().isEmpty());
        // This second press comes while the first request is still open; the count at the end of
        // the test must remain 1.
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        // The limit is raised from the default of 5 seconds because the silent row has to wait
        // until the dialog gives up.
        QTRY_VERIFY_WITH_TIMEOUT(o->messenger()->isShowing(), 10000);
        QCOMPARE(o.bar().text, QString("登录失败，请检查账号密码或网络连接。"));
        QVERIFY(o.bar().failure);
        QCOMPARE(o.bar().durationMs, 4000);
        QVERIFY(button(*o, "sync_auth_submit")->isVisible());
        QVERIFY(button(*o, "sync_auth_submit")->isEnabled());
        QVERIFY(!e.sync().state().isLoggedIn);
        // The typed password stays, so a slip can be corrected without typing it all again.
        QCOMPARE(field(*o, "sync_password_field")->text(), QString("wrong-one"));
        QCOMPARE(e.server.requestsTo("POST", "/api/login").size(), 1);
    }

    void theCodeFieldTakesSixDigitsOnly() {
        SyncEnv e(0.1);
        Opened o(e.c());
        switchToRegister(*o);
        QLineEdit* code = field(*o, "sync_code_field");
        // Of the eight digits typed, the letters and the blank between them are dropped and the
        // first six are kept, which leaves 123456. The keys go in one at a time, as input rules
        // act on typing.
        QTest::keyClicks(code, "1a2 3b45678");
        QCOMPARE(code->text(), QString("123456"));
        QCOMPARE(code->echoMode(), QLineEdit::Normal);
        QCOMPARE(field(*o, "sync_password_field")->echoMode(), QLineEdit::Password);
        field(*o, "sync_password_field")->setText("ab");
        // displayText() gives what the field shows, here one bullet for each character, while
        // text() would give "ab".
        QCOMPARE(field(*o, "sync_password_field")->displayText(), QString::fromUtf8("••"));
        // Each password field has its own eye: pressing this one must leave the confirmation
        // hidden.
        QTest::mouseClick(child<QWidget>(*o, "sync_password_field_eye"), Qt::LeftButton);
        QCOMPARE(field(*o, "sync_password_field")->echoMode(), QLineEdit::Normal);
        QCOMPARE(field(*o, "sync_confirm_password_field")->echoMode(), QLineEdit::Password);
    }

    // Each row is one answer of the server with the button label and the message it leads to. The
    // label tells whether a countdown runs: a number of seconds if so, the plain request text if
    // not.
    void codeRequestStartsTheCooldown_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sendLabel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failure");
        QTest::newRow("server cooldown 30") << 200 << QByteArray(R"({"cooldown":30})") << "30s 后重发"
                                            << "验证码已发送至 bob@x.org，请查收邮件（10分钟内有效）" << false;
        // An answer without a cooldown still starts one, with 60 seconds as the default.
        QTest::newRow("no cooldown named") << 200 << QByteArray("{}") << "60s 后重发"
                                           << "验证码已发送至 bob@x.org，请查收邮件（10分钟内有效）" << false;
        // A refusal that names a wait starts the countdown as well, from the 42 seconds given,
        // although the message is a failure.
        QTest::newRow("rate limited 42") << 429 << QByteArray(R"({"error":"slow","code":"RATE_LIMITED","retryAfter":42})")
                                         << "42s 后重发" << "发送过于频繁，请 42 秒后再试。" << true;
        // Without a time the message falls back to 60 seconds, but no countdown starts and the
        // button can be used at once.
        QTest::newRow("rate limited, no time") << 429 << QByteArray(R"({"error":"slow","code":"RATE_LIMITED"})")
                                               << "获取验证码" << "发送过于频繁，请 60 秒后再试。" << true;
        // An unknown code shows the server's own text. The %1 and the tags in it must arrive
        // unchanged, which fails if the text is used as a format string for arg().
        QTest::newRow("unknown code") << 500 << QByteArray(R"({"error":"Mail %1 <b>down</b>","code":"X"})")
                                      << "获取验证码" << "Mail %1 <b>down</b>" << true;
    }
    // Drives one request through the dialog with a prepared answer, then checks the button, the
    // bar and, after a success, the hint under the code field.
    void codeRequestStartsTheCooldown() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sendLabel);
        QFETCH(QString, message);
        QFETCH(bool, failure);
        SyncEnv e(1.0); // real seconds: the countdown must not move during the checks
        e.server.setFault("/api/register/send-code", {.status = status, .body = body});
        Opened o(e.c());
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText(" bob@x.org ");
        QTest::mouseClick(button(*o, "sync_send_code_button"), Qt::LeftButton);
        // Checked before any answer can be handled: the button goes out of use with the press, so
        // a second press cannot ask for another code.
        QVERIFY(!button(*o, "sync_send_code_button")->isEnabled());
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(button(*o, "sync_send_code_button")->text(), sendLabel);
        // The button is enabled exactly when it carries its plain label, so label and state cannot
        // drift apart.
        QCOMPARE(button(*o, "sync_send_code_button")->isEnabled(), sendLabel == "获取验证码");
        QCOMPARE(o.bar().text, message);
        QCOMPARE(o.bar().failure, failure);
        if (!failure) {
            QCOMPARE(o.bar().background, SnackBar::green());
            // The next thing to type is the code, so the focus moves there after a success.
            QCOMPARE(o->focusWidget(), field(*o, "sync_code_field"));
            QCOMPARE(label(*o, "sync_code_hint"), QString("验证码已发送，请查收邮件（10分钟内有效）"));
            // Another address: the grey hint, while the countdown goes on.
            field(*o, "sync_email_field")->setText("bob@x.or");
            QCOMPARE(label(*o, "sync_code_hint"), QString("注册需先通过邮箱接收并填写验证码"));
            field(*o, "sync_email_field")->setText("bob@x.org");
            // Typing the first address again does not bring the green hint back; an edit of the
            // address ends it for good until a new code is asked for.
            QCOMPARE(label(*o, "sync_code_hint"), QString("注册需先通过邮箱接收并填写验证码"));
            // The countdown belongs to the request already made, so a changed address must not
            // shorten or restart it.
            QCOMPARE(button(*o, "sync_send_code_button")->text(), sendLabel);
        }
    }

    // Records the label after each tick and then checks the whole sequence. Reading the label at
    // chosen moments would depend on the speed of the machine.
    void theCountdownEndsAfterItsSeconds() {
        SyncEnv e(0.05); // a second lasts 50 ms
        e.server.setFault("/api/register/send-code", {.status = 200, .body = R"({"cooldown":30})"});
        Opened o(e.c(), "en");
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText("bob@x.org");
        QPushButton* send = button(*o, "sync_send_code_button");
        QTest::mouseClick(send, Qt::LeftButton);
        // Each tick of the countdown's timer is one second of the scale; the text after every tick
        // is recorded, so that no step can be missed however late the ticks come.
        QTimer* timer = nullptr;
        // The timer is looked up again and again because it may not exist until the answer has
        // come.
        QTRY_VERIFY((timer = o->findChild<QTimer*>("sync_cooldown_timer")));
        // One second of the app's time at a scale of 0.05 is 1000 * 0.05 = 50 ms, so 30 seconds
        // last about 1.5 s, well inside the default wait of 5 s.
        QCOMPARE(timer->interval(), 50);
        // The label is read without running the event loop after the timer was found, so no tick
        // can fall between this entry and the connection below.
        QStringList seen{send->text()};
        QVERIFY(!send->isEnabled());
        // Qt calls slots in the order they were connected. The dialog's own slot is connected
        // earlier and has changed the label by the time this one reads it, and the checks below
        // count on that.
        connect(timer, &QTimer::timeout, this, [&] { seen << send->text(); });
        QTRY_VERIFY(send->isEnabled());
        const QRegularExpression step(QStringLiteral("^Resend \\((\\d+)s\\)$"));
        // The countdown may have lost some seconds before the timer was found, so the sequence is
        // measured from the first number seen and not from 30.
        const int first = step.match(seen.first()).captured(1).toInt();
        QVERIFY2(first >= 1 && first <= 30, qPrintable(seen.first()));
        // One entry for the start and one per tick: from 30 that is 31 entries, "Resend (30s)"
        // down to "Resend (1s)" and then "Send Code".
        QCOMPARE(seen.size(), first + 1);
        for (int i = 0; i < first; ++i)
            QCOMPARE(seen.value(i), QStringLiteral("Resend (%1s)").arg(first - i));
        QCOMPARE(seen.last(), QString("Send Code"));
    }

    // Closes the dialog in the middle of a countdown, then builds a second one on the same
    // container and window to see that nothing is carried over.
    void closingStopsTheCountdown() {
        SyncEnv e(1.0);
        Opened o(e.c());
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText("bob@x.org");
        QTest::mouseClick(button(*o, "sync_send_code_button"), Qt::LeftButton);
        QTRY_COMPARE(button(*o, "sync_send_code_button")->text(), QString("60s 后重发"));
        // Kept as a pointer and read again after the close, so the dialog must still exist then:
        // reject() hides it, and Opened holds on to the object.
        auto* timer = o->findChild<QTimer*>("sync_cooldown_timer");
        QVERIFY(timer && timer->isActive());
        o->reject();
        QVERIFY(!timer->isActive());
        // This dialog is built but not shown. Its countdown, address and mode must all be those of
        // a fresh start.
        SyncSettingsDialog again(e.c(), &o.window);
        QCOMPARE(button(again, "sync_send_code_button")->text(), QString("获取验证码"));
        QVERIFY(button(again, "sync_send_code_button")->isEnabled());
        QVERIFY(field(again, "sync_email_field")->text().isEmpty());
        QCOMPARE(again.currentPage(), Page::signIn);
        // isVisible() is false for any child of a dialog that is not shown. isVisibleTo() asks
        // whether the field would appear if the dialog were.
        QVERIFY(!child<QWidget>(again, "sync_code_field")->isVisibleTo(&again));
    }

    // The bar telling the code was sent shows for seconds right after the person asks for the
    // code; "注册" pressed while it shows must register, so the press goes to what lies on top at
    // the button's centre, as a person's press would.
    void signUpPressedWhileTheCodeSentBarShowsRegisters() {
        SyncEnv e(1.0); // real seconds: the bar must still show when the button is pressed
        Opened o(e.c());
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText("bob@x.org");
        QTest::mouseClick(button(*o, "sync_send_code_button"), Qt::LeftButton);
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, QString("验证码已发送至 bob@x.org，请查收邮件（10分钟内有效）"));
        // Set after the request for a code has been answered, so that the code typed below is the
        // one the server holds.
        e.server.setCode("bob@x.org", "424242");
        QTest::keyClicks(field(*o, "sync_code_field"), "424242");
        QTest::keyClicks(field(*o, "sync_password_field"), "secret");
        QTest::keyClicks(field(*o, "sync_confirm_password_field"), "secret");
        QPushButton* submit = button(*o, "sync_auth_submit");
        QVERIFY(submit->isVisible() && submit->isEnabled());
        // The centre is taken in the dialog's coordinates, because childAt() on the dialog expects
        // them and returns the deepest visible child at that point.
        const QPoint centre = submit->mapTo(o.dialog.get(), submit->rect().center());
        QWidget* onTop = o->childAt(centre);
        // Checked again just before the press: if the bar had gone by now, the test would pass
        // without having tested anything.
        QVERIFY(o->messenger()->isShowing());
        QVERIFY2(onTop == submit, qPrintable(QStringLiteral("the press lands on %1")
                                                 .arg(onTop ? onTop->objectName() + " (" +
                                                                  onTop->metaObject()->className() + ")"
                                                            : QStringLiteral("nothing"))));
        // The click goes to the widget found and not to the button by name, as sending it straight
        // to the button would reach it even under a bar.
        QTest::mouseClick(onTop, Qt::LeftButton, {}, onTop->mapFrom(o.dialog.get(), centre));
        QTRY_VERIFY(e.sync().state().isLoggedIn);
        QCOMPARE(e.server.requestsTo("POST", "/api/register").size(), 1);
        QVERIFY(e.server.hasAccount("bob@x.org"));
    }

    // A known code gets a translated text, an unknown one the server's text, and an unknown one
    // with an empty text the raw body, so the person is told something in each case.
    void registrationErrorsAreLocalised_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("known code") << QByteArray(R"({"error":"x","code":"CODE_EXPIRED"})")
                                    << "注册失败: 验证码已过期，请重新获取。";
        QTest::newRow("server text as typed") << QByteArray(R"({"error":"Bad %1 <b>x</b>","code":"NOPE"})")
                                              << "注册失败: Bad %1 <b>x</b>";
        QTest::newRow("nothing to show") << QByteArray(R"({"error":"","code":"NOPE"})")
                                         << "注册失败: {\"error\":\"\",\"code\":\"NOPE\"}";
    }
    // Puts each answer behind a form that passes the dialog's own checks, so the message can come
    // from nowhere but the server.
    void registrationErrorsAreLocalised() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        SyncEnv e(0.1);
        e.server.setFault("/api/register", {.status = 400, .body = body});
        Opened o(e.c());
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText("bob@x.org");
        field(*o, "sync_code_field")->setText("123456");
        field(*o, "sync_password_field")->setText("secret");
        field(*o, "sync_confirm_password_field")->setText("secret");
        QTest::keyClick(field(*o, "sync_confirm_password_field"), Qt::Key_Return);
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, message);
        QVERIFY(o.bar().failure);
        auto* text = o->messenger()->findChild<QLabel*>("snack_bar_text");
        // With automatic format detection QLabel would render the tags in a server's text. Plain
        // text shows them as typed.
        QVERIFY(text && text->textFormat() == Qt::PlainText);
    }

    // The Google button opens an announcement and nothing else: no request reaches the server, and
    // the page below stays the same.
    void quickSignInOnlyAnnounces() {
        SyncEnv e(0.1);
        Opened o(e.c(), "en");
        QTest::mouseClick(button(*o, "sync_quick_login_google"), Qt::LeftButton);
        QLabel* title = nullptr;
        QTRY_VERIFY((title = o->findChild<QLabel*>("sync_quick_login_title")));
        QCOMPARE(title->text(), QString("Sign in with Google"));
        QCOMPARE(label(*o, "sync_quick_login_soon"), QString("Coming Soon"));
        QTest::mouseClick(button(*o, "sync_quick_login_got_it"), Qt::LeftButton);
        // findChild() also finds hidden widgets, so this waits until the sheet is destroyed and
        // not just out of sight.
        QTRY_VERIFY(!o->findChild<QLabel*>("sync_quick_login_title"));
        QCOMPARE(o->currentPage(), Page::signIn);
        QVERIFY(e.server.requests().isEmpty());
    }

    // The announcement sheet shows its every line, the button under them included, at every text
    // size in both languages.
    void quickSignInSheetShowsEveryLine_data() {
        // The larger scale is tried in both languages, because wrapped lines and tall glyphs are
        // what could push the button out of the sheet.
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        QTest::newRow("English") << "en" << 1.0;
        QTest::newRow("English, Extra Large") << "en" << 1.3;
        QTest::newRow("中文, 超大") << "zh" << 1.3;
    }
    // Opens the sheet at a given text size and compares rectangles: each named widget has to lie
    // inside the surface, and each wrapped label has to be as high as its text needs.
    void quickSignInSheetShowsEveryLine() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        SyncEnv e(0.1);
        Opened o(e.c(), language.toLatin1().constData());
        // What the root window does at this size: the scale, and the application font at it.
        const QFont appFont = QApplication::font();
        // The application font is shared by all tests in this program. The guard puts it back even
        // when a failed check returns early.
        const auto restoreFont = qScopeGuard([&] { QApplication::setFont(appFont); });
        QFont scaled = appFont;
        scaled.setPixelSize(TextScale::px(TextScale::kBodyPx, scale));
        // A CJK family, as the system gives Chinese desktops: its lines are tall.
        scaled.setFamilies({QStringLiteral("Noto Sans CJK SC")});
        QApplication::setFont(scaled);
        TextScale::setOf(&o.window, scale);
        // The dialog is already built at this point, so its fonts have to be worked out again once
        // the new scale is set on the window.
        reapplyScaledFonts(&o.window);
        QTest::mouseClick(button(*o, "sync_quick_login_apple"), Qt::LeftButton);
        QWidget* content = nullptr;
        QTRY_VERIFY((content = o->findChild<QWidget*>("sync_quick_login_sheet")));
        auto* body = o->findChild<QLabel*>("sync_quick_login_body");
        // Makes sure that the scale has reached the sheet; at normal size the checks that follow
        // would prove little.
        QCOMPARE(body->font().pixelSize(), TextScale::px(body, 14));
        // The content lies in a surface, which lies in the sheet. The surface is the part that
        // slides in, and its geometry is given in the sheet's coordinates.
        QWidget* surface = content->parentWidget();
        QWidget* sheet = surface->parentWidget();
        // Maps a widget into the sheet's coordinates, whatever its depth, so that it can be
        // compared with the surface's geometry.
        const auto shown = [&](QWidget* w) { return QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()); };
        // Once risen: the surface stands whole in the window, with the wrapped text and the button in it.
        QTRY_VERIFY(sheet->rect().contains(surface->geometry()));
        for (const char* name : {"sync_quick_login_title", "sync_quick_login_soon", "sync_quick_login_body",
                                 "sync_quick_login_got_it"}) {
            auto* w = o->findChild<QWidget*>(name);
            QVERIFY2(w && surface->geometry().contains(shown(w)), name);
        }
        // A label that wraps does not refuse to be too low; it just cuts off lines. Its height is
        // therefore compared with what the text needs at the present width.
        QVERIFY2(body->height() >= body->heightForWidth(body->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(body->height()).arg(body->heightForWidth(body->width()))));
        auto* title = o->findChild<QLabel*>("sync_quick_login_title");
        QVERIFY(title->height() >= title->heightForWidth(title->width()));
    }

    // Goes from sign-in to the dashboard without the mouse. Most keys go to whatever has the
    // focus, so a step that leaves it in the wrong place makes the next one fail.
    void theKeyboardAloneSignsIn() {
        SyncEnv e(0.1);
        e.server.addAccount("kb@x.org", "pw-123456");
        Opened o(e.c());
        QApplication::setActiveWindow(o.dialog.get());
        // The mode switch answers the keyboard, one Tab stop whose arrows change the mode: to
        // registration and back.
        child<QWidget>(*o, "sync_mode_login")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(field(*o, "sync_code_field")->isVisible());
        // The arrow moves the focus along with the mode, so the next arrow key starts from the
        // mode now shown.
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(*o, "sync_mode_register"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(!field(*o, "sync_code_field")->isVisible());
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(*o, "sync_mode_login"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), field(*o, "sync_email_field"));
        QTest::keyClicks(QApplication::focusWidget(), "kb@x.org");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return in the address field goes on to the password and does not send the form.
        QCOMPARE(QApplication::focusWidget(), field(*o, "sync_password_field"));
        QTest::keyClicks(QApplication::focusWidget(), "pw-123456");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(o->currentPage(), Page::passcode);
        // Tab reaches every control of the page.
        QList<QWidget*> reached;
        field(*o, "sync_passcode_field")->setFocus();
        // Six steps are enough to pass the controls looked for below. Their order is not checked
        // here, just that Tab gets to each of them.
        for (int i = 0; i < 6; ++i) {
            reached << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(reached.contains(child<QWidget>(*o, "sync_passcode_field_eye")));
        QVERIFY(reached.contains(button(*o, "sync_passcode_confirm")));
        QVERIFY(reached.contains(child<QWidget>(*o, "sync_settings_close")));
        field(*o, "sync_passcode_field")->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "e2e-pass");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(o->currentPage(), Page::dashboard);
        // Escape goes to the dialog itself and has to close it from the dashboard too.
        QTest::keyClick(o.dialog.get(), Qt::Key_Escape);
        QVERIFY(!o->isVisible());
    }

    // A key that sends something is heard once, where the keyboard then is: Send Code on the field
    // the code is typed into, Register (once the account is made) on the passcode page's field.
    // Nothing on the way is heard: not the control after a button that goes out of use, nor one of
    // the page being left.
    void aKeyThatSendsIsHeardOnceWhereTheKeyboardIs_data() {
        // The last column is the accessible name of the field that should have the focus in the
        // end, in the language of the dialog.
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("registering"); // else the code is asked for
        QTest::addColumn<QString>("heardOn");
        QTest::newRow("send code, zh") << "zh" << false << QStringLiteral("邮箱验证码");
        QTest::newRow("send code, en") << "en" << false << "Verification Code";
        QTest::newRow("register, zh") << "zh" << true << QStringLiteral("加密同步口令");
        QTest::newRow("register, en") << "en" << true << "Encryption Passcode";
    }
    // Records the focus events a screen reader would get from a single key press and expects
    // exactly one, for the field where the focus comes to rest.
    void aKeyThatSendsIsHeardOnceWhereTheKeyboardIs() {
        QFETCH(QString, language);
        QFETCH(bool, registering);
        QFETCH(QString, heardOn);
        ensureAccessibleRoles();
        SyncEnv e(0.1);
        Opened o(e.c(), language.toLatin1().constData());
        QApplication::setActiveWindow(o.dialog.get());
        // Focus changes are reported for the active window, so the test waits until the dialog
        // really is.
        QVERIFY(QTest::qWaitForWindowActive(o.dialog.get()));
        switchToRegister(*o);
        field(*o, "sync_email_field")->setText("bob@x.org");
        QPushButton* send = button(*o, "sync_send_code_button");
        QPushButton* pressed = send;
        if (registering) {
            // Registration needs a code first. It is asked for with the mouse before recording
            // starts, so its own change of focus is not counted.
            QTest::mouseClick(send, Qt::LeftButton);
            QTRY_VERIFY(o->messenger()->isShowing());
            e.server.setCode("bob@x.org", "424242");
            QTest::keyClicks(field(*o, "sync_code_field"), "424242");
            QTest::keyClicks(field(*o, "sync_password_field"), "secret");
            QTest::keyClicks(field(*o, "sync_confirm_password_field"), "secret");
            pressed = button(*o, "sync_auth_submit");
        }
        pressed->setFocus(Qt::TabFocusReason);
        // The recorder is created after the focus has settled on the button, so this step leaves
        // no event in the list.
        QTRY_VERIFY(pressed->hasFocus());
        test::AccessibilityEvents heard;
        QTest::keyClick(pressed, Qt::Key_Space);
        if (registering)
            QTRY_COMPARE(o->currentPage(), Page::passcode);
        else
            QTRY_VERIFY(o->messenger()->isShowing());
        // Lets focus events that are still queued arrive, so that one too many would be seen.
        QCoreApplication::processEvents();
        QStringList focused;
        for (const auto& ev : heard.of(QAccessible::Focus)) {
            auto* w = qobject_cast<QWidget*>(ev.object.data());
            // A widget that is hidden or already gone by now is marked, which makes an event from
            // the page being left show up in the comparison below.
            focused << ev.name + (w && w->isVisible() ? "" : " (hidden)");
        }
        QCOMPARE(focused, QStringList{heardOn});
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isVisible());
        // The event alone does not show where the focus ended, so the name is read once more from
        // the widget that has it.
        QCOMPARE(QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name),
                 heardOn);
    }

    // Walks the form once around. The switch to registration comes first, as the code and
    // confirmation fields belong to that mode.
    void tabVisitsTheRegistrationFormInOrder() {
        SyncEnv e(0.1);
        Opened o(e.c());
        QApplication::setActiveWindow(o.dialog.get());
        switchToRegister(*o);
        // A fixed starting point, so that the list of stops does not depend on where the page put
        // the focus.
        child<QWidget>(*o, "sync_settings_close")->setFocus();
        QStringList reached;
        for (int i = 0; i < 12; ++i) {
            reached << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // The mode switch is one stop, on the mode shown.
        QCOMPARE(reached, (QStringList{"sync_settings_close", "sync_mode_register", "sync_email_field",
                                       "sync_code_field", "sync_send_code_button", "sync_password_field",
                                       "sync_password_field_eye", "sync_confirm_password_field",
                                       "sync_confirm_password_field_eye", "sync_auth_submit",
                                       "sync_quick_login_apple", "sync_quick_login_google"}));
        // After the twelve stops the focus is back where it began, so there is no stop beyond
        // those listed.
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("sync_settings_close"));
    }

    // ---- Passcode page

    void thePasscodePage() {
        // The sign-in is made through the dialog and not by the environment, because the refusal
        // of the account password below needs the password typed here.
        SyncEnv e(0.1);
        e.server.addAccount("bob@x.org", "pw-123456");
        Opened o(e.c());
        field(*o, "sync_email_field")->setText("bob@x.org");
        field(*o, "sync_password_field")->setText("pw-123456");
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::passcode);
        const QString info = label(*o, "sync_passcode_info");
        QVERIFY(info.startsWith("待办与笔记数据在上传前完全在本地设备完成加密。\n\n• 加密口令只保存在您的设备上"));
        // The page must not offer a button that suggests using the login password as the passcode.
        // Buttons of other pages exist too but are hidden, so they are passed over.
        for (auto* b : o->findChildren<QPushButton*>())
            QVERIFY(!b->isVisible() || !b->text().contains("登录密码"));
        setLanguage(e.c(), "en");
        QVERIFY(label(*o, "sync_passcode_info").contains("do not use your account password"));
        // A double ampersand is Qt's way to write one in a button label, where a single one would
        // mark a shortcut. The button shows "Confirm Passcode & Sync".
        QCOMPARE(button(*o, "sync_passcode_confirm")->text(), QString("Confirm Passcode && Sync"));

        // Empty: nothing happens.
        const auto verifierRequests = [&] { return e.server.requestsTo("GET", "/api/sync/verifier").size(); };
        // Requests for the verifier may have been made already, so later counts are compared with
        // this one and not with zero.
        const qsizetype before = verifierRequests();
        QTest::keyClick(field(*o, "sync_passcode_field"), Qt::Key_Return);
        QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
        QTest::qWait(30);
        QCOMPARE(verifierRequests(), before);

        // The account password is refused before anything is sent.
        field(*o, "sync_passcode_field")->setText("pw-123456");
        QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
        auto* refusal = child<QLabel>(*o, "sync_passcode_refusal");
        QVERIFY(refusal->isVisible());
        QCOMPARE(refusal->text(), QString("Use a passcode different from your account password"));
        QTest::qWait(30);
        // The refusal comes from a comparison inside the dialog, so the count has not moved.
        QCOMPARE(verifierRequests(), before);

        // A passcode the account's verifier refuses: the page and its text stay, and the line says so.
        e.server.setVerifier("bob@x.org", {"c2FsdHNhbHRzYWx0c2FsdA==", "not-a-sealed-marker"});
        // The verifier just set was not sealed with any key, so no passcode can open it, and this
        // counts as a wrong passcode.
        field(*o, "sync_passcode_field")->setText("e2e-wrong");
        QTest::keyClick(field(*o, "sync_passcode_field"), Qt::Key_Return);
        QTRY_COMPARE(refusal->text(), QString("Wrong passcode: enter the passcode set on your other device"));
        QVERIFY(refusal->isVisible());
        QCOMPARE(o->currentPage(), Page::passcode);
        QCOMPARE(field(*o, "sync_passcode_field")->text(), QString("e2e-wrong"));
    }

    void aPasscodeNotTakenSaysWhy_data() {
        // Both texts are given in each row because the language is switched while the line is
        // showing, and the line must follow.
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<int>("fault"); // 0 none, 1 a server error, 2 the connection dropped
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const QString wrongZh = "加密口令不正确，请输入在其他设备上设置的口令";
        const QString wrongEn = "Wrong passcode: enter the passcode set on your other device";
        const QString failedZh = "连接同步服务器失败，请检查网络连接后重试。";
        const QString failedEn = "Connection to the sync server failed. Check your network and try again.";
        QTest::newRow("wrong, button") << "zh" << false << 0 << wrongZh << wrongEn;
        QTest::newRow("wrong, Enter") << "en" << true << 0 << wrongZh << wrongEn;
        QTest::newRow("server error, button") << "en" << false << 1 << failedZh << failedEn;
        QTest::newRow("dropped, Enter") << "zh" << true << 2 << failedZh << failedEn;
    }
    // Takes one refusal from the first attempt to a success: the line appears, follows the
    // language, goes when the field is edited, and the right passcode then leads on.
    void aPasscodeNotTakenSaysWhy() {
        QFETCH(QString, language);
        QFETCH(bool, byEnter);
        QFETCH(int, fault);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        SyncEnv e(0.1);
        // Signed in by the environment, so the dialog opens straight on the passcode page with no
        // password typed in it.
        QVERIFY(e.signIn("bob@x.org"));
        // The account's verifier holds the passcode of another device.
        const QString salt = "c2FsdHNhbHRzYWx0c2FsdA==";
        // The marker is encrypted with a key derived from "other-pass" and the salt. That passcode
        // can open it again; "e2e-wrong" gives another key and cannot.
        e.server.setVerifier("bob@x.org", {salt, CryptoUtils::encryptDataSync(
                                                     SyncNotifier::kVerifierMarker,
                                                     CryptoUtils::deriveKey("other-pass", salt))});
        if (fault == 1) e.server.setFault("/api/sync/verifier", {.status = 500, .body = "oops"});
        if (fault == 2) e.server.setFault("/api/sync/verifier", {.drop = true});
        Opened o(e.c(), language == "zh" ? "zh" : "en");
        QCOMPARE(o->currentPage(), Page::passcode);
        QApplication::setActiveWindow(o.dialog.get());
        QLineEdit* passcode = field(*o, "sync_passcode_field");
        auto* line = child<QLabel>(*o, "sync_passcode_refusal");
        passcode->setFocus();
        // In the rows with a fault the right passcode is typed, so the server's trouble is the one
        // reason left for the refusal.
        QTest::keyClicks(passcode, fault ? "other-pass" : "e2e-wrong");
        const QString typed = passcode->text();
        if (byEnter)
            QTest::keyClick(passcode, Qt::Key_Return);
        else
            QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), language == "zh" ? zh : en);
        // Under the field, on the same page, with the typed text kept; nothing was stored.
        QVERIFY(line->geometry().top() >= passcode->parentWidget()->geometry().bottom());
        QCOMPARE(o->currentPage(), Page::passcode);
        QCOMPARE(passcode->text(), typed);
        // A passcode that could not be checked must not be kept, whether it was wrong or the
        // server failed to answer.
        QVERIFY(!e.sync().state().hasPasscode);
        setLanguage(e.c(), language == "zh" ? "en" : "zh");
        QCOMPARE(line->text(), language == "zh" ? en : zh);
        // The line goes when the field changes; the passcode set elsewhere then goes through.
        QTest::keyClick(passcode, Qt::Key_Backspace);
        QVERIFY(!line->isVisible());
        // Clearing the faults lets the next attempt reach the verifier. In the rows without a
        // fault this changes nothing.
        e.server.clearFaults();
        // One character was deleted above, so the rest is selected and the typing replaces it.
        passcode->selectAll();
        QTest::keyClicks(passcode, "other-pass");
        QTest::keyClick(passcode, Qt::Key_Return);
        QTRY_COMPARE(o->currentPage(), Page::dashboard);
        QVERIFY(!line->isVisible());
    }

    // Here no verifier is set beforehand, unlike in the tests of a refusal.
    void anAcceptedPasscodeLeadsToTheDashboard() {
        SyncEnv e(0.1);
        QVERIFY(e.signIn("bob@x.org"));
        Opened o(e.c());
        QCOMPARE(o->currentPage(), Page::passcode);
        // Opened while signed in: the password field is empty, so any passcode may be tried.
        field(*o, "sync_passcode_field")->setText("e2e-pass");
        QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::dashboard);
        // Accepting the passcode leaves a verifier on the server, against which another device can
        // check what is typed there.
        QVERIFY(e.server.verifier("bob@x.org").has_value());
    }

    // ---- The Google mark

    void theGoogleMarkHasItsColours() {
        // The mark is painted into a square of 26 pixels, and the sample points are computed from
        // this size.
        const int s = 26;
        QImage image(s, s, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared first; otherwise a part left
        // unpainted could show any colour.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&image);
            GoogleLogoPainter::paint(p, QRectF(0, 0, s, s));
        }
        // Gives the colour at an angle in radians on a ring 0.4 * 26 = 10.4 pixels from the
        // centre. As y grows downward in an image, a growing angle runs clockwise: 0 is right and
        // a quarter turn is down.
        const auto at = [&](double clockwise) {
            const double r = 0.4 * s;
            return image.pixelColor(int(0.5 * s + r * std::cos(clockwise)), int(0.5 * s + r * std::sin(clockwise)));
        };
        // Each sample is a start angle plus half a sweep, the middle of an arc and far from its
        // ends, where colours meet. Here -2.55 + 0.925 = -1.625, almost straight up, which is
        // pixel (12, 2).
        QCOMPARE(at(-2.55 + 1.85 / 2).rgba(), 0xFFEA4335u);
        QCOMPARE(at(2.35 + 1.38 / 2).rgba(), 0xFFFBBC05u);
        QCOMPARE(at(0.72 + 1.65 / 2).rgba(), 0xFF34A853u);
        QCOMPARE(at(-0.08 + 0.85 / 2).rgba(), 0xFF4285F4u);
        // This point, (18, 13), lies right of the centre and well inside the ring, so it belongs
        // to the bar of the mark and not to an arc.
        QCOMPARE(image.pixelColor(int(0.71 * s), s / 2).rgba(), 0xFF4285F4u);
        // Clockwise: the red arc is at the top, not the bottom.
        QCOMPARE(image.pixelColor(s / 2, int(0.9 * s) - 1).rgba(), 0xFF34A853u);
    }
};

// Makes the main function, with a QApplication for the widgets. The class is declared in a source
// file, so the moc output has to be included after it.
QTEST_MAIN(TestSyncSettingsDialog)
#include "tst_sync_settings_dialog.moc"
