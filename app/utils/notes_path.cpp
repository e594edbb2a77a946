/*
 * Decides whether a path stays inside the notes folder, first on the cleaned text, then on disk
 * with symbolic links resolved. Both public checks turn backslashes into slashes before cleaning,
 * so that ".." steps written with either are folded. notesEntryConfined asks confineNotesPath
 * about the entry's folder alone, so the entry may itself be a link.
 */
#include "utils/notes_path.h"

#include <QDir>
#include <QFileInfo>

namespace kv {

namespace {

QString dirOf(const QString& path) {
    const QString p = notesPathPosix(path);
    const int slash = p.lastIndexOf(u'/');
    return slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : p.left(slash);
}

} // namespace

QString notesPathPosix(QString p) {
    p.replace(u'\\', u'/');
    return p;
}

bool isSameOrInsidePath(const QString& path, const QString& root) {
    if (path == root) return true;
    // This root already ends in the slash that the next test looks for behind the root.
    if (root == QLatin1String("/")) return path.startsWith(u'/');
    // The slash keeps siblings apart: with root "/n", "/notes" shares the prefix but has "o" at
    // index 2.
    return path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == u'/';
}

std::optional<QString> confineNotesPath(const std::optional<QString>& root, const QString& path) {
    if (!root || root->isEmpty()) return std::nullopt;
    const QString cleanRoot = QDir::cleanPath(notesPathPosix(*root));
    const QString p = notesPathPosix(path);
    const QString abs = QDir::cleanPath(QDir::isAbsolutePath(p) ? p : cleanRoot + u'/' + p);
    if (!isSameOrInsidePath(abs, cleanRoot)) return std::nullopt;

    // Symbolic links: the nearest existing part of the path must resolve inside the root.
    QString probe = abs;
    // exists() follows links and is false for a dangling one; isSymLink stops the climb there, so
    // that it is not passed over for its parent.
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink() && probe != cleanRoot) {
        const QString up = dirOf(probe);
        if (up.isEmpty() || up == probe) break;
        probe = up;
    }
    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty()) return probe == cleanRoot ? std::optional(abs) : std::nullopt;
    const QString canonical = QFileInfo(probe).canonicalFilePath();
    // A dangling link resolves to nothing and is refused.
    if (canonical.isEmpty() || !isSameOrInsidePath(canonical, canonicalRoot)) return std::nullopt;
    return abs;
}

bool notesEntryConfined(const std::optional<QString>& root, const QString& path) {
    if (!root || root->isEmpty()) return false;
    const QString cleanRoot = QDir::cleanPath(notesPathPosix(*root));
    const QString p = notesPathPosix(path);
    const QString abs = QDir::cleanPath(QDir::isAbsolutePath(p) ? p : cleanRoot + u'/' + p);
    if (abs == cleanRoot || !isSameOrInsidePath(abs, cleanRoot)) return false;
    return confineNotesPath(root, dirOf(abs)).has_value();
}

} // namespace kv
