/*
 * Lets the agent look at the focus timer and drive it. Both tools reach the timer through
 * pomodoroProvider and keep no timer state of their own: one turns the provider's state into JSON,
 * the other checks its arguments, changes the timer and answers with a message in Chinese and
 * English. A start also hands out an undo token holding the seconds left beforehand, which
 * rollback parses to put the timer back.
 */
#include "services/agent/pomodoro_agent_tools.h"

#include "platform/async.h"
#include "providers/pomodoro_provider.h"

#include <algorithm>
#include <cmath>

namespace kv {


QList<AgentToolPtr> buildPomodoroAgentTools(ProviderContainer& container) {
    return {std::make_shared<PomodoroStatusTool>(AgentRefReader::from(container)),
            std::make_shared<PomodoroControlTool>(AgentRefReader::from(container))};
}

QString PomodoroStatusTool::description() const {
    return QStringLiteral(
        "查询当前番茄钟（专注计时器）的运行状态，包括是否在运行、剩余秒数和完整分钟数。在决定是否开启"
        "倒计时前应先调用此工具确认当前状态。");
}

Json PomodoroStatusTool::parametersSchema() const {
    return Json{{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}};
}

QCoro::Task<ToolExecutionResult> PomodoroStatusTool::execute(Json) {
    const PomodoroState s = m_reader.read(pomodoroProvider).state();
    // Zero and below round toward zero in the minutes that follow, so 0 s gives 0 and -90 s gives
    // -1, while 60 s stays at 1.
    const int seconds = s.secondsRemaining;
    // Whole minutes rounded up: 61 s left is "2 minutes".
    const int minutes = seconds > 0 ? (seconds + 59) / 60 : -((-seconds) / 60);
    // The running flag decides first; a stopped timer counts as paused as soon as at least one
    // second is left.
    QString status;
    if (s.isRunning)
        status = QStringLiteral("专注计时中，还剩 %1 分钟").arg(minutes);
    else if (seconds < 1)
        status = QStringLiteral("未开始或已结束");
    else
        status = QStringLiteral("已暂停");
    Json data = Json::object();
    data["isRunning"] = s.isRunning;
    data["remainingSeconds"] = seconds;
    data["remainingMinutes"] = minutes;
    // Null when no end time is set, so the key is present either way.
    data["targetEndTimeMs"] = s.targetEndTimeMs ? Json(*s.targetEndTimeMs) : Json(nullptr);
    data["status"] = json::toStd(status);
    co_return ToolExecutionResult::ok(std::move(data));
}

QString PomodoroControlTool::description() const {
    return QStringLiteral(
        "控制番茄钟计时器：开启专注倒计时、暂停/继续、或重置归零。用于用户说\"开启25分钟专注\"、\"暂停番"
        "茄钟\"、\"重置计时器\"等场景。若用户未指定时长，默认使用用户预设时长（通常25分钟）。");
}

Json PomodoroControlTool::parametersSchema() const {
    Json p = Json::object();
    p["action"] = schemaProperty(
        "string",
        QStringLiteral(
            "操作类型：start=按指定时长启动新计时, toggle=暂停或继续当前计时（若已在运行则暂停，若暂停则继续"
            "）, reset=重置归零"),
        "enum", Json::array({"start", "toggle", "reset"}));
    // The range and default told to the model repeat the numbers in execute; change them together.
    p["durationMinutes"] =
        schemaProperty("integer", QStringLiteral("倒计时分钟数（action=start 时有效，范围 1-99，默认 25）"));
    return Json{{"type", "object"}, {"properties", std::move(p)}, {"required", Json::array({"action"})}};
}

QCoro::Task<ToolExecutionResult> PomodoroControlTool::execute(Json arguments) {
    // Both arguments are read before the action is checked, and the timer is touched only after
    // that check, so a rejected call leaves it as it was.
    const ToolArguments args(arguments);
    const std::optional<QString> action = args.text("action");
    const std::optional<double> duration = args.number("durationMinutes");
    if (!action) throw ToolArgumentError(toolText("action 为必填字段", "action is required"));
    const bool start = *action == QLatin1String("start");
    const bool toggle = *action == QLatin1String("toggle");
    const bool reset = *action == QLatin1String("reset");
    if (!start && !toggle && !reset)
        throw ToolArgumentError(toolText("action 无效，可选值为: start, toggle, reset", "action must be start, toggle or reset"));

    // A copy in the coroutine frame, so the reads after the wait do not go through the tool's
    // member.
    const AgentRefReader reader = m_reader;
    // Taken before setTime overwrites it, because the undo token carries this value: 600 s left
    // becomes "reset:600".
    const int before = reader.read(pomodoroProvider).state().secondsRemaining;
    // For the length, 0.5 is cut to 0 and raised to 1, 25.9 gives 25 and 150 gives 99.
    if (start) {
        // A fraction is cut toward zero; the range is clamped before the conversion.
        const int minutes = duration ? int(std::clamp(std::trunc(*duration), 1.0, 99.0)) : 25;
        reader.read(pomodoroProvider).setTime(minutes * 60);
        // toggleTimer flips the timer, so it starts the countdown only if the timer is stopped by
        // then.
        co_await delay(kStartSettleMs);
        // Read again instead of keeping a reference across the wait, during which other code can
        // run.
        auto& timer = reader.read(pomodoroProvider);
        timer.toggleTimer();
        Json data = Json::object();
        data["action"] = "started";
        data["durationMinutes"] = minutes;
        data["isRunning"] = timer.state().isRunning;
        data["message"] = json::toStd(QStringLiteral("已启动 %1 分钟专注计时").arg(minutes));
        co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("reset:") + QString::number(before)),
                       QStringLiteral("Started a %1-minute focus timer").arg(minutes));
    }
    auto& timer = reader.read(pomodoroProvider);
    if (toggle) {
        timer.toggleTimer();
        // Read after the flip, since the new state decides whether the answer says resumed or
        // paused.
        const PomodoroState s = timer.state();
        Json data = Json::object();
        data["action"] = s.isRunning ? "resumed" : "paused";
        data["isRunning"] = s.isRunning;
        data["remainingSeconds"] = s.secondsRemaining;
        data["message"] =
            json::toStd(s.isRunning ? QStringLiteral("计时已继续") : QStringLiteral("计时已暂停"));
        // Neither this branch nor the reset below passes an undo token; only a start does.
        co_return withEnglish(ToolExecutionResult::ok(std::move(data)),
                       s.isRunning ? QStringLiteral("Timer resumed") : QStringLiteral("Timer paused"));
    }
    timer.resetTimer();
    Json data = Json::object();
    data["action"] = "reset";
    data["message"] = json::toStd(QStringLiteral("计时器已重置"));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Timer reset"));
}

QCoro::Task<bool> PomodoroControlTool::rollback(QString undoToken) {
    static const QString prefix = QStringLiteral("reset:");
    if (!undoToken.startsWith(prefix)) co_return false;
    const QString rest = undoToken.mid(prefix.size());
    bool ok = false;
    const qint64 seconds = rest.toLongLong(&ok);
    // toLongLong also takes surrounding blanks and a plus sign, so the character check turns away
    // "reset: 5" and "reset:+5". A minus passes, and the clamp below turns the negative number
    // into 0.
    if (!ok || rest.isEmpty() ||
        !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit() || c == u'-'; }))
        co_return false;
    // The store clamps to its own range; clamp first so a huge number cannot overflow an int.
    m_reader.read(pomodoroProvider).resetTimer(int(std::clamp<qint64>(seconds, 0, 1'000'000)));
    co_return true;
}

} // namespace kv
