#pragma once

#include "platform/clock.h"
#include "platform/provider_container.h"
#include "utils/file_failure.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kv {

/// Something about the stored files the person has to know.
struct StorageAlert {
    enum class Kind {
        saveFailed,        ///< a write failed; `detail` is the reason
        setAside,          ///< an unreadable file was set aside at start; `detail` is its new path
        linksNotRewritten, ///< notes moved with image links left pointing at the old place;
                           ///< `detail` names the notes
        settingsNotSaved,  ///< the preferences file could not be written; `detail` is the reason
    };
    Kind kind = Kind::saveFailed;
    QString fileName; ///< the store's file ("todos.enc")
    QString detail;   ///< for the log: the system's words, with the full path
    /// What went wrong, for the person's own words (a failed write unless known otherwise).
    FileFailure::Kind reason = FileFailure::Kind::write;
};

/// A store that cannot be saved now.
struct UnsavedStore {
    StorageAlert::Kind kind = StorageAlert::Kind::saveFailed; ///< `settingsNotSaved` for the settings
    QString fileName; ///< the store's file; the storage key's file when the key cannot be used
    FileFailure::Kind reason = FileFailure::Kind::write;
    bool operator==(const UnsavedStore&) const = default;
};

/// Where the stores report what the person must see; the root window shows each alert as a snack
/// bar. A failed write of one file is announced at most once a minute (the next change writes the
/// whole list again, so the later failures say nothing new).
///
/// Besides the alerts, it keeps which stores cannot be saved now (`unsavedStores`): a store is in
/// it from a failed write until one of its writes goes through, and the root window shows a notice
/// for as long as the list is not empty. `changed` tells of every change of the list.
class StorageAlertsNotifier : public Listenable {
    Q_OBJECT
public:
    explicit StorageAlertsNotifier(const Clock& clock) : m_clock(clock) {}
    static constexpr qint64 kSaveFailureQuietMs = 60 * 1000;

    void reportSaveFailed(const QString& fileName, const QString& detail,
                          FileFailure::Kind reason = FileFailure::Kind::write);
    void reportSetAside(const QString& fileName, const QString& setAsidePath);
    /// The settings could not be written (they stay in memory and are written again at the next
    /// change and at quit). Told once, until `settingsSaved` says a write went through again.
    void reportSettingsNotSaved(const QString& fileName, const QString& detail, FileFailure::Kind reason);
    void settingsSaved();
    /// Notes (paths relative to the notes folder) whose relative image links could not be adjusted
    /// after a move.
    void reportLinksNotRewritten(const QStringList& notes);

    /// The store of `fileName` cannot be saved now, for `reason` (told as well with
    /// `reportSaveFailed`). The storage key's file stands for every store while the key cannot be
    /// used.
    void storeNotSaved(const QString& fileName, FileFailure::Kind reason,
                       StorageAlert::Kind kind = StorageAlert::Kind::saveFailed);
    /// A write of the store of `fileName` went through.
    void storeSaved(const QString& fileName);
    /// The stores that cannot be saved now, in the order they first failed.
    const QList<UnsavedStore>& unsavedStores() const { return m_unsaved; }

signals:
    void alert(const kv::StorageAlert& alert);

private:
    const Clock& m_clock;
    QHash<QString, qint64> m_lastFailureMs;
    bool m_settingsFailureTold = false;
    QList<UnsavedStore> m_unsaved;
};

inline const Provider<StorageAlertsNotifier> storageAlertsProvider{
    "storageAlertsProvider",
    [](Ref& ref) { return std::make_unique<StorageAlertsNotifier>(ref.read(clockProvider)); }};

} // namespace kv
