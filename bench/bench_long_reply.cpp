// A long streamed answer in the AI sheet and the floating copilot, on the real views in a window,
// against a server on its own thread that writes a reply of `chars` characters in deltas of 2,000
// characters with no pause (markdown paragraphs of about 400 characters; with `paragraphs` 0 one
// paragraph without a line break).
//
// BM_LongReplyBytesOnly: the same reply read by the chat client alone (the deltas only counted):
// the time its bytes take to arrive ("arrive_ms"), the reference for the views' times, and the
// processor time the window thread used for it ("cpu_ms", the request's setup included).
// BM_LongReplySheet / BM_LongReplyCopilot (the sheet or the copilot open and still before the
// question is sent): from the server starting the reply to the answer being
// fully shown (the turn ended and its message painted): "shown_ms"; "stall_ms" is the longest time
// the window's event loop went without running (a 2 ms timer's longest gap) meanwhile, "busy_ms" the
// processor time the window thread used within that gap, and "cpu_ms" the processor time it used
// from the start of the reply until it was shown (on a loaded machine the times on the clock also
// hold the waits for a processor; these two are the work alone).
// BM_LongReplyAgent: the same for the agent workspace, whose model call is not streamed: the reply
// is one JSON body of the same text, written in the same pieces with no pause.
// BM_LongToolArgumentAgent: the agent workspace's model answers with one tool call whose
// arguments are `chars` characters (a note of that length to write, as one JSON body written with
// no pause); the run then asks the model again, which is not there, and ends. "stall_ms" is the
// longest time the window's event loop went without running, from the server starting the reply
// to the run's end; "busy_ms" and "cpu_ms" as above, "run_ms" the whole time.
// BM_SendAfterLongToolCall/chars/kind: the agent workspace holds one finished agent turn whose
// tool call carried `chars` characters (the call, the tool's answer and the closing text are in the
// model's history): with kind 0 a note of that length written (the step says only that it was
// saved), with kind 1 a task titled with that text (the step repeats the title). Each iteration
// sends one more request in agent mode, which the model answers at once with a short text.
// "stall_ms" is the longest time the window's event loop went without running (a 2 ms timer's
// longest gap) from the send to the answer shown, the median of the iterations (the manual time
// is their mean); "busy_ms" the processor time the window thread used within that gap, "cpu_ms"
// the processor time it used for the whole turn (medians too).
// BM_LongReplySheetStop: the server posts a press of the sheet's stop button to the window thread
// once a quarter of the reply is written; "stop_ms" is the time from that post to the turn having
// ended. Each run gives up after 30 s ("gave_up" 1), so that a run of today's code stays short.
#include "ai_sheet_bench_support.h"
#include "bench_support.h"
#include "core/pellum_ai_sheet_state.h"
#include "platform/allocator_tuning.h"
#include "plugins/ai_chat/ai_chat_workspace_view.h"
#include "plugins/copilot/core/copilot_chat.h"
#include "plugins/copilot/floating_copilot_view.h"
#include "providers/agent_session_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "screens/ai_sheet_conversation_view.h"
#include "services/ai_service.h"
#include "stall_meter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <thread>

using namespace kv;
using namespace kv::bench;

