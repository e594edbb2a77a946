#pragma once

// What the AI sheet's benchmarks share: a window with the sheet on a container of its own, a
// streaming server on its own thread (so that answering costs the window's thread nothing), and
// clocks.

#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "platform/time_scale.h"
#include "plugins/copilot/floating_copilot_view.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "services/secure_storage_service.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace kv::bench {

inline qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

inline qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline QByteArray piece(const QByteArray& content) {
    return R"(data: {"choices":[{"delta":{"content":")" + content + R"("}}]})" + "\n\n";
}

/// Answers one streaming request from its own thread: reads it whole (noting when), then writes
/// `pieces` pieces (`gapUs` microseconds apart, all at once when 0) and the end, or with `holdOpen`
/// keeps the stream open until the client leaves.
class OneRequestServer : public QThread {
public:
    explicit OneRequestServer(int pieces, bool holdOpen = false, int gapUs = 0)
        : m_pieces(pieces), m_holdOpen(holdOpen), m_gapUs(gapUs) {}
    std::atomic<quint16> port{0};
    std::atomic<qint64> requestReadNs{0};
    std::atomic<qint64> requestBytes{0};

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        if (!server.waitForNewConnection(30000)) return;
        QTcpSocket* socket = server.nextPendingConnection();
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
            request += socket->readAll();
        const qsizetype head = request.indexOf("\r\n\r\n") + 4;
        const qint64 length =
            request.mid(request.toLower().indexOf("content-length:") + 15).split('\r').value(0).trimmed().toLongLong();
        // The body is counted, not kept: a server that copies tens of megabytes around would
        // stretch the time the window waits (and is measured).
        qint64 received = request.size() - head;
        QByteArray sink(1 << 20, Qt::Uninitialized);
        while (received < length && socket->waitForReadyRead(30000))
            while (socket->bytesAvailable() > 0)
                received += socket->read(sink.data(), sink.size());
        requestBytes = received;
        requestReadNs = nowNs();
        wakeWindowThread();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        QByteArray body;
        for (int i = 0; i < m_pieces; ++i) {
            body += piece(i % 2 ? QByteArray("你好，世界，早上好。") : QByteArray("hello you "));
            if (m_gapUs > 0) {
                socket->write(body);
                socket->flush();
                body.clear();
                std::this_thread::sleep_for(std::chrono::microseconds(m_gapUs));
            }
        }
        if (!m_holdOpen) body += "data: [DONE]\n\n";
        socket->write(body);
        socket->waitForBytesWritten(30000);
        if (m_holdOpen) {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(30000))
                socket->readAll();
            return;
        }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(5000);
    }

private:
    /// Wakes the window thread's event loop, which waits for this server without polling.
    static void wakeWindowThread() { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User)); }

    int m_pieces;
    bool m_holdOpen;
    int m_gapUs;
};

/// A window with the sheet (open unless asked otherwise) on a container of its own, the
/// configuration on `port`.
struct Sheet {
    QTemporaryDir dir;
    ProviderContainer container;
    TimeScale scale{0.0};
    QWidget window;
    PellumAiBottomSheet* sheet = nullptr;

    explicit Sheet(bool openNow = true) {
        container.overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        // The notes (the agent's note tools write there) stay in the benchmark's own folder.
        container.overrideWith(workspaceProvider, [path = dir.filePath("notes")](Ref&) {
            return std::make_unique<WorkspaceNotifier>(path);
        });
        waitForTask(container.read(aiConfigProvider).ensureLoaded());
        waitForTask(container.read(aiModeProvider).setMode(AIMode::chat));
        // The window wears the application's look as the app applies it: its palette and its
        // style sheet (which every widget is then drawn through).
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            const ThemeData theme = getThemeData(QStringLiteral("light"), FontSettingsState{});
            QApplication::setPalette(theme.palette());
            app->setStyleSheet(theme.styleSheet(1.0));
        }
        window.resize(1500, 900);
        TimeScale::attach(&window, &scale);
        window.show();
        if (openNow) open();
    }
    void open() {
        fireAndForget(showKalmoAiBottomSheet(container, &window));
        sheet = window.findChild<PellumAiBottomSheet*>();
        QCoreApplication::processEvents();
    }
    /// Runs the event loop until the sheet has finished sliding in (its opening animation runs on
    /// the clock, not on the time scale): a person asks once the sheet is open, so a reply measured
    /// meanwhile would also pay for moving and growing the sheet every frame.
    void untilOpened() {
        const auto moving = [this] {
            for (const QAbstractAnimation* a : window.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running) return true;
            return false;
        };
        QTimer tick;
        tick.start(5);
        while (moving())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
    }
    void pointAt(quint16 port) {
        AIConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        config.useOfficialKey = false;
        config.modelName = QStringLiteral("vision-m");
        waitForTask(container.read(aiConfigProvider).updateConfig(config));
    }
    /// Handles what is pending: the layout, scrolling and the paint that what was done last asked
    /// for (a widget's update is a posted request, handled here). What a person sees is then
    /// painted.
    void untilShown() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    /// Handles what is pending and paints the whole window once more, so that none of it is
    /// measured as the work of what comes next.
    void settle() {
        untilShown();
        window.repaint();
    }
    /// Runs the event loop until `done` holds. The loop sleeps until an event comes (the server
    /// posts one when it has read a request), so waiting costs the window thread nothing; a tick
    /// once a second only guards against a missed wake-up (a faster one would be measured as the
    /// window's own work).
    template <class F> void until(F done) {
        QTimer tick;
        tick.start(1000);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};


/// Notes when a widget is first painted after `paintedNs` was set to 0.
class PaintWatch : public QObject {
public:
    qint64 paintedNs = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && paintedNs == 0) paintedNs = nowNs();
        return false;
    }
};

/// The AI sheet's benchmark window (the sheet left closed) with the copilot open over it.
struct Copilot : Sheet {
    FloatingCopilotView* view = nullptr;

    Copilot() : Sheet(false) {
        window.resize(1280, 720);
        view = new FloatingCopilotView(container, &window);
        view->setGeometry(window.rect());
        view->show();
        view->expand();
        untilOpened();
    }
};

} // namespace kv::bench
