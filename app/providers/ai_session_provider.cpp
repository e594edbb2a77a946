/*
 * Keeps the chat sessions and the custom prompts, and carries their changes to storage. At start,
 * sessions still held in the preferences are moved to a file beside them, which is then loaded;
 * when there is no such file or the move fails, the preferences stay the store. Each edit copies
 * the session list, changes the copy, publishes it and hands it to `_saveSessions`. In file mode
 * that list waits in `pending` until `writePending` sends it to the storage thread, so that
 * several quick changes share one write. An unreadable store is kept aside before anything
 * replaces it.
 */
#include "providers/ai_session_provider.h"

#include "platform/atomic_write.h"
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "platform/set_aside.h"
#include "platform/worker.h"
#include "providers/shared_preferences_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "utils/js_text.h"
#include "utils/save_chain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace kv {

// Falls back to the first session when no id matches. The list must not be empty; the constructor
// and `deleteSession` see to that by adding a new session.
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

/// The sessions of a stored text (the JSON array); throws when it cannot be read.
QList<AISession> parseSessions(QByteArrayView utf8, const QDateTime& now) {
    // An error in a single element leaves the loop and fails the whole text, unlike in
    // `parseReadableSessions`, which drops just that element.
    const Json list = json::parse(std::string_view(utf8.data(), size_t(utf8.size())));
    if (!list.is_array()) throw JsonFormatError("the stored sessions are not a list");
    QList<AISession> sessions;
    sessions.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& element : list)
        sessions.push_back(AISession::fromJson(element, now));
    return sessions;
}

/// The sessions of a stored text that can be read whole; `incomplete` is set when a session could
/// not (it is left out). Throws when the text is no list at all.
QList<AISession> parseReadableSessions(QByteArrayView utf8, const QDateTime& now, bool* incomplete) {
    const Json list = json::parse(std::string_view(utf8.data(), size_t(utf8.size())));
    if (!list.is_array()) throw JsonFormatError("the stored sessions are not a list");
    QList<AISession> sessions;
    sessions.reserve(static_cast<qsizetype>(list.size()));
    for (const Json& element : list) {
        // The try stands inside the loop so that one bad session does not cost the ones after it.
        try {
            sessions.push_back(AISession::fromJson(element, now));
        } catch (const std::exception& e) {
            qWarning().noquote() << "[AISessionNotifier] A stored session cannot be read:" << e.what();
            *incomplete = true;
        }
    }
    return sessions;
}

// No value means the text could not be read; an empty list means it was read and holds no session.
// Callers treat the two differently.
std::optional<QList<AISession>> tryParseSessions(QByteArrayView utf8, const QDateTime& now) {
    try {
        return parseSessions(utf8, now);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AISessionNotifier] Stored sessions cannot be read:" << e.what();
        return std::nullopt;
    }
}

/// Every session of both lists by its id; of two with one id the later updated (the first list's
/// on a tie). Newest created first, as the list is kept.
QList<AISession> mergeSessions(QList<AISession> first, const QList<AISession>& second) {
    for (const AISession& s : second) {
        // If both lists hold session A, updated at 10:00 in the first and 10:05 in the second, the
        // second's copy takes its place; with equal times the first's copy stays.
        const auto same =
            std::find_if(first.begin(), first.end(), [&](const AISession& f) { return f.id == s.id; });
        if (same == first.end())
            first.push_back(s);
        else if (s.updatedAt > same->updatedAt)
            *same = s;
    }
    // Stable, so sessions created at the same moment keep their merged order, those of the first
    // list ahead of the added ones.
    std::stable_sort(first.begin(), first.end(),
                     [](const AISession& a, const AISession& b) { return a.createdAt > b.createdAt; });
    return first;
}

// Works on its arguments alone, which lets the storage thread run it as well as the constructor
// and the destructor.
AtomicWriteResult writeSessionsFile(const QString& path, const QList<AISession>& sessions) {
    const QByteArray bytes = AISessionNotifier::encodeSessions(sessions).toUtf8();
    return writeFileAtomically(path, bytes);
}

} // namespace

