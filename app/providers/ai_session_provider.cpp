#include "providers/ai_session_provider.h"

#include "platform/clock.h"
#include "platform/preference_store.h"
#include "providers/shared_preferences_provider.h"
#include "providers/strings_provider.h"
#include "utils/js_text.h"

#include <QDebug>
#include <algorithm>

namespace kv {

const AISession& AISessionState::activeSession() const {
    for (const AISession& s : sessions)
        if (s.id == activeSessionId) return s;
    return sessions.first();
}

AISessionState AISessionState::copyWith(std::optional<QString> newActiveId,
                                        std::optional<QList<AISession>> newSessions) const {
    AISessionState s = *this;
    if (newActiveId) s.activeSessionId = std::move(*newActiveId);
    if (newSessions) s.sessions = std::move(*newSessions);
    return s;
}

namespace {
const QString kSessionPrefix = QStringLiteral("session_");
} // namespace

AISessionNotifier::AISessionNotifier(ProviderContainer& container)
    : m_prefs(container.read(sharedPreferencesProvider)), m_clock(container.read(clockProvider)) {
    AISessionState initial = load(m_prefs, m_clock.now(), &m_unreadableText);
    if (initial.sessions.isEmpty()) {
        initial.sessions.push_back(newSession({}, std::nullopt));
        initial.activeSessionId = initial.sessions.first().id;
    }
    setState(std::move(initial));
}

AISessionState AISessionNotifier::load(PreferenceStore& prefs, const QDateTime& now,
                                       std::optional<QString>* unreadable) {
    AISessionState out;
    const std::optional<QString> text = prefs.getString(kPrefKey);
    if (!text || text->isEmpty()) return out;
    try {
        const QByteArray utf8 = text->toUtf8();
        const Json list = json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (!list.is_array()) throw JsonFormatError("the stored sessions are not a list");
        out.sessions.reserve(static_cast<qsizetype>(list.size()));
        for (const Json& element : list)
            out.sessions.push_back(AISession::fromJson(element, now));
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AISessionNotifier] Stored sessions cannot be read:" << e.what();
        out.sessions.clear();
        *unreadable = *text;
        return out;
    }
    if (!out.sessions.isEmpty()) out.activeSessionId = out.sessions.first().id;
    return out;
}

AISession AISessionNotifier::newSession(const QList<AISession>& sessions,
                                        std::optional<QString> title) const {
    const QDateTime now = m_clock.now();
    // Two sessions made within one millisecond take the next free one.
    qint64 ms = now.toMSecsSinceEpoch();
    const auto taken = [&sessions](const QString& id) {
        for (const AISession& s : sessions)
            if (s.id == id) return true;
        return false;
    };
    QString id = kSessionPrefix + QString::number(ms);
    while (taken(id))
        id = kSessionPrefix + QString::number(++ms);
    AISession s;
    s.id = id;
    s.title = title.value_or(AISession::kDefaultTitle);
    s.createdAt = now;
    s.updatedAt = now;
    return s;
}

AISession AISessionNotifier::createNewSession(std::optional<QString> title) {
    QList<AISession> sessions = state().sessions;
    AISession created = newSession(sessions, std::move(title));
    sessions.prepend(created);
    setState(state().copyWith(created.id, sessions));
    _saveSessions(sessions);
    return created;
}

void AISessionNotifier::selectSession(const QString& id) {
    for (const AISession& s : state().sessions)
        if (s.id == id) {
            setState(state().copyWith(id));
            return;
        }
}

void AISessionNotifier::deleteSession(const QString& id) {
    QList<AISession> sessions = state().sessions;
    sessions.removeIf([&id](const AISession& s) { return s.id == id; });
    if (sessions.isEmpty()) sessions.push_back(newSession(sessions, std::nullopt));
    QString active = state().activeSessionId;
    if (active == id) active = sessions.first().id;
    setState(state().copyWith(active, sessions));
    _saveSessions(sessions);
}

void AISessionNotifier::renameSession(const QString& id, const QString& title) {
    QList<AISession> sessions = state().sessions;
    const QDateTime now = m_clock.now();
    for (AISession& s : sessions)
        if (s.id == id) s = s.copyWith(now, js::trim(title));
    setState(state().copyWith(std::nullopt, sessions));
    _saveSessions(sessions);
}

void AISessionNotifier::addMessageToActive(const QString& role, const QString& content,
                                           std::optional<QList<AIAttachment>> attachments,
                                           std::optional<QString> thinking) {
    addMessageToSession(state().activeSession().id, role, content, std::move(attachments), std::move(thinking));
}

