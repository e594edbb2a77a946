// The program's file dialogs open in the notes folder, not in the folder the program was started
// from.
#include "platform/async.h"
#include "plugins/markdown/markdown_insert_actions.h"
#include "providers/workspace_provider.h"
#include "support/test_env.h"
#include "widgets/attachment_file_dialog_picker.h"
#include "widgets/markdown_export_dialog.h"
#include "widgets/markdown_file_dialog_picker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kv;

namespace {

/// Runs `open`, which shows a modal file dialog, and answers the folder that dialog showed; the
/// dialog is cancelled once seen.
QString folderShownBy(const std::function<void()>& open) {
    QString shown;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [&shown, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                shown = QDir(dialog->directory()).absolutePath();
                dialog->reject();
                poll->stop();
            }
    });
    poll->start(10);
    open();
    delete poll;
    return shown;
}

} // namespace

class TestFileDialogFolders : public QObject {
    Q_OBJECT
    QTemporaryDir home;

private slots:
    void initTestCase() {
        QVERIFY(home.isValid());
        // Started from another folder than the notes'; the documents folder is a test one.
        QDir::setCurrent(QDir::tempPath());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(".config").toUtf8());
    }

    void dialogsOpenInTheNotesFolder_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("workspace"); // false: none set, the notes live in the documents folder
        for (const bool workspace : {true, false}) {
            const char* where = workspace ? "workspace" : "no workspace";
            QTest::addRow("import notes, %s", where) << "import" << workspace;
            QTest::addRow("chat attachment, %s", where) << "attachment" << workspace;
            QTest::addRow("export, %s", where) << "export" << workspace;
            QTest::addRow("picture in a note, %s", where) << "picture" << workspace;
        }
    }
    void dialogsOpenInTheNotesFolder() {
        QFETCH(QString, dialog);
        QFETCH(bool, workspace);
        test::TestContainer env;
        ProviderContainer& c = *env;
        QString notes = QDir(env.workspace.path()).absolutePath();
        if (!workspace) {
            c.overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>());
            notes = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                        .absoluteFilePath(QStringLiteral("KalmoNotes"));
            QVERIFY(notes.startsWith(home.path()));
            QVERIFY(QDir().mkpath(notes)); // the notes store makes it when it starts
        }
        QWidget window;
        window.show();
        const QString shown = folderShownBy([&] {
            if (dialog == QLatin1String("import"))
                (void)waitForTask(c.read(markdownFilePickerProvider).pickFiles(QStringLiteral("t"), {"md"}));
            else if (dialog == QLatin1String("attachment"))
                (void)waitForTask(
                    c.read(attachmentFilePickerProvider).pickFile({QStringLiteral("Files"), {"txt"}}));
            else if (dialog == QLatin1String("export"))
                (void)waitForTask(c.read(exportFileSaverProvider)
                                      .saveBytesToFile("x", QStringLiteral("t"), QStringLiteral("a.md")));
            else
                (void)c.read(markdown_insert::imagePickerProvider)(&window, true);
        });
        QCOMPARE(shown, notes);
    }
};

QTEST_MAIN(TestFileDialogFolders)
#include "tst_file_dialog_folders.moc"
