// The AI mode and the two AI permission switches: reading what is stored, and setters that
// publish before they write.

#include "platform/async.h"
#include "providers/ai_mode_provider.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

// Drives the AI mode and the two AI permissions through the container, with a container of its own
// for each case so that stored values do not carry over. The first cases store a text, or nothing,
// and read the providers. The last one works on a real file: it looks at the state while a write
// is still pending, then at the file through a second store, and finally opens a second container
// on the same path as a restart.
class TestAiModeProvider : public QObject {
    Q_OBJECT

private slots:
    void storedModeText_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("agent");
        QTest::newRow("nothing") << std::optional<QString>() << false;
        QTest::newRow("agent") << std::optional<QString>("agent") << true;
        // The match is exact: neither a capital letter nor a leading blank is forgiven, so both
        // rows stay out of agent mode.
        QTest::newRow("capitalised") << std::optional<QString>("Agent") << false;
        QTest::newRow("padded") << std::optional<QString>(" agent") << false;
        QTest::newRow("chat") << std::optional<QString>("chat") << false;
    }
    void storedModeText() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, agent);
        TestContainer c;
        if (stored) c.prefs->setString(AIModeNotifier::kPrefKey, *stored);
        QCOMPARE(c->read(aiModeProvider).state() == AIMode::agent, agent);
    }

    void freshInstallation() {
        TestContainer c;
        QCOMPARE(c->read(aiModeProvider).state(), AIMode::chat);
        QCOMPARE(c->read(aiPermissionsProvider).state(), AIPermissions{});
        // Reading the defaults must not store them.
        QVERIFY(c.prefs->keys().isEmpty());
    }

    void settersPublishFirstThenWrite() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        {
            TestContainer c(path);
            auto& mode = c->read(aiModeProvider);
            QList<AIMode> seen;
            connect(&mode, &Listenable::changed, this, [&] { seen << mode.state(); });
            // The task is held, not awaited, so that the next line sees the state between
            // publishing and the end of the write.
            auto first = mode.toggleMode();
            QCOMPARE(mode.state(), AIMode::agent); // before the write completes
            waitForTask(std::move(first));
            QCOMPARE(PreferenceStore(path).getString(AIModeNotifier::kPrefKey),
                     std::optional<QString>("agent"));
            waitForTask(mode.toggleMode());
            // Two toggles give exactly two changes; finishing a write announces nothing more.
            QCOMPARE(seen, (QList<AIMode>{AIMode::agent, AIMode::chat}));
            QCOMPARE(PreferenceStore(path).getString(AIModeNotifier::kPrefKey),
                     std::optional<QString>("chat"));

            auto& perms = c->read(aiPermissionsProvider);
            auto todo = perms.setTodoManagementPermission(true);
            QVERIFY(perms.state().allowTodoManagement && !perms.state().allowMarkdownCreation);
            waitForTask(std::move(todo));
            waitForTask(perms.setMarkdownCreationPermission(true));
            waitForTask(perms.setTodoManagementPermission(false));
            // The flags are independent: switching the to-do one off leaves the Markdown one on.
            QCOMPARE(perms.state(), (AIPermissions{false, true}));
        }
        TestContainer again(path);
        QCOMPARE(again->read(aiModeProvider).state(), AIMode::chat);
        QCOMPARE(again->read(aiPermissionsProvider).state(), (AIPermissions{false, true}));
        // A permission that was switched off is stored as false, not removed.
        QCOMPARE(again.prefs->getBool(AIPermissionsNotifier::kTodoKey), std::optional<bool>(false));
    }
};

QTEST_GUILESS_MAIN(TestAiModeProvider)
#include "tst_ai_mode_provider.moc"
