/*
 * Turns a text file delivered by the host into a note that is saved, opened and confirmed in a
 * snack bar. A file given at launch and one received later both end in `handleFileMap`, which
 * starts `importAndOpenNote` without waiting for it. The container can be destroyed while these
 * coroutines are suspended, so they hold it through a `QPointer` and test that before reading
 * providers again.
 */
#include "incoming_file_service.h"

#include "core/app_strings.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/default_messenger.h"
#include "platform/error_hooks.h"
#include "platform/method_channel.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "utils/note_name.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>
#include <stdexcept>

namespace kv {

namespace {

const QString kDefaultFileName = QStringLiteral("ImportedNote.md");

// A missing or null "fileName" becomes the default, so a map with only "content" is imported under
// the base name "ImportedNote". A name that is present but empty passes through and ends as
// "SharedNote" in `noteBaseName`. Missing content gives an empty note.
void handleFileMap(QPointer<ProviderContainer> container, const QVariantMap& map) {
    if (!container) return;
    const QString fileName = map.contains("fileName") && !map.value("fileName").isNull()
                                 ? map.value("fileName").toString()
                                 : kDefaultFileName;
    const QString content = map.value("content").toString();
    // Everything is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with this temporary lambda at the first suspension.
    fireAndForget([](QPointer<ProviderContainer> c, QString content, QString fileName) -> QCoro::Task<> {
        if (!c) co_return;
        co_await IncomingFileService::importAndOpenNote(*c, content, fileName);
    }(container, content, fileName));
}

} // namespace

QString IncomingFileService::noteBaseName(const QString& fileName) {
    // Backslashes are turned into slashes first, so "C:\docs\plan.v2.md" loses its folders on
    // every platform; the last-dot cut below then leaves "plan.v2".
    QString name = QFileInfo(QString(fileName).replace('\\', '/')).fileName();
    const int dot = int(name.lastIndexOf('.'));
    if (dot > 0)
        name = name.left(dot);
    else if (dot == 0)
        name.clear(); // ".md": only an extension
    name = name.trimmed();
    // Tested after trimming, so a name with only spaces before its extension also falls back.
    if (name.isEmpty()) name = QStringLiteral("SharedNote");
    return NoteName::clean(name);
}

QCoro::Task<std::optional<QString>>
IncomingFileService::importAndOpenNote(ProviderContainer& container, QString content, QString fileName) {
    QPointer<ProviderContainer> alive(&container);
    if (NoteName::hasControlCharacter(fileName)) {
        // Refused before any file is made: the file system would cut the name at a NUL.
        const QString message = container.read(stringsProvider).value().nameHasControlCharacters(fileName);
        qDebug().noquote() << QStringLiteral("IncomingFileService: Failed to import note: ") + message;
        if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
            SnackBar bar;
            bar.text = message;
            bar.failure = true;
            bar.durationMs = 4000;
            messenger->showSnackBar(bar);
        }
        co_return std::nullopt;
    }
    std::optional<NoteFile> note;
    // Kept for later, so that the container test after the `try` covers both outcomes before any
    // text is read.
    std::exception_ptr failure;
    try {
        auto& notes = container.read(markdownProvider);
        co_await notes.ensureInitialized();
        if (!alive) co_return std::nullopt;
        // The store's own creation: a free name in the notes folder, written, listed and opened.
        WriteNoteRequest request{.fileName = noteBaseName(fileName), .content = content};
        auto created = notes.writeOrAppendNote(std::move(request));
        note = co_await created;
        // Joins the failure path, which returns early; past it `note` is therefore set and can be
        // dereferenced.
        if (!note) throw std::runtime_error("there is no notes folder");
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return std::nullopt;
    // Looked up after the awaits, so it is the current messenger. With none, the import still
    // completes, only without a snack bar.
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    const AppStrings strings = container.read(stringsProvider).value();
    if (failure) {
        const QString reason = ErrorHooks::describe(failure);
        qWarning().noquote() << QStringLiteral("IncomingFileService: Failed to import note: ") + reason;
        if (messenger) {
            SnackBar bar;
            bar.text = strings.incomingFileNotImported(fileName.trimmed().isEmpty() ? kDefaultFileName : fileName,
                                                       reason);
            bar.failure = true;
            messenger->showSnackBar(bar);
        }
        co_return std::nullopt;
    }

    try {
        container.read(slotManagerProvider).switchChannel(1);
    } catch (const std::exception& e) {
        // The note is saved and open; only the workspace stays on its channel.
        qWarning().noquote() << QStringLiteral("IncomingFileService: switchMode note: ") + e.what();
    }
    if (messenger) {
        SnackBar bar;
        // Taken from the saved path, because cleaning or the search for a free name can make it
        // differ from the incoming name.
        bar.text = strings.savedToWorkspaceAndOpened(QFileInfo(note->path).fileName());
        bar.durationMs = 3000;
        messenger->showSnackBar(bar);
    }
    co_return note->path;
}

void IncomingFileService::initialize(ChannelMessenger* messenger) {
    if (m_initialized) return;
    m_initialized = true;
    QPointer<ProviderContainer> alive(&m_container);
    const MethodChannel channel(kChannel, messenger ? messenger
                                                    : m_container.read(defaultMessengerProvider).messenger());
    // Registered before the launch file is requested, so a file arriving while that answer is
    // pending is handled too.
    channel.setMethodCallHandler(
        [alive](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (method == QStringLiteral("onFileReceived")) handleFileMap(alive, arguments.toMap());
            co_return QVariant();
        });
    fireAndForget([](MethodChannel channel, QPointer<ProviderContainer> alive) -> QCoro::Task<> {
        try {
            const QVariant answer = co_await channel.invokeMethod(QStringLiteral("getInitialFile"));
            // An answer that is not a map means no file. Without this test `toMap()` would yield
            // an empty map, and an empty "ImportedNote" would be created.
            if (answer.typeId() == QMetaType::QVariantMap) handleFileMap(alive, answer.toMap());
        } catch (const std::exception& e) {
            // A host that hands over no file at launch (or cannot): there is nothing to import.
            qDebug().noquote() << QStringLiteral("IncomingFileService: Error checking initial file: ") +
                                      e.what();
        }
    }(channel, alive));
}

} // namespace kv
