/*
 * Checks when sync hands out its credentials, which addresses the token is attached to, and where
 * the base address is read from. The credential and address tests drive a RecordingSync whose
 * account is set by signInAs, so they need no server; the base address test reads providers out of
 * fresh containers. The address test is table driven: its _data slot fills the rows, and Qt Test
 * runs the slot of the same name once per row.
 */
#include "providers/sync_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>

using namespace kv;

class TestSyncProvider : public QObject {
    Q_OBJECT

private slots:
    // The two credentials have different conditions: the token is there once an account is signed
    // in with one, while the E2EE credentials also need a passcode. Signing out must drop both.
    void credentialsNeedASignedInAccountWithAPasscode() {
        test::RecordingSync sync;
        QVERIFY(!sync.getActiveE2eeCredentials());
        QVERIFY(!sync.syncCredential());
        sync.signInAs("a@b.c", QString(), std::nullopt, QString("T"));
        QVERIFY(!sync.getActiveE2eeCredentials()); // no passcode set
        QCOMPARE(sync.syncCredential(), std::optional<QString>("T"));
        sync.signInAs("a@b.c", "2468", QString("salt"), QString("T"));
        QCOMPARE(sync.getActiveE2eeCredentials(),
                 std::optional<E2eeCredentials>(E2eeCredentials{"a@b.c", "2468", QString("salt")}));
        sync.signOut();
        QVERIFY(!sync.getActiveE2eeCredentials());
        QVERIFY(!sync.syncCredential());
    }

    void credentialOnlyForTheSyncOrigin_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("attached");
        QTest::newRow("same origin") << "https://sync.example"
                                     << "https://sync.example/api/x?q=1" << true;
        // 443 is the default port of https, so both addresses name one origin. QUrl reports -1 for
        // a port that isn't written, so comparing plain port() values would fail here.
        QTest::newRow("default port written out") << "https://sync.example"
                                                  << "https://sync.example:443/a" << true;
        QTest::newRow("host case") << "https://Sync.Example/"
                                   << "https://sync.example/a" << true;
        QTest::newRow("other port") << "http://127.0.0.1:8080"
                                    << "http://127.0.0.1:8081/a" << false;
        QTest::newRow("other scheme") << "https://sync.example"
                                      << "http://sync.example/a" << false;
        // The base is a textual prefix of this address, so a startsWith test would attach the
        // token to a foreign host. The whole host has to match.
        QTest::newRow("other host") << "https://sync.example"
                                    << "https://sync.example.evil/a" << false;
        QTest::newRow("storage") << "https://sync.example"
                                 << "https://bucket.storage.example/x?sig=1" << false;
    }
    void credentialOnlyForTheSyncOrigin() {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(bool, attached);
        test::RecordingSync sync;
        sync.signInAs("a@b.c", "p", std::nullopt, QString("TOKEN"));
        QNetworkRequest request{QUrl(address)};
        QCOMPARE(applySyncCredential(request, base, sync), attached);
        QCOMPARE(request.rawHeader("Authorization"), attached ? QByteArray("Bearer TOKEN") : QByteArray());
        // The policy goes with the token: Qt then refuses a redirect to another origin instead of
        // sending the header there. A request without the token must not get this policy.
        const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
        QCOMPARE(policy.isValid() && policy.toInt() == QNetworkRequest::SameOriginRedirectPolicy, attached);
    }

    void baseUrlComesFromThePreferences() {
        // A value inherited from the shell would hide the default that is checked first.
        qunsetenv(SyncBaseUrlNotifier::kEnvironmentVariable);
        test::TestContainer env;
        QCOMPARE((*env).read(syncBaseUrlProvider).state(), SyncBaseUrlNotifier::kDefault);
        QVERIFY(SyncBaseUrlNotifier::kDefault.endsWith(".invalid"));
        qputenv(SyncBaseUrlNotifier::kEnvironmentVariable, " https://sync.example.org ");
        test::TestContainer fromEnvironment;
        QCOMPARE((*fromEnvironment).read(syncBaseUrlProvider).state(), QString("https://sync.example.org"));
        qunsetenv(SyncBaseUrlNotifier::kEnvironmentVariable);
        test::TestContainer configured;
        // The variable is cleared by now, so the result can only come from the preference.
        // Surrounding spaces are trimmed, but the trailing slash stays.
        configured.prefs->setString(SyncBaseUrlNotifier::kPreferenceKey, "  http://127.0.0.1:9/  ");
        QCOMPARE((*configured).read(syncBaseUrlProvider).state(), QString("http://127.0.0.1:9/"));
        // One client for every request of sync.
        QCOMPARE(&(*env).read(syncHttpClientProvider), &(*env).read(syncHttpClientProvider));
    }
};

QTEST_MAIN(TestSyncProvider)
#include "tst_sync_provider.moc"
