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
private slots:
    void initTestCase() {
        // Started from another folder than the notes'.
        QDir::setCurrent(QDir::tempPath());
    }

    void dialogsOpenInTheNotesFolder_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("import notes") << "import";
        QTest::newRow("chat attachment") << "attachment";
        QTest::newRow("export") << "export";
        QTest::newRow("picture in a note") << "picture";
    }
    void dialogsOpenInTheNotesFolder() {
        QFETCH(QString, dialog);
        test::TestContainer env;
        ProviderContainer& c = *env;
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
        QCOMPARE(shown, QDir(env.workspace.path()).absolutePath());
    }
};

QTEST_MAIN(TestFileDialogFolders)
#include "tst_file_dialog_folders.moc"
