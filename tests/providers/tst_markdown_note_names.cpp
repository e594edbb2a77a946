// Names that become note and folder files: control characters are refused before any file is
// touched, leading dots never hide a note, and no rename or move replaces an existing file.

#include "core/app_strings.h"
#include "providers/strings_provider.h"
#include "support/notes_store_env.h"
#include "utils/note_name.h"

#include <QDirIterator>
#include <QTest>

using namespace kv;
using test::NotesStoreEnv;

namespace {

// Joined on as a QChar because a NUL inside a plain string literal would end the text when it is
// converted from a C string.
const QChar kNul(0);

/// Runs one way of making a name, as the screens and tools call the store.
void makeName(NotesStoreEnv& e, const QString& way, const QString& name) {
    // Every branch waits for its task, so a refusal raised inside the store reaches the caller as
    // an exception. The rename and move branches need a.md or Work to exist already. The import
    // puts a good note before the tested name, so a refusal has to come before the first note of
    // the batch is written.
    auto& md = e.md();
    if (way == "rename note")
        waitForTask(md.renameFile(e.note("a.md"), name));
    else if (way == "rename folder")
        waitForTask(md.renameFolder(e.abs("Work"), name));
    else if (way == "new note")
        waitForTask(md.createNewNote(name, {.initialContent = QString("new")}));
    else if (way == "new note in a folder")
        waitForTask(md.createNewNote("n", {.parentFolderPath = name}));
    else if (way == "new folder")
        waitForTask(md.createFolder(name));
    else if (way == "written note")
        waitForTask(md.writeOrAppendNote({.fileName = name, .content = "new"}));
    else if (way == "import")
        waitForTask(md.importNotes({{"ok.md", "ok"}, {name, "new"}}, "Untitled"));
    else if (way == "move")
        waitForTask(md.moveItem(e.item("a.md", FileSystemItemType::file), name));
    else
        QFAIL(qPrintable("unknown way " + way));
}

/// Every file and folder below the root, hidden ones included.
QStringList everything(const QString& root) {
    // Hidden entries are skipped by default, so the flag is needed to catch a dot file left behind
    // by mistake.
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and two snapshots can only be compared when sorted.
    out.sort();
    return out;
}

// Flattens the store's own tree, each folder before its children. It shows what the user would see
// listed, whereas everything() shows what is on disk.
QStringList listedNames(const QList<FileSystemItem>& items) {
    QStringList out;
    for (const FileSystemItem& i : items) {
        out << i.relativePath;
        out << listedNames(i.children);
    }
    return out;
}

} // namespace

