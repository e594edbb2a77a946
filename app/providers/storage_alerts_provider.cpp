#include "storage_alerts_provider.h"

#include "platform/clock.h"

namespace kv {

void StorageAlertsNotifier::reportSaveFailed(const QString& fileName, const QString& detail,
                                             FileFailure::Kind reason) {
    const qint64 now = m_clock.nowMs();
    const auto last = m_lastFailureMs.constFind(fileName);
    if (last != m_lastFailureMs.cend() && now - *last < kSaveFailureQuietMs && now >= *last) return;
    m_lastFailureMs.insert(fileName, now);
    emit alert({StorageAlert::Kind::saveFailed, fileName, detail, reason});
}

void StorageAlertsNotifier::reportSetAside(const QString& fileName, const QString& setAsidePath) {
    emit alert({StorageAlert::Kind::setAside, fileName, setAsidePath});
}

void StorageAlertsNotifier::reportSettingsNotSaved(const QString& fileName, const QString& detail,
                                                   FileFailure::Kind reason) {
    if (m_settingsFailureTold) return;
    m_settingsFailureTold = true;
    emit alert({StorageAlert::Kind::settingsNotSaved, fileName, detail, reason});
}

void StorageAlertsNotifier::reportLinksNotRewritten(const QStringList& notes) {
    if (notes.isEmpty()) return;
    emit alert({StorageAlert::Kind::linksNotRewritten, QString(), notes.join(QStringLiteral(", "))});
}

} // namespace kv
