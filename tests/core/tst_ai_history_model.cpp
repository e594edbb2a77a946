// The chat history's relative times and its list model over the AI sessions.

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "plugins/ai_history/core/ai_history_model.h"
#include "providers/ai_session_provider.h"
#include "providers/locale_provider.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {
// A fixed moment keeps the expected texts independent of the day the tests run. The calendar dates
// in the rows below are counted back from it.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 30, 0));

/// Stores `count` sessions "Chat <count − 1>" … "Chat 0", updated an hour apart before now.
void storeSessions(test::TestContainer& c, int count) {
    QList<AISession> sessions;
    // Runs downwards so that the newest session is stored first. With a count of 1000, "Chat 999"
    // is one hour old and "Chat 0" is 1000 hours old, which falls on 31 January.
    for (int i = count - 1; i >= 0; --i) {
        AISession s;
        s.id = QStringLiteral("session_%1").arg(i);
        s.title = QStringLiteral("Chat %1").arg(i);
        s.createdAt = kNow.addSecs(-3600 * (count - i));
        s.updatedAt = s.createdAt;
        sessions.append(s);
    }
    // Waits for the write to finish. Call this before aiSessionProvider is first read, so that the
    // notifier finds the sessions when it loads.
    waitForTask(c.prefs->setString(AISessionNotifier::kPrefKey, AISessionNotifier::encodeSessions(sessions)));
}
} // namespace

class TestAiHistoryModel : public QObject {
    Q_OBJECT

private slots:
    void relativeTimes_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        // The rows sit on either side of each change of unit, and units are rounded down: 59
        // seconds is still "just now", and 23 h 59 min is still 23 hours.
        QTest::newRow("59 s") << kNow.addSecs(-59) << "刚刚"
                              << "Just now";
        // A time ahead of the clock, for example after the clock was set back, counts as now and
        // gives no negative age.
        QTest::newRow("in the future") << kNow.addSecs(3600) << "刚刚"
                                       << "Just now";
        QTest::newRow("1 min") << kNow.addSecs(-60) << "1分钟前"
                               << "1m ago";
        QTest::newRow("59 min 59 s") << kNow.addSecs(-3599) << "59分钟前"
                                     << "59m ago";
        QTest::newRow("61 min") << kNow.addSecs(-61 * 60) << "1小时前"
                                << "1h ago";
        QTest::newRow("23 h 59 min") << kNow.addSecs(-(23 * 60 + 59) * 60) << "23小时前"
                                     << "23h ago";
        QTest::newRow("24 h") << kNow.addSecs(-24 * 3600) << "1天前"
                              << "1d ago";
        QTest::newRow("6 d 23 h") << kNow.addSecs(-(6 * 24 + 23) * 3600) << "6天前"
                                  << "6d ago";
        // From seven full days on, the text is month/day with no leading zeros, the same in both
        // languages.
        QTest::newRow("exactly 7 d, on 7 March") << kNow.addDays(-7) << "3/7"
                                                 << "3/7";
        // The year is not shown, so this date reads the same as today's would.
        QTest::newRow("a year ago, 14 March") << kNow.addYears(-1) << "3/14"
                                              << "3/14";
    }
    void relativeTimes() {
        QFETCH(QDateTime, time);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(aiHistoryRelativeTime(kNow, time, AppStrings::chinese()), zh);
        QCOMPARE(aiHistoryRelativeTime(kNow, time, AppStrings::english()), en);
    }

    /// A thousand sessions, then every kind of change, under the model tester; a change inside a
    /// session touches only its row.
    void modelFollowsTheSessions() {
        test::TestContainer c;
        // The clock, locale and stored sessions are set before the provider and the model are
        // created, so their first read already sees them.
        c->read(clockProvider).setFixed(kNow);
        c->read(localeProvider).setLocale("en");
        storeSessions(c, 1000);
        auto& sessions = c->read(aiSessionProvider);
        AiHistoryModel model(*c);
        // The tester listens to the model's signals and checks that rows and indexes stay
        // consistent through each change below. A breach is reported as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1000);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("Chat 999"));
        // Nothing has been selected yet, so the first session is the active one.
        QVERIFY(model.index(0).data(AiHistoryModel::ActiveRole).toBool());
        QCOMPARE(model.index(0).data(AiHistoryModel::SubtitleRole).toString(), QStringLiteral("1h ago · 0 msgs"));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // The id is kept, not the index, because rows move when a session is created or deleted.
        const QString third = model.index(2).data(AiHistoryModel::IdRole).toString();
        sessions.renameSession(third, "Renamed");
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(model.index(2).data().toString(), QStringLiteral("Renamed"));

        // Selecting moves the highlight: the two rows change.
        changed.clear();
        sessions.selectSession(third);
        // One signal for the row that loses the highlight and one for the row that gains it.
        QCOMPARE(changed.count(), 2);
        QVERIFY(model.index(2).data(AiHistoryModel::ActiveRole).toBool());
        QVERIFY(!model.index(0).data(AiHistoryModel::ActiveRole).toBool());

        // The message goes to the session just selected. It is still found at row 2, so new
        // activity does not move a session to the top.
        sessions.addMessageToActive("user", "hello");
        QCOMPARE(model.index(2).data(AiHistoryModel::MessageCountRole).toInt(), 1);

        (void)sessions.createNewSession();
        // The new session goes in at row 0 and pushes the others down. Its default title is the
        // Chinese one even though the locale here is English.
        QCOMPARE(model.rowCount(), 1001);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("新对话"));
        sessions.deleteSession(third);
        QCOMPARE(model.rowCount(), 1000);

        // Time passes: the subtitles read again.
        c->read(clockProvider).setFixed(kNow.addSecs(2 * 3600));
        changed.clear();
        // The ages depend on the clock and not on the sessions, so the model has to be told to
        // read them again. One signal covers the change.
        model.refreshTimes();
        QCOMPARE(changed.count(), 1);
        // Row 0 is the new session, so "Chat 999" is now at row 1: one hour old at first, plus the
        // two that passed. Row 999 is "Chat 0", well over a week old, so it shows its date.
        QCOMPARE(model.index(1).data(AiHistoryModel::SubtitleRole).toString(), QStringLiteral("3h ago · 0 msgs"));
        QCOMPARE(model.index(999).data(AiHistoryModel::SubtitleRole).toString(), QStringLiteral("1/31 · 0 msgs"));
    }

    void deletingTheOnlySessionLeavesANewEmptyOne() {
        test::TestContainer c;
        c->read(localeProvider).setLocale("zh");
        auto& sessions = c->read(aiSessionProvider);
        AiHistoryModel model(*c);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Nothing was stored, yet one session already exists to take this message, which is why
        // the count below is 1.
        sessions.addMessageToActive("user", "问题");
        QCOMPARE(model.rowCount(), 1);
        sessions.deleteSession(model.index(0).data(AiHistoryModel::IdRole).toString());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("新对话"));
        // The zero message count proves this is a fresh session and not the deleted one. Only the
        // end is compared because the clock is not fixed here and the text begins with a relative
        // time.
        QVERIFY(model.index(0).data(AiHistoryModel::SubtitleRole).toString().endsWith(QStringLiteral("0 条消息")));
    }
};

// The model needs no window, so a QCoreApplication is enough and the test can run without a
// display.
QTEST_GUILESS_MAIN(TestAiHistoryModel)
#include "tst_ai_history_model.moc"
