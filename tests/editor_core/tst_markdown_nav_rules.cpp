/*
 * Checks the rules of a note tree: searching it, deciding where a dragged item may land, what the
 * drag carries, and how many days a deleted note has left, with the two item models that show the
 * tree and the deleted notes. Items are built in memory under /notes, and sampleTree is the common
 * fixture for the search, look-up, folder list and tree model tests. Trees and models are
 * flattened to string lists, parents before children, so one comparison covers both content and
 * order. In the model tests a QAbstractItemModelTester is attached before filling, to see the
 * resets.
 */
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "plugins/markdown/core/markdown_nav_tree_model.h"
#include "plugins/markdown/core/recycle_bin_model.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace kv;
using namespace kv::notes_nav;

namespace {

const QString kRoot = QStringLiteral("/notes");

FileSystemItem note(const QString& rel) {
    FileSystemItem i;
    i.path = kRoot + QLatin1Char('/') + rel;
    i.name = rel.section(QLatin1Char('/'), -1);
    i.type = FileSystemItemType::file;
    i.relativePath = rel;
    return i;
}

FileSystemItem folder(const QString& rel, QList<FileSystemItem> children = {}) {
    FileSystemItem i = note(rel);
    i.type = FileSystemItemType::folder;
    i.children = std::move(children);
    return i;
}

/// Work/ { myplan.md, Notes/ { deep.md }, Empty/ }, Plans/, readme.md
QList<FileSystemItem> sampleTree() {
    // Order matters, because the tests compare flattened lists: Empty, Notes and myplan.md under
    // Work. Work/Empty and Plans have no children and so get a placeholder row in the model.
    return {folder(QStringLiteral("Work"),
                   {folder(QStringLiteral("Work/Empty")),
                    folder(QStringLiteral("Work/Notes"), {note(QStringLiteral("Work/Notes/deep.md"))}),
                    note(QStringLiteral("Work/myplan.md"))}),
            folder(QStringLiteral("Plans")), note(QStringLiteral("readme.md"))};
}

/// Every item of a tree, depth first, as relative paths (placeholders are not items).
void flatten(const QList<FileSystemItem>& items, QStringList& out) {
    for (const FileSystemItem& i : items) {
        out << i.relativePath;
        flatten(i.children, out);
    }
}

/// Every row of a model, depth first, as "kind:display text".
void rowsOf(const QAbstractItemModel& m, const QModelIndex& parent, QStringList& out) {
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex idx = m.index(r, 0, parent);
        const int kind = idx.data(MarkdownNavTreeModel::KindRole).toInt();
        // A kind that is neither folder nor note is written as empty, the placeholder row.
        const char* k = kind == int(MarkdownNavTreeModel::Kind::folder) ? "folder"
                        : kind == int(MarkdownNavTreeModel::Kind::note) ? "note"
                                                                        : "empty";
        out << QStringLiteral("%1:%2").arg(QLatin1String(k), idx.data().toString());
        // Placeholder rows are descended into as well; they report no rows, which ends the
        // recursion.
        rowsOf(m, idx, out);
    }
}

} // namespace

