#include "open_note_document.h"

#include "platform/async.h"
#include "platform/atomic_write.h"
#include "platform/clock.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "utils/note_file_bytes.h"
#include "utils/note_name.h"
#include "utils/text_merge.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <atomic>
#include <optional>
#include <stdexcept>

namespace kv {

namespace {

std::atomic<OpenNoteDocument::WriteObserver> g_writeObserver{nullptr};

/// Replaces `path` atomically with `bytes`; on a failure the old file stays as it was.
AtomicWriteResult writeAtomically(const QString& path, const QByteArray& bytes) {
    if (const auto observer = g_writeObserver.load()) observer(path);
    return writeFileAtomically(path, bytes);
}

/// "base.md", then "base (1).md", … until one is free in `dir`.
QString freeNoteName(const QString& dir, const QString& base) {
    QString candidate = QDir(dir).filePath(base + QStringLiteral(".md"));
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QDir(dir).filePath(QStringLiteral("%1 (%2).md").arg(base, QString::number(n)));
    return candidate;
}

QString decodeUtf8(const QByteArray& bytes) {
    // A byte-order mark is the file's, not the text's (`noteFileBytes`).
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

/// What the file is now, measured against what the document last knew of it.
struct Probe {
    enum class Kind { same, changed, missing, unreadable } kind = Kind::same;
    NoteDiskIdentity identity;
    QString text;
};

/// Runs on the storage thread: stat first, and read only when size or time moved.
Probe probeFile(const QString& path, const NoteDiskIdentity& known) {
    Probe out;
    const QFileInfo info(path);
    if (!info.isFile()) {
        out.kind = Probe::Kind::missing;
        return out;
    }
    if (known.exists && info.size() == known.size &&
        info.lastModified().toMSecsSinceEpoch() == known.modifiedMs) {
        out.identity = known;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.kind = Probe::Kind::unreadable;
        return out;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    out.identity = NoteDiskIdentity::of(path, bytes);
    if (known.exists && out.identity.hash == known.hash) return out; // touched, not changed
    // A byte-order mark is the file's, not the text's (`noteFileBytes`).
    QStringDecoder decoder(QStringDecoder::Utf8);
    out.text = decoder.decode(bytes);
    out.kind = decoder.hasError() ? Probe::Kind::unreadable : Probe::Kind::changed;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QByteArray NoteDiskIdentity::hashOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

NoteDiskIdentity NoteDiskIdentity::of(const QString& path, const QByteArray& bytes) {
    NoteDiskIdentity id;
    const QFileInfo info(path);
    id.exists = info.isFile();
    id.size = info.size();
    id.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    id.hash = hashOf(bytes);
    return id;
}

void OpenNoteDocument::setWriteObserver(WriteObserver observer) {
    g_writeObserver.store(observer);
}

/// One save: what it writes, against which identity, and what happened.
struct OpenNoteDocument::SaveJob {
    QString path;
    QString text;
    QString base; ///< what the file held when `text` was made from it
    NoteDiskIdentity expected;
    bool allowRecreate = false;
    QString copyLabel;
    quint64 revision = 0;
    /// Not empty: the text clashed with the file before and goes into this copy again (the file
    /// holds `diskText` of `identity`, as that clash found it).
    QString copyTo;

    enum class Result { written, merged, conflict, missing, failed } result = Result::failed;
    NoteDiskIdentity identity; ///< written, merged: the new file; conflict: the outside file
    QString diskText;          ///< conflict: the outside text
    QString mergedText;        ///< merged: the outside text joined with `text`, now in the file
    QString copyPath;          ///< conflict: where the app's text went
    QString error;
    FileFailure::Kind failure = FileFailure::Kind::write; ///< failed: why, as the person hears it

    /// Runs on the storage thread.
    void run() {
        const QFileInfo info(path);
        const QByteArray bytes = noteFileBytes(path, text);
        if (!copyTo.isEmpty()) {
            if (!written(writeAtomically(copyTo, text.toUtf8()))) return;
            copyPath = copyTo;
            result = Result::conflict;
            return;
        }
        if (!info.isFile()) {
            if (expected.exists && !allowRecreate) {
                result = Result::missing;
                return;
            }
        } else if (expected.exists && (info.size() != expected.size ||
                                       info.lastModified().toMSecsSinceEpoch() != expected.modifiedMs)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                error = file.errorString();
                result = Result::failed;
                return;
            }
            const QByteArray onDisk = file.readAll();
            file.close();
            if (NoteDiskIdentity::hashOf(onDisk) != expected.hash) {
                // Changed outside: when both changes can be joined, the file gets both.
                // A byte-order mark is the file's, not the text's (`noteFileBytes`).
                QStringDecoder decoder(QStringDecoder::Utf8);
                const QString outside = decoder.decode(onDisk);
                if (!decoder.hasError()) {
                    if (const auto joined = mergeTextEdits(base, text, outside)) {
                        const QByteArray joinedBytes = noteFileBytes(path, *joined);
                        if (!written(writeAtomically(path, joinedBytes))) return;
                        identity = NoteDiskIdentity::of(path, joinedBytes);
                        diskText = outside;
                        mergedText = *joined;
                        result = Result::merged;
                        return;
                    }
                }
                // They cannot be joined: that text stays; the app's text goes beside it.
                const QString dir = QFileInfo(path).path();
                const QString tail =
                    QStringLiteral(" (") + copyLabel + QLatin1Char(' ') +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")) +
                    QLatin1Char(')');
                // A long title is cut so the copy's name, a counter included, is one a file can have.
                const QString title = NoteName::fitBase(dir, QFileInfo(path).completeBaseName(),
                                                        tail + QStringLiteral(" (99).md"));
                copyPath = freeNoteName(dir, title + tail);
                if (!written(writeAtomically(copyPath, bytes))) return;
                identity = NoteDiskIdentity::of(path, onDisk);
                diskText = decodeUtf8(onDisk);
                result = Result::conflict;
                return;
            }
        }
        if (!written(writeAtomically(path, bytes))) return;
        identity = NoteDiskIdentity::of(path, bytes);
        result = Result::written;
    }

private:
    bool written(const AtomicWriteResult& write) {
        if (write.ok()) return true;
        error = write.reason;
        failure = FileFailure::writeKind(write);
        result = Result::failed;
        return false;
    }
};

// ---------------------------------------------------------------------------------------------

OpenNoteDocument::OpenNoteDocument(ProviderContainer& container, QObject* parent)
    : QObject(parent), m_container(container), m_chain(&container.read(saveChainsProvider)) {
    m_saveTimer.setSingleShot(true);
    m_checkTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] {
        fireAndForget([](OpenNoteDocument* d) -> QCoro::Task<> {
            auto step = d->startSave(false);
            co_await step;
        }(this));
    });
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { fireAndForget(checkDisk()); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        if (path == m_path) m_checkTimer.start(scaled(kWatchDelayMs));
    });
}

OpenNoteDocument::~OpenNoteDocument() {
    *m_alive = false;
    // The store goes away without a quit (tests, a failed start): unsaved text is written here,
    // with the same comparison as every save. A save still on the storage thread ends first.
    if (m_chain.isBusy()) storageThread()->waitForDone(2000);
    const auto write = [this](const QString& path, const QString& text, const NoteDiskIdentity& expected) {
        SaveJob job;
        job.path = path;
        job.text = text;
        job.base = m_diskText;
        job.expected = expected;
        job.allowRecreate = true;
        job.copyLabel = m_copyLabel; // the container is going: no provider is read here
        if (m_clash && path == m_path) job.copyTo = m_clash->copyPath; // the note stays as it is
        job.run();
        if (job.result == SaveJob::Result::failed)
            qWarning().noquote() << QStringLiteral("Error saving native note: ") + job.error;
    };
    if (isOpen() && m_dirty && !m_deletedOutside) write(m_path, m_text, m_identity);
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        write(it.key(), it.value(), NoteDiskIdentity{});
}

int OpenNoteDocument::scaled(int ms) const {
    return m_container.read(timeScaleProvider).ms(ms);
}

void OpenNoteDocument::setDirty(bool dirty) {
    if (m_dirty == dirty) return;
    m_dirty = dirty;
    emit statusChanged();
}

void OpenNoteDocument::scheduleSave(bool restart) {
    const int delay = scaled(kSaveDelayMs);
    if (!m_unsavedSince.isValid()) m_unsavedSince.start();
    if (!restart && m_saveTimer.isActive()) return;
    const qint64 left = 2 * qint64(delay) - m_unsavedSince.elapsed();
    m_saveTimer.start(int(std::clamp<qint64>(left, 0, delay)));
}

void OpenNoteDocument::watch(bool replaced) {
    const QStringList files = m_watcher.files();
    if (!files.isEmpty() && (replaced || files != QStringList{m_path})) m_watcher.removePaths(files);
    if (isOpen() && !m_watcher.files().contains(m_path) && QFileInfo(m_path).isFile())
        m_watcher.addPath(m_path);
}

void OpenNoteDocument::keepUnsavedOfCurrent() {
    if (!isOpen() || !m_dirty) return;
    if (m_failed || m_deletedOutside) {
        m_unsaved.insert(m_path, m_text);
    } else if (m_saveTimer.isActive()) {
        // The save takes its text and path now and lands on its own.
        fireAndForget([](OpenNoteDocument* d) -> QCoro::Task<> {
            auto step = d->startSave(false);
            co_await step;
        }(this));
    }
}

void OpenNoteDocument::open(const QString& path, const QString& text, const NoteDiskIdentity& identity) {
    if (isOpen() && path == m_path && m_dirty) {
        // The open note opened again: its unsaved text stays, joined with what the file holds.
        m_copyLabel = m_container.read(stringsProvider).value().conflictedCopyLabel();
        if (identity.exists && text == m_diskText) {
            m_identity = identity;
            if (m_deletedOutside) {
                m_deletedOutside = false;
                emit statusChanged();
            }
            watch();
            retryFailedSave();
        } else if (!joinWithDisk(m_diskText, text, identity)) {
            fireAndForget([](OpenNoteDocument* d) -> QCoro::Task<> {
                auto step = d->startSave(false);
                co_await step;
            }(this));
        }
        return;
    }
    // Another note (or one after none): a new serial. The same note opened again stays the one
    // the editors show; its text as read now comes to them like any change from outside.
    if (path != m_path) {
        keepUnsavedOfCurrent();
        ++m_noteSerial;
        m_clash.reset();
    }
    m_unsavedSince.invalidate();
    m_copyLabel = m_container.read(stringsProvider).value().conflictedCopyLabel();
    m_saveTimer.stop();
    m_checkTimer.stop();
    m_path = path;
    m_identity = identity;
    m_diskText = text;
    m_deletedOutside = false;
    ++m_revision;
    ++m_loadGeneration;
    if (const auto kept = m_unsaved.constFind(path); kept != m_unsaved.cend()) {
        m_text = kept.value();
        m_unsaved.erase(kept);
        m_dirty = true;
        m_failed = true;
        m_saveTimer.start(scaled(kSaveDelayMs));
    } else {
        m_text = text;
        m_dirty = false;
        m_failed = false;
    }
    watch();
    emit statusChanged();
    emit textChanged();
}

void OpenNoteDocument::close(bool keepUnsaved) {
    if (keepUnsaved) keepUnsavedOfCurrent();
    m_saveTimer.stop();
    m_checkTimer.stop();
    m_path.clear();
    m_text.clear();
    m_identity = {};
    m_diskText.clear();
    m_clash.reset();
    m_unsavedSince.invalidate();
    m_dirty = m_failed = m_deletedOutside = false;
    ++m_revision;
    ++m_loadGeneration;
    ++m_noteSerial;
    watch();
    emit statusChanged();
    emit textChanged();
}

void OpenNoteDocument::edit(const QString& text) {
    m_lastEdit.start();
    m_text = text;
    ++m_revision;
    if (isOpen()) {
        setDirty(true);
        scheduleSave(true);
    }
    emit textChanged();
}

void OpenNoteDocument::setText(const QString& text) {
    ++m_loadGeneration;
    edit(text);
}

void OpenNoteDocument::replaceFromDisk(const QString& text, const NoteDiskIdentity& identity) {
    m_saveTimer.stop();
    m_unsavedSince.invalidate();
    m_clash.reset();
    m_text = text;
    m_identity = identity;
    m_diskText = identity.exists ? text : QString();
    ++m_revision;
    ++m_loadGeneration;
    m_failed = m_deletedOutside = false;
    m_dirty = !identity.exists;
    watch();
    emit statusChanged();
    emit textChanged();
}

bool OpenNoteDocument::joinWithDisk(const QString& base, const QString& onDisk,
                                    const NoteDiskIdentity& identity,
                                    const std::optional<std::optional<QString>>& made) {
    const std::optional<QString> joined = made ? *made : mergeTextEdits(base, m_text, onDisk);
    if (!joined) return false;
    m_clash.reset(); // the text now holds the file's: it is saved into the note again
    m_identity = identity;
    m_diskText = onDisk;
    m_failed = m_deletedOutside = false;
    const bool changed = *joined != m_text;
    if (changed) {
        m_text = *joined;
        ++m_revision;
        ++m_loadGeneration;
    }
    // The save keeps its time: another writer's change never puts it off.
    m_dirty = m_text != onDisk;
    if (m_dirty)
        scheduleSave(false);
    else
        m_saveTimer.stop();
    watch();
    emit statusChanged();
    if (changed) emit textChanged();
    return true;
}

void OpenNoteDocument::takeWrittenText(const QString& base, const QString& written, const NoteDiskIdentity& identity) {
    if (!isOpen()) return;
    if (m_text == base || m_text == written || (!m_dirty && m_text == m_diskText)) {
        replaceFromDisk(written, identity);
        return;
    }
    // The text was made from what the document last read or wrote, which may lack a change the
    // file took before the writer read it (another program's, not yet looked at): the writer's
    // text holds that change too, so the join starts from what the text was made from.
    if (joinWithDisk(m_diskText, written, identity)) return;
    // The typing cannot be joined with the write: the save finds the file changed and keeps both.
    fireAndForget([](OpenNoteDocument* d) -> QCoro::Task<> {
        auto step = d->startSave(false);
        co_await step;
    }(this));
}

void OpenNoteDocument::moveTo(const QString& newPath) {
    if (!isOpen() || newPath == m_path) return;
    m_path = newPath;
    // What the file held is known only from reading it: a renamed file keeps its size and time, so
    // the identity as last read still names it, and a change made just before the rename shows as
    // one (and is read and joined) instead of being taken for what the document knows.
    watch();
    m_checkTimer.start(scaled(kWatchDelayMs));
}

void OpenNoteDocument::discardUnsaved() {
    if (!isOpen()) return;
    m_unsaved.remove(m_path);
    QString text;
    NoteDiskIdentity identity;
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        identity = NoteDiskIdentity::of(m_path, bytes);
        text = decodeUtf8(bytes);
    }
    replaceFromDisk(text, identity);
    m_dirty = false;
    emit statusChanged();
}

