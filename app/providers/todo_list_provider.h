#pragma once

#include "models/todo_list_model.h"
#include "platform/preference_store.h"
#include "platform/provider_container.h"
#include "providers/encrypted_store.h"
#include "providers/shared_preferences_provider.h"
#include "providers/strings_provider.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// Owns every task list (active, archived and soft-deleted) in stored order and keeps them in the
/// encrypted file "todolists.enc". Changes publish at once and are written in order, one whole
/// list per change, through its `EncryptedStoreCore`; 300 ms after the last write a signed-in
/// user with a passcode gets a "todolists" sync. Changes made before the first load wait for it and apply to
/// the loaded lists. A file that exists but cannot be read or decoded is set aside before anything is
/// written. Ids of lists removed for good are kept (encrypted, in "todolists_hard_deleted.enc") until sync
/// clears them after a push.
class TodoListNotifier : public StateNotifier<QList<TodoListModel>> {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("todolists.enc");
    static inline const QString kHardDeletedFileName = QStringLiteral("todolists_hard_deleted.enc");
    static constexpr int kSyncDelayMs = 300;

    explicit TodoListNotifier(ProviderContainer& container);
    ~TodoListNotifier() override;

    bool isLoaded() const { return m_core.isLoaded(); }
    QCoro::Task<> ensureLoaded();

    QCoro::Task<TodoListModel> addList(QString name, std::optional<QString> colorHex = std::nullopt);
    QCoro::Task<> renameList(QString id, QString name);
    QCoro::Task<> deleteList(QString id);
    QCoro::Task<> restoreList(QString id);
    QCoro::Task<> hardDeleteList(QString id);
    QCoro::Task<> archiveList(QString id);
    QCoro::Task<> unarchiveList(QString id);
    /// Removes the lists marked deleted for good (with `onlyIds`, only those among them) and
    /// drops their click counts; answers the ids it removed, so their tasks can follow exactly.
    QCoro::Task<QStringList> emptyDeletedLists(std::optional<QStringList> onlyIds = std::nullopt);
    /// Sync: the lists sorted oldest first become the state; marks the store loaded; written as
    /// the newest link of the chain, without a sync request.
    QCoro::Task<> importLists(QList<TodoListModel> lists);
    /// Sync sign-out: no lists, "[]" written as the newest link; the hard-deleted ids stay.
    QCoro::Task<> clearAllLists();

    QSet<QString> hardDeletedIds() const { return m_hardDeletedIds; }
    /// Removes exactly these ids (ids added since the caller's copy stay) and stores the rest.
    QCoro::Task<> clearHardDeletedIds(QSet<QString> ids);

    /// The next `updatedAt` of a changed list: now, but at least 1 ms after its present value.
    Timestamp nextUpdatedAt(const TodoListModel& list) const;

private:
    /// The reads of the lists and of the hard-deleted ids, begun in the constructor.
    struct Reads;
    QCoro::Task<> load(std::shared_ptr<Reads> reads);
    QCoro::Task<> waitUntilLoaded();
    /// Publishes `lists` and writes them (and the hard-deleted ids when `withIds`) as one link.
    QCoro::Task<> commit(QList<TodoListModel> lists, bool withIds, bool startSyncTimer = true);
    /// Writes the ids (first) and the lists as one link.
    QCoro::Task<> write(QList<TodoListModel> lists, std::optional<QSet<QString>> ids, bool startSyncTimer);
    using ListChange = std::function<std::optional<TodoListModel>(const TodoListModel&)>;
    /// Replaces the list with `id` by what `change` makes of it; nothing when it makes nothing.
    /// `before` runs first when the list changes.
    QCoro::Task<> changeList(QString id, ListChange change, std::function<void()> before = {});

    ProviderContainer& m_container;
    EncryptedStoreCore m_core;
    QSet<QString> m_hardDeletedIds;
};

inline const Provider<TodoListNotifier> todoListProvider{
    "todoListProvider", [](Ref& ref) { return std::make_unique<TodoListNotifier>(ref.container()); }};

