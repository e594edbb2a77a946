#pragma once

// The tests' recognition server on a thread of its own, so that the benchmark's main thread holds
// only what the application's UI thread would; and that thread's CPU clock.

#include "support/recognition_test_server.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <time.h>

namespace kv::bench {

/// CPU time the calling thread has used, in milliseconds.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// A `RecognitionTestServer` created, asked and destroyed on its own thread; `setUp` configures
/// it there before it starts listening.
class RecognitionServerThread {
public:
    explicit RecognitionServerThread(std::function<void(kv::test::RecognitionTestServer&)> setUp = {}) {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this, &setUp] {
            m_server = new kv::test::RecognitionTestServer;
            m_server->setRecordFrames(false);
            if (setUp) setUp(*m_server);
            m_server->start();
        });
    }
    ~RecognitionServerThread() {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    /// Runs `f` on the server's thread and waits for it.
    template <class F> void run(F&& f) {
        QMetaObject::invokeMethod(&m_context, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }
    /// The server, to use only inside `run`.
    kv::test::RecognitionTestServer& server() { return *m_server; }
    /// A parent on the server's thread for objects made inside `run`.
    QObject* context() { return &m_context; }
    QString address() {
        QString a;
        run([&] { a = m_server->address(); });
        return a;
    }
    qint64 bytesReceived() {
        qint64 b = 0;
        run([&] { b = m_server->bytesReceived(); });
        return b;
    }

private:
    QThread m_thread;
    QObject m_context;
    kv::test::RecognitionTestServer* m_server = nullptr;
};

} // namespace kv::bench
