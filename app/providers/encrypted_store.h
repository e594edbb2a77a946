#pragma once

#include "platform/provider_container.h"
#include "utils/completion.h"
#include "utils/file_failure.h"
#include "utils/save_chain.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {

class TimeScale;

/// A save that did not reach the disk. The store has already shown it to the person (through
/// `storageAlertsProvider`), so whoever receives it need not report it again.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The machinery of a store kept in encrypted files of the workspace (`secureStorageProvider`):
/// the first load, the setting aside of an unreadable file, the ordered chain of writes, the
/// blocking of writes over a file that could be neither read nor set aside, and the sync trigger.
/// A state holder owns one core and keeps its own state; `EncryptedListStore<T>` is the core for
/// the usual case of one list in one file.
///
/// - Loading: the owner's `load` runs once after its constructor; it reads each file with
///   `readFile` and ends with `finishLoading`. Until then no write starts, and changes wait in
///   `waitUntilLoaded`. A file that exists but cannot be read or decoded is set aside
///   (`setAsideFile`) and the person is told once; when it cannot be set aside, every write of the
///   store fails instead of replacing it.
/// - Saving: `save` writes whole files, each link of the chain after the one before. Encoding to
///   UTF-8, encryption and the atomic replace run on the storage thread. A link that has not
///   started when a newer link writing the same files (or more) is queued is skipped, and its
///   caller waits for that newer link instead: the files only ever hold states that existed, in
///   order, and the newest is always written. A failed write is reported (at most once a minute
///   per file) and throws `SaveError`; the next change writes the whole list again.
/// - Sync: after a link that asks for it, a single-shot timer (300 ms by default, both delays at
///   the container's `timeScaleProvider`) asks the sync
///   service for the store's kind when the user is signed in with a passcode. The timer is not
///   fired at quit: a pending trigger is dropped.
/// - Quit: the chain is a `SaveChain` of the container's `saveChainsProvider`, whose `flushAll`
///   runs it to its end before the state container is destroyed.
class EncryptedStoreCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString syncKind;      ///< the sync service's kind; empty for none
        int writeDelayMs = 10; ///< how long a delayed link waits before it writes
        int syncDelayMs = 300;
        /// The log line of a file that was read but could not be decoded is this text followed by
        /// the error ("Error decoding todos: "); "[Store] Cannot read <file>: " when empty.
        QString decodeErrorLog{};
    };

    EncryptedStoreCore(ProviderContainer& container, Options options);
    ~EncryptedStoreCore() override;

    // ---- Loading
    /// Runs `load` once, after the current work (so after the owner's constructor).
    void startLoading(std::function<QCoro::Task<>()> load);
    /// A read of one file begun on the storage thread; `readFile` finishes it.
    struct PendingRead {
        struct Job;
        QString name;
        std::shared_ptr<Job> job;
    };
    /// Begins reading the file `name` now: the storage thread reads it and hands its UTF-8 content
    /// to `decode`. A store begins the reads of its load in its constructor, so that its files are
    /// read while the rest of the program is being built.
    PendingRead startReading(QString name, std::function<void(QByteArrayView utf8)> decode);
    /// Waits for a read begun with `startReading`. Answers true when the file had content that
    /// `decode` accepted; false when it is missing or empty, and when it was unreadable or `decode`
    /// threw (then it has been set aside, or writes are blocked).
    QCoro::Task<bool> readFile(PendingRead read);
    /// Reads the file `name` now (`startReading`, then `readFile`).
    QCoro::Task<bool> readFile(QString name, std::function<void(QByteArrayView utf8)> decode) {
        return readFile(startReading(std::move(name), std::move(decode)));
    }
    /// Ends the load: writes may start and the store counts as loaded. Answers false when an
    /// import or clear during the load already made the state (the file must not be applied).
    bool finishLoading();
    bool isLoaded() const { return m_loaded->isDone(); }
    QCoro::Task<> waitUntilLoaded();
    /// An import or clear made the whole state: the store counts as loaded.
    void markLoaded();

    // ---- Saving
    struct FileWrite {
        QString name;
        /// Makes the file's UTF-8 content; runs on the storage thread.
        std::function<std::string()> encode;
    };
    struct SaveOptions {
        bool delayed = true;   ///< wait `writeDelayMs` before writing
        bool startSync = true; ///< restart the sync timer after the write
    };
    /// Writes `files` (in this order) as one link of the chain and waits for it (or for the newer
    /// link that superseded it). Throws `SaveError` when a file could not be written.
    QCoro::Task<> save(std::vector<FileWrite> files, SaveOptions options);
    QCoro::Task<> save(std::vector<FileWrite> files) { return save(std::move(files), SaveOptions{}); }
    /// Drops a pending sync trigger.
    void stopSync() { m_syncTimer.stop(); }
    bool isSaving() const { return m_chain.isBusy(); }

