/*
 * Registers a method handler and a stream handler on the messenger it is given, and both work on
 * this object's own settings and state. "start" writes the file and marks a recording; a PCM
 * subscription instead keeps its sink, through which chunks and the end of the stream go out.
 * "stop" and "cancel" look at that sink as well as at the recording mark, so the two modes share
 * the same end calls. Both handlers hold a pointer to this object, so the destructor takes them
 * off the messenger, which must still exist then.
 */
#include "fake_audio_recorder.h"

#include "services/audio_recorder_channel.h"

#include <QFile>

namespace kv::test {

namespace ch = audio_recorder_channel;

FakeAudioRecorder::FakeAudioRecorder(ChannelMessenger& messenger) : m_messenger(messenger) {
    const QString name = QString::fromLatin1(ch::kName);
    messenger.setPlatformHandler(
        name, [this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
            // Noted before any check, so calls that end in an exception show up in the list too.
            calls << method;
            const QVariantMap map = args.toMap();
            if (method == QLatin1String(ch::kHasPermission)) co_return permission;
            if (method == QLatin1String(ch::kHasInputDevice)) {
                // An unset optional makes the query throw; a set one is the answer, so "no" and
                // "failed" stay distinct.
                if (!inputDevice)
                    throw PlatformException(QStringLiteral("query_failed"), QStringLiteral("query failed"));
                co_return *inputDevice;
            }
            if (method == QLatin1String(ch::kIsEncoderSupported)) {
                if (!aacSupported)
                    throw PlatformException(QStringLiteral("query_failed"), QStringLiteral("query failed"));
                // With aacSupported true, a query for another encoder still answers false.
                co_return *aacSupported&& map.value(ch::kEncoder).toString() ==
                    QLatin1String(ch::kEncoderAacLc);
            }
            if (method == QLatin1String(ch::kStart)) {
                lastStartArguments = map;
                const QString path = map.value(ch::kPath).toString();
                if (startFails) {
                    // The failed start leaves m_recording and m_path as they were, so path() does
                    // not name the partial file.
                    if (failureLeavesFile) {
                        QFile file(path);
                        if (file.open(QIODevice::WriteOnly)) file.write("partial");
                    }
                    throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                            QStringLiteral("recorder failed"));
                }
                QFile file(path);
                if (file.open(QIODevice::WriteOnly)) file.write(fileContent);
                // Set whether or not the file could be opened: the recording then counts as
                // started either way.
                m_path = path;
                m_recording = true;
                co_return QVariant();
            }
            if (method == QLatin1String(ch::kStop)) {
                if (stopFails)
                    throw PlatformException(QString::fromLatin1(ch::kErrorRecord),
                                            QStringLiteral("stop failed"));
                // An active stream is ended first and answers null, since it has no file to name.
                if (m_sink.isActive()) {
                    m_sink.endOfStream();
                    co_return QVariant();
                }
                // A stop without a recording is no error but a null answer.
                if (!m_recording) co_return QVariant();
                m_recording = false;
                co_return stopAnswer ? QVariant(*stopAnswer) : QVariant(m_path);
            }
            if (method == QLatin1String(ch::kCancel)) {
                // Unlike "stop", this deletes the recorded file; with nothing running it changes
                // nothing and still succeeds.
                if (m_sink.isActive()) m_sink.endOfStream();
                if (m_recording) QFile::remove(m_path);
                m_recording = false;
                co_return QVariant();
            }
            throw MissingPluginException(QString::fromLatin1(ch::kName), method);
        });
    messenger.setStreamHandler(name, QString::fromLatin1(ch::kPcmStream),
                               [this](const QVariant& args, EventSink sink) -> std::function<void()> {
                                   calls << QStringLiteral("subscribe");
                                   lastStreamArguments = args.toMap();
                                   if (streamFails)
                                       throw PlatformException(QString::fromLatin1(ch::kErrorNoInput),
                                                               QStringLiteral("no input device"));
                                   m_sink = sink;
                                   // This function runs when the subscription is cancelled and
                                   // drops the sink, so later chunks no longer go to the old
                                   // subscriber.
                                   return [this] {
                                       calls << QStringLiteral("unsubscribe");
                                       m_sink = EventSink();
                                   };
                               });
}

FakeAudioRecorder::~FakeAudioRecorder() {
    const QString name = QString::fromLatin1(ch::kName);
    m_messenger.setPlatformHandler(name, nullptr);
    m_messenger.setStreamHandler(name, QString::fromLatin1(ch::kPcmStream), nullptr);
}

// Does nothing without an active stream. The error has to go out before the end of the stream, and
// the sink is dropped last because both are sent through it.
void FakeAudioRecorder::loseInput() {
    if (!m_sink.isActive()) return;
    m_sink.error(QStringLiteral("input_lost"), QStringLiteral("The audio input stopped: Connection terminated"));
    m_sink.endOfStream();
    m_sink = EventSink();
}

} // namespace kv::test
