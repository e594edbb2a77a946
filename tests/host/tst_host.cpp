#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString hostProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/kalmo_vessa");
}

// A process environment that keeps the program's files inside `home`.
QProcessEnvironment isolatedEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    env.remove("KALMO_VESSA_STORAGE_PASSWORD");
    return env;
}

} // namespace

class TestHost : public QObject {
    Q_OBJECT
private slots:
    void missingModuleExitsWithCodeOne() {
        QTemporaryDir dir;
        const QString copy = dir.filePath("kalmo_vessa");
        QVERIFY(QFile::copy(hostProgram(), copy));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(isolatedEnvironment(dir.path()));
        p.start(copy, {});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(p.readAllStandardError().contains("[Host] Cannot create the engine view"),
                 "no reason given");
    }

    void startsWithModuleAndKeepsRunning() {
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(isolatedEnvironment(dir.path()));
        p.start(hostProgram(), {});
        QVERIFY(p.waitForStarted(30000));
        // The program runs until it is asked to stop; an unloadable module would end it at once.
        QVERIFY2(!p.waitForFinished(3000), p.readAllStandardError().constData());
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(!p.readAllStandardError().contains("[Host] Cannot create the engine view"));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