namespace {

constexpr qint64 kGiveUpNs = 30'000'000'000LL;

/// The reply's text in deltas of 2,000 characters (JSON-escaped).
QList<QByteArray> replyDeltas(int chars, bool paragraphs) {
    const QString sentence = QStringLiteral(
        "The plan moves the review to Friday and keeps the budget. 计划把评审挪到周五，预算不变。");
    QString text;
    text.reserve(chars + 500);
    int sinceBreak = 0;
    int n = 0;
    while (text.size() < chars) {
        if (paragraphs && sinceBreak > 400) {
            text += (++n % 7 == 0) ? QStringLiteral("\n\n## Part %1\n\n").arg(n)
                    : (n % 5 == 0) ? QStringLiteral("\n\n- item %1 ").arg(n)
                                   : QStringLiteral("\n\n");
            sinceBreak = 0;
        }
        text += sentence;
        sinceBreak += int(sentence.size());
    }
    text.truncate(chars);
    QList<QByteArray> deltas;
    for (qsizetype at = 0; at < text.size(); at += 2000) {
        QByteArray utf8 = text.mid(at, 2000).toUtf8();
        utf8.replace("\n", "\\n");
        deltas << utf8;
    }
    return deltas;
}

/// Reads one HTTP request, its head and as many body bytes as it announces, from `socket`.
void readWholeRequest(QTcpSocket* socket) {
    QByteArray request;
    while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
        request += socket->readAll();
    const qsizetype head = request.indexOf("\r\n\r\n") + 4;
    const qint64 length = request.mid(request.toLower().indexOf("content-length:") + 15)
                              .split('\r')
                              .value(0)
                              .trimmed()
                              .toLongLong();
    qint64 received = request.size() - head;
    while (received < length && socket->waitForReadyRead(30000))
        received += socket->readAll().size();
}

/// Answers one streaming request with `deltas`; once a quarter of them is written it calls
/// `atQuarter` (from its own thread).
class ReplyServer : public QThread {
public:
    explicit ReplyServer(QList<QByteArray> deltas, std::function<void()> atQuarter = {}, bool oneBody = false)
        : m_deltas(std::move(deltas)), m_atQuarter(std::move(atQuarter)), m_oneBody(oneBody) {}
    /// A one-body reply whose pieces go between `head` and `end` instead of a message's content.
    void setBodyFrame(QByteArray head, QByteArray end) {
        m_head = std::move(head);
        m_end = std::move(end);
    }
    std::atomic<quint16> port{0};
    std::atomic<qint64> startedNs{0};
    std::atomic<qint64> writtenNs{0};

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        if (!server.waitForNewConnection(30000)) return;
        QTcpSocket* socket = server.nextPendingConnection();
        readWholeRequest(socket);
        startedNs = nowNs();
        // One JSON body: its head, the text's pieces and its end, with its length.
        const QByteArray bodyHead =
            m_head.isEmpty() ? QByteArray(R"({"choices":[{"message":{"role":"assistant","content":")")
                             : m_head;
        const QByteArray bodyEnd = m_end.isEmpty() ? QByteArray(R"("}}]})") : m_end;
        if (m_oneBody) {
            qint64 length = bodyHead.size() + bodyEnd.size();
            for (const QByteArray& d : m_deltas)
                length += d.size();
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(length) + "\r\n\r\n" + bodyHead);
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
        }
        for (int i = 0; i < m_deltas.size(); ++i) {
            socket->write(m_oneBody ? m_deltas[i] : piece(m_deltas[i]));
            // Written as fast as the connection takes it: a reader that does not read holds the
            // writer here.
            while (socket->bytesToWrite() > 256 * 1024 && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForBytesWritten(100);
            if (socket->state() != QAbstractSocket::ConnectedState) break;
            if (i == m_deltas.size() / 4 && m_atQuarter) m_atQuarter();
        }
        socket->write(m_oneBody ? bodyEnd : QByteArray("data: [DONE]\n\n"));
        while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForBytesWritten(100);
        writtenNs = nowNs();
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(5000);
    }

private:
    QList<QByteArray> m_deltas;
    std::function<void()> m_atQuarter;
    bool m_oneBody;
    QByteArray m_head, m_end;
};

using kv::bench::StallMeter;

qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

/// Presses a button when the event posted to it arrives, noting when it was posted.
class PressOnEvent : public QObject {
public:
    std::atomic<qint64> postedNs{0};
    std::function<void()> press;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        if (press) press();
        return true;
    }
};

void startServer(ReplyServer& server) {
    server.start();
    while (server.port == 0)
        std::this_thread::yield();
}

