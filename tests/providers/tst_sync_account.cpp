/*
 * Checks the account side of sync against a local HTTP server that logs requests and can be told
 * to fail: registering, signing in, choosing a passcode, restarting and deleting the account. A
 * SyncEnv boots the program's providers over temporary preferences and an encrypted store. A test
 * arranges server accounts or faults first, runs a call through waitForTask, then compares the
 * returned result, the notifier's state, what was stored and what the server received. Where work
 * goes on after the call returns, the test waits for a condition before it looks.
 */
#include "providers/locale_provider.h"
#include "providers/todo_provider.h"
#include "support/sync_env.h"

#include <QTest>
#include <nlohmann/json.hpp>

using namespace kv;
using namespace kv::test;
using Json = nlohmann::ordered_json;

namespace {
// The end pointer comes from size(), so the body's own length bounds the parse. A body that is not
// JSON throws instead of giving an empty object.
Json bodyOf(const LocalHttpServer::Request& r) {
    return Json::parse(r.body.constData(), r.body.constData() + r.body.size());
}
// Both at() and get() throw, so a missing key or a value that is no string cannot pass as an empty
// text.
QString str(const Json& j, const char* key) {
    return QString::fromStdString(j.at(key).get<std::string>());
}
} // namespace

// Qt Test runs each private slot as a test, except a slot named like another plus "_data", which
// fills the rows its partner fetches. QFETCH finds a column by name and type, so both slots must
// change together.
class TestSyncAccount : public QObject {
    Q_OBJECT

private slots:
    void registrationSendsTheNormalisedAddressAndTheCodeRequestKeepsCapitals() {
        SyncEnv e;
        const AuthResult sent = waitForTask(e.sync().sendRegisterCode(" Bob@X.com ", "en"));
        QVERIFY(sent.success);
        QCOMPARE(sent.message, QString("Verification code sent"));
        QCOMPARE(sent.retryAfter, std::optional<int>(60));
        QCOMPARE(str(bodyOf(e.server.requestsTo("POST", "/api/register/send-code").last()), "email"),
                 QString("Bob@X.com"));

        // The code is filed under the lower-case address, the form the registration below sends.
        e.server.setCode("bob@x.com", "424242");
        const AuthResult r =
            waitForTask(e.sync().registerAccount(" Bob@X.com ", "secret-1", " 424242 ", "zh"));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.message, QString("Registered and logged in"));
        const Json body = bodyOf(e.server.requestsTo("POST", "/api/register").last());
        QCOMPARE(str(body, "email"), QString("bob@x.com"));
        QCOMPARE(str(body, "code"), QString("424242"));
        QCOMPARE(str(body, "lang"), QString("zh"));
        QCOMPARE(e.sync().state().email, std::optional<QString>("bob@x.com"));
        QVERIFY(!e.sync().state().isSyncing);
    }

    // Only a JSON number counts as a cooldown, and its fraction is cut, not rounded: 30.7 gives
    // 30. An absent or unreadable body, or the number written as text, falls back to 60.
    void codeCooldown_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("cooldown");
        QTest::newRow("no body") << QByteArray() << 60;
        QTest::newRow("not JSON") << QByteArray("sent!") << 60;
        QTest::newRow("decimal") << QByteArray(R"({"cooldown":30.7})") << 30;
        QTest::newRow("text") << QByteArray(R"({"cooldown":"30"})") << 60;
    }
    // The 200 status alone makes the request a success; an unreadable body affects the cooldown,
    // not the outcome.
    void codeCooldown() {
        QFETCH(QByteArray, body);
        QFETCH(int, cooldown);
        SyncEnv e;
        e.server.setFault("/api/register/send-code", {.status = 200, .body = body});
        const AuthResult r = waitForTask(e.sync().sendRegisterCode("a@b.c", "en"));
        QVERIFY(r.success);
        QCOMPARE(r.retryAfter, std::optional<int>(cooldown));
    }

    // The message is the first of these that has text: the JSON "error", the raw body, then
    // "Registration failed (status)". The columns are plain types, so an empty code and a
    // retryAfter of -1 stand for "absent".
    void failedAnswersBecomeErrorResults_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("retryAfter");
        QTest::newRow("empty body") << 500 << QByteArray() << "Registration failed (500)" << QString() << -1;
        QTest::newRow("plain text") << 502 << QByteArray("Bad Gateway") << "Bad Gateway" << QString() << -1;
        QTest::newRow("empty error keeps the body")
            << 400 << QByteArray(R"({"error":""})") << R"({"error":""})" << QString() << -1;
        // The retry time is cut like the cooldown: 12.9 becomes 12.
        QTest::newRow("error, code, retry")
            << 429 << QByteArray(R"({"error":"Too many","code":"RATE_LIMITED","retryAfter":12.9})")
            << "Too many"
            << "RATE_LIMITED" << 12;
    }
    void failedAnswersBecomeErrorResults() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(int, retryAfter);
        SyncEnv e;
        e.server.setFault("/api/register", {.status = status, .body = body});
        const AuthResult r = waitForTask(e.sync().registerAccount("a@b.c", "pw", "1", "en"));
        QVERIFY(!r.success);
        QCOMPARE(r.message, message);
        QCOMPARE(r.code, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        QCOMPARE(r.retryAfter, retryAfter < 0 ? std::nullopt : std::optional<int>(retryAfter));
        QVERIFY(!e.sync().state().isSyncing);
        QVERIFY(!e.sync().state().isLoggedIn);
    }

    // With the connection dropped there is no HTTP status to report, so the code is what tells
    // this failure from a refusal by the server.
    void networkFailureIsReportedWithItsCode() {
        SyncEnv e;
        e.server.setFault("/api/register/send-code", {.drop = true});
        const AuthResult r = waitForTask(e.sync().sendRegisterCode("a@b.c", "en"));
        QVERIFY(!r.success);
        // Only the prefix is compared, since the rest is the network layer's own wording.
        QVERIFY2(r.message.startsWith("Network error: "), qPrintable(r.message));
        QCOMPARE(r.code, std::optional<QString>("NETWORK_ERROR"));
    }

    void theCredentialGoesToTheSyncOriginOnly() {
        SyncEnv e;
        QVERIFY(e.signInWithPasscode("a+b@x.com"));
        QVERIFY(e.sync().state().hasPasscode);
        const auto token = e.sync().syncCredential();
        QVERIFY(token && !token->isEmpty());
        // The log is read after the socket has connected, so that it holds requests made after the
        // login as well.
        QVERIFY(waitUntil([&] { return e.server.socketConnections() > 0; }));
        const auto& log = e.server.requests();
        // Keeps the loop below from passing on a nearly empty log: more than 3 entries means at
        // least three requests after the login are checked.
        QVERIFY(log.size() > 3);
        QCOMPARE(log.first().route, QString("/api/login"));
        QVERIFY(!log.first().headers.contains("authorization"));
        for (qsizetype i = 1; i < log.size(); ++i) {
            QCOMPARE(log[i].headers.value("authorization"), "Bearer " + token->toUtf8());
            // The decoded value and the raw path are both checked. A bare "+" in a query is
            // commonly read as a blank, so it must travel as %2B.
            if (log[i].method == "GET") {
                QCOMPARE(log[i].queryValue("email"), QString("a+b@x.com"));
                QVERIFY2(log[i].path.contains("a%2Bb%40x.com"), log[i].path.constData());
            }
        }
        // The verifier request reached the account: its "+" was not read as a blank.
        QVERIFY(e.server.verifier("a+b@x.com"));
    }

    // The environment is booted a second time without an origin. The calls must then fail on the
    // device itself, which the empty request log at the end proves.
    void withoutAConfiguredOriginNothingIsSent() {
        // This changes the environment of the whole process, not just of this test.
        qunsetenv(SyncBaseUrlNotifier::kEnvironmentVariable);
        SyncEnv e;
        e.shutDown();
        e.boot(false);
        QVERIFY(e.sync().state().email == std::nullopt);
        QVERIFY(syncOriginProblem(e.c().read(syncBaseUrlProvider).state()));
        // The account exists with this very password, so the failed login cannot be put down to
        // wrong credentials.
        e.server.addAccount("a@b.c", "pw");
        QVERIFY(!waitForTask(e.sync().login("a@b.c", "pw")));
        QCOMPARE(waitForTask(e.sync().sendRegisterCode("a@b.c", "en")).code,
                 std::optional<QString>("NETWORK_ERROR"));
        QVERIFY(e.server.requests().isEmpty());
    }

    // Plain http is accepted for the loopback hosts only. The ftp row uses a loopback address too,
    // so it shows that the exception covers the host and not every scheme.
    void originRule_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https") << "https://sync.example.org" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http localhost") << "http://localhost:8080" << true;
        QTest::newRow("http elsewhere") << "http://sync.example.org" << false;
        QTest::newRow("reserved domain") << SyncBaseUrlNotifier::kDefault << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
    }
    void originRule() {
        QFETCH(QString, origin);
        QFETCH(bool, usable);
        // syncOriginProblem returns the problem, if there is one: an empty optional means the
        // origin can be used.
        QCOMPARE(!syncOriginProblem(origin).has_value(), usable);
    }

    void signInNeverUsesThePasswordAsPasscode() {
        SyncEnv e;
        e.server.addAccount("a@b.c", "pw-123456");
        // A verifier that the account password would open.
        const QString salt = QByteArray(16, 'x').toBase64();
        // The verifier is the marker encrypted with a key made from password and salt. Trying the
        // password as passcode would therefore succeed here and show up in the checks below.
        e.server.setVerifier("a@b.c",
                             {salt, CryptoUtils::encryptDataSync(SyncNotifier::kVerifierMarker,
                                                                 CryptoUtils::deriveKey("pw-123456", salt))});
        QVERIFY(e.signIn("a@b.c"));
        QVERIFY(e.sync().state().isLoggedIn);
        QVERIFY(!e.sync().state().hasPasscode);
        QVERIFY(!e.sync().getActiveE2eeCredentials());
        // Stricter than checking the state: signing in does not even ask for the verifier, so no
        // passcode was tried.
        QVERIFY(e.server.requestsTo("GET", "/api/sync/verifier").isEmpty());
        QVERIFY(e.secure.read("sync_passcode.enc").isEmpty());
        QVERIFY(!e.env->prefs->containsKey("sync_salt"));
    }

    // The first passcode creates salt and verifier and posts them once. A later device fetches
    // them, and its passcode is right if the derived key opens the verifier to the marker.
    void firstPasscodeMakesTheVerifierAndASecondDeviceFindsIt() {
        SyncEnv e;
        QVERIFY(e.signInWithPasscode("a@b.c", "first-pass"));
        const QList<LocalHttpServer::Request> posts = e.server.requestsTo("POST", "/api/sync/verifier");
        QCOMPARE(posts.size(), 1);
        const Json body = bodyOf(posts.first());
        const QString salt = str(body, "salt");
        // 16 random-salt bytes in base64 make 24 characters: six groups of four, the last one
        // padded.
        QCOMPARE(salt.size(), 24);
        QCOMPARE(QByteArray::fromBase64(salt.toLatin1()).size(), 16);
        QCOMPARE(
            CryptoUtils::decryptDataSync(str(body, "verifier"), CryptoUtils::deriveKey("first-pass", salt)),
            SyncNotifier::kVerifierMarker);
        // Pins the marker's length. Verifiers already held by servers contain the marker, so
        // changing it would make correct passcodes look wrong.
        QCOMPARE(SyncNotifier::kVerifierMarker.size(), 17);
        // The salt is kept in the ordinary preferences, the passcode only in the encrypted store.
        QCOMPARE(e.env->prefs->getString("sync_salt"), std::optional<QString>(salt));
        QCOMPARE(e.secure.read("sync_passcode.enc"), QString("first-pass"));

        // Another device of the same account.
        SyncEnv second;
        // This environment has a server of its own, so the account and the verifier are copied
        // over by hand.
        second.server.addAccount("a@b.c", "pw-123456");
        second.server.setVerifier("a@b.c", {salt, str(body, "verifier")});
        QVERIFY(second.signIn("a@b.c"));
        QVERIFY(!waitForTask(second.sync().setPasscode("wrong-pass")));
        QVERIFY(!second.sync().state().hasPasscode);
        QVERIFY(second.secure.read("sync_passcode.enc").isEmpty());
        QVERIFY(waitForTask(second.sync().setPasscode("first-pass")));
        QVERIFY(second.sync().state().hasPasscode);
        // A verifier that exists is checked, not replaced: a new salt would give a key other than
        // the first device's.
        QVERIFY(second.server.requestsTo("POST", "/api/sync/verifier").isEmpty());
        QCOMPARE(second.sync().getActiveE2eeCredentials()->salt, std::optional<QString>(salt));
    }

    void aRefusedVerifierStoresNothing_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("another device was first") << 409;
    }
    // The passcode and salt may be stored only once the server has taken the verifier. Otherwise
    // this device would encrypt with a salt that no other device can learn.
    void aRefusedVerifierStoresNothing() {
        QFETCH(int, status);
        SyncEnv e;
        QVERIFY(e.signIn("a@b.c"));
        // Only the POST is replaced. The status is captured by value, as the handler runs later,
        // when the request comes in.
        e.server.route("POST", "/api/sync/verifier", [status](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{status, "{}"};
        });
        QVERIFY(!waitForTask(e.sync().setPasscode("p-1")));
        QVERIFY(!e.sync().state().hasPasscode);
        QVERIFY(e.secure.read("sync_passcode.enc").isEmpty());
        QVERIFY(!e.env->prefs->containsKey("sync_salt"));
    }

    void thePlainPasscodeMovesIntoTheEncryptedStore() {
        SyncEnv e;
        e.server.addAccount("a@b.c", "pw");
        // The program is stopped while its preferences are edited. The block below closes its own
        // store again before boot() opens the file.
        e.shutDown();
        {
            PreferenceStore prefs(e.prefsPath());
            waitForTask(prefs.setString("sync_email", "a@b.c"));
            waitForTask(prefs.setString("sync_passcode", "old-pass"));
            prefs.flush();
        }
        e.boot();
        waitForTask(e.sync().ensureLoaded());
        QCOMPARE(e.secure.read("sync_passcode.enc"), QString("old-pass"));
        // Waited for separately, since the plain copy may be removed a moment after loading has
        // ended.
        QVERIFY(waitUntil([&] { return !e.env->prefs->containsKey("sync_passcode"); }));
        QVERIFY(e.sync().state().hasPasscode);
    }

    void aStartWithoutPasscodeOpensNothing() {
        SyncEnv e;
        QVERIFY(e.signIn("a@b.c"));
        e.restart();
        waitForTask(e.sync().ensureLoaded());
        QVERIFY(e.sync().state().isLoggedIn);
        QVERIFY(!e.sync().state().hasPasscode);
        const auto before = e.server.requests().size();
        // Loading decided it: nothing was opened, and Sync Now below sends nothing either.
        QVERIFY(!e.sync().isSocketActive());
        QCOMPARE(e.server.requests().size(), before);
        // Switching the language shows that the refusal is worded in the current locale; it asks
        // the person to sign in and set the encryption passcode first.
        e.c().read(localeProvider).setLocale("zh");
        QCOMPARE(waitForTask(e.sync().syncNow()).message, QString("请先登录并设置端到端加密口令"));
        QCOMPARE(e.server.requests().size(), before);
    }

    void aStartWithAPasscodeResumes() {
        SyncEnv e;
        QVERIFY(e.signInWithPasscode("a@b.c"));
        e.restart();
        waitForTask(e.sync().ensureLoaded());
        QVERIFY(e.sync().state().hasPasscode);
        QVERIFY(e.sync().syncCredential());
        // The server keeps running through restart(), so its count includes the connection from
        // before: the second one belongs to the resumed session.
        QVERIFY(waitUntil([&] { return e.server.socketConnections() >= 2; }));
        QVERIFY(waitUntil([&] { return e.sync().state().lastSynced.has_value(); }));
    }

    // The capture is created before the environment, so lines logged while booting are searched
    // too. The passwords and passcodes contain SECRET or WRONG, which lets two words stand for all
    // four.
    void secretsNeverReachTheLog() {
        LogCapture log;
        SyncEnv e;
        QVERIFY(e.signIn("a@b.c", "Pw-SECRET-1"));
        QVERIFY(!waitForTask(e.sync().login("a@b.c", "Pw-WRONG-2")));
        QVERIFY(waitForTask(e.sync().setPasscode("Pc-SECRET-3")));
        // Drops the verifier request so that the failure path, which writes to the log, is taken.
        e.server.setFault("/api/sync/verifier", {.drop = true});
        QVERIFY(!waitForTask(e.sync().setPasscode("Pc-SECRET-4")));
        // The fallback must not be empty: every line contains the empty string, so a missing value
        // would fail the search for the wrong reason.
        const QString salt = e.env->prefs->getString("sync_salt").value_or("none");
        const QString token = e.sync().syncCredential().value_or("none");
        // Shows that the capture works and the failure was logged; with an empty log the loop
        // below would pass without checking anything.
        QVERIFY(log.contains("Error setting passcode: "));
        for (const QString& line : log.lines()) {
            for (const QString& secret : {QString("SECRET"), QString("WRONG"), salt, token})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    void deleteAccountSignsOutKeepingData() {
        SyncEnv e;
        QVERIFY(e.signInWithPasscode("a@b.c"));
        // Lets the sync started by signing in finish, so that it does not run into the deletion.
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
        QCOMPARE(waitForTask(e.sync().deleteAccount("wrong")), DeleteAccountOutcome::wrongPassword);
        QVERIFY(e.sync().state().isLoggedIn);
        QCOMPARE(waitForTask(e.sync().deleteAccount("pw-123456")), DeleteAccountOutcome::deleted);
        QVERIFY(!e.sync().state().isLoggedIn);
        QVERIFY(!e.server.hasAccount("a@b.c"));
        // The tasks and notes stay on the device, so their owner stays recorded: another account
        // signing in later can then be told apart from this one.
        QCOMPARE(e.env->prefs->getString("sync_data_owner"), std::optional<QString>("a@b.c"));
        QVERIFY(!e.sync().isSocketActive());
        QVERIFY(e.secure.read("sync_credential.enc").isEmpty());
        QVERIFY(e.secure.read("sync_passcode.enc").isEmpty());
    }
    // The tasks fetched right after choosing the passcode fail: the status says so at once, not
    // only at the next poll, and the next sync that goes through clears it.
    void aFailedFetchAfterSigningInIsToldAtOnce() {
        SyncEnv e;
        // Set before signing in, so the very first fetch of the tasks meets it.
        e.server.setFault("/api/sync/todos", {.status = 503});
        QVERIFY(e.signInWithPasscode("a@b.c"));
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }));
        // A copy, so the checks below look at one moment even if the notifier's state moves on.
        const SyncState failed = e.sync().state();
        QVERIFY(!failed.isUpToDate());
        QVERIFY(failed.failedKinds.contains("todos"));
        QVERIFY2(failed.lastFailure.value_or("").contains(QStringLiteral("HTTP 503")),
                 qPrintable(failed.lastFailure.value_or("")));
        e.server.clearFaults();
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QVERIFY2(e.sync().state().isUpToDate(), qPrintable(e.sync().state().lastFailure.value_or("")));
    }
    // The account deleted on another device and made again there with a new passcode: this
    // device is signed out by the server, and once signed in with the new password and passcode
    // its tasks go to the new account, nothing failing over what the deleted account left.
    void anAccountMadeAgainElsewhereTakesThisDevicesTasks() {
        const QString email = QStringLiteral("a@b.c");
        SyncEnv a;
        // B shares A's server, and the factor 0.01 shortens its sync delays.
        SyncEnv b(a, 0.01);
        QVERIFY(a.signInWithPasscode(email));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.signInWithPasscode(email));
        TodoNotifier& todos = b.c().read(todoProvider);
        waitForTask(todos.ensureLoaded());
        waitForTask(todos.addTodo("Kept on B"));
        QVERIFY(b.waitUntilQuiet());
        // The task reaches the old account first, so finding it in the new account later means
        // that B sent it again.
        QVERIFY(b.stored(email, "todos").contains("Kept on B"));

        QCOMPARE(waitForTask(a.sync().deleteAccount("pw-123456")), DeleteAccountOutcome::deleted);
        a.server.setCode(email, "123456");
        QVERIFY(waitForTask(a.sync().registerAccount(email, "pw-new", "123456", "en")).success);
        QVERIFY(waitForTask(a.sync().setPasscode("new-pass")));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY2(a.sync().state().isUpToDate(), qPrintable(a.sync().state().lastFailure.value_or("")));

        // B still holds the deleted account's credential. The sync must fail and say that the
        // credential was refused, which tells this from a network failure.
        QVERIFY(!waitForTask(b.sync().syncNow()).success);
        QVERIFY(b.sync().state().credentialRefused);
        // Passing false keeps the tasks on the device; they are what the new account is to
        // receive.
        waitForTask(b.sync().logout(false));
        QVERIFY(waitForTask(b.sync().login(email, "pw-new")));
        QVERIFY(waitForTask(b.sync().setPasscode("new-pass")));
        QVERIFY(b.waitUntilQuiet());
        QVERIFY2(b.sync().state().isUpToDate(), qPrintable(b.sync().state().lastFailure.value_or("")));
        const auto record = b.server.record(email, "todos");
        // The record and its payload are both optional, so both are checked before they are read.
        QVERIFY(record && record->payload);
        const QString plain = b.open(email, *record->payload, "new-pass");
        QVERIFY(!plain.isEmpty()); // sealed with the new passcode
        QStringList sent;
        for (const Todo& t : Todo::decodeList(plain.toStdString()))
            sent << t.title;
        // Comparing the whole list also rules out a duplicate of the task.
        QCOMPARE(sent, QStringList{"Kept on B"});
    }
};

// Supplies main() with an application object for the event loop. The .moc include after it is
// needed because a Q_OBJECT class defined in a .cpp file gets its meta-object code from there.
QTEST_MAIN(TestSyncAccount)
#include "tst_sync_account.moc"