void OpenNoteDocument::retryFailedSave() {
    if (isOpen() && m_dirty && m_failed && !m_chain.isBusy()) m_saveTimer.start(0);
}

QCoro::Task<bool> OpenNoteDocument::flush() {
    const auto alive = m_alive;
    if (isOpen() && m_dirty && !m_deletedOutside && (m_saveTimer.isActive() || m_failed)) {
        auto step = startSave(false);
        const bool ok = co_await step;
        co_return ok;
    }
    // Saves already on their way (a closed note's among them) land before the caller goes on.
    if (m_chain.isBusy()) {
        auto wait = m_chain.run([]() -> QCoro::Task<> { co_return; });
        co_await wait;
    }
    if (!*alive) co_return false;
    co_return !m_dirty;
}

QCoro::Task<> OpenNoteDocument::writeInTurn(std::function<QCoro::Task<OutsideWrite>()> write) {
    auto flushing = flush();
    co_await flushing;
    const auto alive = m_alive;
    if (!*alive || !isOpen()) co_return;
    const QString path = m_path;
    const quint64 serial = m_noteSerial;
    auto step = m_chain.run(
        [this, alive, path, serial, write = std::move(write)]() -> QCoro::Task<> {
            auto writing = write();
            const OutsideWrite done = co_await writing;
            if (*alive && m_noteSerial == serial && m_path == path)
                takeWrittenText(done.before, done.after, done.identity);
        },
        QFileInfo(path).fileName());
    co_await step;
}

