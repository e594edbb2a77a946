#include "todo_list_provider.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/sync_provider.h"
#include "services/secure_storage_service.h"
#include "utils/js_text.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

// GCC 12 destroys the temporaries of a co_await expression twice, the argument copies of a
// coroutine called inside it included: every coroutine is started in a statement of its own and
// its task awaited by name.

namespace kv {

namespace {

/// Starts a sync of `kind` when the user is signed in and has a passcode; ignores every error.
void requestSync(ProviderContainer& container, const QString& kind) {
    try {
        SyncNotifier& sync = container.read(syncProvider);
        if (!sync.state().isLoggedIn || !sync.state().hasPasscode) return;
        fireAndForget([](SyncNotifier* s, QString k) -> QCoro::Task<> {
            try {
                {
                    auto step = s->syncPlugin(k);
                    co_await step;
                }
            } catch (...) {
            }
        }(&sync, kind));
    } catch (...) {
    }
}

QString idsToJson(const QSet<QString>& ids) {
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    Json array = Json::array();
    for (const auto& id : sorted)
        array.push_back(id.toStdString());
    return QString::fromStdString(array.dump());
}

QSet<QString> idsFromJson(const QString& text) {
    const Json array = Json::parse(text.toStdString());
    if (!array.is_array()) throw JsonFormatError("expected a list of ids");
    QSet<QString> ids;
    for (const auto& e : array) {
        if (!e.is_string()) throw JsonFormatError("expected a list of ids");
        ids.insert(json::toQString(e));
    }
    return ids;
}

} // namespace

TodoListNotifier::TodoListNotifier(ProviderContainer& container) : m_container(container) {
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncDelayMs);
    connect(&m_syncTimer, &QTimer::timeout, this,
            [this] { requestSync(m_container, QStringLiteral("todolists")); });
    // No write may start before the files have been read (and set aside when unreadable).
    m_chain.enqueue([settled = m_fileSettled] { return Completion::wait(settled); });
    scheduleMicrotask(this, [this] { fireAndForget(load()); });
}

TodoListNotifier::~TodoListNotifier() {
    m_syncTimer.stop();
}

