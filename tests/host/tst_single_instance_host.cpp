// One running copy per workspace, checked with the real program: the first copy is the
// application module loaded in this process as the host loads it, later starts are the host
// program run as processes.
#include "engine/view_controller.h"
#include "models/todo.h"
#include "platform/preference_store.h"
#include "providers/todo_provider.h"
#include "providers/workspace_provider.h"
#include "services/secure_storage_service.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace kv;

namespace {

const QString kPassword = QStringLiteral("instance-test");

QString& homeFolder() {
    static QString home;
    return home;
}
QString workspace() {
    return homeFolder() + QStringLiteral("/workspace");
}
QString binFolder() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
}

/// Keeps every file of the program (and of the module loaded here) inside a temporary home.
void isolate(const QString& home) {
    homeFolder() = home;
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
    qputenv("KALMO_VESSA_STORAGE_PASSWORD", kPassword.toUtf8());
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

/// Titles stored in the workspace's task file.
QStringList storedTitles() {
    QStringList out;
    QFile f(workspace() + QLatin1Char('/') + TodoNotifier::kFileName);
    if (!f.open(QIODevice::ReadOnly)) return out;
    try {
        const QString text = SecureStorageService::decryptLine(f.readAll().trimmed(), kPassword);
        for (const Todo& t : Todo::decodeList(text.toStdString()))
            out << t.title;
    } catch (...) {
    }
    return out;
}

/// Types text key by key, as a keyboard does.
void typeText(QWidget* field, const QString& text) {
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

struct HostRun {
    int exitCode = -1;
    bool finished = false;
};

/// Starts the host program and waits up to `waitMs` for it to end.
HostRun runHost(QProcess& p, int waitMs) {
    p.setWorkingDirectory(homeFolder());
    p.setProgram(binFolder() + QStringLiteral("/kalmo_vessa"));
    p.start();
    HostRun r;
    if (!p.waitForStarted(10000)) return r;
    r.finished = p.waitForFinished(waitMs);
    if (r.finished) r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    return r;
}

} // namespace

class TestSingleInstanceHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QDir().mkpath(workspace());
        PreferenceStore prefs(PreferenceStore::defaultFilePath());
        prefs.setString(kWorkspacePathKey, workspace());
        prefs.setBool(QStringLiteral("has_seen_onboarding"), true);
    }

    void secondStartHandsOverAndTheFirstKeepsItsTasks() {
        auto engine = std::make_unique<ViewController>(QSize(1280, 720),
                                                       EngineProject::inFolder(binFolder() + QStringLiteral("/data")));
        QVERIFY2(engine->view(), qPrintable(engine->errorString()));
        QWidget window;
        window.resize(1280, 720);
        engine->view()->setParent(&window);
        engine->view()->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // A task added through the first copy's screen.
        QToolButton* plus = nullptr;
        QTRY_VERIFY((plus = window.findChild<QToolButton*>("todolist_add_top_button")) && plus->isVisible());
        QTest::mouseClick(plus, Qt::LeftButton);
        QWidget* field = nullptr;
        QTRY_VERIFY((field = window.findChild<QWidget*>("add_tile_top")) && field->hasFocus());
        typeText(field, QStringLiteral("第一个副本的任务"));
        QTest::keyClick(field, Qt::Key_Return);

        // Another window in front; the second start brings the first copy's window back.
        QWidget other;
        other.resize(200, 200);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        QVERIFY(!window.isActiveWindow());

        QProcess second;
        second.setArguments({QStringLiteral("--from-second-start")});
        const HostRun r = runHost(second, 2000);
        QVERIFY2(r.finished, "the second start did not end within 2 s");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!second.readAllStandardError().contains("Cannot create the engine view"),
                 "reported a failure");
        QTRY_VERIFY(window.isActiveWindow());

        // After both have ended the first copy's task is in the file.
        QTRY_VERIFY_WITH_TIMEOUT(storedTitles().contains(QStringLiteral("第一个副本的任务")), 5000);
        engine.reset();
        QCOMPARE(storedTitles(), QStringList{QStringLiteral("第一个副本的任务")});
    }

    void lockOfAKilledCopyIsTakenOver() {
        QProcess first;
        const HostRun r1 = runHost(first, 1500);
        QVERIFY2(!r1.finished, first.readAllStandardError().constData());
        QTRY_VERIFY(!QDir(homeFolder() + "/run").entryList({"*.sock"}, QDir::System).isEmpty());
        first.kill();
        QVERIFY(first.waitForFinished(5000));

        // The next start runs on (it took the lock over) ...
        QProcess next;
        const HostRun r2 = runHost(next, 1500);
        QVERIFY2(!r2.finished, next.readAllStandardError().constData());
        // ... and answers a later start, which ends with status 0.
        QProcess later;
        const HostRun r3 = runHost(later, 2000);
        QVERIFY2(r3.finished, "the later start did not end within 2 s");
        QCOMPARE(r3.exitCode, 0);
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
    }
};

int main(int argc, char** argv) {
    QTemporaryDir home;
    isolate(home.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setApplicationName("KalmoVessa");
    app.setOrganizationName("KalmoVessa");
    TestSingleInstanceHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance_host.moc"
