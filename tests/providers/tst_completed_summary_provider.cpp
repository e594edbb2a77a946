/*
 * Checks what the completed-task summary notifier shows, caches and stores, with a local server or
 * a substitute service in place of the AI. The server in Env answers with the user's prompt after
 * "AI: ", so the state shows exactly what was asked, and the number of requests shows whether the
 * cache was used. A summary is filed under a signature made of the language and the tasks, and the
 * latest summary, its signature and the cache are also kept in the preferences. Tests about a
 * restart or a stored state therefore fill the preferences before the notifier is first read.
 */
#include "platform/async.h"
#include "providers/ai_config_provider.h"
#include "providers/completed_summary_provider.h"
#include "providers/locale_provider.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
// The id is derived from the title, so signatures can be foretold: "t1" gives "id-t1:t1".
QList<Todo> done(const QStringList& titles) {
    QList<Todo> out;
    for (const auto& t : titles)
        out << Todo{.id = "id-" + t, .title = t, .isCompleted = true};
    return out;
}

// Members are built in the order declared: the storage sandbox stands before the container is
// made. The constructor then starts the server, picks Chinese and points the AI configuration at
// the server.
struct Env {
    SecureStorageSandbox box;
    TestContainer c;
    LocalHttpServer server;
    explicit Env(const QString& prefsPath = {}) : c(prefsPath) {
        QVERIFY(server.start());
        server.setHandler([](const LocalHttpServer::Request& r) {
            const Json body = Json::parse(r.body.toStdString());
            // The user's text is the second message of the request; fewer than two messages would
            // break this handler.
            const std::string user = body["messages"][1]["content"].get<std::string>();
            return LocalHttpServer::Response{
                200, QByteArray::fromStdString(
                         Json{{"choices", {{{"message", {{"content", "AI: " + user}}}}}}}.dump())};
        });
        c->read(localeProvider).setLocale("zh");
        // Waits for the configuration to be taken over, because a summary asked for earlier would
        // not reach the local server.
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server)));
    }
    CompletedSummaryNotifier& summary() { return c->read(completedSummaryProvider); }
    // Returns when the task is done, so the state can be compared straight away.
    void summarize(const QList<Todo>& tasks) { kv::waitForTask(summary().summarizeCompletedTasks(tasks)); }
};
} // namespace

class TestCompletedSummaryProvider : public QObject {
    Q_OBJECT
private slots:
    void answersAreCachedAndNotAskedTwice() {
        Env env;
        const auto set = done({"t1", "t2"});
        env.summarize(set);
        // The flag stands for Chinese and gives the "zh" prefix, matching the locale Env sets.
        const QString sig = CompletedSummaryNotifier::computeSignature(set, true);
        QCOMPARE(sig, QString("zh|id-t1:t1|id-t2:t2"));
        QCOMPARE(env.summary().state().summary, QString("AI: 请用一句话总结我已完成的以下 2 项任务：t1；t2"));
        QVERIFY(!env.summary().state().isLoading);
        QCOMPARE(*env.c.prefs->getString(CompletedSummaryNotifier::kSignatureKey), sig);
        env.summarize(set);
        // Still one request after two calls: the signature is unchanged, so no new answer is
        // needed.
        QCOMPARE(env.server.requests().size(), 1);

        // Another set, then the first again: from the cache, without rewriting the summary keys.
        env.summarize(done({"x"}));
        // A trap: if the cached answer were written to the preferences again, this marker would be
        // gone.
        env.c.prefs->setString(CompletedSummaryNotifier::kSummaryKey, "marker");
        env.summarize(set);
        // One request for the first set and one for "x"; the return to the first set adds none.
        QCOMPARE(env.server.requests().size(), 2);
        QCOMPARE(env.summary().state().signature, sig);
        QCOMPARE(*env.c.prefs->getString(CompletedSummaryNotifier::kSummaryKey), QString("marker"));

        // English makes a new signature and a new request.
        env.c->read(localeProvider).setLocale("en");
        env.summarize(set);
        QCOMPARE(env.server.requests().size(), 3);
        QVERIFY(env.summary().state().signature.startsWith("en|"));

        // No completed tasks: summary and its keys cleared, cache kept.
        env.summarize({});
        QVERIFY(env.summary().state().summary.isEmpty());
        QVERIFY(!env.c.prefs->containsKey(CompletedSummaryNotifier::kSummaryKey));
        QVERIFY(!env.c.prefs->containsKey(CompletedSummaryNotifier::kSignatureKey));
        // Three signatures were answered: the first set in Chinese, "x" in Chinese and the first
        // set in English.
        QCOMPARE(env.summary().state().cache.size(), 3);
    }

