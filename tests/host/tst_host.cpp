#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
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

// A process environment that keeps the program's files inside `home`. The program's screen is
// large enough for its window at every scale the tests use (a window that does not fit the screen
// opens maximised instead of at its own place and size).
QProcessEnvironment isolatedEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(home);
    const QString screens = QDir(home).filePath(QStringLiteral("screens.json"));
    QFile config(screens);
    if (config.open(QIODevice::WriteOnly))
        config.write(R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96}]})");
    config.close();
    env.insert("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=") + screens);
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_DOCUMENTS_DIR", home + "/Documents");
    env.remove("KALMO_VESSA_STORAGE_PASSWORD");
    return env;
}

QString fakeModule() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/fake_module/app.so");
}

QList<QJsonObject> readRecord(const QString& path) {
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

QList<QJsonObject> eventsOf(const QList<QJsonObject>& lines, const QString& event) {
    QList<QJsonObject> found;
    for (const QJsonObject& line : lines)
        if (line.value("event").toString() == event) found.append(line);
    return found;
}

QJsonArray rect(int x, int y, int w, int h) {
    return {x, y, w, h};
}

/// A copy of the program in `root`/bin with the fake module as its "data/app.so" (unless
/// `withModule` is false), and a working folder `root`/work holding a "data/app.so" of its own.
struct ProgramFolder {
    QString program;
    QString module;
    QString work;
    QString record;
};

ProgramFolder makeProgramFolder(const QTemporaryDir& root, bool withModule) {
    ProgramFolder f;
    QDir(root.path()).mkpath("bin/data");
    QDir(root.path()).mkpath("work/data");
    f.program = root.filePath("bin/kalmo_vessa");
    f.module = root.filePath("bin/data/app.so");
    f.work = root.filePath("work");
    f.record = root.filePath("record.jsonl");
    QFile::copy(hostProgram(), f.program);
    if (withModule) QFile::copy(fakeModule(), f.module);
    QFile::copy(fakeModule(), root.filePath("work/data/app.so"));
    return f;
}

/// Runs the program of `f` from its working folder until it ends on its own.
int runProgram(const ProgramFolder& f, const QStringList& args, const QList<QPair<QString, QString>>& env,
               QByteArray* err = nullptr) {
    QProcess p;
    p.setWorkingDirectory(f.work);
    QProcessEnvironment e = isolatedEnvironment(QFileInfo(f.work).path());
    e.insert("KV_FAKE_MODULE_RECORD", f.record);
    for (const auto& [k, v] : env) e.insert(k, v);
    p.setProcessEnvironment(e);
    p.start(f.program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return -1;
    if (err) *err = p.readAllStandardError();
    return p.exitCode();
}

} // namespace

class TestHost : public QObject {
    Q_OBJECT
private slots:
    // The module beside the program is loaded, never the one of the working folder; the window
    // opens at its place and size (scaled natively), shows only once the view exists, keeps the view
    // filling it, and closing it ends the program with 0.
    void loadsTheModuleBesideTheProgramAndOpensTheWindow_data() {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("nativeWidth");
        QTest::addColumn<int>("nativeHeight");
        QTest::newRow("100 %") << "1" << 1280 << 720;
        QTest::newRow("150 %") << "1.5" << 1920 << 1080;
    }
    void loadsTheModuleBesideTheProgramAndOpensTheWindow() {
        QFETCH(QString, scale);
        QFETCH(int, nativeWidth);
        QFETCH(int, nativeHeight);
        QTemporaryDir root;
        const ProgramFolder f = makeProgramFolder(root, true);
        QByteArray err;
        const int rc = runProgram(f, {"a", "b c", QStringLiteral("中文")},
                                  {{"KV_FAKE_MODULE_CLOSE", "1"}, {"QT_SCALE_FACTOR", scale}}, &err);
        QVERIFY2(rc == 0, err.constData());
        const QList<QJsonObject> lines = readRecord(f.record);

        const QList<QJsonObject> entry = eventsOf(lines, "entry");
        QCOMPARE(entry.size(), 1);
        QCOMPARE(QFileInfo(entry[0].value("module").toString()).canonicalFilePath(),
                 QFileInfo(f.module).canonicalFilePath());
        QCOMPARE(entry[0].value("arguments").toArray(), (QJsonArray{"a", "b c", QStringLiteral("中文")}));
        QCOMPARE(entry[0].value("visibleWindows").toInt(), 0);

        const QList<QJsonObject> shown = eventsOf(lines, "shown");
        QCOMPARE(shown.size(), 1);
        QVERIFY(lines.indexOf(shown[0]) > lines.indexOf(entry[0]));
        QCOMPARE(shown[0].value("title").toString(), QStringLiteral("岚栖 (KalmoVessa)"));

        const QList<QJsonObject> window = eventsOf(lines, "window");
        QCOMPARE(window.size(), 1);
        QCOMPARE(window[0].value("title").toString(), QStringLiteral("岚栖 (KalmoVessa)"));
        // The frame stands at (10,10); the client area at 1280×720 lies inside it, past the frame's
        // edge.
        const QJsonArray geometry = window[0].value("geometry").toArray();
        QVERIFY2(geometry[0].toInt() >= 10 && geometry[0].toInt() <= 18 && geometry[1].toInt() >= 10 &&
                     geometry[1].toInt() <= 50,
                 qPrintable(QJsonDocument(geometry).toJson(QJsonDocument::Compact)));
        QCOMPARE(geometry[2].toInt(), 1280);
        QCOMPARE(geometry[3].toInt(), 720);
        QCOMPARE(window[0].value("native").toArray(), (QJsonArray{nativeWidth, nativeHeight}));
        QCOMPARE(window[0].value("children").toInt(), 1);
        QVERIFY(window[0].value("isChild").toBool());
        QCOMPARE(window[0].value("view").toArray(), rect(0, 0, 1280, 720));

        const QList<QJsonObject> resized = eventsOf(lines, "resized");
        QCOMPARE(resized.size(), 3);
        for (const QJsonObject& r : resized) QCOMPARE(r.value("view").toArray(), r.value("client").toArray());
        QCOMPARE(resized[0].value("view").toArray(), rect(0, 0, 900, 600));
    }

    // Without a module beside the program (the working folder's does not count), or with a module
    // that gives no view, the program ends with 1 and shows nothing.
    void failsWithoutAView_data() {
        QTest::addColumn<bool>("withModule");
        QTest::addColumn<bool>("moduleEntered");
        QTest::newRow("no module beside the program") << false << false;
        QTest::newRow("module without view") << true << true;
    }
    void failsWithoutAView() {
        QFETCH(bool, withModule);
        QFETCH(bool, moduleEntered);
        QTemporaryDir root;
        const ProgramFolder f = makeProgramFolder(root, withModule);
        QByteArray err;
        QCOMPARE(runProgram(f, {}, {{"KV_FAKE_MODULE_VIEW", "none"}}, &err), 1);
        QVERIFY2(err.contains("[Host] Cannot create the engine view"), "no reason given");
        const QList<QJsonObject> lines = readRecord(f.record);
        QCOMPARE(eventsOf(lines, "entry").size(), moduleEntered ? 1 : 0);
        QVERIFY(eventsOf(lines, "shown").isEmpty());
    }

    // The real module starts and keeps running; its incoming-file check finds no handler in the
    // host, logs one line and goes on.
    void startsWithModuleAndKeepsRunning() {
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(isolatedEnvironment(dir.path()));
        p.start(hostProgram(), {});
        QVERIFY(p.waitForStarted(30000));
        const QByteArray incoming = "IncomingFileService: Error checking initial file: ";
        QByteArray err;
        QDeadlineTimer deadline(60000);
        while (!err.contains(incoming) && !deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains(incoming), err.constData());
        QVERIFY2(err.contains("No implementation found for method getInitialFile on channel "
                              "com.orvendel.kalmo_vessa/incoming_file"),
                 err.constData());
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        err += p.readAllStandardError();
        QCOMPARE(err.count(incoming), 1);
        QVERIFY(!err.contains("[Host] Cannot create the engine view"));
    }

    // A preference file nested 100,000 levels deep (a valid object) once ended every start on the
    // stack: the program now sets it aside, says so, and runs past its first frame.
    void startsPastADeeplyNestedPreferenceFile() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data/KalmoVessa/KalmoVessa");
        QVERIFY(QDir().mkpath(folder));
        QFile prefs(folder + "/preferences.json");
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write("{\"has_seen_onboarding\":true,\"a\":" + QByteArray(100000, '[') +
                    QByteArray(100000, ']') + "}");
        prefs.close();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessEnvironment(isolatedEnvironment(dir.path()));
        p.start(hostProgram(), {});
        QVERIFY(p.waitForStarted(30000));
        // The incoming-file check runs after the first frame.
        const QByteArray firstFrameDone = "IncomingFileService: Error checking initial file: ";
        QByteArray err;
        QDeadlineTimer deadline(60000);
        while (!err.contains(firstFrameDone) && !deadline.hasExpired() && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains(firstFrameDone), err.constData());
        QCOMPARE(p.state(), QProcess::Running);
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(err.contains("[PreferenceStore] Unreadable preferences: nested deeper than 512 levels"),
                 err.constData());
        QCOMPARE(QDir(folder).entryList({"preferences.json.unreadable-*"}, QDir::Files).size(), 1);
    }

    // Libraries that only a rarely used feature needs (recording, PDF text, ZIP archives, the
    // cipher for encrypted files when there are none) are loaded with that feature, never by the
    // start: the first frame of an empty task list is drawn without them.
    void firstFrameLoadsNoFeatureLibrary() {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("workspace")));
        QVERIFY(QDir().mkpath(dir.filePath("data/KalmoVessa/KalmoVessa")));
        QFile prefs(dir.filePath("data/KalmoVessa/KalmoVessa/preferences.json"));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(QJsonDocument(QJsonObject{{"has_seen_onboarding", true},
                                              {"kalmo_vessa_workspace_path", dir.filePath("workspace")}})
                        .toJson());
        prefs.close();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = isolatedEnvironment(dir.path());
        env.insert("KALMO_VESSA_REPORT_ROWS_DRAWN", "1");
        // A start after the first: the storage key exists (a first start makes a random one).
        env.insert("KALMO_VESSA_STORAGE_PASSWORD", "host test");
        p.setProcessEnvironment(env);
        p.start(hostProgram(), {});
        QVERIFY(p.waitForStarted(30000));
        QByteArray err;
        QDeadlineTimer deadline(60000);
        while (!err.contains("kalmo_vessa: task rows drawn\n") && !deadline.hasExpired() &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += p.readAllStandardError();
        }
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
        const QByteArray mapped = maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
        p.terminate();
        p.waitForFinished(30000);
        QVERIFY2(err.contains("kalmo_vessa: task rows drawn\n"), err.constData());
        QVERIFY(mapped.contains("/app.so\n"));
        for (const char* library : {"/audio_recorder.so", "/libQt6Multimedia.so", "/libpulse.so", "/libsndfile.so",
                                    "/pdf_text.so", "/libpoppler", "/zip_archive.so", "/libzip.so", "/libcrypto.so"})
            QVERIFY2(!mapped.contains(library), library);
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
