#include "core/app_strings.h"
#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/markdown_nav_plugin.h"
#include "plugins/markdown/markdown_workspace_plugin.h"
#include "plugins/markdown/nav/markdown_nav_dialogs.h"
#include "providers/locale_provider.h"
#include "services/markdown_import_service.h"
#include "support/accessibility_events.h"
#include "support/notes_store_env.h"
#include "widgets/accessible_roles.h"
#include "widgets/button_names_from_tips.h"
#include "widgets/enter_presses_buttons.h"
#include "widgets/markdown_file_dialog_picker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace kv;

namespace {

/// Picks what the test says, or fails as a broken dialog would.
class FakePicker : public MarkdownFilePicker {
public:
    QList<PickedFile> files;
    bool fail = false;
    bool asWindow = false; ///< shows and closes a window of its own, as a real dialog does
    QString lastTitle;
    QCoro::Task<QList<PickedFile>> pickFiles(QString dialogTitle, QStringList extensions) override {
        Q_UNUSED(extensions)
        lastTitle = dialogTitle;
        if (fail) throw std::runtime_error("the disk went away");
        if (asWindow) {
            // As the system's file dialog: a window of its own takes the keyboard, then goes.
            QDialog dialog;
            dialog.setObjectName(QStringLiteral("stand_in_file_dialog"));
            dialog.resize(300, 200);
            dialog.show();
            dialog.activateWindow();
            (void)QTest::qWaitForWindowActive(&dialog);
            dialog.close();
            QCoreApplication::processEvents();
        }
        co_return files;
    }
};

struct Fixture {
    test::NotesStoreEnv env;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* context = nullptr;
    ScaffoldMessenger* messenger = nullptr;
    FakePicker* picker = nullptr; ///< owned by the container

    explicit Fixture(const QStringList& files = {}, const QString& language = QStringLiteral("zh")) {
        for (const QString& rel : files) {
            if (rel.endsWith(QLatin1Char('/')))
                QDir().mkpath(env.abs(rel));
            else
                env.put(rel, rel.toUtf8());
        }
        auto fake = std::make_unique<FakePicker>();
        picker = fake.get();
        env.c().overrideWithValue(markdownFilePickerProvider, std::unique_ptr<MarkdownFilePicker>(std::move(fake)));
        env.c().read(localeProvider).setLocale(language);
        env.ready(0.0);
        window->resize(600, 500);
        context = new QWidget(window.get());
        messenger = new ScaffoldMessenger(window.get());
        rootScaffoldMessengerKey.attach(messenger);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    ~Fixture() { window.reset(); }
    ProviderContainer& c() { return env.c(); }
    /// The dialog with this name, once it is shown.
    QDialog* dialog(const QString& name) {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor([&] { return (d = window->findChild<QDialog*>(name)) && d->isVisible(); },
                              2000);
        if (!d) qWarning("no dialog %s", qPrintable(name));
        return d;
    }
    bool dialogOpen(const QString& name) {
        auto* d = window->findChild<QDialog*>(name);
        return d && d->isVisible();
    }
    void confirm(bool yes) {
        QDialog* d = dialog(QStringLiteral("confirm_dialog"));
        QTest::mouseClick(
            d->findChild<QPushButton*>(yes ? "confirm_dialog_confirm" : "confirm_dialog_cancel"),
            Qt::LeftButton);
    }
    QString confirmText() {
        return dialog(QStringLiteral("confirm_dialog"))->findChildren<QLabel*>().at(1)->text();
    }
    QString bar() { return messenger->currentText(); }
};

} // namespace

class TestMarkdownNavDialogs : public QObject {
    Q_OBJECT
private slots:
    void newFileTwice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zh") << "zh" << QStringList{"未命名.md", "未命名 (1).md"};
        QTest::newRow("en") << "en" << QStringList{"Untitled.md", "Untitled (1).md"};
    }
    void newFileTwice() {
        QFETCH(QString, language);
        QFETCH(QStringList, names);
        Fixture f({"Work/"}, language);
        const QString folder = f.env.abs("Work");
        for (const QString& name : names) {
            const int request = f.env.state().titleFocusRequestId;
            waitForTask(createQuickNewFile(f.c(), folder));
            QVERIFY(f.env.exists("Work/" + name));
            QCOMPARE(f.env.state().activeFile->path, f.env.abs("Work/" + name));
            QCOMPARE(f.env.state().pendingTitleFocusPath, std::optional(f.env.abs("Work/" + name)));
            QCOMPARE(f.env.state().titleFocusRequestId, request + 1);
            QCOMPARE(f.env.get("Work/" + name), QByteArray());
        }
        QVERIFY(!f.messenger->isShowing());
    }

