#pragma once

#include "models/todo.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kv {

struct MarkdownHomeDecor;
struct MarkdownState;
struct NoteFile;

/// Daily notes, today's completed tasks and the archive section: the rules that need no widget.
namespace daily_note {

/// The diary folder directly under the notes root.
inline const QString kDiaryFolder = QStringLiteral("日记");
inline const QString kArchiveStart = QStringLiteral("<!-- kalmo:today_archive_start -->");
inline const QString kArchiveEnd = QStringLiteral("<!-- kalmo:today_archive_end -->");
/// The local hour from which an archive is an evening archive.
inline constexpr int kEveningHour = 18;

/// "2026-03-07": the year as a plain number, month and day with two digits.
QString isoDate(const QDate& date);

/// Today's daily note title: "Daily-<date>" without a button title, the title itself when it holds
/// a date, else title + "-" + date.
QString resolveDailyNoteTitle(const MarkdownHomeDecor& decor, const QDate& today);

/// Completed, not deleted, and changed or due on `today` (local calendar dates).
bool isCompletedToday(const Todo& task, const QDate& today);
QList<Todo> completedToday(const QList<Todo>& tasks, const QDate& today);

/// The list the completed-tasks insert action writes: a dated heading and one ticked line per task.
QString completedTasksSnippet(const QList<Todo>& completed, const QDate& today, bool zh);

/// Whether a note lies in the diary folder (sub-folders included), by its relative path.
bool isInDiaryFolder(const NoteFile& file);
/// Today's daily note in the store's state: the newest note in the diary folder whose file name is
/// the one the store makes from `title`.
std::optional<NoteFile> findDailyNote(const MarkdownState& state, const QString& title);

/// The marked archive section of `completed`, with the evening headings when `evening`.
QString archiveSection(const QList<Todo>& completed, bool evening, bool zh);
/// Whether `now` counts as evening for the archive.
inline bool isEvening(const QDateTime& now) {
    return now.time().hour() >= kEveningHour;
}
/// The daily note's new text: earlier archive sections (marked ones, and the unmarked lists this
/// app writes) removed, the section appended at the end; a title line when nothing else is left.
QString archivedNoteText(const QString& existing, const QString& title, const QString& section);

} // namespace daily_note
} // namespace kv
