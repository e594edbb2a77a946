/*
 * Checks four rules for listing notes: the wording of a note's age in English and Chinese, the
 * count of folders in a tree, the choice of notes inside one folder, and the label of the folder a
 * note is in. Small builders make items and notes under an invented /notes root, so no disk access
 * is needed. The age test passes its own current time and holds a ZoneScope, because day borders
 * depend on the local zone. The filter and label tests mix slashes and backslashes, since both
 * have to be read as separators.
 */
#include "plugins/markdown/core/markdown_home_rules.h"
#include "support/zone_scope.h"

#include <QTest>

using namespace kv;
using namespace kv::notes_home;

namespace {

// Gives local time; text that doesn't fit the format yields an invalid QDateTime, which
// relativeTime checks for before use.
QDateTime at(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

FileSystemItem folder(const QString& rel, QList<FileSystemItem> children = {}) {
    FileSystemItem i;
    i.relativePath = rel;
    i.path = QStringLiteral("/notes/") + rel;
    // Section -1 is the text after the last slash, so Work/2026/Q1 is named Q1 and Workshop keeps
    // its whole path as name.
    i.name = rel.section(QLatin1Char('/'), -1);
    i.type = FileSystemItemType::folder;
    i.children = std::move(children);
    return i;
}

FileSystemItem file(const QString& rel) {
    FileSystemItem i = folder(rel);
    i.type = FileSystemItemType::file;
    return i;
}

NoteFile note(const QString& rel) {
    return NoteFile{QStringLiteral("/notes/") + rel, QDateTime(), rel};
}

} // namespace

class TestMarkdownHomeRules : public QObject {
    Q_OBJECT
private slots:
    void relativeTime_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("59 s") << "2026-03-15 10:00:00"
                              << "2026-03-15 10:00:59"
                              << "just now"
                              << "刚刚";
        // A time later than now, as from a clock that is ahead, reads as just now and not as a
        // negative age.
        QTest::newRow("future") << "2026-03-15 12:00:00"
                                << "2026-03-15 10:00:00"
                                << "just now"
                                << "刚刚";
        QTest::newRow("60 s") << "2026-03-15 10:00:00"
                              << "2026-03-15 10:01:00"
                              << "1 min ago"
                              << "1 分钟前";
        // Hours are whole and rounded down: 61 minutes give 1 h.
        QTest::newRow("61 min same day") << "2026-03-15 08:00:00"
                                         << "2026-03-15 09:01:00"
                                         << "1 h ago"
                                         << "1 小时前";
        // Minutes win over the calendar here: the day has changed, but 20 minutes is still under
        // an hour.
        QTest::newRow("across midnight") << "2026-03-14 23:50:00"
                                         << "2026-03-15 00:10:00"
                                         << "20 min ago"
                                         << "20 分钟前";
        // Eight hours east of UTC, 07:00 is still the day before in UTC.
        QTest::newRow("same day here, day before in UTC") << "2026-03-15 07:00:00"
                                                          << "2026-03-15 09:00:00"
                                                          << "2 h ago"
                                                          << "2 小时前";
        // Eleven hours have passed, but over midnight, so the calendar day decides and not the
        // hour count.
        QTest::newRow("yesterday") << "2026-03-14 22:00:00"
                                   << "2026-03-15 09:00:00"
                                   << "yesterday"
                                   << "昨天";
        // Days are counted by date: 50 hours hold two full days, yet from the 12th to the 15th is
        // 3.
        QTest::newRow("3 days") << "2026-03-12 23:00:00"
                                << "2026-03-15 01:00:00"
                                << "3 days ago"
                                << "3 天前";
        QTest::newRow("6 days") << "2026-03-09 12:00:00"
                                << "2026-03-15 12:00:00"
                                << "6 days ago"
                                << "6 天前";
        // Ten days back is past the day wording; the date then leaves out the year while it is the
        // current one.
        QTest::newRow("same year") << "2026-03-05 12:00:00"
                                   << "2026-03-15 12:00:00"
                                   << "3/5"
                                   << "3月5日";
        QTest::newRow("last year") << "2025-03-05 12:00:00"
                                   << "2026-03-15 12:00:00"
                                   << "2025-03-05"
                                   << "2025-03-05";
        // Eight days back but in another year, so the year is written out.
        QTest::newRow("new year's eve") << "2025-12-31 23:00:00"
                                        << "2026-01-08 09:00:00"
                                        << "2025-12-31"
                                        << "2025-12-31";
    }
    void relativeTime() {
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        // The times are local, east of UTC; a note's time read from its folder is the same
        // instant in UTC and must read the same.
        const ZoneScope zone("CST-8");
        QVERIFY(at(time).isValid() && at(now).isValid());
        for (const QDateTime& t : {at(time), at(time).toUTC()}) {
            QCOMPARE(formatRelativeTime(t, false, at(now)), en);
            QCOMPARE(formatRelativeTime(t, true, at(now)), zh);
        }
    }

