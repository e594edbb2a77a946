// The audio recorder: the recorder channel, in a module of its own that the host loads on the
// channel's first call (host/plugins/audio_recorder_plugin.cpp), so neither the sound server's
// client nor Qt Multimedia is loaded while the program starts. A file recording in AAC-LC goes
// through QMediaRecorder; a WAV recording and the live PCM stream read the sound server's default
// source at the profile's rate and channel count (the WAV file gets a RIFF header of our own), so
// the samples are exactly the format asked for. Gain, echo cancellation and noise suppression
// have no switch here: capture runs without them.
//
// The PCM capture talks to the sound server itself, with a connection of its own per recording
// and per device question: a server that was missing when the program started, or that went
// away and came back, is found again at the next press, and a server that goes away while we
// record ends that recording with an error instead of leaving the process on a dead connection.

#include "app/services/audio_recorder_channel.h"
#include "host/plugins/audio_recorder_module.h"
#include "platform/method_channel.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <QCoreApplication>
#include <atomic>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <qcoro/qcorosignal.h>
#include <thread>

namespace kv {

namespace ch = audio_recorder_channel;

namespace {

/// How long starting or stopping the media recorder may take.
constexpr auto kRecorderWait = std::chrono::milliseconds(5000);

QAudioFormat pcmFormat(const QVariantMap& profile, int defaultRate, int defaultChannels) {
    QAudioFormat format;
    format.setSampleRate(profile.value(ch::kSampleRate, defaultRate).toInt());
    format.setChannelCount(profile.value(ch::kNumChannels, defaultChannels).toInt());
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

/// The 44-byte header of a 16-bit PCM RIFF WAVE file holding `dataBytes` of samples.
QByteArray wavHeader(const QAudioFormat& format, quint32 dataBytes) {
    QByteArray h(44, '\0');
    char* p = h.data();
    const quint16 channels = quint16(format.channelCount());
    const quint32 rate = quint32(format.sampleRate());
    const quint16 blockAlign = quint16(channels * 2);
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20); // PCM
    qToLittleEndian<quint16>(channels, p + 22);
    qToLittleEndian<quint32>(rate, p + 24);
    qToLittleEndian<quint32>(rate * blockAlign, p + 28);
    qToLittleEndian<quint16>(blockAlign, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}

bool aacSupported() {
    QMediaFormat mp4(QMediaFormat::MPEG4);
    return mp4.isSupported(QMediaFormat::Encode) &&
           mp4.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC);
}

QByteArray clientName() {
    const QString name = QCoreApplication::applicationName();
    return (name.isEmpty() ? QStringLiteral("KalmoVessa") : name).toUtf8();
}

/// Whether the sound server has a capture source (a monitor of an output does not count), asked
/// over a connection of its own; false when no server answers within `limitMs`.
bool serverHasSource(int limitMs = 2000) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), clientName().constData());
    bool found = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        QElapsedTimer clock;
        clock.start();
        // Runs the loop a little at a time until `done` or the limit; false on the limit.
        const auto runUntil = [&](const std::function<bool()>& done) {
            while (!done()) {
                if (clock.elapsed() > limitMs) return false;
                if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
                    pa_mainloop_dispatch(loop) < 0)
                    return false;
            }
            return true;
        };
        const auto settled = [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        };
        if (runUntil(settled) && pa_context_get_state(context) == PA_CONTEXT_READY) {
            struct Count {
                int sources = 0;
                bool last = false;
            } count;
            pa_operation* op = pa_context_get_source_info_list(
                context,
                [](pa_context*, const pa_source_info* info, int eol, void* data) {
                    auto* c = static_cast<Count*>(data);
                    if (eol != 0) {
                        c->last = true;
                        return;
                    }
                    if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++c->sources;
                },
                &count);
            if (op) {
                runUntil([&count] { return count.last; });
                pa_operation_unref(op);
            }
            found = count.sources > 0;
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return found;
}

/// One recording from the sound server's default source, read on a thread of its own with a
/// connection of its own. Chunks and the end come back on the thread that started it, through
/// `onChunk` and `onFailure`, and never after `stop`. `stop` returns at once: the reading thread
/// lets its connection go once its current read (at most one fragment, 50 ms) returns.
class PulseCapture {
public:
    using ChunkHandler = std::function<void(const QByteArray&)>;
    using FailureHandler = std::function<void(const QString&)>;

