#pragma once

#include "platform/provider_container.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

class ChannelMessenger;

/// Text files the operating system hands to the application (opened with it at launch, or shared
/// to it later) arrive on the channel "com.orvendel.kalmo_vessa/incoming_file". Each becomes a
/// markdown note in the notes folder, which the workspace then opens on the notes channel. One
/// per container (`incomingFileServiceProvider`).
class IncomingFileService {
public:
    static inline const QString kChannel = QStringLiteral("com.orvendel.kalmo_vessa/incoming_file");

    explicit IncomingFileService(ProviderContainer& container) : m_container(container) {}

    /// Once (later calls do nothing): listens for "onFileReceived" and asks the host for a file
    /// handed over at launch ("getInitialFile"). `messenger` defaults to the
    /// container's (`defaultMessengerProvider`).
    void initialize(ChannelMessenger* messenger = nullptr);

    /// Saves `content` as a new note named after `fileName` (never over an existing file) through the
    /// notes store, opens it and confirms with a snack bar. Answers the note's path, or none when the
    /// import failed, which a failure snack bar names. A file name holding a control character is
    /// refused with a snack bar.
    static QCoro::Task<std::optional<QString>> importAndOpenNote(ProviderContainer& container,
                                                                 QString content, QString fileName);

    /// The note's name for an incoming file name: without folder and last extension, trimmed,
    /// "SharedNote" when empty, then cleaned as every note name is (`NoteName::clean`).
    static QString noteBaseName(const QString& fileName);

private:
    ProviderContainer& m_container;
    bool m_initialized = false;
};

inline const Provider<IncomingFileService> incomingFileServiceProvider{
    "incomingFileServiceProvider",
    [](Ref& ref) { return std::make_unique<IncomingFileService>(ref.container()); }};

} // namespace kv
