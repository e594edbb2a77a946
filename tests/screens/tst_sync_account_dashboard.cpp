// The account dialog's dashboard and its confirmations, against the local sync server.

#include "core/text_scale.h"
#include "core/theme_data.h"
#include "platform/scaffold_messenger.h"
#include "providers/font_settings_provider.h"
#include "services/sync_conflict_handler.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "screens/sync_settings_dialog.h"
#include "slots/sidebar_account_header.h"
#include "support/screenshot_theme.h"
#include "support/sync_dialog_env.h"
#include "support/sync_env.h"
#include "utils/crypto_utils.h"
#include "widgets/scaled_font.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QScopeGuard>
#include <QScrollBar>
#include <QUrl>

using namespace kv;
using namespace kv::test;

namespace {

using Page = SyncSettingsDialog::Page;

using Opened = OpenedSyncDialog;

// Server accounts, stored records, faults and revoked credentials are looked up by this address,
// so a test that signs in with it must also use it for whatever it changes on the server.
const QString kEmail = QStringLiteral("bob@x.org");

// Both timestamps get the same fixed moment instead of the clock's, so a task made here is
// identical from run to run.
Todo task(const QString& id, const QString& title) {
    Todo t;
    t.id = id;
    t.title = title;
    t.createdAt = t.updatedAt = Timestamp::fromMs(1700000000000LL);
    return t;
}

/// Signed in with a passcode, idle, with one task on the device.
void ready(SyncEnv& e) {
    // A QVERIFY that fails in here returns only from this helper. The test is marked as failed,
    // but the calling slot still goes on with its next line.
    QVERIFY(e.signInWithPasscode(kEmail));
    QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
    // The import stands between two waits for idle: the first lets the sync begun by signing in
    // end, the second the one that the new task may start. Without the second, a test could click
    // "Sync Now" or set a fault while an earlier request is still under way.
    waitForTask(e.c().read(todoProvider).importTodos({task("t1", "Mine")}));
    QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
}

} // namespace

