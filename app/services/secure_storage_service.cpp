#include "secure_storage_service.h"

#include "platform/clock.h"
#include "utils/aes_gcm.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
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

// Replaces the file's content atomically: a crash leaves either the old or the new content.
void writeAtomically(const QString& path, const QByteArray& content,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) fail(QStringLiteral("Cannot create folder %1").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (permissions && !file.setPermissions(*permissions))
        fail(QStringLiteral("Cannot restrict the permissions of %1").arg(path));
    if (file.write(content) != content.size() || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// What a worker hands back: exceptions stay on the worker's side.
struct LineOutcome {
    QByteArray line;
    QString error;
};
struct TextOutcome {
    std::optional<QString> text;
    QString error;
};

} // namespace

// The worker jobs. The futures are made outside the coroutines: GCC 12 destroys the captures of a
// lambda written inside a co_await expression twice.
namespace {

QFuture<LineOutcome> startEncrypt(QString text, QString password) {
    return QtConcurrent::run([text, password]() -> LineOutcome {
        try {
            return {SecureStorageService::encryptLine(text, password), {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
}

// Writes the sealed line on a worker, so the disk never holds up the UI thread.
QFuture<QString> startWrite(QString path, QByteArray line) {
    return QtConcurrent::run([path, line]() -> QString {
        try {
            writeAtomically(path, line);
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    });
}

QFuture<TextOutcome> startDecrypt(QByteArray line, QString password) {
    return QtConcurrent::run([line, password]() -> TextOutcome {
        try {
            return {SecureStorageService::decryptLine(line, password), {}};
        } catch (const std::exception& e) {
            return {std::nullopt, QString::fromUtf8(e.what())};
        }
    });
}

} // namespace

struct SecureStorageService::Impl {
    QString workspacePath; ///< empty until set or resolved
    std::optional<QString> password;
};

SecureStorageService& SecureStorageService::instance() {
    static SecureStorageService s;
    return s;
}

SecureStorageService::Impl& SecureStorageService::impl() {
    if (!d) d = new Impl; // lives as long as the process, like the instance
    return *d;
}

void SecureStorageService::setWorkspacePath(const QString& path) {
    if (path.endsWith(kLegacyFolder) || path.endsWith(kLegacyFolder + QLatin1Char('/'))) {
        qWarning().noquote() << kTag + QStringLiteral("Refusing to set workspacePath to notes subfolder: ") +
                                    path;
        return;
    }
    impl().workspacePath = path;
}

QString SecureStorageService::workspacePath() {
    auto& p = impl().workspacePath;
    if (p.isEmpty()) {
        p = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (p.isEmpty()) p = QDir::tempPath();
    }
    return p;
}

void SecureStorageService::setPassword(const QString& password) {
    impl().password = password;
}

QString SecureStorageService::password() {
    auto& cached = impl().password;
    if (cached) return *cached;
    const QString fromEnv = qEnvironmentVariable(kPasswordEnv);
    if (!fromEnv.isEmpty()) {
        cached = fromEnv;
        return fromEnv;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty()) fail(QStringLiteral("Storage password unavailable: no configuration folder"));
    const QString keyPath = folder + QLatin1Char('/') + kKeyFileName;
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!isFile(keyPath)) {
        // First start: a fresh random password, readable by the owner only. It is never replaced
        // afterwards, because every file written with it needs it to be read.
        const QByteArray generated = AesGcm::toBase64(AesGcm::randomBytes(kGeneratedPasswordBytes));
        writeAtomically(keyPath, generated, QFileDevice::Permissions(ownerOnly));
        qInfo().noquote() << kTag + QStringLiteral("Created the storage key file ") + keyPath;
    }
    const QString stored = QString::fromUtf8(readWhole(keyPath)).trimmed();
    if (stored.isEmpty()) fail(QStringLiteral("Storage password unavailable: %1 is empty").arg(keyPath));
    if (QFile::permissions(keyPath) & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        QFile::setPermissions(keyPath, ownerOnly);
    cached = stored;
    return stored;
}

QString SecureStorageService::filePathFor(const QString& name) {
    return workspacePath() + QLatin1Char('/') + name;
}

QString SecureStorageService::resolveFile(const QString& name) {
    const QString primary = filePathFor(name);
    if (isFile(primary)) return primary;
    const QString legacy = workspacePath() + QLatin1Char('/') + kLegacyFolder + QLatin1Char('/') + name;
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

QByteArray SecureStorageService::encryptLine(const QString& text, const QString& password) {
    return AesGcm::sealTextToLine(AesGcm::sha256(password.toUtf8()), text);
}

QString SecureStorageService::decryptLine(const QByteArray& line, const QString& password) {
    AesGcm::OpenError error = AesGcm::OpenError::None;
    auto text = AesGcm::openLineToText(AesGcm::sha256(password.toUtf8()), line, &error);
    if (!text) fail(AesGcm::describe(error));
    return *text;
}

QCoro::Task<> SecureStorageService::writeSecureData(QString name, QString text) {
    const QString pw = password();
    QFuture<LineOutcome> job = startEncrypt(text, pw);
    const LineOutcome sealed = co_await job;
    if (!sealed.error.isEmpty()) fail(sealed.error);
    QFuture<QString> write = startWrite(resolveFile(name), sealed.line);
    const QString writeError = co_await write;
    if (!writeError.isEmpty()) fail(writeError);
}

QCoro::Task<std::optional<QString>> SecureStorageService::readSecureData(QString name) {
    ReadResult result = co_await readSecureDataDetailed(std::move(name));
    if (result.status != ReadStatus::Ok) co_return std::nullopt;
    co_return std::move(result.text);
}

QCoro::Task<SecureStorageService::ReadResult> SecureStorageService::readSecureDataDetailed(QString name) {
    ReadResult result;
    try {
        result.filePath = resolveFile(name);
        if (!isFile(result.filePath)) co_return result;
        const QByteArray line = readWhole(result.filePath);
        if (line.isEmpty()) co_return result;
        const QString pw = password();
        QFuture<TextOutcome> job = startDecrypt(line, pw);
        const TextOutcome opened = co_await job;
        if (!opened.text) fail(opened.error);
        result.status = ReadStatus::Ok;
        result.text = *opened.text;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error reading secure data: ") + QString::fromUtf8(e.what());
        result.status = ReadStatus::Unreadable;
        result.text.clear();
    }
    co_return result;
}

QString SecureStorageService::setAsideUnreadable(const QString& name) {
    QString path = filePathFor(name);
    if (!isFile(path)) {
        path = workspacePath() + QLatin1Char('/') + kLegacyFolder + QLatin1Char('/') + name;
        if (!isFile(path)) return {};
    }
    const QString stem = path + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) fail(QStringLiteral("Cannot set aside %1").arg(path));
    qWarning().noquote() << kTag + QStringLiteral("Set aside unreadable ") + name + QStringLiteral(" as ") +
                                target;
    return target;
}

void SecureStorageService::resetForTesting() {
    impl().workspacePath.clear();
    impl().password.reset();
}

} // namespace kv