void BM_LongReplyBytesOnly(benchmark::State& state) {
    Sheet s(false);
    const QList<QByteArray> deltas = replyDeltas(int(state.range(0)), state.range(1) != 0);
    double arrive = 0, cpu = 0;
    for (auto _ : state) {
        ReplyServer server(deltas);
        startServer(server);
        s.pointAt(server.port);
        AIService service;
        qint64 chars = 0;
        const qint64 cpuStart = threadCpuNs();
        waitForTask(service.streamChat(s.container.read(aiConfigProvider).state(),
                                       Json::array({Json{{"role", "user"}, {"content", "q"}}}),
                                       [&chars](const QString& text) {
                                           chars += text.size();
                                           return true;
                                       }));
        const qint64 end = nowNs();
        cpu = double(threadCpuNs() - cpuStart) / 1e6;
        server.wait();
        arrive = double(end - server.startedNs) / 1e6;
        state.SetIterationTime(arrive / 1e3);
        if (chars < state.range(0) - 10) state.SkipWithError("lost text");
    }
    state.counters["arrive_ms"] = arrive;
    state.counters["cpu_ms"] = cpu;
}

/// Streams the reply into a view and measures; `generating` tells whether the view's turn runs,
/// `send` starts it.
template <class Surface>
void runLongReply(benchmark::State& state, Surface& s, std::function<void()> send,
                  std::function<bool()> generating, std::function<void()> stop, bool oneBody = false) {
    const QList<QByteArray> deltas = replyDeltas(int(state.range(0)), state.range(1) != 0);
    double shown = 0, stall = 0, busy = 0, cpu = 0;
    bool gaveUp = false;
    for (auto _ : state) {
        ReplyServer server(deltas, {}, oneBody);
        startServer(server);
        s.pointAt(server.port);
        StallMeter meter;
        send();
        s.until([&] { return server.startedNs != 0 || !generating(); });
        const qint64 cpuStart = threadCpuNs();
        meter.start();
        while ((generating() || server.writtenNs == 0) && nowNs() - server.startedNs < kGiveUpNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gaveUp = generating();
        if (!gaveUp) s.untilShown();
        meter.stop();
        shown = double(nowNs() - server.startedNs) / 1e6;
        cpu = double(threadCpuNs() - cpuStart) / 1e6;
        s.settle();
        stall = meter.longestMs();
        busy = meter.busiestMs();
        state.SetIterationTime(shown / 1e3);
        if (gaveUp) stop(); // the server then sees its reader leave
        server.wait();
    }
    state.counters["shown_ms"] = shown;
    state.counters["stall_ms"] = stall;
    state.counters["busy_ms"] = busy;
    state.counters["cpu_ms"] = cpu;
    state.counters["gave_up"] = gaveUp ? 1 : 0;
}

void BM_LongReplySheet(benchmark::State& state) {
    Sheet s;
    s.untilOpened();
    runLongReply(
        state, s, [&] { s.sheet->_sendMessage(QStringLiteral("讲个长故事")); },
        [&] { return s.sheet->state().isGenerating(); }, [&] { s.sheet->state()._stopStreaming(); });
    // Rows of stored messages built over the runs (the question and the answer are built once).
    if (auto* view = s.window.findChild<AiSheetConversationView*>())
        state.counters["rows_built"] = view->builtMessageRows();
}

void BM_LongReplyCopilot(benchmark::State& state) {
    Copilot c;
    runLongReply(
        state, c,
        [&] {
            c.view->chat().clear();
            c.view->send(QStringLiteral("讲个长故事"));
        },
        [&] { return c.view->chat().isStreaming(); }, [&] { c.view->chat().stop(); });
}

/// The AI sheet's benchmark window with the agent workspace filling it.
struct Agent : Sheet {
    AiChatWorkspaceView* view = nullptr;

    Agent() : Sheet(false) {
        waitForTask(container.read(todoProvider).ensureLoaded());
        waitForTask(container.read(todoListProvider).ensureLoaded());
        view = new AiChatWorkspaceView(container, &window);
        view->setGeometry(window.rect());
        view->show();
        QCoreApplication::processEvents();
    }
};

void BM_LongReplyAgent(benchmark::State& state) {
    Agent a;
    AgentSessionNotifier& session = a.container.read(agentSessionProvider);
    runLongReply(
        state, a,
        [&] {
            session.clearHistory();
            a.view->send(QStringLiteral("/ask 讲个长故事"));
        },
        [&] { return isBusy(session.state().runState); }, [&] { session.clearHistory(); }, true);
    const QList<AgentMessage>& messages = session.state().messages;
    if (messages.isEmpty() || messages.last().content.size() < state.range(0) - 10)
        state.SkipWithError("the answer was not stored whole");
}

void BM_LongToolArgumentAgent(benchmark::State& state) {
    Agent a;
    AgentSessionNotifier& session = a.container.read(agentSessionProvider);
    // The note's text has no character that needs escaping, so the pieces go into the arguments'
    // JSON text, itself a JSON text, as they are.
    const QList<QByteArray> deltas = replyDeltas(int(state.range(0)), false);
    double run = 0, stall = 0, busy = 0, cpu = 0;
    for (auto _ : state) {
        session.clearHistory();
        ReplyServer server(deltas, {}, true);
        server.setBodyFrame(
            R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"call_1",)"
            R"("type":"function","function":{"name":"markdown_write_document","arguments":)"
            R"("{\"fileName\":\"长文.md\",\"mode\":\"create_new\",\"content\":\")",
            R"(\"}"}}]}}]})");
        startServer(server);
        a.pointAt(server.port);
        StallMeter meter;
        a.view->send(QStringLiteral("/act 写一篇长文"));
        a.until([&] { return server.startedNs != 0 || !isBusy(session.state().runState); });
        const qint64 cpuStart = threadCpuNs();
        meter.start();
        while ((isBusy(session.state().runState) || server.writtenNs == 0) &&
               nowNs() - server.startedNs < kGiveUpNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        a.untilShown();
        meter.stop();
        run = double(nowNs() - server.startedNs) / 1e6;
        cpu = double(threadCpuNs() - cpuStart) / 1e6;
        stall = meter.longestMs();
        busy = meter.busiestMs();
        state.SetIterationTime(run / 1e3);
        server.wait();
        a.settle();
    }
    state.counters["run_ms"] = run;
    state.counters["stall_ms"] = stall;
    state.counters["busy_ms"] = busy;
    state.counters["cpu_ms"] = cpu;
    // The run wrote the note, then found no model for its next step.
    const QList<AgentMessage>& messages = session.state().messages;
    if (messages.isEmpty() || messages.last().steps.isEmpty() || !messages.last().steps.first().success)
        state.SkipWithError("the note was not written");
}

