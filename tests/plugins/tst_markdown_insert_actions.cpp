/*
 * Drives the markdown workspace widget through its insert actions, daily note and archive
 * functions, and compares the resulting note text, caret, messages and stored files with exact
 * values. A shared fixture builds a notes store, a fixed clock, a recording upload service and the
 * pane inside a window; a test then opens a note, puts the pane in source or block mode and runs
 * an action. Editor text can be compared at once, while note content and saves arrive later, which
 * is why many checks poll with the QTRY macros. Tables of rows supply the cases where the same
 * steps repeat with other input.
 */
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/markdown_daily_note_actions.h"
#include "plugins/markdown/markdown_insert_actions.h"
#include "plugins/markdown/markdown_workspace_plugin.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "services/markdown_asset_sync_service.h"
#include "support/notes_store_env.h"
#include "utils/note_name.h"
#include "utils/save_chain.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using kv::test::NotesStoreEnv;

// QTest keeps the cells of a data row by metatype, so these enums need one to serve as column
// types and to be read back with QFETCH.
Q_DECLARE_METATYPE(kv::PellumInsertAction)
Q_DECLARE_METATYPE(kv::PellumBlockType)

namespace {

// The expected texts below contain 2026-03-07 because the clock is pinned to this moment. The hour
// matters too: offsets of one hour either way stay within the same day.
const QDateTime kNow(QDate(2026, 3, 7), QTime(10, 0));

/// Records uploads; each one stays pending until the test lets it finish.
class RecordingAssetSync : public MarkdownAssetSyncService {
public:
    using MarkdownAssetSyncService::MarkdownAssetSyncService;
    // The count rises before the first suspension and falls after the delay, so a test that looks
    // in between sees the upload as started but unfinished. The asset id is recorded at the start,
    // so the list also holds uploads that are still running.
    QCoro::Task<bool> uploadSingleAsset(QString assetId, QString, QByteArray) override {
        uploads << assetId;
        ++pending;
        co_await kv::delay(200);
        --pending;
        co_return true;
    }
    QStringList uploads;
    int pending = 0;
};

// Fixture for one test. Members are destroyed in reverse order, so the environment, declared
// first, outlives the window and the temporary files. The pane and messenger are plain pointers
// because they are built with the window as their parent, and they must not be used once the
// window is reset.
struct Pane {
    NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownWorkspaceWidget* pane = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    RecordingAssetSync* assets = nullptr;
    QTemporaryDir files;

