#include "encrypted_store.h"

#include "platform/async.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "providers/storage_alerts_provider.h"
#include "providers/sync_provider.h"
#include "services/secure_storage_service.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSet>
#include <algorithm>

// GCC 12 destroys the temporaries of a co_await expression twice, the argument copies of a
// coroutine called inside it included: every coroutine is started in a statement of its own and
// its task awaited by name.

namespace kv {

struct EncryptedStoreCore::Link {
    std::vector<FileWrite> files;
    QSet<QString> names;
    SaveOptions options;
    std::shared_ptr<Completion> done;
    /// The newer link that wrote this one's files instead of it.
    std::shared_ptr<Link> supersededBy;
};

EncryptedStoreCore::EncryptedStoreCore(ProviderContainer& container, Options options)
    : m_container(container), m_options(std::move(options)), m_timeScale(container.read(timeScaleProvider)),
      m_chain(&container.read(saveChainsProvider)) {
    // Made first, so that it outlives the store in the container and hears its last failures.
    m_container.read(storageAlertsProvider);
    m_syncTimer.setSingleShot(true);
    // Named and owned, so that a check of "nothing more will be sent" can see a pending trigger.
    m_syncTimer.setParent(this);
    m_syncTimer.setObjectName(QStringLiteral("store_sync_timer"));
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { requestSync(); });
    // A file whose last write failed (a full disk) is written once more at quit, with what the
    // store holds in memory; the chain of the container is drained right after.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_unwritten.empty()) return;
            std::vector<FileWrite> files;
            for (const auto& [name, write] : m_unwritten)
                files.push_back(write);
            fireAndForget(save(std::move(files), {.delayed = false, .startSync = false}));
            m_container.read(saveChainsProvider).flushAll(10000);
        });
    // No write may start before the files have been read (and set aside when unreadable).
    m_chain.enqueue([settled = m_fileSettled] { return Completion::wait(settled); });
}

EncryptedStoreCore::~EncryptedStoreCore() {
    m_syncTimer.stop();
}

void EncryptedStoreCore::startLoading(std::function<QCoro::Task<>()> load) {
    if (m_loadStarted) return;
    m_loadStarted = true;
    scheduleMicrotask(this, [load = std::move(load)] { fireAndForget(load()); });
}

struct EncryptedStoreCore::PendingRead::Job {
    WorkerFuture<bool> outcome;
};