QCoro::Task<bool> OpenNoteDocument::saveAgain() {
    if (!isOpen()) co_return true;
    auto step = startSave(true);
    const bool ok = co_await step;
    co_return ok;
}

QCoro::Task<bool> OpenNoteDocument::startSave(bool allowRecreate) {
    m_saveTimer.stop();
    if (!isOpen()) co_return true;
    m_unsavedSince.invalidate(); // the next change starts the next save's wait
    auto job = std::make_shared<SaveJob>();
    job->path = m_path;
    job->text = m_text;
    job->base = m_diskText;
    job->allowRecreate = allowRecreate;
    job->revision = m_revision;
    job->expected = m_identity;
    if (m_clash) {
        job->copyTo = m_clash->copyPath;
        job->diskText = m_clash->diskText;
        job->identity = m_clash->identity;
    }
    m_copyLabel = m_container.read(stringsProvider).value().conflictedCopyLabel();
    job->copyLabel = m_copyLabel;
    const auto alive = m_alive;
    try {
        auto step = m_chain.run(
            [this, job, alive]() -> QCoro::Task<> {
                if (*alive) {
                    auto run = runSave(job);
                    co_await run;
                }
            },
            QFileInfo(job->path).fileName());
        co_await step;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error saving native note: ") + QString::fromUtf8(e.what());
    }
    if (!*alive) co_return false;
    co_return job->result == SaveJob::Result::written || job->result == SaveJob::Result::merged ||
        job->result == SaveJob::Result::conflict;
}