private:
    struct Link;
    QCoro::Task<> runLink(std::shared_ptr<Link> link);
    void requestSync();
    /// Tells the person of the key's files the storage service set aside meanwhile.
    void reportKeyFilesSetAside();
    [[noreturn]] void failSave(const QString& fileName, const QString& reason,
                               FileFailure::Kind kind = FileFailure::Kind::write);

    ProviderContainer& m_container;
    Options m_options;
    const TimeScale& m_timeScale;
    std::shared_ptr<Completion> m_loaded = std::make_shared<Completion>();
    std::shared_ptr<Completion> m_fileSettled = std::make_shared<Completion>();
    SaveChain m_chain;
    QTimer m_syncTimer;
    /// Links queued and not yet started, oldest first.
    std::vector<std::shared_ptr<Link>> m_waiting;
    /// Set when an unreadable file could be neither read nor set aside: writes fail instead of
    /// replacing it.
    QString m_writeBlocked;
    /// The files whose last write failed, by name, with what they were to hold.
    std::map<QString, FileWrite> m_unwritten;
    bool m_loadStarted = false;
};

/// The core for one list of `T` in one encrypted file, encoded with `encode` and decoded with
/// `decode` (both run on the storage thread; `decode` may set `*rewrite` when the stored form
/// should be written again, e.g. records that got new ids).
template <class T> class EncryptedListStore {
public:
    using Encode = std::function<std::string(const QList<T>&)>;
    using Decode = std::function<QList<T>(QByteArrayView utf8, bool* rewrite)>;

    EncryptedListStore(ProviderContainer& container, QString fileName, EncryptedStoreCore::Options options,
                       Encode encode, Decode decode)
        : m_core(container, std::move(options)), m_fileName(std::move(fileName)), m_encode(std::move(encode)),
          m_decode(std::move(decode)) {}

    EncryptedStoreCore& core() { return m_core; }
    const EncryptedStoreCore& core() const { return m_core; }
    const QString& fileName() const { return m_fileName; }

    struct Loaded {
        QList<T> items;
        bool rewrite = false;
    };
    /// Begins reading the file now, on the storage thread; the next `read` finishes this read
    /// instead of beginning another.
    void readAhead() {
        if (!m_ahead) m_ahead = beginRead();
    }
    /// Reads the file: its items, or none when missing or unreadable.
    QCoro::Task<Loaded> read() {
        Reading reading = m_ahead ? std::move(*m_ahead) : beginRead();
        m_ahead.reset();
        auto step = m_core.readFile(std::move(reading.pending));
        const bool ok = co_await step;
        if (!ok) co_return Loaded{};
        co_return std::move(*reading.out);
    }
    /// The file's write of `items`, for `EncryptedStoreCore::save`.
    EncryptedStoreCore::FileWrite write(QList<T> items) const {
        return {m_fileName, [items = std::move(items), e = m_encode] { return e(items); }};
    }
    QCoro::Task<> save(QList<T> items, EncryptedStoreCore::SaveOptions options = {}) {
        std::vector<EncryptedStoreCore::FileWrite> files{write(std::move(items))};
        auto step = m_core.save(std::move(files), options);
        co_await step;
    }

private:
    struct Reading {
        EncryptedStoreCore::PendingRead pending;
        std::shared_ptr<Loaded> out;
    };
    Reading beginRead() {
        auto out = std::make_shared<Loaded>();
        std::function<void(QByteArrayView)> decode = [out, d = m_decode](QByteArrayView utf8) {
            out->items = d(utf8, &out->rewrite);
        };
        return {m_core.startReading(m_fileName, std::move(decode)), out};
    }

    EncryptedStoreCore m_core;
    QString m_fileName;
    Encode m_encode;
    Decode m_decode;
    std::optional<Reading> m_ahead;
};

} // namespace kv
