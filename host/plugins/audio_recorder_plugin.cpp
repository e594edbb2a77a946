// The audio recorder plugin's registration. The recorder itself is Qt Multimedia, which brings a
// dozen sound libraries (the sound server's client, codecs, containers) with it; it lives in a
// module of its own (data/audio_recorder.so) that is loaded on the channel's first call, so none
// of them is loaded while the program starts.

#include "app/services/audio_recorder_channel.h"
#include "host/plugins/audio_recorder_module.h"
#include "host/plugins/native_plugins.h"
#include "platform/module_loader.h"

#include <QDebug>
#include <QPointer>

namespace kv {

namespace ch = audio_recorder_channel;

namespace {

/// The module's entry, loaded once from the program's data folder; null (and the reason in
/// `error`) when it cannot be loaded.
KvAudioRecorderEntry recorderEntry(QString* error) {
    static KvAudioRecorderEntry entry = nullptr;
    if (entry) return entry;
    entry = reinterpret_cast<KvAudioRecorderEntry>(
        loadModuleEntry(QStringLiteral("audio_recorder.so"), KV_AUDIO_RECORDER_ENTRY_SYMBOL, error));
    if (!entry) qWarning().noquote() << "[AudioRecorderPlugin] Cannot load the recorder:" << *error;
    return entry;
}

/// The recorder's handlers once the module has made it.
struct Recorder {
    MethodHandler methods;
    StreamHandler pcm;
};

} // namespace

void registerAudioRecorderPlugin(const PluginRegistrar& registrar, QObject* owner) {
    auto recorder = std::make_shared<Recorder>();
    const QPointer<QObject> alive(owner);
    const QString name = QString::fromLatin1(ch::kName);
    // The recorder, made on the first call; throws when its owner is gone or the module is missing.
    auto ready = [recorder, alive, name](const QString& call) -> const Recorder& {
        if (!alive) throw MissingPluginException(name, call);
        if (!recorder->methods) {
            QString error;
            const KvAudioRecorderEntry entry = recorderEntry(&error);
            if (!entry)
                throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                        QStringLiteral("Cannot load the audio recorder: ") + error);
            entry(alive.data(), &recorder->methods, &recorder->pcm);
        }
        return *recorder;
    };
    registrar.messenger()->setPlatformHandler(
        name, [ready](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            co_return co_await ready(method).methods(method, args);
        });
    registrar.messenger()->setStreamHandler(
        name, QString::fromLatin1(ch::kPcmStream), [ready](const QVariant& args, EventSink sink) {
            return ready(QString::fromLatin1(ch::kPcmStream)).pcm(args, std::move(sink));
        });
}

} // namespace kv
