// The chat answer stream: decoding and parsing a server-sent-event body, and how soon each delta
// reaches the listener.
//
// BM_DecodeStream feeds a 10,000-delta body (about 2 MB, OpenAI-style event lines with ids and
// model names, Chinese and English text) to the decoder in 16 KiB chunks, as the network layer
// hands it over; its time is the UI thread's cost of one whole stream.
// BM_DeltaLatency streams deltas over a real local connection through AIService from a server
// thread that writes one line at a time and stamps each with its send time; the counters are the
// median and the largest delay from a line's last byte being written to its delta being handed on.
#include "platform/async.h"
#include "services/ai_service.h"
#include "services/sse_delta_decoder.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

using namespace kv;

namespace {

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray eventLine(int i, const QByteArray& content) {
    return R"(data: {"id":"chatcmpl-8f2a9c1e4b7d","object":"chat.completion.chunk","created":1734170000,)"
           R"("model":"deepseek-chat","choices":[{"index":)" +
           QByteArray::number(i % 3) + R"(,"delta":{"content":")" + content +
           R"("},"finish_reason":null}]})" + "\n\n";
}

QByteArray streamBody(int deltas) {
    QByteArray body;
    for (int i = 0; i < deltas; ++i)
        body += eventLine(i, i % 2 ? QByteArray("你好，世界 ") : QByteArray("hello world "));
    body += "data: [DONE]\n\n";
    return body;
}

void BM_DecodeStream(benchmark::State& state) {
    const QByteArray body = streamBody(10000);
    constexpr qsizetype kChunk = 16 * 1024;
    for (auto _ : state) {
        SseDeltaDecoder decoder;
        int count = 0;
        const SseDeltaDecoder::Handler onDelta = [&count](const AIStreamDelta&) {
            ++count;
            return true;
        };
        for (qsizetype at = 0; at < body.size(); at += kChunk)
            decoder.feed(QByteArrayView(body.constData() + at, std::min(kChunk, body.size() - at)), onDelta);
        if (count != 10000) state.SkipWithError("lost deltas");
        benchmark::DoNotOptimize(count);
    }
    state.counters["bytes"] = double(body.size());
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_DecodeStream)->Unit(benchmark::kMillisecond);

/// Answers one streaming request from its own thread: `lines` deltas, each carrying the time
/// its last byte was written, `gapUs` apart.
class StampingServer : public QThread {
public:
    StampingServer(int lines, int gapUs) : m_lines(lines), m_gapUs(gapUs) {}
    std::atomic<quint16> port{0};

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        if (!server.waitForNewConnection(10000)) return;
        QTcpSocket* socket = server.nextPendingConnection();
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
            request += socket->readAll();
        const qsizetype length = request.mid(request.toLower().indexOf("content-length:") + 15)
                                     .split('\r')
                                     .value(0)
                                     .trimmed()
                                     .toLongLong();
        while (request.size() - request.indexOf("\r\n\r\n") - 4 < length && socket->waitForReadyRead(5000))
            request += socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        socket->waitForBytesWritten(5000);
        for (int i = 0; i < m_lines; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(m_gapUs));
            const QByteArray line = eventLine(i, QByteArray::number(nowNs()));
            socket->write(line);
            socket->flush();
        }
        socket->write("data: [DONE]\n\n");
        socket->waitForBytesWritten(5000);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(2000);
    }

private:
    int m_lines;
    int m_gapUs;
};

void BM_DeltaLatency(benchmark::State& state) {
    AIService service;
    std::vector<qint64> delays;
    for (auto _ : state) {
        StampingServer server(2000, 200);
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        AIConfig config;
        config.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port.load());
        config.useOfficialKey = false;
        const Json messages = Json::array({Json{{"role", "user"}, {"content", "q"}}});
        AIService::DeltaHandler onDelta = [&delays](const AIStreamDelta& d) {
            delays.push_back(nowNs() - d.content.toLongLong());
            return true;
        };
        waitForTask(service.streamChatWithReasoning(config, messages, onDelta));
        server.wait();
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        state.counters["median_us"] = double(delays[delays.size() / 2]) / 1000.0;
        state.counters["p99_us"] = double(delays[delays.size() * 99 / 100]) / 1000.0;
        state.counters["max_us"] = double(delays.back()) / 1000.0;
    }
}
BENCHMARK(BM_DeltaLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