QCoro::Task<> OpenNoteDocument::runSave(std::shared_ptr<SaveJob> job) {
    // The identity is taken when the save starts, so a save queued behind another compares with
    // what that one wrote; so is the text, so a save queued behind another writer's write (which
    // the text has joined since) writes the text as it is now.
    if (job->path == m_path) {
        job->expected = m_identity;
        job->text = m_text;
        job->revision = m_revision;
        job->base = m_diskText;
        job->copyTo = m_clash ? m_clash->copyPath : QString();
        if (m_clash) {
            job->diskText = m_clash->diskText;
            job->identity = m_clash->identity;
        }
    }
    const auto alive = m_alive;
    auto work = runOnWorker([job] { job->run(); }, storageThread());
    co_await work;
    if (!*alive) co_return;
    applySave(*job);
}

void OpenNoteDocument::applySave(const SaveJob& job) {
    const bool current = job.path == m_path;
    const QString fileName = QFileInfo(job.path).fileName();
    switch (job.result) {
    case SaveJob::Result::written:
        if (current) {
            m_identity = job.identity;
            m_diskText = job.text;
            const bool wasFailed = m_failed;
            m_failed = false;
            m_deletedOutside = false;
            if (m_revision == job.revision) m_dirty = false;
            watch(true);
            if (wasFailed || !m_dirty) emit statusChanged();
        } else {
            m_unsaved.remove(job.path);
        }
        emit saved(job.path, QDateTime::fromMSecsSinceEpoch(job.identity.modifiedMs));
        break;
    case SaveJob::Result::merged:
        // The file had changed outside and now holds both texts.
        if (current) {
            const auto joined = m_revision == job.revision ? std::optional<QString>(job.mergedText)
                                                           : mergeTextEdits(job.text, m_text, job.mergedText);
            if (joined) {
                m_identity = job.identity;
                m_diskText = job.mergedText;
                m_failed = m_deletedOutside = false;
                if (*joined != m_text) {
                    m_text = *joined;
                    ++m_revision;
                    ++m_loadGeneration;
                    emit textChanged();
                }
                setDirty(m_text != m_diskText);
                if (m_dirty) scheduleSave(false);
                watch(true);
            } else {
                // Typing since the save began cannot be joined with the file: the next save finds
                // the file changed and keeps both.
                m_saveTimer.start(0);
            }
        }
        emit saved(job.path, QDateTime::fromMSecsSinceEpoch(job.identity.modifiedMs));
        break;
    case SaveJob::Result::conflict: {
        // The copy of one clash is named once. While the person goes on typing, the text goes on
        // into the same copy (at the pace of saves); the document takes the file's text once the
        // copy holds all of it and typing has paused for a save delay, so no word is cut between
        // the copy and the note.
        const bool again = !job.copyTo.isEmpty();
        if (!again) {
            qWarning().noquote() << QStringLiteral("Note changed on disk, kept both: ") + job.copyPath;
            emit conflictCopyWritten(job.path, job.copyPath);
        }
        if (current) {
            const Clash clash{job.copyPath, job.diskText, job.identity};
            const qint64 pause = m_lastEdit.isValid() ? scaled(kSaveDelayMs) - m_lastEdit.elapsed() : 0;
            if (m_revision == job.revision && pause <= 0) {
                replaceFromDisk(clash.diskText, clash.identity);
            } else {
                m_clash = clash;
                // Typing since: its own save time holds; else the end of the pause is awaited.
                if (!m_saveTimer.isActive()) m_saveTimer.start(int(std::max<qint64>(pause, 0)));
            }
        }
        break;
    }
    case SaveJob::Result::missing:
        if (current && !m_deletedOutside) {
            m_deletedOutside = true;
            m_dirty = true;
            emit statusChanged();
            emit deletedOutside(job.path);
        }
        break;
    case SaveJob::Result::failed:
        qWarning().noquote() << QStringLiteral("Error saving native note: ") + fileName +
                                    QStringLiteral(": ") + job.error;
        if (current) {
            if (!m_failed) {
                m_failed = true;
                reportFailure(job.path, job.failure);
                emit statusChanged();
            }
        } else {
            if (!m_unsaved.contains(job.path)) reportFailure(job.path, job.failure);
            m_unsaved.insert(job.path, job.text);
        }
        break;
    }
}