QCoro::Task<> TodoListNotifier::ensureLoaded() {
    if (!isLoaded()) {
        auto step = Completion::wait(m_loaded);
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::waitUntilLoaded() {
    if (!isLoaded()) {
        auto step = Completion::wait(m_loaded);
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::load() {
    QPointer<TodoListNotifier> self(this);
    auto& storage = SecureStorageService::instance();

    // Reads one file; answers its text when readable. An unreadable or undecodable file is moved
    // aside so that no later write replaces it.
    auto settle = [&](const QString& name, const SecureStorageService::ReadResult& r, auto decode) {
        bool unreadable = r.status == SecureStorageService::ReadStatus::Unreadable;
        if (r.status == SecureStorageService::ReadStatus::Ok && !r.text.isEmpty()) {
            try {
                decode(r.text);
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("Error decoding %1: %2")
                                            .arg(name == kFileName ? QStringLiteral("todolists") : name,
                                                 QString::fromUtf8(e.what()));
                unreadable = true;
            }
        }
        if (!unreadable) return;
        try {
            const QString aside = storage.setAsideUnreadable(name);
            qWarning().noquote()
                << QStringLiteral("[TodoListNotifier] Unreadable %1 kept as %2").arg(name, aside);
        } catch (const std::exception& e) {
            m_writeBlocked = QStringLiteral("%1 could not be read nor set aside: %2")
                                 .arg(name, QString::fromUtf8(e.what()));
            qWarning().noquote() << "[TodoListNotifier]" << m_writeBlocked;
        }
    };

    QList<TodoListModel> lists;
    QSet<QString> ids;
    SecureStorageService::ReadResult listsRead, idsRead;
    try {
        auto readLists = storage.readSecureDataDetailed(kFileName);
        listsRead = co_await readLists;
        if (!self) co_return;
        auto readIds = storage.readSecureDataDetailed(kHardDeletedFileName);
        idsRead = co_await readIds;
        if (!self) co_return;
    } catch (const std::exception& e) {
        if (!self) co_return;
        listsRead.status = SecureStorageService::ReadStatus::Unreadable;
        qWarning().noquote() << "Error reading todolists:" << e.what();
    }
    settle(kFileName, listsRead,
           [&](const QString& text) { lists = TodoListModel::decodeList(text.toStdString()); });
    settle(kHardDeletedFileName, idsRead, [&](const QString& text) { ids = idsFromJson(text); });
    m_fileSettled->complete();

    m_hardDeletedIds.unite(ids);
    // An import (or clear) during the read already made the state; the file is not applied over it.
    if (!isLoaded()) setState(std::move(lists));
    m_loaded->complete();
}

Timestamp TodoListNotifier::nextUpdatedAt(const TodoListModel& list) const {
    return Timestamp::fromMs(std::max(m_container.read(clockProvider).nowMs(), list.updatedAt.toMs() + 1));
}

QCoro::Task<> TodoListNotifier::write(QList<TodoListModel> lists, std::optional<QSet<QString>> ids,
                                      bool startSyncTimer) {
    if (!m_writeBlocked.isEmpty()) throw std::runtime_error(m_writeBlocked.toStdString());
    QPointer<TodoListNotifier> self(this);
    auto& storage = SecureStorageService::instance();
    // The ids go first: a restart between the two writes must not bring a removed list back.
    if (ids) {
        const QString idsText = idsToJson(*ids);
        {
            auto step = storage.writeSecureData(kHardDeletedFileName, idsText);
            co_await step;
        }
    }
    const QString text = QString::fromStdString(TodoListModel::encodeList(lists));
    {
        auto step = storage.writeSecureData(kFileName, text);
        co_await step;
    }
    if (self && startSyncTimer) m_syncTimer.start();
}

QCoro::Task<> TodoListNotifier::commit(QList<TodoListModel> lists, bool withIds, bool startSyncTimer) {
    setState(lists);
    std::optional<QSet<QString>> ids;
    if (withIds) ids = m_hardDeletedIds;
    SaveChain::Job job = [this, lists, ids, startSyncTimer] { return write(lists, ids, startSyncTimer); };
    {
        auto step = m_chain.run(std::move(job));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::changeList(QString id, ListChange change, std::function<void()> before) {
    co_await waitUntilLoaded();
    auto lists = state();
    for (auto& l : lists) {
        if (l.id != id) continue;
        auto changed = change(l);
        if (!changed) co_return;
        bool idsChanged = false;
        if (before) {
            const auto count = m_hardDeletedIds.size();
            before();
            idsChanged = count != m_hardDeletedIds.size();
        }
        l = std::move(*changed);
        {
            auto step = commit(std::move(lists), idsChanged);
            co_await step;
        }
        co_return;
    }
}

QCoro::Task<TodoListModel> TodoListNotifier::addList(QString name, std::optional<QString> colorHex) {
    co_await waitUntilLoaded();
    const TodoListModel list{.name = name, .colorHex = colorHex};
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
    std::function<void()> before = [this, id] { m_hardDeletedIds.remove(id); };
    {
        auto step = changeList(std::move(id), std::move(change), std::move(before));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::archiveList(QString id) {
    ListChange change = [this](const TodoListModel& l) -> std::optional<TodoListModel> {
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
    m_hardDeletedIds.insert(id);
    auto lists = state();
    lists.removeIf([&](const TodoListModel& l) { return l.id == id; });
    try {
        m_container.read(listClickCountProvider).removeListKeys({id});
    } catch (...) {
    }
    {
        auto step = commit(std::move(lists), true);
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::emptyDeletedLists() {
    co_await waitUntilLoaded();
    QStringList removed;
    QList<TodoListModel> kept;
    for (const auto& l : state()) {
        if (l.isDeleted)
            removed << l.id;
        else
            kept.push_back(l);
    }
    for (const auto& id : removed)
        m_hardDeletedIds.insert(id);
    if (!removed.isEmpty()) {
        try {
            m_container.read(listClickCountProvider).removeListKeys(removed);
        } catch (...) {
        }
    }
    {
        auto step = commit(std::move(kept), !removed.isEmpty());
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::importLists(QList<TodoListModel> lists) {
    std::stable_sort(lists.begin(), lists.end(), [](const TodoListModel& a, const TodoListModel& b) {
        return a.createdAt < b.createdAt;
    });
    setState(lists);
    m_loaded->complete();
    SaveChain::Job job = [this, lists] { return write(lists, std::nullopt, false); };
    {
        auto step = m_chain.run(std::move(job));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::clearAllLists() {
    m_syncTimer.stop();
    setState({});
    m_loaded->complete();
    SaveChain::Job job = [this] { return write({}, std::nullopt, false); };
    {
        auto step = m_chain.run(std::move(job));
        co_await step;
    }
}

QCoro::Task<> TodoListNotifier::clearHardDeletedIds(QSet<QString> ids) {
    co_await waitUntilLoaded();
    const auto before = m_hardDeletedIds.size();
    m_hardDeletedIds.subtract(ids);
    if (before == m_hardDeletedIds.size()) co_return;
    SaveChain::Job job = [this, remaining = m_hardDeletedIds]() -> QCoro::Task<> {
        if (!m_writeBlocked.isEmpty()) throw std::runtime_error(m_writeBlocked.toStdString());
        const QString text = idsToJson(remaining);
        return SecureStorageService::instance().writeSecureData(kHardDeletedFileName, text);
    };
    {
        auto step = m_chain.run(std::move(job));
        co_await step;
    }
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
    m_prefs.setInt(kUpdatedAtKey, old < now ? now : old + 1);
    emit changed(); // the customised flag may have changed with the stamp
    requestSync(m_container, QStringLiteral("todolists"));
}

void DefaultListNameNotifier::importDefaultListName(const QString& name, qint64 updatedAtMs) {
    const QString trimmed = js::trim(name);
    if (trimmed.isEmpty()) return;
    setState(trimmed);
    m_prefs.setString(kNameKey, trimmed);
    if (updatedAtMs > 0) {
        m_prefs.setInt(kUpdatedAtKey, updatedAtMs);
        emit changed();
    }
}

// ---- ListClickCountNotifier ----

ListClickCountNotifier::ListClickCountNotifier(PreferenceStore& prefs)
    : StateNotifier(parse(prefs.getString(kPrefKey).value_or(QString()))), m_prefs(prefs) {}

QMap<QString, int> ListClickCountNotifier::parse(const QString& text) {
    QMap<QString, int> counts;
    if (text.isEmpty()) return counts;
    try {
        const Json object = Json::parse(text.toStdString());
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
    if (!removed) return;
    setState(std::move(counts));
    store();
}

} // namespace kv
