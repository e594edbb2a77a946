#include "secure_storage_service.h"

#include "platform/atomic_write.h"
#include "platform/worker.h"
#include "providers/workspace_provider.h"
#include "utils/aes_gcm.h"
#include "utils/file_failure.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace kv {

namespace {

const QString kTag = QStringLiteral("[SecureStorageService] ");
const QString kLegacyFolder = QStringLiteral("KalmoNotes");
const char kPasswordEnv[] = "KALMO_VESSA_STORAGE_PASSWORD";
const QString kKeyFileName = QStringLiteral("storage.key");
constexpr int kGeneratedPasswordBytes = 32;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return content;
}

// Replaces the file's content atomically: a crash or a full disk leaves either the old or the new
// content. A failure throws a FileFailure that says whether the disk was full.
void writeAtomically(const QString& path, QByteArrayView content,
                     std::optional<unsigned> newFilePermissions = std::nullopt) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create folder %1").arg(folder));
    const AtomicWriteResult written = writeFileAtomically(path, content, newFilePermissions);
    if (!written.ok()) throw FileFailure::ofWrite(path, written);
}

/// Whether `line` has the shape of a stored file: base64 of a 16-byte IV (24 characters), ":",
/// and base64 of at least a tag's 16 bytes. Only such a file can tell a wrong key from damage.
bool hasStoredForm(QByteArrayView line) {
    constexpr qsizetype kIvChars = 24;
    return line.size() > kIvChars && line.at(kIvChars) == ':' && line.size() - kIvChars - 1 >= kIvChars;
}

/// What the stored files in a folder say about a key.
enum class StoredFilesVerdict {
    opened,  ///< the key opens one of them
    refused, ///< files of the stored form exist and the key opens none
    nothing, ///< no file of the stored form to judge by
};

/// Tries `key` on the files in `folders` that have the stored form: a file whose tag check fails
/// counts against the key, a file of another form (damaged, empty) counts for nothing. The
/// smallest files are tried first. Runs on the storage thread.
StoredFilesVerdict keyOpensAStoredFile(const QStringList& folders, QByteArrayView key) {
    QFileInfoList files;
    for (const QString& folder : folders)
        files += QDir(folder).entryInfoList({QStringLiteral("*.enc")}, QDir::Files);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.size() < b.size(); });
    bool refused = false;
    for (const QFileInfo& info : files) {
        if (info.size() == 0) continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray line = file.readAll();
        if (!hasStoredForm(line)) continue;
        AesGcm::OpenError error = AesGcm::OpenError::None;
        if (AesGcm::openLineInPlace(key, line.data(), line.size(), &error, false) >= 0)
            return StoredFilesVerdict::opened;
        if (error == AesGcm::OpenError::Authentication) refused = true;
    }
    return refused ? StoredFilesVerdict::refused : StoredFilesVerdict::nothing;
}

// The key check: "storage.key.check" beside the key file holds one line per key and workspace,
// each the stored form of a known text naming the workspace by its identity, sealed with that key.
// A key that opens its workspace's line is the key the workspace's files were written with, so a
// file it cannot open is damaged. Lines name the workspace, so a password used for another
// workspace proves nothing here while the workspace has its identity.
//
// The identity is a random text kept in the data folder beside the stores (".kalmo_workspace_id"),
// made with the first check: it goes wherever the data goes, so a workspace moved or restored to
// another folder keeps its check. A backup may miss it (it is hidden, and older backups lack it):
// without a usable identity, any line of the check the key opens proves the key, as a store it
// opens does, and the identity is made again. Lines of older versions name the folder's full path
// instead; one that names this folder is still accepted, and a line of the identity is added.
const QString kKeyCheckFileName = QStringLiteral("storage.key.check");
const QString kWorkspaceIdFileName = QStringLiteral(".kalmo_workspace_id");
constexpr qsizetype kKeyCheckLines = 16;
constexpr int kWorkspaceIdBytes = 16;
// What is read of these files at most: a check of its few lines, an identity of one, a key of one.
// A larger file is none of them, and is never read whole.
constexpr qint64 kMaxKeyCheckBytes = 16 * 1024;
constexpr qint64 kMaxWorkspaceIdBytes = 256;
constexpr qint64 kMaxKeyFileBytes = 4 * 1024;

