// First use, measured from outside: the real program started as a new process, from `exec` to the
// frame that shows the data (the program writes a line when an environment variable asks for it),
// next to the bare Qt reference program (bench/bare_qt_reference.cpp) doing the same visible work
// with nothing but Qt. The two are started alternately (app, bare, bare, app, …) so that a change of
// the machine's load falls on both; each benchmark prints the median of each and their ratio, and
// the load average before and after. Cold runs drop the page cache before every start (root only).
//
// - TasksDrawn: start → the first frame of the task list that shows the stored tasks.
// - EmptyFirstFrame: start → the first frame of the task list, no task stored.
// - NotesTree: start → the first frame of the notes tree, the notes channel open.
// - LongNoteFirstOpen: in a freshly started program, a tap on a long note's row → the first frame of
//   its text (timed inside each program, from the tap).
// - MemoryAtStart: resident memory one second after the tasks are drawn.
// - ConversationHistory: start → the first frame of the (empty) task list with a long AI chat
//   history stored, next to the same start without one (the ratio is history over none). The
//   history is stored where the program of before the sessions file kept it, in the preferences; the
//   warming start moves it wherever the program keeps it now.
#include "bench_support.h"
#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "models/ai_session.h"
#include "models/todo.h"
#include "platform/preference_store.h"
#include "providers/ai_session_provider.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <optional>
#include <unistd.h>

using namespace kv;

namespace {

/// What one start is asked to show.
struct Setup {
    int tasks = 0;
    int notes = 0;          ///< notes in the workspace; the notes channel opens at start
    int longNoteLines = 0;  ///< a note of this many lines at the notes root, opened once the tree shows
    int historyMiB = 0;     ///< stored AI chat sessions of about this many megabytes (UTF-8)
};

/// Five sessions of long answers, about `mib` megabytes of JSON together, as the preferences of
/// an older version held them.
QString chatHistory(int mib) {
    QList<AISession> sessions;
    const QString paragraph =
        QStringLiteral("这是一段很长的回答，包含 **要点**、列表和代码。A long answer in two languages, "
                       "with lists, code and tables.\n\n");
    const qsizetype perAnswer = qsizetype(mib) * 1024 * 1024 / 10 / paragraph.toUtf8().size();
    const QDateTime created(QDate(2026, 3, 1), QTime(9, 0));
    for (int i = 0; i < 5; ++i) {
        AISession s;
        s.id = QStringLiteral("session_%1").arg(created.toMSecsSinceEpoch() + i);
        s.title = QStringLiteral("长对话 %1").arg(i);
        s.createdAt = created.addSecs(i);
        s.updatedAt = s.createdAt;
        for (int k = 0; k < 2; ++k) {
            AIMessage question;
            question.insert(QStringLiteral("role"), QStringLiteral("user"));
            question.insert(QStringLiteral("content"), QStringLiteral("请详细解释第 %1 个问题").arg(k));
            AIMessage answer;
            answer.insert(QStringLiteral("role"), QStringLiteral("assistant"));
            answer.insert(QStringLiteral("content"), paragraph.repeated(perAnswer));
            s.messages << question << answer;
        }
        sessions.prepend(s);
    }
    return AISessionNotifier::encodeSessions(sessions);
}

const QString kLongNote = QStringLiteral("长笔记.md");

/// A long note with the usual blocks of a markdown note: headings, paragraphs, lists, tasks,
/// quotes, code and tables.
QByteArray longNoteText(int lines) {
    QByteArray out;
    int line = 0;
    for (int section = 0; line < lines; ++section) {
        const QByteArray n = QByteArray::number(section);
        const QList<QByteArray> block = {
            "## 第 " + n + " 节 Section " + n,
            "",
            "这是第 " + n + " 节的正文，包含 **粗体**、*斜体*、`代码` 和一个 [链接](https://example.com/" + n + ")。",
            "Some English text follows, long enough to wrap at the pane's width in most windows.",
            "",
            "- 列表项一 item one",
            "- 列表项二 item two",
            "  - 嵌套 nested",
            "- [ ] 待办 task " + n,
            "- [x] 已完成 done " + n,
            "",
            "> 引用 quote " + n,
            "",
            "```cpp",
            "int main() { return " + n + "; }",
            "```",
            "",
            "| 列 A | 列 B |",
            "| --- | --- |",
            "| " + n + " | 值 value |",
            "",
        };
        for (const QByteArray& l : block) {
            if (line++ >= lines) break;
            out += l + '\n';
        }
    }
    return out;
}

/// A home folder for both programs: the program's preferences (onboarding seen, the workspace, the
/// notes channel when notes are asked for), the encrypted tasks file and the notes in the
/// workspace, and the same tasks as plain JSON for the reference.
struct Home {
    QTemporaryDir dir;
    QString workspace() const { return dir.filePath("workspace"); }
    QString plainTasks() const { return dir.filePath("bare/tasks.json"); }

