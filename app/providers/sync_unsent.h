#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kv {

class ProviderContainer;
struct Todo;
struct TodoListModel;

/// What the server of one account last held of each task, list, deleted note and setting: the
/// digest of the record as it holds it, kept when a send was accepted or a pull read it. A record
/// reached that account when its present digest is the one kept; any later change makes it
/// differ. Live notes are told by `NoteSyncBase` instead. Kept in its own encrypted entry, so the
/// synced records' formats stay as they are.
struct SyncAcceptedMarks {
    /// The account the marks describe; marks of another account say nothing about this one.
    QString account;
    QHash<QString, QByteArray> todos; ///< task id → digest
    QHash<QString, QByteArray> lists; ///< list id → digest
    /// Note id → digest of the text its deletion record holds (`NoteSyncBase::digest`).
    QHash<QString, QByteArray> deletedNotes;
    /// `kDefaultListName`, `kPluginConfig`, `kHomeDecor` → digest.
    QHash<QString, QByteArray> settings;

    /// No marks yet, for `account`.
    static SyncAcceptedMarks of(QString account) {
        SyncAcceptedMarks marks;
        marks.account = std::move(account);
        return marks;
    }

    static inline const QString kDefaultListName = QStringLiteral("defaultListName");
    static inline const QString kPluginConfig = QStringLiteral("plugins_config");
    static inline const QString kHomeDecor = QStringLiteral("markdown_home_decor");

    static QByteArray digestOf(const Todo& todo);
    static QByteArray digestOf(const TodoListModel& list);
    /// Digests of text forms (settings).
    static QByteArray digestOfText(const QByteArray& text);
    static QHash<QString, QByteArray> digestsOf(const QList<Todo>& todos);
    static QHash<QString, QByteArray> digestsOf(const QList<TodoListModel>& lists);
    /// The default list name as the lists' record carries it.
    static QByteArray defaultListNameDigest(const QString& name, qint64 stamp);

    bool operator==(const SyncAcceptedMarks&) const = default;
};

/// What this device holds of the data of the account it last synced with (the data owner) that
/// never reached that account: live notes whose text was never agreed with it, notes in the
/// recycle bin whose text it never received, and tasks, lists and settings whose present state it
/// never accepted (all of them when it accepted nothing).
struct UnsentLocalData {
    QStringList notes; ///< note ids (paths without ".md")
    /// Recycle-bin entries the account never received: titles, and their ids in the same order.
    QStringList binNotes;
    QStringList binNoteIds;
    QStringList tasks;    ///< titles
    QStringList lists;    ///< names
    QStringList settings; ///< `SyncAcceptedMarks` setting keys
    bool isEmpty() const {
        return notes.isEmpty() && binNotes.isEmpty() && tasks.isEmpty() && lists.isEmpty() &&
               settings.isEmpty();
    }
};

/// What the wipe of an account switch would delete that no account holds (the open note's
/// pending typing saved first). Failures of the stores reach the caller.
QCoro::Task<UnsentLocalData> unsentPreviousAccountData(ProviderContainer& container);

} // namespace kv
