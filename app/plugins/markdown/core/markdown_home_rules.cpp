/*
 * Works out what the notes home shows from the data passed in: ages, a folder count, filtered
 * notes and folder labels. The functions keep no state and do not depend on each other. Ages are a
 * function of the two times and the local time zone, as `now` is a parameter.
 */
#include "plugins/markdown/core/markdown_home_rules.h"

#include <QFileInfo>

namespace kv::notes_home {

QString formatRelativeTime(const QDateTime& time, bool isZh, const QDateTime& now) {
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60) return isZh ? QStringLiteral("刚刚") : QStringLiteral("just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + (isZh ? QStringLiteral(" 分钟前") : QStringLiteral(" min ago"));
    // Past the first hour the calendar decides, not the elapsed time: 23:50 seen at 00:55 is 65
    // minutes old and reads "yesterday", while at 00:20 it was still "30 min ago".
    const QDate day = time.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const qint64 days = day.daysTo(today);
    if (days <= 0)
        return QString::number(seconds / 3600) +
               (isZh ? QStringLiteral(" 小时前") : QStringLiteral(" h ago"));
    if (days == 1) return isZh ? QStringLiteral("昨天") : QStringLiteral("yesterday");
    if (days < 7)
        return QString::number(days) + (isZh ? QStringLiteral(" 天前") : QStringLiteral(" days ago"));
    if (day.year() == today.year()) {
        return isZh ? QStringLiteral("%1月%2日").arg(day.month()).arg(day.day())
                    : QStringLiteral("%1/%2").arg(day.month()).arg(day.day());
    }
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

int countFolders(const QList<FileSystemItem>& rootItems) {
    int count = 0;
    for (const FileSystemItem& item : rootItems) {
        if (item.type != FileSystemItemType::folder) continue;
        count += 1 + countFolders(item.children);
    }
    return count;
}

QList<NoteFile> notesInFolder(const QList<NoteFile>& files, const QString& folder) {
    if (folder.isEmpty()) return files;
    QString prefix = folder;
    prefix.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The closing slash keeps "work" from also taking in "workshop/a.md".
    prefix += QLatin1Char('/');
    QList<NoteFile> out;
    for (const NoteFile& note : files) {
        QString rel = note.relativePath;
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (rel.startsWith(prefix)) out.append(note);
    }
    return out;
}

QString noteFolderLabel(const NoteFile& note, const QString& rootLabel) {
    // Without a relative path the file name stands alone, so the note counts as in the root.
    QString rel = note.relativePath.isEmpty() ? QFileInfo(note.path).fileName() : note.relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    // "a/b/c.md" gives "a/b"; "c.md" has no slash, gives an empty string and so ends up with the
    // root label.
    const QString dir = slash < 0 ? QString() : rel.left(slash);
    if (dir.isEmpty() || dir == QLatin1String(".")) return rootLabel;
    return dir;
}

} // namespace kv::notes_home