// Drives the account dialog as a person would and checks what it tells them, along with the
// sidebar tile and the server's own records. Tests of pure display put a fixed SyncState behind
// the dialog with useStandIn; the others build a SyncEnv, whose server can be stopped, given
// faults or made to refuse the account. Each slot builds its own environment, so none depends on
// another having run, and a slot ending in _data supplies the rows for its namesake. Widgets are
// found by object name, so renaming one in the dialog breaks the lookups here.
class TestSyncAccountDashboard : public QObject {
    Q_OBJECT

private slots:
    // The rows cover the edges of both texts. An invalid QDateTime gives the "never" line,
    // 09:05:41 is cut to 09:05 and not rounded, an address that is not known gives "U", and
    // "édith" gives "É", so the initial must be uppercased beyond ASCII.
    void lastSyncAndAvatar_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDateTime>("lastSynced");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("never, zh") << "zh" << QDateTime() << "bob@x.org" << "尚未执行首次同步" << "B";
        QTest::newRow("never, en") << "en" << QDateTime() << "" << "Never synced" << "U";
        QTest::newRow("synced, zh") << "zh" << QDateTime(QDate(2026, 3, 3), QTime(9, 5, 41)) << "bob@x.org"
                                    << "上次同步: 2026-03-03 09:05" << "B";
        QTest::newRow("synced, en") << "en" << QDateTime(QDate(2026, 3, 3), QTime(9, 5)) << "édith@x.org"
                                    << "Last Synced: 2026-03-03 09:05" << "É";
    }
    void lastSyncAndAvatar() {
        QFETCH(QString, language);
        QFETCH(QDateTime, lastSynced);
        QFETCH(QString, email);
        QFETCH(QString, line);
        QFETCH(QString, avatar);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        // The empty address and the invalid date are only markers in the table. The fields are
        // left unset for them, which is the case under test, rather than being set to an empty
        // value.
        if (!email.isEmpty()) s.email = email;
        if (lastSynced.isValid()) s.lastSynced = lastSynced;
        useStandIn(*c, s);
        Opened o(*c, qPrintable(language));
        QCOMPARE(o->currentPage(), Page::dashboard);
        QCOMPARE(label(*o, "sync_last_synced"), line);
        QCOMPARE(label(*o, "sync_account_avatar"), avatar);
    }

    // The dialog opens in the middle of a sync and is then handed the idle state while it stays
    // open. The button and the spinner must change places on the notification alone, without the
    // dialog being opened again.
    void syncingSwapsTheButtonForProgress() {
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = s.isSyncing = true;
        s.email = kEmail;
        StandInSync* sync = useStandIn(*c, s);
        Opened o(*c);
        QVERIFY(!button(*o, "sync_now_button")->isVisible());
        QVERIFY(child<QWidget>(*o, "sync_now_spinner")->isVisible());
        // Only the sync button gives way during a sync; changing the passcode stays possible.
        QVERIFY(button(*o, "sync_change_passcode_button")->isEnabled());
        // The local copy is changed and handed over whole, so the other fields keep their values
        // and the end of the sync is the only difference the dialog sees.
        s.isSyncing = false;
        sync->set(s);
        QVERIFY(button(*o, "sync_now_button")->isVisible());
        QVERIFY(!child<QWidget>(*o, "sync_now_spinner")->isVisible());
    }

    void syncNowReportsItsResult() {
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c());
        QCOMPARE(o->currentPage(), Page::dashboard);
        QTest::mouseClick(button(*o, "sync_now_button"), Qt::LeftButton);
        // The click only starts the sync. The result arrives through the event loop, so the bar is
        // polled for; once it shows, its text, colour and duration can be compared directly.
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, SyncNotifier::kSuccessMessage);
        QCOMPARE(o.bar().background, SnackBar::green());
        QCOMPARE(o.bar().durationMs, 4000);
        // Until the first success this line reads as never synced, so the prefix shows that the
        // finished sync also reached the dashboard and not just the bar.
        QTRY_VERIFY(label(*o, "sync_last_synced").startsWith("上次同步: "));
    }

    // The failure of "Sync Now" with the server away runs to several lines: the bar shows all of
    // them (or scrolls), whatever the window and the text size.
    void aLongFailureShowsWhole_data() {
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<int>("fontPx");
        QTest::newRow("1280x720") << QSize(1280, 720) << 14;
        QTest::newRow("900x600") << QSize(900, 600) << 14;
        QTest::newRow("900x600, largest text") << QSize(900, 600) << 18;
        QTest::newRow("1280x720, largest text") << QSize(1280, 720) << 18;
    }
    void aLongFailureShowsWhole() {
        QFETCH(QSize, windowSize);
        QFETCH(int, fontPx);
        SyncEnv e(0.1);
        ready(e);
        // Stopped only after ready(), which needs the server to sign in and to send the task. From
        // here on a manual sync cannot get through.
        e.server.stop();
        // The text size is the application font's (the largest setting gives 18 px).
        const QFont appFont = QApplication::font();
        // The application font is shared by the whole process, and a failing QVERIFY leaves the
        // slot early. The guard puts the font back on every way out, so one row's 18 px cannot
        // reach the next test.
        const auto restore = qScopeGuard([&] { QApplication::setFont(appFont); });
        QFont font = appFont;
        font.setPixelSize(fontPx);
        QApplication::setFont(font);
        Opened o(e.c(), "zh", windowSize);
        QTest::mouseClick(button(*o, "sync_now_button"), Qt::LeftButton);
        QTRY_VERIFY(o->messenger()->isShowing());
        QVERIFY(o.bar().failure);
        QWidget* bar = o->messenger()->findChild<QWidget*>("snack_bar");
        auto* label = o->messenger()->findChild<QLabel*>("snack_bar_text");
        QVERIFY(bar && label);
        // For wrapped text, heightForWidth gives the height all the lines need at the current
        // width. A label any lower than that would cut lines off.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        // Keeps the test meaningful: with a line spacing of 20 px the label must be at least 80 px
        // high. A short message would fit anywhere and prove nothing about long ones.
        QVERIFY(label->height() >= 4 * label->fontMetrics().lineSpacing());
        QWidget* clip = label->parentWidget();
        // The label and its clipping parent are both brought into the bar's coordinates and cut
        // with the bar's own area. What remains is the part of the text that can be seen; if it
        // has the label's full size, nothing is hidden.
        const QRect shown = QRect(label->mapTo(bar, QPoint(0, 0)), label->size()) &
                            QRect(clip->mapTo(bar, QPoint(0, 0)), clip->size()) & bar->rect();
        // All of it, or, taller than half the dialog, a part that scrolls to the rest.
        if (shown.size() != label->size()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(clip->parentWidget());
            QVERIFY(area && area->verticalScrollBar()->isVisible());
            // The scroll range must be exactly the hidden part. For a label 300 px high in a clip
            // of 180 px the maximum is 120; less would leave the last lines out of reach, more
            // would scroll into empty space.
            QCOMPARE(area->verticalScrollBar()->maximum(), label->height() - clip->height());
            QCOMPARE(shown.size(), clip->size());
            // Scrolling is accepted only together with this limit: the bar may cover at most half
            // of the dialog's height.
            QVERIFY(bar->height() <= o->height() / 2);
        }
        // Inside the window.
        const QRect inWindow(bar->mapTo(&o.window, QPoint(0, 0)), bar->size());
        QVERIFY(o.window.rect().contains(inWindow));
    }

    void undecryptableCloudAsksForThePasscode() {
        SyncEnv e(0.1);
        ready(e);
        const auto v = e.server.verifier(kEmail);
        // Derived with the account's own salt, so only the passphrase differs. The record is then
        // properly encrypted data that the device's key cannot open, not a damaged record.
        const QByteArray otherKey = CryptoUtils::deriveKey("another-pass", v->salt);
        e.server.setRecord(kEmail, "todos", {CryptoUtils::encryptDataSync("[]", otherKey), 99999999999999});
        Opened o(e.c(), "en");
        QTest::mouseClick(button(*o, "sync_now_button"), Qt::LeftButton);
        // Nobody asked to change the passcode here. The dialog must come up by itself as a result
        // of the failed sync, together with the failure bar checked below.
        QDialog* ask = o.confirmation("sync_change_passcode_dialog");
        QVERIFY(ask);
        QVERIFY(o.bar().failure);
        QVERIFY2(o.bar().text.contains("Decrypting the cloud tasks failed"), qPrintable(o.bar().text));
        auto* field = child<QLineEdit>(*ask, "sync_change_passcode_field");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Empty: nothing at all.
        const auto verifierRequests = [&] { return e.server.requestsTo("GET", "/api/sync/verifier").size(); };
        // Signing in may already have asked for the verifier, so the checks below compare against
        // this count and not against zero.
        const qsizetype before = verifierRequests();
        QTest::mouseClick(button(*ask, "sync_change_passcode_update"), Qt::LeftButton);
        // That something does not happen cannot be polled for. The short wait gives a wrongly sent
        // request time to reach the server before the count is compared.
        QTest::qWait(30);
        QCOMPARE(verifierRequests(), before);
        // A passcode the account's verifier rejects keeps the dialog open with its text.
        field->setText("not-the-one");
        QTest::keyClick(field, Qt::Key_Return);
        // Return in the field must start the same check as the button. The growing count shows
        // that the passcode was really sent for checking this time, unlike the empty one.
        QTRY_VERIFY(verifierRequests() > before);
        // The same check once more, to its end: the dialog's own, started first, has ended too.
        QVERIFY(!waitForTask(e.sync().setPasscode("not-the-one")));
        QVERIFY(ask->isVisible());
        QCOMPARE(field->text(), QString("not-the-one"));
        QVERIFY(o.bar().text != "Passcode updated, syncing now...");
        // Escape closes one layer at a time: the first press takes away the confirmation and
        // leaves the account dialog open, the second, sent to the account dialog, closes that.
        QTest::keyClick(field, Qt::Key_Escape);
        // findChild also finds hidden widgets, so a null result means the confirmation has been
        // destroyed and not merely hidden. That happens through the event loop, hence the retry.
        QTRY_VERIFY(!o->findChild<QDialog*>("sync_change_passcode_dialog"));
        QVERIFY(o->isVisible());
        QTest::keyClick(o.dialog.get(), Qt::Key_Escape);
        QVERIFY(!o->isVisible());
    }

    // The same typed text is refused for two different reasons. With the server reachable the
    // passcode is wrong; with the server away nothing can be said about the passcode, and the line
    // must speak of the connection instead.
    void aRefusedPasscodeSaysWhy_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("serverAway");
        QTest::addColumn<QString>("line");
        QTest::newRow("wrong, zh") << "zh" << false << "加密口令不正确，请输入在其他设备上设置的口令";
        QTest::newRow("wrong, en") << "en" << false << "Wrong passcode: enter the passcode set on your other device";
        QTest::newRow("server away, zh") << "zh" << true << "连接同步服务器失败，请检查网络连接后重试。";
    }
    void aRefusedPasscodeSaysWhy() {
        QFETCH(QString, language);
        QFETCH(bool, serverAway);
        QFETCH(QString, line);
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c(), qPrintable(language));
        QTest::mouseClick(button(*o, "sync_change_passcode_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_change_passcode_dialog");
        QVERIFY(ask);
        auto* field = child<QLineEdit>(*ask, "sync_change_passcode_field");
        // The server goes away only once the confirmation is open, so signing in and opening the
        // dialog succeed and the passcode check alone meets the failure.
        if (serverAway) e.server.stop();
        field->setText("not-the-one");
        QTest::keyClick(field, Qt::Key_Return);
        auto* refusal = ask->findChild<QLabel*>("sync_change_passcode_refusal");
        // The refusal label belongs to the dialog from the start and is only shown when needed.
        // Finding it therefore proves nothing yet; its visibility is what is waited for.
        QVERIFY(refusal);
        QTRY_VERIFY(refusal->isVisible());
        QCOMPARE(refusal->text(), line);
        QVERIFY(ask->isVisible());
        QCOMPARE(field->text(), QString("not-the-one"));
        // The reason stands beside the field, so no bar repeats it over the dialog.
        QVERIFY(!o->messenger()->isShowing());
        // The line speaks of the text that was sent: it goes as soon as the text changes.
        field->setText("not-the-one!");
        // Checked without waiting: the line must be hidden by the text change itself, before
        // control returns from setText.
        QVERIFY(!refusal->isVisible());
    }

    // The counterpart of the refusals above. The account's existing passcode passes the check
    // against its verifier, the confirmation goes away by itself, and the news moves to the
    // account dialog's bar because the inner dialog is no longer there to show it.
    void theRightPasscodeIsTakenAndReported() {
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c(), "en");
        QTest::mouseClick(button(*o, "sync_change_passcode_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_change_passcode_dialog");
        QVERIFY(ask);
        child<QLineEdit>(*ask, "sync_change_passcode_field")->setText("e2e-pass");
        QTest::mouseClick(button(*ask, "sync_change_passcode_update"), Qt::LeftButton);
        QTRY_VERIFY(!o->findChild<QDialog*>("sync_change_passcode_dialog"));
        QTRY_COMPARE(o.bar().text, QString("Passcode updated, syncing now..."));
    }

    // The account tile and the dashboard say when sync has not gone through, and why, in the
    // person's language; once it goes through again they say so too.
    void statusSaysWhenSyncHasNotGoneThrough_data() {
        // Each fault has its own wording for the reason. The Chinese row for HTTP 500 only asks
        // for the status code, while the English one fixes the whole sentence, including which
        // data was being fetched.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server stopped, zh") << "zh" << "stopped" << "同步服务器拒绝连接";
        QTest::newRow("server stopped, en") << "en" << "stopped" << "The sync server refused the connection";
        QTest::newRow("server error, zh") << "zh" << "500" << "HTTP 500";
        QTest::newRow("server error, en") << "en"
                                          << "500"
                                          << "Fetching the cloud tasks failed: HTTP 500";
        QTest::newRow("record unreadable, en") << "en"
                                               << "unreadable"
                                               << "The cloud record cannot be read: tasks";
    }
    // One tile lives through the whole course, from synced to failed to synced again, so it has to
    // follow the state by itself. The dialog is opened twice instead, once during the fault and
    // once after it.
    void statusSaysWhenSyncHasNotGoneThrough() {
        QFETCH(QString, language);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        SyncEnv e(0.1);
        ready(e);
        setLanguage(e.c(), qPrintable(language));
        const bool zh = language == "zh";
        const QString synced = zh ? "端到端加密已连接" : "E2EE Cloud Synced";
        const QString notSynced = zh ? "同步未完成，稍后自动重试" : "Not synced yet, retrying";
        const QColor green(0x22, 0xC5, 0x5E);
        QWidget window;
        auto* tile = new SidebarAccountHeader(e.c(), Qt::white, &window);
        tile->resize(280, 48);
        window.show();
        QCOMPARE(tile->subtitle(), synced);
        QCOMPARE(tile->statusColor(), green);

        // Read while the server is still running. It has to come back on this same port, since the
        // client goes on using the address it already has.
        const quint16 port = QUrl(e.server.baseUrl()).port();
        // At most one of these three applies to a row. They are set only after the tile has been
        // seen green, so the change of text and colour below is due to the fault.
        if (fault == "stopped") e.server.stop();
        if (fault == "500") e.server.setFault("/api/sync/todos", {500});
        if (fault == "unreadable") e.putRecord(kEmail, "todos", "not json", 99999999999999);
        // One poll is enough to tell.
        QVERIFY(!waitForTask(e.sync().syncNow(true)).success);
        QCOMPARE(tile->subtitle(), notSynced);
        QVERIFY(tile->statusColor() != green);
        // The label itself must hold the full line too. At this width of 280 it is not shortened,
        // unlike in the refused-credential test, where the tile is 200 wide.
        QCOMPARE(tile->findChild<QLabel*>("sidebar_account_subtitle")->text(), notSynced);
        {
            // The inner braces end this dialog before the fault is lifted, so the one opened at
            // the end starts from the recovered state.
            Opened o(e.c(), qPrintable(language));
            auto* line = o->findChild<QLabel*>("sync_status_line");
            QVERIFY(line);
            QVERIFY(line->isVisible());
            // The line begins with the same words as the tile and adds the reason after them, so
            // the two places cannot tell different stories.
            QVERIFY2(line->text().startsWith(notSynced) && line->text().contains(reason), qPrintable(line->text()));
            // Qt's own English reason never ends a message, and no Chinese text stays in an
            // English one.
            QVERIFY(!line->text().contains("Connection refused", Qt::CaseInsensitive));
            // Looks at each character's script, so a piece of Chinese left anywhere in an English
            // message is caught without listing the phrases that could leak.
            if (!zh)
                for (const QChar ch : line->text())
                    QVERIFY2(ch.script() != QChar::Script_Han, qPrintable(line->text()));
        }

        // Every fault is undone in its own way: the server restarted on the old port, HTTP faults
        // cleared, the unreadable record replaced by a valid empty list. If one were left in
        // place, the sync below would fail again.
        if (fault == "stopped") QVERIFY(e.server.start(port));
        e.server.clearFaults();
        if (fault == "unreadable") e.putRecord(kEmail, "todos", "[]", 99999999999999);
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QCOMPARE(tile->subtitle(), synced);
        QCOMPARE(tile->statusColor(), green);
        Opened o(e.c(), qPrintable(language));
        // The status line still exists once all is well. It is hidden rather than removed, which
        // is why it can be found and asked for its visibility.
        QVERIFY(!o->findChild<QLabel*>("sync_status_line")->isVisible());
    }

    // A credential the server refuses stops every automatic request and says so, without the
    // server's own words; signing in again sends what was typed meanwhile.
    void aRefusedCredentialStopsSyncUntilSignedInAgain_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // The two ways back in: signing in over the refused session, or logging out with the local
        // data kept and then signing in with the passcode again. Tasks typed in between must
        // survive both.
        QTest::addColumn<bool>("signOutFirst");
        QTest::newRow("zh, signing in again") << "zh"
                                              << "登录已失效，请重新登录" << false;
        QTest::newRow("en, log out only, then sign in") << "en"
                                                        << "Signed out by the server: sign in again" << true;
    }
    void aRefusedCredentialStopsSyncUntilSignedInAgain() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QFETCH(bool, signOutFirst);
        SyncEnv e(0.05);
        ready(e);
        setLanguage(e.c(), qPrintable(language));
        QWidget window;
        auto* tile = new SidebarAccountHeader(e.c(), Qt::white, &window);
        tile->resize(200, 48); // as wide as in the sidebar, beside the settings and pin buttons
        window.show();
        // Taken from the tile while everything works instead of spelled out, so the comparison at
        // the end holds in either language and at this narrow width.
        const QString synced = tile->subtitle();
        TodoNotifier& todos = e.c().read(todoProvider);

        e.server.revokeCredentials(kEmail);
        // The refusal is not noticed by itself at the moment of revoking. The new task gives sync
        // something to send, and the server's answer to a request is what sets credentialRefused.
        waitForTask(todos.addTodo("Typed while refused"));
        QVERIFY(waitUntil([&] { return e.sync().state().credentialRefused; }, 10000));
        // Requests already on their way when the refusal arrived must have ended before the
        // baseline is counted below; otherwise a late one would look like a new one.
        QVERIFY(e.waitUntilQuiet());
        QCOMPARE(tile->subtitle(), expected);
        {
            // What the person can read: the line itself, or where the sidebar cuts it, the
            // tile's tooltip.
            auto* line = tile->findChild<QLabel*>("sidebar_account_subtitle");
            if (line->text() != expected) {
                const QPoint at = line->geometry().center();
                // The tooltip is asked for with a made-up help event, as if the pointer rested on
                // the middle of the line. It goes to the tile, which gets the position in its own
                // coordinates and in global ones.
                QHelpEvent help(QEvent::ToolTip, at, tile->mapToGlobal(at));
                QCoreApplication::sendEvent(tile, &help);
                QTRY_COMPARE(QToolTip::text(), expected);
                // The tooltip is shared by the whole application. Hidden here, its text cannot
                // satisfy the same check in a later row.
                QToolTip::hideText();
            }
        }
        QVERIFY(!e.sync().isSocketActive());
        // From this count until the comparison below the server must see nothing at all, although
        // a task is added and a sync is asked for by hand. The manual sync has to fail on the
        // device, with the sign-in message as its result.
        const qsizetype requests = e.server.requests().size();
        waitForTask(todos.addTodo("Typed later"));
        const SyncResult now = waitForTask(e.sync().syncNow());
        QVERIFY(!now.success);
        QCOMPARE(now.message, expected);
        QVERIFY(e.waitUntilQuiet());
        QCOMPARE(e.server.requests().size(), requests);
        {
            Opened o(e.c(), qPrintable(language));
            auto* line = o->findChild<QLabel*>("sync_status_line");
            QVERIFY(line->isVisible());
            QCOMPARE(line->text(), expected);
        }

        if (signOutFirst) {
            waitForTask(e.sync().logout(false));
            QVERIFY(e.signInWithPasscode(kEmail));
        } else {
            QVERIFY(e.signIn(kEmail)); // the passcode held is checked again
        }
        // Both conditions are needed: not syncing alone would also hold before the new sync has
        // begun, and being up to date says that the waiting changes have gone out.
        QVERIFY(
            waitUntil([&] { return !e.sync().state().isSyncing && e.sync().state().isUpToDate(); }, 10000));
        QVERIFY(!e.sync().state().credentialRefused);
        QCOMPARE(tile->subtitle(), synced);
        QVERIFY(e.sync().isSocketActive());
        QStringList sent;
        // Reads what the server holds for the account and not the device's list, so it proves that
        // the tasks arrived. The titles are sorted because their order in the record is not what
        // is being tested.
        for (const Todo& t : Todo::decodeList(e.stored(kEmail, "todos").toStdString()))
            sent << t.title;
        sent.sort();
        QCOMPARE(sent, (QStringList{"Mine", "Typed later", "Typed while refused"}));
    }

    // A send held up longer than one poll (here behind a slow pull) is said before any request
    // fails, and the status is clear again once it went through.
    void aSendThatWaitsLongerThanAPollIsSaid() {
        SyncEnv e(0.1);
        ready(e);
        QVERIFY(e.sync().state().isUpToDate());
        // The pull answers after 4 s of real time; a poll lasts 2.5 s at this scale.
        e.server.setFault("/api/sync/todos", {.status = 200,
                                              .body = R"({"payload":null,"updatedAt":null})",
                                              .delayMs = 4000,
                                              .times = 1});
        // Set by the coroutine after its sync returns. While it is false, the slow pull is still
        // holding up the send.
        bool done = false;
        // The lambda captures nothing and takes references as parameters. The lambda object is
        // gone after this statement while its coroutine is still suspended, so captured values
        // would no longer exist; parameters are kept with the coroutine.
        fireAndForget([](SyncNotifier& sync, bool& finished) -> QCoro::Task<> {
            co_await sync.syncPlugin("todos");
            finished = true;
        }(e.sync(), done));
        // Checked straight after the start: the send already counts as pending from its first
        // step, but it is not overdue until it has waited longer than a poll.
        QVERIFY(e.sync().state().pendingSince.has_value());
        QVERIFY(!e.sync().state().sendOverdue);
        // With the pull held for 4 s and a poll of 2.5 s, the flag has roughly 1.5 s in which it
        // is true and the sync has not ended. The check of done right below must fall into that
        // window.
        QTRY_VERIFY_WITH_TIMEOUT(e.sync().state().sendOverdue, 10000);
        QVERIFY(!done);
        QVERIFY(!e.sync().state().isUpToDate());
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        QVERIFY(e.sync().state().isUpToDate());
        QVERIFY(!e.sync().state().pendingSince);
    }

    // At every text size each button of the log-out question shows its whole text, or ends in "…"
    // with the whole text as its tooltip: the red "Log Out & Clear Cache" was cut at both ends.
    void logOutChoicesStayReadableAtEveryTextSize_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        // Two languages at four sizes give eight rows, with names such as "en, x0.85" that show
        // the failing combination.
        for (const char* language : {"en", "zh"})
            for (const double scale : {0.85, 1.0, 1.15, 1.3})
                QTest::newRow(qPrintable(QStringLiteral("%1, x%2").arg(language).arg(scale)))
                    << QString::fromLatin1(language) << scale;
    }
    void logOutChoicesStayReadableAtEveryTextSize() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        s.email = kEmail;
        useStandIn(*c, s);
        Opened o(*c, qPrintable(language));
        // What the root window does at this text size.
        TextScale::setOf(&o.window, scale);
        // The scale is stored on the window first and the fonts are then worked out again from it.
        // Both come before the click, so the confirmation is created at the new size instead of
        // being resized afterwards.
        reapplyScaledFonts(&o.window);
        QTest::mouseClick(button(*o, "sync_log_out_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_logout_dialog");
        QVERIFY(ask);
        QTRY_VERIFY(ask->isVisible());
        // The expected texts come from the same string table as the buttons, in the language of
        // the row, so rewording a button does not break the test.
        const AppStrings texts = c->read(stringsProvider).value();
        const QHash<QString, QString> whole{{"sync_logout_cancel", texts.cancel()},
                                           {"sync_logout_only", texts.logoutOnly()},
                                           {"sync_logout_clear", texts.logoutClear()}};
        for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
            QPushButton* b = button(*ask, qPrintable(it.key()));
            QVERIFY(b && b->isVisible());
            // In a Qt button text a single "&" marks a shortcut letter and "&&" shows one "&".
            // Undoing this gives what the person sees: "Log Out && Clear Cache" is read as "Log
            // Out & Clear Cache".
            const QString shown = QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
            if (shown != it.value()) {
                // A shortened text is accepted only with the "…" at its end and the whole text in
                // both the tooltip and the accessible name, so neither the pointer nor a screen
                // reader loses words.
                QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
                QCOMPARE(b->toolTip(), it.value());
                QCOMPARE(b->accessibleName(), it.value());
            }
            // The text and the button's side padding of 12 inside its width, and the button
            // inside the dialog.
            QTRY_VERIFY2(QFontMetrics(b->font()).horizontalAdvance(shown) + 24 <= b->width(),
                         qPrintable(QStringLiteral("%1: %2 + 24 > %3")
                                        .arg(shown)
                                        .arg(QFontMetrics(b->font()).horizontalAdvance(shown))
                                        .arg(b->width())));
            QVERIFY(ask->rect().contains(QRect(b->mapTo(ask, QPoint()), b->size())));
        }
    }

    // In a small window at a large text size the log-out question's explanation is read to its
    // end: it stands whole in the dialog, which grows within the window for it, or the dialog
    // scrolls to it once it can grow no more; the dialog stays inside the window and every choice
    // stays inside the dialog.
    void logOutExplanationIsReadToItsEnd_data() {
        // Narrow windows make the text wrap into more lines and low ones leave less height for
        // them. The rows at 720 give the dialog more room to grow, and the one at standard size
        // shows that the rule does not depend on large text.
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("window");
        QTest::newRow("en, large, 900x520") << "en" << 1.3 << QSize(900, 520);
        QTest::newRow("en, large, 480x520") << "en" << 1.3 << QSize(480, 520);
        QTest::newRow("zh, large, 480x520") << "zh" << 1.3 << QSize(480, 520);
        QTest::newRow("en, standard, 480x520") << "en" << 1.0 << QSize(480, 520);
        QTest::newRow("en, large, 900x720") << "en" << 1.3 << QSize(900, 720);
        QTest::newRow("en, large, 640x720") << "en" << 1.3 << QSize(640, 720);
    }
    void logOutExplanationIsReadToItsEnd() {
        QFETCH(QString, language);
        QFETCH(double, scale);
        QFETCH(QSize, window);
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = true;
        s.email = kEmail;
        useStandIn(*c, s);
        Opened o(*c, qPrintable(language), window);
        TextScale::setOf(&o.window, scale);
        reapplyScaledFonts(&o.window);
        QTest::mouseClick(button(*o, "sync_log_out_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_logout_dialog");
        QVERIFY(ask);
        QTRY_VERIFY(ask->isVisible());
        // The positions below are each read once, without retrying, so the dialog first gets a
        // moment to finish its layout and its growth.
        QTest::qWait(50);
        // The dialog is a window of its own, so its position goes through global coordinates to
        // reach those of the window behind it.
        const QRect inWindow(o.window.mapFromGlobal(ask->mapToGlobal(QPoint())), ask->size());
        QVERIFY2(o.window.rect().contains(inWindow), qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                                                                    .arg(inWindow.x())
                                                                    .arg(inWindow.y())
                                                                    .arg(inWindow.width())
                                                                    .arg(inWindow.height())));
        auto* body = ask->findChild<QLabel*>("sync_logout_body");
        QVERIFY(body && body->isVisible());
        // The label is as tall as its wrapped text.
        QVERIFY2(body->height() >= body->heightForWidth(body->width()),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(body->height()).arg(body->heightForWidth(body->width()))));
        // Scrolled to the end where it scrolls, its last line shows within the dialog.
        QAbstractScrollArea* area = nullptr;
        // Climbs from the label towards the dialog and leaves area null if nothing in between
        // scrolls, in which case the text has to fit as it stands. Where it does scroll, the
        // dialog must already be as high as allowed: in a window of 520 px that is at least 520 -
        // 32 - 1 = 487.
        for (QWidget* w = body->parentWidget(); w && w != ask; w = w->parentWidget())
            if ((area = qobject_cast<QAbstractScrollArea*>(w))) break;
        // The dialog grows, within the window, before its explanation scrolls.
        if (area && area->verticalScrollBar()->maximum() > 0)
            QVERIFY2(ask->height() >= o.window.height() - 2 * 16 - 1,
                     qPrintable(QStringLiteral("scrolls by %1 in a dialog %2 high")
                                    .arg(area->verticalScrollBar()->maximum())
                                    .arg(ask->height())));
        if (area) area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QWidget* clip = area ? area->viewport() : static_cast<QWidget*>(ask);
        // The label's place as seen through the clip, after scrolling. A body 300 px high in a
        // viewport of 200, scrolled by 100, runs from -100 to 199; the strip tested, its last five
        // rows, is 195 to 199 and lies just inside. Any row missing from the scroll range would
        // push it out.
        const QRect shown(body->mapTo(clip, QPoint()), body->size());
        QVERIFY2(clip->rect().contains(QRect(shown.left(), shown.bottom() - 4, shown.width(), 5)),
                 qPrintable(QStringLiteral("body ends at %1 of %2").arg(shown.bottom()).arg(clip->height())));
        for (const char* name : {"sync_logout_cancel", "sync_logout_only", "sync_logout_clear"}) {
            QPushButton* b = button(*ask, name);
            QVERIFY(b && b->isVisible());
            QVERIFY(ask->rect().contains(QRect(b->mapTo(ask, QPoint()), b->size())));
        }
    }

    void logOut_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("only") << "sync_logout_only" << false;
        QTest::newRow("clear") << "sync_logout_clear" << true;
    }
    // Both choices end on the sign-in page with the dialog still open and the stored credential
    // gone. They differ only in the local tasks: "only" keeps the one that ready() put there,
    // "clear" leaves the list empty.
    void logOut() {
        QFETCH(QString, choice);
        QFETCH(bool, cleared);
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c());
        QTest::mouseClick(button(*o, "sync_log_out_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_logout_dialog");
        QVERIFY(ask);
        QCOMPARE(label(*ask, "sync_logout_choose"), QString("请选择登出方式："));
        QTest::mouseClick(button(*ask, qPrintable(choice)), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::signIn);
        QVERIFY(o->isVisible());
        QVERIFY(!e.sync().state().isLoggedIn);
        QCOMPARE(e.c().read(todoProvider).state().isEmpty(), cleared);
        // Waited for separately, because the sign-in page showing does not prove that the stored
        // credential has been removed yet.
        QTRY_VERIFY(e.secure.read("sync_credential.enc").isEmpty());
    }

    void deleteAccount() {
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c());
        QTest::mouseClick(button(*o, "sync_delete_account_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_delete_dialog");
        QVERIFY(ask);
        // The field and the button are looked up once and used for all three attempts, which works
        // because the confirmation stays the same object until the deletion succeeds.
        auto* field = child<QLineEdit>(*ask, "sync_delete_password_field");
        QPushButton* remove = button(*ask, "sync_delete_confirm");
        // Empty: nothing at all.
        QTest::mouseClick(remove, Qt::LeftButton);
        QTest::qWait(30);
        QVERIFY(e.server.requestsTo("POST", "/api/delete_account").isEmpty());
        // Wrong: the red text, still signed in, the dialog open with its text.
        field->setText("wrong");
        QTest::mouseClick(remove, Qt::LeftButton);
        // Checked right after the click, before the event loop can bring the answer. While the
        // request is under way the button is disabled, so a second click cannot send another
        // deletion.
        QVERIFY(!remove->isEnabled());
        QVERIFY(child<QWidget>(*ask, "sync_delete_spinner")->isVisible());
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, QString("注销失败，密码不正确"));
        QVERIFY(o.bar().failure);
        QCOMPARE(o.bar().durationMs, 4000);
        QVERIFY(ask->isVisible());
        // After a refusal the button has to work again, or the person could not try with the right
        // password without reopening the dialog.
        QVERIFY(remove->isEnabled());
        QCOMPARE(field->text(), QString("wrong"));
        QVERIFY(e.sync().state().isLoggedIn);
        // Right: gone, signed out, the local tasks kept.
        field->setText("pw-123456");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(o.bar().text, QString("账号及云端数据已注销"));
        QTRY_VERIFY(!o->findChild<QDialog*>("sync_delete_dialog"));
        QCOMPARE(o->currentPage(), Page::signIn);
        QVERIFY(!e.sync().state().isLoggedIn);
        // Asked of the server itself, so the message in the bar is backed by the account really
        // being gone. The single task left on the device below shows that only the cloud side was
        // deleted.
        QVERIFY(!e.server.hasAccount(kEmail));
        QCOMPARE(e.c().read(todoProvider).state().size(), 1);
        QTRY_VERIFY(e.secure.read("sync_credential.enc").isEmpty());
    }

    // ready() is not used here: it signs in behind the dialog's back and would leave the fields
    // empty. The account is only created on the server, and the typing happens in the dialog, so
    // that there is something to keep when the sign-in page returns.
    void signingInThenOutKeepsTheTypedFields() {
        SyncEnv e(0.1);
        e.server.addAccount(kEmail, "pw-123456");
        Opened o(e.c());
        child<QLineEdit>(*o, "sync_email_field")->setText(kEmail);
        child<QLineEdit>(*o, "sync_password_field")->setText("pw-123456");
        QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::passcode);
        child<QLineEdit>(*o, "sync_passcode_field")->setText("e2e-pass");
        QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::dashboard);
        QTRY_VERIFY(!e.sync().state().isSyncing);
        QTest::mouseClick(button(*o, "sync_log_out_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_logout_dialog");
        QVERIFY(ask);
        QTest::mouseClick(button(*ask, "sync_logout_only"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::signIn);
        QCOMPARE(child<QLineEdit>(*o, "sync_email_field")->text(), kEmail);
        QCOMPARE(child<QLineEdit>(*o, "sync_password_field")->text(), QString("pw-123456"));
        QTRY_VERIFY(e.secure.read("sync_credential.enc").isEmpty());
    }

    // The account deleted and made again within one opening: the passcode page of the new account
    // starts empty, and its data are sealed with the passcode typed for it alone.
    void reRegisteringStartsWithAnEmptyPasscode() {
        SyncEnv e(0.1);
        Opened o(e.c());
        // A widget only receives the focus while its window is the active one, and typePasscode
        // below relies on setFocus.
        QApplication::setActiveWindow(o.dialog.get());
        // Sets the code on the server and types the same one, then waits for the passcode page. It
        // fills in only the code, so the second registration depends on the page still being in
        // register mode with the address and both passwords kept.
        const auto registerAccount = [&](const QString& code) {
            e.server.setCode(kEmail, code);
            field(*o, "sync_code_field")->setText(code);
            QTest::mouseClick(button(*o, "sync_auth_submit"), Qt::LeftButton);
            QTRY_COMPARE(o->currentPage(), Page::passcode);
        };
        // Types key by key instead of using setText. Typed keys add to what the field holds, so a
        // passcode left over from the first account would end up in the second one's and make the
        // check of the verifier fail.
        const auto typePasscode = [&](const char* passcode) {
            QLineEdit* f = field(*o, "sync_passcode_field");
            f->setFocus();
            QTest::keyClicks(f, passcode);
            QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
            QTRY_COMPARE(o->currentPage(), Page::dashboard);
            // The first sync of the account must be over before the next step, which for the first
            // account is its deletion.
            QTRY_VERIFY(!e.sync().state().isSyncing);
        };
        QTest::mouseClick(child<QWidget>(*o, "sync_mode_register"), Qt::LeftButton);
        field(*o, "sync_email_field")->setText(kEmail);
        field(*o, "sync_password_field")->setText("pw-123456");
        field(*o, "sync_confirm_password_field")->setText("pw-123456");
        registerAccount("424242");
        QCOMPARE(field(*o, "sync_passcode_field")->text(), QString());
        typePasscode("pc-walk-7");

        QTest::mouseClick(button(*o, "sync_delete_account_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_delete_dialog");
        QVERIFY(ask);
        child<QLineEdit>(*ask, "sync_delete_password_field")->setText("pw-123456");
        QTest::mouseClick(button(*ask, "sync_delete_confirm"), Qt::LeftButton);
        QTRY_COMPARE(o->currentPage(), Page::signIn);
        QVERIFY(!e.server.hasAccount(kEmail));

        registerAccount("535353");
        QCOMPARE(field(*o, "sync_passcode_field")->text(), QString());
        typePasscode("pc-new-7");
        const auto v = e.server.verifier(kEmail);
        QVERIFY(v);
        // The verifier opens only with a key made from the passcode it was sealed with. Getting
        // the marker back shows that the new account was set up with the second passcode alone,
        // neither the first one nor the two joined together.
        QCOMPARE(CryptoUtils::decryptDataSync(v->verifier, CryptoUtils::deriveKey("pc-new-7", v->salt)),
                 SyncNotifier::kVerifierMarker);
        QCOMPARE(e.secure.read("sync_passcode.enc"), QString("pc-new-7"));
    }

    // The right password while the server no longer takes the account's credential: the person
    // is told to sign in again, not that the password is wrong.
    void aRefusedCredentialSaysSignInAgain_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("deleting"); // else a new passcode
        QTest::addColumn<QString>("text");
        QTest::newRow("delete, zh") << "zh" << true << "登录已失效，请重新登录";
        QTest::newRow("delete, en") << "en" << true << "Signed out by the server: sign in again";
        QTest::newRow("passcode, zh") << "zh" << false << "登录已失效，请重新登录";
    }
    void aRefusedCredentialSaysSignInAgain() {
        QFETCH(QString, language);
        QFETCH(bool, deleting);
        QFETCH(QString, text);
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c(), language == "zh" ? "zh" : "en");
        // Refused only after the dialog is open, so the dashboard starts in its normal state and
        // the action itself is the first to be told.
        e.server.revokeCredentials(kEmail);
        // The two actions answer in different places: a new passcode in the line inside its
        // confirmation, a deletion in the account dialog's bar. Each branch therefore does its own
        // checks, and this one ends the slot.
        if (!deleting) {
            QTest::mouseClick(button(*o, "sync_change_passcode_button"), Qt::LeftButton);
            QDialog* ask = o.confirmation("sync_change_passcode_dialog");
            QVERIFY(ask);
            child<QLineEdit>(*ask, "sync_change_passcode_field")->setText("e2e-other");
            QTest::mouseClick(button(*ask, "sync_change_passcode_update"), Qt::LeftButton);
            auto* line = child<QLabel>(*ask, "sync_change_passcode_refusal");
            QTRY_VERIFY(line->isVisible());
            QCOMPARE(line->text(), text);
            QVERIFY(e.sync().state().credentialRefused);
            return;
        }
        QTest::mouseClick(button(*o, "sync_delete_account_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_delete_dialog");
        QVERIFY(ask);
        child<QLineEdit>(*ask, "sync_delete_password_field")->setText("pw-123456");
        QTest::mouseClick(button(*ask, "sync_delete_confirm"), Qt::LeftButton);
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, text);
        QVERIFY(o.bar().failure);
        // The server turned the request away, so the account must still exist even though the
        // password typed was right.
        QVERIFY(e.server.hasAccount(kEmail));
        QTRY_VERIFY(e.sync().state().credentialRefused);
    }

    // A deletion that got no answer about the password (the server gone, a server error) is told
    // as a connection failure; only a refused password reads as a wrong password. The account
    // and the sign-in stay either way.
    void aDeletionThatFailsSaysWhy_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password, zh") << "zh" << "wrong" << "注销失败，密码不正确";
        QTest::newRow("wrong password, en") << "en" << "wrong" << "Failed to delete account. Incorrect password.";
        QTest::newRow("server stopped, zh") << "zh" << "stopped" << "连接同步服务器失败，请检查网络连接后重试。";
        QTest::newRow("server stopped, en") << "en" << "stopped"
                                            << "Connection to the sync server failed. Check your network and try again.";
        QTest::newRow("server error, zh") << "zh" << "error" << "连接同步服务器失败，请检查网络连接后重试。";
        QTest::newRow("connection dropped, en") << "en" << "dropped"
                                                << "Connection to the sync server failed. Check your network and try again.";
    }
    // Whatever the cause, a failed deletion must leave three things as they were: the device
    // signed in, the account on the server, and the credential not marked as refused. A connection
    // failure must not turn into a request to sign in again.
    void aDeletionThatFailsSaysWhy() {
        QFETCH(QString, language);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c(), language == "zh" ? "zh" : "en");
        if (failure == "stopped") e.server.stop();
        if (failure == "error") e.server.setFault("/api/delete_account", {});
        if (failure == "dropped") e.server.setFault("/api/delete_account", {.drop = true});
        QTest::mouseClick(button(*o, "sync_delete_account_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_delete_dialog");
        QVERIFY(ask);
        // Only the "wrong" row types a wrong password. The others send the right one, so their
        // message can come from nothing but the failure of the server or the connection.
        child<QLineEdit>(*ask, "sync_delete_password_field")->setText(failure == "wrong" ? "wrong" : "pw-123456");
        QTest::mouseClick(button(*ask, "sync_delete_confirm"), Qt::LeftButton);
        // A lost connection can take longer to be reported than a plain refusal, so this wait is
        // longer than the usual one.
        QTRY_VERIFY_WITH_TIMEOUT(o->messenger()->isShowing(), 15000);
        QCOMPARE(o.bar().text, text);
        QVERIFY(o.bar().failure);
        QVERIFY(e.sync().state().isLoggedIn);
        QVERIFY(e.server.hasAccount(kEmail));
        QVERIFY(!e.sync().state().credentialRefused);
    }

    // Words typed while the account-switch page waits reached no account: "Clear & Load" names
    // them before anything is deleted, and the tile does not say connected meanwhile. Without
    // such words the choice goes through at once.
    void clearingAfterASwitchNamesWhatNoAccountHolds_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("deleted"); // the note, after typing: it waits in the recycle bin
        QTest::newRow("typed while the page waits") << true << false;
        QTest::newRow("typed, then the note deleted") << true << true;
        QTest::newRow("nothing typed") << false << false;
    }
    void clearingAfterASwitchNamesWhatNoAccountHolds() {
        QFETCH(bool, typed);
        QFETCH(bool, deleted);
        SyncEnv e(0.05);
        const QString alice = QStringLiteral("alice@x.org");
        QVERIFY(e.signInWithPasscode(alice));
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
        MarkdownNotifier& notes = e.c().read(markdownProvider);
        waitForTask(notes.ensureInitialized());
        waitForTask(e.c().read(todoProvider).importTodos({task("a1", "Alice's task")}));
        QVERIFY(waitForTask(notes.writeOrAppendNote({.fileName = "Plan", .content = "agreed"})));
        // After this sync Alice's account holds her task and the note. Only what is typed after
        // the switch can then be missing from every account, which is the difference the
        // confirmation must make.
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QVERIFY(e.waitUntilQuiet());
        // Logging out without clearing leaves her data on the device. Signing in to the second
        // account then finds data belonging to someone else and raises the pending conflict waited
        // for below.
        waitForTask(e.sync().logout(false));

        QVERIFY(e.signInWithPasscode(kEmail));
        QVERIFY(waitUntil([&] { return e.sync().state().pendingConflict != nullptr; }));
        setLanguage(e.c(), "zh");
        QWidget window;
        auto* tile = new SidebarAccountHeader(e.c(), Qt::white, &window);
        tile->resize(280, 48);
        window.show();
        QVERIFY(tile->subtitle() != "端到端加密已连接");
        QCOMPARE(tile->subtitle(), QString("请先处理上一账号的本地数据"));

        // The new content begins with the text that Alice's account already holds and adds a line,
        // so the note as a whole exists in no account although a part of it does.
        const QString words = "agreed\nwords typed while the switch waits";
        if (typed) {
            const auto plan = waitForTask(
                notes.writeOrAppendNote({.fileName = "Plan", .content = words, .mode = "overwrite"}));
            QVERIFY(plan);
            if (deleted) QVERIFY(waitForTask(notes.deleteFile(*plan)));
        }
        QFile file(e.notesRoot() + "/Plan.md");
        // Opening fails on a file that is already open, and this leaves it open after reading. It
        // therefore gives the content once and needs a close() before it could be used again.
        const auto onDisk = [&] {
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        Opened o(e.c());
        QCOMPARE(o->currentPage(), Page::accountSwitch);
        QTest::mouseClick(button(*o, "sync_switch_wipe_button"), Qt::LeftButton);
        // Here everything on the device is in Alice's account, so the wipe goes ahead without
        // asking: the file disappears and no confirmation was created.
        if (!typed) {
            QTRY_VERIFY(!QFile::exists(file.fileName()));
            QTRY_VERIFY(!e.sync().state().isSyncing);
            QVERIFY(!o->findChild<QDialog*>("sync_switch_unsent_dialog"));
            return;
        }
        QDialog* ask = o.confirmation("sync_switch_unsent_dialog");
        QVERIFY(ask);
        QVERIFY(label(*ask, "sync_switch_unsent_dialog_list").contains("Plan"));
        // Her task is on the device too, but her account has it. Naming it would warn about
        // something that cannot be lost.
        QVERIFY(!label(*ask, "sync_switch_unsent_dialog_list").contains("Alice's task"));
        if (deleted) {
            // Named from the bin; cleared anyway, it stays there with its words.
            QCOMPARE(label(*ask, "sync_switch_unsent_dialog_list"), QString("回收站中的笔记：「Plan」"));
            QVERIFY(label(*ask, "sync_switch_unsent_dialog_hint").contains("7 天"));
            QTest::mouseClick(button(*ask, "sync_switch_unsent_clear"), Qt::LeftButton);
            // The device's data counting as the new account's marks the end of the switch. Only
            // then, and with the requests settled, is the recycle bin looked at.
            QTRY_VERIFY(e.env->prefs->getString("sync_data_owner") == kEmail);
            QVERIFY(e.waitUntilQuiet());
            const QList<MarkdownNote> bin = notes.getDeletedNotes();
            QCOMPARE(bin.size(), 1);
            QCOMPARE(bin.first().content, words);
            return;
        }
        // Cancelled: nothing went, the page still waits.
        QTest::mouseClick(button(*ask, "sync_switch_unsent_cancel"), Qt::LeftButton);
        QTRY_VERIFY(!o->findChild<QDialog*>("sync_switch_unsent_dialog"));
        QTest::qWait(30);
        // The whole text must still be on disk after cancelling, compared by content because a
        // file that merely exists could have been emptied.
        QCOMPARE(onDisk(), words);
        file.close();
        QVERIFY(e.sync().state().pendingConflict);
        QCOMPARE(o->currentPage(), Page::accountSwitch);
        // Cleared all the same, once named.
        QTest::mouseClick(button(*o, "sync_switch_wipe_button"), Qt::LeftButton);
        // The first confirmation was destroyed when it was cancelled, so the old pointer must not
        // be used again. Asking a second time also shows that cancelling did not count as consent.
        ask = o.confirmation("sync_switch_unsent_dialog");
        QVERIFY(ask);
        QTest::mouseClick(button(*ask, "sync_switch_unsent_clear"), Qt::LeftButton);
        QTRY_VERIFY(!QFile::exists(file.fileName()));
        QTRY_VERIFY(!e.sync().state().pendingConflict);
    }

    /// With KV_SCREENSHOT_DIR set: every page and confirmation over a window, Chinese and English,
    /// light and dark, saved there as PNG files.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                test::applyScreenshotTheme(theme);
                // A dialog is a separate window and is missing from the grab of the window behind
                // it, so the picture is put together by hand: the window, a half-dark layer over
                // it, the dialog, and last a confirmation if there is one. With the window at
                // (100, 50) and the dialog at (300, 200), the dialog is drawn at (200, 150).
                const auto shoot = [&](Opened& o, const QString& name, QWidget* over = nullptr) {
                    QTest::qWait(300);
                    QPixmap shot = o.window.grab();
                    QPainter p(&shot);
                    p.fillRect(shot.rect(), QColor(0, 0, 0, 138));
                    const QPoint origin = o.window.mapToGlobal(QPoint(0, 0));
                    p.drawPixmap(o->geometry().topLeft() - origin, o->grab());
                    if (over) p.drawPixmap(over->geometry().topLeft() - origin, over->grab());
                    // Painting has to end before the picture is saved. The name joins page,
                    // language and theme, as in account_dashboard_zh_light.png; save() does not
                    // create the directory, so it must exist already.
                    p.end();
                    QVERIFY(shot.save(QStringLiteral("%1/account_%2_%3_%4.png").arg(dir, name, language, theme)));
                };
                SyncState in;
                in.isLoggedIn = in.hasPasscode = true;
                in.email = QStringLiteral("bob.lindqvist@example.org");
                // A fixed time keeps the dashboard's picture the same from one run to the next.
                in.lastSynced = QDateTime(QDate(2026, 3, 3), QTime(9, 5));
                // Returns the container by unique_ptr so that it stays at one address. Each block
                // declares it before its Opened, so the dialog is destroyed first and never
                // outlives the providers it reads.
                const auto opened = [&](const SyncState& s) {
                    auto c = std::make_unique<TestContainer>();
                    useStandIn(**c, s);
                    return c;
                };
                {
                    auto c = opened(SyncState{});
                    Opened o(**c, language);
                    o.window.resize(1100, 760);
                    child<QLineEdit>(*o, "sync_email_field")->setText("bob.lindqvist@example.org");
                    child<QLineEdit>(*o, "sync_password_field")->setText("secret-1");
                    shoot(o, "sign_in");
                    QTest::mouseClick(child<QWidget>(*o, "sync_mode_register"), Qt::LeftButton);
                    child<QLineEdit>(*o, "sync_code_field")->setText("4242");
                    shoot(o, "register");
                    QTest::mouseClick(button(*o, "sync_quick_login_google"), Qt::LeftButton);
                    shoot(o, "quick_login");
                }
                {
                    // Signed in within this opening: the password typed is refused as the passcode.
                    auto c = opened(SyncState{});
                    Opened o(**c, language);
                    child<QLineEdit>(*o, "sync_password_field")->setText("same");
                    SyncState s = in;
                    s.hasPasscode = false;
                    // Pushing a signed-in state without a passcode takes the open dialog from the
                    // sign-in page to the passcode page. The password typed before stays in the
                    // dialog, and that is what the passcode is then compared with.
                    static_cast<StandInSync&>((**c).read(syncProvider)).set(s);
                    child<QLineEdit>(*o, "sync_passcode_field")->setText("same");
                    QTest::mouseClick(button(*o, "sync_passcode_confirm"), Qt::LeftButton);
                    shoot(o, "passcode");
                }
                {
                    SyncState s = in;
                    auto r = std::make_shared<SyncConflictReport>();
                    r->currentEmail = *in.email;
                    r->listConflicts = {ListConflict{}, ListConflict{}};
                    r->todoConflicts = {TodoConflict{}, TodoConflict{}, TodoConflict{}};
                    s.pendingConflict = r;
                    auto c = opened(s);
                    Opened o(**c, language);
                    shoot(o, "conflict");
                    // A copy under a new pointer: the open dialog's state still shares the first
                    // report, which must not change beneath it. The same counts are then shown on
                    // the page for an account switch.
                    auto w = std::make_shared<SyncConflictReport>(*r);
                    w->isAccountSwitch = true;
                    w->previousOwner = QStringLiteral("alice@example.org");
                    s.pendingConflict = w;
                    static_cast<StandInSync&>((**c).read(syncProvider)).set(s);
                    shoot(o, "account_switch");
                }
                {
                    auto c = opened(in);
                    Opened o(**c, language);
                    shoot(o, "dashboard");
                    for (const char* which : {"sync_change_passcode_button", "sync_log_out_button",
                                              "sync_delete_account_button"}) {
                        QTest::mouseClick(button(*o, which), Qt::LeftButton);
                        // Button names and dialog names do not follow one pattern, so they are
                        // paired by hand. A button added to the list above without its own case
                        // here would fall through to the delete dialog's name.
                        const char* key = QByteArray(which) == "sync_change_passcode_button" ? "sync_change_passcode_dialog"
                                          : QByteArray(which) == "sync_log_out_button"       ? "sync_logout_dialog"
                                                                                             : "sync_delete_dialog";
                        QDialog* ask = o.confirmation(key);
                        QVERIFY(ask);
                        // mid(5) drops the leading "sync_", so "sync_logout_dialog" is saved under
                        // the name "logout_dialog".
                        shoot(o, QString::fromLatin1(key).mid(5), ask);
                        ask->reject();
                        // The closed confirmation must be gone before the next button is clicked,
                        // so that the pictures do not show one left over from before.
                        QTRY_VERIFY(!o->findChild<QDialog*>(QString::fromLatin1(key)));
                    }
                }
            }
        // The theme is applied to the whole application, so the style sheet is cleared once the
        // last combination is done.
        qApp->setStyleSheet(QString());
    }
};

// Supplies main() with the application object the widgets need and runs the slots. The .moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestSyncAccountDashboard)
#include "tst_sync_account_dashboard.moc"
