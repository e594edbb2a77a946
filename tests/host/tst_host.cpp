#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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

    // The start-up benchmarks wait for these lines: the notes tree's first frame, then the text of
    // the note the program was asked to open.
    void reportsNotesTreeAndOpenedNoteFrames() {
        QTemporaryDir dir;
        const QString workspace = dir.filePath("workspace");
        QVERIFY(QDir().mkpath(workspace + "/folder"));
        QFile other(workspace + "/folder/other.md");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QFile note(workspace + "/long note.md");
        QVERIFY(note.open(QIODevice::WriteOnly));
        for (int i = 0; i < 300; ++i)
            note.write("## Heading " + QByteArray::number(i) + "\n\nSome **text** of the note.\n\n");
        note.close();
        QVERIFY(QDir().mkpath(dir.filePath("data/KalmoVessa/KalmoVessa")));
        QFile prefs(dir.filePath("data/KalmoVessa/KalmoVessa/preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(QJsonDocument(QJsonObject{
                                      {"has_seen_onboarding", true},
                                      {"kalmo_vessa_workspace_path", workspace},
                                      {"kalmo_vessa_plugin_config_v2",
                                       R"({"activeTabs":{"1":"core.markdown_workspace"}})"},
                                  })
                        .toJson());
        prefs.close();

        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = isolatedEnvironment(dir.path());
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("KALMO_VESSA_REPORT_NOTES_TREE", "1");
        env.insert("KALMO_VESSA_OPEN_NOTE", "long note.md");
        QVERIFY(QDir().mkpath(dir.filePath("runtime")));
        QFile::setPermissions(dir.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        p.setProcessEnvironment(env);
        p.start(hostProgram(), {});
        QVERIFY(p.waitForStarted(30000));
        QByteArray err;
        const QRegularExpression opened(QStringLiteral("kalmo_vessa: note text drawn (\\d+\\.\\d)\n"));
        QDeadlineTimer deadline(60000);
        while (!opened.match(QString::fromUtf8(err)).hasMatch() && !deadline.hasExpired() &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        p.terminate();
        p.waitForFinished(30000);
        err += p.readAllStandardError();
        const qsizetype tree = err.indexOf("kalmo_vessa: notes tree drawn\n");
        QVERIFY2(tree >= 0, err.constData());
        const auto match = opened.match(QString::fromUtf8(err));
        QVERIFY2(match.hasMatch(), err.constData());
        QVERIFY(match.capturedStart() > tree);
        QVERIFY(match.captured(1).toDouble() > 0);
        QVERIFY(!err.contains("kalmo_vessa: note not found"));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