/// Answers requests one after another, each with the next of `bodies` as one JSON body.
class ScriptedBodyServer : public QThread {
public:
    explicit ScriptedBodyServer(QList<QByteArray> bodies) : m_bodies(std::move(bodies)) {}
    std::atomic<quint16> port{0};
    std::atomic<int> answered{0};

protected:
    void run() override {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        for (const QByteArray& body : m_bodies) {
            if (!server.waitForNewConnection(30000)) return;
            QTcpSocket* socket = server.nextPendingConnection();
            readWholeRequest(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                          "Content-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
                socket->waitForBytesWritten(100);
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(5000);
            delete socket;
            ++answered;
        }
    }

private:
    QList<QByteArray> m_bodies;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QByteArray textBody(const QByteArray& text) {
    return R"({"choices":[{"message":{"role":"assistant","content":")" + text + R"("}}]})";
}

void BM_SendAfterLongToolCall(benchmark::State& state) {
    Agent a;
    AgentSessionNotifier& session = a.container.read(agentSessionProvider);
    // The tool turn: one call carrying `chars` characters, then the model's closing text. The text
    // has no character that needs escaping, so it goes into the arguments' JSON text as it is.
    QByteArray text;
    for (const QByteArray& d : replyDeltas(int(state.range(0)), false))
        text += d;
    const QByteArray call = state.range(1) == 0
                                ? R"("name":"markdown_write_document","arguments":)"
                                  R"("{\"fileName\":\"长文.md\",\"mode\":\"create_new\",\"content\":\")" +
                                      text + R"(\"}")"
                                : R"("name":"todolist_create_item","arguments":"{\"title\":\")" + text + R"(\"}")";
    {
        ScriptedBodyServer server(
            {R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[{"id":"call_1",)"
             R"("type":"function","function":{)" +
                 call + R"(}}]}}]})",
             textBody("已写好。")});
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        a.pointAt(server.port);
        a.view->send(QStringLiteral("/act 写一篇长文"));
        a.until([&] { return !isBusy(session.state().runState); });
        server.wait();
        const QList<AgentMessage>& messages = session.state().messages;
        if (server.answered != 2 || messages.isEmpty() || messages.last().steps.isEmpty() ||
            !messages.last().steps.first().success) {
            state.SkipWithError("the tool turn did not run");
            return;
        }
    }
    a.settle();
    std::vector<double> stalls, busies, cpus;
    for (auto _ : state) {
        ScriptedBodyServer server({textBody("好的，已经记下了。")});
        server.start();
        while (server.port == 0)
            std::this_thread::yield();
        a.pointAt(server.port);
        a.settle();
        StallMeter meter;
        const qint64 cpuStart = threadCpuNs();
        const qint64 start = nowNs();
        meter.start();
        a.view->send(QStringLiteral("/act 再补充一句"));
        while ((isBusy(session.state().runState) || server.answered == 0) && nowNs() - start < kGiveUpNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        a.untilShown();
        meter.stop();
        cpus.push_back(double(threadCpuNs() - cpuStart) / 1e6);
        stalls.push_back(meter.longestMs());
        busies.push_back(meter.busiestMs());
        state.SetIterationTime(meter.longestMs() / 1e3);
        server.wait();
        if (session.state().messages.last().content != QStringLiteral("好的，已经记下了。"))
            state.SkipWithError("the answer was not stored");
    }
    state.counters["stall_ms"] = median(stalls);
    state.counters["busy_ms"] = median(busies);
    state.counters["cpu_ms"] = median(cpus);
}

void BM_LongReplySheetStop(benchmark::State& state) {
    Sheet s;
    s.untilOpened();
    const QList<QByteArray> deltas = replyDeltas(int(state.range(0)), state.range(1) != 0);
    double stop = 0;
    for (auto _ : state) {
        PressOnEvent presser;
        presser.press = [&] {
            if (auto* button = s.window.findChild<QAbstractButton*>(QStringLiteral("kalmo_ai_live_stop")))
                button->click();
        };
        ReplyServer server(deltas, [&presser] {
            presser.postedNs = nowNs();
            QCoreApplication::postEvent(&presser, new QEvent(QEvent::User));
        });
        startServer(server);
        s.pointAt(server.port);
        s.sheet->_sendMessage(QStringLiteral("讲个长故事"));
        s.until([&] { return server.startedNs != 0; });
        StallMeter meter; // wakes the loop every 2 ms, so the time limit is checked
        meter.start();
        while (s.sheet->state().isGenerating() && nowNs() - server.startedNs < kGiveUpNs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const bool gaveUp = s.sheet->state().isGenerating();
        stop = presser.postedNs ? double(nowNs() - presser.postedNs) / 1e6 : -1;
        state.SetIterationTime(std::max(0.0, stop) / 1e3);
        state.counters["gave_up"] = gaveUp ? 1 : 0;
        if (gaveUp) s.sheet->state()._stopStreaming();
        server.wait();
        s.settle();
    }
    state.counters["stop_ms"] = stop;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({100000, 1})->Args({1000000, 1})->Args({1000000, 0});
}

BENCHMARK(BM_LongReplyBytesOnly)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongReplySheet)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongReplyCopilot)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongReplyAgent)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LongToolArgumentAgent)
    ->Arg(8 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SendAfterLongToolCall)
    ->Args({200, 0})
    ->Args({200000, 0})
    ->Args({200, 1})
    ->Args({200000, 1})
    ->Args({4000000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_LongReplySheetStop)
    ->Args({1000000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up.
    kv::tuneAllocator();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return kv::bench::runBenchmarks<QApplication>(argc, argv);
}