class TestMarkdownNoteNames : public QObject {
    Q_OBJECT

private slots:
    void controlCharactersAreRefusedBeforeAnyFileChanges_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("name");
        const QStringList ways{"rename note", "rename folder", "new note", "new note in a folder",
                               "new folder",  "written note",  "import",   "move"};
        // System file calls end a path at the first NUL, so "b.md" plus NUL would mean the
        // existing b.md, a note that must not be replaced.
        for (const QString& way : ways)
            QTest::newRow(qPrintable(way + ", NUL after another note's name")) << way << QStringLiteral("b.md") + kNul;
        QTest::newRow("rename note, NUL inside") << "rename note"
                                                 << QStringLiteral("b") + kNul + "x";
        QTest::newRow("rename note, line break") << "rename note"
                                                 << "b\nc";
        QTest::newRow("new folder, tab") << "new folder"
                                         << "x\ty";
        QTest::newRow("new note, DEL") << "new note"
                                       << "x\x7f";
        QTest::newRow("import, escape") << "import"
                                        << "x\x1b.md";
    }
    void controlCharactersAreRefusedBeforeAnyFileChanges() {
        QFETCH(QString, way);
        QFETCH(QString, name);
        NotesStoreEnv e;
        e.put("a.md", "A");
        e.put("b.md", "B");
        // The target that "b", NUL, "x" would hit if cut at the NUL, even with an extension added
        // at the end.
        e.put("b", "not a note");
        e.put("Work/w.md", "W");
        auto& md = e.ready(0);
        // Taken once the store is ready, so whatever it writes while starting up is in both lists.
        const QStringList before = everything(e.root());
        try {
            makeName(e, way, name);
            QFAIL("the name was taken");
        } catch (const InvalidNoteNameError& refused) {
            // Compared with the container's own texts, so the check holds in whichever language
            // the environment runs.
            QCOMPARE(refused.message(), e.c().read(stringsProvider).value().nameHasControlCharacters(name));
        }
        QCOMPARE(everything(e.root()), before);
        // The list of names alone would not reveal a note overwritten in place, so the contents
        // are checked too.
        QCOMPARE(e.get("a.md"), QByteArray("A"));
        QCOMPARE(e.get("b.md"), QByteArray("B"));
        // A refused rename or move must not have noted the old name as deleted.
        QVERIFY(md.deletionRecords().isEmpty());
    }

    void refusalMessageShowsTheName() {
        // The control character is shown as U+FFFD, so the user sees that something is there and
        // the message itself carries no NUL.
        const QString message = AppStrings::english().nameHasControlCharacters(QStringLiteral("b.md") + kNul);
        QVERIFY(!message.contains(kNul));
        QVERIFY(message.contains(QStringLiteral("b.md\uFFFD")));
    }

    void leadingDotsNeverHideWhatIsMade_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listed");
        // Leading dots are replaced one for one, so ".." gives two underscores before the
        // extension is added.
        QTest::newRow("rename note, ..") << "rename note"
                                         << ".."
                                         << "__.md";
        // The slash is replaced as well: two dots and a slash give three underscores, and the note
        // stays in its folder.
        QTest::newRow("rename note, ../x") << "rename note"
                                           << "../x"
                                           << "___x.md";
        QTest::newRow("rename note, .plan") << "rename note"
                                            << ".plan"
                                            << "_plan.md";
        QTest::newRow("rename folder, .hidden") << "rename folder"
                                                << ".hidden"
                                                << "_hidden";
        // The space in front is trimmed first; otherwise the dot would not count as leading and
        // would be kept.
        QTest::newRow("new note, .plan") << "new note"
                                         << " .plan"
                                         << "_plan.md";
        QTest::newRow("new folder, ..") << "new folder"
                                        << ".."
                                        << "__";
        QTest::newRow("new folder, .x.y") << "new folder"
                                          << ".x.y"
                                          << "_x.y";
        QTest::newRow("written note, .agent") << "written note"
                                              << ".agent"
                                              << "_agent.md";
        // Import differs from the other ways: it removes the leading dots instead of replacing
        // them.
        QTest::newRow("import drops leading dots") << "import"
                                                   << "..env.md"
                                                   << "env.md";
        QTest::newRow("inner dots stay") << "rename note"
                                         << "v1.2"
                                         << "v1.2.md";
    }
    void leadingDotsNeverHideWhatIsMade() {
        QFETCH(QString, way);
        QFETCH(QString, name);
        QFETCH(QString, listed);
        NotesStoreEnv e;
        e.put("a.md", "A");
        e.put("Work/w.md", "W");
        // A file that was hidden before the test; the rule applies to names being made, not to
        // what is already there.
        e.put(".keep.md", "hidden before, left alone");
        e.ready(0);
        makeName(e, way, name);
        // Looks in the store's list and not on disk, because a name that was written but hidden is
        // exactly the failure to catch.
        QVERIFY2(listedNames(e.state().rootItems).contains(listed),
                 qPrintable(listedNames(e.state().rootItems).join(", ")));
        QCOMPARE(e.get(".keep.md"), QByteArray("hidden before, left alone"));
    }

    void cleanNameRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        // Each of the nine reserved characters becomes one underscore, so the length does not
        // change.
        QTest::newRow("reserved characters") << "a\\b/c:d*e?f\"g<h>i|j"
                                             << "a_b_c_d_e_f_g_h_i_j";
        // Trimming leaves "..a."; then the two leading dots are replaced and the one at the end
        // stays.
        QTest::newRow("dots after trimming") << "  ..a. "
                                             << "__a.";
        QTest::newRow("dots only") << "..."
                                   << "___";
        // The slash becomes the first character of the result, so the dot after it is no longer
        // leading and is kept.
        QTest::newRow("slash then dot") << "/.x"
                                        << "_.x";
        QTest::newRow("plain") << "计划 v2"
                               << "计划 v2";
    }
    void cleanNameRule() {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(NoteName::clean(name), clean);
        // The notifier's own entry point must follow the same rule, or names would differ by the
        // path they take.
        QCOMPARE(MarkdownNotifier::sanitizeName(name), clean);
    }

    void syncedNamesWithControlCharactersAreSkipped() {
        NotesStoreEnv e;
        e.put("b.md", "B");
        auto& md = e.ready(0);
        MarkdownNote remote;
        remote.id = "b" + QString(kNul) + "x";
        remote.title = remote.id;
        remote.content = "remote";
        // Dated a day ahead, so the note cannot be passed over merely for being older than the
        // local one.
        remote.updatedAt = QDateTime::currentDateTime().addDays(1);
        // Unlike a typed name, a bad synced name raises no error: the note is left out and the
        // import completes.
        waitForTask(md.importSyncNotes({remote}));
        QStringList files = everything(e.root());
        // The store's record file may be written during the import and is not a note, so it is
        // taken out before comparing.
        files.removeAll(MarkdownNotifier::kRecordFileName);
        QCOMPARE(files, QStringList({"b.md"}));
        QCOMPARE(e.get("b.md"), QByteArray("B"));
    }
};

QTEST_GUILESS_MAIN(TestMarkdownNoteNames)
#include "tst_markdown_note_names.moc"
