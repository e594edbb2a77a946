/*
 * Checks the daily note rules: the title built from an optional button text, which to-dos count as
 * completed on a day, how an existing note is found in the vault, and how an archive section is
 * merged into a note's text. Dates are passed in rather than read from the clock, so results don't
 * depend on the day of the run. The last test feeds archivedNoteText its own output, because
 * archiving again must replace the section and not add a second one.
 */
#include "plugins/markdown/core/markdown_daily_note.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"

#include <QtTest>

using namespace kv;
namespace dn = kv::daily_note;

namespace {

const QDate kToday(2026, 3, 7);

Todo task(const QString& title, bool completed, bool deleted, QDateTime updated,
          std::optional<QDateTime> due = {}) {
    Todo t{.title = title};
    t.isCompleted = completed;
    t.isDeleted = deleted;
    t.updatedAt = Timestamp::fromDateTime(updated);
    if (due) t.dueDate = Timestamp::fromDateTime(*due);
    return t;
}

// Local time in March 2026, so at(7, 9) is 09:00 on kToday and at(6, 23, 59) the last minute of
// the day before.
QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

} // namespace

class TstMarkdownDailyNote : public QObject {
    Q_OBJECT
private slots:
    void titles_data() {
        QTest::addColumn<std::optional<QString>>("button");
        QTest::addColumn<QString>("title");
        QTest::newRow("absent") << std::optional<QString>() << "Daily-2026-03-07";
        QTest::newRow("blank") << std::optional<QString>("   ") << "Daily-2026-03-07";
        QTest::newRow("journal") << std::optional<QString>(" Journal ") << "Journal-2026-03-07";
        QTest::newRow("holds a date") << std::optional<QString>("日记 2026-05-01") << "日记 2026-05-01";
        // The colon stays in the title; it is the stored file name that has an underscore there,
        // as the look-up test below relies on.
        QTest::newRow("colon") << std::optional<QString>("Work: log") << "Work: log-2026-03-07";
    }
    void titles() {
        QFETCH(std::optional<QString>, button);
        QFETCH(QString, title);
        QCOMPARE(dn::resolveDailyNoteTitle(MarkdownHomeDecor{.dailyNoteButtonTitle = button}, kToday), title);
        QCOMPARE(dn::isoDate(QDate(987, 1, 2)), QStringLiteral("987-01-02"));
    }