    explicit Home(const Setup& setup) {
        QDir().mkpath(workspace());
        QDir().mkpath(dir.filePath("bare"));
        QDir().mkpath(dir.filePath("runtime"));
        // Qt warns on every start about a runtime folder others may read.
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString prefsPath = dir.filePath(".local/share/KalmoVessa/KalmoVessa/preferences.json");
        QDir().mkpath(QFileInfo(prefsPath).absolutePath());
        {
            PreferenceStore prefs(prefsPath);
            prefs.setBool("has_seen_onboarding", true);
            prefs.setString("kalmo_vessa_workspace_path", workspace());
            if (setup.notes > 0)
                prefs.setString(SlotManagerNotifier::kPreferenceKey,
                                QStringLiteral("{\"activeTabs\":{\"1\":\"%1\"}}").arg(plugin_ids::markdownWorkspace));
            if (setup.historyMiB > 0)
                prefs.setString(AISessionNotifier::kPrefKey, chatHistory(setup.historyMiB));
        }
        const std::string tasks = Todo::encodeList(bench::plainTodos(setup.tasks));
        if (setup.tasks > 0) {
            SecureStorageService storage(workspace(), QStringLiteral("bench"));
            SecureStorageService::writeFileSync(storage.access(QStringLiteral("todos.enc")), tasks);
        }
        QFile plain(plainTasks());
        if (plain.open(QIODevice::WriteOnly)) plain.write(tasks.data(), qint64(tasks.size()));
        writeNotes(setup.notes);
        if (setup.longNoteLines > 0) {
            QFile note(QDir(workspace()).filePath(kLongNote));
            if (note.open(QIODevice::WriteOnly)) note.write(longNoteText(setup.longNoteLines));
        }
    }

