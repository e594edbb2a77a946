// Named event streams of the channel messenger: subscribing, refusal, delivery on the
// subscribing thread in order (also from a worker thread), errors, the end, and unsubscribing.

#include "platform/method_channel.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace kv;

namespace {

/// A source that keeps its sink for the test and counts how often it was stopped.
struct Source {
    EventSink sink;
    QVariant arguments;
    int stops = 0;
    // Both lambdas capture this, so the Source must outlive the subscription. The tests declare it
    // before sub, which is therefore destroyed first. The inner lambda is the stop function the
    // messenger calls when a subscriber leaves.
    StreamHandler handler() {
        return [this](const QVariant& args, EventSink s) -> std::function<void()> {
            arguments = args;
            sink = s;
            return [this] { ++stops; };
        };
    }
};

} // namespace

class TestMethodChannel : public QObject {
    Q_OBJECT

private slots:
    void subscribeWithoutSourceFails() {
        ChannelMessenger m;
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, m.subscribe("c", "s"));
        MethodChannel none(QStringLiteral("c"), &m);
        // The same failure has to come through the channel object, not only from the messenger
        // directly.
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, none.subscribe("s"));
        Source source;
        m.setStreamHandler("c", "s", source.handler());
        QVERIFY(m.hasStreamHandler("c", "s"));
        QVERIFY(!m.hasStreamHandler("c", "t"));
        // A null handler takes the source away, after which subscribing fails just as it did
        // before one was set.
        m.setStreamHandler("c", "s", nullptr);
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, m.subscribe("c", "s"));
    }

    void refusalReachesTheSubscriber() {
        ChannelMessenger m;
        int stops = 0;
        m.setStreamHandler("c", "s", [&](const QVariant&, EventSink) -> std::function<void()> {
            // The source refuses by throwing, so the messenger never receives a stop function and
            // the count below stays 0.
            throw PlatformException("no_input", "No audio input device");
            return [&] { ++stops; };
        });
        try {
            // The refusal comes out of subscribe itself, with code and message intact, and needs
            // no event loop.
            m.subscribe("c", "s");
            QFAIL("no exception");
        } catch (const PlatformException& e) {
            QCOMPARE(e.code(), QStringLiteral("no_input"));
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("No audio input device"));
        }
        QCOMPARE(stops, 0);
    }

    void eventsErrorsAndTheEnd() {
        ChannelMessenger m;
        Source source;
        m.setStreamHandler("c", "s", source.handler());
        // The MethodChannel is a temporary that is gone after this statement, so the subscription
        // must work without it.
        auto sub = MethodChannel(QStringLiteral("c"), &m).subscribe("s", QVariantMap{{"rate", 16000}});
        QCOMPARE(source.arguments.toMap().value("rate").toInt(), 16000);
        QSignalSpy events(sub.get(), &EventSubscription::received);
        QSignalSpy errors(sub.get(), &EventSubscription::error);
        QSignalSpy done(sub.get(), &EventSubscription::done);
        source.sink.success(1);
        QVERIFY(events.isEmpty()); // delivered on the event loop, never inside the call
        source.sink.error("e", "broken", 7);
        source.sink.success(2); // an error does not end the stream
        source.sink.endOfStream();
        source.sink.success(3); // after the end: dropped
        // Waiting runs the event loop, which delivers what was queued. The end was sent after both
        // events and the error, so once it arrives the counts below are final.
        QVERIFY(done.wait());
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).at(0).toInt(), 1);
        QCOMPARE(events.at(1).at(0).toInt(), 2);
        QCOMPARE(errors.size(), 1);
        // The signal carries code, message and details as arguments 0, 1 and 2.
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("broken"));
        QCOMPARE(errors.at(0).at(2).toInt(), 7);
        QVERIFY(sub->isDone());
        QVERIFY(!source.sink.isActive());
        sub.reset(); // an ended stream's source is not stopped again
        QCOMPARE(source.stops, 0);
    }

    void unsubscribingStopsTheSourceOnce() {
        ChannelMessenger m;
        Source source;
        m.setStreamHandler("c", "s", source.handler());
        auto sub = m.subscribe("c", "s");
        QSignalSpy events(sub.get(), &EventSubscription::received);
        QSignalSpy done(sub.get(), &EventSubscription::done);
        QVERIFY(source.sink.isActive());
        source.sink.success(1); // still on its way when the subscriber goes
        sub->cancel();
        sub->cancel();
        QCOMPARE(source.stops, 1);
        QVERIFY(!source.sink.isActive());
        source.sink.success(2);
        // Runs the event loop so that an event still queued from before cancel() would be
        // delivered and fail the next check.
        QTest::qWait(10);
        QVERIFY(events.isEmpty());
        // Cancelling is not an end of the stream: the subscriber that left gets no done signal.
        QVERIFY(done.isEmpty());
        // Destroying a subscription that was already cancelled must not stop the source a second
        // time.
        sub.reset();
        QCOMPARE(source.stops, 1);
        source.sink.success(3); // the sink outlives the subscription harmlessly
        QTest::qWait(10);
    }

    void workerThreadEventsArriveInOrderOnTheSubscribingThread() {
        ChannelMessenger m;
        Source source;
        m.setStreamHandler("c", "s", source.handler());
        auto sub = m.subscribe("c", "s");
        QList<int> received;
        bool wrongThread = false;
        QObject::connect(sub.get(), &EventSubscription::received, sub.get(), [&](const QVariant& v) {
            wrongThread = wrongThread || QThread::currentThread() != qApp->thread();
            received << v.toInt();
        });
        QSignalSpy done(sub.get(), &EventSubscription::done);
        // The worker gets its own copy of the sink, which still feeds the same subscription.
        EventSink sink = source.sink;
        std::unique_ptr<QThread> worker(QThread::create([sink] {
            // One thread sends 0 to 999 and then the end, so the order is defined and done,
            // arriving last, means that all 1000 values should be in the list.
            for (int i = 0; i < 1000; ++i)
                sink.success(i);
            sink.endOfStream();
        }));
        worker->start();
        QVERIFY(done.wait(5000));
        // The thread must have finished before its QThread object is destroyed at the end of the
        // test.
        worker->wait();
        QCOMPARE(received.size(), 1000);
        for (int i = 0; i < received.size(); ++i)
            QCOMPARE(received[i], i);
        QVERIFY(!wrongThread);
    }

    void unsubscribingWhileAWorkerSends() {
        ChannelMessenger m;
        Source source;
        m.setStreamHandler("c", "s", source.handler());
        auto sub = m.subscribe("c", "s");
        // Written here and read by the worker, hence atomic.
        std::atomic<bool> stop = false;
        EventSink sink = source.sink;
        std::unique_ptr<QThread> worker(QThread::create([sink, &stop] {
            // Sends without a pause, so that the reset below is likely to fall in the middle of a
            // send.
            while (!stop)
                sink.success(QByteArray(64, 'x'));
        }));
        worker->start();
        QTest::qWait(20);
        sub.reset(); // must not race the worker's posts
        // The worker goes on sending for a while into a sink whose subscription is gone, which has
        // to be harmless.
        QTest::qWait(20);
        stop = true;
        worker->wait();
        QCOMPARE(source.stops, 1);
        // This copy was made before the reset, yet it too must report that nobody is listening.
        QVERIFY(!sink.isActive());
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