    void failedRequestShowsLocalSentenceWithoutCaching() {
        Env env;
        // Takes away the echoing handler so that the fixed response set next is used.
        env.server.setHandler({});
        env.server.setResponse({500, "{}"});
        const auto set = done({"a", "b"});
        env.summarize(set);
        QCOMPARE(env.summary().state().summary, QString("已完成 「a」、「b」 共 2 项任务。"));
        QVERIFY(!env.summary().state().isLoading);
        // A local sentence kept in the cache would stop the request from being tried again for the
        // same tasks.
        QVERIFY(env.summary().state().cache.isEmpty());
        QVERIFY(!env.c.prefs->containsKey(CompletedSummaryNotifier::kCacheKey));
        env.server.setResponse({200, R"({"choices":[{"message":{"content":"好"}}]})"});
        env.summarize(set); // asks again
        QCOMPARE(env.server.requests().size(), 2);
        QCOMPARE(env.summary().state().summary, QString("好"));
    }

    // The cache holds 30 summaries and drops the oldest. Sets "0" to "30" make 31, so "0" goes and
    // "1" moves to the front.
    void cacheKeepsThirtyAcrossRestarts() {
        QTemporaryDir dir;
        const QString prefs = dir.filePath("prefs.json");
        QString first;
        {
            // Lives in a block of its own, so this container is gone before the next one opens the
            // same file.
            Env env(prefs);
            for (int i = 0; i < 31; ++i) {
                const auto set = done({QString::number(i)});
                if (i == 0) first = CompletedSummaryNotifier::computeSignature(set, true);
                env.summarize(set);
            }
            QCOMPARE(env.summary().state().cache.size(), 30);
            QCOMPARE(env.summary().state().cache.front().first,
                     CompletedSummaryNotifier::computeSignature(done({"1"}), true));
        }
        Env env(prefs);
        const auto& state = env.summary().state();
        QCOMPARE(state.cache.size(), 30);
        QVERIFY(!state.summaryForSignature(first));
        // Looks at the stored text as well, so the dropped entry is not merely skipped on loading.
        QVERIFY(!env.c.prefs->getString(CompletedSummaryNotifier::kCacheKey)
                     ->contains(first.toUtf8().constData()));
        QCOMPARE(*state.summaryForSignature(CompletedSummaryNotifier::computeSignature(done({"30"}), true)),
                 QString("AI: 请用一句话总结我已完成的以下 1 项任务：30"));
    }

    // The defaults have no key: the no-key failure, no request, and the local sentence.
    void defaultConfigurationShowsTheLocalSentence() {
        SecureStorageSandbox box;
        LocalHttpServer server;
        QVERIFY(server.start());
        TestContainer c;
        // English gives a predictable sentence, here with the singular "task".
        c->read(localeProvider).setLocale("en");
        waitForTask(c->read(completedSummaryProvider).summarizeCompletedTasks(done({"a"})));
        QCOMPARE(c->read(completedSummaryProvider).state().summary, QString("Completed 1 task: \"a\"."));
        QVERIFY(server.requests().isEmpty());
    }

