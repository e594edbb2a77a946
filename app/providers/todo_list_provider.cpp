/*
 * Keeps the task lists with the ids of those removed for good, the name of the default list and
 * the click counts per list. A change to the lists waits for the first load, works on a copy of
 * the state and ends in `commit`, which publishes the copy and then passes it to `write`. Edits of
 * a single list share `changeList`; import and clearing skip the wait, mark the store loaded and
 * call `write` without a sync. The name and the counts live in the preferences and are published
 * before they are stored.
 */
#include "todo_list_provider.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/sync_provider.h"
#include "utils/js_text.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

// GCC 12 destroys the temporaries of a co_await expression twice, the argument copies of a
// coroutine called inside it included: every coroutine is started in a statement of its own and
// its task awaited by name.

namespace kv {

namespace {

/// Starts a sync of `kind` when the user is signed in and has a passcode; a failed sync reaches the
/// uncaught-error hook.
void requestSync(ProviderContainer& container, const QString& kind) {
    SyncNotifier& sync = container.read(syncProvider);
    if (!sync.state().isLoggedIn || !sync.state().hasPasscode) return;
    // The notifier and the kind are passed as parameters, not captured: parameters are kept in the
    // coroutine's frame, while captures belong to the lambda object, which is gone after this
    // statement.
    fireAndForget([](SyncNotifier* s, QString k) -> QCoro::Task<> {
        auto step = s->syncPlugin(k);
        co_await step;
    }(&sync, kind));
}

// A `QSet` has no fixed order, so the ids are sorted first: equal sets give equal text, {b, a} and
// {a, b} both becoming ["a","b"].
std::string idsToJson(const QSet<QString>& ids) {
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    Json array = Json::array();
    for (const auto& id : sorted)
        array.push_back(id.toStdString());
    return array.dump();
}

// One entry that is not a string rejects the whole text. The caller's set is assigned only from
// the finished result, so a throw leaves it as it was.
QSet<QString> idsFromJson(QByteArrayView text) {
    const Json array = json::parse(std::string_view(text.data(), size_t(text.size())));
    if (!array.is_array()) throw JsonFormatError("expected a list of ids");
    QSet<QString> ids;
    for (const auto& e : array) {
        if (!e.is_string()) throw JsonFormatError("expected a list of ids");
        ids.insert(json::toQString(e));
    }
    return ids;
}

} // namespace

// The results sit behind their own shared pointers so that the decoders can fill them without
// touching the notifier, which may be destroyed while a read is still running.
struct TodoListNotifier::Reads {
    std::shared_ptr<QList<TodoListModel>> lists = std::make_shared<QList<TodoListModel>>();
    std::shared_ptr<QSet<QString>> ids = std::make_shared<QSet<QString>>();
    EncryptedStoreCore::PendingRead listsRead;
    EncryptedStoreCore::PendingRead idsRead;
};

TodoListNotifier::TodoListNotifier(ProviderContainer& container)
    : m_container(container),
      m_core(container, {.syncKind = QStringLiteral("todolists"),
                         .writeDelayMs = 0,
                         .syncDelayMs = kSyncDelayMs,
                         .decodeErrorLog = QStringLiteral("Error decoding todolists: ")}) {
    m_core.setParent(this);
    // Both files are read from now on; the load takes what was read.
    auto reads = std::make_shared<Reads>();
    // The decoder captures only the result it fills, not `reads`, which itself owns the pending
    // read.
    reads->listsRead = m_core.startReading(kFileName, [lists = reads->lists](QByteArrayView text) {
        *lists = TodoListModel::decodeList(std::string_view(text.data(), size_t(text.size())));
    });
    reads->idsRead = m_core.startReading(
        kHardDeletedFileName, [ids = reads->ids](QByteArrayView text) { *ids = idsFromJson(text); });
    m_core.startLoading([this, reads] { return load(reads); });
}

TodoListNotifier::~TodoListNotifier() = default;

QCoro::Task<> TodoListNotifier::ensureLoaded() {
    auto step = m_core.waitUntilLoaded();
    co_await step;
}

QCoro::Task<> TodoListNotifier::waitUntilLoaded() {
    auto step = m_core.waitUntilLoaded();
    co_await step;
}

QCoro::Task<> TodoListNotifier::load(std::shared_ptr<Reads> reads) {
    QPointer<TodoListNotifier> self(this);
    {
        auto step = m_core.readFile(std::move(reads->listsRead));
        const bool ok = co_await step;
        // The notifier may have been destroyed during the wait, so no member may be touched before
        // this check; the same holds after the second read.
        if (!self) co_return;
        if (!ok) reads->lists->clear();
    }
    {
        auto step = m_core.readFile(std::move(reads->idsRead));
        const bool ok = co_await step;
        if (!self) co_return;
        if (!ok) reads->ids->clear();
    }
    // United, not assigned: after an import has marked the store loaded, `hardDeleteList` can add
    // ids while this read is still under way, and those must stay.
    m_hardDeletedIds.unite(*reads->ids);
    // An import (or clear) during the read already made the state; the file is not applied over it.
    if (m_core.finishLoading()) setState(std::move(*reads->lists));
}

// The stamp always rises, even when the clock stands still or runs behind. With a present value of
// 1000, a clock at 900 or 1000 gives 1001 and a clock at 5000 gives 5000.
Timestamp TodoListNotifier::nextUpdatedAt(const TodoListModel& list) const {
    return Timestamp::fromMs(std::max(m_container.read(clockProvider).nowMs(), list.updatedAt.toMs() + 1));
}

// Without `ids` the file of hard-deleted ids is left untouched. Each closure owns its copy of the
// data, so a change made before it is encoded does not leak into this write.
QCoro::Task<> TodoListNotifier::write(QList<TodoListModel> lists, std::optional<QSet<QString>> ids,
                                      bool startSyncTimer) {
    std::vector<EncryptedStoreCore::FileWrite> files;
    // The ids go first: a restart between the two writes must not bring a removed list back.
    if (ids) files.push_back({kHardDeletedFileName, [ids = std::move(*ids)] { return idsToJson(ids); }});
    files.push_back({kFileName, [lists = std::move(lists)] { return TodoListModel::encodeList(lists); }});
    auto step = m_core.save(std::move(files), {.delayed = false, .startSync = startSyncTimer});
    co_await step;
}

QCoro::Task<> TodoListNotifier::commit(QList<TodoListModel> lists, bool withIds, bool startSyncTimer) {
    setState(lists);
    std::optional<QSet<QString>> ids;
    // Copied together with the lists, so both files describe the same moment.
    if (withIds) ids = m_hardDeletedIds;
    auto step = write(std::move(lists), std::move(ids), startSyncTimer);
    co_await step;
}

// An unknown id ends without publishing or writing. `change` sees the record as it stands after
// the load, so a stamp it derives from `updatedAt` is based on the stored value.
QCoro::Task<> TodoListNotifier::changeList(QString id, ListChange change, std::function<void()> before) {
    co_await waitUntilLoaded();
    auto lists = state();
    for (auto& l : lists) {
        if (l.id != id) continue;
        auto changed = change(l);
        if (!changed) co_return;
        bool idsChanged = false;
        if (before) {
            // `before` reports nothing back, so a changed count tells that the ids file must be
            // written too. This works as long as `before` only adds or only removes ids.
            const auto count = m_hardDeletedIds.size();
            before();
            idsChanged = count != m_hardDeletedIds.size();
        }
        l = std::move(*changed);
        {
            auto step = commit(std::move(lists), idsChanged);
            co_await step;
        }
        // The loop has to end here: `lists` was moved into `commit`, and `l` referred into it.
        co_return;
    }
}

QCoro::Task<TodoListModel> TodoListNotifier::addList(QString name, std::optional<QString> colorHex) {
    co_await waitUntilLoaded();
    const TodoListModel list{.name = name, .colorHex = colorHex};
    // A list that exists must not also be counted as removed for good. The ids file is rewritten
    // only when the id was really among them.
    const bool idsChanged = m_hardDeletedIds.remove(list.id);
    auto lists = state();
    lists.push_back(list);
    {
        auto step = commit(std::move(lists), idsChanged);
        co_await step;
    }
    co_return list;
}

QCoro::Task<> TodoListNotifier::renameList(QString id, QString name) {
    ListChange change = [this, name](const TodoListModel& l) {
        return l.copyWith(nextUpdatedAt(l), {.name = name});
    };
    {
        auto step = changeList(std::move(id), std::move(change));
        co_await step;
    }
}

// The list stays in the state with its flag set, so `restoreList` can bring it back until it is
// removed for good. Deleting it again stamps it again.
QCoro::Task<> TodoListNotifier::deleteList(QString id) {
    ListChange change = [this](const TodoListModel& l) {
        return l.copyWith(nextUpdatedAt(l), {.isDeleted = true});
    };
    {
        auto step = changeList(std::move(id), std::move(change));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::restoreList(QString id) {
    ListChange change = [this](const TodoListModel& l) {
        return l.copyWith(nextUpdatedAt(l), {.isDeleted = false});
    };
    // Runs only when the list is still in the state; for a list already removed for good, its id
    // therefore stays recorded.
    std::function<void()> before = [this, id] { m_hardDeletedIds.remove(id); };
    {
        auto step = changeList(std::move(id), std::move(change), std::move(before));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::archiveList(QString id) {
    ListChange change = [this](const TodoListModel& l) -> std::optional<TodoListModel> {
        // An archived list is left alone: no new stamp, no write and no sync.
        if (l.isArchived) return std::nullopt;
        return l.copyWith(nextUpdatedAt(l), {.isArchived = true});
    };
    {
        auto step = changeList(std::move(id), std::move(change));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::unarchiveList(QString id) {
    ListChange change = [this](const TodoListModel& l) -> std::optional<TodoListModel> {
        if (!l.isArchived) return std::nullopt;
        return l.copyWith(nextUpdatedAt(l), {.isArchived = false});
    };
    {
        auto step = changeList(std::move(id), std::move(change));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::hardDeleteList(QString id) {
    co_await waitUntilLoaded();
    // Recorded before the lists are published, so a listener that asks for `hardDeletedIds`
    // already finds it. The id is kept and both files are written even when no such list is in the
    // state.
    m_hardDeletedIds.insert(id);
    auto lists = state();
    lists.removeIf([&](const TodoListModel& l) { return l.id == id; });
    m_container.read(listClickCountProvider).removeListKeys({id});
    {
        auto step = commit(std::move(lists), true);
        co_await step;
    }
}

QCoro::Task<QStringList> TodoListNotifier::emptyDeletedLists(std::optional<QStringList> onlyIds) {
    co_await waitUntilLoaded();
    QStringList removed;
    QList<TodoListModel> kept;
    for (const auto& l : state()) {
        // `onlyIds` narrows the choice but never widens it. With A and C deleted and B live,
        // `onlyIds` of {A, B} removes A and keeps B and C.
        if (l.isDeleted && (!onlyIds || onlyIds->contains(l.id)))
            removed << l.id;
        else
            kept.push_back(l);
    }
    for (const auto& id : removed)
        m_hardDeletedIds.insert(id);
    if (!removed.isEmpty()) m_container.read(listClickCountProvider).removeListKeys(removed);
    {
        // The lists are published and written even when none was removed; the ids file is written
        // only when some were.
        auto step = commit(std::move(kept), !removed.isEmpty());
        co_await step;
    }
    co_return removed;
}

QCoro::Task<> TodoListNotifier::importLists(QList<TodoListModel> lists) {
    // Lists created at the same moment keep the order in which they came.
    std::stable_sort(lists.begin(), lists.end(), [](const TodoListModel& a, const TodoListModel& b) {
        return a.createdAt < b.createdAt;
    });
    // Marked before the state is set, so that a load still reading finds the store loaded and does
    // not put the file's lists over the imported ones.
    m_core.markLoaded();
    setState(lists);
    auto step = write(std::move(lists), std::nullopt, false);
    co_await step;
}

QCoro::Task<> TodoListNotifier::clearAllLists() {
    m_core.stopSync();
    m_core.markLoaded();
    setState({});
    // No ids are passed, so the record of lists removed for good survives the clearing.
    auto step = write({}, std::nullopt, false);
    co_await step;
}

QCoro::Task<> TodoListNotifier::clearHardDeletedIds(QSet<QString> ids) {
    co_await waitUntilLoaded();
    const auto before = m_hardDeletedIds.size();
    m_hardDeletedIds.subtract(ids);
    // When none of the ids was known, the file already holds the right set and is not written.
    if (before == m_hardDeletedIds.size()) co_return;
    std::vector<EncryptedStoreCore::FileWrite> files;
    files.push_back({kHardDeletedFileName, [remaining = m_hardDeletedIds] { return idsToJson(remaining); }});
    // Only the ids file is written; the lists neither change nor get published, and no sync is
    // asked for.
    auto step = m_core.save(std::move(files), {.delayed = false, .startSync = false});
    co_await step;
}

// ---- DefaultListNameNotifier ----

DefaultListNameNotifier::DefaultListNameNotifier(PreferenceStore& prefs, ProviderContainer& container)
    : StateNotifier(prefs.getString(kNameKey).value_or(kStockName)), m_prefs(prefs), m_container(container) {}

qint64 DefaultListNameNotifier::updatedAt() const {
    return m_prefs.getInt(kUpdatedAtKey).value_or(0);
}

void DefaultListNameNotifier::setName(const QString& name) {
    const QString trimmed = js::trim(name);
    if (trimmed.isEmpty()) return;
    setState(trimmed);
    const qint64 old = updatedAt();
    const qint64 now = m_container.read(clockProvider).nowMs();
    m_prefs.setString(kNameKey, trimmed);
    // Strictly above the old stamp, even with a clock that was set back: old 1000 and now 900 give
    // 1001, now 2000 gives 2000.
    m_prefs.setInt(kUpdatedAtKey, old < now ? now : old + 1);
    emit changed(); // the customised flag may have changed with the stamp
    requestSync(m_container, QStringLiteral("todolists"));
}

void DefaultListNameNotifier::importDefaultListName(const QString& name, qint64 updatedAtMs) {
    const QString trimmed = js::trim(name);
    if (trimmed.isEmpty()) return;
    setState(trimmed);
    m_prefs.setString(kNameKey, trimmed);
    // A positive stamp is taken as it is, even when older than the stored one. With 0 or less the
    // stored stamp stays, and with it the answer of `isCustomized`.
    if (updatedAtMs > 0) {
        m_prefs.setInt(kUpdatedAtKey, updatedAtMs);
        emit changed();
    }
}

// ---- ListClickCountNotifier ----

ListClickCountNotifier::ListClickCountNotifier(PreferenceStore& prefs)
    : StateNotifier(parse(prefs.getString(kPrefKey).value_or(QString()))), m_prefs(prefs) {}

// Bad entries are skipped one by one, while text that is not a JSON object gives no counts at all.
// Fractions are cut: 2.9 counts as 2, and 0.5 passes the check above zero but becomes 0 and is
// dropped. 3000000000 is held at `INT_MAX`.
QMap<QString, int> ListClickCountNotifier::parse(const QString& text) {
    QMap<QString, int> counts;
    if (text.isEmpty()) return counts;
    try {
        const Json object = json::parse(text.toStdString());
        if (!object.is_object()) return {};
        for (const auto& [key, value] : object.items()) {
            if (!value.is_number()) continue;
            const double number = value.get<double>();
            if (!(number > 0)) continue;
            const qint64 count =
                value.is_number_integer() ? value.get<qint64>() : static_cast<qint64>(number);
            if (count < 1) continue; // a count is at least 1
            counts.insert(QString::fromStdString(key), static_cast<int>(std::min<qint64>(count, INT_MAX)));
        }
    } catch (...) {
        // Click counts only order the lists; unreadable ones start again from none.
        return {};
    }
    return counts;
}

void ListClickCountNotifier::store() {
    Json object = Json::object();
    for (auto it = state().cbegin(); it != state().cend(); ++it)
        object[it.key().toStdString()] = it.value();
    m_prefs.setString(kPrefKey, QString::fromStdString(object.dump())); // a failed write is ignored
}

void ListClickCountNotifier::recordClick(const QString& listId) {
    if (listId.isEmpty()) return;
    auto counts = state();
    counts[listId] = counts.value(listId, 0) + 1;
    setState(std::move(counts));
    store();
}

void ListClickCountNotifier::removeListKeys(const QStringList& ids) {
    auto counts = state();
    bool removed = false;
    for (const auto& id : ids)
        removed |= counts.remove(id) > 0;
    // Ids without a count cause neither a publication nor a write, and several removed at once
    // share a single write.
    if (!removed) return;
    setState(std::move(counts));
    store();
}

} // namespace kv