/// The name of the default list (the tasks without a list), kept in the preferences.
class DefaultListNameNotifier : public StateNotifier<QString> {
    Q_OBJECT
public:
    static inline const QString kNameKey = QStringLiteral("default_list_name");
    static inline const QString kUpdatedAtKey = QStringLiteral("default_list_name_updated_at");
    static inline const QString kStockName = QStringLiteral("KalmoVessa Tasks");

    DefaultListNameNotifier(PreferenceStore& prefs, ProviderContainer& container);

    /// Epoch milliseconds of the last rename; 0 when never renamed.
    qint64 updatedAt() const;
    bool isCustomized() const { return updatedAt() > 0; }
    /// The user renames the default list: trimmed, blank changes nothing; stamps a strictly
    /// increasing update time and asks for a "todolists" sync when signed in with a passcode.
    void setName(const QString& name);
    /// Sync: sets the trimmed name; the update time only when above 0; no sync request.
    void importDefaultListName(const QString& name, qint64 updatedAtMs);

private:
    PreferenceStore& m_prefs;
    ProviderContainer& m_container;
};

inline const Provider<DefaultListNameNotifier> defaultListNameProvider{
    "defaultListNameProvider", [](Ref& ref) {
        return std::make_unique<DefaultListNameNotifier>(ref.read(sharedPreferencesProvider),
                                                         ref.container());
    }};

/// How often the user opened each list ("__default__" for the default list).
class ListClickCountNotifier : public StateNotifier<QMap<QString, int>> {
    Q_OBJECT
public:
    static inline const QString kPrefKey = QStringLiteral("kalmo_vessa_list_click_counts");

    explicit ListClickCountNotifier(PreferenceStore& prefs);

    void recordClick(const QString& listId);
    void removeListKeys(const QStringList& ids);

    /// Counts from the stored JSON object: entries whose value is a number of at least 1, cut to
    /// an integer; anything unreadable gives no entries.
    static QMap<QString, int> parse(const QString& text);

private:
    void store();
    PreferenceStore& m_prefs;
};

inline const Provider<ListClickCountNotifier> listClickCountProvider{
    "listClickCountProvider",
    [](Ref& ref) { return std::make_unique<ListClickCountNotifier>(ref.read(sharedPreferencesProvider)); }};

/// Lists neither deleted nor archived, in stored order.
inline const ComputedProvider<QList<TodoListModel>> activeTodoListsProvider{
    "activeTodoListsProvider", [](Watch& w) {
        QList<TodoListModel> out;
        for (const auto& l : w.watch(todoListProvider).state())
            if (!l.isDeleted && !l.isArchived) out.push_back(l);
        return out;
    }};

/// Archived lists that are not deleted.
inline const ComputedProvider<QList<TodoListModel>> archivedTodoListsProvider{
    "archivedTodoListsProvider", [](Watch& w) {
        QList<TodoListModel> out;
        for (const auto& l : w.watch(todoListProvider).state())
            if (l.isArchived && !l.isDeleted) out.push_back(l);
        return out;
    }};

/// Deleted lists, archived or not.
inline const ComputedProvider<QList<TodoListModel>> deletedTodoListsProvider{
    "deletedTodoListsProvider", [](Watch& w) {
        QList<TodoListModel> out;
        for (const auto& l : w.watch(todoListProvider).state())
            if (l.isDeleted) out.push_back(l);
        return out;
    }};

/// The default list's name to show: the stored name once the user named it; the stock name in
/// the interface language while it is the never-renamed stock name.
inline const ComputedProvider<QString> effectiveDefaultListNameProvider{
    "effectiveDefaultListNameProvider", [](Watch& w) {
        auto& names = w.watch(defaultListNameProvider);
        const AppStrings strings = w.watch(stringsProvider);
        if (names.isCustomized()) return names.state();
        if (names.state() == DefaultListNameNotifier::kStockName) return strings.defaultListStockName();
        return names.state();
    }};

} // namespace kv
