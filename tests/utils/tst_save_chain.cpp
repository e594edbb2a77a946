/*
 * Checks that jobs queued on a SaveChain run strictly in turn and that one failing job does not
 * stop the next. Each job logs a mark when it starts and another when it ends, so overlapping jobs
 * would show up as interleaved marks.
 */
#include "platform/async.h"
#include "support/task_store_env.h"
#include "utils/save_chain.h"

#include <QTest>
#include <stdexcept>

using namespace kv;

namespace {
// The name is taken by value so that the coroutine frame owns it across the co_await; the log is a
// pointer and must outlive the job.
QCoro::Task<> record(QStringList* log, QString name, int waitMs, bool fail) {
    log->append(name + ">");
    auto wait = delay(waitMs);
    co_await wait;
    log->append("<" + name);
    if (fail) throw std::runtime_error("failed " + name.toStdString());
}
} // namespace

class TestSaveChain : public QObject {
    Q_OBJECT
private slots:
    void jobsRunOneAfterAnotherAndFailAlone() {
        SaveChain chain(nullptr);
        QStringList log;
        // The first job waits longest, 30 ms against 1 ms, so jobs running side by side would log
        // "<b" before "<a".
        auto first = chain.enqueue([&] { return record(&log, "a", 30, false); });
        auto second = chain.enqueue([&] { return record(&log, "b", 1, true); });
        auto third = chain.enqueue([&] { return record(&log, "c", 1, false); });
        QVERIFY(chain.isBusy());
        const std::exception_ptr error = test::waitCatching(Completion::wait(second));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("failed b"));
        }
        kv::waitForTask(Completion::wait(third));
        // Nobody waited for the first job directly; it must be done because later ones have
        // finished.
        QVERIFY(first->isDone());
        QCOMPARE(log, (QStringList{"a>", "<a", "b>", "<b", "c>", "<c"}));
        QVERIFY(!chain.isBusy());
        // A chain that has run empty must still accept work.
        kv::waitForTask(chain.run([&] { return record(&log, "d", 1, false); }));
        QCOMPARE(log.last(), QString("<d"));
    }
};

QTEST_GUILESS_MAIN(TestSaveChain)
#include "tst_save_chain.moc"