    // The service is a provider: a container of its own can hold a stand-in.
    void serviceComesFromTheContainer() {
        struct FakeService : AIService {
            QCoro::Task<QString> generateCompletedTasksOneLineSummary(QList<Todo>, AIConfig, bool) override {
                co_return QStringLiteral("fake");
            }
        };
        SecureStorageSandbox box;
        TestContainer c;
        // Replaces the service before the summary notifier is first read, so the notifier never
        // meets the normal one.
        c->overrideWith(aiServiceProvider, [](Ref&) { return std::make_unique<FakeService>(); });
        waitForTask(c->read(completedSummaryProvider).summarizeCompletedTasks(done({"a"})));
        QCOMPARE(c->read(completedSummaryProvider).state().summary, QString("fake"));
    }

    // A fault that is not a failed request: the placeholder still gives way to the local sentence,
    // and the error reaches the caller (a detached caller's errors go to the messenger).
    void unexpectedErrorShowsTheLocalSentenceAndIsPassedOn() {
        struct BrokenService : AIService {
            QCoro::Task<QString> generateCompletedTasksOneLineSummary(QList<Todo>, AIConfig, bool) override {
                throw std::logic_error("broken");
                // Not reached, but co_return makes this function a coroutine: the exception is
                // kept in the task and comes out where that is awaited, not at the call.
                co_return QString();
            }
        };
        SecureStorageSandbox box;
        TestContainer c;
        c->read(localeProvider).setLocale("en");
        c->overrideWith(aiServiceProvider, [](Ref&) { return std::make_unique<BrokenService>(); });
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 waitForTask(c->read(completedSummaryProvider).summarizeCompletedTasks(done({"a"}))));
        const auto& state = c->read(completedSummaryProvider).state();
        QCOMPARE(state.summary, QString("Completed 1 task: \"a\"."));
        // The loading mark must be cleared on this path too, or the placeholder would stay on
        // screen.
        QVERIFY(!state.isLoading);
        QVERIFY(state.cache.isEmpty());
    }

    void lastSummaryJoinsTheCacheAtStart_data() {
        QTest::addColumn<QString>("cacheText");
        QTest::addColumn<QStringList>("cached"); // signatures found besides the last summary's
        // Of three entries only "k" has a usable text; an empty string and null are no summaries.
        QTest::newRow("entries, empty and null skipped") << R"({"k":"v","e":"","n":null})" << QStringList{"k"};
        QTest::newRow("damaged cache") << R"({"k":"v")" << QStringList{};
        QTest::newRow("not a map") << R"(["k","v"])" << QStringList{};
    }
    void lastSummaryJoinsTheCacheAtStart() {
        QFETCH(QString, cacheText);
        QFETCH(QStringList, cached);
        TestContainer c;
        c.prefs->setString(CompletedSummaryNotifier::kSummaryKey, "s");
        c.prefs->setString(CompletedSummaryNotifier::kSignatureKey, "zh|a:a");
        c.prefs->setString(CompletedSummaryNotifier::kCacheKey, cacheText);
        // The first read builds the notifier, so the three preferences have to be set by now.
        const auto& state = c->read(completedSummaryProvider).state();
        QCOMPARE(state.summary, QString("s"));
        // One more than the readable entries: the last summary joins under its own signature even
        // when the cache text is damaged.
        QCOMPARE(state.cache.size(), cached.size() + 1);
        QCOMPARE(*state.summaryForSignature("zh|a:a"), QString("s"));
        for (const QString& sig : cached)
            QCOMPARE(*state.summaryForSignature(sig), QString("v"));
        QVERIFY(!state.summaryForSignature(""));
    }

    // A stored mode must match exactly: "Summary" with a capital is not recognised and falls back
    // to the list, while the mode itself is written as "summary".
    void viewMode() {
        TestContainer c;
        c.prefs->setString(CompletedViewModeNotifier::kPrefKey, "Summary");
        QCOMPARE(c->read(completedViewModeProvider).state(), CompletedViewMode::list);
        c->read(completedViewModeProvider).setMode(CompletedViewMode::summary);
        QCOMPARE(*c.prefs->getString(CompletedViewModeNotifier::kPrefKey), QString("summary"));
    }
};

QTEST_GUILESS_MAIN(TestCompletedSummaryProvider)
#include "tst_completed_summary_provider.moc"