namespace {

/// A file read and decrypted whose text the owner's decoder refused.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

EncryptedStoreCore::PendingRead EncryptedStoreCore::startReading(QString name,
                                                                 std::function<void(QByteArrayView)> decode) {
    auto job = std::make_shared<PendingRead::Job>();
    try {
        const SecureStorageService::FileAccess file = m_container.read(secureStorageProvider).access(name);
        job->outcome = startOnWorker(
            [file, decode = std::move(decode)]() -> bool {
                const std::optional<SecureStorageService::Content> content =
                    SecureStorageService::readFileSync(file);
                if (!content) return false;
                try {
                    decode(content->bytes());
                } catch (const std::exception& e) {
                    throw DecodeError(e.what());
                }
                return true;
            },
            storageThread());
    } catch (...) {
        // No key or no folder: `readFile` meets the error as if the storage thread had thrown it.
        job->outcome = QtFuture::makeReadyFuture(detail::WorkerOutcome<bool>{{}, std::current_exception()});
    }
    return {std::move(name), std::move(job)};
}

QCoro::Task<bool> EncryptedStoreCore::readFile(PendingRead read) {
    QPointer<EncryptedStoreCore> self(this);
    const QString name = read.name;
    QString problem;
    bool undecodable = false;
    bool keyUnusable = false;
    bool ok = false;
    try {
        auto job = awaitWorker(read.job->outcome);
        ok = co_await job;
    } catch (const DecodeError& e) {
        problem = QString::fromUtf8(e.what());
        undecodable = true;
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
        keyUnusable = FileFailure::writeKindOf(e) == FileFailure::Kind::keyUnusable;
    }
    if (!self) co_return ok;
    reportKeyFilesSetAside();
    if (problem.isEmpty()) co_return ok;
    auto& storage = m_container.read(secureStorageProvider);
    if (keyUnusable) {
        // Not the file's fault: it stays where it is, and every write is refused by the service.
        // The stores that meet it at their load are announced together, once.
        qWarning().noquote() << QStringLiteral("[Store] Cannot read %1: %2").arg(name, problem);
        auto& alerts = m_container.read(storageAlertsProvider);
        alerts.storeNotSaved(SecureStorageService::keyFileName(), FileFailure::Kind::keyUnusable);
        alerts.reportSaveFailed(SecureStorageService::keyFileName(), problem, FileFailure::Kind::keyUnusable);
        co_return false;
    }

    if (undecodable && !m_options.decodeErrorLog.isEmpty())
        qWarning().noquote() << m_options.decodeErrorLog + problem;
    else
        qWarning().noquote() << QStringLiteral("[Store] Cannot read %1: %2").arg(name, problem);
    auto& alerts = m_container.read(storageAlertsProvider);
    const SetAsideResult aside = storage.setAsideUnreadable(name);
    if (!aside.ok()) {
        m_writeBlocked = QStringLiteral("%1 could not be read nor set aside: %2").arg(name, aside.error);
        alerts.storeNotSaved(name, FileFailure::Kind::notSetAside);
        alerts.reportSaveFailed(name, m_writeBlocked, FileFailure::Kind::notSetAside);
    } else if (aside.moved) {
        alerts.reportSetAside(name, aside.path);
    }
    co_return false;
}

bool EncryptedStoreCore::finishLoading() {
    m_fileSettled->complete();
    const bool applies = !isLoaded();
    m_loaded->complete();
    return applies;
}

QCoro::Task<> EncryptedStoreCore::waitUntilLoaded() {
    if (!isLoaded()) {
        auto step = Completion::wait(m_loaded);
        co_await step;
    }
}

void EncryptedStoreCore::markLoaded() {
    m_loaded->complete();
}

QCoro::Task<> EncryptedStoreCore::save(std::vector<FileWrite> files, SaveOptions options) {
    auto link = std::make_shared<Link>();
    QStringList labels;
    for (const auto& f : files) {
        link->names.insert(f.name);
        labels << f.name;
    }
    link->files = std::move(files);
    link->options = options;
    m_waiting.push_back(link);
    SaveChain::Job job = [this, link] { return runLink(link); };
    link->done = m_chain.enqueue(std::move(job), labels.join(QStringLiteral(", ")));
    // Waits for this link, or for the newer link that wrote its files instead.
    for (std::shared_ptr<Link> current = link; current; current = current->supersededBy) {
        auto step = Completion::wait(current->done);
        co_await step;
    }
}

QCoro::Task<> EncryptedStoreCore::runLink(std::shared_ptr<Link> link) {
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), link), m_waiting.end());
    // The newest waiting link that writes at least these files makes this one pointless.
    for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it) {
        if ((*it)->names.contains(link->names)) {
            link->supersededBy = *it;
            link->files.clear();
            co_return;
        }
    }
    QPointer<EncryptedStoreCore> self(this);
    if (link->options.delayed && m_timeScale.ms(m_options.writeDelayMs) > 0) {
        auto wait = delay(m_timeScale.ms(m_options.writeDelayMs));
        co_await wait;
        if (!self) co_return;
        // A change made during the wait supersedes this link as well.
        for (auto it = m_waiting.rbegin(); it != m_waiting.rend(); ++it) {
            if ((*it)->names.contains(link->names)) {
                link->supersededBy = *it;
                link->files.clear();
                co_return;
            }
        }
    }
    if (!m_writeBlocked.isEmpty()) failSave(link->files.front().name, m_writeBlocked);
    auto& storage = m_container.read(secureStorageProvider);
    for (auto& f : link->files) {
        // A newer write of the file takes the place of one that failed.
        m_unwritten.erase(f.name);
        QString problem;
        FileFailure::Kind kind = FileFailure::Kind::write;
        try {
            const SecureStorageService::FileAccess file = storage.access(f.name);
            auto job = runOnWorker(
                [file, encode = f.encode] {
                    const std::string utf8 = encode();
                    SecureStorageService::writeFileSync(file, utf8);
                },
                storageThread());
            co_await job;
        } catch (const FileFailure& e) {
            problem = QString::fromUtf8(e.what());
            kind = e.kind();
        } catch (const std::exception& e) {
            problem = QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        reportKeyFilesSetAside();
        if (!problem.isEmpty()) {
            if (kind != FileFailure::Kind::keyUnusable) m_unwritten.insert_or_assign(f.name, f);
            failSave(f.name, problem, kind);
        }
        m_container.read(storageAlertsProvider).storeSaved(f.name);
    }
    link->files.clear();
    if (link->options.startSync && !m_options.syncKind.isEmpty())
        m_syncTimer.start(m_timeScale.ms(m_options.syncDelayMs));
}

void EncryptedStoreCore::reportKeyFilesSetAside() {
    const QList<SecureStorageService::SetAsideNote> notes =
        m_container.read(secureStorageProvider).takeSetAsideFiles();
    for (const SecureStorageService::SetAsideNote& note : notes)
        m_container.read(storageAlertsProvider).reportSetAside(note.fileName, note.path);
}

void EncryptedStoreCore::failSave(const QString& fileName, const QString& reason, FileFailure::Kind kind) {
    qWarning().noquote() << QStringLiteral("[Store] Cannot save %1: %2").arg(fileName, reason);
    auto& alerts = m_container.read(storageAlertsProvider);
    alerts.storeNotSaved(fileName, kind);
    alerts.reportSaveFailed(fileName, reason, kind);
    throw SaveError(reason.toStdString());
}

void EncryptedStoreCore::requestSync() {
    SyncNotifier& sync = m_container.read(syncProvider);
    if (!sync.state().isLoggedIn || !sync.state().hasPasscode) return;
    // A failed sync reaches the uncaught-error hook, which shows it.
    fireAndForget([](SyncNotifier* s, QString kind) -> QCoro::Task<> {
        auto step = s->syncPlugin(kind);
        co_await step;
    }(&sync, m_options.syncKind));
}

} // namespace kv