// The state of file mode. While `m_file` is null, the sessions live in the preferences instead.
struct AISessionNotifier::SessionsFile {
    QString path;
    SaveChain chain;
    /// The newest list not yet handed to a write.
    std::optional<QList<AISession>> pending;
    // True from the moment a write is queued until `writePending` starts; changes in between just
    // replace `pending`.
    bool writeQueued = false;
    // Kept here so that the destructor can wait for a write that is still running.
    WorkerFuture<AtomicWriteResult> inFlight;
    /// Why nothing may be written (an unreadable file stayed in the way); empty when writes may go.
    QString blocked;

    SessionsFile(QString p, SaveChains* chains) : path(std::move(p)), chain(chains) {}
};

// The move has to come before the load, so that `loadFile` already sees the sessions that came
// from the preferences. A failed move leaves `m_file` null, and with that both loading and saving
// stay with the preferences.
AISessionNotifier::AISessionNotifier(ProviderContainer& container)
    : m_prefs(container.read(sharedPreferencesProvider)), m_clock(container.read(clockProvider)),
      m_alerts(container.read(storageAlertsProvider)) {
    AISessionState initial;
    if (const QString path = sessionsFilePath(m_prefs);
        !path.isEmpty() && moveOutOfPreferences(m_prefs, m_clock.now())) {
        // Set before `loadFile`, which takes the path from it and records there whether writing is
        // blocked.
        m_file = std::make_unique<SessionsFile>(path, &container.read(saveChainsProvider));
        initial = loadFile(m_clock.now());
    } else {
        initial = load(m_prefs, m_clock.now(), &m_unreadableText);
    }
    // `activeSession` needs at least one session. This one is not saved here; it reaches the store
    // with the first change.
    if (initial.sessions.isEmpty()) {
        initial.sessions.push_back(newSession({}, std::nullopt));
        initial.activeSessionId = initial.sessions.first().id;
    }
    setState(std::move(initial));
}

AISessionNotifier::~AISessionNotifier() {
    if (!m_file) return;
    // Waits first: an older write finishing after the one below would put an older list over the
    // newer.
    m_file->inFlight.waitForFinished();
    // Something is pending here when a change had not been handed to a write yet or when an
    // earlier write failed.
    if (m_file->pending && m_file->blocked.isEmpty()) {
        const AtomicWriteResult written = writeSessionsFile(m_file->path, *m_file->pending);
        if (!written.ok())
            qWarning().noquote() << "[AISessionNotifier] Sessions not written:" << written.reason;
    }
}

// An empty answer means the preferences have no file of their own, so there is no folder to put
// the sessions in.
QString AISessionNotifier::sessionsFilePath(const PreferenceStore& prefs) {
    if (prefs.filePath().isEmpty()) return {};
    return QFileInfo(prefs.filePath()).absoluteDir().filePath(kFileName);
}

// Answers whether the sessions file may be used from now on. The key leaves the preferences only
// after the file holds its sessions; if the program ends in between, the next start finds both and
// merges them by id, so no session is doubled.
bool AISessionNotifier::moveOutOfPreferences(PreferenceStore& prefs, const QDateTime& now) {
    const QString path = sessionsFilePath(prefs);
    const std::optional<QString> text = prefs.getString(kPrefKey);
    if (path.isEmpty()) return !text.has_value();
    if (!text) return true;
    const QByteArray bytes = text->toUtf8();
    // An empty text counts as an empty history; parsing it as JSON would fail and send it to the
    // unreadable branch.
    const std::optional<QList<AISession>> fromPrefs =
        bytes.isEmpty() ? std::optional<QList<AISession>>(QList<AISession>()) : tryParseSessions(bytes, now);
    if (!fromPrefs) {
        // Kept as the preferences always kept a text they could not read.
        qWarning().noquote() << "[AISessionNotifier] Unreadable stored sessions kept under" << kUnreadableKey;
        // Copied under the other key before the original goes. The file can then be used, as
        // nothing is left to move.
        prefs.setString(kUnreadableKey, *text);
        prefs.remove(kPrefKey);
        return true;
    }
    // What the file must hold; none when it holds it already.
    std::optional<QByteArray> toWrite;
    if (!fromPrefs->isEmpty()) toWrite = bytes;
    QFile existing(path);
    if (existing.exists()) {
        // A file that exists but cannot be opened may hold sessions, so it is left alone and the
        // preferences stay in use.
        if (!existing.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "[AISessionNotifier] Cannot read" << path << existing.errorString();
            return false;
        }
        const QByteArray onDisk = existing.readAll();
        existing.close();
        if (const auto fromFile = tryParseSessions(onDisk, now)) {
            // Equal bytes mean an earlier start wrote the file but did not get to remove the key;
            // an empty list from the preferences has nothing to add. In both cases the file stays
            // as it is and only the key goes.
            if (onDisk == bytes || fromPrefs->isEmpty())
                toWrite.reset();
            else
                toWrite = encodeSessions(mergeSessions(*fromFile, *fromPrefs)).toUtf8();
        } else {
            // Never written over: the file that cannot be read is moved aside first.
            const SetAsideResult aside = setAsideFile(path);
            if (!aside.ok()) return false;
            // `toWrite` still holds the text from the preferences, if it had sessions, and that
            // becomes the new file.
            qWarning().noquote() << "[AISessionNotifier] Unreadable sessions file kept as" << aside.path;
        }
    }
    if (toWrite) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const AtomicWriteResult written = writeFileAtomically(path, *toWrite);
        if (!written.ok()) {
            qWarning().noquote() << "[AISessionNotifier] Sessions stay in the preferences:" << written.reason;
            return false;
        }
    }
    prefs.remove(kPrefKey);
    return true;
}