    void newFolderWithoutFolders() {
        Fixture f;
        auto task = showNewFolderDialog(f.context, f.c());
        QDialog* d = f.dialog("markdown_new_folder_dialog");
        QVERIFY(!d->findChild<QComboBox*>("markdown_new_folder_dialog_parent"));
        auto* field = d->findChild<QLineEdit*>("markdown_new_folder_dialog_name");
        QTRY_VERIFY(field->hasFocus());
        // Blanks keep the dialog open, by the button and by Enter.
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::mouseClick(d->findChild<QPushButton*>("markdown_new_folder_dialog_confirm"), Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(d->isVisible());
        field->setText(QStringLiteral("项目")); // typed through an input method
        QTest::keyClick(field, Qt::Key_Return);
        waitForTask(std::move(task));
        QTRY_VERIFY(QFileInfo(f.env.abs("项目")).isDir());
        QTRY_VERIFY(f.env.state().expandedFolders.contains(f.env.abs("项目")));
        QVERIFY(!f.messenger->isShowing());
    }

    void newFolderParentChoice() {
        Fixture f({"Work/", "Work/Sub/", "Home/"});
        auto task = showNewFolderDialog(f.context, f.c(), f.env.abs("Work/Sub"));
        QDialog* d = f.dialog("markdown_new_folder_dialog");
        auto* parent = d->findChild<QComboBox*>("markdown_new_folder_dialog_parent");
        QVERIFY(parent);
        QStringList entries;
        for (int i = 0; i < parent->count(); ++i)
            entries << parent->itemText(i);
        QCOMPARE(entries, QStringList({"📁 根目录", "📁 Home", "📁 Work", "📁 Sub"}));
        QCOMPARE(parent->currentText(), QStringLiteral("📁 Sub"));
        // Choosing the root entry, then Enter in the field (the same as Create).
        auto* field = d->findChild<QLineEdit*>("markdown_new_folder_dialog_name");
        QTest::keyClicks(field, QStringLiteral("a:b"));
        parent->setCurrentIndex(0);
        QTest::keyClick(field, Qt::Key_Return);
        waitForTask(std::move(task));
        QTRY_VERIFY(QFileInfo(f.env.abs("a_b")).isDir());
    }

    // By keys: Tab goes from the name to the parent folder, then to the buttons, in the order they
    // stand; each stop is heard by its name, in the dialog's language.
    void newFolderTabOrder_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("en") << "en" << QStringList{"Folder Name", "Parent Folder", "Cancel", "Create", "Folder Name"};
        QTest::newRow("zh") << "zh" << QStringList{"目录名称", "所属目录", "取消", "创建", "目录名称"};
    }
    void newFolderTabOrder() {
        QFETCH(QString, language);
        QFETCH(QStringList, heard);
        ButtonNamesFromTips::ensureInstalled(); // the program's naming of drop-down lists
        Fixture f({"Work/"}, language);
        auto task = showNewFolderDialog(f.context, f.c());
        QDialog* d = f.dialog("markdown_new_folder_dialog");
        QVERIFY(d);
        auto* field = d->findChild<QLineEdit*>("markdown_new_folder_dialog_name");
        QTRY_VERIFY(field->hasFocus());
        QStringList stops;
        for (int i = 0; i < heard.size(); ++i) {
            QWidget* w = QApplication::focusWidget();
            QVERIFY(w && d->isAncestorOf(w));
            stops << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            QTest::keyClick(w, Qt::Key_Tab);
        }
        QCOMPARE(stops, heard);
        d->reject();
        waitForTask(std::move(task));
    }

