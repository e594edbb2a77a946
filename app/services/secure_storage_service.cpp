// Placeholder until the encrypted store lands: keeps the build linking.
#include "secure_storage_service.h"

namespace kv {

SecureStorageService& SecureStorageService::instance() {
    static SecureStorageService s;
    return s;
}
void SecureStorageService::setWorkspacePath(const QString&) {}
QString SecureStorageService::workspacePath() { return {}; }
void SecureStorageService::setPassword(const QString&) {}
QCoro::Task<> SecureStorageService::writeSecureData(QString, QString) { co_return; }
QCoro::Task<std::optional<QString>> SecureStorageService::readSecureData(QString) { co_return std::nullopt; }
QCoro::Task<SecureStorageService::ReadResult> SecureStorageService::readSecureDataDetailed(QString) { co_return ReadResult{}; }
QString SecureStorageService::setAsideUnreadable(const QString&) { return {}; }
QString SecureStorageService::filePathFor(const QString&) { return {}; }
void SecureStorageService::resetForTesting() {}

} // namespace kv
