/*
 * Turns the outcome of store writes into one-off alerts and a standing list of stores that cannot
 * be saved. Alerts and list are fed separately: reportSaveFailed announces, storeNotSaved lists,
 * and reportSettingsNotSaved does both. A later success must be reported through storeSaved or
 * settingsSaved, or the entry stays in the list.
 */
#include "storage_alerts_provider.h"

#include "platform/clock.h"

namespace kv {

void StorageAlertsNotifier::reportSaveFailed(const QString& fileName, const QString& detail,
                                             FileFailure::Kind reason) {
    const qint64 now = m_clock.nowMs();
    const auto last = m_lastFailureMs.constFind(fileName);
    // A dropped repeat leaves the stored time alone, so a file failing every 10 s is announced at
    // 0 s and again at 60 s. With the clock set back, now is below the last time and the alert
    // goes out.
    if (last != m_lastFailureMs.cend() && now - *last < kSaveFailureQuietMs && now >= *last) return;
    m_lastFailureMs.insert(fileName, now);
    emit alert({StorageAlert::Kind::saveFailed, fileName, detail, reason});
}

void StorageAlertsNotifier::reportSetAside(const QString& fileName, const QString& setAsidePath) {
    emit alert({StorageAlert::Kind::setAside, fileName, setAsidePath});
}

void StorageAlertsNotifier::reportSettingsNotSaved(const QString& fileName, const QString& detail,
                                                   FileFailure::Kind reason) {
    // Listed before the told-once check, so a new reason still reaches the list while the alert
    // stays quiet.
    storeNotSaved(fileName, reason, StorageAlert::Kind::settingsNotSaved);
    if (m_settingsFailureTold) return;
    m_settingsFailureTold = true;
    emit alert({StorageAlert::Kind::settingsNotSaved, fileName, detail, reason});
}

void StorageAlertsNotifier::storeNotSaved(const QString& fileName, FileFailure::Kind reason,
                                          StorageAlert::Kind kind) {
    const UnsavedStore entry{kind, fileName, reason};
    for (UnsavedStore& known : m_unsaved)
        if (known.fileName == fileName) {
            if (known == entry) return;
            known = entry;
            emit changed();
            return;
        }
    m_unsaved.push_back(entry);
    emit changed();
}

void StorageAlertsNotifier::settingsSaved() {
    m_settingsFailureTold = false;
    const qsizetype removed = m_unsaved.removeIf(
        [](const UnsavedStore& s) { return s.kind == StorageAlert::Kind::settingsNotSaved; });
    if (removed) emit changed();
}

void StorageAlertsNotifier::storeSaved(const QString& fileName) {
    const qsizetype removed =
        m_unsaved.removeIf([&fileName](const UnsavedStore& s) { return s.fileName == fileName; });
    if (removed) emit changed();
}

void StorageAlertsNotifier::reportLinksNotRewritten(const QStringList& notes) {
    if (notes.isEmpty()) return;
    emit alert({StorageAlert::Kind::linksNotRewritten, QString(), notes.join(QStringLiteral(", "))});
}

} // namespace kv
