#include "ai_service.h"

#include "models/json_fields.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace kv {

AIService& AIService::instance() {
    static AIService service;
    return service;
}

QNetworkAccessManager& AIService::network() {
    if (!m_network) m_network = new QNetworkAccessManager(); // lives as long as the process
    return *m_network;
}

QString AIService::buildLocalCompletedOneLineSummary(const QList<Todo>& tasks, bool isZh) {
    if (tasks.isEmpty())
        return isZh ? QStringLiteral("暂无已完成任务。") : QStringLiteral("No completed tasks yet.");
    QStringList titles;
    for (const auto& t : tasks) {
        const QString title = js::trim(t.title);
        if (!title.isEmpty()) titles << title;
    }
    const auto k = titles.size();
    if (k == 0)
        return isZh ? QStringLiteral("已完成 %1 项任务。").arg(tasks.size())
                    : QStringLiteral("Completed %1 tasks.").arg(tasks.size());
    if (k == 1)
        return isZh ? QStringLiteral("已完成「%1」这 1 项任务。").arg(titles.front())
                    : QStringLiteral("Completed 1 task: \"%1\".").arg(titles.front());
    QStringList quoted;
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

QString AIService::chatCompletionsUrl(const QString& baseUrl) {
    QString base = baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.endsWith(QLatin1String("/chat/completions"))) return base;
    if (base.endsWith(QLatin1String("/v1"))) return base + QStringLiteral("/chat/completions");
    return base + QStringLiteral("/v1/chat/completions");
}

QString AIService::cleanOneLineAnswer(const QString& answer) {
    static const js::Regex lineBreaks = js::regex(QStringLiteral("[\\r\\n]+"));
    static const js::Regex leadingMarker = js::regex(QStringLiteral("^[-*•\\d.\\s]+"));
    return js::trim(leadingMarker.remove(lineBreaks.replace(answer, QStringLiteral(" "))));
}

namespace {

QNetworkRequest chatRequest(const AIConfig& config) {
    QNetworkRequest request(QUrl(AIService::chatCompletionsUrl(config.baseUrl)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!config.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + config.apiKey.toUtf8());
    request.setTransferTimeout(AIService::kTimeoutMs);
    return request;
}

QByteArray chatBody(const QList<Todo>& tasks, const AIConfig& config, bool isZh) {
    QStringList titles;
    for (const auto& t : tasks)
        titles << t.title;
    const QString system =
        isZh ? QStringLiteral("你是任务总结助手。请只用一句中文总结用户已完成的任务，不超过60个字；不要换行，"
                              "不要使用列表符号或标题。")
             : QStringLiteral(
                   "You summarize completed tasks. Reply with exactly one English sentence under 35 words; "
                   "no line breaks, no bullet points, no headings.");
    const QString user =
        isZh ? QStringLiteral("请用一句话总结我已完成的以下 %1 项任务：%2")
                   .arg(tasks.size())
                   .arg(titles.join(QStringLiteral("；")))
             : QStringLiteral("Summarize in one sentence the following %1 completed tasks: %2")
                   .arg(tasks.size())
                   .arg(titles.join(QStringLiteral("; ")));
    Json body = Json::object();
    body["model"] = config.model.toStdString();
    body["messages"] = Json::array({Json{{"role", "system"}, {"content", system.toStdString()}},
                                    Json{{"role", "user"}, {"content", user.toStdString()}}});
    body["temperature"] = config.temperature;
    body["stream"] = false;
    return QByteArray::fromStdString(body.dump());
}

QString answerOf(const QByteArray& payload) {
    const Json reply = Json::parse(payload.toStdString(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) throw AIRequestError("AI response is not JSON");
    const auto choices = reply.find("choices");
    if (choices == reply.end() || !choices->is_array() || choices->empty()) return {};
    const Json& first = (*choices)[0];
    if (!first.is_object()) return {};
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return QString::fromStdString(content->get<std::string>());
}

} // namespace

QCoro::Task<QString> AIService::generateCompletedTasksOneLineSummary(QList<Todo> tasks, AIConfig config,
                                                                     bool isZh) {
    if (tasks.isEmpty()) co_return buildLocalCompletedOneLineSummary(tasks, isZh);
    if (!config.isConfigured()) throw AIRequestError("AI endpoint is not configured");

    const QNetworkRequest request = chatRequest(config);
    const QByteArray body = chatBody(tasks, config, isZh);
    std::unique_ptr<QNetworkReply> reply(network().post(request, body));
    QNetworkReply* pending = reply.get(); // the transfer time-out ends a stalled request
    co_await pending;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        const QString reason = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
        throw AIRequestError(QStringLiteral("AI request failed: %1").arg(reason).toStdString());
    }
    const QString answer = cleanOneLineAnswer(answerOf(reply->readAll()));
    co_return answer.isEmpty() ? buildLocalCompletedOneLineSummary(tasks, isZh) : answer;
}

} // namespace kv
