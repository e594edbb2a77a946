// The notes export dialog's Share with the host's own share plugin: the written file is revealed
// in the file manager, and a shared text lands on the clipboard.

#include "host/plugins/native_plugins.h"
#include "platform/default_messenger.h"
#include "platform/method_channel.h"
#include "platform/scaffold_messenger.h"
#include "services/markdown_export_service.h"
#include "support/notes_store_env.h"
#include "widgets/markdown_export_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QPushButton>
#include <QTest>

using namespace kv;

namespace {

/// Stands in for the file manager and records the folders it was asked to open.
class FileManager : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Runs the export dialog against the real share plugin. The plugin is registered once on
// m_channels, and init makes that the messenger of each new notes environment. A click on Share
// therefore travels through the channel and ends in m_files or on the clipboard.
class TestShareExport : public QObject {
    Q_OBJECT

    std::unique_ptr<test::NotesStoreEnv> m_env;
    std::unique_ptr<QWidget> m_host;
    ScaffoldMessenger* m_messenger = nullptr;
    ChannelMessenger m_channels;
    QTemporaryDir m_shareBase;
    FileManager m_files;

    // Starts the sheet without waiting for its task, then polls until the dialog is visible, so
    // the test can click in it.
    QDialog* openDialog(const QString& markdown, const QString& fileName) {
        fireAndForget(showMarkdownExportSheet(m_host.get(), m_env->c(), markdown, fileName));
        QDialog* d = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which does not compile where a
        // pointer is returned; the lambda gives it a void function.
        [&] { QTRY_VERIFY((d = m_host->findChild<QDialog*>("markdown_export_dialog")) && d->isVisible()); }();
        return d;
    }

private slots:
    void initTestCase() {
        registerSharePlugin(PluginRegistrar("SharePlugin", &m_channels));
        QDesktopServices::setUrlHandler("file", &m_files, "open");
    }
    void init() {
        m_env = std::make_unique<test::NotesStoreEnv>();
        m_env->ready(0);
        m_env->c().read(defaultMessengerProvider).set(&m_channels);
        // The check for "Share failed" compares English text, so the language is fixed.
        m_env->env.prefs->setString("kalmo_vessa_language", "en");
        m_host = std::make_unique<QWidget>();
        m_host->resize(900, 800);
        m_messenger = new ScaffoldMessenger(m_host.get());
        rootScaffoldMessengerKey.attach(m_messenger);
        m_host->show();
        // Sends shared files to the temporary folder; cleanup removes this override again.
        MarkdownExportService::setShareFolderBaseForTesting(m_shareBase.path());
        // m_files lives through all tests, so a folder recorded by one would break the next one's
        // counts.
        m_files.opened.clear();
    }
    void cleanup() {
        // Closes a dialog the test left open. The short wait then runs the event loop while the
        // host and the environment still exist.
        for (QDialog* d : m_host->findChildren<QDialog*>()) d->reject();
        QTest::qWait(1);
        // The widgets go before the environment, because the dialog was opened with that
        // environment's container.
        m_host.reset();
        m_env.reset();
        MarkdownExportService::setShareFolderBaseForTesting(std::nullopt);
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void sharingANoteRevealsTheWrittenFile() {
        QDialog* d = openDialog("# Plan\nbody", "Plan.md");
        QTest::mouseClick(d->findChild<QPushButton*>("export_format_markdown"), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>("export_action_share"), Qt::LeftButton);
        // The click returns before the share has to be finished, so the result is polled.
        QTRY_COMPARE(m_files.opened.size(), 1);
        const QString folder = m_shareBase.filePath("kalmo_share");
        QCOMPARE(m_files.opened[0], QUrl::fromLocalFile(folder));
        QVERIFY(QFile::exists(folder + "/Plan.md"));
        QTRY_VERIFY(d->findChild<QPushButton*>("export_action_share")->isEnabled());
        // No failure was shown.
        QVERIFY(!m_messenger->isShowing() || !m_messenger->currentText().startsWith("Share failed"));
    }

    void sharingPlainTextCopiesIt() {
        QDialog* d = openDialog("- [ ] x", "Plan.md");
        QTest::mouseClick(d->findChild<QPushButton*>("export_format_plainText"), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>("export_action_share"), Qt::LeftButton);
        // The text has no heading, so "Plan" comes from the file name without its ".md". An empty
        // line follows, and the open task "- [ ] x" becomes "☐ x".
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Plan\n\n☐ x"));
        // Plain text goes to the clipboard only, so no folder is revealed.
        QVERIFY(m_files.opened.isEmpty());
    }
};

QTEST_MAIN(TestShareExport)
#include "tst_share_export.moc"