    /// `count` short notes: 5 % at the root, the rest in 100 folders.
    void writeNotes(int count) const {
        const int atRoot = count / 20;
        for (int i = 0; i < count; ++i) {
            const QString folder = i < atRoot ? QString() : QStringLiteral("文件夹 %1/").arg(i % 100, 3, 10, QLatin1Char('0'));
            if (!folder.isEmpty()) QDir(workspace()).mkpath(folder);
            QFile f(QDir(workspace()).filePath(folder + QStringLiteral("笔记 %1.md").arg(i, 5, 10, QLatin1Char('0'))));
            if (f.open(QIODevice::WriteOnly)) f.write("# 笔记 " + QByteArray::number(i) + "\n\n正文 body text.\n");
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath(".local/share"));
        env.insert("XDG_CONFIG_HOME", dir.filePath(".config"));
        env.insert("XDG_CACHE_HOME", dir.filePath(".cache"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("KALMO_VESSA_STORAGE_PASSWORD", "bench");
        if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
};

/// One program to start and the line it writes when the measured frame is drawn.
struct Program {
    QString path;
    QStringList arguments;
    QProcessEnvironment environment;
    QByteArray line;           ///< the line's start
    bool timedInside = false;  ///< the line ends with the program's own milliseconds
};

Program appProgram(const Home& home, const Setup& setup) {
    // KV_FIRST_USE_PROGRAM=<path> measures another build of the program (a comparison).
    const QString other = qEnvironmentVariable("KV_FIRST_USE_PROGRAM");
    Program p{other.isEmpty() ? QStringLiteral(KV_HOST_PROGRAM) : other, {}, home.environment(), {}};
    if (setup.longNoteLines > 0) {
        p.environment.insert("KALMO_VESSA_OPEN_NOTE", kLongNote);
        p.line = "kalmo_vessa: note text drawn ";
        p.timedInside = true;
    } else if (setup.notes > 0) {
        p.environment.insert("KALMO_VESSA_REPORT_NOTES_TREE", "1");
        p.line = "kalmo_vessa: notes tree drawn";
    } else {
        p.environment.insert("KALMO_VESSA_REPORT_ROWS_DRAWN", "1");
        p.line = "kalmo_vessa: task rows drawn";
    }
    return p;
}

Program bareProgram(const Home& home, const Setup& setup) {
    Program p{QStringLiteral(KV_BARE_PROGRAM), {"--tasks", home.plainTasks()}, home.environment(), {}};
    if (setup.notes > 0 || setup.longNoteLines > 0) p.arguments << "--notes" << home.workspace();
    if (setup.longNoteLines > 0) {
        p.arguments << "--open" << kLongNote;
        p.line = "bare: note text drawn ";
        p.timedInside = true;
    } else if (setup.notes > 0) {
        p.line = "bare: notes tree drawn";
    } else {
        p.line = "bare: tasks drawn";
    }
    return p;
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

double residentMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

bool dropPageCache() {
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

/// One start: the milliseconds to the line (or the program's own figure), and with `settleMs` the
/// resident memory that long after it. Nothing when the line did not come within 30 s.
struct Sample {
    double ms = -1;
    double mib = -1;
};

std::optional<Sample> start(const Program& program, int settleMs) {
    QProcess process;
    process.setProcessEnvironment(program.environment);
    process.setWorkingDirectory(QDir::tempPath());
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, program.arguments);
    QByteArray err;
    std::optional<Sample> sample;
    while (clock.elapsed() < 30000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(20);
        err += process.readAllStandardError();
        const qsizetype at = err.indexOf(program.line);
        const qsizetype end = at < 0 ? -1 : err.indexOf('\n', at);
        if (end < 0) continue;
        Sample s;
        s.ms = program.timedInside ? err.mid(at + program.line.size(), end - at - program.line.size()).toDouble()
                                   : double(clock.nsecsElapsed()) / 1e6;
        if (settleMs > 0) {
            QThread::msleep(settleMs);
            s.mib = residentMiB(process.processId());
        }
        sample = s;
        break;
    }
    if (!sample) std::fprintf(stderr, "%s gave no \"%s\":\n%s\n", qPrintable(program.path), program.line.constData(), err.constData());
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished(2000);
    return sample;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// Runs `pairs` pairs of starts, alternating which program goes first, and reports the medians:
/// the program's time as the benchmark's time and as a counter, the reference's as a counter, their
/// ratio, and with `settleMs` the resident memory of each that long after the frame.
void comparePairs(benchmark::State& state, const Setup& setup, bool cold, int pairs, int settleMs) {
    const Home home(setup);
    const Program app = appProgram(home, setup);
    const Program bare = bareProgram(home, setup);
    if (!cold) {
        // A first start of each warms the caches (and lets the program write its first files).
        start(app, 0);
        start(bare, 0);
    }
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        std::vector<double> appMs, bareMs, appMiB, bareMiB;
        for (int i = 0; i < pairs; ++i) {
            for (int k = 0; k < 2; ++k) {
                const bool appTurn = (i % 2 == 0) == (k == 0);
                if (cold && !dropPageCache()) {
                    state.SkipWithError("cannot drop the page cache (needs root)");
                    return;
                }
                const auto s = start(appTurn ? app : bare, settleMs);
                if (!s) {
                    state.SkipWithError("a program did not report its frame");
                    return;
                }
                (appTurn ? appMs : bareMs).push_back(s->ms);
                (appTurn ? appMiB : bareMiB).push_back(s->mib);
            }
        }
        const double a = median(appMs), b = median(bareMs);
        state.SetIterationTime(a / 1e3);
        state.counters["app_ms"] = a;
        state.counters["bare_ms"] = b;
        state.counters["ratio"] = b > 0 ? a / b : 0;
        if (settleMs > 0) {
            const double am = median(appMiB), bm = median(bareMiB);
            state.counters["app_MiB"] = am;
            state.counters["bare_MiB"] = bm;
            state.counters["MiB_ratio"] = bm > 0 ? am / bm : 0;
        }
        state.counters["pairs"] = pairs;
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
    }
}

/// Starts the program with the stored history and without it alternately (warm), and reports
/// the medians of both and their ratio.
void compareHistory(benchmark::State& state, int mib, int pairs) {
    const Setup none{};
    const Setup withHistory{.historyMiB = mib};
    const Home emptyHome(none), historyHome(withHistory);
    const Program empty = appProgram(emptyHome, none);
    const Program history = appProgram(historyHome, withHistory);
    start(empty, 0);
    start(history, 0);
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        std::vector<double> historyMs, emptyMs;
        for (int i = 0; i < pairs; ++i) {
            for (int k = 0; k < 2; ++k) {
                const bool historyTurn = (i % 2 == 0) == (k == 0);
                const auto s = start(historyTurn ? history : empty, 0);
                if (!s) {
                    state.SkipWithError("a program did not report its frame");
                    return;
                }
                (historyTurn ? historyMs : emptyMs).push_back(s->ms);
            }
        }
        const double h = median(historyMs), e = median(emptyMs);
        state.SetIterationTime(h / 1e3);
        state.counters["history_ms"] = h;
        state.counters["empty_ms"] = e;
        state.counters["ratio"] = e > 0 ? h / e : 0;
        state.counters["pairs"] = pairs;
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
    }
}

constexpr int kWarmPairs = 12;
constexpr int kColdPairs = 5;

/// KV_FIRST_USE_PAIRS=<n> runs n pairs instead (a quick look).
int pairsFor(bool cold) {
    const int asked = qEnvironmentVariableIntValue("KV_FIRST_USE_PAIRS");
    return asked > 0 ? asked : cold ? kColdPairs : kWarmPairs;
}

void BM_FirstUse_TasksDrawn(benchmark::State& state) {
    const bool cold = state.range(1) != 0;
    comparePairs(state, Setup{.tasks = int(state.range(0))}, cold, pairsFor(cold), 0);
}

void BM_FirstUse_EmptyFirstFrame(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    comparePairs(state, Setup{}, cold, pairsFor(cold), 0);
}

void BM_FirstUse_NotesTree(benchmark::State& state) {
    const bool cold = state.range(1) != 0;
    comparePairs(state, Setup{.notes = int(state.range(0))}, cold, pairsFor(cold), 0);
}

void BM_FirstUse_LongNoteFirstOpen(benchmark::State& state) {
    const bool cold = state.range(1) != 0;
    comparePairs(state, Setup{.notes = 1, .longNoteLines = int(state.range(0))}, cold, pairsFor(cold), 0);
}

void BM_FirstUse_MemoryAtStart(benchmark::State& state) {
    comparePairs(state, Setup{.tasks = int(state.range(0))}, false, pairsFor(false), 1000);
}

void BM_FirstUse_ConversationHistory(benchmark::State& state) {
    compareHistory(state, int(state.range(0)), pairsFor(false));
}

} // namespace

BENCHMARK(BM_FirstUse_TasksDrawn)->ArgNames({"tasks", "cold"})->Args({10000, 0})->Args({10000, 1})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUse_EmptyFirstFrame)->ArgNames({"cold"})->Arg(0)->Arg(1)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUse_NotesTree)->ArgNames({"notes", "cold"})->Args({10000, 0})->Args({10000, 1})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUse_LongNoteFirstOpen)->ArgNames({"lines", "cold"})->Args({5000, 0})->Args({5000, 1})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstUse_MemoryAtStart)->ArgNames({"tasks"})->Arg(0)->Arg(10000)
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstUse_ConversationHistory)
    ->ArgNames({"MiB"})
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return kv::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