// Ends in one of three ways: the whole list, the part that could be read, or nothing. In the last
// two the old file is kept aside or, when that fails, writing is blocked.
AISessionState AISessionNotifier::loadFile(const QDateTime& now) {
    AISessionState out;
    const QFileInfo info(m_file->path);
    // `exists` is false for a link whose target is missing. Such a link is not taken for a first
    // start: opening it fails below and it is set aside.
    if (!info.exists() && !info.isSymLink()) return out;
    std::optional<QList<AISession>> sessions;
    // A session that cannot be read whole: the file is set aside as it is, with that session in it,
    // and the sessions that can be read become the live file at once.
    bool incomplete = false;
    QFile f(m_file->path);
    // Here and in the other failing branches `sessions` stays without a value, which leads to
    // setting aside whatever stands at the path.
    if (info.isDir()) {
        qWarning().noquote() << "[AISessionNotifier] A folder stands in the place of" << m_file->path;
    } else if (info.size() > kMaxFileBytes) {
        // Not a history this program wrote: never read whole into memory at start.
        qWarning().noquote() << "[AISessionNotifier]" << m_file->path << "is larger than" << kMaxFileBytes
                             << "bytes";
    } else if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        f.close();
        // A file of no bytes is an empty history, not a damaged one, so it is not set aside.
        if (bytes.isEmpty()) return out;
        try {
            sessions = parseReadableSessions(bytes, now, &incomplete);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[AISessionNotifier] Stored sessions cannot be read:" << e.what();
        }
    } else {
        qWarning().noquote() << "[AISessionNotifier] Cannot read" << m_file->path << f.errorString();
    }
    // Read whole, so the file needs no write. The list is kept newest first, which makes the
    // newest session the active one.
    if (sessions && !incomplete) {
        out.sessions = std::move(*sessions);
        if (!out.sessions.isEmpty()) out.activeSessionId = out.sessions.first().id;
        return out;
    }
    // Never written over: kept aside first, or no write at all. When some sessions can be read, the
    // file is kept aside and stays in place until they replace it, so that a kill in between
    // loses nothing: the next start finds it again.
    const bool writeBack = sessions && !sessions->isEmpty();
    // With one bad session out of three, the file is kept aside and the other two are written
    // back. With three bad ones the list is empty, so the file is moved away and the constructor
    // adds a new session.
    const SetAsideResult aside = writeBack ? keepAside(m_file->path) : setAsideFileOrFolder(m_file->path);
    if (!aside.ok()) {
        // From now on `writePending` and the destructor write nothing; sessions that could be read
        // are still shown, and changes live in memory.
        m_file->blocked = aside.error;
        m_alerts.storeNotSaved(kFileName, FileFailure::Kind::notSetAside);
        m_alerts.reportSaveFailed(kFileName, aside.error, FileFailure::Kind::notSetAside);
    } else if (aside.moved) {
        m_alerts.reportSetAside(kFileName, aside.path);
    }
    if (!sessions) return out;
    out.sessions = std::move(*sessions);
    if (!out.sessions.isEmpty()) out.activeSessionId = out.sessions.first().id;
    if (!writeBack || !m_file->blocked.isEmpty()) return out;
    // What could be read is the live file before anything else happens, so that the next start
    // (after a quit or a kill) shows what the person sees now, and not an empty history.
    const AtomicWriteResult written = writeSessionsFile(m_file->path, out.sessions);
    if (!written.ok()) {
        qWarning().noquote() << "[AISessionNotifier] Readable sessions not written back:" << written.reason;
        // Written again with the next change, or when the sessions go at quit.
        m_file->pending = out.sessions;
        m_alerts.storeNotSaved(kFileName, FileFailure::writeKind(written));
        m_alerts.reportSaveFailed(kFileName, written.reason, FileFailure::writeKind(written));
    }
    return out;
}

