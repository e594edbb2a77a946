// What the stores report about their files reaches the person as a snack bar of the root window.
#include "core/app_strings.h"
#include "platform/scaffold_messenger.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "providers/storage_alerts_provider.h"
#include "providers/encrypted_store.h"
#include "providers/sync_provider.h"
#include "providers/todo_provider.h"
#include "services/secure_storage_service.h"
#include "platform/async.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"
#include "screens/ai_bottom_sheet.h"
#include "tests/support/test_env.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// Records the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through QDesktopServices::setUrlHandler(), so it has to stay a slot called
    // "open" that takes a QUrl.
    void open(const QUrl& url) { opened << url; }
};

using namespace kv;

// The tests share no fields. Each window test sets the language on its own container, builds the
// app on it, waits for the window to be exposed and then finds the snack bar messenger by type and
// the lasting notice by object name. The container is declared before the app, so the window is
// destroyed first.
class TstKalmoVessaAppAlerts : public QObject {
    Q_OBJECT
private slots:
    void workspaceOpenElsewhereSpeaksThePersonsLanguage_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("button");
        QTest::newRow("zh") << true << QString::fromUtf8("确定");
        QTest::newRow("en") << false << "OK";
    }
    // The box is built but never shown, so no modal loop can block the test.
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
        // Comparing whole lists also proves that there is exactly one button.
        QCOMPARE(texts, QStringList{button});
    }

    // Kinds and reasons travel as int columns and are cast back to their enums in the test. The
    // reason column matters only to the settingsNotSaved rows; the other calls in the switch do
    // not pass it on.
    void alertsBecomeSnackBars_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<int>("reason");
        // The two reasons lead to different sentences, so the settings rows below can tell whether
        // the reason really reaches the text.
        const int write = int(FileFailure::Kind::write);
        const int full = int(FileFailure::Kind::diskFull);
        QTest::newRow("links, zh") << "zh" << int(StorageAlert::Kind::linksNotRewritten)
                                   << "以下笔记中的图片链接未能更新，仍指向原来的位置：a.md, Sub/b.md" << true
                                   << write;
        QTest::newRow("links, en") << "en" << int(StorageAlert::Kind::linksNotRewritten)
                                   << "Image links in these notes could not be updated and still point to "
                                      "the old place: a.md, Sub/b.md"
                                   << true << write;
        // The system's words ("disk full") go to the log; the person reads the file's name and a reason
        // in their own language.
        QTest::newRow("save, en")
            << "en" << int(StorageAlert::Kind::saveFailed)
            << "Could not save \u201CTasks\u201D: the file could not be written; check its "
               "permissions and the free disk space"
            << true << write;
        // The program's own files are named as the person knows the data in them.
        QTest::newRow("save, zh") << "zh" << int(StorageAlert::Kind::saveFailed)
                                  << "无法保存「待办」：无法写入文件，请检查文件权限和磁盘空间" << true << write;
        // The preferences are the settings to the person, with the reason the failure gave.
        QTest::newRow("settings, disk full, zh") << "zh" << int(StorageAlert::Kind::settingsNotSaved)
                                                 << "无法保存设置：磁盘空间不足" << true << full;
        QTest::newRow("settings, disk full, en")
            << "en" << int(StorageAlert::Kind::settingsNotSaved)
            << "Could not save the settings: the disk is full" << true << full;
        QTest::newRow("settings, write, zh")
            << "zh" << int(StorageAlert::Kind::settingsNotSaved)
            << "无法保存设置：无法写入文件，请检查文件权限和磁盘空间" << true << write;
        // The AI configuration is named as such (the generic "data file" for every other store).
        QTest::newRow("AI configuration set aside, zh")
            << "zh" << int(StorageAlert::Kind::setAside)
            << "AI 配置文件无法读取，已另存为 ai_config_data.enc.unreadable-20261217-101010" << false
            << write;
        // Setting a file aside is told as information, so failure is false here, unlike in the
        // rows about links and saving.
        QTest::newRow("AI configuration set aside, en")
            << "en" << int(StorageAlert::Kind::setAside)
            << "The AI configuration file could not be read and was set aside as "
               "ai_config_data.enc.unreadable-20261217-101010"
            << false << write;
    }
    // Raises one alert straight on the notifier, with no real file failing, and reads what the
    // root window shows for it.
    void alertsBecomeSnackBars() {
        QFETCH(QString, language);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, failure);
        QFETCH(int, reason);
        test::TestContainer c;
        // Set before the window is built, so the window starts in the row's language.
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        auto& alerts = c->read(storageAlertsProvider);
        switch (StorageAlert::Kind(kind)) {
        case StorageAlert::Kind::linksNotRewritten:
            alerts.reportLinksNotRewritten({QStringLiteral("a.md"), QStringLiteral("Sub/b.md")});
            break;
        case StorageAlert::Kind::settingsNotSaved:
            // The raw detail is "disk full" in each settings row, even where the reason is write.
            // The row "settings, write, zh" expects the sentence about permissions, so the text
            // must come from the reason and not from this detail.
            alerts.reportSettingsNotSaved(QStringLiteral("preferences.json"), QStringLiteral("disk full"),
                                          FileFailure::Kind(reason));
            break;
        case StorageAlert::Kind::setAside:
            // A full path goes in, but the expected text holds only its last part, the file name.
            alerts.reportSetAside(QStringLiteral("ai_config_data.enc"),
                                  QDir::temp().filePath("ai_config_data.enc.unreadable-20261217-101010"));
            break;
        case StorageAlert::Kind::saveFailed:
            // No reason is passed, and the expected text is the general one about a file that
            // could not be written, again without the words "disk full".
            alerts.reportSaveFailed(QStringLiteral("todos.enc"), QStringLiteral("disk full"));
            break;
        }
        QTRY_COMPARE(messenger->currentText(), text);
        QCOMPARE(messenger->current().failure, failure);
    }

    // The conversations file is named by what it holds, whether it cannot be saved or was set aside.
    void theConversationsAreNamedAsSuch_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QString>("text");
        QTest::newRow("not saved, zh") << "zh" << false << "无法保存「AI 对话记录」：磁盘空间不足";
        QTest::newRow("not saved, en") << "en" << false << "Could not save \u201CAI conversations\u201D: The disk is full";
        QTest::newRow("set aside, zh")
            << "zh" << true
            << "AI 对话记录无法读取，已另存为 kalmo_vessa_ai_sessions_v1.json.unreadable-20261217-101010";
        QTest::newRow("set aside, en")
            << "en" << true
            << "The AI conversations could not be read and were set aside as "
               "kalmo_vessa_ai_sessions_v1.json.unreadable-20261217-101010";
    }
    // Both alerts are handed only the bare file name, so the wording "AI conversations" has to be
    // derived from that name.
    void theConversationsAreNamedAsSuch() {
        QFETCH(QString, language);
        QFETCH(bool, setAside);
        QFETCH(QString, text);
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        const QString file = QStringLiteral("kalmo_vessa_ai_sessions_v1.json");
        auto& alerts = c->read(storageAlertsProvider);
        // The suffix is appended to the original name, which gives the
        // "kalmo_vessa_ai_sessions_v1.json.unreadable-20261217-101010" that the rows expect.
        if (setAside)
            alerts.reportSetAside(file, QDir::temp().filePath(file + ".unreadable-20261217-101010"));
        else
            alerts.reportSaveFailed(file, QStringLiteral("No space left on device"), FileFailure::Kind::diskFull);
        QTRY_COMPARE(messenger->currentText(), text);
    }

    // A workspace the program may not write: adding a task says that it was not saved, in the
    // person's language, and says so above the screens for as long as the store cannot be saved.
    void aStoreThatCannotBeSavedSaysSoWhileItLasts_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("无法保存「待办」：没有访问这个位置的权限");
        QTest::newRow("en") << "en" << "Could not save \u201CTasks\u201D: no permission for this place";
    }
    // Takes the store through loaded, failing, still failing and saved again. The snack bar is
    // tied to one failure, the notice to the state of the store, and the steps below separate the
    // two.
    void aStoreThatCannotBeSavedSaysSoWhileItLasts() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        // Root writes where the folder's permissions forbid it: the test runs as nobody meanwhile.
        const uid_t user = ::geteuid();
        // Only the effective user changes. The real user stays root, which is what allows the
        // switch back.
        if (user == 0) QVERIFY(::seteuid(65534) == 0);
        // A guard, because a failed check returns from the test early and later tests would
        // otherwise go on as the other user.
        const auto back = qScopeGuard([user] {
            if (user == 0) QVERIFY(::seteuid(0) == 0);
        });
        {
            // Created after the switch, so the workspace folder belongs to the user who will
            // change its permissions. The enclosing block ends before root is restored, so the
            // folder is also removed as that user.
            test::TestContainer c;
            c->read(localeProvider).setLocale(language);
            KalmoVessaApp app(*c, true);
            app.resize(800, 600);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            auto* messenger = app.findChild<ScaffoldMessenger*>();
            auto* notice = app.findChild<QLabel*>(QStringLiteral("storage_notice"));
            QVERIFY(messenger && notice);
            auto& todos = c->read(todoProvider);
            // Loading happens while the folder is still writable, and the hidden notice below is
            // the baseline: what appears later comes from the failed save.
            waitForTask(todos.ensureLoaded());
            QVERIFY(!notice->isVisible());

            // Without write permission on the folder, files in it can be read but none can be
            // created, renamed or removed.
            QVERIFY(QFile::setPermissions(c.workspace.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Gives the permission back on an early return as well, since the temporary folder
            // cannot be emptied without it.
            auto writable = qScopeGuard([&c] {
                QFile::setPermissions(c.workspace.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
            });
            // The failure goes two ways: the caller gets a SaveError from the awaited task, and
            // the person gets the alert checked next.
            QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo(QStringLiteral("买牛奶"))));
            QTRY_COMPARE(messenger->currentText(), text);
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), text);
            // The bar goes; the notice stays while nothing can be saved.
            messenger->hideCurrentSnackBar();
            // A second failure must not clear or alter the notice, even though the bar has been
            // hidden in between.
            QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo(QStringLiteral("买面包"))));
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->text(), text);

            // Writable again: the next change is saved and the notice goes.
            writable.dismiss();
            // Done by hand instead of by the guard, because the next save has to succeed while the
            // window is still up.
            QFile::setPermissions(c.workspace.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // The successful save itself takes the notice down; nothing else here resets it.
            waitForTask(todos.addTodo(QStringLiteral("买鸡蛋")));
            QVERIFY(!notice->isVisible());
        }
    }

    // AI settings that cannot be saved: the lasting notice names them with the reason, in the
    // person's language and without a path, and the setting that was not saved is not the
    // current one; once a save goes through, the notice goes.
    void aiSettingsThatCannotBeSavedAreInTheNotice_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh" << QString::fromUtf8("无法保存「AI 设置」：没有访问这个位置的权限");
        QTest::newRow("en") << "en"
                            << "Could not save \u201CAI settings\u201D: no permission for this place";
    }
    // Same permission setup as for the tasks, but the store reports a failure through its result
    // instead of an exception, and the state has to stay at the last saved value.
    void aiSettingsThatCannotBeSavedAreInTheNotice() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        const uid_t user = ::geteuid();
        if (user == 0) QVERIFY(::seteuid(65534) == 0);
        // Declared before the container and the window, so it runs after both are gone and the
        // folder is cleaned up by the user who made it.
        const auto back = qScopeGuard([user] {
            if (user == 0) QVERIFY(::seteuid(0) == 0);
        });
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* notice = app.findChild<QLabel*>(QStringLiteral("storage_notice"));
        QVERIFY(notice);
        auto& config = c->read(aiConfigProvider);
        waitForTask(config.ensureLoaded());
        // A copy taken before the failed save, used to show that the state did not move.
        const AIConfig before = config.state();

        QVERIFY(QFile::setPermissions(c.workspace.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        auto writable = qScopeGuard([&c] {
            QFile::setPermissions(c.workspace.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // Differs from the loaded configuration only in the model name, so that one field tells
        // which version is current.
        const AIConfig wanted = before.copyWith({.modelName = QStringLiteral("unsaved-model")});
        const AIConfigSaveResult result = waitForTask(config.updateConfig(wanted));
        QVERIFY(!result.written);
        // The error may be shown to the person, so it must not carry the folder's path.
        QVERIFY(!result.error.contains(c.workspace.path()));
        QCOMPARE(config.state().modelName, before.modelName);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), text);

        writable.dismiss();
        QFile::setPermissions(c.workspace.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The very same configuration goes through now, so the earlier refusal was due to the
        // folder and not to its content.
        QVERIFY(waitForTask(config.updateConfig(wanted)).written);
        QCOMPARE(config.state().modelName, QStringLiteral("unsaved-model"));
        QVERIFY(!notice->isVisible());
    }

    // A workspace moved without its storage key: nothing can be read or saved, and the window says
    // so above the screens for as long as it lasts, not only in a bar that goes.
    void anUnusableKeyIsToldForAsLongAsItLasts() {
        // Must come before the path is asked for: outside test mode the removals below would
        // delete the storage key of the person running the test, and the data encrypted with it
        // would be unreadable.
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
        // With both files gone the program finds no key from an earlier run, only a data file made
        // with another one.
        QFile::remove(config + "/storage.key");
        QFile::remove(config + "/storage.key.check");
        QTemporaryDir moved;
        const QString tasksPath = moved.filePath("todos.enc");
        {
            // The inner block closes the file, so its bytes are on disk before they are read back.
            QFile tasks(tasksPath);
            QVERIFY(tasks.open(QIODevice::WriteOnly));
            // The content is a well-formed empty JSON list, so reading it fails because of the key
            // and not because of the data.
            tasks.write(SecureStorageService::encryptLine("[]", "the key left behind"));
        }
        const QByteArray stored = [&] {
            QFile f(tasksPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        test::TestContainer c;
        // Set before the window is built and anything reads the storage. The path is captured by
        // value, because the factory runs later, at the first read.
        c->overrideWith(secureStorageProvider,
                        [path = moved.path()](Ref&) { return std::make_unique<SecureStorageService>(path); });
        c->read(localeProvider).setLocale("zh");
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        auto* notice = app.findChild<QLabel*>(QStringLiteral("storage_notice"));
        QVERIFY(messenger && notice);
        auto& todos = c->read(todoProvider);
        waitForTask(todos.ensureLoaded());
        const QString lasting = QString::fromUtf8(
            "本机存储密钥 storage.key 无法使用：数据文件保持原样，所做的更改都不会保存");
        // Loading alone is enough to raise the notice; no save has been tried yet.
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), lasting);
        messenger->hideCurrentSnackBar();
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo(QStringLiteral("买牛奶"))));
        // The bar speaks about this one save and names the tasks, while the notice keeps its
        // broader sentence about all data files. In the permission test both show the same text.
        QTRY_COMPARE(messenger->currentText(),
                     QString::fromUtf8("无法保存「待办」：本机存储密钥 storage.key 无法使用"));
        messenger->hideCurrentSnackBar();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), lasting);
        // The notice on screen is translated on a language change, without a new alert.
        c->read(localeProvider).setLocale("en");
        QTRY_COMPARE(notice->text(), QStringLiteral("The storage key storage.key cannot be used: the data "
                                                    "files are left untouched, and no change is saved"));
        // The stored bytes must be identical: a save under the wrong key would destroy data that
        // the right key can still open.
        QFile tasks(tasksPath);
        QVERIFY(tasks.open(QIODevice::ReadOnly));
        QCOMPARE(tasks.readAll(), stored);
    }

    // The notice is never covered: the AI sheet opened over the window stands below it, and the
    // bar of a failed save raised while the sheet is open lies neither over the notice nor over the
    // sheet's field, where a click still reaches the field.
    void theNoticeStaysInSightOverTheAiSheet_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    // Uses the unusable key as a lasting cause for the notice, then lays the AI sheet and a snack
    // bar over the same window and checks by position what is really on top.
    void theNoticeStaysInSightOverTheAiSheet() {
        QFETCH(QString, language);
        QStandardPaths::setTestModeEnabled(true);
        const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
        QFile::remove(config + "/storage.key");
        QFile::remove(config + "/storage.key.check");
        QTemporaryDir moved;
        {
            QFile tasks(moved.filePath("todos.enc"));
            QVERIFY(tasks.open(QIODevice::WriteOnly));
            tasks.write(SecureStorageService::encryptLine("[]", "the key left behind"));
        }
        test::TestContainer c;
        c->overrideWith(secureStorageProvider,
                        [path = moved.path()](Ref&) { return std::make_unique<SecureStorageService>(path); });
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        // Only 520 pixels high, so notice, sheet and bar have little height to share.
        app.resize(900, 520);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        auto* notice = app.findChild<QLabel*>(QStringLiteral("storage_notice"));
        QVERIFY(messenger && notice);
        auto& todos = c->read(todoProvider);
        waitForTask(todos.ensureLoaded());
        QTRY_VERIFY(notice->isVisible());
        // Clears a bar left from loading, so that the one measured later belongs to the failed
        // save.
        messenger->hideCurrentSnackBar();
        // childAt() returns the topmost visible child at a point, so something lying over the
        // notice would be found in its place. Three points are probed: for a notice of 900 by 30
        // at the origin they are (4,4), (449,14) and (895,25). The inset of 4 keeps the probes off
        // the very edge.
        const auto inSight = [&] {
            const QRect shown(notice->mapTo(&app, QPoint(0, 0)), notice->size());
            for (const QPoint& p : {shown.topLeft() + QPoint(4, 4), shown.center(), shown.bottomRight() - QPoint(4, 4)})
                if (app.childAt(p) != notice) return false;
            return true;
        };
        // Checked before the sheet opens, so a later failure can be put down to the sheet or the
        // bar.
        QVERIFY(inSight());

        // Not awaited, because the test has to go on while the sheet is open.
        fireAndForget(showKalmoAiBottomSheet(*c, &app));
        QWidget* field = nullptr;
        // The sheet is built later on the event loop, so the field is looked up again on each try
        // and kept once found.
        QTRY_VERIFY((field = app.findChild<QWidget*>(QStringLiteral("kalmo_ai_input_field"))) && field->isVisible());
        QTRY_VERIFY(field->hasFocus());
        QTest::qWait(400); // the sheet has slid in
        QVERIFY(inSight());
        QVERIFY_THROWS_EXCEPTION(SaveError, waitForTask(todos.addTodo(QStringLiteral("买牛奶"))));
        QTRY_VERIFY(messenger->isVisible());
        // The two widgets may have different parents, so both rectangles are mapped to the
        // window's coordinates before they are compared.
        const QRect bar(messenger->mapTo(&app, QPoint(0, 0)), messenger->size());
        const QRect fieldRect(field->mapTo(&app, QPoint(0, 0)), field->size());
        QVERIFY2(!bar.intersects(fieldRect), qPrintable(QStringLiteral("bar %1,%2 %3x%4 field %5,%6 %7x%8")
                                                             .arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height())
                                                             .arg(fieldRect.x()).arg(fieldRect.y())
                                                             .arg(fieldRect.width()).arg(fieldRect.height())));
        // The topmost widget may be an inner part of the field, so a descendant counts as well; a
        // click there still reaches the field.
        QWidget* atField = app.childAt(fieldRect.center());
        QVERIFY(atField && (atField == field || field->isAncestorOf(atField)));
        QVERIFY(inSight());
    }

    // The flag picks the opening words: true says that the note was changed on another device,
    // false only that it differs from the cloud's version. The copy's name is data, so it keeps
    // its Chinese suffix in the English rows too.
    void aNoteCopyKeptBySyncIsNamed_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("changedElsewhere");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh" << true
                            << "笔记在其他设备上也有修改，已采用云端版本；本机版本另存为「Plan (本地副本)」";
        QTest::newRow("en")
            << "en" << true
            << "Also changed on another device: the note now holds the cloud's version, and this "
               "device's version was kept as \u201CPlan (本地副本)\u201D";
        // Nothing was agreed on the note before: no other device is blamed.
        QTest::newRow("zh, nothing agreed before")
            << "zh" << false << "笔记与云端版本不同，已采用云端版本；本机版本另存为「Plan (本地副本)」";
        QTest::newRow("en, nothing agreed before")
            << "en" << false
            << "Differs from the cloud's version: the note now holds the cloud's version, and this "
               "device's version was kept as \u201CPlan (本地副本)\u201D";
    }
    void aNoteCopyKeptBySyncIsNamed() {
        QFETCH(QString, language);
        QFETCH(bool, changedElsewhere);
        QFETCH(QString, text);
        test::TestContainer c;
        c->read(localeProvider).setLocale(language);
        KalmoVessaApp app(*c, true);
        app.resize(800, 600);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto* messenger = app.findChild<ScaffoldMessenger*>();
        QVERIFY(messenger);
        // Emits the notifier's signal directly, so no sync has to run. The window must already
        // exist, since a signal reaches only those connected at that moment.
        emit c->read(syncProvider).notesKeptAsCopies({QStringLiteral("Plan (本地副本)")}, changedElsewhere);
        QTRY_COMPARE(messenger->currentText(), text);
        // Both versions of the note survive, so this is told as information and not as a failure.
        QVERIFY(!messenger->current().failure);
    }

    // Follows the bar's action from the click to the address handed to the desktop.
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
        // File addresses now go to the recorder, so no file manager opens during the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // Declared after the recorder, so the handler is removed before the recorder is destroyed.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        QTemporaryDir dir;
        // The file is never created: the alert and its action work from the path alone.
        const QString aside = dir.filePath(QStringLiteral("todos.enc.damaged-1"));
        c->read(storageAlertsProvider).reportSetAside(QStringLiteral("todos.enc"), aside);
        QTRY_VERIFY(messenger->currentText().contains(QStringLiteral("todos.enc")));
        auto* action = app.findChild<QAbstractButton*>(QStringLiteral("snack_bar_action"));
        QVERIFY(action && action->isVisible());
        QTest::mouseClick(action, Qt::LeftButton);
        // The folder is opened, not the file itself, and exactly once.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT classes are declared in a .cpp file.
QTEST_MAIN(TstKalmoVessaAppAlerts)
#include "tst_kalmo_vessa_app_alerts.moc"