class TestMarkdownNavRules : public QObject {
    Q_OBJECT
private slots:
    void searchFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("kept");
        const QStringList all{"Work",           "Work/Empty", "Work/Notes", "Work/Notes/deep.md",
                              "Work/myplan.md", "Plans",      "readme.md"};
        // Work doesn't match itself and stays as the parent of myplan.md; its other children are
        // dropped.
        QTest::newRow("capitals find a lower-case name anywhere in it")
            << "PLAN" << QStringList{"Work", "Work/myplan.md", "Plans"};
        // A note is searched by its name without the suffix, otherwise this would find all three
        // notes.
        QTest::newRow("the .md suffix never matches") << ".md" << QStringList{};
        // Blank text becomes an empty query, which keeps the tree whole, empty folders included.
        QTest::newRow("blanks filter nothing") << "   " << all;
        QTest::newRow("a deep match keeps its folders")
            << " Deep " << QStringList{"Work", "Work/Notes", "Work/Notes/deep.md"};
        // The folder's own match doesn't pull in its contents: nothing below Work has the word in
        // its name, so it stays without children.
        QTest::newRow("a folder matching by name keeps only matching descendants")
            << "work" << QStringList{"Work"};
        QTest::newRow("no path is searched") << "notes/deep" << QStringList{};
    }
    void searchFilter() {
        QFETCH(QString, typed);
        QFETCH(QStringList, kept);
        QStringList out;
        flatten(filterRootItems(sampleTree(), normalizeQuery(typed)), out);
        QCOMPARE(out, kept);
    }

    void searchIgnoresHowAccentsAreComposed_data() {
        // A note named on a system that stores "é" as "e" and a combining accent (U+0301).
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("kept");
        // The folder name has the composed form and the note name the decomposed one, so each
        // typed form has to be matched against both.
        const QStringList all{"Caf\u00e9 Paris", "Caf\u00e9 Paris/cafe\u0301 menu.md"};
        QTest::newRow("composed") << QString::fromUtf8("caf\u00e9") << all;
        QTest::newRow("decomposed") << QString::fromUtf8("cafe\u0301") << all;
        // The folder name alone doesn't contain the whole query; it is kept because the note in it
        // does.
        QTest::newRow("capital") << QString::fromUtf8(" CAF\u00c9 MENU ") << all;
        // The decomposed note name begins with the plain letters cafe followed by the accent, so a
        // search on raw characters would find it by mistake.
        QTest::newRow("no accent is another name") << "cafe" << QStringList{};
    }
    void searchIgnoresHowAccentsAreComposed() {
        QFETCH(QString, typed);
        QFETCH(QStringList, kept);
        const QList<FileSystemItem> tree{folder(
            QStringLiteral("Caf\u00e9 Paris"), {note(QStringLiteral("Caf\u00e9 Paris/cafe\u0301 menu.md"))})};
        QStringList out;
        flatten(filterRootItems(tree, normalizeQuery(typed)), out);
        QCOMPARE(out, kept);
    }

    void filteredFolderKeepsItsFields() {
        // filterItem gets a query that is already trimmed and in lower case, and gives back the
        // folder with fewer children, or nothing when there is no match.
        const auto kept = filterItem(sampleTree().first(), QStringLiteral("deep"));
        QVERIFY(kept);
        QCOMPARE(kept->path, sampleTree().first().path);
        QCOMPARE(kept->relativePath, QStringLiteral("Work"));
        QCOMPARE(kept->children.size(), 1);
        QCOMPARE(kept->children.first().name, QStringLiteral("Notes"));
    }

    void canFolderAccept_data() {
        // An item is written "kind:relative path", with "@" and an absolute path to replace the
        // one made from the relative path.
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("equal paths") << "folder:A"
                                     << "folder:A" << false;
        // Accepting this would move a folder inside itself.
        QTest::newRow("a folder into its own subfolder") << "folder:A"
                                                         << "folder:A/Sub" << false;
        QTest::newRow("a folder into a deeper subfolder") << "folder:A"
                                                          << "folder:A/Sub/Deep" << false;
        // A bare prefix test would take /notes/AB for something inside /notes/A, so the comparison
        // has to end at a separator.
        QTest::newRow("folder A onto its sibling AB") << "folder:A"
                                                      << "folder:AB" << true;
        // The note is in that folder already, so there is nothing to move.
        QTest::newRow("a note onto the folder that holds it") << "note:Work/a.md"
                                                              << "folder:Work" << false;
        QTest::newRow("a note onto another folder") << "note:Work/a.md"
                                                    << "folder:B" << true;
        QTest::newRow("a root note onto a root folder") << "note:a.md"
                                                        << "folder:Work" << true;
        QTest::newRow("backslash relative path = slash") << "note:Work\\a.md"
                                                         << "folder:Work" << false;
        QTest::newRow("backslash path = slash path") << "folder:A@C:\\notes\\A"
                                                     << "folder:A/Sub@C:/notes/A/Sub" << false;
        // Paths compare by exact case, so work and Work are two folders and the note may move.
        QTest::newRow("case counts") << "note:work/a.md"
                                     << "folder:Work" << true;
    }
    void canFolderAccept() {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        const auto make = [](const QString& entry) {
            const QString kind = entry.section(QLatin1Char(':'), 0, 0);
            // Section 1 runs to the end of the entry, so the colon of a drive such as C: after the
            // @ isn't lost.
            const QString rest = entry.section(QLatin1Char(':'), 1);
            const QString rel = rest.section(QLatin1Char('@'), 0, 0);
            FileSystemItem i = kind == QLatin1String("folder") ? folder(rel) : note(rel);
            if (rest.contains(QLatin1Char('@'))) i.path = rest.section(QLatin1Char('@'), 1);
            return i;
        };
        // The namespace is needed: inside this slot the bare name finds the slot itself, not the
        // function under test.
        QCOMPARE(notes_nav::canFolderAccept(make(dragged), make(target)), accepted);
    }

    void dropTargetChoice_data() {
        QTest::addColumn<QString>("dragged"); ///< "note:<rel>" or "folder:<rel>"
        QTest::addColumn<bool>("overRow");    ///< over the row of the root folder "Other"
        QTest::addColumn<int>("kind");
        using K = DropTarget::Kind;
        QTest::newRow("a row that accepts wins") << "note:Work/a.md" << true << int(K::folder);
        // The row refuses, because the note is already in it; the surrounding list then takes the
        // note, which is not yet at the root.
        QTest::newRow("its own folder refuses: the list takes it to the root")
            << "note:Other/a.md" << true << int(K::root);
        QTest::newRow("a root note onto a root folder row") << "note:b.md" << true << int(K::folder);
        // Both steps refuse: a folder can't go into itself, and it is at the root already.
        QTest::newRow("a root folder over its own row goes nowhere")
            << "folder:Other" << true << int(K::none);
        QTest::newRow("between rows a nested item goes to the root")
            << "note:Work/a.md" << false << int(K::root);
        QTest::newRow("between rows a root item goes nowhere") << "note:a.md" << false << int(K::none);
    }
    void dropTargetChoice() {
        QFETCH(QString, dragged);
        QFETCH(bool, overRow);
        QFETCH(int, kind);
        const QString rel = dragged.section(QLatin1Char(':'), 1);
        const FileSystemItem item = dragged.startsWith(QLatin1String("folder")) ? folder(rel) : note(rel);
        const FileSystemItem row = folder("Other");
        // No row means the pointer is between rows; the last argument tells whether it is inside a
        // zone that stands for the root.
        const DropTarget t = chooseDropTarget(item, overRow ? std::optional(row) : std::nullopt, true);
        QCOMPARE(int(t.kind), kind);
        if (t.kind == DropTarget::Kind::folder) QCOMPARE(t.folder.path, row.path);
        // Outside every root zone only a row can take an item.
        QVERIFY(chooseDropTarget(item, std::nullopt, false).kind == DropTarget::Kind::none);
    }

    void rootZoneRule() {
        QVERIFY(rootZoneAccepts(note("Work/a.md")));
        QVERIFY(rootZoneAccepts(folder("A/B")));
        FileSystemItem back = note("Work/a.md");
        // Just the relative path is changed, to show that a backslash also marks an item as
        // nested.
        back.relativePath = QStringLiteral("Work\\a.md");
        QVERIFY(rootZoneAccepts(back));
        QVERIFY(!rootZoneAccepts(note("a.md")));
        QVERIFY(!rootZoneAccepts(folder("A")));
    }

    void dragPayload() {
        const FileSystemItem item = note("Work/a.md");
        // The test takes ownership of the new QMimeData, which has no parent to delete it; in a
        // real drag QDrag would.
        std::unique_ptr<QMimeData> data(makeItemMimeData(item));
        QCOMPARE(itemPathFromMime(data.get()), std::optional(item.path));
        QCOMPARE(findItem(sampleTree(), kRoot + QStringLiteral("/Work/Notes/deep.md"))->name,
                 QStringLiteral("deep.md"));
        QVERIFY(!findItem(sampleTree(), kRoot + QStringLiteral("/Work/nothing.md")));

        // Plain text or a file link with the very same path isn't taken for an item, so drags from
        // other programs don't count as moves in the tree.
        QMimeData text;
        text.setText(item.path);
        QVERIFY(!itemPathFromMime(&text));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(item.path)});
        QVERIFY(!itemPathFromMime(&files));
        QVERIFY(!itemPathFromMime(nullptr));
    }

    void folderList() {
        // Folders come out as absolute paths, parents first and empty ones included; notes are
        // skipped.
        QCOMPARE(collectFolders(sampleTree()), QStringList({kRoot + "/Work", kRoot + "/Work/Empty",
                                                            kRoot + "/Work/Notes", kRoot + "/Plans"}));
        QVERIFY(collectFolders({note("a.md")}).isEmpty());
    }

    void daysLeft_data() {
        QTest::addColumn<qint64>("agoSecs");
        QTest::addColumn<int>("days");
        // The count is 7 minus the whole days passed, held between 1 and 7: 86399 seconds are 0
        // days and give 7, 86400 are one and give 6.
        QTest::newRow("30 minutes") << qint64(30 * 60) << 7;
        QTest::newRow("just under a day") << qint64(86399) << 7;
        QTest::newRow("one day") << qint64(86400) << 6;
        QTest::newRow("6 days 23 hours") << qint64(6 * 86400 + 23 * 3600) << 1;
        QTest::newRow("8 days: never below 1") << qint64(8 * 86400) << 1;
        QTest::newRow("in the future") << qint64(-3 * 86400) << 7;
    }
    void daysLeft() {
        QFETCH(qint64, agoSecs);
        QFETCH(int, days);
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
        QCOMPARE(recycleDaysLeft(now.addSecs(-agoSecs), now), days);
    }

    void displayNames() {
        QCOMPARE(displayName(note("a.md")), QStringLiteral("a"));
        // One suffix is removed, not both, and a folder named x.md keeps its name whole.
        QCOMPARE(displayName(note("a.md.md")), QStringLiteral("a.md"));
        QCOMPARE(displayName(folder("x.md")), QStringLiteral("x.md"));
    }

    void treeModel() {
        MarkdownNavTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPlaceholderText(QStringLiteral("(空目录)"));
        model.setItems(sampleTree());
        QStringList rows;
        rowsOf(model, {}, rows);
        // Folders without children carry one placeholder row, and notes show without their suffix.
        QCOMPARE(rows,
                 QStringList({"folder:Work", "folder:Empty", "empty:(空目录)", "folder:Notes", "note:deep",
                              "note:myplan", "folder:Plans", "empty:(空目录)", "note:readme"}));
        const QModelIndex deep = model.indexForPath(kRoot + QStringLiteral("/Work/Notes/deep.md"));
        // Depth counts from 0 at the top: Work 0, Notes 1, deep 2.
        QCOMPARE(model.depthAt(deep), 2);
        QCOMPARE(deep.parent(), model.indexForPath(kRoot + QStringLiteral("/Work/Notes")));
        QCOMPARE(model.folderIndexes().size(), 4);
        // Work, then Empty, then its placeholder: the innermost row must say it has no children,
        // so that a view needn't ask for them.
        QVERIFY(model.flags(model.index(0, 0, model.index(0, 0, model.index(0, 0)))) &
                Qt::ItemNeverHasChildren);

        // Rebuilt from the filter, then emptied; the tester checks each reset.
        model.setItems(filterRootItems(sampleTree(), QStringLiteral("deep")));
        rows.clear();
        rowsOf(model, {}, rows);
        QCOMPARE(rows, QStringList({"folder:Work", "folder:Notes", "note:deep"}));
        // Look-ups follow the new tree: a path left out is gone, a kept one has its new place.
        QVERIFY(!model.indexForPath(kRoot + QStringLiteral("/readme.md")).isValid());
        // The index is looked up again, because a reset makes earlier ones such as deep invalid.
        const QModelIndex kept = model.indexForPath(kRoot + QStringLiteral("/Work/Notes/deep.md"));
        QCOMPARE(kept.data().toString(), QStringLiteral("deep"));
        QCOMPARE(kept.parent(), model.indexForPath(kRoot + QStringLiteral("/Work/Notes")));
        model.setPlaceholderText(QStringLiteral("(Empty)"));
        model.setItems({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.indexForPath(kRoot + QStringLiteral("/Work")).isValid());
    }

    void aFolderThatCannotBeReadSaysSo() {
        MarkdownNavTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPlaceholderText(QStringLiteral("(空目录)"));
        model.setUnreadableText(QStringLiteral("（无法读取）"));
        QList<FileSystemItem> items{folder("Shut"), folder("Empty")};
        // The folder has no children either way; the flag picks the other text for its placeholder
        // row.
        items[0].unreadable = true;
        model.setItems(items);
        QStringList rows;
        rowsOf(model, {}, rows);
        QCOMPARE(rows, QStringList({"folder:Shut", "empty:（无法读取）", "folder:Empty", "empty:(空目录)"}));
        // Set after the items, so the existing placeholder row has to follow the new text without
        // another setItems.
        model.setUnreadableText(QStringLiteral("(Cannot be read)"));
        QCOMPARE(model.index(0, 0, model.index(0, 0)).data().toString(), QStringLiteral("(Cannot be read)"));
    }

    void recycleBinModel() {
        RecycleBinModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The model gets the current time as an argument, so the day counts don't depend on the
        // clock.
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
        MarkdownNote a{.id = "Work/a",
                       .title = "a",
                       .content = "x",
                       .updatedAt = now.addSecs(-1800),
                       .isDeleted = true,
                       .folder = QStringLiteral("Work")};
        MarkdownNote b{.id = "b",
                       .title = "b",
                       .content = "",
                       .updatedAt = now.addDays(-6),
                       .isDeleted = true,
                       .folder = std::nullopt};
        model.setEntries({a, b}, now);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(0).data(RecycleBinModel::DaysLeftRole).toInt(), 7);
        QCOMPARE(model.index(1).data(RecycleBinModel::DaysLeftRole).toInt(), 1);
        QCOMPARE(model.index(0).data(RecycleBinModel::FolderRole).toString(), QStringLiteral("Work"));
        QCOMPARE(model.index(1).data(RecycleBinModel::FolderRole).toString(), QString());
        QCOMPARE(model.entryAt(1)->id, QStringLiteral("b"));
        QVERIFY(!model.entryAt(2));
        model.setEntries({}, now);
        QCOMPARE(model.rowCount(), 0);
    }
};

// Starts a QCoreApplication alone, so the tests run without a display and must not create widgets.
QTEST_GUILESS_MAIN(TestMarkdownNavRules)
#include "tst_markdown_nav_rules.moc"
