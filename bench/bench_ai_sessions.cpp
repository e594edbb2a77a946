// AI chat sessions and attachments: one message added to a heavy session history (200 sessions
// of 100 messages, several MB of stored JSON), and the text of a 20 MB PDF picked as an
// attachment while the window's thread keeps ticking.
#include "bench_support.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "providers/ai_session_provider.h"
#include "providers/shared_preferences_provider.h"
#include "services/ai_attachment_service.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace kv;

namespace {

/// The stored text of `sessions` sessions of `messages` messages each: questions and answers of a
/// few hundred characters, some with reasoning.
QString heavySessionsText(int sessions, int messages) {
    QList<AISession> list;
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
    for (int s = 0; s < sessions; ++s) {
        AISession session;
        session.id = QStringLiteral("session_%1").arg(1767225600000LL + s);
        session.title = QStringLiteral("关于第 %1 个项目的讨论").arg(s);
        session.createdAt = start.addSecs(s * 60);
        session.updatedAt = session.createdAt;
        for (int m = 0; m < messages; ++m) {
            AIMessage message;
            const bool user = m % 2 == 0;
            message.insert(QStringLiteral("role"),
                           user ? QStringLiteral("user") : QStringLiteral("assistant"));
            message.insert(
                QStringLiteral("content"),
                user ? QStringLiteral("请帮我整理一下第 %1 步的计划，重点是时间安排和优先级。").arg(m)
                     : QStringLiteral("好的，下面是第 %1 步的计划：\n1. 上午完成需求梳理，和产品确认范围；\n"
                                      "2. 下午安排评审会议，记录结论并更新文档；\n3. 晚上复盘今天的进展，"
                                      "准备明天的待办清单。Keep the \"quotes\" and \\ slashes.")
                           .arg(m));
            if (!user && m % 4 == 1)
                message.insert(QStringLiteral("thinking"),
                               QStringLiteral("用户想要一个按时间排列的计划，先列出上午、下午和晚上三段。"));
            session.messages.push_back(std::move(message));
        }
        list.push_back(std::move(session));
    }
    return AISessionNotifier::encodeSessions(list);
}

// `addMessageToActive` with 200 stored sessions of 100 messages each: the time the calling
// (window) thread spends, from the call to its return — building the new state, encoding every
// session and handing the text to the preference store. The file itself is written on the
// storage thread; it is waited for between iterations, untimed, and its time is reported as
// "write_ms" (what a synchronous store would add to the call).
void BM_AddMessageToHeavyHistory(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    const QString stored = heavySessionsText(200, 100);
    {
        PreferenceStore seed(path);
        seed.setString(AISessionNotifier::kPrefKey, stored);
    }
    ProviderContainer container;
    auto prefs = std::make_unique<PreferenceStore>(path);
    PreferenceStore* store = prefs.get();
    container.overrideWithValue(sharedPreferencesProvider, std::move(prefs));
    auto& sessions = container.read(aiSessionProvider);
    double writeMs = 0;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        sessions.addMessageToActive(QStringLiteral("user"),
                                    QStringLiteral("再补充一点：第 %1 条消息").arg(i++));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QElapsedTimer write;
        write.start();
        store->flush();
        writeMs += double(write.nsecsElapsed()) / 1e6;
    }
    state.counters["stored_MB"] = double(stored.toUtf8().size()) / (1024.0 * 1024.0);
    state.counters["write_ms"] = benchmark::Counter(writeMs / double(state.iterations()));
}
BENCHMARK(BM_AddMessageToHeavyHistory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Encoding the 200 sessions of 100 messages as the stored JSON text: the work the preference
// store now does on its storage thread (part of "write_ms" above), never on the calling thread.
void BM_EncodeHeavyHistory(benchmark::State& state) {
    const QString stored = heavySessionsText(200, 100);
    const Json list = Json::parse(stored.toStdString());
    QList<AISession> sessions;
    for (const Json& e : list)
        sessions.push_back(AISession::fromJson(e, QDateTime::currentDateTime()));
    for (auto _ : state)
        benchmark::DoNotOptimize(AISessionNotifier::encodeSessions(sessions));
}
BENCHMARK(BM_EncodeHeavyHistory)->Unit(benchmark::kMillisecond);

/// Answers every pick with the file at `path`.
class PathPicker : public AttachmentFilePicker {
public:
    explicit PathPicker(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile(Request) override {
        co_return PickedFile{QStringLiteral("big.pdf"), m_path, std::nullopt};
    }

private:
    QString m_path;
};

/// A PDF of at least `megabytes` MB: pages of text, each with a photo-like image that does not
/// compress.
QByteArray bigPdf(int megabytes, int* pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.setFont(font);
    QImage noise(360, 360, QImage::Format_RGB32);
    QRandomGenerator random(7);
    *pages = 0;
    while (buffer.pos() < qint64(megabytes) * 1024 * 1024) {
        if (*pages > 0) writer.newPage();
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        painter.drawImage(QRectF(20, 20, 200, 200), noise);
        for (int l = 0; l < 45; ++l)
            painter.drawText(QPointF(20, 240 + l * 12),
                             QStringLiteral("Page %1 line %2: quarterly planning notes and meeting minutes.")
                                 .arg(*pages)
                                 .arg(l));
        ++*pages;
    }
    painter.end();
    return bytes;
}

// Picking a 20 MB PDF as a chat attachment: the whole pick (read, text of every page, copy into
// the attachment folder) as wall time, while a 5 ms timer ticks on the window's thread;
// "max_ui_gap_ms" is the longest time between two ticks during the pick (a frame the window
// could not draw). Goal: under 50 ms.
void BM_PickLargePdf(benchmark::State& state) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_pdf_XXXXXX")));
    int pages = 0;
    const QByteArray pdf = bigPdf(20, &pages);
    const QString path = dir.filePath(QStringLiteral("big.pdf"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf);
    }
    PathPicker picker(path);
    double maxGapMs = 0;
    qsizetype textLength = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        QElapsedTimer total;
        total.start();
        sinceTick.start();
        ticker.start();
        const std::optional<AIAttachment> picked = waitForTask(AiAttachmentService::pickDocument(&picker));
        maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        ticker.stop();
        state.SetIterationTime(double(total.nsecsElapsed()) / 1e9);
        if (!picked || !picked->extractedText) {
            state.SkipWithError("no text");
            break;
        }
        textLength = picked->extractedText->size();
        if (picked->localPath) QFile::remove(*picked->localPath);
    }
    state.counters["pdf_MB"] = double(pdf.size()) / (1024.0 * 1024.0);
    state.counters["pages"] = pages;
    state.counters["text_units"] = double(textLength);
    state.counters["max_ui_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_PickLargePdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks<QApplication>(argc, argv);
}