    /// Connects and starts reading; throws `PlatformException` when the server refuses.
    PulseCapture(const QAudioFormat& format, ChunkHandler onChunk, FailureHandler onFailure)
        : m_state(std::make_shared<State>()) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = uint32_t(format.sampleRate());
        spec.channels = uint8_t(format.channelCount());
        const uint32_t fragment = uint32_t(format.bytesForDuration(50 * 1000));
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = fragment;
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, clientName().constData(), PA_STREAM_RECORD, nullptr,
                                          "voice", &spec, nullptr, &attr, &error);
        if (!stream)
            throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                    QStringLiteral("Cannot open the audio input: ") +
                                        QString::fromUtf8(pa_strerror(error)));
        m_state->onChunk = std::move(onChunk);
        m_state->onFailure = std::move(onFailure);
        m_state->receiver = QCoreApplication::instance();
        m_thread = std::thread([state = m_state, stream, fragment] { read(state, stream, fragment); });
    }
    ~PulseCapture() {
        stop();
        if (m_thread.joinable()) m_thread.join();
    }
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    /// Nothing more is delivered from now on.
    void stop() { m_state->stopped = true; }
    /// Lets the reading thread end on its own (the object may go away at once).
    void release() {
        stop();
        if (m_thread.joinable()) m_thread.detach();
    }

