/*
 * Decides from file names alone whether the speech model is present, without opening a file.
 * checkModelReady() obtains the folder, creating it if missing, scans its entries and passes the
 * verdict to setStatus(), which stores it and calls the observers in the order they were added.
 */
#include "services/offline_asr_manager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>

namespace kv {

OfflineAsrManager::OfflineAsrManager(QString appDataFolder) : m_appDataFolder(std::move(appDataFolder)) {}

QString OfflineAsrManager::modelDirectoryPath() const {
    const QString base = m_appDataFolder.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                             : m_appDataFolder;
    return base + QStringLiteral("/models/sensevoice_small_int8_zh");
}

QCoro::Task<QString> OfflineAsrManager::getModelDirectoryPath() {
    const QString path = modelDirectoryPath();
    const QFileInfo info(path);
    if (!info.isDir() && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Cannot create folder %1").arg(path).toStdString());
    co_return path;
}

QCoro::Task<bool> OfflineAsrManager::checkModelReady() {
    QString folder;
    try {
        // The exception of a failed mkpath is kept in the task and rethrown by this co_await, so
        // the await has to stay inside the try.
        folder = co_await getModelDirectoryPath();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[OfflineAsrManager] 检测模型状态异常: ") + QString::fromUtf8(e.what());
        setStatus(OfflineModelStatus::error);
        co_return false;
    }
    const QDir dir(folder);
    // An unreadable folder would list as empty and pass for a model not downloaded; this check
    // reports it as an error instead.
    if (!dir.isReadable()) {
        qDebug().noquote() << QStringLiteral("[OfflineAsrManager] 检测模型状态异常: Cannot list ") + folder;
        setStatus(OfflineModelStatus::error);
        co_return false;
    }
    bool hasTokens = false, hasModel = false, hasMarker = false;
    // Links are not followed: a link named like a model file does not make the model present.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.isSymLink()) continue;
        const QString name = entry.fileName().toLower();
        if (name == QLatin1String("tokens.txt")) hasTokens = true;
        else if (name.endsWith(QLatin1String(".onnx"))) hasModel = true;
        else if (name == QLatin1String(".model_ready")) hasMarker = true;
    }
    // "Tokens.txt" with "model.onnx" gives ready; "tokens.txt" alone gives notDownloaded.
    const bool ready = hasTokens && (hasModel || hasMarker);
    setStatus(ready ? OfflineModelStatus::ready : OfflineModelStatus::notDownloaded);
    co_return ready;
}

void OfflineAsrManager::setStatus(OfflineModelStatus status) {
    m_status = status;
    // Iterates over a copy, so an observer may add another during the call; the new one is first
    // called at the next setStatus().
    const QList<StatusObserver> observers = m_observers;
    for (const StatusObserver& observer : observers) observer(m_status, m_progress);
}

} // namespace kv
