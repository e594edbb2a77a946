#pragma once

#include "models/ai_config.h"
#include "platform/provider_container.h"

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kv {

class Completion;
class SaveChain;

/// What became of an `updateConfig` write: whether the file was written and, when not, why (the
/// reason never holds a key).
struct AIConfigSaveResult {
    bool written = false;
    QString error;
};

/// Holds the current AI configuration and keeps it in the encrypted file "ai_config_data.enc".
/// Starts with the defaults and loads the stored configuration right after (on the event loop).
/// A file that cannot be read or decoded keeps the defaults and is set aside before anything is
/// written over it. An update always wins over a load that finishes after it. A configuration
/// that could not be written is not kept as the current one: the last one the file holds comes
/// back, and the store stays among those that cannot be saved until a write goes through.
class AIConfigNotifier : public StateNotifier<AIConfig> {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("ai_config_data.enc");

    explicit AIConfigNotifier(ProviderContainer& container);
    ~AIConfigNotifier() override;

    bool isLoaded() const;
    /// Completes once the stored configuration has been read (or found missing or unreadable).
    QCoro::Task<> ensureLoaded();

    /// Publishes `config` at once, then writes it (after the first load, in call order). Never
    /// throws; the answer tells whether the file was written and, when not, why in the person's
    /// words (the configuration the file holds is then the current one again).
    QCoro::Task<AIConfigSaveResult> updateConfig(AIConfig config);

    /// The name the unreadable configuration file was set aside under at this start, while the
    /// defaults that replaced it are in use (until the person saves a configuration); else empty.
    const QString& resetFrom() const { return m_resetFrom; }

private:
    QCoro::Task<> load();
    QCoro::Task<> write(QString text);
    void reportKeyFilesSetAside();

    ProviderContainer& m_container;
    std::shared_ptr<Completion> m_loaded;
    std::unique_ptr<SaveChain> m_chain;
    bool m_updated = false;
    /// The configuration the file holds (the defaults when it holds none).
    AIConfig m_saved;
    /// Counts the updates, so that a failed one only takes back what it put in place.
    quint64 m_updates = 0;
    QString m_writeBlocked;
    QString m_resetFrom;
};

inline const Provider<AIConfigNotifier> aiConfigProvider{
    "aiConfigProvider", [](Ref& ref) { return std::make_unique<AIConfigNotifier>(ref.container()); }};

} // namespace kv