    void newFolderExistingOrOddName() {
        Fixture f({"Work/", "Work/x.md"});
        auto task = showNewFolderDialog(f.context, f.c());
        QDialog* d = f.dialog("markdown_new_folder_dialog");
        QTest::keyClicks(d->findChild<QLineEdit*>("markdown_new_folder_dialog_name"), QStringLiteral("Work"));
        QTest::mouseClick(d->findChild<QPushButton*>("markdown_new_folder_dialog_confirm"), Qt::LeftButton);
        waitForTask(std::move(task));
        QTRY_VERIFY(f.env.state().expandedFolders.contains(f.env.abs("Work")));
        QVERIFY(f.env.exists("Work/x.md"));
        QCOMPARE(QDir(f.env.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Work"}));
        QVERIFY(!f.messenger->isShowing());

        auto odd = showNewFolderDialog(f.context, f.c());
        d = f.dialog("markdown_new_folder_dialog");
        QTest::keyClicks(d->findChild<QLineEdit*>("markdown_new_folder_dialog_name"),
                         QStringLiteral("\\/:*?\"<>|"));
        QTest::keyClick(d->findChild<QLineEdit*>("markdown_new_folder_dialog_name"), Qt::Key_Return);
        waitForTask(std::move(odd));
        QTRY_VERIFY(QFileInfo(f.env.abs("_________")).isDir());
    }

    // A folder made or renamed is heard once, by its name as it now is, in the person's language;
    // a rename that is refused or cancelled tells nothing of the kind.
    void madeAndRenamedFoldersAreHeard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("made, zh") << "zh" << false << "a:b" << QStringList{"已创建目录: a_b"};
        QTest::newRow("made, en") << "en" << false << "Plans" << QStringList{"Created folder: Plans"};
        QTest::newRow("renamed, zh") << "zh" << true << "办公" << QStringList{"已重命名为: 办公"};
        QTest::newRow("renamed, en") << "en" << true << "a:b" << QStringList{"Renamed to: a_b"};
        QTest::newRow("name taken") << "en" << true << "Home" << QStringList{};
        QTest::newRow("cancelled") << "en" << true << "" << QStringList{};
    }
    void madeAndRenamedFoldersAreHeard() {
        QFETCH(QString, language);
        QFETCH(bool, rename);
        QFETCH(QString, typed);
        QFETCH(QStringList, said);
        ensureAccessibleRoles();
        Fixture f({"Work/a.md", "Home/"}, language);
        test::AccessibilityEvents heard;
        const auto alerts = [&] {
            QStringList out;
            for (const auto& e : heard.events()) {
                // The failure bar of a refused name is the messenger's, tested with the rename.
                auto* w = qobject_cast<QWidget*>(e.object.data());
                if (e.type == QAccessible::ObjectShow && e.role == QAccessible::AlertMessage && w &&
                    !f.messenger->isAncestorOf(w))
                    out << e.name;
            }
            return out;
        };
        auto task =
            rename ? showRenameFolderDialog(f.context, f.c(), f.env.item("Work", FileSystemItemType::folder))
                   : showNewFolderDialog(f.context, f.c());
        const QString key = rename ? "markdown_rename_folder_dialog" : "markdown_new_folder_dialog";
        QDialog* d = f.dialog(key);
        QVERIFY(d);
        auto* field = d->findChild<QLineEdit*>(key + "_name");
        if (typed.isEmpty()) {
            QTest::keyClick(d, Qt::Key_Escape);
        } else {
            field->setText(typed);
            QTest::keyClick(field, Qt::Key_Return);
        }
        waitForTask(std::move(task));
        if (!said.isEmpty()) QTRY_COMPARE(alerts(), said);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(alerts(), said);
        // Told once: the window going out of sight and back says nothing again.
        f.window->hide();
        f.window->show();
        QCoreApplication::processEvents();
        QCOMPARE(alerts(), said);
    }

    void renameFile_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failure");
        QTest::newRow("its own name") << "a" << QStringList{"Work/a.md", "Work/b.md"} << "" << false;
        QTest::newRow("its own name + .md") << "a.md" << QStringList{"Work/a.md", "Work/b.md"} << "" << false;
        QTest::newRow("another note's name keeps both")
            << "b" << QStringList{"Work/a.md", "Work/b.md"} << "重命名失败或已存在同名文件" << false;
        QTest::newRow("a free name") << "  c  " << QStringList{"Work/c.md", "Work/b.md"} << "" << false;
        // The file system would cut the name at the NUL and write over b.md.
        const QString nul = QStringLiteral("b.md") + QChar(0);
        QTest::newRow("another note's name and a NUL keeps both")
            << nul << QStringList{"Work/a.md", "Work/b.md"}
            << AppStrings::chinese().nameHasControlCharacters(nul) << true;
    }
    void renameFile() {
        QFETCH(QString, typed);
        QFETCH(QStringList, files);
        QFETCH(QString, message);
        QFETCH(bool, failure);
        Fixture f({"Work/a.md", "Work/b.md"});
        // A bar already on screen: the rename's message waits behind it.
        SnackBar earlier;
        earlier.text = QStringLiteral("earlier");
        earlier.durationMs = 60000;
        f.messenger->showSnackBar(earlier);
        auto task = showRenameFileDialog(f.context, f.c(), f.env.note("Work/a.md"));
        QDialog* d = f.dialog("markdown_rename_file_dialog");
        auto* field = d->findChild<QLineEdit*>("markdown_rename_file_dialog_name");
        QCOMPARE(field->text(), QStringLiteral("a"));
        QCOMPARE(field->selectedText(), QStringLiteral("a"));
        field->setText(QStringLiteral("  "));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(d->isVisible()); // blank: stays open
        field->setText(typed);
        QTest::mouseClick(d->findChild<QPushButton*>("markdown_rename_file_dialog_confirm"), Qt::LeftButton);
        waitForTask(std::move(task));
        QVERIFY(!f.dialogOpen("markdown_rename_file_dialog"));
        for (const QString& file : files)
            QVERIFY2(f.env.exists(file), qPrintable(file));
        QCOMPARE(f.env.get("Work/b.md"), QByteArray("Work/b.md"));
        QCOMPARE(f.bar(), QStringLiteral("earlier"));
        if (message.isEmpty()) {
            QCOMPARE(f.messenger->queuedCount(), 0);
        } else {
            QCOMPARE(f.messenger->queuedCount(), 1);
            f.messenger->hideCurrentSnackBar();
            QTRY_COMPARE(f.bar(), message);
            QCOMPARE(f.messenger->current().durationMs, 4000);
            QCOMPARE(f.messenger->current().failure, failure);
        }
    }