// Used when the preferences are the store. A text that cannot be read is handed out through
// `unreadable` and stays under its key until `_saveSessions` is about to replace it.
AISessionState AISessionNotifier::load(PreferenceStore& prefs, const QDateTime& now,
                                       std::optional<QString>* unreadable) {
    AISessionState out;
    const std::optional<QString> text = prefs.getString(kPrefKey);
    if (!text || text->isEmpty()) return out;
    std::optional<QList<AISession>> sessions = tryParseSessions(text->toUtf8(), now);
    if (!sessions) {
        *unreadable = *text;
        return out;
    }
    out.sessions = std::move(*sessions);
    if (!out.sessions.isEmpty()) out.activeSessionId = out.sessions.first().id;
    return out;
}

// Builds a session without adding or publishing it; `sessions` is there just to keep the id
// unique.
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
    // If "session_1000" is taken the id becomes "session_1001", while both times keep the clock's
    // real value.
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
    // Put in front to keep the list newest first, which the choice of the active session at the
    // next start depends on.
    sessions.prepend(created);
    setState(state().copyWith(created.id, sessions));
    _saveSessions(sessions);
    return created;
}

// An unknown id changes nothing. There is no save because the stored form holds the sessions but
// not which of them is active.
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
    // Deleting the last session puts a fresh one in its place, so that the list is never published
    // empty.
    if (sessions.isEmpty()) sessions.push_back(newSession(sessions, std::nullopt));
    QString active = state().activeSessionId;
    // The active session changes only when it was the one deleted; then the first remaining one
    // takes over.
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

