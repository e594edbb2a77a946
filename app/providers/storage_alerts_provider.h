#pragma once

#include "platform/clock.h"
#include "platform/provider_container.h"
#include "utils/file_failure.h"

#include <QHash>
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

/// Where the stores report what the person must see; the root window shows each alert as a snack
/// bar. A failed write of one file is announced at most once a minute (the next change writes the
/// whole list again, so the later failures say nothing new).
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
    void settingsSaved() { m_settingsFailureTold = false; }
    /// Notes (paths relative to the notes folder) whose relative image links could not be adjusted
    /// after a move.
    void reportLinksNotRewritten(const QStringList& notes);

signals:
    void alert(const kv::StorageAlert& alert);

private:
    const Clock& m_clock;
    QHash<QString, qint64> m_lastFailureMs;
    bool m_settingsFailureTold = false;
};

inline const Provider<StorageAlertsNotifier> storageAlertsProvider{
    "storageAlertsProvider",
    [](Ref& ref) { return std::make_unique<StorageAlertsNotifier>(ref.read(clockProvider)); }};

} // namespace kv
