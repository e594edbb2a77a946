#pragma once

#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "platform/preference_store.h"
#include "platform/provider_container.h"

namespace kv::test {

/// A fresh provider container with an in-memory (or temp-file) preference store override and a
/// temporary workspace folder, so that the notes store never touches the real documents folder.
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