const QByteArray kKeyCheckHeader = QByteArrayLiteral("KalmoVessa storage key check\n");

QByteArray folderKeyCheckText(const QString& dataFolder) {
    return kKeyCheckHeader + QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath()).toUtf8();
}

QByteArray workspaceKeyCheckText(const QByteArray& workspaceId) {
    return kKeyCheckHeader + QByteArrayLiteral("workspace ") + workspaceId;
}

/// Whether `id` has the form this program gives an identity: 32 lowercase hexadecimal digits.
bool isWorkspaceId(const QByteArray& id) {
    if (id.size() != kWorkspaceIdBytes * 2) return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QString workspaceIdPath(const QString& dataFolder) {
    return dataFolder + QLatin1Char('/') + kWorkspaceIdFileName;
}

/// The workspace's identity kept in `dataFolder`; empty when there is none that can be used (no
/// file, an empty one, a folder, something else than an identity).
QByteArray workspaceId(const QString& dataFolder) {
    QFile file(workspaceIdPath(dataFolder));
    if (file.size() > kMaxWorkspaceIdBytes || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray id = file.read(kMaxWorkspaceIdBytes).trimmed();
    return isWorkspaceId(id) ? id : QByteArray();
}

QList<QByteArray> keyCheckLines(const QString& checkPath) {
    QFile file(checkPath);
    if (file.size() > kMaxKeyCheckBytes || !file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines;
    for (const QByteArray& line : file.read(kMaxKeyCheckBytes).split('\n'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
}

/// Which line of the check `key` opens for this workspace: its identity's, its folder's, or,
/// while the workspace has no usable identity, any.
enum class CheckMatch { none, workspace, folder, withoutIdentity };

CheckMatch keyPassesCheck(const QList<QByteArray>& lines, QByteArrayView key, const QString& dataFolder) {
    const QByteArray id = workspaceId(dataFolder);
    const QByteArray byWorkspace = id.isEmpty() ? QByteArray() : workspaceKeyCheckText(id);
    const QByteArray byFolder = folderKeyCheckText(dataFolder);
    CheckMatch match = CheckMatch::none;
    for (const QByteArray& line : lines) {
        const std::optional<QByteArray> text = AesGcm::openLineToUtf8(key, line, nullptr, false);
        if (!text) continue;
        if (!byWorkspace.isEmpty() && *text == byWorkspace) return CheckMatch::workspace;
        if (*text == byFolder)
            match = CheckMatch::folder;
        else if (id.isEmpty() && match == CheckMatch::none && text->startsWith(kKeyCheckHeader))
            match = CheckMatch::withoutIdentity;
    }
    return match;
}

} // namespace

/// What was set aside by the key's machinery on the storage thread, until the owner of the
/// service takes it to tell the person.
struct SetAsideLog {
    std::mutex mutex;
    QList<SecureStorageService::SetAsideNote> notes;
    void add(const QString& fileName, const SetAsideResult& aside) {
        if (!aside.moved) return;
        const std::lock_guard lock(mutex);
        notes.push_back({fileName, aside.path});
    }
};

namespace {

/// The identity of the workspace in `dataFolder`, made and kept there when it has none that can
/// be used (what stood in its place, other than an empty file, is set aside first); empty when it
/// cannot be written.
QByteArray ensureWorkspaceId(const QString& dataFolder, SetAsideLog& log) {
    QByteArray id = workspaceId(dataFolder);
    if (!id.isEmpty()) return id;
    const QString path = workspaceIdPath(dataFolder);
    const QFileInfo info(path);
    if (info.isDir() || info.size() > 0) {
        const SetAsideResult aside = setAsideFileOrFolder(path);
        if (!aside.ok()) {
            qWarning().noquote() << kTag + QStringLiteral("Cannot make the workspace's identity again: ") +
                                        aside.error;
            return {};
        }
        log.add(kWorkspaceIdFileName, aside);
    }
    id = AesGcm::randomBytes(kWorkspaceIdBytes).toHex();
    if (!QDir().mkpath(dataFolder) || !writeFileAtomically(path, QByteArray(id + '\n')).ok()) {
        qWarning().noquote() << kTag + QStringLiteral("Cannot keep the workspace's identity in ") + path;
        return {};
    }
    return id;
}

/// A key check larger than any this program writes is set aside unread; a new one is made.
void setAsideOversizedKeyCheck(const QString& checkPath, SetAsideLog& log) {
    const QFileInfo info(checkPath);
    if (!info.exists() || (info.isFile() && info.size() <= kMaxKeyCheckBytes)) return;
    const SetAsideResult aside = setAsideFileOrFolder(checkPath);
    if (aside.ok())
        log.add(kKeyCheckFileName, aside);
    else
        qWarning().noquote() << kTag + aside.error;
}

/// Adds the line of `key` and the workspace of `dataFolder` to the key check unless it is there
/// (the workspace gets its identity first when it has none); the oldest lines go beyond a few. A
/// failure is logged: without a check the key is judged by the files.
void addKeyCheck(const QString& checkPath, QByteArrayView key, const QString& dataFolder, SetAsideLog& log) {
    if (checkPath.isEmpty()) return;
    try {
        setAsideOversizedKeyCheck(checkPath, log);
        QList<QByteArray> lines = keyCheckLines(checkPath);
        if (keyPassesCheck(lines, key, dataFolder) == CheckMatch::workspace) return;
        const QByteArray id = ensureWorkspaceId(dataFolder, log);
        if (id.isEmpty()) return;
        lines << AesGcm::sealUtf8ToLine(key, workspaceKeyCheckText(id));
        if (lines.size() > kKeyCheckLines) lines.remove(0, lines.size() - kKeyCheckLines);
        writeAtomically(checkPath, lines.join('\n'), 0600);
    } catch (const std::exception& e) {
        qWarning().noquote() << kTag + QStringLiteral("Cannot write the key check: ") +
                                    QString::fromUtf8(e.what());
    }
}

QString chosenFolder(const std::optional<QString>& path) {
    if (path && !path->isEmpty()) {
        if (path->endsWith(kLegacyFolder) || path->endsWith(kLegacyFolder + QLatin1Char('/')))
            qWarning().noquote() << kTag +
                                        QStringLiteral("Refusing to set workspacePath to notes subfolder: ") +
                                        *path;
        else
            return *path;
    }
    QString p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (p.isEmpty()) p = QDir::tempPath();
    return p;
}

} // namespace

struct SecureStorageService::KeyCheck {
    enum Verdict { unknown, opens, unusable };
    QStringList folders; ///< where the stored files lie
    QString dataFolder;  ///< the base folder, which the key check names
    /// The key check file; empty when there is no configuration folder (nor a check). Set before
    /// the first access hands the check to the storage thread.
    QString checkPath;
    std::atomic<int> verdict{unknown};
    /// The key check has been made (or found) for the key in this run.
    std::atomic<bool> checkMade{false};
    SetAsideLog setAside;

    bool isUnusable() const { return verdict.load() == unusable; }
    /// Whether the key may be used: decided once, on the storage thread. A key that passes its
    /// check is right; otherwise it must open one of the stored files (or find none to judge by).
    bool confirm(QByteArrayView key) {
        const int known = verdict.load();
        if (known != unknown) return known == opens;
        if (!checkPath.isEmpty()) setAsideOversizedKeyCheck(checkPath, setAside);
        const CheckMatch match = checkPath.isEmpty()
                                     ? CheckMatch::none
                                     : keyPassesCheck(keyCheckLines(checkPath), key, dataFolder);
        bool usable = match != CheckMatch::none;
        if (match == CheckMatch::workspace) {
            checkMade.store(true);
        } else if (match == CheckMatch::folder || match == CheckMatch::withoutIdentity) {
            // A check of an older version, by the folder's path, or a workspace whose identity
            // is gone: the workspace's own line is added (with a new identity).
            makeCheck(key);
        } else {
            const StoredFilesVerdict files = keyOpensAStoredFile(folders, key);
            usable = files != StoredFilesVerdict::refused;
            if (files == StoredFilesVerdict::opened) makeCheck(key);
        }
        verdict.store(usable ? opens : unusable);
        return usable;
    }
    /// A file opened with the key: it is the right one, and its check is made once.
    void opened(QByteArrayView key) {
        int expected = unknown;
        verdict.compare_exchange_strong(expected, opens);
        makeCheck(key);
    }
    void makeCheck(QByteArrayView key) {
        if (checkPath.isEmpty() || checkMade.exchange(true)) return;
        addKeyCheck(checkPath, key, dataFolder, setAside);
    }
};

namespace {

[[noreturn]] void failKey(const QString& problem) {
    throw FileFailure(
        FileFailure::Kind::keyUnusable, kKeyFileName,
        QStringLiteral("The storage key cannot be used, the data files are left as they are: ") + problem);
}

/// Whether a file of the stored form (base64 of a 16-byte IV, ":", base64 of the sealed text) lies
/// in one of `folders`: a file only the storage key can open. Other programs' ".enc" files in a
/// shared folder do not count.
bool storedFilesExist(const QStringList& folders) {
    for (const QString& folder : folders)
        for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.enc")}, QDir::Files)) {
            QFile file(info.filePath());
            if (info.size() == 0 || !file.open(QIODevice::ReadOnly)) continue;
            if (hasStoredForm(file.readAll())) return true;
        }
    return false;
}

} // namespace

struct SecureStorageService::Impl {
    QString workspacePath;
    std::optional<QString> password;
    std::shared_ptr<KeyCheck> keyCheck = std::make_shared<KeyCheck>();
};

std::unique_ptr<SecureStorageService> makeSecureStorageService(Ref& ref) {
    return std::make_unique<SecureStorageService>(ref.read(workspaceProvider).state());
}

SecureStorageService::SecureStorageService(std::optional<QString> workspacePath,
                                           std::optional<QString> password)
    : d(new Impl{chosenFolder(workspacePath), std::move(password)}) {
    d->keyCheck->folders = {d->workspacePath, d->workspacePath + QLatin1Char('/') + kLegacyFolder};
    d->keyCheck->dataFolder = d->workspacePath;
}

QString SecureStorageService::keyFileName() {
    return kKeyFileName;
}

QString SecureStorageService::keyCheckFileName() {
    return kKeyCheckFileName;
}

QString SecureStorageService::keyFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString SecureStorageService::workspaceIdFileName() {
    return kWorkspaceIdFileName;
}

SecureStorageService::~SecureStorageService() {
    delete d;
}

QString SecureStorageService::folderFor(const std::optional<QString>& workspacePath) {
    return chosenFolder(workspacePath);
}

QString SecureStorageService::workspacePath() const {
    return d->workspacePath;
}

QString SecureStorageService::password() {
    auto& cached = d->password;
    if (cached) return *cached;
    const QString folder = keyFolder();
    // The key check lies beside the key file, for a password from the environment too.
    if (!folder.isEmpty()) d->keyCheck->checkPath = folder + QLatin1Char('/') + kKeyCheckFileName;
    const QString fromEnv = qEnvironmentVariable(kPasswordEnv);
    if (!fromEnv.isEmpty()) {
        cached = fromEnv;
        return fromEnv;
    }
    if (folder.isEmpty()) fail(QStringLiteral("Storage password unavailable: no configuration folder"));
    const QString keyPath = folder + QLatin1Char('/') + kKeyFileName;
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A key that cannot be had is never replaced while files need it: nothing is read with
    // another key, set aside or written until the person mends it.
    const auto unusable = [this](const QString& problem) {
        d->keyCheck->verdict.store(KeyCheck::unusable);
        failKey(problem);
    };
    if (QFileInfo::exists(keyPath) && !isFile(keyPath)) unusable(keyPath + QStringLiteral(" is not a file"));
    if (!isFile(keyPath) && storedFilesExist(d->keyCheck->folders))
        unusable(keyPath + QStringLiteral(" is missing while data files exist"));
    if (!isFile(keyPath)) {
        // First start: a fresh random password, readable by the owner only. It is never replaced
        // afterwards, because every file written with it needs it to be read.
        const QByteArray generated = AesGcm::toBase64(AesGcm::randomBytes(kGeneratedPasswordBytes));
        writeAtomically(keyPath, generated, 0600);
        qInfo().noquote() << kTag + QStringLiteral("Created the storage key file ") + keyPath;
        d->keyCheck->makeCheck(AesGcm::sha256(generated));
    }
    if (QFileInfo(keyPath).size() > kMaxKeyFileBytes)
        unusable(keyPath + QStringLiteral(" is too large to be a storage key"));
    QString stored;
    try {
        stored = QString::fromUtf8(readWhole(keyPath)).trimmed();
    } catch (const std::runtime_error& e) {
        unusable(QString::fromUtf8(e.what()));
    }
    if (stored.isEmpty()) unusable(keyPath + QStringLiteral(" is empty"));
    if (QFile::permissions(keyPath) & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        QFile::setPermissions(keyPath, ownerOnly);
    cached = stored;
    return stored;
}

QString SecureStorageService::filePathFor(const QString& name) const {
    return d->workspacePath + QLatin1Char('/') + name;
}

QString SecureStorageService::resolveFile(const QString& name) {
    const QString primary = filePathFor(name);
    if (isFile(primary)) return primary;
    const QString legacy = d->workspacePath + QLatin1Char('/') + kLegacyFolder + QLatin1Char('/') + name;
    if (!isFile(legacy)) return primary;
    try {
        const QByteArray content = readWhole(legacy);
        if (content.isEmpty()) return primary;
        writeAtomically(primary, content);
        qInfo().noquote() << kTag + QStringLiteral("Successfully migrated ") + name +
                                 QStringLiteral(" from KalmoNotes to ") + primary;
        return primary;
    } catch (const std::exception& e) {
        // The data stays where it is and is used there; the next access tries again.
        qWarning().noquote() << kTag + QStringLiteral("Error migrating ") + name +
                                    QStringLiteral(" from KalmoNotes: ") + QString::fromUtf8(e.what());
        return legacy;
    }
}

SecureStorageService::FileAccess SecureStorageService::access(const QString& name) {
    if (d->keyCheck->isUnusable()) failKey(QStringLiteral("found unusable earlier in this run"));
    const QString pw = password();
    return {resolveFile(name), AesGcm::sha256(pw.toUtf8()), d->keyCheck};
}

void SecureStorageService::writeFileSync(const FileAccess& file, std::string_view utf8) {
    if (file.keyCheck && !file.keyCheck->confirm(file.key))
        failKey(QStringLiteral("it opens none of the data files"));
    const QByteArray line =
        AesGcm::sealUtf8ToLine(file.key, QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    writeAtomically(file.path, line);
}

std::optional<SecureStorageService::Content> SecureStorageService::readFileSync(const FileAccess& file) {
    if (file.keyCheck && file.keyCheck->isUnusable())
        failKey(QStringLiteral("found unusable earlier in this run"));
    if (!isFile(file.path)) return std::nullopt;
    // The line is read into one buffer and opened where it lies: the file's size in fresh memory,
    // once, for the read, the base64, the ciphertext and the text.
    QFile f(file.path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(file.path, f.errorString()));
    LargeBuffer buffer(size_t(std::max<qint64>(f.size(), 0)) + 1);
    qsizetype size = 0;
    for (;;) {
        if (size_t(size) == buffer.size()) buffer.grow(buffer.size() * 2);
        const qint64 n = f.read(buffer.data() + size, qint64(buffer.size()) - size);
        if (n < 0) fail(QStringLiteral("Cannot read %1: %2").arg(file.path, f.errorString()));
        if (n == 0) break;
        size += qsizetype(n);
    }
    // Every stored text, the empty one too, is written sealed: an empty file is damaged.
    if (size == 0) fail(QStringLiteral("%1 is empty").arg(file.path));
    AesGcm::OpenError error = AesGcm::OpenError::None;
    const bool storedForm = hasStoredForm(QByteArrayView(buffer.data(), size));
    const qsizetype opened = AesGcm::openLineInPlace(file.key, buffer.data(), size, &error);
    if (opened < 0) {
        if (error == AesGcm::OpenError::Authentication && storedForm && file.keyCheck &&
            !file.keyCheck->confirm(file.key))
            failKey(QStringLiteral("it opens none of the data files"));
        fail(AesGcm::describe(error));
    }
    if (file.keyCheck) file.keyCheck->opened(file.key);
    return Content(std::move(buffer), opened);
}

QByteArray SecureStorageService::encryptLine(const QString& text, const QString& password) {
    return AesGcm::sealTextToLine(AesGcm::sha256(password.toUtf8()), text);
}

QString SecureStorageService::decryptLine(const QByteArray& line, const QString& password) {
    AesGcm::OpenError error = AesGcm::OpenError::None;
    auto text = AesGcm::openLineToText(AesGcm::sha256(password.toUtf8()), line, &error);
    if (!text) fail(AesGcm::describe(error));
    return *text;
}

QCoro::Task<> SecureStorageService::writeSecureBytes(QString name, std::string utf8) {
    const FileAccess file = access(name);
    auto job = runOnWorker([file, utf8 = std::move(utf8)] { writeFileSync(file, utf8); }, storageThread());
    co_await job;
}

QCoro::Task<> SecureStorageService::writeSecureData(QString name, QString text) {
    std::string utf8 = text.toStdString();
    text = QString();
    auto job = writeSecureBytes(std::move(name), std::move(utf8));
    co_await job;
}

QCoro::Task<std::optional<QString>> SecureStorageService::readSecureData(QString name) {
    auto job = readSecureDataDetailed(std::move(name));
    ReadResult result = co_await job;
    if (result.status != ReadStatus::Ok) co_return std::nullopt;
    co_return std::move(result.text);
}

QCoro::Task<SecureStorageService::ReadResult> SecureStorageService::readSecureDataDetailed(QString name) {
    ReadResult result;
    try {
        const FileAccess file = access(name);
        result.filePath = file.path;
        auto job = runOnWorker(
            [file]() -> std::optional<QString> {
                const std::optional<Content> content = readFileSync(file);
                if (!content) return std::nullopt;
                return QString::fromUtf8(content->bytes());
            },
            storageThread());
        std::optional<QString> text = co_await job;
        if (text) {
            result.status = ReadStatus::Ok;
            result.text = std::move(*text);
        }
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        qWarning().noquote() << QStringLiteral("Error reading secure data: ") + result.error;
        result.status = FileFailure::writeKindOf(e) == FileFailure::Kind::keyUnusable
                            ? ReadStatus::KeyUnusable
                            : ReadStatus::Unreadable;
        result.text.clear();
    }
    co_return result;
}

bool SecureStorageService::renameFile(const QString& from, const QString& to) {
    return QFile::rename(from, to);
}

QList<SecureStorageService::SetAsideNote> SecureStorageService::takeSetAsideFiles() {
    SetAsideLog& log = d->keyCheck->setAside;
    const std::lock_guard lock(log.mutex);
    return std::exchange(log.notes, {});
}

SetAsideResult SecureStorageService::setAsideUnreadable(const QString& name) {
    QString path = filePathFor(name);
    if (!isFile(path)) {
        path = d->workspacePath + QLatin1Char('/') + kLegacyFolder + QLatin1Char('/') + name;
        if (!isFile(path)) return {};
    }
    return setAsideFile(path,
                        [this](const QString& from, const QString& to) { return renameFile(from, to); });
}

} // namespace kv
