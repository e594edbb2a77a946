// The account dialog's dashboard and its confirmations, against the local sync server.

#include "platform/scaffold_messenger.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "screens/sync_settings_dialog.h"
#include "support/sync_env.h"
#include "utils/crypto_utils.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

using Page = SyncSettingsDialog::Page;

class StandInSync : public SyncNotifier {
public:
    explicit StandInSync(SyncState s) : SyncNotifier(std::move(s)) {}
    void set(SyncState s) { setState(std::move(s)); }
};

/// Makes `c`'s sync holder a stand-in showing `s`.
StandInSync* useStandIn(ProviderContainer& c, SyncState s) {
    auto* stand = new StandInSync(std::move(s));
    c.overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(stand));
    return stand;
}

template <class T> T* child(QWidget& w, const QString& name) {
    T* found = w.findChild<T*>(name);
    if (!found) qFatal("no child %s", qPrintable(name));
    return found;
}
QPushButton* button(QWidget& d, const char* key) {
    return child<QPushButton>(d, QString::fromLatin1(key));
}
QString label(QWidget& d, const char* key) {
    return child<QLabel>(d, QString::fromLatin1(key))->text();
}

struct Opened {
    QWidget window;
    std::unique_ptr<SyncSettingsDialog> dialog;
    Opened(ProviderContainer& c, const char* language = "zh") {
        c.read(localeProvider).setLocale(QString::fromLatin1(language));
        window.resize(1000, 700);
        window.show();
        dialog = std::make_unique<SyncSettingsDialog>(c, &window);
        dialog->show();
    }
    SyncSettingsDialog& operator*() { return *dialog; }
    SyncSettingsDialog* operator->() { return dialog.get(); }
    const SnackBar& bar() { return dialog->messenger()->current(); }
    QDialog* confirmation(const char* key) {
        QDialog* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = dialog->findChild<QDialog*>(QString::fromLatin1(key))) != nullptr; });
        return found;
    }
};

const QString kEmail = QStringLiteral("bob@x.org");

Todo task(const QString& id, const QString& title) {
    Todo t;
    t.id = id;
    t.title = title;
    t.createdAt = t.updatedAt = Timestamp::fromMs(1700000000000LL);
    return t;
}

/// Signed in with a passcode, idle, with one task on the device.
void ready(SyncEnv& e) {
    QVERIFY(e.signInWithPasscode(kEmail));
    QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
    waitForTask(e.c().read(todoProvider).importTodos({task("t1", "Mine")}));
    QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
}

} // namespace

class TestSyncAccountDashboard : public QObject {
    Q_OBJECT

private slots:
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
        if (!email.isEmpty()) s.email = email;
        if (lastSynced.isValid()) s.lastSynced = lastSynced;
        useStandIn(*c, s);
        Opened o(*c, qPrintable(language));
        QCOMPARE(o->currentPage(), Page::dashboard);
        QCOMPARE(label(*o, "sync_last_synced"), line);
        QCOMPARE(label(*o, "sync_account_avatar"), avatar);
    }

    void syncingSwapsTheButtonForProgress() {
        TestContainer c;
        SyncState s;
        s.isLoggedIn = s.hasPasscode = s.isSyncing = true;
        s.email = kEmail;
        StandInSync* sync = useStandIn(*c, s);
        Opened o(*c);
        QVERIFY(!button(*o, "sync_now_button")->isVisible());
        QVERIFY(child<QWidget>(*o, "sync_now_spinner")->isVisible());
        QVERIFY(button(*o, "sync_change_passcode_button")->isEnabled());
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
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, SyncNotifier::kSuccessMessage);
        QCOMPARE(o.bar().background, SnackBar::green());
        QCOMPARE(o.bar().durationMs, 4000);
        QTRY_VERIFY(label(*o, "sync_last_synced").startsWith("上次同步: "));
    }

    void undecryptableCloudAsksForThePasscode() {
        SyncEnv e(0.1);
        ready(e);
        const auto v = e.server.verifier(kEmail);
        const QByteArray otherKey = CryptoUtils::deriveKey("another-pass", v->salt);
        e.server.setRecord(kEmail, "todos", {CryptoUtils::encryptDataSync("[]", otherKey), 99999999999999});
        Opened o(e.c(), "en");
        QTest::mouseClick(button(*o, "sync_now_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_change_passcode_dialog");
        QVERIFY(ask);
        QVERIFY(o.bar().failure);
        QVERIFY(o.bar().text.contains("解密云端待办数据失败"));
        auto* field = child<QLineEdit>(*ask, "sync_change_passcode_field");
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // Empty: nothing at all.
        const auto verifierRequests = [&] { return e.server.requestsTo("GET", "/api/sync/verifier").size(); };
        const qsizetype before = verifierRequests();
        QTest::mouseClick(button(*ask, "sync_change_passcode_update"), Qt::LeftButton);
        QTest::qWait(30);
        QCOMPARE(verifierRequests(), before);
        // A passcode the account's verifier rejects keeps the dialog open with its text.
        field->setText("not-the-one");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(verifierRequests() > before);
        QTest::qWait(100);
        QVERIFY(ask->isVisible());
        QCOMPARE(field->text(), QString("not-the-one"));
        QVERIFY(o.bar().text != "Passcode updated, syncing now...");
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!o->findChild<QDialog*>("sync_change_passcode_dialog"));
        QVERIFY(o->isVisible());
        QTest::keyClick(o.dialog.get(), Qt::Key_Escape);
        QVERIFY(!o->isVisible());
    }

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

    void logOut_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("only") << "sync_logout_only" << false;
        QTest::newRow("clear") << "sync_logout_clear" << true;
    }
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
        QTRY_VERIFY(e.secure.read("sync_credential.enc").isEmpty());
    }

    void deleteAccount() {
        SyncEnv e(0.1);
        ready(e);
        Opened o(e.c());
        QTest::mouseClick(button(*o, "sync_delete_account_button"), Qt::LeftButton);
        QDialog* ask = o.confirmation("sync_delete_dialog");
        QVERIFY(ask);
        auto* field = child<QLineEdit>(*ask, "sync_delete_password_field");
        QPushButton* remove = button(*ask, "sync_delete_confirm");
        // Empty: nothing at all.
        QTest::mouseClick(remove, Qt::LeftButton);
        QTest::qWait(30);
        QVERIFY(e.server.requestsTo("POST", "/api/delete_account").isEmpty());
        // Wrong: the red text, still signed in, the dialog open with its text.
        field->setText("wrong");
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(!remove->isEnabled());
        QVERIFY(child<QWidget>(*ask, "sync_delete_spinner")->isVisible());
        QTRY_VERIFY(o->messenger()->isShowing());
        QCOMPARE(o.bar().text, QString("注销失败，密码不正确"));
        QVERIFY(o.bar().failure);
        QCOMPARE(o.bar().durationMs, 4000);
        QVERIFY(ask->isVisible());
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
        QVERIFY(!e.server.hasAccount(kEmail));
        QCOMPARE(e.c().read(todoProvider).state().size(), 1);
        QTRY_VERIFY(e.secure.read("sync_credential.enc").isEmpty());
    }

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
};

QTEST_MAIN(TestSyncAccountDashboard)
#include "tst_sync_account_dashboard.moc"
