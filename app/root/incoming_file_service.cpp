#include "incoming_file_service.h"

#include "core/app_strings.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/method_channel.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_provider.h"
#include "utils/note_name.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariantMap>
#include <stdexcept>

namespace kv {

namespace {

const QString kDefaultFileName = QStringLiteral("ImportedNote.md");

bool isExistingFolder(const std::optional<QString>& path) {
    return path && !path->isEmpty() && QFileInfo(*path).isDir();
}

QString targetFolder(ProviderContainer& container) {
    const std::optional<QString> vault = container.read(markdownProvider).state().vaultPath;
    if (isExistingFolder(vault)) return *vault;
    std::optional<QString> workspace;
    try {
        workspace = container.read(workspaceProvider).state();
    } catch (const std::exception&) {
        workspace.reset(); // no workspace path
    }
    if (isExistingFolder(workspace)) return *workspace;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("KalmoNotes"));
}

/// Reserves a free name in `folder` by creating the file exclusively, so two imports never pick
/// the same one: "name.md", else "name (1).md", "name (2).md", …
QString reserveNotePath(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (int n = 0; n < 100000; ++n) {
        const QString file = n == 0 ? name + QStringLiteral(".md")
                                    : QStringLiteral("%1 (%2).md").arg(name, QString::number(n));
        const QString path = dir.filePath(file);
        if (QFileInfo::exists(path)) continue;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
        if (QFileInfo::exists(path)) continue; // taken meanwhile
        throw std::runtime_error(("cannot create " + path + ": " + f.errorString()).toStdString());
    }
    throw std::runtime_error("no free note name for " + name.toStdString());
}

QString normalised(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void handleFileMap(QPointer<ProviderContainer> container, const QVariantMap& map) {
    if (!container) return;
    const QString fileName = map.contains("fileName") && !map.value("fileName").isNull()
                                 ? map.value("fileName").toString()
                                 : kDefaultFileName;
    const QString content = map.value("content").toString();
    fireAndForget([](QPointer<ProviderContainer> c, QString content, QString fileName) -> QCoro::Task<> {
        if (!c) co_return;
        co_await IncomingFileService::importAndOpenNote(*c, content, fileName);
    }(container, content, fileName));
}

} // namespace

QString IncomingFileService::noteBaseName(const QString& fileName) {
    QString name = QFileInfo(QString(fileName).replace('\\', '/')).fileName();
    const int dot = int(name.lastIndexOf('.'));
    if (dot > 0)
        name = name.left(dot);
    else if (dot == 0)
        name.clear(); // ".md": only an extension
    name = name.trimmed();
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
    QString path;
    try {
        auto& notes = container.read(markdownProvider);
        co_await notes.ensureInitialized();
        if (!alive) co_return std::nullopt;

        const QString folder = targetFolder(container);
        if (!QDir().mkpath(folder)) throw std::runtime_error(("cannot create " + folder).toStdString());
        path = reserveNotePath(folder, noteBaseName(fileName));
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(content.toUtf8()) < 0 || !out.commit())
            throw std::runtime_error(("cannot write " + path + ": " + out.errorString()).toStdString());

        co_await notes.loadFiles();
        if (!alive) co_return std::nullopt;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("IncomingFileService: Failed to import note: ") + e.what();
        co_return std::nullopt;
    }

    try {
        container.read(slotManagerProvider).switchChannel(1);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("IncomingFileService: switchMode note: ") + e.what();
    }

    try {
        auto& notes = container.read(markdownProvider);
        std::optional<NoteFile> note;
        for (const NoteFile& f : notes.state().files)
            if (normalised(f.path) == normalised(path)) {
                note = f;
                break;
            }
        if (!note) {
            NoteFile made;
            made.path = path;
            made.modified = QDateTime::currentDateTime();
            note = made;
        }
        notes.setActiveFile(*note);

        if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
            SnackBar bar;
            bar.text =
                container.read(stringsProvider).value().savedToWorkspaceAndOpened(QFileInfo(path).fileName());
            bar.durationMs = 3000;
            messenger->showSnackBar(bar);
        }
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("IncomingFileService: Failed to import note: ") + e.what();
        co_return std::nullopt;
    }
    co_return path;
}

void IncomingFileService::initialize(ChannelMessenger* messenger) {
    if (m_initialized) return;
    m_initialized = true;
    QPointer<ProviderContainer> alive(&m_container);
    const MethodChannel channel(kChannel, messenger);
    channel.setMethodCallHandler(
        [alive](const QString& method, const QVariant& arguments) -> QCoro::Task<QVariant> {
            if (method == QStringLiteral("onFileReceived")) handleFileMap(alive, arguments.toMap());
            co_return QVariant();
        });
    fireAndForget([](MethodChannel channel, QPointer<ProviderContainer> alive) -> QCoro::Task<> {
        try {
            const QVariant answer = co_await channel.invokeMethod(QStringLiteral("getInitialFile"));
            if (answer.typeId() == QMetaType::QVariantMap) handleFileMap(alive, answer.toMap());
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("IncomingFileService: Error checking initial file: ") +
                                      e.what();
        }
    }(channel, alive));
}

} // namespace kv
