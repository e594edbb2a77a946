#pragma once

#include "platform/preference_store.h"
#include "platform/provider_container.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace kv::test {

/// The folder and password the encrypted store of every `TestContainer` made from now on uses
/// (a `SecureStorageSandbox` sets it); empty: the container's own temporary workspace folder.
void setTestStorageFolder(const QString& folder, const QString& password);

/// A fresh provider container with an in-memory (or temp-file) preference store override and a
/// temporary workspace folder, so that the notes store and the encrypted store never touch the
/// real documents folder.
struct TestContainer {
    QTemporaryDir workspace;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    PreferenceStore* prefs = nullptr;

    explicit TestContainer(const QString& prefsPath = {});
    ProviderContainer& operator*() { return *container; }
    ProviderContainer* operator->() { return container.get(); }
};

/// Captures log lines (qDebug, qInfo, qWarning) while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;
    int count(const QString& text) const;
    void clear();
};

} // namespace kv::test
