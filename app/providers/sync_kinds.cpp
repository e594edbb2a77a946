// The five data kinds of SyncNotifier: pull, merge, push.

#include "core/app_strings.h"
#include "core/slot_manager.h"
#include "models/json_parse.h"
#include "models/todo.h"
#include "models/todo_list_model.h"
#include "platform/async.h"
#include "platform/worker.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/sync_notifier_impl.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/markdown_asset_sync_service.h"
#include "utils/crypto_utils.h"

#include <QDebug>
#include <QHash>
#include <QSet>

namespace kv {

namespace {

QString exceptionText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Accepts a number written with a decimal point as well: 1700.0 gives 1700, and 12.9 is cut to 12.
// A missing member or a value that is not a number gives none, which the callers read as "no
// stamp" or turn into 0.
std::optional<qint64> integerMember(const Json& obj, const char* key) {
    const Json* v = json::find(obj, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return qint64(v->get<double>());
}

/// A pulled record as read from a 200 answer.
template <class R> struct PulledRecord {
    // Taken from the record itself, outside the sealed payload, so it is known even when the
    // payload does not open.
    std::optional<qint64> updatedAt;
    bool hasPayload = false;   ///< the record holds a payload text
    bool emptyPayload = false; ///< ... and that text is empty
    std::optional<R> data;     ///< the opened snapshot; none when it did not open
};

/// Reads a 200 answer on a worker: its "updatedAt", and its payload opened and handed as UTF-8 to
/// `decode` there. A body that is not a JSON object, or a payload that is not a text, is an error
/// of the server. A pulled snapshot runs to megabytes: the body, the sealed text and the plaintext
/// are each released as soon as the next one is made, and none of them reaches the calling thread.
template <class R, class F>
QCoro::Task<PulledRecord<R>> openRecord(QByteArray body, QByteArray key, F decode) {
    // The lambda is mutable because it gives up its own body halfway through. Body and key are
    // moved in, so the job depends on nothing in the caller's frame.
    auto job = runOnWorker([body = std::move(body), key = std::move(key), decode]() mutable {
        try {
            PulledRecord<R> out;
            std::string sealed;
            {
                Json obj = json::parse(std::string_view(body.constData(), size_t(body.size())));
                body = QByteArray();
                if (!obj.is_object()) throw std::runtime_error("the server's answer is not a JSON object");
                out.updatedAt = integerMember(obj, "updatedAt");
                // contains is asked first because operator[] on a missing key would insert a null
                // member. A missing or null payload returns with hasPayload false: callers take it
                // as a record that holds nothing, not as one that failed to open.
                Json* payload = obj.contains("payload") ? &obj["payload"] : nullptr;
                if (!payload || payload->is_null()) return out;
                if (!payload->is_string()) throw std::runtime_error("the payload is not a text");
                out.hasPayload = true;
                sealed = std::move(payload->get_ref<std::string&>());
            }
            // An empty text is told apart from a missing one. The decoration's sync treats it as
            // no decoration, while the tasks, lists and notes find no data behind a present
            // payload and report that it did not open.
            out.emptyPayload = sealed.empty();
            if (out.emptyPayload) return out;
            std::optional<QByteArray> plain =
                CryptoUtils::decryptUtf8Sync(QByteArrayView(sealed.data(), qsizetype(sealed.size())), key);
            std::string().swap(sealed);
            // A failed decryption is not thrown here. The record goes back without data, and the
            // caller, which has the texts in the person's language, words the failure.
            if (!plain || plain->isEmpty()) return out;
            // What decode throws leaves as SyncRecordUnreadable, like a malformed body. So a
            // payload that opened but makes no sense stays distinct from one that did not open.
            out.data.emplace(decode(std::string_view(plain->constData(), size_t(plain->size()))));
            return out;
        } catch (const std::exception& e) {
            // One exception type for the parse errors, the refused shapes and the decoder's errors
            // lets syncTodos and syncLists pass it on instead of reporting a pull that stopped.
            throw SyncRecordUnreadable(e.what());
        }
    });
    co_return co_await job;
}

/// Merge of a pulled list into the local one by id (tasks and lists): a local tombstone the
/// cloud lacks is dropped; a cloud item replaces a local one only when strictly newer; a cloud
/// item unknown here is added unless deleted or skipped. A tombstone `keepTombstone` names is
/// kept and added like a live item.
template <class T>
QList<T> mergeById(const QList<T>& local, const QList<T>& cloud, const QSet<QString>& skipped, bool* changed,
                   const std::function<bool(const T&)>& keepTombstone = {}) {
    // Collected first because the pass over the local items has to know whether the cloud has
    // heard of a tombstone before deciding to keep it.
    QSet<QString> cloudIds;
    cloudIds.reserve(cloud.size());
    for (const T& item : cloud)
        cloudIds.insert(item.id);
    QList<T> merged;
    merged.reserve(local.size() + cloud.size());
    // Maps an id to its position in merged. A replacement thus happens in place and keeps the
    // local order, while items known only to the cloud go to the end.
    QHash<QString, qsizetype> index;
    index.reserve(local.size() + cloud.size());
    for (const T& item : local) {
        // With no cloud copy left to delete, a tombstone has served its purpose. If the cloud
        // still holds the item, the tombstone stays and competes by its stamp below; dropping it
        // would let the cloud's live copy come back as a new item.
        if (item.isDeleted && !cloudIds.contains(item.id) && !(keepTombstone && keepTombstone(item))) {
            *changed = true;
            continue;
        }
        index.insert(item.id, merged.size());
        merged.append(item);
    }
    for (const T& item : cloud) {
        // Skipped ids are passed over before the lookup, so the cloud copy neither adds the item
        // nor updates a local one. syncLists uses this for lists that were hard-deleted here.
        if (skipped.contains(item.id)) continue;
        const auto at = index.constFind(item.id);
        if (at != index.cend()) {
            // On equal stamps the local item stays: local 100 against cloud 100 changes nothing,
            // cloud 101 replaces it. The same comparison serves deletions, so a newer cloud
            // tombstone deletes the local item and a newer live copy revives a deleted one.
            if (merged[*at].updatedAt < item.updatedAt) {
                merged[*at] = item;
                *changed = true;
            }
        } else if (!item.isDeleted || (keepTombstone && keepTombstone(item))) {
            // Indexing the added item matters when the cloud list repeats an id: the second entry
            // is then compared by stamp instead of being appended as a duplicate.
            index.insert(item.id, merged.size());
            merged.append(item);
            *changed = true;
        }
    }
    return merged;
}

/// Whether `local` holds an item `cloud` lacks or holds otherwise (by content, order ignored).
/// After a merge a differing item is this device's newer one.
template <class T> bool holdsWhatCloudLacks(const QList<T>& local, const QList<T>& cloud) {
    // The map points into cloud rather than copying its items, so cloud must not change while it
    // is in use. If an id occurs twice, the last entry counts.
    QHash<QString, const T*> byId;
    byId.reserve(cloud.size());
    for (const T& item : cloud)
        byId.insert(item.id, &item);
    for (const T& item : local) {
        const auto it = byId.constFind(item.id);
        // Whole JSON forms are compared, so a differing field counts even when the stamps are
        // equal. The check looks from the local side alone: an item that just the cloud holds does
        // not make it true, and an empty local list gives false.
        if (it == byId.cend() || (*it)->toJson() != item.toJson()) return true;
    }
    return false;
}

/// The texts of the deletions among `notes`, by id: what a record of notes holds of the recycle
/// bin's words.
QHash<QString, QByteArray> deletedNoteDigests(const QList<MarkdownNote>& notes) {
    // Digests are kept, not the words themselves. Live notes and deletions with empty content are
    // left out, so an id in the result means the record held words for that deleted note.
    QHash<QString, QByteArray> out;
    for (const MarkdownNote& n : notes)
        if (n.isDeleted && !n.content.isEmpty()) out.insert(n.id, NoteSyncBase::digest(n.content));
    return out;
}

// Ids whose stored enabled flag is passed over when syncConfig reports the plugin list; they are
// reported as enabled. The list is built at the first call and shared afterwards.
const QStringList& coreComponentIds() {
    static const QStringList ids{
        QStringLiteral("core.system_list"),        QStringLiteral("core.system_nav"),
        QStringLiteral("core.dashboard"),          QStringLiteral("core.markdown_workspace"),
        QStringLiteral("core.markdown_nav"),       QStringLiteral("core.ai_chat_workspace"),
        QStringLiteral("core.settings_workspace"), QStringLiteral("core.ai_history")};
    return ids;
}

} // namespace

// Works synchronously on a view, so the text has to outlive the call. The callers run it inside a
// worker job, which keeps the encryption of a large snapshot off their own thread.
QByteArray sealSnapshot(std::string_view utf8, const QByteArray& key) {
    return CryptoUtils::encryptUtf8Sync(QByteArrayView(utf8.data(), qsizetype(utf8.size())), key);
}

// Joins the request body from bytes, so no document tree is built around a large payload. The
// server's answer is returned whatever its status, and the caller has to check it. The stamp is
// the caller's choice too: syncDecor passes the decoration's own, the other kinds the time of the
// push.
QCoro::Task<SyncHttpAnswer> SyncNotifier::Impl::pushSnapshot(SyncNotifier* q, QString kind, QString email,
                                                             QByteArray payload, qint64 updatedAt) {
    // The payload is "gcm:" and Base64: nothing in it needs escaping.
    QByteArray body;
    // The 64 spare bytes cover the rest: 36 for the fixed parts, 2 for the quotes round the
    // address and 13 for a stamp in milliseconds make 51. An address that needs escapes may at
    // worst cost a reallocation.
    body.reserve(payload.size() + email.size() + 64);
    body += "{\"email\":";
    // The address goes through a JSON dump, which adds the quotes and escapes what would otherwise
    // break the hand-made body.
    body += QByteArray::fromStdString(Json(json::toStd(email)).dump());
    body += ",\"payload\":\"";
    body += payload;
    body += "\",\"updatedAt\":";
    body += QByteArray::number(updatedAt);
    body += '}';
    // Released before sending, so this coroutine does not hold a second copy of the payload for as
    // long as the request takes.
    payload.clear();
    return send(q, "POST", QStringLiteral("/api/sync/") + kind, std::move(body));
}

// Both plugin names lead to syncConfig, because it handles the configuration record and the plugin
// list in one go. An unknown kind comes back as a failed result, not as an exception.
QCoro::Task<SyncResult> SyncNotifier::Impl::syncKind(SyncNotifier* q, QString kind, E2eeCredentials c,
                                                     bool pullOnly) {
    if (kind == QLatin1String("plugins_config") || kind == QLatin1String("installed_plugins"))
        return syncConfig(q, std::move(c), pullOnly);
    if (kind == QLatin1String("todos")) return syncTodos(q, std::move(c), pullOnly);
    if (kind == QLatin1String("todolists")) return syncLists(q, std::move(c), pullOnly);
    if (kind == QLatin1String("markdown")) return syncNotes(q, std::move(c), pullOnly);
    if (kind == QLatin1String("markdown_home_decor")) return syncDecor(q, std::move(c), pullOnly);
    // The text is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // whereas a capture would belong to the temporary lambda, which is gone once this statement
    // ends.
    return [](QString unknown) -> QCoro::Task<SyncResult> {
        co_return SyncResult{false, unknown};
    }(q->d->strings().syncUnknownKind());
}

// ---------------------------------------------------------------------------------------------
// Tasks

QCoro::Task<CloudDataResult<Todo>> SyncNotifier::fetchCloudTodos(QString email, QString passcode,
                                                                 std::optional<QString> salt) {
    // Three outcomes are kept apart: a 404 returns with exists false, a record without a payload
    // returns with exists true and no tasks, and a payload that does not open throws
    // SyncDecryptionException. The distinction matters later, since a missing record makes
    // syncTodos treat what is here as lacking on the server.
    const AppStrings t = d->strings();
    try {
        auto get = Impl::getJson(this, QStringLiteral("/api/sync/todos") + Impl::emailQuery(email));
        SyncHttpAnswer answer = co_await get;
        CloudDataResult<Todo> result;
        if (answer.status == 404) co_return result;
        if (answer.status != 200) {
            // The body is cut to 500 bytes so that a long error page does not fill the log. The
            // exception below carries just the kind and the status.
            qWarning().noquote() << "The server answered the pull of todos with" << answer.status << ":"
                                 << QString::fromUtf8(answer.body.left(500));
            throw std::runtime_error(
                t.syncFetchRefused(QStringLiteral("todos"), answer.status).toStdString());
        }
        auto open = openRecord<QList<Todo>>(std::move(answer.body), CryptoUtils::deriveKey(passcode, salt),
                                            [](std::string_view text) { return Todo::decodeList(text); });
        PulledRecord<QList<Todo>> record = co_await open;
        result.exists = true;
        result.updatedAt = record.updatedAt;
        if (!record.hasPayload) co_return result;
        // Reached for an empty payload text as well, since openRecord leaves data unset in both
        // cases.
        if (!record.data)
            throw SyncDecryptionException(t.syncDecryptionFailed(QStringLiteral("todos")).toStdString());
        result.data = std::move(*record.data);
        co_return result;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error fetching cloud todos: " + exceptionText(e);
        // The bare throw keeps the exception's type. syncTodos depends on it to tell a payload
        // that did not open and an unreadable record from a failed pull.
        throw;
    }
}

// Loads the stores, pulls the server's tasks, merges them by id, stores a changed result and then
// pushes the whole list if sendsAfterPull agrees. The accepted marks are set at the end from what
// the server holds by then: the pulled tasks, or the sent ones after a 200.
QCoro::Task<SyncResult> SyncNotifier::Impl::syncTodos(SyncNotifier* q, E2eeCredentials c, bool pullOnly) {
    // Copied out of q because q may be gone after a wait; the copy can still be read then. Code
    // added after a co_await has to check it before touching q or a notifier.
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    TodoNotifier& todos = q->d->ref.read(todoProvider);
    auto load = todos.ensureLoaded();
    co_await load;
    // The lists must be loaded too, though they are not sent here: the merge asks which of them
    // are deleted, and with an unloaded store it would drop or ignore binned tasks it should keep.
    TodoListNotifier& lists = q->d->ref.read(todoListProvider);
    auto loadLists = lists.ensureLoaded();
    co_await loadLists;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    CloudDataResult<Todo> cloud;
    try {
        auto fetch = q->fetchCloudTodos(c.email, c.passcode, c.salt);
        cloud = co_await fetch;
    } catch (const SyncDecryptionException& e) {
        // The exception already carries the text for the person, so it goes out unchanged. The
        // third member marks a result whose payload did not open; ending here also means that the
        // record is not pushed over.
        co_return SyncResult{false, exceptionText(e), true};
    } catch (const SyncRecordUnreadable&) {
        throw; // a failure of the record, not of the pull
    } catch (const std::exception& e) {
        // What is left are failures of the pull itself, such as a refused status. They become a
        // failed result with the reason in the text instead of an exception.
        co_return SyncResult{false, t.syncPullStopped(QStringLiteral("todos"), exceptionText(e))};
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // What the server holds now, record by record; kept as accepted unless a send replaces it.
    auto digesting = runOnWorker([items = cloud.data] { return SyncAcceptedMarks::digestsOf(items); });
    // Digested from the pulled tasks before the merge, so these marks describe the server's copy
    // and not this device's.
    QHash<QString, QByteArray> held = co_await digesting;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // Replaces the whole map of task marks instead of adding to it, so a mark of a task the server
    // no longer holds disappears.
    const auto keepHeld = [q](QHash<QString, QByteArray> digests) {
        return acceptMarks(q, [digests = std::move(digests)](SyncAcceptedMarks& m) { m.todos = digests; });
    };
    // Read after the last wait, imported before the next one: no edit made meanwhile is lost.
    QList<Todo> snapshot = todos.state();
    if (cloud.exists) {
        bool changed = false;
        // A task in the bin with its deleted list travels like a live one, also when it never
        // reached the server: restoring the list, on any device, brings it back.
        const QSet<QString> deletedLists = TodoNotifier::deletedListIds(lists);
        // Example: task A lies in the bin, its list is deleted too, and the cloud knows nothing of
        // A. An ordinary tombstone would be dropped by mergeById; this predicate keeps A, and the
        // comparison below then finds it lacking on the server. A task without a list does not
        // qualify.
        const std::function<bool(const Todo&)> binnedWithList = [&deletedLists](const Todo& t) {
            return t.listId && deletedLists.contains(*t.listId);
        };
        QList<Todo> merged = mergeById(snapshot, cloud.data, {}, &changed, binnedWithList);
        if (changed) {
            // The import is called before merged is moved into snapshot, since the move leaves
            // merged without its tasks. From here on snapshot is the list to compare and send.
            auto store = todos.importTodos(merged);
            snapshot = std::move(merged);
            co_await store;
        }
    }
    // Runs after the merge, on its result. Local stamp 5 against cloud stamp 3 leaves the local
    // task in place, the contents differ, and the server lacks something. Without a record the
    // list counts as lacking as a whole.
    const bool lacking = !cloud.exists || holdsWhatCloudLacks(snapshot, cloud.data);
    // With no task here and no record there, nothing is sent, so an unused account gets no empty
    // record. Leaving without a push still stores the marks, because the pull has shown what the
    // server holds.
    if ((snapshot.isEmpty() && !cloud.exists) ||
        !q->d->sendsAfterPull(QStringLiteral("todos"), pullOnly, lacking)) {
        auto keep = keepHeld(std::move(held));
        co_await keep;
        co_return SyncResult{true, kSuccessMessage};
    }
    // Sealing and digesting happen in one job over the same list, so sent describes exactly what
    // the payload contains, whatever is edited in the meantime. snapshot is moved in and must not
    // be read afterwards.
    auto seal = runOnWorker([list = std::move(snapshot), key = CryptoUtils::deriveKey(c.passcode, c.salt)] {
        return std::pair(sealSnapshot(Todo::encodeList(list), key), SyncAcceptedMarks::digestsOf(list));
    });
    auto [payload, sent] = co_await seal;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto push = pushSnapshot(q, QStringLiteral("todos"), c.email, std::move(payload), q->d->nowMs());
    const SyncHttpAnswer answer = co_await push;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // The server holds what it accepted, or still what the pull read.
    auto keep = keepHeld(answer.status == 200 ? std::move(sent) : std::move(held));
    co_await keep;
    // Checked after the marks are stored, so a refused push leaves them right too. The fourth
    // member is set on both outcomes below: it tells that a push took place, not that it
    // succeeded.
    if (answer.status != 200)
        co_return SyncResult{false, t.syncUploadFailed(QStringLiteral("todos"), answer.status), false, true};
    co_return SyncResult{true, kSuccessMessage, false, true};
}

// ---------------------------------------------------------------------------------------------
// Lists

namespace {

// The opened lists record. The default list's name travels beside the lists with a stamp of its
// own, because it is merged separately from them. The optionals keep "not in the record" apart
// from an empty name or a stamp of 0.
struct ListsSnapshot {
    QList<TodoListModel> lists;
    std::optional<QString> defaultListName;
    std::optional<qint64> defaultListNameUpdatedAt;
};

// Reads two shapes: a bare array holds lists and no default name, an object may hold lists, name
// and stamp. In an object, a missing "lists" reads as no lists, but one that is not an array is
// refused. An exception here surfaces as SyncRecordUnreadable and ends the sync before a push.
ListsSnapshot decodeListsSnapshot(std::string_view text) {
    const Json doc = json::parse(text);
    ListsSnapshot out;
    const auto readLists = [&](const Json& array) {
        if (!array.is_array()) throw JsonFormatError("lists: expected an array");
        for (const Json& m : array)
            out.lists.append(TodoListModel::fromMap(m));
    };
    if (doc.is_array()) {
        readLists(doc);
    } else if (doc.is_object()) {
        if (const Json* lists = json::find(doc, "lists")) readLists(*lists);
        const Json* name = json::find(doc, "defaultListName");
        if (name && name->is_string()) out.defaultListName = json::toQString(*name);
        out.defaultListNameUpdatedAt = integerMember(doc, "defaultListNameUpdatedAt");
    } else {
        // Not a snapshot of lists: pushing over it would lose the server's copy.
        throw JsonFormatError(std::string("lists snapshot: expected an object or a list, got ") +
                              doc.type_name());
    }
    return out;
}

} // namespace

// Tells the same outcomes apart as fetchCloudTodos and adds the default list's name with its
// stamp. It changes no local store; taking over the name and the lists is left to syncLists.
QCoro::Task<CloudDataResult<TodoListModel>> SyncNotifier::fetchCloudTodoLists(QString email, QString passcode,
                                                                              std::optional<QString> salt) {
    const AppStrings t = d->strings();
    try {
        auto get = Impl::getJson(this, QStringLiteral("/api/sync/todolists") + Impl::emailQuery(email));
        SyncHttpAnswer answer = co_await get;
        CloudDataResult<TodoListModel> result;
        if (answer.status == 404) co_return result;
        if (answer.status != 200) {
            qWarning().noquote() << "The server answered the pull of todolists with" << answer.status << ":"
                                 << QString::fromUtf8(answer.body.left(500));
            throw std::runtime_error(
                t.syncFetchRefused(QStringLiteral("todolists"), answer.status).toStdString());
        }
        auto open = openRecord<ListsSnapshot>(std::move(answer.body), CryptoUtils::deriveKey(passcode, salt),
                                              [](std::string_view text) { return decodeListsSnapshot(text); });
        PulledRecord<ListsSnapshot> record = co_await open;
        result.exists = true;
        result.updatedAt = record.updatedAt;
        if (!record.hasPayload) co_return result;
        if (!record.data)
            throw SyncDecryptionException(t.syncDecryptionFailed(QStringLiteral("todolists")).toStdString());
        ListsSnapshot& snapshot = *record.data;
        result.data = std::move(snapshot.lists);
        // Example for the stamp below: the name "Work" without a stamp, in a record stamped 500,
        // gets 500 and so beats a local name stamped 400. An empty or stock name stays unstamped
        // and counts as 0 in syncLists, so it does not displace a name chosen here.
        result.defaultListName = snapshot.defaultListName;
        result.defaultListNameUpdatedAt = snapshot.defaultListNameUpdatedAt;
        // A customised name from a snapshot without its own stamp dates from the record.
        if (!result.defaultListNameUpdatedAt && result.defaultListName && !result.defaultListName->isEmpty() &&
            *result.defaultListName != DefaultListNameNotifier::kStockName)
            result.defaultListNameUpdatedAt = result.updatedAt;
        co_return result;
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error fetching cloud todolists: " + exceptionText(e);
        throw;
    }
}

// Works in a fixed order: default name, merge of the lists, tasks of lists restored or deleted,
// then the push. The tasks are changed locally here but not sent. Hard-deleted lists are kept out
// of the merge and remembered until a push has been accepted.
QCoro::Task<SyncResult> SyncNotifier::Impl::syncLists(SyncNotifier* q, E2eeCredentials c, bool pullOnly) {
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    TodoListNotifier& lists = q->d->ref.read(todoListProvider);
    DefaultListNameNotifier& defaultName = q->d->ref.read(defaultListNameProvider);
    auto load = lists.ensureLoaded();
    co_await load;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    CloudDataResult<TodoListModel> cloud;
    try {
        auto fetch = q->fetchCloudTodoLists(c.email, c.passcode, c.salt);
        cloud = co_await fetch;
    } catch (const SyncDecryptionException& e) {
        co_return SyncResult{false, exceptionText(e), true};
    } catch (const SyncRecordUnreadable&) {
        throw; // a failure of the record, not of the pull
    } catch (const std::exception& e) {
        co_return SyncResult{false, t.syncPullStopped(QStringLiteral("todolists"), exceptionText(e))};
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // What the server holds now, record by record; kept as accepted unless a send replaces it.
    auto digesting = runOnWorker([items = cloud.data] { return SyncAcceptedMarks::digestsOf(items); });
    QHash<QString, QByteArray> held = co_await digesting;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // Stays none when the record holds no name, which keepHeld turns into removing the mark. A
    // name without a stamp is digested with stamp 0.
    std::optional<QByteArray> heldName;
    if (cloud.defaultListName)
        heldName = SyncAcceptedMarks::defaultListNameDigest(*cloud.defaultListName,
                                                            cloud.defaultListNameUpdatedAt.value_or(0));
    // Lists and name are set in one change, so both marks come from the same server state. Without
    // a name the old mark is removed; left in place, it would claim that the server holds a name
    // it does not.
    const auto keepHeld = [q](QHash<QString, QByteArray> digests, std::optional<QByteArray> name) {
        return acceptMarks(q, [digests = std::move(digests), name = std::move(name)](SyncAcceptedMarks& m) {
            m.lists = digests;
            if (name)
                m.settings.insert(SyncAcceptedMarks::kDefaultListName, *name);
            else
                m.settings.remove(SyncAcceptedMarks::kDefaultListName);
        });
    };
    // One copy serves the whole sync: it holds these lists out of the merge and later names the
    // ids to forget. A list hard-deleted while the sync runs is not in it, so it is not among the
    // ids forgotten at the end.
    const QSet<QString> hardDeleted = lists.hardDeletedIds();
    // The cloud's name is taken when its stamp is strictly newer: local 0 against cloud 1700
    // imports it, 1700 against 1700 does not. A missing stamp counts as 0, which cannot beat a
    // local stamp of 0 or more, so the import finds a stamp to dereference. A blank name is not
    // taken.
    if (cloud.defaultListName && !cloud.defaultListName->trimmed().isEmpty() &&
        defaultName.updatedAt() < cloud.defaultListNameUpdatedAt.value_or(0) &&
        defaultName.state() != *cloud.defaultListName)
        defaultName.importDefaultListName(*cloud.defaultListName, *cloud.defaultListNameUpdatedAt);
    // Read after the waits for the pull and the digests, and imported before the next one, so list
    // edits made during the pull take part in the merge.
    QList<TodoListModel> snapshot = lists.state();
    QSet<QString> restoredElsewhere;
    if (cloud.exists) {
        bool changed = false;
        QList<TodoListModel> merged = mergeById(snapshot, cloud.data, hardDeleted, &changed);
        if (changed) {
            // Has to be worked out while snapshot still shows the state before the merge. A list
            // deleted here at 100 and live in the cloud at 120 is live in merged, so it lands in
            // restoredElsewhere; live at 90 it stays deleted and does not.
            QSet<QString> deletedHere;
            for (const TodoListModel& l : snapshot)
                if (l.isDeleted) deletedHere.insert(l.id);
            for (const TodoListModel& l : merged)
                if (!l.isDeleted && deletedHere.contains(l.id)) restoredElsewhere.insert(l.id);
            auto store = lists.importLists(merged);
            snapshot = std::move(merged);
            co_await store;
        }
    }
    // The tasks follow their list as they do when the person deletes or restores it here: a list
    // restored elsewhere brings its tasks back, and a deleted list takes its live tasks to the
    // recycle bin, those another device added before it learnt of the deletion included (they
    // reach the server with the task store's own sync). After the lists' merge, so that a list
    // restored elsewhere is live again by then and keeps its tasks.
    TodoNotifier& todos = q->d->ref.read(todoProvider);
    // as_const keeps the range loop from detaching the set. The flag is checked on each round
    // because every restore waits, and the notifiers may be gone by the next one.
    for (const QString& id : std::as_const(restoredElsewhere)) {
        if (!*isAlive) throw std::runtime_error("sync stopped");
        auto restore = todos.restoreTasksForList(id);
        co_await restore;
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto bin = todos.binTasksOfDeletedLists();
    co_await bin;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // Read after the last wait before sending. No wait lies between this and the reading of
    // sentName on the way to a push, so stamp and name belong together.
    const qint64 nameStamp = defaultName.updatedAt();
    // Hard deletions ask for a push of their own: the lists are missing here, and
    // holdsWhatCloudLacks, which looks from the local side, would not notice that the server may
    // still have them. The name counts when it is both newer and different.
    const bool lacking = !cloud.exists || !hardDeleted.isEmpty() ||
                         holdsWhatCloudLacks(snapshot, cloud.data) ||
                         (nameStamp > cloud.defaultListNameUpdatedAt.value_or(0) &&
                          defaultName.state() != cloud.defaultListName.value_or(QString()));
    // Nothing is sent for a device with no lists, no record on the server and a default name
    // stamped 0. A stamped name is enough to create a record even without lists.
    if ((snapshot.isEmpty() && !cloud.exists && nameStamp == 0) ||
        !q->d->sendsAfterPull(QStringLiteral("todolists"), pullOnly, lacking)) {
        auto keep = keepHeld(std::move(held), std::move(heldName));
        co_await keep;
        co_return SyncResult{true, kSuccessMessage};
    }
    const QString sentName = defaultName.state();
    // encodeList already yields JSON text, so it is joined in as it is instead of being parsed
    // into a document again; the name is dumped to get its quotes and escapes. The three member
    // names must match those decodeListsSnapshot reads, or other devices would miss the values
    // without an error.
    auto seal = runOnWorker([list = std::move(snapshot), name = sentName, nameStamp,
                             key = CryptoUtils::deriveKey(c.passcode, c.salt)] {
        std::string text = "{\"defaultListName\":";
        text += json::dump(Json(json::toStd(name)));
        text += ",\"defaultListNameUpdatedAt\":";
        text += std::to_string(nameStamp);
        text += ",\"lists\":";
        text += TodoListModel::encodeList(list);
        text += '}';
        return std::pair(sealSnapshot(text, key), SyncAcceptedMarks::digestsOf(list));
    });
    auto [payload, sent] = co_await seal;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto push = pushSnapshot(q, QStringLiteral("todolists"), c.email, std::move(payload), q->d->nowMs());
    const SyncHttpAnswer answer = co_await push;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // The server holds what it accepted, or still what the pull read.
    auto keep = answer.status == 200
                    ? keepHeld(std::move(sent), SyncAcceptedMarks::defaultListNameDigest(sentName, nameStamp))
                    : keepHeld(std::move(held), std::move(heldName));
    // Waited for before the status is examined, so a refused push also leaves the marks at what
    // the pull read.
    co_await keep;
    if (answer.status != 200)
        co_return SyncResult{false, t.syncUploadFailed(QStringLiteral("todolists"), answer.status), false,
                             true};
    // The ids may be forgotten once the server has accepted a record without these lists.
    // Forgetting them after a refused push would let the next pull add the lists again from the
    // old record.
    if (!hardDeleted.isEmpty() && *isAlive) {
        auto forget = lists.clearHardDeletedIds(hardDeleted);
        co_await forget;
    }
    co_return SyncResult{true, kSuccessMessage, false, true};
}

// ---------------------------------------------------------------------------------------------
// Notes

QCoro::Task<SyncResult> SyncNotifier::Impl::syncNotes(SyncNotifier* q, E2eeCredentials c, bool pullOnly) {
    // Notes are not merged by mergeById: importSyncNotes does it with the help of a NoteSyncBase,
    // the stored agreement on which texts both sides hold. The agreement is stored after the
    // import and again after an accepted push. A pull that fails to write a note stops before the
    // push.
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    const QString kind = QStringLiteral("markdown");
    MarkdownNotifier& notes = q->d->ref.read(markdownProvider);
    auto init = notes.ensureInitialized();
    co_await init;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    SyncHttpAnswer answer;
    try {
        auto get = getJson(q, QStringLiteral("/api/sync/markdown") + emailQuery(c.email));
        answer = co_await get;
    } catch (const std::exception& e) {
        co_return SyncResult{false, t.syncPullStopped(kind, exceptionText(e))};
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto readBase = readNoteBase(q);
    // Passed by pointer to importSyncNotes further down and stored after it, then moved into the
    // sealing job. Nothing may use it after that; sent takes its place.
    NoteSyncBase base = co_await readBase;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    QStringList copies;
    // What the server's record holds of each id: the digest of its text, or none for a deletion.
    std::optional<QHash<QString, std::optional<QByteArray>>> cloudHolds;
    if (answer.status == 200) {
        using Pulled = std::pair<QList<MarkdownNote>, QHash<QString, std::optional<QByteArray>>>;
        auto open = openRecord<Pulled>(
            std::move(answer.body), CryptoUtils::deriveKey(c.passcode, c.salt), [](std::string_view text) {
                const Json doc = json::parse(text);
                if (!doc.is_array()) throw JsonFormatError("notes: expected an array");
                Pulled out;
                out.first.reserve(qsizetype(doc.size()));
                for (const Json& m : doc) {
                    // One malformed entry refuses the whole record. Since a push replaces the
                    // record as a whole, skipping the entry would lose that note on the server
                    // with the next push.
                    if (!m.is_object()) throw JsonFormatError("note: expected an object");
                    MarkdownNote n = MarkdownNote::fromMap(m);
                    // Digested before the note is moved into the list, and on the worker, so the
                    // comparison after the export needs no second look at the cloud's texts.
                    out.second.insert(n.id, n.isDeleted ? std::nullopt
                                                        : std::optional(NoteSyncBase::digest(n.content)));
                    out.first.append(std::move(n));
                }
                return out;
            });
        PulledRecord<Pulled> record = co_await open;
        // An empty map means a record without notes, none means no record. With none, one exported
        // note is enough to count as lacking; with a map, the notes are looked up one by one.
        if (!record.hasPayload) cloudHolds.emplace();
        if (record.hasPayload) {
            if (!*isAlive) throw std::runtime_error("sync stopped");
            // Ends the sync before the push, so a record that this key does not open is not
            // replaced by this device's notes.
            if (!record.data) co_return SyncResult{false, t.syncDecryptionFailed(kind), true};
            cloudHolds = std::move(record.data->second);
            // The digests are taken right here, while the capture is set up, because the list
            // itself is moved into the import a few steps later.
            auto keepBin = acceptMarks(q, [held = deletedNoteDigests(record.data->first)](
                                              SyncAcceptedMarks& m) { m.deletedNotes = held; });
            co_await keepBin;
            if (!*isAlive) throw std::runtime_error("sync stopped");
            auto merge = notes.importSyncNotes(std::move(record.data->first), &base);
            const NoteImportResult imported = co_await merge;
            copies = imported.copies;
            if (!*isAlive) throw std::runtime_error("sync stopped");
            // The agreement holds the notes that were written, and only those.
            auto keep = storeNoteBase(q, base);
            co_await keep;
            if (!*isAlive) throw std::runtime_error("sync stopped");
            if (!copies.isEmpty()) emit q->notesKeptAsCopies(copies, imported.copiesChangedElsewhere);
            // A send now would tell the server that the notes not written here are gone from this
            // device; the next pull writes them.
            if (imported.writeFailed) co_return SyncResult{false, t.syncNotesNotWritten(imported.failure)};
        }
    } else if (answer.status != 404) {
        // Stopping matters for statuses other than 200 and 404: the server may hold notes that
        // could not be read, and a push would replace them unseen.
        co_return SyncResult{false, t.syncPullRefused(kind, answer.status)};
    }
    if (!cloudHolds || cloudHolds->isEmpty()) {
        // No record, or one without notes: the server holds no deleted note's words.
        auto keepBin = acceptMarks(q, [](SyncAcceptedMarks& m) { m.deletedNotes.clear(); });
        co_await keepBin;
        if (!*isAlive) throw std::runtime_error("sync stopped");
    }
    // Asked with lacking set to true, this finds out whether a push is possible at all before the
    // notes are exported. For a pull the question comes again below with the real comparison.
    if (!q->d->sendsAfterPull(kind, pullOnly, true)) co_return SyncResult{true, kSuccessMessage};
    auto exportNotes = notes.exportSyncNotes();
    QList<MarkdownNote> exported = co_await exportNotes;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    if (pullOnly) {
        // Sent when a note or a deletion here is not what the server's record holds.
        bool lacking = !cloudHolds && !exported.isEmpty();
        if (cloudHolds)
            for (const MarkdownNote& n : exported) {
                const auto held = cloudHolds->constFind(n.id);
                // has_value means the cloud's note is live, so being equal to isDeleted means the
                // two sides disagree: live there (true) and deleted here (true), or deleted there
                // (false) and live here (false). The digest is dereferenced last, when both are
                // live, which is the case where it exists.
                if (held == cloudHolds->cend() || held->has_value() == n.isDeleted ||
                    (!n.isDeleted && **held != NoteSyncBase::digest(n.content))) {
                    lacking = true;
                    break;
                }
            }
        if (!q->d->sendsAfterPull(kind, pullOnly, lacking)) co_return SyncResult{true, kSuccessMessage};
    }
    QByteArray payload;
    NoteSyncBase sent;
    // The notes are moved in, given their madeFrom and handed back in the tuple, because the
    // deleted notes' digests and the asset sync need them after the push.
    auto seal = runOnWorker([exported = std::move(exported), base = std::move(base),
                             key = CryptoUtils::deriveKey(c.passcode, c.salt)]() mutable {
        // Each note says what its text was made from, so that a device holding one of those
        // texts takes it and any other keeps its own as well. What both sides will hold once the
        // server has taken it is then the sent texts.
        NoteSyncBase agreed;
        agreed.digests.reserve(exported.size());
        for (MarkdownNote& n : exported) {
            // Deletions are left out of the agreement, which is about texts, but they stay in
            // exported and are sent with the rest.
            if (n.isDeleted) continue;
            const QByteArray digest = NoteSyncBase::digest(n.content);
            // Must be set before the note is turned into JSON below, since it travels with it.
            // base is asked for the current digest, so the origin belongs to the text being sent.
            n.madeFrom = base.madeFromFor(n.id, digest);
            agreed.agree(n.id, digest, n.madeFrom, n.content);
            // agreed starts empty and replaces base once the push is accepted, so a previous text
            // still of use has to be carried over or it would be lost.
            if (std::optional<QString> previous = base.previousFor(n.id, digest))
                agreed.previousTexts.insert(n.id, std::move(*previous));
            // A text taken from the server and sent back unchanged is still none of this device's.
            if (base.taken.contains(n.id) && base.digests.value(n.id) == digest) agreed.taken.insert(n.id);
        }
        // Note by note: the text of the array without a document tree of every note beside it.
        std::string text = "[";
        for (qsizetype i = 0; i < exported.size(); ++i) {
            if (i) text += ',';
            text += json::dump(exported[i].toMap());
        }
        text += ']';
        return std::tuple(sealSnapshot(text, key), std::move(agreed), std::move(exported));
    });
    // exported was moved into the job and is filled again here; between the two it must not be
    // read.
    std::tie(payload, sent, exported) = co_await seal;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto push = pushSnapshot(q, kind, c.email, std::move(payload), q->d->nowMs());
    const SyncHttpAnswer pushed = co_await push;
    // On a refusal sent is dropped and the stored agreement stays as the import left it, because
    // the server did not take these texts.
    if (pushed.status != 200)
        co_return SyncResult{false, t.syncUploadFailed(kind, pushed.status), false, true};
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto keepBin = acceptMarks(
        q, [held = deletedNoteDigests(exported)](SyncAcceptedMarks& m) { m.deletedNotes = held; });
    co_await keepBin;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    // Stored after the 200 and not before: an agreement on texts the server had not accepted would
    // mislead the next merge about what both sides hold.
    auto keep = storeNoteBase(q, std::move(sent));
    co_await keep;
    if (*isAlive) {
        MarkdownAssetSyncService& assets = q->d->ref.read(markdownAssetSyncServiceProvider);
        // Runs on without being waited for, so the result returned below says nothing about the
        // assets. The lambda captures nothing and takes its values as parameters, since the
        // coroutine can outlive the lambda object.
        fireAndForget([](MarkdownAssetSyncService* s, QList<MarkdownNote> list,
                         std::optional<QString> root) -> QCoro::Task<> {
            auto run = s->syncReferencedAssetsForNotes(std::move(list), std::move(root));
            co_await run;
        }(&assets, exported, notes.state().vaultPath));
    }
    co_return SyncResult{true, kSuccessMessage, false, true};
}

// ---------------------------------------------------------------------------------------------
// Home decoration

QCoro::Task<SyncResult> SyncNotifier::Impl::syncDecor(SyncNotifier* q, E2eeCredentials c, bool pullOnly) {
    // The decoration is a single object, so there is no merge: the newer stamp wins as a whole.
    // One run either takes the cloud's copy or sends the local one, or does neither when the
    // stamps are equal and already set.
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    const QString kind = QStringLiteral("markdown_home_decor");
    SyncHttpAnswer answer;
    try {
        auto get = getJson(q, QStringLiteral("/api/sync/markdown_home_decor") + emailQuery(c.email));
        answer = co_await get;
    } catch (const std::exception& e) {
        co_return SyncResult{false, t.syncPullStopped(kind, exceptionText(e))};
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    bool exists = false;
    std::optional<MarkdownHomeDecor> cloudDecor;
    if (answer.status == 200) {
        // True even if the record turns out to hold no decoration. In that case cloudStamp is 0
        // below, and a local decoration with a stamp counts as newer.
        exists = true;
        auto open = openRecord<MarkdownHomeDecor>(
            std::move(answer.body), CryptoUtils::deriveKey(c.passcode, c.salt),
            [](std::string_view text) { return MarkdownHomeDecor::fromJson(json::parse(text)); });
        PulledRecord<MarkdownHomeDecor> record = co_await open;
        // An empty payload text is taken as no decoration here, so it does not end as a failed
        // decryption and a local one may be sent over it.
        if (record.hasPayload && !record.emptyPayload) {
            if (!*isAlive) throw std::runtime_error("sync stopped");
            if (!record.data) co_return SyncResult{false, t.syncDecryptionFailed(kind), true};
            // A decoration without a stamp of its own dates from its record: 0 inside a record
            // stamped 500 becomes 500. This comes before the digest, so the mark covers the
            // filled-in stamp, as it does for a decoration sent from here.
            if (record.data->updatedAt < 1) record.data->updatedAt = record.updatedAt.value_or(0);
            cloudDecor = std::move(record.data);
        }
    } else if (answer.status != 404) {
        co_return SyncResult{false, t.syncPullRefused(kind, answer.status)};
    }
    const auto keepHeldDecor = [q](std::optional<QByteArray> digest) {
        return acceptMarks(q, [digest = std::move(digest)](SyncAcceptedMarks& m) {
            if (digest)
                m.settings.insert(SyncAcceptedMarks::kHomeDecor, *digest);
            else
                m.settings.remove(SyncAcceptedMarks::kHomeDecor);
        });
    };
    {
        // Stored before the choice between taking and sending, because at this point the server
        // holds what the pull read. An accepted push replaces the mark further down.
        auto keep = keepHeldDecor(
            cloudDecor ? std::optional(SyncAcceptedMarks::digestOfText(cloudDecor->toJsonText().toUtf8()))
                       : std::nullopt);
        co_await keep;
        if (!*isAlive) throw std::runtime_error("sync stopped");
    }
    MarkdownHomeDecorNotifier& owner = q->d->ref.read(markdownHomeDecorProvider);
    // A copy, so the stamp, the comparison and the text sent belong to one state even if the
    // decoration is changed during the waits below.
    const MarkdownHomeDecor local = owner.state();
    const qint64 localStamp = local.updatedAt;
    const qint64 cloudStamp = cloudDecor ? cloudDecor->updatedAt : 0;
    // The second condition covers a cloud stamp of 0: 0 against 0 is not newer, yet an untouched
    // local decoration has nothing to lose. With customisations and stamp 0 it gives way just to a
    // cloud stamp above 0.
    if (cloudDecor && (localStamp < cloudStamp || (localStamp == 0 && !local.hasCustomizations()))) {
        auto store = owner.importFromCloud(*cloudDecor);
        co_await store;
        co_return SyncResult{true, kSuccessMessage};
    }
    // What follows sends only what the server's record lacks.
    if (!q->d->sendsAfterPull(QStringLiteral("markdown_home_decor"), pullOnly, true))
        co_return SyncResult{true, kSuccessMessage};
    // An untouched decoration does not create a record on a server that has none.
    if (!exists && localStamp == 0 && !local.hasCustomizations()) co_return SyncResult{true, kSuccessMessage};
    // What is left after the import above is a missing record, an older one or a local decoration
    // without a stamp. Local 120 against cloud 100 is sent; 100 against 100 falls through to the
    // plain success at the end.
    if (!exists || cloudStamp < localStamp || localStamp < 1) {
        const qint64 stamp = localStamp >= 1 ? localStamp : q->d->nowMs();
        MarkdownHomeDecor stamped = local;
        stamped.updatedAt = stamp;
        // The new stamp is stored here before it is sent. With the local one left at 0, the next
        // pull would find the server's copy newer and import this device's own decoration.
        // importFromCloud is used for the purpose because it takes a decoration together with its
        // stamp.
        if (localStamp < 1) {
            auto store = owner.importFromCloud(stamped);
            co_await store;
            if (!*isAlive) throw std::runtime_error("sync stopped");
        }
        auto seal =
            runOnWorker([text = stamped.toJsonText(), key = CryptoUtils::deriveKey(c.passcode, c.salt)] {
                // The sealed text is plain ASCII, a prefix and Base64, so Latin-1 loses nothing.
                return CryptoUtils::encryptDataSync(text, key).toLatin1();
            });
        QByteArray payload = co_await seal;
        if (!*isAlive) throw std::runtime_error("sync stopped");
        auto push =
            pushSnapshot(q, QStringLiteral("markdown_home_decor"), c.email, std::move(payload), stamp);
        const SyncHttpAnswer pushed = co_await push;
        if (pushed.status != 200)
            co_return SyncResult{false, t.syncUploadFailed(kind, pushed.status), false, true};
        if (!*isAlive) throw std::runtime_error("sync stopped");
        // Digested from the stamped copy that was sent, not from the notifier, which may have
        // changed while the push was under way.
        auto keep = keepHeldDecor(SyncAcceptedMarks::digestOfText(stamped.toJsonText().toUtf8()));
        co_await keep;
        co_return SyncResult{true, kSuccessMessage, false, true};
    }
    co_return SyncResult{true, kSuccessMessage};
}

// ---------------------------------------------------------------------------------------------
// Plugin configuration

namespace {

/// The "plugins" array of the user's plugin list, when the answer holds a non-empty one.
std::optional<Json> userPlugins(const SyncHttpAnswer& answer) {
    // A refused, malformed or empty answer gives none instead of an error, so the callers simply
    // leave the plugins as they are. tryParse returns a discarded value where a normal parse would
    // throw.
    if (answer.status != 200) return std::nullopt;
    const Json parsed = json::tryParse(std::string_view(answer.body.constData(), size_t(answer.body.size())));
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    const Json* plugins = json::find(parsed, "plugins");
    if (!plugins || !plugins->is_array() || plugins->empty()) return std::nullopt;
    // Returned as a copy, since plugins points into parsed, which ends with this function.
    return *plugins;
}

// Gives ids one text form whether they are stored as text or as numbers: 42 becomes "42", and a
// text comes without the quotes that dump would add.
QString textOf(const Json& v) {
    return v.is_string() ? json::toQString(v) : QString::fromStdString(v.dump());
}

} // namespace

// Syncs the configuration as one object by its stamp, then adds plugins that only the server's
// list names, pushes the result and reports the plugin list. Failures around the plugin list are
// logged and do not fail the sync; a configuration that does not open ends it before the push.
QCoro::Task<SyncResult> SyncNotifier::Impl::syncConfig(SyncNotifier* q, E2eeCredentials c, bool pullOnly) {
    const auto isAlive = q->d->alive;
    const AppStrings t = q->d->strings();
    const QString kind = QStringLiteral("plugins_config");
    SlotManagerNotifier& slotManager = q->d->ref.read(slotManagerProvider);
    // A configuration without a stamp counts as 0, so a stamped one from the server is newer.
    const qint64 localStamp = integerMember(slotManager.exportCloudConfig(), "updatedAt").value_or(0);
    SyncHttpAnswer answer;
    try {
        auto get = getJson(q, QStringLiteral("/api/sync/plugins_config") + emailQuery(c.email));
        answer = co_await get;
    } catch (const std::exception& e) {
        co_return SyncResult{false, t.syncPullStopped(kind, exceptionText(e))};
    }
    if (!*isAlive) throw std::runtime_error("sync stopped");
    std::optional<qint64> cloudConfigStamp; // none without a record
    std::optional<qint64> heldConfig;       // the stamp of the configuration the server holds
    // The mark is the digest of the stamp's digits, not of the configuration: 1700 is digested as
    // the text "1700". Two configurations with the same stamp therefore count as the same.
    const auto keepHeldConfig = [q](std::optional<qint64> stamp) {
        return acceptMarks(q, [stamp](SyncAcceptedMarks& m) {
            if (stamp)
                m.settings.insert(SyncAcceptedMarks::kPluginConfig,
                                  SyncAcceptedMarks::digestOfText(QByteArray::number(*stamp)));
            else
                m.settings.remove(SyncAcceptedMarks::kPluginConfig);
        });
    };
    if (answer.status == 200) {
        // Opened whatever the stamps: a configuration this passcode cannot open is never replaced
        // (the other devices could not open ours). Applied by a load or when newer.
        auto open = openRecord<Json>(std::move(answer.body), CryptoUtils::deriveKey(c.passcode, c.salt),
                                     [](std::string_view text) { return json::parse(text); });
        PulledRecord<Json> record = co_await open;
        // The configuration's own stamp (its last change) when it has one: the record's is the
        // time of the last push, and a device that pushed an older configuration later must not
        // make it newer than a change pushed before it.
        qint64 cloudStamp = record.updatedAt.value_or(0);
        if (record.data && record.data->is_object())
            if (const auto own = integerMember(*record.data, "updatedAt"); own && *own >= 1)
                cloudStamp = *own;
        cloudConfigStamp = cloudStamp;
        // The two stamps differ in purpose: cloudConfigStamp is set for a record whatever it holds
        // and decides below whether to send, while heldConfig needs an opened object and decides
        // the accepted mark.
        heldConfig = record.data && record.data->is_object() ? std::optional(cloudStamp) : std::nullopt;
        // A load takes the server's whatever the stamps; any other pull only a newer one.
        const bool apply = (pullOnly && !q->d->sendLacking) || localStamp < cloudStamp;
        // An empty payload is passed over when there is nothing to apply. When one should be
        // applied, it goes in here and ends as a payload that did not open, because data is unset.
        if (record.hasPayload && (apply || !record.emptyPayload)) {
            std::optional<Json>& config = record.data;
            if (!*isAlive) throw std::runtime_error("sync stopped");
            if (!config) co_return SyncResult{false, t.syncDecryptionFailed(kind), true};
            if (!config->is_object()) throw SyncRecordUnreadable("the plugin configuration is not an object");
            // The chosen stamp is written into the configuration first, so that one without a
            // stamp of its own takes over the record's and is not imported unstamped.
            if (apply) {
                (*config)["updatedAt"] = cloudStamp;
                q->d->ref.read(slotManagerProvider).importConfig(*config);
            }
        }
    } else if (answer.status == 404) {
        // A pull without a configuration record builds one from the user's plugin list. The other
        // mode skips this and goes on towards pushing what is configured here.
        if (pullOnly) {
            auto get = getJson(q, QStringLiteral("/api/user/plugins") + emailQuery(c.email));
            const SyncHttpAnswer list = co_await get;
            if (!*isAlive) throw std::runtime_error("sync stopped");
            if (const auto plugins = userPlugins(list)) {
                Json ids = Json::array();
                Json enabled = Json::object();
                for (const Json& p : *plugins) {
                    if (!p.is_object()) continue;
                    const Json* id = json::find(p, "pluginId");
                    if (!id) continue;
                    const std::string key = textOf(*id).toStdString();
                    ids.push_back(key);
                    const Json* on = json::find(p, "isEnabled");
                    // Just an explicit true enables the plugin; a missing flag or one of another
                    // type gives false.
                    enabled[key] = on && on->is_boolean() && on->get<bool>();
                }
                Json config = Json::object();
                config["installedPluginIds"] = std::move(ids);
                config["enabled"] = std::move(enabled);
                // The plugin list brings no stamp along, so the new configuration is stamped as a
                // change made now.
                config["updatedAt"] = q->d->nowMs();
                slotManager.importConfig(config);
            }
        }
    } else {
        co_return SyncResult{false, t.syncPullRefused(kind, answer.status)};
    }

    {
        // Done before the plugin list is merged in, so the mark states what the server holds and
        // not what this device adds next.
        auto keep = keepHeldConfig(heldConfig);
        co_await keep;
        if (!*isAlive) throw std::runtime_error("sync stopped");
    }
    // The server's plugin list may name plugins installed elsewhere; best effort.
    try {
        auto get = getJson(q, QStringLiteral("/api/user/plugins") + emailQuery(c.email));
        const SyncHttpAnswer list = co_await get;
        if (!*isAlive) throw std::runtime_error("sync stopped");
        if (const auto plugins = userPlugins(list)) {
            Json config = slotManager.exportCloudConfig();
            Json& installed = config["installedPluginIds"];
            // operator[] yields null for a missing member, so it is made an array before the loop
            // and push_back use it. The enabled member gets the same treatment below.
            if (!installed.is_array()) installed = Json::array();
            QSet<QString> known;
            for (const Json& id : installed)
                known.insert(textOf(id));
            bool added = false;
            Json& enabled = config["enabled"];
            if (!enabled.is_object()) enabled = Json::object();
            for (const Json& p : *plugins) {
                const Json* id = p.is_object() ? json::find(p, "pluginId") : nullptr;
                if (!id) continue;
                const QString text = textOf(*id);
                // Adding the id to known at once also stops a plugin that the server's list names
                // twice from being installed twice.
                if (!known.contains(text)) {
                    known.insert(text);
                    installed.push_back(text.toStdString());
                    added = true;
                }
                // Fills a gap and nothing more: a flag already set here stays, whatever the
                // server's list says. A filled-in flag alone causes no import; that takes a plugin
                // not known before.
                if (!enabled.contains(text.toStdString())) enabled[text.toStdString()] = true;
            }
            if (added) slotManager.importConfig(config);
        }
    } catch (const std::exception& e) {
        // Once the notifier is gone the exception must travel on and stop the sync, since the code
        // below uses q again. Otherwise a failure here costs no more than the merge of the list.
        if (!*isAlive) throw;
        qInfo().noquote() << "Merging the server's plugin list failed:" << e.what();
    }
    if (pullOnly) {
        // Sent when changed here since the server's (a pull applied the server's when newer).
        const qint64 ownStamp = integerMember(slotManager.exportCloudConfig(), "updatedAt").value_or(0);
        // Cloud 200 against own 250 is sent, 200 against 200 is not. Without a record a stamp of
        // at least 1 is needed, so a configuration that was never stamped does not create one.
        const bool lacking = cloudConfigStamp ? *cloudConfigStamp < ownStamp : ownStamp >= 1;
        if (!q->d->sendsAfterPull(QStringLiteral("plugins_config"), pullOnly, lacking))
            co_return SyncResult{true, kSuccessMessage};
    }

    // Read once and used for the payload, the plugin list and the final mark, so the three
    // describe the same configuration even if it is edited during the waits.
    const Json config = slotManager.exportCloudConfig();
    auto seal = runOnWorker([text = config.dump(), key = CryptoUtils::deriveKey(c.passcode, c.salt)] {
        return sealSnapshot(text, key);
    });
    QByteArray payload = co_await seal;
    if (!*isAlive) throw std::runtime_error("sync stopped");
    auto push = pushSnapshot(q, QStringLiteral("plugins_config"), c.email, std::move(payload), q->d->nowMs());
    const SyncHttpAnswer pushed = co_await push;
    if (!*isAlive) throw std::runtime_error("sync stopped");

    // The user's plugin list; best effort, the answer is not examined.
    try {
        // The list is reported before the status of the push is examined, so a refused
        // configuration does not hold it back.
        const Json* installed = json::find(config, "installedPluginIds");
        const Json* enabled = json::find(config, "enabled");
        const Json* assignments = json::find(config, "assignments");
        Json list = Json::array();
        if (installed && installed->is_array()) {
            for (const Json& idValue : *installed) {
                const QString id = textOf(idValue);
                const std::string key = id.toStdString();
                // On unless the configuration holds a boolean for this id. For the core components
                // that flag is not looked at, so they are reported as enabled even if it says
                // false.
                bool on = true;
                if (!coreComponentIds().contains(id) && enabled && enabled->is_object() &&
                    enabled->contains(key) && (*enabled)[key].is_boolean())
                    on = (*enabled)[key].get<bool>();
                // Stays -1 when the configuration assigns no whole number to this id.
                qint64 slot = -1;
                if (assignments && assignments->is_object() && assignments->contains(key) &&
                    (*assignments)[key].is_number_integer())
                    slot = (*assignments)[key].get<qint64>();
                Json entry = Json::object();
                entry["pluginId"] = key;
                entry["isEnabled"] = on;
                entry["slotIndex"] = slot;
                list.push_back(std::move(entry));
            }
        }
        Json body = Json::object();
        body["email"] = json::toStd(c.email);
        body["plugins"] = std::move(list);
        auto post = postJson(q, QStringLiteral("/api/user/plugins"), std::move(body));
        co_await post;
    } catch (const std::exception& e) {
        // As in the merge above: a failed report is logged, but a notifier that has gone stops the
        // sync.
        if (!*isAlive) throw;
        qInfo().noquote() << "Reporting the user's plugin list failed:" << e.what();
    }
    if (pushed.status != 200)
        co_return SyncResult{false, t.syncUploadFailed(kind, pushed.status), false, true};
    // Replaces the mark from the pull, and does so after the 200 alone: on a refusal the server
    // still holds what the pull read, and the earlier mark remains right.
    auto keep = keepHeldConfig(integerMember(config, "updatedAt").value_or(0));
    co_await keep;
    co_return SyncResult{true, kSuccessMessage, false, true};
}

} // namespace kv
