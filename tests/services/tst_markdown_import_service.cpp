/*
 * Tests how picked files turn into Markdown text, first the byte decoding alone, then the path
 * from picker to imported list. Each test gets a new fake picker and sets its answer before the
 * service coroutine awaits it. The service is expected to filter by extension, read bytes the
 * picker did not supply from disk, and decode them. Later tests separate an unusable pick from a
 * cancelled one and check that a dialog error is passed on.
 */
#include "platform/async.h"
#include "services/markdown_import_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace kv;
using Picked = MarkdownFilePicker::PickedFile;

namespace {

/// Answers what the test set, or fails; remembers what it was asked.
class FakePicker : public MarkdownFilePicker {
public:
    QList<Picked> answer;
    bool failing = false;
    QString title;
    QStringList extensions;
    QCoro::Task<QList<Picked>> pickFiles(QString dialogTitle, QStringList exts) override {
        title = dialogTitle;
        extensions = exts;
        // The co_return below makes this a coroutine, so the exception is kept in the task and
        // comes out where the task is awaited, not at the call.
        if (failing) throw std::runtime_error("dialog failed");
        co_return answer;
    }
};

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

class TestMarkdownImportService : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePicker> picker;

private slots:
    void init() { picker = std::make_unique<FakePicker>(); }

    void decodeTextBytes_data() {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << QByteArray() << QString();
        // 0x41 0x00 is one full unit, A; the lone 0x42 has no second byte and must vanish without
        // an error.
        QTest::newRow("UTF-16 LE, odd byte dropped") << bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}) << "A";
        QTest::newRow("UTF-16 BE") << bytes({0xFE, 0xFF, 0x00, 0x41}) << "A";
        // 0xD83D and 0xDE00, each low byte first, join into U+1F600, which is F0 9F 98 80 in
        // UTF-8.
        QTest::newRow("UTF-16 LE surrogate pair and CR LF")
            << bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00, 0x0A, 0x00, 0x78, 0x00})
            << QString::fromUtf8("\xF0\x9F\x98\x80\nx");
        // The literal is split because a hex escape takes in all hex digits that follow, so the a
        // would become part of it.
        QTest::newRow("UTF-8 mark and line ends") << QByteArray("\xEF\xBB\xBF"
                                                                "a\r\nb\rc")
                                                  << "a\nb\nc";
        // 0xC3 opens a two-byte sequence but 0x28 cannot continue it: the first becomes U+FFFD,
        // the second stays as "(".
        QTest::newRow("malformed UTF-8") << bytes({0xC3, 0x28}) << QString::fromUtf8("\xEF\xBF\xBD(");
        QTest::newRow("plain UTF-8") << QByteArray("中文\r\n") << QString::fromUtf8("中文\n");
        QTest::newRow("only a mark") << bytes({0xFF, 0xFE}) << QString();
    }
    void decodeTextBytes() {
        QFETCH(QByteArray, in);
        QFETCH(QString, out);
        QCOMPARE(MarkdownImportService::decodeTextBytes(in), out);
    }

    void pickFiltersReadsAndDecodes() {
        QTemporaryDir dir;
        const QString local = dir.filePath("fallback.txt");
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("from disk\r\n");
        }
        // The name decides, in any letter case: photo.png and noext are skipped although they
        // carry bytes. An accepted file that cannot be read still arrives, with empty text, and
        // does not count as skipped.
        picker->answer = {
            Picked{"a.MD", {}, QByteArray("# A")},
            Picked{"photo.png", QUrl::fromLocalFile(local), QByteArray("png")},
            Picked{"fallback.txt", QUrl::fromLocalFile(local), std::nullopt},
            Picked{"gone.markdown", QUrl::fromLocalFile(dir.filePath("missing.md")), std::nullopt},
            Picked{"noext", {}, QByteArray("x")},
        };
        const auto result =
            waitForTask(MarkdownImportService::pickMarkdownOrTextFiles(*picker, "Import TXT / Markdown files"));
        QCOMPARE(picker->title, QString("Import TXT / Markdown files"));
        QCOMPARE(picker->extensions, QStringList({"md", "markdown", "txt"}));
        QVERIFY(!result.cancelled);
        QCOMPARE(result.skippedCount, 2);
        QCOMPARE(result.files, (QList<ImportedMarkdownFile>{
                                   {"a.MD", "# A"}, {"fallback.txt", "from disk\n"}, {"gone.markdown", ""}}));
    }

    void pickOnlyImagesOrCancel() {
        picker->answer = {Picked{"a.png", {}, QByteArray("1")}, Picked{"b.jpg", {}, QByteArray("2")}};
        auto result = waitForTask(MarkdownImportService::pickMarkdownOrTextFiles(*picker, "t"));
        QVERIFY(result.files.isEmpty());
        QCOMPARE(result.skippedCount, 2);
        QVERIFY(!result.cancelled);

        // Only a pick with no files at all counts as cancelled; the two images above gave no files
        // either, but were counted as skipped.
        picker->answer.clear();
        result = waitForTask(MarkdownImportService::pickMarkdownOrTextFiles(*picker, "t"));
        QVERIFY(result.cancelled);
        QCOMPARE(result.skippedCount, 0);
        QVERIFY(result.files.isEmpty());
    }

    void pickerFailureReachesTheCaller() {
        picker->failing = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 waitForTask(MarkdownImportService::pickMarkdownOrTextFiles(*picker, "t")));
    }
};

QTEST_MAIN(TestMarkdownImportService)
#include "tst_markdown_import_service.moc"
