/*
 * Loads the AI configuration once at start and publishes and writes each later change. `load`
 * reads and decodes the stored text, sets an unreadable file aside and completes `m_loaded`;
 * `updateConfig` shows a new configuration at once, waits for that completion and then sends its
 * text through the save chain to `write`. `m_saved` follows what the file holds, and a failed
 * update falls back to it. `m_updated` and `m_updates` settle which of a load, an older update and
 * a newer update may set the state.
 */
#include "ai_config_provider.h"

#include "models/json_fields.h"
#include "models/json_parse.h"
#include "platform/async.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "services/secure_storage_service.h"
#include "utils/completion.h"
#include "utils/file_failure.h"
#include "utils/file_failure_text.h"
#include "utils/save_chain.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

namespace kv {

namespace {
SecureStorageService& storageOf(ProviderContainer& container) {
    return container.read(secureStorageProvider);
}
} // namespace

AIConfigNotifier::AIConfigNotifier(ProviderContainer& container)
    : StateNotifier(AIConfig{}), m_container(container), m_loaded(std::make_shared<Completion>()),
      m_chain(std::make_unique<SaveChain>(&container.read(saveChainsProvider))) {
    // Nobody awaits this load: its end is seen through `m_loaded`, which `ensureLoaded` waits on.
    scheduleMicrotask(this, [this] { fireAndForget(load()); });
}

// Defined here because the header only declares `SaveChain`, and `unique_ptr` needs the complete
// type to delete it.
AIConfigNotifier::~AIConfigNotifier() = default;

bool AIConfigNotifier::isLoaded() const {
    return m_loaded->isDone();
}

QCoro::Task<> AIConfigNotifier::ensureLoaded() {
    if (!isLoaded()) {
        auto step = Completion::wait(m_loaded);
        co_await step;
    }
}

// Ends in one of three ways: with the stored configuration, with the defaults, or with the
// defaults and `m_writeBlocked` set. Read and decode errors are caught here and turned into alerts
// and log lines.
QCoro::Task<> AIConfigNotifier::load() {
    if (isLoaded()) co_return;
    QPointer<AIConfigNotifier> self(this);
    auto& storage = storageOf(m_container);
    SecureStorageService::ReadResult read;
    try {
        auto step = storage.readSecureDataDetailed(kFileName);
        read = co_await step;
    } catch (const std::exception& e) {
        // From here a thrown error takes the same path as a file reported unreadable, so it is set
        // aside too.
        read.status = SecureStorageService::ReadStatus::Unreadable;
        qWarning().noquote() << "[AIConfigNotifier] Error reading" << kFileName << ":" << e.what();
    }
    // The notifier may have been destroyed during the read; no member may be touched before this
    // check.
    if (!self) co_return;

    std::optional<AIConfig> stored;
    bool unreadable = read.status == SecureStorageService::ReadStatus::Unreadable;
    reportKeyFilesSetAside();
    if (read.status == SecureStorageService::ReadStatus::KeyUnusable) {
        // The file stays as it is; the service refuses every write while the key is unusable.
        auto& alerts = m_container.read(storageAlertsProvider);
        alerts.storeNotSaved(SecureStorageService::keyFileName(), FileFailure::Kind::keyUnusable);
        alerts.reportSaveFailed(SecureStorageService::keyFileName(), read.error,
                                FileFailure::Kind::keyUnusable);
    }
    // An Ok read with an empty text leaves `stored` empty and `unreadable` false: the defaults
    // stay and nothing is set aside.
    if (read.status == SecureStorageService::ReadStatus::Ok && !read.text.isEmpty()) {
        // The parser's own message may quote the text (and so a key): it is not logged.
        const Json map = json::tryParse(read.text.toStdString());
        try {
            if (map.is_discarded()) throw JsonFormatError("AIConfig: not JSON");
            stored = AIConfig::fromMap(map);
        } catch (const JsonFormatError& e) {
            // The reason names the field and the types, never a value.
            qWarning().noquote() << "[AIConfigNotifier] Error decoding" << kFileName << ":" << e.what();
            unreadable = true;
        }
    }
    if (unreadable) {
        // Kept beside the new file so that a key typed earlier is not overwritten.
        const SetAsideResult aside = storage.setAsideUnreadable(kFileName);
        auto& alerts = m_container.read(storageAlertsProvider);
        if (aside.ok()) {
            qWarning().noquote() << "[AIConfigNotifier] Unreadable" << kFileName << "kept as" << aside.path;
            if (aside.moved) {
                alerts.reportSetAside(kFileName, aside.path);
                // An update made during the read has already replaced the defaults, so there is no
                // reset left to tell the person about.
                if (!m_updated) m_resetFrom = QFileInfo(aside.path).fileName();
            }
        } else {
            // While this reason is set, `write` refuses, which keeps the file that could not be
            // moved from being overwritten.
            m_writeBlocked = QStringLiteral("%1 could not be read nor set aside: %2").arg(kFileName, aside.error);
            qWarning().noquote() << "[AIConfigNotifier]" << m_writeBlocked;
            alerts.storeNotSaved(kFileName, FileFailure::Kind::notSetAside);
            alerts.reportSaveFailed(kFileName, m_writeBlocked, FileFailure::Kind::notSetAside);
        }
    }
    // Taken even when an update came first: if the write of that update fails, this is the
    // configuration to go back to.
    if (stored) m_saved = *stored;
    // An update made while the file was read is newer than the file.
    if (stored && !m_updated) setState(*stored);
    // Comes last because waiting updates go on from here, and they rely on `m_saved` and
    // `m_writeBlocked` being settled.
    m_loaded->complete();
}

void AIConfigNotifier::reportKeyFilesSetAside() {
    const QList<SecureStorageService::SetAsideNote> notes = storageOf(m_container).takeSetAsideFiles();
    for (const SecureStorageService::SetAsideNote& note : notes)
        m_container.read(storageAlertsProvider).reportSetAside(note.fileName, note.path);
}

// One job of the save chain. A refusal is thrown as a `FileFailure`, so that `updateConfig`
// handles it like a write that failed on disk.
QCoro::Task<> AIConfigNotifier::write(QString text) {
    if (!m_writeBlocked.isEmpty())
        throw FileFailure(FileFailure::Kind::notSetAside, storageOf(m_container).filePathFor(kFileName),
                          m_writeBlocked);
    auto step = storageOf(m_container).writeSecureData(kFileName, text);
    co_await step;
}

QCoro::Task<AIConfigSaveResult> AIConfigNotifier::updateConfig(AIConfig config) {
    const QString resetBefore = std::exchange(m_resetFrom, QString());
    setState(config);
    m_updated = true;
    // With updates 1 and 2 under way, a failure of 1 finds `m_updates` at 2 and leaves the state
    // alone; a failure of 2 finds its own number and brings `m_saved` back.
    const quint64 update = ++m_updates;
    QPointer<AIConfigNotifier> self(this);
    AIConfigSaveResult result;
    try {
        {
            // Writing before the load has ended could replace an unreadable file that has not been
            // set aside yet.
            auto step = ensureLoaded();
            co_await step;
        }
        // Lands in the catch below, which then answers with this text because the strings provider
        // can no longer be reached through the notifier.
        if (!self) throw std::runtime_error("the configuration store has closed");
        // Encoded from this call's own copy, so a later update cannot change what this job writes.
        const QString text = QString::fromStdString(config.toMap().dump());
        SaveChain::Job job = [this, text] { return write(text); };
        auto step = m_chain->run(std::move(job));
        co_await step;
        result.written = true;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[AIConfigNotifier] Could not save" << kFileName << ":" << e.what();
        const FileFailure::Kind kind = FileFailure::writeKindOf(e);
        // The person reads why in their own words; the path and the system's words stay in the log.
        result.error = self ? fileFailureReason(m_container.read(stringsProvider).value(), kind)
                            : QString::fromUtf8(e.what());
        if (self) {
            reportKeyFilesSetAside();
            // In the lasting notice until a save goes through; a setting that was not saved is
            // not shown as the current one (unless a newer change is on its way).
            m_container.read(storageAlertsProvider)
                .storeNotSaved(kind == FileFailure::Kind::keyUnusable ? SecureStorageService::keyFileName()
                                                                      : kFileName,
                               kind);
            if (update == m_updates) {
                m_resetFrom = resetBefore;
                setState(m_saved);
            }
        }
        co_return result;
    }
    if (self) {
        reportKeyFilesSetAside();
        m_saved = config;
        m_container.read(storageAlertsProvider).storeSaved(kFileName);
    }
    co_return result;
}

} // namespace kv
