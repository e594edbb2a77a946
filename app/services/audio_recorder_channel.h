#pragma once

// The contract between the application and the host's audio recorder plugin: one channel with
// five methods and one event stream. The host registers a platform handler and a stream handler
// for `kName`; `AudioRecorderService` calls them; tests register a fake in their own messenger.
//
// A recording profile is a map with the keys below (`kEncoder` … `kNoiseSuppress`); the plugin
// uses what its platform can honour (gain, echo cancellation and noise suppression have no switch
// in every platform and may be ignored).

namespace kv::audio_recorder_channel {

/// The channel's name.
inline constexpr const char* kName = "kalmo_vessa/audio_recorder";

/// Whether the microphone may be used and an input device exists. No arguments; answers a bool.
inline constexpr const char* kHasPermission = "hasPermission";

/// Whether an input device exists at all (so a refused `kHasPermission` can be told apart from a
/// missing microphone). No arguments; answers a bool.
inline constexpr const char* kHasInputDevice = "hasInputDevice";

/// Whether the platform can encode with an encoder. Arguments: {kEncoder}; answers a bool.
inline constexpr const char* kIsEncoderSupported = "isEncoderSupported";

/// Starts recording into a file. Arguments: a profile plus {kPath: absolute file path}; answers
/// null once the recorder runs, or fails (a `PlatformException`) without leaving a file.
inline constexpr const char* kStart = "start";

/// Stops the file recording or the PCM stream. Answers, once the recorder has stopped and the
/// file is complete, the path of the written file (text), or null when nothing was recorded to
/// a file. A running PCM stream ends (its subscription gets `done`).
inline constexpr const char* kStop = "stop";

/// Stops whatever runs without a result; a file being recorded is deleted. Answers null.
inline constexpr const char* kCancel = "cancel";

/// The live PCM stream. Subscribing with a profile (encoder `kEncoderPcm16`) starts capture; every
/// event is one chunk of raw samples (a byte array: signed 16-bit little-endian, at the profile's
/// rate and channel count); `kStop` ends the stream, unsubscribing stops the capture. A
/// subscription is refused (a `PlatformException`) when capture cannot start. When the input goes
/// away while it records, the stream sends one `kErrorInputLost` error and ends.
inline constexpr const char* kPcmStream = "pcm";

// Profile keys.
inline constexpr const char* kPath = "path";
inline constexpr const char* kEncoder = "encoder";             ///< one of the encoder names below
inline constexpr const char* kBitRate = "bitRate";             ///< int, bit/s (ignored by PCM and WAV)
inline constexpr const char* kSampleRate = "sampleRate";       ///< int, Hz
inline constexpr const char* kNumChannels = "numChannels";     ///< int
inline constexpr const char* kAutoGain = "autoGain";           ///< bool
inline constexpr const char* kEchoCancel = "echoCancel";       ///< bool
inline constexpr const char* kNoiseSuppress = "noiseSuppress"; ///< bool

// Encoder names.
inline constexpr const char* kEncoderAacLc = "aacLc";     ///< AAC-LC in an MPEG-4 container (".m4a")
inline constexpr const char* kEncoderWav = "wav";         ///< 16-bit PCM in a RIFF WAVE file (".wav")
inline constexpr const char* kEncoderPcm16 = "pcm16bits"; ///< raw signed 16-bit PCM (stream only)

// Error codes of the plugin's `PlatformException`s.
inline constexpr const char* kErrorNoInput = "no_input";        ///< no input device
inline constexpr const char* kErrorBusy = "busy";               ///< a recording or stream already runs
inline constexpr const char* kErrorUnsupported = "unsupported"; ///< an encoder or format it cannot write
inline constexpr const char* kErrorRecord = "record_failed";    ///< the recorder failed
/// The input went away while it recorded (the sound server stopped, the device was removed): the
/// error event of a PCM stream that then ends.
inline constexpr const char* kErrorInputLost = "input_lost";

} // namespace kv::audio_recorder_channel
