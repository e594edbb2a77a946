/*
 * Checks how a failed file write is turned into a sentence for the person, in Chinese or English.
 * A path and a system error number go into FileFailure::ofWrite, and personalErrorText makes the
 * sentence from the resulting failure and the chosen language. Most cases use a made-up write
 * result; one uses a real folder standing where the file should go, and one an error that is no
 * FileFailure.
 */
#include "core/app_strings.h"
#include "platform/atomic_write.h"
#include "utils/file_failure_text.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace kv;

class TestFileFailureText : public QObject {
    Q_OBJECT
private slots:
    // What the system says becomes the person's words: the data by what they call it, the true
    // reason, no path, no English in Chinese.
    void failuresInThePersonsWords_data() {
        // Ordinary files appear under their file name without the folders, while the application's
        // own data files appear under a name such as "Tasks" or "Recycle bin" in the chosen
        // language.
        QTest::addColumn<bool>("zh");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString note = QStringLiteral("/home/p/KalmoNotes/周报.md");
        QTest::newRow("read-only, zh") << true << EROFS << "/media/usb/r1.pdf"
                                       << QStringLiteral("无法保存「r1.pdf」：只读文件系统，无法写入");
        QTest::newRow("read-only, en")
            << false << EROFS << "/media/usb/r1.pdf"
            << QStringLiteral("Could not save \u201Cr1.pdf\u201D: the place is read-only");
        QTest::newRow("disk full, zh")
            << true << ENOSPC << note << QStringLiteral("无法保存「周报.md」：磁盘空间不足");
        QTest::newRow("no permission, zh")
            << true << EACCES << note << QStringLiteral("无法保存「周报.md」：没有访问这个位置的权限");
        QTest::newRow("no permission, en")
            << false << EACCES << "/w/todos.enc"
            << QStringLiteral("Could not save \u201CTasks\u201D: no permission for this place");
        // This sentence has its own shape: it names the obstacle and leaves out the "could not
        // save" that the other rows begin with.
        QTest::newRow("folder in the way, zh")
            << true << EISDIR << note << QStringLiteral("「周报.md」：同一位置已有一个同名的文件夹");
        // EIO has no wording of its own here, so it shows the general sentence about permissions
        // and disk space.
        QTest::newRow("other, zh") << true << EIO << note
                                   << QStringLiteral(
                                          "无法保存「周报.md」：无法写入文件，请检查文件权限和磁盘空间");
        QTest::newRow("recycle bin, zh") << true << ENOSPC << "/w/native_markdown_deleted_notes.enc"
                                         << QStringLiteral("无法保存「回收站」：磁盘空间不足");
        QTest::newRow("recycle bin record, en")
            << false << EIO << "/n/.kalmo_deleted_notes.json"
            << QStringLiteral("Could not save \u201CRecycle bin\u201D: the file could "
                              "not be written; check its permissions and the "
                              "free disk space");
        QTest::newRow("tasks, zh") << true << EROFS << "/w/todos.enc"
                                   << QStringLiteral("无法保存「待办」：只读文件系统，无法写入");
    }
    void failuresInThePersonsWords() {
        QFETCH(bool, zh);
        QFETCH(int, error);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        AtomicWriteResult result;
        result.error = error;
        // The reason holds the full path and English words on purpose: if any of it reached the
        // sentence, the exact comparison below would fail.
        result.reason = QStringLiteral("Cannot write %1 (create): system words").arg(path);
        const FileFailure failure = FileFailure::ofWrite(path, result);
        QCOMPARE(personalErrorText(AppStrings(zh), failure), expected);
        // A failure caught as an exception_ptr must read the same as one passed directly, so its
        // type has to survive the wrapping.
        QCOMPARE(personalErrorText(AppStrings(zh), std::make_exception_ptr(failure)), expected);
        // The system's words stay for the log.
        QVERIFY(QString::fromUtf8(failure.what()).contains(path));
    }

    void aRealFolderInTheWayIsNamedSo() {
        QTemporaryDir dir;
        // A folder takes the very name the file is to have, so the write fails by itself and the
        // error number comes from the system instead of the test.
        QVERIFY(QDir(dir.path()).mkdir("周报.md"));
        const QString path = dir.filePath("周报.md");
        const AtomicWriteResult written = writeFileAtomically(path, "text");
        QVERIFY(!written.ok());
        QCOMPARE(FileFailure::ofWrite(path, written).kind(), FileFailure::Kind::folderInTheWay);
        // Reading is judged from the path alone. A folder there is told apart from a missing file,
        // which counts as a plain read failure.
        QCOMPARE(FileFailure::readKind(path), FileFailure::Kind::folderInTheWay);
        QCOMPARE(FileFailure::readKind(dir.filePath("missing.md")), FileFailure::Kind::read);
    }

    // An error of another type has no path or kind to build a sentence from, so its own message is
    // shown unchanged.
    void otherErrorsKeepTheirMessage() {
        QCOMPARE(personalErrorText(AppStrings(true), std::runtime_error("生成导出内容失败")),
                 QStringLiteral("生成导出内容失败"));
    }
};

QTEST_GUILESS_MAIN(TestFileFailureText)
#include "tst_file_failure_text.moc"