    void foldersAreCountedAtEveryDepth() {
        QCOMPARE(countFolders({}), 0);
        // Work, Work/2026, Work/2026/Q1 and Workshop make 4; the three files don't count.
        const QList<FileSystemItem> tree{
            folder(QStringLiteral("Work"),
                   {folder(QStringLiteral("Work/2026"),
                           {folder(QStringLiteral("Work/2026/Q1")), file(QStringLiteral("Work/2026/a.md"))}),
                    file(QStringLiteral("Work/b.md"))}),
            folder(QStringLiteral("Workshop")),
            file(QStringLiteral("c.md")),
        };
        QCOMPARE(countFolders(tree), 4);
    }

    void folderFilter_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("expected");
        // No folder means no filter, and the notes keep their order.
        QTest::newRow("all") << QString()
                             << QStringList{"Work/a.md", "Workshop/b.md", "Work\\2026\\c.md", "d.md"};
        // The folder has to match up to a separator, otherwise Work would also take Workshop/b.md.
        // Notes in sub-folders belong to it, and their relative paths come back as stored,
        // backslashes included.
        QTest::newRow("Work, not Workshop") << "Work" << QStringList{"Work/a.md", "Work\\2026\\c.md"};
        QTest::newRow("Workshop") << "Workshop" << QStringList{"Workshop/b.md"};
        QTest::newRow("none") << "Empty" << QStringList{};
    }
    void folderFilter() {
        QFETCH(QString, folder);
        QFETCH(QStringList, expected);
        const QList<NoteFile> files{note(QStringLiteral("Work/a.md")), note(QStringLiteral("Workshop/b.md")),
                                    note(QStringLiteral("Work\\2026\\c.md")), note(QStringLiteral("d.md"))};
        QStringList actual;
        for (const NoteFile& n : notesInFolder(files, folder))
            actual << n.relativePath;
        QCOMPARE(actual, expected);
    }

    void folderLabel_data() {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<QString>("label");
        QTest::newRow("root") << "a.md"
                              << "根目录";
        QTest::newRow("dot") << "./a.md"
                             << "根目录";
        QTest::newRow("nested") << "Work/2026/a.md"
                                << "Work/2026";
        QTest::newRow("backslashes") << "Work\\2026\\a.md"
                                     << "Work/2026";
        QTest::newRow("unknown") << ""
                                 << "根目录";
    }
    void folderLabel() {
        QFETCH(QString, relativePath);
        QFETCH(QString, label);
        // The absolute path has a folder x that must not appear in a label: the label comes from
        // the relative path alone, and the root wording is handed in by the caller.
        const NoteFile n{QStringLiteral("/notes/x/a.md"), QDateTime(), relativePath};
        QCOMPARE(noteFolderLabel(n, QStringLiteral("根目录")), label);
    }
};

QTEST_MAIN(TestMarkdownHomeRules)
#include "tst_markdown_home_rules.moc"