void OpenNoteDocument::reportFailure(const QString& path, FileFailure::Kind kind) {
    const QString fileName = QFileInfo(path).fileName();
    m_container.read(storageAlertsProvider)
        .reportSaveFailed(fileName, m_container.read(stringsProvider).value().noteKeptUnsaved(fileName),
                          kind);
}

QCoro::Task<> OpenNoteDocument::checkDisk() {
    if (!isOpen()) co_return;
    if (m_chain.isBusy()) {
        // A save is on its way and compares for itself; look again once it has landed.
        m_checkTimer.start(scaled(kWatchDelayMs));
        co_return;
    }
    // Watched again before the file is read: a change after the read is then always seen, also
    // when the change that led here replaced the file and the watcher dropped it.
    watch();
    const QString path = m_path;
    const NoteDiskIdentity known = m_identity;
    const quint64 revision = m_revision;
    const auto alive = m_alive;
    // The join with unsaved typing is made there too, so that a long note's join keeps the
    // window's thread free; typing meanwhile makes it again here.
    const QString text = m_text;
    const QString base = m_diskText;
    const bool typed = m_dirty;
    auto work = runOnWorker(
        [path, known, text, base, typed] {
            std::pair<Probe, std::optional<std::optional<QString>>> out{probeFile(path, known), std::nullopt};
            if (typed && out.first.kind == Probe::Kind::changed)
                out.second = mergeTextEdits(base, text, out.first.text);
            return out;
        },
        storageThread());
    const auto looked = co_await work;
    const Probe& probe = looked.first;
    const std::optional<std::optional<QString>>& joined = looked.second;
    if (!*alive || path != m_path || !(known == m_identity)) co_return;
    watch();
    switch (probe.kind) {
    case Probe::Kind::same:
    case Probe::Kind::unreadable:
        break;
    case Probe::Kind::missing:
        if (!m_deletedOutside) {
            m_saveTimer.stop();
            m_deletedOutside = true;
            m_dirty = true;
            emit statusChanged();
            emit deletedOutside(path);
        }
        break;
    case Probe::Kind::changed:
        if (m_deletedOutside) {
            // Recreated outside: what it holds now is the note; unsaved text goes beside it.
            m_deletedOutside = false;
            m_identity.exists = true;
        }
        if (!m_dirty && revision == m_revision) {
            replaceFromDisk(probe.text, probe.identity);
        } else if (!joinWithDisk(m_diskText, probe.text, probe.identity,
                                 revision == m_revision && base == m_diskText ? joined : std::nullopt)) {
            // Typing and the outside change touch the same lines: the save keeps both texts.
            auto step = startSave(false);
            co_await step;
        }
        break;
    }
}

} // namespace kv
