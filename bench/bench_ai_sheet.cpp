// The AI sheet's turns, measured on the real sheet in a window against a server on its own
// thread (so that reading the request costs the window's thread nothing).
//
// BM_SendToRequestWritten: a send in a session of 200 messages whose 10 stored images are 5 MB
// files; the time is the window thread's CPU time from the send to the server having read the
// whole request (images read and encoded on a worker, the body built, the request handed to the
// network thread). "wall_ms" is the elapsed time of the same span.
// BM_FirstPieceOnScreen: a server that answers at once with one piece; the time from the piece
// reaching the sheet's state to the live bubble's answer label being painted with it.
// BM_StreamedPieces: 2,000 pieces streamed as fast as the server writes them; the window
// thread's CPU time per piece (decoding, the live fields, the coalesced redraws).
#include "core/pellum_ai_sheet_state.h"
#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/preference_store.h"
#include "platform/time_scale.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/ai_session_provider.h"
#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "services/secure_storage_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <thread>

using namespace kv;

namespace {

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray piece(const QByteArray& content) {
    return R"(data: {"choices":[{"delta":{"content":")" + content + R"("}}]})" + "\n\n";
}

/// Answers one streaming request from its own thread: reads it whole (noting when), then writes
/// `pieces` pieces and the end.
class OneRequestServer : public QThread {
public:
    explicit OneRequestServer(int pieces) : m_pieces(pieces) {}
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
        while (request.size() - head < length && socket->waitForReadyRead(30000))
            request += socket->readAll();
        requestBytes = request.size() - head;
        requestReadNs = nowNs();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        QByteArray body;
        for (int i = 0; i < m_pieces; ++i)
            body += piece(i % 2 ? QByteArray("你好，世界 ") : QByteArray("hello world "));
        body += "data: [DONE]\n\n";
        socket->write(body);
        socket->waitForBytesWritten(30000);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(5000);
    }

private:
    int m_pieces;
};

/// A window with the sheet open on a container of its own, the configuration on `port`.
struct Sheet {
    QTemporaryDir dir;
    ProviderContainer container;
    TimeScale scale{0.0};
    QWidget window;
    PellumAiBottomSheet* sheet = nullptr;

    Sheet() {
        container.overrideWith(secureStorageProvider, [path = dir.path()](Ref&) {
            return std::make_unique<SecureStorageService>(path, QStringLiteral("bench"));
        });
        container.overrideWithValue(sharedPreferencesProvider, std::make_unique<PreferenceStore>());
        waitForTask(container.read(aiConfigProvider).ensureLoaded());
        waitForTask(container.read(aiModeProvider).setMode(AIMode::chat));
        window.resize(1500, 900);
        TimeScale::attach(&window, &scale);
        window.show();
        fireAndForget(showKalmoAiBottomSheet(container, &window));
        sheet = window.findChild<PellumAiBottomSheet*>();
        QCoreApplication::processEvents();
    }
    void pointAt(quint16 port) {
        AIConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        config.useOfficialKey = false;
        config.modelName = QStringLiteral("vision-m");
        waitForTask(container.read(aiConfigProvider).updateConfig(config));
    }
    /// Runs the event loop until `done` holds, waking at least every millisecond.
    template <class F> void until(F done) {
        QTimer tick;
        tick.start(1);
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

/// A 200-message session in which 10 user messages carry a stored 5 MB image.
void fillHeavySession(ProviderContainer& container, const QTemporaryDir& dir) {
    auto& sessions = container.read(aiSessionProvider);
    QByteArray noise(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    for (int i = 0; i < 200; ++i) {
        const bool user = i % 2 == 0;
        std::optional<QList<AIAttachment>> attachments;
        if (user && i % 20 == 0) {
            AIAttachment a;
            a.id = QStringLiteral("img%1").arg(i);
            a.type = AIAttachmentType::image;
            a.name = QStringLiteral("photo%1.jpg").arg(i);
            a.mimeType = QStringLiteral("image/jpeg");
            a.localPath = dir.filePath(a.name);
            a.sizeBytes = noise.size();
            QFile f(*a.localPath);
            f.open(QIODevice::WriteOnly);
            f.write(noise);
            attachments = QList<AIAttachment>{a};
        }
        sessions.addMessageToActive(user ? QStringLiteral("user") : QStringLiteral("assistant"),
                                    QStringLiteral("第 %1 条消息：关于项目安排的讨论，包括时间和优先级。").arg(i),
                                    attachments);
    }
}

void BM_SendToRequestWritten(benchmark::State& state) {
    Sheet s;
    fillHeavySession(s.container, s.dir);
    double wallMs = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        OneRequestServer server(1);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        const qint64 wallStart = nowNs();
        const qint64 cpuStart = threadCpuNs();
        s.sheet->_sendMessage(QStringLiteral("继续说"));
        s.until([&] { return server.requestReadNs != 0; });
        const qint64 cpu = threadCpuNs() - cpuStart;
        wallMs += double(server.requestReadNs - wallStart) / 1e6;
        bytes = server.requestBytes;
        state.SetIterationTime(double(cpu) / 1e9);
        s.until([&] { return !s.sheet->state().isGenerating(); });
        server.wait();
        // Back to 200 messages for the next round.
        s.container.read(aiSessionProvider).truncateMessagesFrom(200);
    }
    state.counters["wall_ms"] = wallMs / double(state.iterations());
    state.counters["request_MB"] = double(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SendToRequestWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// Notes when a label is painted.
class PaintWatch : public QObject {
public:
    qint64 paintedNs = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && paintedNs == 0) paintedNs = nowNs();
        return false;
    }
};

void BM_FirstPieceOnScreen(benchmark::State& state) {
    Sheet s;
    auto answer = s.window.findChild<QLabel*>(QStringLiteral("kalmo_ai_live_answer"));
    PaintWatch watch;
    answer->installEventFilter(&watch);
    for (auto _ : state) {
        OneRequestServer server(1);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        qint64 arrived = 0;
        auto connection = QObject::connect(&s.sheet->state(), &PellumAiSheetState::liveChanged, [&] {
            if (arrived == 0 && !s.sheet->state().liveAnswer().isEmpty()) {
                arrived = nowNs();
                watch.paintedNs = 0;
            }
        });
        s.sheet->_sendMessage(QStringLiteral("你好"));
        s.until([&] { return arrived != 0 && watch.paintedNs != 0; });
        QObject::disconnect(connection);
        state.SetIterationTime(double(watch.paintedNs - arrived) / 1e9);
        // The stream may still be ending.
        s.sheet->state()._stopStreaming();
        server.wait();
    }
}
BENCHMARK(BM_FirstPieceOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StreamedPieces(benchmark::State& state) {
    Sheet s;
    constexpr int kPieces = 2000;
    for (auto _ : state) {
        OneRequestServer server(kPieces);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        s.pointAt(server.port);
        s.sheet->_sendMessage(QStringLiteral("讲个长故事"));
        s.until([&] { return server.requestReadNs != 0; });
        const qint64 cpuStart = threadCpuNs();
        s.until([&] { return !s.sheet->state().isGenerating(); });
        const qint64 cpu = threadCpuNs() - cpuStart;
        state.SetIterationTime(double(cpu) / 1e9 / kPieces);
        server.wait();
    }
    state.counters["pieces"] = kPieces;
}
BENCHMARK(BM_StreamedPieces)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