    // The order matters: the language, the upload override and the fixed clock are in place before
    // the widget is built and reads the environment. The two notes are stored before the
    // environment is made ready.
    explicit Pane(const QString& language = QStringLiteral("zh")) {
        env.c().read(localeProvider).setLocale(language);
        env.c().overrideWith(markdownAssetSyncServiceProvider, [this](Ref& ref) {
            auto s = std::make_unique<RecordingAssetSync>(ref);
            // Ownership goes to the provider with the return below; this pointer only observes. It
            // is set when the service is first created, so it stays null in a test that never asks
            // for the service.
            assets = s.get();
            return std::unique_ptr<MarkdownAssetSyncService>(std::move(s));
        });
        env.c().read(clockProvider).setFixed(kNow);
        env.put("A.md", "# A\n\nalpha");
        env.put("sub/N.md", "note");
        env.ready(0.05);
        waitForTask(env.c().read(todoProvider).ensureLoaded());
        window->resize(900, 700);
        MarkdownWorkspacePlugin plugin;
        pane = qobject_cast<MarkdownWorkspaceWidget*>(plugin.build(env.c(), window.get()));
        // The window has no layout, so the pane is given the window's full size by hand.
        pane->setGeometry(0, 0, 900, 700);
        messenger = new ScaffoldMessenger(window.get(), &env.c().read(timeScaleProvider));
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
    }
    // Teardown runs in a fixed order. A running upload still has to resume and touch its service,
    // so the pending count must reach zero first. Then the widgets go, and the saves that are
    // still waiting are written while the environment is alive to take them.
    ~Pane() {
        if (assets) QTRY_COMPARE(assets->pending, 0);
        window.reset();
        waitForTask(env.md().flushPendingSave());
        env.c().read(saveChainsProvider).flushAll(10000);
    }
    // Activation is awaited, then queued events are processed so that the widgets can react to the
    // new active note before the test goes on.
    void open(const QString& rel) {
        waitForTask(env.md().setActiveFile(env.note(rel)));
        QCoreApplication::processEvents();
    }
    // Brings the pane to source mode and replaces the body with the given text and caret. The mode
    // is checked first because the call is a toggle: made in source mode, it would leave it.
    MarkdownSourceEditor* source(const QString& text, qsizetype caret) {
        if (pane->effectiveMode() != MarkdownEditorMode::source) pane->_toggleSourceMode();
        MarkdownSourceEditor* body = pane->sourceBody();
        body->applyBodyEdit(TextEditingValue::withCaret(text, caret));
        return body;
    }
    QString content() { return env.md().activeContent(); }
    // Writes the bytes to a temporary file and makes the image picker return its path, so no file
    // dialog opens. The path is captured by value since the function returns before the picker
    // runs. Calling it again replaces the earlier choice.
    QString pickFile(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        env.c().read(markdown_insert::imagePickerProvider) = [path](QWidget*, bool) { return path; };
        return path;
    }
};

// Encodes a plain 40 by 30 picture, giving real JPEG data that an image reader accepts, in
// contrast to the text bytes used for the failure case.
QByteArray jpegBytes() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Builds a completed task whose id is its title, so titles have to differ within one import.
// Without a due date the field stays unset, which leaves the update time as the one date that can
// place the task on a day.
Todo doneTask(const QString& title, QDateTime updated, std::optional<QDateTime> due = {},
              bool deleted = false) {
    Todo t{.title = title};
    t.id = title;
    t.isCompleted = true;
    t.isDeleted = deleted;
    t.updatedAt = Timestamp::fromDateTime(updated);
    if (due) t.dueDate = Timestamp::fromDateTime(*due);
    return t;
}

} // namespace

