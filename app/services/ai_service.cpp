/*
 * Turns a list of completed tasks into one sentence, either by asking the chat model or by filling
 * a fixed Chinese or English template. The model path joins the trimmed titles into a prompt,
 * awaits completeChat and flattens the reply to one line. The template path needs no network and
 * steps in when there are no tasks or the cleaned reply is empty. An exception from the request is
 * not caught here, so it ends the summary instead of leading to the template.
 */
#include "ai_service.h"

#include "models/json_fields.h"
#include "models/todo.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QRegularExpression>

namespace kv {

QString AIService::buildLocalCompletedOneLineSummary(const QList<Todo>& tasks, bool isZh) {
    if (tasks.isEmpty())
        return isZh ? QStringLiteral("暂无已完成任务。") : QStringLiteral("No completed tasks yet.");
    QStringList titles;
    for (const auto& t : tasks) {
        const QString title = js::trim(t.title);
        if (!title.isEmpty()) titles << title;
    }
    // Blank titles are left out of k: five tasks, two of them blank, are reported as 3. The size
    // of the whole list is used when no title is left.
    const auto k = titles.size();
    if (k == 0)
        return isZh ? QStringLiteral("已完成 %1 项任务。").arg(tasks.size())
                    : QStringLiteral("Completed %1 tasks.").arg(tasks.size());
    if (k == 1)
        return isZh ? QStringLiteral("已完成「%1」这 1 项任务。").arg(titles.front())
                    : QStringLiteral("Completed 1 task: \"%1\".").arg(titles.front());
    QStringList quoted;
    // Five titles give a sentence that quotes the first three and still states 5 as the total.
    for (qsizetype i = 0; i < std::min<qsizetype>(k, 3); ++i)
        quoted << (isZh ? QStringLiteral("「%1」").arg(titles.at(i))
                        : QStringLiteral("\"%1\"").arg(titles.at(i)));
    const QString joined = quoted.join(isZh ? QStringLiteral("、") : QStringLiteral(", "));
    // One multi-argument arg(): chained calls would read placeholders inside the titles.
    const QString count = QString::number(k);
    if (k <= 3)
        return isZh ? QStringLiteral("已完成 %1 共 %2 项任务。").arg(joined, count)
                    : QStringLiteral("Completed %1 tasks: %2.").arg(count, joined);
    return isZh ? QStringLiteral("已完成 %1 等共 %2 项任务。").arg(joined, count)
                : QStringLiteral("Completed %1 tasks including %2.").arg(count, joined);
}

QString AIService::cleanOneLineAnswer(const QString& answer) {
    static const js::Regex lineBreaks = js::regex(QStringLiteral("[\\r\\n]+"));
    // The class repeats, so stacked markers go in one match: "1. - Done" becomes "Done".
    static const js::Regex leadingMarker = js::regex(QStringLiteral("^[-*•\\d.\\s]+"));
    return js::trim(leadingMarker.remove(lineBreaks.replace(answer, QStringLiteral(" "))));
}

// The parameters are taken by value because the coroutine still reads them after it has been
// suspended.
QCoro::Task<QString> AIService::generateCompletedTasksOneLineSummary(QList<Todo> tasks, AIConfig config,
                                                                     bool isZh) {
    if (tasks.isEmpty()) co_return buildLocalCompletedOneLineSummary(tasks, isZh);
    QStringList titles;
    for (const auto& t : tasks) {
        const QString title = js::trim(t.title);
        if (!title.isEmpty()) titles << title;
    }
    // Counts tasks with blank titles too, so it can exceed the number of titles listed in the
    // prompt.
    const QString count = QString::number(tasks.size());
    const QString system =
        isZh ? QStringLiteral(
                   "你是一个极简高效的任务总结助手。请严格用【一句话】总结用户已经完成了哪些任务。要求：只输"
                   "出这"
                   "一句话（不超过60个字），严禁换行、严禁使用项目符号或Markdown标题，语气自然精炼。")
             : QStringLiteral(
                   "You are a concise task summary assistant. Summarize what tasks the user has completed "
                   "in strictly ONE single sentence (under 35 words, no line breaks, no bullet points, no "
                   "markdown headers).");
    // Concatenated, not formatted: titles are the user's text and may hold "%1".
    const QString user = isZh ? QStringLiteral("请用一句话总结我已完成的以下 ") + count +
                                    QStringLiteral(" 项任务：") + titles.join(QStringLiteral("；"))
                              : QStringLiteral("Summarize in one sentence the following ") + count +
                                    QStringLiteral(" completed tasks: ") + titles.join(QStringLiteral("; "));
    Json messages = Json::array({Json{{"role", "system"}, {"content", system.toStdString()}},
                                 Json{{"role", "user"}, {"content", user.toStdString()}}});
    // config and messages are not used again and can be moved; tasks must stay intact for the
    // fallback below.
    auto request = completeChat(std::move(config), std::move(messages));
    const QString answer = cleanOneLineAnswer(co_await request);
    co_return answer.isEmpty() ? buildLocalCompletedOneLineSummary(tasks, isZh) : answer;
}

} // namespace kv
