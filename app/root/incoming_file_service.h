#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class ChannelMessenger;
class ProviderContainer;

/// Text files the operating system hands to the application (opened with it at launch, or shared
/// to it later) arrive on the channel "com.orvendel.kalmo_vessa/incoming_file". Each becomes a
/// markdown note in the notes folder, which the workspace then opens on the notes channel.
class IncomingFileService {
public:
    static inline const QString kChannel = QStringLiteral("com.orvendel.kalmo_vessa/incoming_file");

    /// Once per process (later calls do nothing): listens for "onFileReceived" and asks the host
    /// for a file handed over at launch ("getInitialFile"). `messenger` defaults to the engine's.
    static void initialize(ProviderContainer& container, ChannelMessenger* messenger = nullptr);

    /// Saves `content` as a new note named after `fileName` (never over an existing file), opens it
    /// and confirms with a snack bar. Answers the note's path, or none when the import failed
    /// (which is logged).
    static QCoro::Task<std::optional<QString>> importAndOpenNote(ProviderContainer& container,
                                                                 QString content, QString fileName);

    /// The note's name for an incoming file name: without folder and last extension, trimmed,
    /// "SharedNote" when empty, with the characters file systems refuse replaced by "_".
    static QString noteBaseName(const QString& fileName);

    static void resetForTesting();
};

} // namespace kv