// A slot ending in _data fills the rows for the slot of the same name, which then runs once per
// row. Test slots build their own fixture, so notes, settings and messages do not carry over.
class TstMarkdownInsertActions : public QObject {
    Q_OBJECT
private slots:
    // The caret is the position before the action. A start of -1 means the row does not check the
    // selection afterwards, only the text.
    void sourceEditing_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<PellumInsertAction>("action");
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("caret");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qsizetype>("selStart");
        QTest::addColumn<qsizetype>("selEnd");
        using A = PellumInsertAction;
        QTest::newRow("table zh") << "zh" << A::table << "" << qsizetype(0)
                                  << "| 列 1 | 列 2 |\n| --- | --- |\n| 内容 1 | 内容 2 |\n"
                                  << qsizetype(-1) << qsizetype(-1);
        QTest::newRow("table en") << "en" << A::table << "x\n"
                                  << qsizetype(2)
                                  << "x\n| Column 1 | Column 2 |\n| --- | --- |\n| Item 1 | Item 2 |\n"
                                  << qsizetype(-1) << qsizetype(-1);
        // The caret is not at the start of a line, so a newline goes in before the rule: 3
        // letters, a newline, 3 dashes and a newline put the caret at 8.
        QTest::newRow("divider after text") << "zh" << A::divider << "abc" << qsizetype(3) << "abc\n---\n"
                                            << qsizetype(8) << qsizetype(8);
        // The label is left selected so that typing replaces it: "ab[" takes 3 positions and the
        // two-character label ends at 5.
        QTest::newRow("link") << "zh" << A::link << "ab" << qsizetype(2) << "ab[链接](url)" << qsizetype(3)
                              << qsizetype(5);
        // An existing header is neither replaced nor doubled. The caret moves from the body to 4,
        // just after the opening "---" and its newline, which is the first line inside the header.
        QTest::newRow("header on a note with one")
            << "zh" << A::frontmatter << "---\na: 1\n---\nbody" << qsizetype(15) << "---\na: 1\n---\nbody"
            << qsizetype(4) << qsizetype(4);
        // The new header is 57 characters long including its last newline, and a blank line makes
        // 58, so the caret lands right before "body".
        QTest::newRow("header on a plain note")
            << "en" << A::frontmatter << "body" << qsizetype(0)
            << "---\ntype: knowledge\ntags: [note]\nupdated: 2026-03-07\n---\n\nbody" << qsizetype(58)
            << qsizetype(58);
        // The caret at 0 is in front of the header, yet the template goes in after it. Text placed
        // above the opening dashes would stop them from being the start of the note.
        QTest::newRow("diary keeps the header")
            << "zh" << A::diaryTemplate << "---\na: 1\n---\nbody" << qsizetype(0)
            << "---\na: 1\n---\n## 今日聚焦\n- [ ] \n\n## 随笔与灵感\n\n\n## 晚间复盘\n- "
               "做得好的：\n- 明日改进：\nbody"
            << qsizetype(-1) << qsizetype(-1);
        // Position 5 is inside "two", since "one" and its newline take 4. The prefix goes to the
        // start of that line and leaves the line above alone.
        QTest::newRow("heading") << "en" << A::h2 << "one\ntwo" << qsizetype(5) << "one\n## two"
                                 << qsizetype(-1) << qsizetype(-1);
    }
    void sourceEditing() {
        QFETCH(QString, language);
        QFETCH(PellumInsertAction, action);
        QFETCH(QString, before);
        QFETCH(qsizetype, caret);
        QFETCH(QString, after);
        QFETCH(qsizetype, selStart);
        QFETCH(qsizetype, selEnd);
        Pane p(language);
        p.open("A.md");
        MarkdownSourceEditor* body = p.source(before, caret);
        p.pane->_executeInsertAction(action);
        QCOMPARE(body->text(), after);
        if (selStart >= 0) {
            QCOMPARE(body->value().selectionStart(), selStart);
            QCOMPARE(body->value().selectionEnd(), selEnd);
        }
        // The editor shows the new text at once, but the note's own content may follow a little
        // later, so this comparison waits.
        QTRY_COMPARE(p.content(), after);
    }

    void slashPastTheEndIsClamped() {
        Pane p("zh");
        p.open("A.md");
        MarkdownSourceEditor* body = p.source("ab /ta", 6);
        // The match claims to run from 3 to 40 while the text has 6 characters. With its end
        // limited to 6, "/ta" is removed, "ab " remains, and the rule is added on a new line. No
        // slash match may be left over afterwards.
        p.pane->_executeInsertAction(PellumInsertAction::divider, SlashCommandMatch{3, 40, "ta"});
        QCOMPARE(body->text(), QStringLiteral("ab \n---\n"));
        QVERIFY(!body->slashMatch());
    }

    void blockEditing() {
        Pane p("zh");
        p.open("A.md");
        // The remaining steps rely on the pane opening a note in block editing; unlike the source
        // tests, nothing here switches the mode.
        QVERIFY(p.pane->_isBlockEditActive());
        // Conversions and the link reach the block editor's operations on the block being edited.
        p.pane->_executeInsertAction(PellumInsertAction::h3);
        p.pane->_executeInsertAction(PellumInsertAction::link);
        // Both actions hit the last block: "alpha" first becomes a level 3 heading, then the link
        // is added to its end. The title block stays as it was.
        QTRY_COMPARE(p.content(), QStringLiteral("# A\n\n### alpha[链接](url)"));
        p.pane->_executeInsertAction(PellumInsertAction::table);
        QTRY_VERIFY(p.content().contains(QStringLiteral("| 列 1 | 列 2 |")));
        p.pane->_executeInsertAction(PellumInsertAction::frontmatter);
        QTRY_VERIFY(p.content().startsWith(
            QStringLiteral("---\ntype: knowledge\ntags: [笔记]\nupdated: 2026-03-07\n---")));
        // The habit template brings its own header. It has to take the place of the one just
        // inserted, so the knowledge type must be gone and not merely pushed down.
        p.pane->_executeInsertAction(PellumInsertAction::habitTemplate);
        QTRY_VERIFY(p.content().startsWith(QStringLiteral("---\ntype: habit\ndate: 2026-03-07")));
        QVERIFY(!p.content().contains(QStringLiteral("type: knowledge")));
        QVERIFY(p.content().contains(QStringLiteral("## 习惯清单")));
        p.pane->blockEditorState()->focusFirstBlock();
        p.pane->_executeInsertAction(PellumInsertAction::divider);
        QTRY_VERIFY(p.content().contains(QStringLiteral("---\n")));
    }

    void typedTextLandsInTheNewBlock_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<PellumBlockType>("created");
        QTest::addColumn<bool>("nextBlock"); // the typed text goes to the paragraph after it
        using T = PellumBlockType;
        // Triggers without a trailing space need Enter to take effect. Markers such as "> "
        // convert as soon as their space is typed, so those rows send no Enter.
        QTest::newRow("fence") << "```js" << true << T::codeBlock << false;
        QTest::newRow("quote marker") << "> " << false << T::quote << false;
        QTest::newRow("to-do marker") << "[] " << false << T::todo << false;
        QTest::newRow("heading marker") << "## " << false << T::h2 << false;
        // A rule or an image offers no text to type into, so the rows for them expect the typing
        // to land in a paragraph right after the new block.
        QTest::newRow("rule") << "---" << true << T::divider << true;
        QTest::newRow("/code") << "/code" << true << T::codeBlock << false;
        QTest::newRow("/table") << "/table" << true << T::raw << false;
        QTest::newRow("/quote") << "/quote" << true << T::quote << false;
        QTest::newRow("/todo") << "/todo" << true << T::todo << false;
        QTest::newRow("/h1") << "/h1" << true << T::h1 << false;
        QTest::newRow("/divider") << "/divider" << true << T::divider << true;
        QTest::newRow("/image") << "/image" << true << T::image << true;
    }
    void typedTextLandsInTheNewBlock() {
        QFETCH(QString, trigger);
        QFETCH(bool, enter);
        QFETCH(PellumBlockType, created);
        QFETCH(bool, nextBlock);
        Pane p("en");
        p.window->activateWindow();
        // Key events are sent to the application's focus widget, and there is none until the
        // window is active.
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        p.open("A.md");
        QVERIFY(p.pane->_isBlockEditActive());
        // Prepared for every row, though only the "/image" row uses it: that command asks the
        // picker for a file, and this keeps a dialog from blocking the test.
        p.pickFile("shot.jpg", jpegBytes());
        PellumBlockEditorState* editor = p.pane->blockEditorState();
        editor->focusBlock(editor->blocks().last().id());
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return in the last block adds an empty one after it, so the new block is at the end of
        // the list. Its id is kept to recognise its field.
        const int at = int(editor->blocks().size()) - 1;
        const QString fresh = editor->blocks().at(at).id();
        // Focus may move later than the block appears. Waiting for a field whose object name ends
        // in the new id keeps the trigger from being typed into the old block.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName().endsWith(fresh));
        QTest::keyClicks(QApplication::focusWidget(), trigger);
        if (enter) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(std::any_of(editor->blocks().begin(), editor->blocks().end(),
                                [&](const PellumBlock& b) { return b.type() == created; }));
        // The person goes on typing at once, as soon as the block shows.
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
        // The focus widget is fetched again because converting a block can give it another field;
        // the one that received the trigger may no longer be in use.
        QPlainTextEdit* field = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
        QVERIFY(field->isVisible());
        QTest::keyClicks(field, "zz");
        const auto& blocks = editor->blocks();
        // The sample note and the triggers contain no "zz", so a block holding it is where the
        // typing went. If no block has it, the keys were lost and the note's content is printed.
        const auto typed = std::find_if(blocks.begin(), blocks.end(),
                                        [](const PellumBlock& b) { return b.text().contains("zz"); });
        QVERIFY2(typed != blocks.end(), qPrintable(p.content()));
        const int i = int(typed - blocks.begin());
        if (nextBlock) {
            QCOMPARE(typed->type(), PellumBlockType::paragraph);
            QVERIFY(i > 0);
            QCOMPARE(blocks[i - 1].type(), created);
        } else {
            QCOMPARE(typed->type(), created);
        }
        // The editor's own record of the focused block has to agree with the place where the keys
        // arrived.
        QCOMPARE(editor->focusedBlockId(), std::optional<QString>(typed->id()));
    }

    void completedTasks_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("withTasks");
        QTest::addColumn<QString>("expected");
        // With nothing completed, the section still gets a ticked line saying so instead of an
        // empty list.
        QTest::newRow("none, zh") << "zh" << false
                                  << "### 今日已完成待办 (2026-03-07)\n- [x] 今日暂无已完成的待办事项\n";
        QTest::newRow("tasks, en")
            << "en" << true
            << "### Today's Completed Tasks (2026-03-07)\n- [x] edited today\n- [x] due today\n";
    }
    void completedTasks() {
        QFETCH(QString, language);
        QFETCH(bool, withTasks);
        QFETCH(QString, expected);
        Pane p(language);
        if (withTasks) {
            const QDateTime lastWeek = kNow.addDays(-7);
            // Two tasks count for today: one was updated at 09:00, the other a week ago but is due
            // today at 11:00. The deleted task is left out although it was updated today, and the
            // old one has neither date on this day.
            waitForTask(p.env.c()
                            .read(todoProvider)
                            .importTodos({doneTask("edited today", kNow.addSecs(-3600)),
                                          doneTask("due today", lastWeek, kNow.addSecs(3600)),
                                          doneTask("deleted", kNow, {}, true), doneTask("old", lastWeek)}));
        }
        p.open("A.md");
        MarkdownSourceEditor* body = p.source("", 0);
        p.pane->_executeInsertAction(PellumInsertAction::completedTasks);
        QCOMPARE(body->text(), expected);
        QCOMPARE(p.messenger->current().durationMs, 2000);
        QCOMPARE(p.messenger->currentText(), language == "zh"
                                                 ? QStringLiteral("已插入今日已完成待办")
                                                 : QStringLiteral("Inserted today's completed tasks"));
    }

    void imageInSubfolderNote() {
        Pane p("zh");
        p.open("sub/N.md");
        MarkdownSourceEditor* body = p.source("note", 4);
        const QByteArray bytes = jpegBytes();
        p.pickFile("IMG_7.jpg", bytes);
        p.pane->_executeInsertAction(PellumInsertAction::image);
        // Picking and storing the image finish after the action returns, so the link is awaited.
        // The note sits one folder down, hence the "../" in front of the assets folder.
        QTRY_VERIFY(body->text().contains(QStringLiteral("![图片](../.assets/img_")));
        // The stored name is made of 12 hex digits and does not keep "IMG_7"; the extension stays.
        // The link stands apart from the text with blank lines on both sides.
        static const QRegularExpression link(
            QStringLiteral("^note\\n\\n\\n!\\[图片\\]\\(\\.\\./\\.assets/img_[0-9a-f]{12}\\.jpg\\)\\n\\n$"));
        QVERIFY2(link.match(body->text()).hasMatch(), qPrintable(body->text()));
        // The upload has started and is still running: the insertion did not wait for it.
        QCOMPARE(p.assets->uploads.size(), 1);
        QCOMPARE(p.assets->pending, 1);
        // The message contains a file size that depends on the JPEG encoder, so only the text
        // around the number is compared.
        QVERIFY(p.messenger->currentText().startsWith(QStringLiteral("已插入图片（")));
        QVERIFY(p.messenger->currentText().endsWith(QStringLiteral(" KB，已保存至 .assets）")));
        QCOMPARE(p.messenger->current().durationMs, 2000);
    }

    void imageFailuresAndCancel() {
        Pane p("zh");
        p.open("A.md");
        MarkdownSourceEditor* body = p.source("x", 1);
        p.pickFile("broken.png", "this is not a picture");
        p.pane->_executeInsertAction(PellumInsertAction::image);
        QTRY_VERIFY(p.messenger->currentText().startsWith(QStringLiteral("插入图片失败: ")));
        // A failure stays up for 4000 ms, twice as long as the success messages, and leaves the
        // body untouched.
        QCOMPARE(p.messenger->current().durationMs, 4000);
        QCOMPARE(body->text(), QStringLiteral("x"));
        // The failure message has to be gone first; otherwise the later check that nothing is
        // showing could not tell whether the next two picks were silent.
        p.messenger->hideCurrentSnackBar();
        // An empty file and a cancelled pick end silently (run to their end here).
        const AppStrings strings = p.env.c().read(stringsProvider).value();
        p.pickFile("empty.png", QByteArray());
        // A silent end leaves no text or message to poll for, so the function is awaited directly
        // instead of going through the action.
        waitForTask(markdown_insert::pickAndInsertImage(p.pane, p.env.c(), strings));
        p.env.c().read(markdown_insert::imagePickerProvider) = [](QWidget*, bool) { return QString(); };
        waitForTask(markdown_insert::pickAndInsertImage(p.pane, p.env.c(), strings));
        QVERIFY(!p.messenger->isShowing());
        QCOMPARE(body->text(), QStringLiteral("x"));
        // The service may never have been created, in which case the pointer is still null and
        // nothing can have been uploaded.
        QVERIFY(p.assets == nullptr || p.assets->uploads.isEmpty());
    }

    void dailyNoteTitlesThatCannotBeFiles() {
        Pane p("zh");
        auto& decor = p.env.c().read(markdownHomeDecorProvider);
        // A leading dot would hide the note, and every tap would make another one.
        waitForTask(decor.update(decor.state().copyWith({.dailyNoteButtonTitle = ".plan"})));
        waitForTask(openDailyNote(p.env.c()));
        waitForTask(openDailyNote(p.env.c()));
        QTRY_VERIFY(p.env.state().activeFile);
        QCOMPARE(p.env.state().activeFile->relativePath, QStringLiteral("日记/_plan-2026-03-07.md"));
        const auto diary = [&p] {
            // Hidden entries are listed as well, since a file whose name starts with a dot would
            // otherwise escape the count.
            return QDir(p.env.abs("日记")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        QCOMPARE(diary(), QStringList{"_plan-2026-03-07.md"});

        // A tab is refused rather than replaced. Both opening and archiving throw, and the folder
        // listing afterwards shows that neither left a file behind.
        waitForTask(decor.update(decor.state().copyWith({.dailyNoteButtonTitle = "a\tb"})));
        QVERIFY_THROWS_EXCEPTION(InvalidNoteNameError, waitForTask(openDailyNote(p.env.c())));
        QVERIFY_THROWS_EXCEPTION(InvalidNoteNameError,
                                 waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(true))));
        QCOMPARE(diary(), QStringList{"_plan-2026-03-07.md"});
    }

    void dailyNoteOpensOrCreates() {
        Pane p("zh");
        waitForTask(openDailyNote(p.env.c()));
        QTRY_VERIFY(p.env.state().activeFile);
        QCOMPARE(p.env.state().activeFile->relativePath, QStringLiteral("日记/Daily-2026-03-07.md"));
        // A note created this way starts with its own title as a heading and a blank line.
        QCOMPARE(p.env.get("日记/Daily-2026-03-07.md"), QByteArray("# Daily-2026-03-07\n\n"));

        // A button title with a colon finds the stored "_" name in a sub-folder.
        p.env.put("日记/2026/Work_ log-2026-03-07.md", "mine");
        // The file was put in the store directly, so the list of notes is loaded again before the
        // search by name can find it.
        waitForTask(p.env.md().loadFiles());
        auto& decor = p.env.c().read(markdownHomeDecorProvider);
        waitForTask(decor.update(decor.state().copyWith({.dailyNoteButtonTitle = "Work: log"})));
        waitForTask(openDailyNote(p.env.c()));
        QCOMPARE(p.env.state().activeFile->relativePath, QStringLiteral("日记/2026/Work_ log-2026-03-07.md"));
        QCOMPARE(p.env.md().activeContent(), QStringLiteral("mine"));
        // Archiving has to find the same note in the sub-folder. The section is added there after
        // a blank line, and no second note appears directly in the diary folder.
        waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(true)));
        QVERIFY(!p.env.exists("日记/Work_ log-2026-03-07.md"));
        QVERIFY(p.env.get("日记/2026/Work_ log-2026-03-07.md")
                    .startsWith("mine\n\n<!-- kalmo:today_archive_start -->"));
    }

    void buttonTitleDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("save, trimmed") << "  Journal " << false << std::optional<QString>("Journal");
        QTest::newRow("enter") << "日记" << true << std::optional<QString>("日记");
        // Only spaces trim down to nothing, which is stored as no title at all rather than as an
        // empty one.
        QTest::newRow("empty clears") << "   " << true << std::optional<QString>();
    }
    void buttonTitleDialog() {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(std::optional<QString>, stored);
        Pane p("zh");
        auto& decor = p.env.c().read(markdownHomeDecorProvider);
        waitForTask(decor.update(decor.state().copyWith({.dailyNoteButtonTitle = "old"})));
        // The task completes when the dialog closes, so it is kept here and awaited after the
        // field has been filled in. Awaiting it at this point would block before anyone could
        // press a button.
        auto dialogTask = showEditDailyNoteButtonDialog(p.pane, p.env.c(), decor.state());
        QDialog* dialog = nullptr;
        // The dialog may appear later, so the lookup is repeated; the assignment inside the
        // condition keeps the pointer from the attempt that succeeds.
        QTRY_VERIFY((dialog = p.window->findChild<QDialog*>("daily_note_button_dialog")));
        auto* field = dialog->findChild<QLineEdit*>("daily_note_button_title_input");
        QCOMPARE(field->text(), QStringLiteral("old"));
        QCOMPARE(field->maxLength(), 30);
        field->setText(typed);
        if (enter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>("daily_note_button_save_btn"), Qt::LeftButton);
        waitForTask(std::move(dialogTask));
        QTRY_COMPARE(decor.state().dailyNoteButtonTitle, stored);
    }

    void archiveRewritesTheDailyNote() {
        Pane p("zh");
        // At 18:00 the section heading carries the evening label seen in the expected text. The
        // task was updated at 10:00 on the same day, so it counts as done today.
        p.env.c().read(clockProvider).setFixed(QDateTime(QDate(2026, 3, 7), QTime(18, 0)));
        waitForTask(p.env.c().read(todoProvider).importTodos({doneTask("A", kNow)}));
        // The earlier section sits between "foo" and "bar" on purpose. It has to be cut out with
        // its markers, the text around it kept, and the new section written at the end of the
        // note.
        p.env.put("日记/Daily-2026-03-07.md",
                  "# Daily-2026-03-07\n\nfoo\n<!-- kalmo:today_archive_start -->\nold\n<!-- "
                  "kalmo:today_archive_end -->\nbar\n");
        waitForTask(p.env.md().loadFiles());
        waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(true)));
        const QByteArray expected =
            "# Daily-2026-03-07\n\nfoo\n\nbar\n\n<!-- kalmo:today_archive_start -->\n### 今日已完成待办 "
            "(晚间归档)\n- [x] "
            "A\n\n> 💡 **今日晚间复盘总结**：已完成「A」这 1 项任务。\n<!-- kalmo:today_archive_end -->\n";
        QCOMPARE(p.env.get("日记/Daily-2026-03-07.md"), expected);
        QCOMPARE(p.messenger->currentText(), QStringLiteral("已归档至日记「Daily-2026-03-07」并完成总结"));
        QCOMPARE(p.env.state().activeFile->relativePath, QStringLiteral("日记/Daily-2026-03-07.md"));
        // The note opens with the caret in a new paragraph under the summary, kept as a blank line.
        QTRY_COMPARE(p.env.get("日记/Daily-2026-03-07.md"), expected + "\n");
        // Opening the note adds a blank line that is saved later. That save has to be over before
        // the second run, whose result must match the first text exactly, without the extra line.
        QTRY_VERIFY(!p.env.md().hasPendingSave());
        // Twice: still one section, at the end.
        waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(true)));
        QCOMPARE(p.env.get("日记/Daily-2026-03-07.md"), expected);
    }

    // Words typed into the open daily note a moment before archiving, their save still waiting,
    // are part of what the archive rewrites.
    void archiveKeepsWhatWasJustTyped() {
        Pane p("zh");
        p.env.c().read(clockProvider).setFixed(QDateTime(QDate(2026, 3, 7), QTime(18, 0)));
        waitForTask(p.env.c().read(todoProvider).importTodos({doneTask("A", kNow)}));
        p.env.put("日记/Daily-2026-03-07.md", "# Daily-2026-03-07\n\nfoo\n");
        waitForTask(p.env.md().loadFiles());
        waitForTask(p.env.md().setActiveFile(p.env.note("日记/Daily-2026-03-07.md")));
        // No save may be waiting before the edit, so that the pending one checked below can only
        // come from the words typed here.
        QTRY_VERIFY(!p.env.md().hasPendingSave());
        p.env.md().document().edit(QStringLiteral("# Daily-2026-03-07\n\nfoo typed just now\n"));
        QVERIFY(p.env.md().hasPendingSave());
        waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(true)));
        const QByteArray text = p.env.get("日记/Daily-2026-03-07.md");
        QVERIFY2(text.startsWith("# Daily-2026-03-07\n\nfoo typed just now\n\n<!-- kalmo:today_archive_start -->"),
                 text.constData());
        // Checked again once the saves have settled: a late one must not put the older text back
        // over the archived note.
        QTRY_VERIFY(!p.env.md().hasPendingSave());
        QVERIFY(p.env.get("日记/Daily-2026-03-07.md").contains("typed just now"));
    }

    void archiveCreatesTheDailyNote() {
        Pane p("en");
        // There is neither a daily note nor a completed task here, so the note is created with its
        // title, followed by the section with its placeholder line. The diary folder keeps its
        // Chinese name in English too.
        waitForTask(archiveTodayTasksToNote(p.pane, p.env.c(), AppStrings(false)));
        const QByteArray text = p.env.get("日记/Daily-2026-03-07.md");
        QVERIFY2(
            text.startsWith(
                "# Daily-2026-03-07\n\n<!-- kalmo:today_archive_start -->\n### Completed Tasks\n- [x] No "
                "tasks completed today\n"),
            text.constData());
        QCOMPARE(p.env.state().activeFile->relativePath, QStringLiteral("日记/Daily-2026-03-07.md"));
        QCOMPARE(p.messenger->currentText(),
                 QStringLiteral("Archived to diary \"Daily-2026-03-07\" with summary"));
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TstMarkdownInsertActions)
#include "tst_markdown_insert_actions.moc"