    // A name too long for a file name is said in a bar while the dialog asks again with what was
    // typed: the bar lies beside the name field and the dialog's buttons, never over them, and a
    // click on the field reaches it.
    void aNameTooLongIsSaidClearOfTheFieldAskedAgain_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << "zh" << QStringLiteral("名称过长，无法用作文件名，请缩短后再试");
        QTest::newRow("en") << "en" << QStringLiteral("The name is too long for a file name; shorten it and try again");
    }
    void aNameTooLongIsSaidClearOfTheFieldAskedAgain() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        Fixture f({"Work/a.md"}, language);
        auto task = showRenameFileDialog(f.context, f.c(), f.env.note("Work/a.md"));
        QDialog* d = f.dialog("markdown_rename_file_dialog");
        QVERIFY(d);
        auto* field = d->findChild<QLineEdit*>("markdown_rename_file_dialog_name");
        const QString typed(100, QChar(0x5468)); // 300 bytes
        field->setText(typed);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.bar(), message);
        QDialog* again = nullptr;
        QTRY_VERIFY((again = f.dialog("markdown_rename_file_dialog")) && again != d);
        field = again->findChild<QLineEdit*>("markdown_rename_file_dialog_name");
        QTRY_COMPARE(field->text(), typed);
        QTRY_VERIFY(field->hasFocus());
        QCoreApplication::processEvents();
        const QRect bar(f.messenger->mapToGlobal(QPoint(0, 0)), f.messenger->size());
        const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        QVERIFY(!bar.intersects(onScreen(field)));
        for (QPushButton* button : again->findChildren<QPushButton*>())
            if (button->isVisible()) QVERIFY2(!bar.intersects(onScreen(button)), qPrintable(button->text()));
        QWidget* at = again->childAt(again->mapFromGlobal(onScreen(field).center()));
        QVERIFY(at && (at == field || field->isAncestorOf(at)));
        again->reject();
        waitForTask(std::move(task));
        QVERIFY(f.env.exists("Work/a.md"));
    }

    void renameFolder() {
        Fixture f({"Work/a.md", "Home/"}, QStringLiteral("en"));
        FileSystemItem work = f.env.item("Work", FileSystemItemType::folder);
        auto task = showRenameFolderDialog(f.context, f.c(), work);
        QDialog* d = f.dialog("markdown_rename_folder_dialog");
        auto* field = d->findChild<QLineEdit*>("markdown_rename_folder_dialog_name");
        QCOMPARE(field->selectedText(), QStringLiteral("Work"));
        field->setText(QStringLiteral("Home"));
        QTest::keyClick(field, Qt::Key_Return);
        waitForTask(std::move(task));
        QCOMPARE(f.bar(), QStringLiteral("Rename failed or name already exists"));
        QVERIFY(f.env.exists("Work/a.md"));

        auto again = showRenameFolderDialog(f.context, f.c(), work);
        d = f.dialog("markdown_rename_folder_dialog");
        d->findChild<QLineEdit*>("markdown_rename_folder_dialog_name")->setText(QStringLiteral("Office"));
        QTest::mouseClick(d->findChild<QPushButton*>("markdown_rename_folder_dialog_confirm"),
                          Qt::LeftButton);
        waitForTask(std::move(again));
        QVERIFY(f.env.exists("Office/a.md"));
        // Cancel by Escape changes nothing.
        auto cancelled =
            showRenameFolderDialog(f.context, f.c(), f.env.item("Office", FileSystemItemType::folder));
        QTest::keyClick(f.dialog("markdown_rename_folder_dialog"), Qt::Key_Escape);
        waitForTask(std::move(cancelled));
        QVERIFY(f.env.exists("Office/a.md"));
    }

    void messageOnlyWhileTheCallerExists() {
        Fixture f({"Work/a.md", "Work/b.md"});
        auto task = showRenameFileDialog(f.context, f.c(), f.env.note("Work/a.md"));
        QDialog* d = f.dialog("markdown_rename_file_dialog");
        delete f.context; // the row that asked is gone by the time the store answers
        d->findChild<QLineEdit*>("markdown_rename_file_dialog_name")->setText(QStringLiteral("b"));
        QTest::keyClick(d->findChild<QLineEdit*>("markdown_rename_file_dialog_name"), Qt::Key_Return);
        waitForTask(std::move(task));
        QVERIFY(!f.messenger->isShowing());
        QCOMPARE(f.messenger->queuedCount(), 0);
    }

    void deleteFile() {
        Fixture f({"Work/a.md"});
        f.env.put("bad.md", QByteArray("\xff\xfe\xfd not text", 13));
        // Cancel changes nothing.
        auto cancelled = confirmDeleteFile(f.context, f.c(), f.env.note("Work/a.md"));
        QCOMPARE(f.confirmText(), QStringLiteral("确定要删除此文件吗？\na.md"));
        f.confirm(false);
        waitForTask(std::move(cancelled));
        QVERIFY(f.env.exists("Work/a.md"));

        auto task = confirmDeleteFile(f.context, f.c(), f.env.note("Work/a.md"));
        f.confirm(true);
        waitForTask(std::move(task));
        QVERIFY(!f.env.exists("Work/a.md"));
        QCOMPARE(f.env.md().getDeletedNotes().value(0).title, QStringLiteral("a"));
        QVERIFY(!f.messenger->isShowing());

        // A note the store cannot read stays, and the failure shows red for 4 s.
        auto failing = confirmDeleteFile(f.context, f.c(), f.env.note("bad.md"));
        f.confirm(true);
        waitForTask(std::move(failing));
        QVERIFY(f.env.exists("bad.md"));
        QCOMPARE(f.bar(), QStringLiteral("删除文件失败: bad.md"));
        QVERIFY(f.messenger->current().failure);
        QCOMPARE(f.messenger->current().durationMs, 4000);
    }

    void deleteFolderFillsTheBin() {
        Fixture f({"Work/a.md", "Work/Sub/b.md", "keep.md"});
        auto task = confirmDeleteFolder(f.context, f.c(), f.env.item("Work", FileSystemItemType::folder));
        QCOMPARE(f.confirmText(),
                 QStringLiteral("确定要删除此目录及其包含的所有文件吗？此操作无法撤销。\n\"Work\""));
        f.confirm(true);
        waitForTask(std::move(task));
        QVERIFY(!f.env.exists("Work"));
        QStringList titles;
        for (const MarkdownNote& n : f.env.md().getDeletedNotes())
            titles << n.title;
        titles.sort();
        QCOMPARE(titles, QStringList({"a", "b"}));
        QVERIFY(f.env.exists("keep.md"));

        // The root itself is refused by the store: red 4 s message.
        FileSystemItem root = f.env.item("", FileSystemItemType::folder);
        root.path = f.env.root();
        root.name = QStringLiteral("Notes");
        auto refused = confirmDeleteFolder(f.context, f.c(), root);
        f.confirm(true);
        waitForTask(std::move(refused));
        QCOMPARE(f.bar(), QStringLiteral("删除目录失败: Notes"));
        QVERIFY(f.messenger->current().failure);
        QVERIFY(f.env.exists("keep.md"));
    }

    void deletingALinkedFolderRemovesTheLinkOnly_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("zh") << "zh" << QStringLiteral("已移除链接「outlink」，它指向的文件仍在原处");
        QTest::newRow("en")
            << "en"
            << QStringLiteral("Removed the link outlink; the files it points to are still where they were");
    }
    void deletingALinkedFolderRemovesTheLinkOnly() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        QTemporaryDir outside;
        const QByteArray photo("\xff\xd8\xff\xe0 jpeg", 9);
        QDir().mkpath(outside.filePath("sub"));
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("a.md"), QByteArray("a")},
                                          std::pair{QStringLiteral("photo.jpg"), photo},
                                          std::pair{QStringLiteral("sub/b.md"), QByteArray("b")}}) {
            QFile file(outside.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        Fixture f({"keep.md"}, language);
        QVERIFY(QFile::link(outside.path(), f.env.abs("outlink")));
        waitForTask(f.env.md().loadFiles());
        // The same question as for any folder.
        auto task = confirmDeleteFolder(f.context, f.c(), f.env.item("outlink", FileSystemItemType::folder));
        f.confirm(true);
        waitForTask(std::move(task));
        QVERIFY(!QFileInfo(f.env.abs("outlink")).isSymLink());
        QCOMPARE(f.bar(), message);
        QVERIFY(!f.messenger->current().failure);
        QVERIFY(f.env.md().getDeletedNotes().isEmpty());
        const auto bytesOf = [&](const QString& name) {
            QFile file(outside.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QCOMPARE(bytesOf("a.md"), QByteArray("a"));
        QCOMPARE(bytesOf("photo.jpg"), photo);
        QCOMPARE(bytesOf("sub/b.md"), QByteArray("b"));
    }

    void import_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("picked"); ///< names; "" = the picker was cancelled
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<QString>("message");
        QTest::newRow("two texts and a pdf")
            << "zh" << QStringList{"one.txt", "two.txt", "doc.pdf"} << "" << QStringList{"one.md", "two.md"}
            << "已导入 2 个文件（已跳过 1 个不支持的文件）";
        QTest::newRow("one file into Work") << "zh" << QStringList{"plan.markdown"} << "Work"
                                            << QStringList{"Work/plan.md"} << "已导入：plan.md（目录：Work）";
        QTest::newRow("one file into Work, English")
            << "en" << QStringList{"plan.MD"} << "Work" << QStringList{"Work/plan.md"}
            << "Imported: plan.md (in Work)";
        QTest::newRow("only unsupported files") << "zh" << QStringList{"a.pdf", "b.docx"} << ""
                                                << QStringList{} << "仅支持导入 .md、.markdown 或 .txt 文件";
        QTest::newRow("a name of dots only")
            << "zh" << QStringList{"....txt"} << "" << QStringList{"未命名.md"} << "已导入：未命名.md";
        QTest::newRow("leading dots dropped")
            << "en" << QStringList{"..hidden.txt"} << "" << QStringList{"hidden.md"} << "Imported: hidden.md";
        QTest::newRow("cancelled") << "zh" << QStringList{} << "" << QStringList{} << "";
    }
    void import() {
        QFETCH(QString, language);
        QFETCH(QStringList, picked);
        QFETCH(QString, folder);
        QFETCH(QStringList, created);
        QFETCH(QString, message);
        Fixture f({"Work/"}, language);
        for (const QString& name : picked)
            f.picker->files.append({name, {}, QByteArray("# ") + name.toUtf8()});
        SnackBar earlier;
        earlier.text = QStringLiteral("earlier");
        earlier.durationMs = 60000;
        f.messenger->showSnackBar(earlier);
        const std::optional<QString> parent =
            folder.isEmpty() ? std::nullopt : std::optional(f.env.abs(folder));
        const std::optional<QString> display = folder.isEmpty() ? std::nullopt : std::optional(folder);
        waitForTask(importMarkdownOrTextFiles(f.context, f.c(), parent, display));
        QCOMPARE(f.picker->lastTitle, language == "zh" ? QStringLiteral("导入 TXT / Markdown 文件")
                                                       : QStringLiteral("Import TXT / Markdown files"));
        for (const QString& file : created)
            QVERIFY2(f.env.exists(file), qPrintable(file));
        if (!created.isEmpty()) QCOMPARE(f.env.state().activeFile->path, f.env.abs(created.first()));
        if (message.isEmpty()) {
            QCOMPARE(f.bar(), QStringLiteral("earlier"));
        } else {
            // Import messages take the place of the bar shown.
            QCOMPARE(f.bar(), message);
            QCOMPARE(f.messenger->current().durationMs, 3000);
            QVERIFY(!f.messenger->current().failure);
        }
        QCOMPARE(f.messenger->queuedCount(), 0);
    }

    // A note opened by an import takes the keyboard, whichever control started the import.
    void importedNoteTakesTheKeyboard_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("navigator toolbar") << "markdown_nav_import_btn";
        QTest::newRow("home") << "markdown_home_import_pill";
    }
    void importedNoteTakesTheKeyboard() {
        QFETCH(QString, control);
        Fixture f({"Old.md"}, QStringLiteral("en"));
        f.picker->asWindow = true;
        f.picker->files.append({QStringLiteral("plan.md"), {}, QByteArray("# Plan\n\nfirst line")});
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        const auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&enter); });
        f.window->resize(1100, 700);
        auto* row = new QHBoxLayout(f.window.get());
        row->setContentsMargins(0, 0, 0, 0);
        QWidget* nav = MarkdownNavPlugin().build(f.c(), f.window.get());
        QWidget* pane = MarkdownWorkspacePlugin().build(f.c(), f.window.get());
        row->addWidget(nav);
        row->addWidget(pane, 1);
        nav->setFixedWidth(300);
        nav->show();
        pane->show();
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

        QAbstractButton* button = nullptr;
        QTRY_VERIFY((button = f.window->findChild<QAbstractButton*>(control)) && button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_VERIFY(f.env.state().activeFile && f.env.state().activeFile->path == f.env.abs("plan.md"));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) &&
                    pane->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(QApplication::activeWindow(), f.window.get());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), " typed");
        QTRY_VERIFY(f.env.md().activeContent().contains(QStringLiteral(" typed")));
        delete row;
    }

    void importFailure() {
        Fixture f;
        f.picker->fail = true;
        test::LogCapture log;
        waitForTask(importMarkdownOrTextFiles(f.context, f.c()));
        QVERIFY(log.contains(QStringLiteral("Error importing markdown/text files: the disk went away")));
        QCOMPARE(f.bar(), QStringLiteral("导入失败，请重试"));
        QVERIFY(f.messenger->current().failure);
        QCOMPARE(f.messenger->current().durationMs, 3000);
    }
};

QTEST_MAIN(TestMarkdownNavDialogs)
#include "tst_markdown_nav_dialogs.moc"
