#pragma once

#include "platform/provider_container.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kv {

enum class OfflineModelStatus { notDownloaded, ready, error };

/// Tells whether the files of an on-device speech model are present in the application's model
/// folder. Nothing downloads or runs such a model; the check only reports and makes the folder.
class OfflineAsrManager {
public:
    using StatusObserver = std::function<void(OfflineModelStatus, double)>;

    /// `appDataFolder` is the application-support folder the model folder lives in ("" for the
    /// platform's own).
    explicit OfflineAsrManager(QString appDataFolder = {});

    OfflineModelStatus status() const { return m_status; }
    /// No download exists, so it stays 0.0.
    double progress() const { return m_progress; }
    void addStatusObserver(StatusObserver observer) { m_observers.append(std::move(observer)); }

    /// The model folder (".../models/sensevoice_small_int8_zh"), created with its parents when
    /// missing. Throws std::runtime_error when it cannot be created.
    QCoro::Task<QString> getModelDirectoryPath();
    /// Whether the folder holds "tokens.txt" and either a ".onnx" file or ".model_ready" (direct
    /// regular files only, names compared in lower case). Sets the status and notifies; never throws.
    QCoro::Task<bool> checkModelReady();

private:
    QString modelDirectoryPath() const;
    void setStatus(OfflineModelStatus status);

    QString m_appDataFolder;
    OfflineModelStatus m_status = OfflineModelStatus::notDownloaded;
    double m_progress = 0.0;
    QList<StatusObserver> m_observers;
};

inline const Provider<OfflineAsrManager> offlineAsrManagerProvider{
    "offlineAsrManagerProvider", [](Ref&) { return std::make_unique<OfflineAsrManager>(); }};

} // namespace kv
