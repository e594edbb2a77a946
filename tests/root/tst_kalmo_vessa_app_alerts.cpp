// What the stores report about their files reaches the person as a snack bar of the root window.
#include "core/app_strings.h"
#include "platform/scaffold_messenger.h"
#include "providers/locale_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/sync_provider.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "tests/support/test_env.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QtTest>

// Records the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

using namespace kv;

class TstKalmoVessaAppAlerts : public QObject {
    Q_OBJECT
private slots:
    void workspaceOpenElsewhereSpeaksThePersonsLanguage_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("button");
        QTest::newRow("zh") << true << QString::fromUtf8("确定");
        QTest::newRow("en") << false << "OK";
    }
    void workspaceOpenElsewhereSpeaksThePersonsLanguage() {
        QFETCH(bool, zh);
        QFETCH(QString, button);
        const AppStrings strings(zh);
        const std::unique_ptr<QMessageBox> box = makeOpenElsewhereBox(strings);
        QCOMPARE(box->windowTitle(), strings.workspaceOpenElsewhereTitle());
        QCOMPARE(box->text(), strings.workspaceOpenElsewhere());
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        QCOMPARE(texts, QStringList{button});
    }

    void alertsBecomeSnackBars_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failure");
        QTest::newRow("links, zh") << "zh" << int(StorageAlert::Kind::linksNotRewritten)
                                   << "以下笔记中的图片链接未能更新，仍指向原来的位置：a.md, Sub/b.md" << true;
        QTest::newRow("links, en")
            << "en" << int(StorageAlert::Kind::linksNotRewritten)
            << "Image links in these notes could not be updated and still point to the old place: a.md, Sub/b.md"
            << true;
        // The system's words ("disk full") go to the log; the person reads the file's name and a reason
        // in their own language.
        QTest::newRow("save, en")
            << "en" << int(StorageAlert::Kind::saveFailed)
            << "Could not save \u201Ctasks\u201D: the file could not be written; check its "
               "permissions and the free disk space"
            << true;
        // The program's own files are named as the person knows the data in them.
        QTest::newRow("save, zh") << "zh" << int(StorageAlert::Kind::saveFailed)
                                  << "无法保存「待办」：无法写入文件，请检查文件权限和磁盘空间" << true;
    }
    void alertsBecomeSnackBars() {
        QFETCH(QString, language);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, failure);
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        auto& alerts = c->read(storageAlertsProvider);
        if (StorageAlert::Kind(kind) == StorageAlert::Kind::linksNotRewritten)
            alerts.reportLinksNotRewritten({QStringLiteral("a.md"), QStringLiteral("Sub/b.md")});
        else
            alerts.reportSaveFailed(QStringLiteral("todos.enc"), QStringLiteral("disk full"));
        QTRY_COMPARE(messenger->currentText(), text);
        QCOMPARE(messenger->current().failure, failure);
    }

    void aNoteCopyKeptBySyncIsNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh"
                            << "笔记在其他设备上也有修改，已采用云端版本；本机版本另存为「Plan (本地副本)」";
        QTest::newRow("en")
            << "en"
            << "Also changed on another device: the note now holds the cloud's version, and this "
               "device's version was kept as \u201CPlan (本地副本)\u201D";
    }
    void aNoteCopyKeptBySyncIsNamed() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        emit c->read(syncProvider).notesKeptAsCopies({QStringLiteral("Plan (本地副本)")});
        QTRY_COMPARE(messenger->currentText(), text);
        QVERIFY(!messenger->current().failure);
    }

    void aSetAsideFileOffersItsFolder() {
        test::TestContainer c;
        c->read(localeProvider).setLocale(QStringLiteral("en"));
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QTemporaryDir dir;
        const QString aside = dir.filePath(QStringLiteral("todos.enc.damaged-1"));
        c->read(storageAlertsProvider).reportSetAside(QStringLiteral("todos.enc"), aside);
        QTRY_VERIFY(messenger->currentText().contains(QStringLiteral("todos.enc")));
        auto* action = app.findChild<QAbstractButton*>(QStringLiteral("snack_bar_action"));
        QVERIFY(action && action->isVisible());
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }
};

QTEST_MAIN(TstKalmoVessaAppAlerts)
#include "tst_kalmo_vessa_app_alerts.moc"
