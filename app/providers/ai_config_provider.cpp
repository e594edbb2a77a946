#include "ai_config_provider.h"

#include "models/json_fields.h"
#include "models/json_parse.h"
#include "platform/async.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "services/secure_storage_service.h"
#include "utils/completion.h"
#include "utils/file_failure.h"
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
    scheduleMicrotask(this, [this] { fireAndForget(load()); });
}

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

QCoro::Task<> AIConfigNotifier::load() {
    if (isLoaded()) co_return;
    QPointer<AIConfigNotifier> self(this);
    auto& storage = storageOf(m_container);
    SecureStorageService::ReadResult read;
    try {
        auto step = storage.readSecureDataDetailed(kFileName);
        read = co_await step;
    } catch (const std::exception& e) {
        read.status = SecureStorageService::ReadStatus::Unreadable;
        qWarning().noquote() << "[AIConfigNotifier] Error reading" << kFileName << ":" << e.what();
    }
    if (!self) co_return;

    std::optional<AIConfig> stored;
    bool unreadable = read.status == SecureStorageService::ReadStatus::Unreadable;
    if (read.status == SecureStorageService::ReadStatus::KeyUnusable)
        // The file stays as it is; the service refuses every write while the key is unusable.
        m_container.read(storageAlertsProvider)
            .reportSaveFailed(SecureStorageService::keyFileName(), read.error,
                              FileFailure::Kind::keyUnusable);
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
                if (!m_updated) m_resetFrom = QFileInfo(aside.path).fileName();
            }
        } else {
            m_writeBlocked = QStringLiteral("%1 could not be read nor set aside: %2").arg(kFileName, aside.error);
            qWarning().noquote() << "[AIConfigNotifier]" << m_writeBlocked;
            alerts.reportSaveFailed(kFileName, m_writeBlocked, FileFailure::Kind::notSetAside);
        }
    }
    // An update made while the file was read is newer than the file.
    if (stored && !m_updated) setState(*stored);
    m_loaded->complete();
}

QCoro::Task<> AIConfigNotifier::write(QString text) {
    if (!m_writeBlocked.isEmpty()) throw std::runtime_error(m_writeBlocked.toStdString());
    auto step = storageOf(m_container).writeSecureData(kFileName, text);
    co_await step;
}

QCoro::Task<AIConfigSaveResult> AIConfigNotifier::updateConfig(AIConfig config) {
    setState(config);
    m_updated = true;
    m_resetFrom.clear();
    QPointer<AIConfigNotifier> self(this);
    AIConfigSaveResult result;
    try {
        {
            auto step = ensureLoaded();
            co_await step;
        }
        if (!self) throw std::runtime_error("the configuration store has closed");
        const QString text = QString::fromStdString(config.toMap().dump());
        SaveChain::Job job = [this, text] { return write(text); };
        auto step = m_chain->run(std::move(job));
        co_await step;
        result.written = true;
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        qWarning().noquote() << "[AIConfigNotifier] Could not save" << kFileName << ":" << result.error;
        // The person reads a full disk in their own words; the path stays in the log.
        const FileFailure::Kind kind = FileFailure::writeKindOf(e);
        if (kind == FileFailure::Kind::diskFull && self)
            result.error = m_container.read(stringsProvider).value().diskFull();
        else if (kind == FileFailure::Kind::keyUnusable && self)
            result.error = m_container.read(stringsProvider).value().storageKeyUnusable();
    }
    co_return result;
}

} // namespace kv
