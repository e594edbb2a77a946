/*
 * Points the providers of a test container at test folders and records Qt log lines while a
 * capture is alive. The storage folder and password are process-wide and read once, when a
 * container is built. All captures share one line list under one mutex; the first one alive
 * installs the handler and the last one gone puts the earlier handler back.
 */
#include "test_env.h"

#include "providers/shared_preferences_provider.h"
#include "providers/workspace_provider.h"
#include "services/secure_storage_service.h"

#include <QMutex>

namespace kv::test {

namespace {
QString g_storageFolder;
QString g_storagePassword;
} // namespace

void setTestStorageFolder(const QString& folder, const QString& password) {
    g_storageFolder = folder;
    g_storagePassword = password;
}

TestContainer::TestContainer(const QString& prefsPath) {
    auto store = std::make_unique<PreferenceStore>(prefsPath);
    prefs = store.get();
    container->overrideWithValue(sharedPreferencesProvider, std::move(store));
    container->overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(workspace.path()));
    QString folder = g_storageFolder;
    QString password = g_storagePassword;
    if (folder.isEmpty()) {
        folder = workspace.path();
        password = QStringLiteral("test-password");
    }
    // The lambda holds copies, so a store built after the globals change still opens the folder
    // chosen here.
    container->overrideWith(secureStorageProvider, [folder, password](Ref&) {
        return std::make_unique<SecureStorageService>(folder, password);
    });
}

namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
int g_depth = 0;

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    {
        // The lock ends before the earlier handler runs, so that handler is called without the
        // mutex held.
        QMutexLocker lock(&g_mutex);
        g_lines << msg;
    }
    if (g_previous && qEnvironmentVariableIsSet("KV_TEST_VERBOSE")) g_previous(type, ctx, msg);
}
} // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&g_mutex);
    // The list is shared, so a nested capture also empties what the outer one gathered.
    g_lines.clear();
    if (g_depth++ == 0) g_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&g_mutex);
    if (--g_depth == 0) qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString& text) const {
    return count(text) > 0;
}

int LogCapture::count(const QString& text) const {
    int n = 0;
    for (const auto& l : lines())
        if (l.contains(text)) ++n;
    return n;
}

void LogCapture::clear() {
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace kv::test