// Goes by id rather than by the active session, so an answer can still reach its conversation
// after the person has switched to another. False means that the session no longer exists and
// nothing was published or saved.
bool AISessionNotifier::addMessageToSession(const QString& id, const QString& role, const QString& content,
                                            std::optional<QList<AIAttachment>> attachments,
                                            std::optional<QString> thinking, std::optional<QString> undo) {
    QList<AISession> sessions = state().sessions;
    const auto target = std::find_if(sessions.begin(), sessions.end(), [&](const AISession& s) { return s.id == id; });
    if (target == sessions.end()) return false;
    AIMessage message;
    message.insert(QStringLiteral("role"), role);
    message.insert(QStringLiteral("content"), content);
    if (attachments && !attachments->isEmpty()) {
        // A message holds pairs of texts, so the attachments go in as one value: the JSON text of
        // their array.
        Json list = Json::array();
        for (const AIAttachment& a : *attachments)
            list.push_back(a.toJson());
        message.insert(QStringLiteral("attachments"), QString::fromStdString(list.dump()));
    }
    if (thinking && !js::trim(*thinking).isEmpty())
        message.insert(QStringLiteral("thinking"), js::trim(*thinking));
    if (undo && !undo->isEmpty()) message.insert(QStringLiteral("undo"), *undo);

    AISession& s = *target;
    std::optional<QString> title;
    // The first message names the session when it comes from the user. Line breaks become blanks;
    // a text of exactly `kTitleLength` characters stays whole, and one character more is cut to
    // that length with "..." added.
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

// Takes one value out of a stored message, such as its undo entry. The session's update time stays
// as it is, since the entries are edited directly and not through `copyWith`.
void AISessionNotifier::removeMessageValue(const QString& id, int index, const QString& key) {
    QList<AISession> sessions = state().sessions;
    for (AISession& s : sessions) {
        if (s.id != id) continue;
        if (index < 0 || index >= s.messages.size()) return;
        QList<std::pair<QString, QString>>& entries = s.messages[index].entries;
        const auto kept =
            std::remove_if(entries.begin(), entries.end(),
                           [&key](const std::pair<QString, QString>& e) { return e.first == key; });
        // The key was not there: without a change there is nothing to publish or write.
        if (kept == entries.end()) return;
        entries.erase(kept, entries.end());
        setState(state().copyWith(std::nullopt, sessions));
        _saveSessions(sessions);
        return;
    }
}

void AISessionNotifier::truncateMessagesFrom(int index) {
    const AISession& active = state().activeSession();
    // With five messages, index 2 keeps messages 0 and 1, and index 0 empties the session; 5 is
    // refused because no message stands there.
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

// Every call hands over the full list, so a newer one can simply replace an older one still
// waiting. Three changes before the queued write starts lead to one write, holding the third list.
void AISessionNotifier::_saveSessions(const QList<AISession>& sessions) {
    if (m_file) {
        m_file->pending = sessions;
        if (m_file->writeQueued) return;
        m_file->writeQueued = true;
        m_file->chain.enqueue([this] { return writePending(); }, kFileName);
        return;
    }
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

// Run by the save chain. It takes the newest list, writes it on the storage thread and reports the
// outcome back on the notifier.
QCoro::Task<> AISessionNotifier::writePending() {
    const QPointer<AISessionNotifier> self(this);
    // Cleared before the list is taken, so that a change arriving while this write runs queues
    // another one and is not left waiting.
    m_file->writeQueued = false;
    if (!m_file->pending) co_return;
    QList<AISession> sessions = std::move(*m_file->pending);
    m_file->pending.reset();
    // The file that could not be set aside must not be overwritten; the sessions remain in memory
    // and the person is told.
    if (!m_file->blocked.isEmpty()) {
        m_alerts.reportSaveFailed(kFileName, m_file->blocked, FileFailure::Kind::notSetAside);
        co_return;
    }
    // Encoded and written on the storage thread: a long history never holds up the window.
    m_file->inFlight = startOnWorker(
        [path = m_file->path, sessions] { return writeSessionsFile(path, sessions); }, storageThread());
    auto outcome = awaitWorker(m_file->inFlight);
    const AtomicWriteResult written = co_await outcome;
    // The notifier may have been destroyed while this was suspended, and `m_file` with it.
    if (!self) co_return;
    if (written.ok()) {
        m_alerts.storeSaved(kFileName);
        co_return;
    }
    // The failed list goes back to `pending` unless a newer one has arrived meanwhile; putting it
    // over that one would lose the later change.
    qWarning().noquote() << "[AISessionNotifier] Sessions not written:" << written.reason;
    m_alerts.storeNotSaved(kFileName, FileFailure::writeKind(written));
    // Written again with the next change, or when the sessions go at quit.
    if (!m_file->pending) m_file->pending = std::move(sessions);
    m_alerts.reportSaveFailed(kFileName, written.reason, FileFailure::writeKind(written));
}

// `m_stored` tells the person's own prompts from the defaults. A stored, non-empty list is shown
// as it is and no language listener is set up.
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
        // Checked at each language change because `setPrompts` may have stored a list since the
        // connection was made.
        if (m_stored) return;
        const QStringList defaults = defaultPrompts(isZh());
        // Other changes of the strings that leave the defaults the same do not notify the
        // listeners again.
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

// Blank prompts are dropped and the others trimmed: "  " and " a " become just "a".
QCoro::Task<> AICustomPromptsNotifier::setPrompts(QStringList prompts) {
    const bool zh = isZh();
    QStringList cleaned;
    for (const QString& p : prompts) {
        const QString t = js::trim(p);
        if (!t.isEmpty()) cleaned << t;
    }
    // When nothing is left, the defaults of the present language are stored as the person's list,
    // and from then on they no longer follow the language.
    if (cleaned.isEmpty()) cleaned = defaultPrompts(zh);
    // Set before publishing and writing, so that a language change during the write cannot put the
    // defaults back.
    m_stored = true;
    setState(cleaned);
    auto write = m_prefs.setStringList(kPrefKey, cleaned);
    co_await write;
}

} // namespace kv