private:
    struct State {
        std::atomic<bool> stopped{false};
        ChunkHandler onChunk;
        FailureHandler onFailure;
        QPointer<QObject> receiver;
    };

    static void read(std::shared_ptr<State> state, pa_simple* stream, uint32_t fragment) {
        QByteArray buffer(int(fragment), Qt::Uninitialized);
        while (!state->stopped) {
            int error = 0;
            if (pa_simple_read(stream, buffer.data(), size_t(buffer.size()), &error) < 0) {
                const QString reason = QString::fromUtf8(pa_strerror(error));
                post(state, [state, reason] {
                    if (!state->stopped) {
                        state->stopped = true;
                        state->onFailure(reason);
                    }
                });
                break;
            }
            post(state, [state, chunk = QByteArray(buffer.constData(), buffer.size())] {
                if (!state->stopped) state->onChunk(chunk);
            });
        }
        pa_simple_free(stream);
    }

    template <typename F>
    static void post(const std::shared_ptr<State>& state, F&& work) {
        if (QObject* receiver = state->receiver.data())
            QMetaObject::invokeMethod(receiver, std::forward<F>(work), Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

class AudioRecorderPlugin : public QObject {
public:
    explicit AudioRecorderPlugin(QObject* owner) : QObject(owner) {}

    QCoro::Task<QVariant> handle(QString method, QVariant arguments) {
        const QVariantMap args = arguments.toMap();
        if (method == QLatin1String(ch::kHasPermission)) co_return hasInput();
        if (method == QLatin1String(ch::kHasInputDevice)) co_return hasInput();
        if (method == QLatin1String(ch::kIsEncoderSupported)) {
            const QString encoder = args.value(ch::kEncoder).toString();
            if (encoder == QLatin1String(ch::kEncoderAacLc)) co_return aacSupported();
            co_return encoder == QLatin1String(ch::kEncoderWav) ||
                encoder == QLatin1String(ch::kEncoderPcm16);
        }
        if (method == QLatin1String(ch::kStart)) {
            co_await start(args);
            co_return QVariant();
        }
        if (method == QLatin1String(ch::kStop)) co_return co_await stop();
        if (method == QLatin1String(ch::kCancel)) {
            co_await cancel();
            co_return QVariant();
        }
        throw MissingPluginException(QString::fromLatin1(ch::kName), method);
    }

    std::function<void()> listen(const QVariant& arguments, EventSink sink) {
        requireIdle();
        const QAudioFormat format = pcmFormat(arguments.toMap(), 16000, 1);
        startSource(format);
        m_sink = sink;
        QPointer<AudioRecorderPlugin> self(this);
        const quint64 generation = m_generation;
        return [self, generation] {
            // The subscription is already gone (its sink inactive): only the source is left to stop.
            if (self && self->m_generation == generation && self->m_mode == Mode::stream)
                self->stopSource(false);
        };
    }

private:
    enum class Mode { idle, recorder, wav, stream };

    static bool hasInput() { return serverHasSource(); }

    void requireIdle() const {
        if (m_mode != Mode::idle || m_sink.isActive())
            throw PlatformException(QString::fromLatin1(ch::kErrorBusy),
                                    QStringLiteral("The recorder is already running"));
        if (!hasInput())
            throw PlatformException(QString::fromLatin1(ch::kErrorNoInput),
                                    QStringLiteral("No audio input device"));
    }

    /// Starts reading the default input in `format`; chunks go to the stream or the WAV file.
    void startSource(const QAudioFormat& format) {
        const quint64 generation = m_generation + 1;
        QPointer<AudioRecorderPlugin> self(this);
        auto capture = std::make_unique<PulseCapture>(
            format,
            [self, generation](const QByteArray& bytes) {
                if (self && self->m_generation == generation) self->write(bytes);
            },
            [self, generation](const QString& reason) {
                if (self && self->m_generation == generation) self->onSourceError(reason);
            });
        m_generation = generation;
        m_format = format;
        m_source = std::move(capture);
        m_mode = m_file ? Mode::wav : Mode::stream;
    }

    void write(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        if (m_mode == Mode::stream) {
            m_sink.success(bytes);
        } else if (m_mode == Mode::wav && m_file) {
            if (m_file->write(bytes) == bytes.size())
                m_dataBytes += quint32(bytes.size());
            else
                m_writeFailed = true;
        }
    }

    /// The sound server ended the recording (it went away, the device was removed). A stream
    /// ends with an error; a WAV file keeps what was written and is finished by the stop.
    void onSourceError(const QString& reason) {
        qWarning().noquote() << "[AudioRecorder] The audio input stopped:" << reason;
        releaseSource();
        if (m_mode == Mode::stream) {
            m_sink.error(QString::fromLatin1(ch::kErrorInputLost),
                         QStringLiteral("The audio input stopped: ") + reason);
            m_sink.endOfStream();
            m_sink = EventSink();
            m_mode = Mode::idle;
        }
    }

    void releaseSource() {
        if (m_source) {
            m_source->release();
            m_source.reset();
        }
    }

    /// Stops the source; for a stream, `end` also ends the application's subscription.
    void stopSource(bool end) {
        releaseSource();
        if (m_mode == Mode::stream) {
            if (end) m_sink.endOfStream();
            m_sink = EventSink();
            m_mode = Mode::idle;
        }
    }

    QCoro::Task<> start(QVariantMap args) {
        requireIdle();
        const QString path = args.value(ch::kPath).toString();
        const QString encoder = args.value(ch::kEncoder).toString();
        if (path.isEmpty())
            throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                    QStringLiteral("No file path given"));
        m_path = path;
        if (encoder == QLatin1String(ch::kEncoderWav)) {
            startWav(args);
            co_return;
        }
        if (encoder != QLatin1String(ch::kEncoderAacLc) || !aacSupported())
            throw PlatformException(QString::fromLatin1(ch::kErrorUnsupported),
                                    QStringLiteral("Cannot record with encoder ") + encoder);
        co_await startRecorder(args);
    }

    void startWav(const QVariantMap& args) {
        auto file = std::make_unique<QFile>(m_path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PlatformException(QString::fromLatin1(ch::kErrorRecord), file->errorString());
        const QAudioFormat format = pcmFormat(args, 16000, 1);
        file->write(wavHeader(format, 0));
        m_file = std::move(file);
        m_dataBytes = 0;
        m_writeFailed = false;
        try {
            startSource(format);
        } catch (...) {
            discardFile();
            throw;
        }
    }

    QCoro::Task<> startRecorder(QVariantMap args) {
        m_capture = std::make_unique<QMediaCaptureSession>();
        m_input = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
        m_recorder = std::make_unique<QMediaRecorder>();
        m_capture->setAudioInput(m_input.get());
        m_capture->setRecorder(m_recorder.get());
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
        m_recorder->setMediaFormat(format);
        m_recorder->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
        m_recorder->setAudioBitRate(args.value(ch::kBitRate, 128000).toInt());
        m_recorder->setAudioSampleRate(args.value(ch::kSampleRate, 44100).toInt());
        m_recorder->setAudioChannelCount(args.value(ch::kNumChannels, 2).toInt());
        m_recorder->setOutputLocation(QUrl::fromLocalFile(m_path));
        m_mode = Mode::recorder;
        QPointer<QMediaRecorder> recorder(m_recorder.get());
        m_recorder->record();
        QString error;
        while (recorder && recorder->recorderState() != QMediaRecorder::RecordingState &&
               recorder->error() == QMediaRecorder::NoError) {
            auto changed = qCoro(recorder.data(), &QMediaRecorder::recorderStateChanged, kRecorderWait);
            if (!(co_await changed)) break;
        }
        if (!recorder || recorder->recorderState() != QMediaRecorder::RecordingState) {
            error = recorder && !recorder->errorString().isEmpty()
                        ? recorder->errorString()
                        : QStringLiteral("The recorder did not start");
            releaseRecorder();
            discardFile();
            throw PlatformException(QString::fromLatin1(ch::kErrorRecord), error);
        }
    }

    QCoro::Task<QVariant> stop() {
        switch (m_mode) {
        case Mode::idle:
            co_return QVariant();
        case Mode::stream:
            stopSource(true);
            co_return QVariant();
        case Mode::wav: {
            stopSource(false);
            m_mode = Mode::idle;
            const bool ok = !m_writeFailed && m_file->seek(0) &&
                            m_file->write(wavHeader(m_format, m_dataBytes)) == 44 && m_file->flush();
            m_file->close();
            m_file.reset();
            if (!ok) {
                QFile::remove(m_path);
                throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                        QStringLiteral("Cannot write the recording"));
            }
            co_return QString(m_path); // a copy: co_return moves from what it is given
        }
        case Mode::recorder: {
            QString path = co_await stopRecorder();
            if (path.isEmpty()) path = m_path;
            co_return path;
        }
        }
        co_return QVariant();
    }

    /// Stops the recorder and waits until it has stopped, so its file is complete; answers where
    /// the recorder wrote (empty when it could not say) and lets the recorder go.
    QCoro::Task<QString> stopRecorder() {
        QPointer<QMediaRecorder> recorder(m_recorder.get());
        recorder->stop();
        while (recorder && recorder->recorderState() != QMediaRecorder::StoppedState) {
            auto changed = qCoro(recorder.data(), &QMediaRecorder::recorderStateChanged, kRecorderWait);
            if (!(co_await changed)) break;
        }
        QString path = recorder ? recorder->actualLocation().toLocalFile() : QString();
        releaseRecorder();
        co_return path;
    }

    QCoro::Task<> cancel() {
        switch (m_mode) {
        case Mode::idle:
            break;
        case Mode::stream:
            stopSource(true);
            break;
        case Mode::wav:
            stopSource(false);
            discardFile();
            break;
        case Mode::recorder: {
            co_await stopRecorder();
            discardFile();
            break;
        }
        }
        m_mode = Mode::idle;
    }

    void releaseRecorder() {
        if (m_capture) {
            m_capture->setRecorder(nullptr);
            m_capture->setAudioInput(nullptr);
        }
        m_recorder.reset();
        m_input.reset();
        m_capture.reset();
        m_mode = Mode::idle;
    }

    void discardFile() {
        if (m_file) {
            m_file->close();
            m_file.reset();
        }
        if (!m_path.isEmpty()) QFile::remove(m_path);
        m_mode = Mode::idle;
    }

    Mode m_mode = Mode::idle;
    QString m_path;
    // The sound server path (stream and WAV).
    std::unique_ptr<PulseCapture> m_source;
    QAudioFormat m_format;
    EventSink m_sink;
    quint64 m_generation = 0;
    std::unique_ptr<QFile> m_file;
    quint32 m_dataBytes = 0;
    bool m_writeFailed = false;
    // The QMediaRecorder path (AAC).
    std::unique_ptr<QMediaCaptureSession> m_capture;
    std::unique_ptr<QAudioInput> m_input;
    std::unique_ptr<QMediaRecorder> m_recorder;
};

/// The recorder, a child of `owner`, and its channel's handlers.
void makeRecorder(QObject* owner, MethodHandler* methods, StreamHandler* pcm) {
    auto* plugin = new AudioRecorderPlugin(owner);
    QPointer<AudioRecorderPlugin> alive(plugin);
    const QString name = QString::fromLatin1(ch::kName);
    *methods = [alive, name](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
        if (!alive) throw MissingPluginException(name, method);
        co_return co_await alive->handle(method, args);
    };
    *pcm = [alive, name](const QVariant& args, EventSink sink) -> std::function<void()> {
        if (!alive) throw MissingPluginException(name, QString::fromLatin1(ch::kPcmStream));
        return alive->listen(args, std::move(sink));
    };
}

} // namespace

} // namespace kv

extern "C" __attribute__((visibility("default"))) void
kv_audio_recorder(QObject* owner, kv::MethodHandler* methods, kv::StreamHandler* pcm) {
    kv::makeRecorder(owner, methods, pcm);
}
static_assert(std::is_same_v<decltype(&kv_audio_recorder), KvAudioRecorderEntry>);