bool AISessionNotifier::addMessageToSession(const QString& id, const QString& role, const QString& content,
                                            std::optional<QList<AIAttachment>> attachments,
                                            std::optional<QString> thinking) {
    QList<AISession> sessions = state().sessions;
    const auto target = std::find_if(sessions.begin(), sessions.end(), [&](const AISession& s) { return s.id == id; });
    if (target == sessions.end()) return false;
    AIMessage message;
    message.insert(QStringLiteral("role"), role);
    message.insert(QStringLiteral("content"), content);
    if (attachments && !attachments->isEmpty()) {
        Json list = Json::array();
        for (const AIAttachment& a : *attachments)
            list.push_back(a.toJson());
        message.insert(QStringLiteral("attachments"), QString::fromStdString(list.dump()));
    }
    if (thinking && !js::trim(*thinking).isEmpty())
        message.insert(QStringLiteral("thinking"), js::trim(*thinking));

    AISession& s = *target;
    std::optional<QString> title;
    if (s.messages.isEmpty() && role == u"user" && !content.isEmpty()) {
        QString t = js::trim(content).replace(u'\n', u' ');
        if (t.size() > kTitleLength) t = t.left(kTitleLength) + QStringLiteral("...");
        title = t;
    }
    QList<AIMessage> messages = s.messages;
    messages.push_back(std::move(message));
    s = s.copyWith(m_clock.now(), std::move(title), std::move(messages));
    setState(state().copyWith(std::nullopt, sessions));
    _saveSessions(sessions);
    return true;
}

void AISessionNotifier::truncateMessagesFrom(int index) {
    const AISession& active = state().activeSession();
    if (index < 0 || index >= active.messages.size()) return;
    QList<AISession> sessions = state().sessions;
    const QString activeId = active.id;
    for (AISession& s : sessions)
        if (s.id == activeId) {
            s = s.copyWith(m_clock.now(), std::nullopt, s.messages.mid(0, index));
            break;
        }
    setState(state().copyWith(std::nullopt, sessions));
    _saveSessions(sessions);
}

QString AISessionNotifier::encodeSessions(const QList<AISession>& sessions) {
    Json list = Json::array();
    for (const AISession& s : sessions)
        list.push_back(s.toJson());
    return QString::fromStdString(list.dump());
}

void AISessionNotifier::_saveSessions(const QList<AISession>& sessions) {
    if (m_unreadableText) {
        // The text that could not be read stays recoverable: it moves beside the key first.
        qWarning().noquote() << "[AISessionNotifier] Unreadable stored sessions kept under" << kUnreadableKey;
        m_prefs.setString(kUnreadableKey, *m_unreadableText);
        m_unreadableText.reset();
    }
    // Encoded where the file is written, off this thread. Not awaited: a failed write keeps the
    // sessions in memory and the next change writes again.
    m_prefs.setStringWith(kPrefKey, [sessions] { return encodeSessions(sessions); });
}

AICustomPromptsNotifier::AICustomPromptsNotifier(ProviderContainer& container)
    : m_container(container), m_prefs(container.read(sharedPreferencesProvider)) {
    const std::optional<QStringList> stored = m_prefs.getStringList(kPrefKey);
    m_stored = stored && !stored->isEmpty();
    if (m_stored) {
        setState(*stored);
        return;
    }
    setState(defaultPrompts(isZh()));
    // Until a list is stored, the defaults follow the interface language.
    auto& strings = container.read(stringsProvider);
    connect(&strings, &Listenable::changed, this, [this] {
        if (m_stored) return;
        const QStringList defaults = defaultPrompts(isZh());
        if (defaults != state()) setState(defaults);
    });
}

bool AICustomPromptsNotifier::isZh() const {
    return m_container.read(stringsProvider).value().isZh();
}

QStringList AICustomPromptsNotifier::defaultPrompts(bool zh) {
    if (zh)
        return {QStringLiteral("今日待办智能梳理"), QStringLiteral("按推荐重要程度排序"),
                QStringLiteral("生成工作汇报草稿并保存"), QStringLiteral("写一份周报草稿")};
    return {QStringLiteral("Organize today's tasks"), QStringLiteral("Sort tasks by priority"),
            QStringLiteral("Draft work report and save"), QStringLiteral("Draft weekly status update")};
}

QCoro::Task<> AICustomPromptsNotifier::setPrompts(QStringList prompts) {
    const bool zh = isZh();
    QStringList cleaned;
    for (const QString& p : prompts) {
        const QString t = js::trim(p);
        if (!t.isEmpty()) cleaned << t;
    }
    if (cleaned.isEmpty()) cleaned = defaultPrompts(zh);
    m_stored = true;
    setState(cleaned);
    auto write = m_prefs.setStringList(kPrefKey, cleaned);
    co_await write;
}

} // namespace kv
