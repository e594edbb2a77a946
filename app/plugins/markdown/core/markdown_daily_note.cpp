/*
 * Turns task lists, dates and a note's old text into daily note titles, lookups and markdown.
 * completedToday picks the tasks, archiveSection renders them between two markers, and
 * archivedNoteText puts that section into the existing text. The title from resolveDailyNoteTitle
 * can serve both findDailyNote and archivedNoteText. oldSectionPattern must recognise what
 * archiveSection writes, so markers and headings have to change in both places together, or a
 * second archive would be added beside the first.
 */
#include "plugins/markdown/core/markdown_daily_note.h"

#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "services/ai_service.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace kv::daily_note {

namespace {

// Cuts whitespace at the end only, so leading blank lines and indentation of a note survive.
QString trimmedEnd(QString text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    text.truncate(n);
    return text;
}

/// Earlier archives: a marked section (to the end of the text when its end marker is gone), or an
/// unmarked list under one of the headings this app writes, up to the next line starting with "#".
const QRegularExpression& oldSectionPattern() {
    // The lazy match stops at the first end marker, which spares text between two complete
    // archives. A marked section also holds one of these headings, but its start marker comes
    // earlier, so it goes as one match. The lookahead leaves the line break before the next "#"
    // line in the note.
    static const QRegularExpression re(
        QStringLiteral(
            "<!-- kalmo:today_archive_start -->[\\s\\S]*?(?:<!-- kalmo:today_archive_end -->|\\z)"
            "|### (?:今日已完成待办|Completed Tasks)(?: \\([^\\n]*\\))?[ \\t]*\\n[\\s\\S]*?(?=\\n#|\\z)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

QString isoDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString resolveDailyNoteTitle(const MarkdownHomeDecor& decor, const QDate& today) {
    const QString t = decor.dailyNoteButtonTitle.value_or(QString()).trimmed();
    if (t.isEmpty()) return QStringLiteral("Daily-") + isoDate(today);
    // Only the digit shape is tested and the title may hold it anywhere. For 2026-03-07, "Log"
    // becomes "Log-2026-03-07", while "Plan 2025-01-01" stays as it is, other day or not.
    static const QRegularExpression hasDate(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"));
    if (hasDate.match(t).hasMatch()) return t;
    return t + QLatin1Char('-') + isoDate(today);
}

bool isCompletedToday(const Todo& task, const QDate& today) {
    if (!task.isCompleted || task.isDeleted) return false;
    // The last change stands for the time of completion, so a task completed earlier but edited
    // today counts too.
    if (task.updatedAt.localDate() == today) return true;
    return task.dueLocalDay() == today;
}

QList<Todo> completedToday(const QList<Todo>& tasks, const QDate& today) {
    QList<Todo> out;
    for (const Todo& t : tasks)
        if (isCompletedToday(t, today)) out.append(t);
    return out;
}

QString completedTasksSnippet(const QList<Todo>& completed, const QDate& today, bool zh) {
    QString text = QStringLiteral("### ") +
                   (zh ? QStringLiteral("今日已完成待办") : QStringLiteral("Today's Completed Tasks")) +
                   QStringLiteral(" (") + isoDate(today) + QStringLiteral(")\n");
    // An empty list still gives one ticked line, so the heading does not stand alone.
    if (completed.isEmpty()) {
        text +=
            QStringLiteral("- [x] ") +
            (zh ? QStringLiteral("今日暂无已完成的待办事项") : QStringLiteral("No tasks completed today")) +
            QLatin1Char('\n');
        return text;
    }
    for (const Todo& t : completed)
        text += QStringLiteral("- [x] ") + t.title + QLatin1Char('\n');
    return text;
}

bool isInDiaryFolder(const NoteFile& file) {
    QString rel = file.relativePath;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The slash after the folder name keeps out a sibling such as "日记2/a.md". A note with an empty
    // relative path fails this test.
    return rel.startsWith(kDiaryFolder + QLatin1Char('/'));
}

std::optional<NoteFile> findDailyNote(const MarkdownState& state, const QString& title) {
    QString name = MarkdownNotifier::sanitizeName(title);
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    if (!name.endsWith(QLatin1String(".md"))) name += QStringLiteral(".md");
    for (const NoteFile& f : state.files) {
        // The copy exists only to get a relative path for the folder test; the note returned is
        // the stored one, its empty path unchanged.
        NoteFile file = f;
        if (file.relativePath.isEmpty() && state.vaultPath)
            file.relativePath = QDir(*state.vaultPath).relativeFilePath(file.path);
        // The first hit wins, so among equal file names in several sub-folders the order of
        // state.files decides.
        if (isInDiaryFolder(file) && QFileInfo(file.path).fileName() == name) return f;
    }
    return std::nullopt;
}

QString archiveSection(const QList<Todo>& completed, bool evening, bool zh) {
    QStringList lines;
    lines << kArchiveStart;
    QString heading =
        zh ? (evening ? QStringLiteral("今日已完成待办 (晚间归档)") : QStringLiteral("今日已完成待办"))
           : (evening ? QStringLiteral("Completed Tasks (Evening Archive)")
                      : QStringLiteral("Completed Tasks"));
    lines << QStringLiteral("### ") + heading;
    if (completed.isEmpty())
        lines << QStringLiteral("- [x] ") + (zh ? QStringLiteral("今日暂无已完成的待办事项")
                                                : QStringLiteral("No tasks completed today"));
    for (const Todo& t : completed)
        lines << QStringLiteral("- [x] ") + t.title;
    lines << QString();
    const QString label =
        zh ? (evening ? QStringLiteral("今日晚间复盘总结") : QStringLiteral("今日已完成总结"))
           : (evening ? QStringLiteral("Evening Review Summary") : QStringLiteral("Completed Tasks Summary"));
    lines << QStringLiteral("> 💡 **") + label + QStringLiteral("**：") +
                 AIService::buildLocalCompletedOneLineSummary(completed, zh);
    lines << kArchiveEnd;
    // No line break follows the end marker; archivedNoteText adds it.
    return lines.join(QLatin1Char('\n'));
}

QString archivedNoteText(const QString& existing, const QString& title, const QString& section) {
    const QString fresh = QStringLiteral("# ") + title + QStringLiteral("\n\n") + section + QLatin1Char('\n');
    if (existing.isEmpty()) return fresh;
    const QRegularExpression& re = oldSectionPattern();
    if (re.match(existing).hasMatch()) {
        QString rest = existing;
        // This removes all matches, so several earlier archives give way to a single new one,
        // which moves to the end wherever they stood.
        rest.remove(re);
        // Trimming before adding one blank line keeps repeated archiving from piling up empty
        // lines: "# T\n\n" + section + "\n" shrinks to "# T" and grows back to the same layout.
        rest = trimmedEnd(rest);
        if (rest.isEmpty()) return fresh;
        return rest + QStringLiteral("\n\n") + section + QLatin1Char('\n');
    }
    return trimmedEnd(existing) + QStringLiteral("\n\n") + section + QLatin1Char('\n');
}

} // namespace kv::daily_note
