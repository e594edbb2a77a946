#pragma once

// Shared pieces of the notes store tests: a container whose workspace folder is the notes root,
// an encrypted store in its own temporary folder, a recording sync stand-in, and file helpers.

#include "platform/async.h"
#include "platform/time_scale.h"
#include "providers/markdown_provider.h"
#include "providers/workspace_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace kv::test {

struct NotesStoreEnv {
    SecureStorageSandbox secure;
    TestContainer env;
    RecordingSync* sync = nullptr;

    /// `workspace`: the folder the workspace setting names (the temporary root when not given).
    explicit NotesStoreEnv(std::optional<QString> workspace = {}, bool useDefault = false) {
        auto s = std::make_unique<RecordingSync>();
        sync = s.get();
        env->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
        if (useDefault || workspace)
            env->overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(workspace));
    }

    ProviderContainer& c() { return *env; }
    QString root() const { return env.workspace.path(); }
    QString abs(const QString& rel) const { return QDir(root()).filePath(rel); }

    MarkdownNotifier& md() { return env->read(markdownProvider); }
    const MarkdownState& state() { return md().state(); }
    /// Reads the store and waits for its first initialisation.
    MarkdownNotifier& ready(double timeScale = 1.0) {
        env->read(timeScaleProvider).setFactor(timeScale);
        auto& m = md();
        waitForTask(m.ensureInitialized());
        return m;
    }

    void put(const QString& rel, const QByteArray& bytes, qint64 ageSecs = 0) const {
        const QString path = abs(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.flush();
        if (ageSecs)
            f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime);
    }
    QByteArray get(const QString& rel) const {
        QFile f(abs(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& rel) const { return QFileInfo::exists(abs(rel)); }

    NoteFile note(const QString& rel) const {
        return NoteFile{abs(rel), QFileInfo(abs(rel)).lastModified(), rel};
    }
    FileSystemItem item(const QString& rel, FileSystemItemType type) const {
        FileSystemItem i;
        i.path = abs(rel);
        i.name = QFileInfo(rel).fileName();
        i.type = type;
        i.relativePath = rel;
        return i;
    }
    QStringList recordIds() {
        QStringList ids;
        for (const auto& r : md().deletionRecords())
            ids << r.id;
        return ids;
    }
    QByteArray plainRecords() const { return get(MarkdownNotifier::kRecordFileName); }
    QString secureRecords() const { return secure.read(MarkdownNotifier::kSecureRecordName); }
};

} // namespace kv::test