    // A completed, undeleted task counts when its last update or its due date falls on the day.
    // The yesterday row misses on both sides: updated in the last minute before the 7th, due as
    // the 8th begins.
    void completedTodayRule() {
        const QList<Todo> tasks{
            task("edited today", true, false, at(7, 9)),
            task("last week, due today", true, false, at(1, 9), at(7, 20)),
            task("deleted", true, true, at(7, 9)),
            task("open", false, false, at(7, 9)),
            task("yesterday", true, false, at(6, 23, 59), at(8, 0)),
        };
        const QList<Todo> done = dn::completedToday(tasks, kToday);
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[0].title, QStringLiteral("edited today"));
        QCOMPARE(done[1].title, QStringLiteral("last week, due today"));
        QCOMPARE(dn::completedTasksSnippet(done, kToday, false),
                 QStringLiteral("### Today's Completed Tasks (2026-03-07)\n- [x] edited today\n- [x] last "
                                "week, due today\n"));
        // With nothing completed the snippet still holds one ticked line saying so, not a bare
        // heading.
        QCOMPARE(dn::completedTasksSnippet({}, kToday, true),
                 QStringLiteral("### 今日已完成待办 (2026-03-07)\n- [x] 今日暂无已完成的待办事项\n"));
    }

    void findsTheDailyNoteByStoredFileName() {
        MarkdownState s;
        s.vaultPath = "/v";
        s.files = {
            NoteFile{"/v/Work_ log-2026-03-07.md", {}, "Work_ log-2026-03-07.md"}, // not in the folder
            NoteFile{"/v/日记/2026/Work_ log-2026-03-07.md",
                     {},
                     "日记/2026/Work_ log-2026-03-07.md"}, // sub-folder
            NoteFile{"/v/日记/Work_ log-2026-03-07.md", {}, "日记\\Work_ log-2026-03-07.md"},
        };
        // Two files qualify, and the expected one is the one listed first, in the sub-folder.
        const auto found = dn::findDailyNote(s, "Work: log-2026-03-07");
        QVERIFY(found);
        QCOMPARE(found->path, QStringLiteral("/v/日记/2026/Work_ log-2026-03-07.md"));
        // What remains is a relative path written with a backslash, which must still be seen as
        // inside the folder.
        s.files.removeAt(1);
        QCOMPARE(dn::findDailyNote(s, "Work: log-2026-03-07")->path,
                 QStringLiteral("/v/日记/Work_ log-2026-03-07.md"));
        QVERIFY(!dn::findDailyNote(s, "Daily-2026-03-07"));
        // Without a relative path the notes root tells the folder.
        s.files = {NoteFile{"/v/日记/Daily-2026-03-07.md", {}, {}}};
        QVERIFY(dn::findDailyNote(s, "Daily-2026-03-07"));
    }

    void sectionHeadingsByHour_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("label");
        // The evening wording starts at 18:00:00 sharp. The line feed ending the heading matters,
        // since the daytime heading is also the beginning of the evening one and would otherwise
        // match both.
        QTest::newRow("17:59 zh") << QTime(17, 59, 59) << true << "### 今日已完成待办\n"
                                  << "> 💡 **今日已完成总结**：";
        QTest::newRow("18:00 zh") << QTime(18, 0) << true << "### 今日已完成待办 (晚间归档)\n"
                                  << "> 💡 **今日晚间复盘总结**：";
        QTest::newRow("17:59 en") << QTime(17, 59) << false << "### Completed Tasks\n"
                                  << "> 💡 **Completed Tasks Summary**：";
        QTest::newRow("23:59 en") << QTime(23, 59) << false << "### Completed Tasks (Evening Archive)\n"
                                  << "> 💡 **Evening Review Summary**：";
    }
    void sectionHeadingsByHour() {
        QFETCH(QTime, time);
        QFETCH(bool, zh);
        QFETCH(QString, heading);
        QFETCH(QString, label);
        const QString section = dn::archiveSection({}, dn::isEvening(QDateTime(kToday, time)), zh);
        QVERIFY2(section.contains(dn::kArchiveStart + "\n" + heading), qPrintable(section));
        QVERIFY(section.contains("\n\n" + label));
        // The markers have to be the outermost text, because archivedNoteText cuts from one to the
        // other when it replaces an old section.
        QVERIFY(section.startsWith(dn::kArchiveStart));
        QVERIFY(section.endsWith(dn::kArchiveEnd));
    }

    void archivedText_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("expected"); // S stands for the new section
        QTest::newRow("empty note") << ""
                                    << "# T\n\nS\n";
        // The old section goes from where it stood and the new one is added at the end, which
        // leaves one blank line between foo and bar.
        QTest::newRow("marked section replaced")
            << "# T\n\nfoo\n<!-- kalmo:today_archive_start -->\nold\n<!-- kalmo:today_archive_end -->\nbar\n"
            << "# T\n\nfoo\n\nbar\n\nS\n";
        // Without an end marker the cut runs to the end of the note, so both old and more are
        // dropped.
        QTest::newRow("end marker missing") << "# T\n\nfoo\n<!-- kalmo:today_archive_start -->\nold\nmore\n"
                                            << "# T\n\nfoo\n\nS\n";
        // Lists without markers are recognised by their heading, ignoring case and a date in
        // brackets, and are cut up to the next heading.
        QTest::newRow("unmarked lists of this app")
            << "# T\n### completed tasks\n- [x] a\n## Next\n### 今日已完成待办 (2026-03-07)\n- [x] b\n# End\n"
            << "# T\n\n## Next\n\n# End\n\nS\n";
        // The heading written by completedTasksSnippet and one that merely starts with the same
        // words aren't archive headings, so their lists stay.
        QTest::newRow("other headings kept") << "# T\n### Today's Completed Tasks (2026-03-07)\n- [x] a\n### "
                                                "Completed tasks for project X\n- b\n"
                                             << "# T\n### Today's Completed Tasks (2026-03-07)\n- [x] a\n### "
                                                "Completed tasks for project X\n- b\n\nS\n";
        // Once the old section is cut, just blanks are left, which counts as an empty note and
        // brings in the title line.
        QTest::newRow("only old sections")
            << "<!-- kalmo:today_archive_start -->\nx\n<!-- kalmo:today_archive_end -->\n\n  \n"
            << "# T\n\nS\n";
        QTest::newRow("plain text, trailing space trimmed") << "hello  \n\n\n"
                                                            << "hello\n\nS\n";
    }
    void archivedText() {
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        QCOMPARE(dn::archivedNoteText(existing, "T", "S"), expected);
    }

    void archivingTwiceKeepsOneSection() {
        const QList<Todo> done{task("A", true, false, at(7, 9))};
        // A daytime section first, an evening one second: their headings differ, so anything left
        // of the first would break the comparison.
        const QString first =
            dn::archivedNoteText("# T\n\nfoo\n", "T", dn::archiveSection(done, false, true));
        const QString section = dn::archiveSection(done, true, true);
        const QString second = dn::archivedNoteText(first, "T", section);
        QCOMPARE(second, "# T\n\nfoo\n\n" + section + "\n");
        QCOMPARE(second.count(dn::kArchiveStart), 1);
        QCOMPARE(section,
                 QStringLiteral(
                     "<!-- kalmo:today_archive_start -->\n### 今日已完成待办 (晚间归档)\n- [x] A\n\n> 💡 "
                     "**今日晚间复盘总结**：已完成「A」这 1 项任务。\n<!-- kalmo:today_archive_end -->"));
    }
};

QTEST_MAIN(TstMarkdownDailyNote)
#include "tst_markdown_daily_note.moc"
