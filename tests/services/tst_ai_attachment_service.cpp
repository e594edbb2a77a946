// Chat attachments: picking images and documents through a fake dialog, the copies, the text of
// documents and PDFs, the stored form, data URLs and file sizes.

#include "platform/async.h"
#include "services/ai_attachment_service.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kv;
using namespace kv::test;

namespace {

/// Answers the next pick with `next` (none: cancelled) and records what it was asked.
class FakePicker : public AttachmentFilePicker {
public:
    // The answer stays set after a pick, so each later pick on the same picker gets it again until
    // a test changes it.
    std::optional<PickedFile> next;
    // Requests stand in the order they were made; dialogFilters relies on this when it reads
    // indexes 0 and 1.
    QList<Request> requests;
    QCoro::Task<std::optional<PickedFile>> pickFile(Request request) override {
        requests << request;
        // Nothing is awaited here, so the task is finished as soon as it has run. A member is
        // copied by co_return, which leaves `next` in place.
        co_return next;
    }
};

// The path is worked out on each call and not kept in a constant: before initTestCase() has
// switched on test mode it would name the user's real data directory, which init() would then
// delete.
QString attachmentDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("ai_attachments");
}

// A file that cannot be opened and an empty file both give an empty array. Comparing the result
// with content proves that the copy exists only if that content is not empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A PDF made here: one page with `text` drawn on it, or with only an image when `text` is empty.
QByteArray makePdf(const QString& text) {
    QByteArray bytes;
    {
        // The inner block ends the painter first, then the writer, then the buffer, so the PDF is
        // completely written into `bytes` before the array is returned.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so the positions and the font's pixel size
        // below can be read as points.
        writer.setResolution(72);
        QPainter painter(&writer);
        if (text.isEmpty()) {
            // No text is drawn on this path, so the page has nothing selectable and the service
            // has to fall back to its hint for scanned files.
            QImage image(200, 120, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            painter.drawImage(QPointF(20, 20), image);
        } else {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(14);
            painter.setFont(font);
            painter.drawText(QPointF(40, 60), text);
        }
    }
    return bytes;
}

} // namespace

// Data-driven Qt tests: a slot ending in _data fills a table, and the slot of the same name runs
// once per row. init() runs before each of these runs, so a row starts with a new picker and no
// copies, while the temporary source files live as long as the test object.
class TestAiAttachmentService : public QObject {
    Q_OBJECT

    std::shared_ptr<FakePicker> m_picker;
    // Writing the same name again replaces the earlier file, so rows can share names. The
    // directory is deleted together with the test object.
    QTemporaryDir m_files;

    // A failure here ends the whole run through qFatal, since QVERIFY uses a plain `return` and
    // does not fit a function with a result. The QFile closes on return, so the content is on disk
    // before the service opens the path.
    QString writeTemp(const QString& name, const QByteArray& content) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.write(content);
        return path;
    }
    // Gives the service a path and no content, so it has to read the file itself. Returns what the
    // service made of it, or nothing.
    std::optional<AIAttachment> pickDocument(const QString& name, const QByteArray& content) {
        m_picker->next = AttachmentFilePicker::PickedFile{name, writeTemp(name, content), std::nullopt};
        return waitForTask(AiAttachmentService::pickDocument(m_picker.get()));
    }

private slots:
    // Must come before the first use of attachmentDir(). From here on the standard paths point to
    // Qt's test locations, and init() can delete the directory without touching real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        // Leftover copies would break the check in pickingGivesNothing that the directory is
        // missing or empty.
        QDir(attachmentDir()).removeRecursively();
        m_picker = std::make_shared<FakePicker>();
    }
    void cleanupTestCase() { QDir(attachmentDir()).removeRecursively(); }

    // An empty `log` means the service must not log under its own tag at all; otherwise it is the
    // start of a line that has to appear. The "cancel" kind matches none of the conditions in the
    // test, so the picker's answer stays unset.
    void pickingGivesNothing_data() {
        QTest::addColumn<QString>("kind"); // what the dialog answers
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("log");
        QTest::newRow("cancelled image") << "cancel" << false << QString();
        QTest::newRow("cancelled document") << "cancel" << true << QString();
        QTest::newRow("empty document") << "empty" << true << QString();
        QTest::newRow("empty image") << "empty" << false << QString();
        QTest::newRow("no path and no content") << "nothing" << true << QString();
        QTest::newRow("unreadable document")
            << "missing" << true << "[AiAttachmentService] pickDocument error: ";
        QTest::newRow("unreadable image") << "missing" << false << "[AiAttachmentService] pickImage error: ";
        QTest::newRow("a folder") << "folder" << true << "[AiAttachmentService] pickDocument error: ";
        QTest::newRow("no dialog") << "nodialog" << true << "[AiAttachmentService] pickDocument error: ";
    }
    void pickingGivesNothing() {
        QFETCH(QString, kind);
        QFETCH(bool, document);
        QFETCH(QString, log);
        // The file exists but has no bytes. The outer braces build the optional, the inner ones
        // the PickedFile.
        if (kind == "empty") m_picker->next = {{"a.txt", writeTemp("a.txt", {}), std::nullopt}};
        if (kind == "nothing") m_picker->next = {{"a.txt", std::nullopt, std::nullopt}};
        if (kind == "missing") m_picker->next = {{"gone.txt", m_files.filePath("gone.txt"), std::nullopt}};
        // The path exists but is a directory, so it cannot be opened for reading as a file. This
        // has to end in a logged error, not in an empty attachment.
        if (kind == "folder") m_picker->next = {{"dir.txt", m_files.path(), std::nullopt}};
        AttachmentFilePicker* dialog = kind == "nodialog" ? nullptr : m_picker.get();
        // Has to exist before the call, so that what the service logs while picking is captured.
        LogCapture capture;
        const auto picked =
            waitForTask(document ? AiAttachmentService::pickDocument(dialog) : AiAttachmentService::pickImage(dialog));
        QVERIFY(!picked);
        if (log.isEmpty()) {
            QVERIFY(!capture.contains("[AiAttachmentService]"));
        } else {
            // The line must be longer than the expected start: an error logged without its reason
            // after the colon fails the test.
            QVERIFY2(
                std::any_of(capture.lines().cbegin(), capture.lines().cend(),
                            [&](const QString& l) { return l.startsWith(log) && l.size() > log.size(); }),
                qPrintable(capture.lines().join('\n')));
        }
        // A pick that gives nothing must leave no copy behind. init() removed the directory, so
        // anything in it now comes from this row.
        QVERIFY(!QDir(attachmentDir()).exists() || QDir(attachmentDir()).isEmpty());
    }

    // The picker has no answer, so both picks count as cancelled and only the recorded requests
    // matter. The second task is created after the first has ended, which fixes their indexes.
    void dialogFilters() {
        waitForTask(AiAttachmentService::pickImage(m_picker.get()));
        waitForTask(AiAttachmentService::pickDocument(m_picker.get()));
        QCOMPARE(m_picker->requests.size(), 2);
        QVERIFY(m_picker->requests[0].extensions.contains("png"));
        QVERIFY(m_picker->requests[0].extensions.contains("webp"));
        // The whole list is compared, so adding, removing or reordering a document extension needs
        // a change here as well. For images only two entries are sampled.
        QCOMPARE(m_picker->requests[1].extensions, (QStringList{"pdf", "txt", "md", "json", "csv", "yaml",
                                                                "xml", "log", "py", "js", "ts", "html"}));
    }

    void documentText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("storedAs"); // the copy's name after the id
        const QByteArray full(25000, 'a');
        QTest::newRow("exactly the cap") << "a.md" << full << QString(full) << false << ".md";
        // 25,001 bytes: the text keeps the first 25,000 characters and is marked as truncated, and
        // the copy's ending is lower-cased.
        QTest::newRow("one over the cap") << "A.TXT" << full + "b" << QString(full) << true << ".txt";
        // The emoji is one surrogate pair, so the text has 24,999 + 2 = 25,001 units. Cutting at
        // 25,000 keeps the first half of the pair, 0xD83D, which is why the expected text ends in
        // a lone surrogate.
        QTest::newRow("cap counts UTF-16 units")
            << "e.json" << QByteArray(24999, 'x') + "😀" << QString(QByteArray(24999, 'x')) + QChar(0xD83D)
            << true << ".json";
        // Each of the two invalid bytes becomes its own replacement character. The document is
        // still accepted and does not count as truncated.
        QTest::newRow("invalid UTF-8")
            << "bad.log" << QByteArray("ok \xff\xfe end") << "ok \uFFFD\uFFFD end" << false << ".log";
        // Without an extension the copy's name is the id followed by a bare dot.
        QTest::newRow("no extension") << "README" << QByteArray("读我") << "读我" << false << ".";
    }
    void documentText() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(bool, truncated);
        QFETCH(QString, storedAs);
        const auto a = pickDocument(name, content);
        QVERIFY(a);
        QCOMPARE(a->type, AIAttachmentType::document);
        QCOMPARE(a->mimeType, QStringLiteral("text/plain"));
        QCOMPARE(a->name, name);
        QCOMPARE(a->sizeBytes, content.size());
        QCOMPARE(a->extractedText, std::optional<QString>(text));
        QCOMPARE(a->isTruncated, truncated);
        // Only extractedText is cut. The size, the bytes and the copy on disk are those of the
        // full document, even in the truncated rows.
        QCOMPARE(a->bytes, std::optional<QByteArray>(content));
        QVERIFY(!QUuid::fromString(a->id).isNull());
        QCOMPARE(a->localPath, std::optional<QString>(QDir(attachmentDir()).filePath(a->id + storedAs)));
        QCOMPARE(readFile(*a->localPath), content);
    }

    void pdfText_data() {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("text");
        QTest::newRow("drawn text") << makePdf("Quarterly plan 2026") << "Quarterly plan 2026";
        QTest::newRow("only an image")
            << makePdf({}) << "[提示: 该 PDF 为纯图片扫描版或未检测到可选文字，若需识别请截图后发送图片]";
        // There is no object table to parse, so the text has to come from the raw bytes between BT
        // and ET, the form that streamScan covers in detail.
        QTest::newRow("broken file, plain stream")
            << QByteArray("%PDF-1.4\nnot an object table\nstream\nBT /F1 12 Tf (Hello) Tj ET\nendstream\n")
            << "Hello";
    }
    void pdfText() {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, text);
        // The upper-case ending must still lead to the PDF type, and the copy must end in
        // lower-case ".pdf".
        const auto a = pickDocument("Scan.PDF", pdf);
        QVERIFY(a);
        QCOMPARE(a->type, AIAttachmentType::pdf);
        QCOMPARE(a->mimeType, QStringLiteral("application/pdf"));
        QCOMPARE(a->extractedText, std::optional<QString>(text));
        QVERIFY(!a->isTruncated);
        QVERIFY(a->localPath->endsWith(".pdf"));
        QCOMPARE(readFile(*a->localPath), pdf);
    }

    void streamScan_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        // Strings followed by Tj, ' or " are joined with one space. The string in brackets before
        // TJ is not part of the expected text.
        QTest::newRow("every show operator") << QByteArray("BT (A) Tj (B)' (C)\" [(D)] TJ ET") << "A B C";
        // Each BT…ET object gives its own line. The space after "One" stays, while the end of the
        // whole text has none.
        QTest::newRow("objects on lines") << QByteArray("BT\n(One) Tj\nET\nq BT (Two) Tj ET") << "One \nTwo";
        // The blank string adds neither text nor a space. The escaped parenthesis does not end the
        // string, and its backslash stays in the result.
        QTest::newRow("blank strings skipped, escapes kept")
            << QByteArray("BT (  ) Tj (a\\(b) Tj ET") << "a\\(b";
        // No blank is needed between the string and TJ, so x is found; in "(y)xTJ" another letter
        // comes first, so y is not.
        QTest::newRow("TJ needs its own word") << QByteArray("BT (x)TJ (y)xTJ ET") << "x";
        QTest::newRow("no text objects") << QByteArray("%PDF-1.4 garbage") << "";
        // Byte 0xE9 is é in Latin-1 but would be an incomplete sequence in UTF-8, so the scan must
        // decode bytes one to one.
        QTest::newRow("Latin-1 bytes") << QByteArray("BT (caf\xe9) Tj ET") << "café";
    }
    void streamScan() {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QCOMPARE(AiAttachmentService::_fallbackPdfTextExtraction(content), text);
    }

    void images_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("handOver"); // the dialog gives the content itself
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("mime");
        QTest::newRow("upper-case PNG") << "A.PNG" << false << "png"
                                        << "image/png";
        QTest::newRow("no extension") << "photo" << true << "jpg"
                                      << "image/jpeg";
        QTest::newRow("webp") << "x.webp" << true << "webp"
                              << "image/webp";
        QTest::newRow("gif") << "x.Gif" << false << "gif"
                             << "image/gif";
        // An unlisted ending is kept for the copy while the MIME type falls back to image/jpeg, so
        // the two need not agree.
        QTest::newRow("anything else") << "x.heic" << false << "heic"
                                       << "image/jpeg";
    }
    void images() {
        QFETCH(QString, name);
        QFETCH(bool, handOver);
        QFETCH(QString, extension);
        QFETCH(QString, mime);
        // The same bytes serve all rows, although they begin like a PNG. The expected MIME types
        // differ, so the type must follow the name and not the content, and the picture is never
        // decoded.
        const QByteArray content("\x89PNG fake image bytes");
        // The picker may hand over either the content or a path; the resulting attachment has to
        // be the same for both.
        if (handOver)
            m_picker->next = AttachmentFilePicker::PickedFile{name, std::nullopt, content};
        else
            m_picker->next = AttachmentFilePicker::PickedFile{name, writeTemp(name, content), std::nullopt};
        const auto a = waitForTask(AiAttachmentService::pickImage(m_picker.get()));
        QVERIFY(a);
        QCOMPARE(a->type, AIAttachmentType::image);
        QCOMPARE(a->name, name);
        QCOMPARE(a->mimeType, mime);
        QCOMPARE(a->sizeBytes, content.size());
        QVERIFY(!a->extractedText);
        QCOMPARE(a->localPath,
                 std::optional<QString>(QDir(attachmentDir()).filePath(a->id + "." + extension)));
        QCOMPARE(readFile(*a->localPath), content);
        QCOMPARE(AiAttachmentService::buildBase64DataUrl(*a),
                 std::optional<QString>("data:" + mime + ";base64," + content.toBase64()));
    }

    void storedForm() {
        AIAttachment a;
        a.id = "i";
        a.type = AIAttachmentType::image;
        a.name = "图.png";
        a.mimeType = "image/png";
        a.sizeBytes = 3;
        a.bytes = QByteArray("abc");
        // Comparing the dump fixes the order of the keys and requires unset values to be written
        // as null. The bytes are not in the stored form.
        QCOMPARE(QString::fromStdString(a.toJson().dump()),
                 QStringLiteral(
                     "{\"id\":\"i\",\"type\":\"image\",\"name\":\"图.png\",\"mimeType\":\"image/png\","
                     "\"sizeBytes\":3,\"localPath\":null,\"extractedText\":null,\"isTruncated\":false}"));
        // What is read back has no bytes, so later use of the content depends on localPath.
        const AIAttachment back = AIAttachment::fromJson(a.toJson());
        QCOMPARE(back.name, a.name);
        QVERIFY(!back.bytes);
    }

    // A missing, unknown or non-text type falls back to document, and a missing name to "附件". A
    // size, name or flag of the wrong JSON type is refused instead; in those rows `type` and
    // `name` are only fillers.
    void reading_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("noteRef") << "{\"type\":\"noteRef\",\"name\":\"n\"}" << true
                                 << int(AIAttachmentType::noteRef) << "n";
        QTest::newRow("todoRef") << "{\"type\":\"todoRef\",\"name\":\"n\"}" << true
                                 << int(AIAttachmentType::todoRef) << "n";
        QTest::newRow("unknown type")
            << "{\"type\":\"video\",\"name\":\"n\"}" << true << int(AIAttachmentType::document) << "n";
        QTest::newRow("type not a text")
            << "{\"type\":2}" << true << int(AIAttachmentType::document) << "附件";
        QTest::newRow("nothing") << "{}" << true << int(AIAttachmentType::document) << "附件";
        QTest::newRow("size as text") << "{\"sizeBytes\":\"1\"}" << false << 0 << "";
        QTest::newRow("size as fraction") << "{\"sizeBytes\":1.5}" << false << 0 << "";
        QTest::newRow("name not a text") << "{\"name\":7}" << false << 0 << "";
        QTest::newRow("flag not a bool") << "{\"isTruncated\":\"true\"}" << false << 0 << "";
    }
    void reading() {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(int, type);
        QFETCH(QString, name);
        const Json map = Json::parse(json.toStdString());
        if (!ok) {
            QVERIFY_THROWS_EXCEPTION(JsonFormatError, AIAttachment::fromJson(map));
            return;
        }
        const AIAttachment a = AIAttachment::fromJson(map);
        QCOMPARE(int(a.type), type);
        QCOMPARE(a.name, name);
        QCOMPARE(a.id, QString());
        QCOMPARE(a.sizeBytes, 0);
        QVERIFY(!a.localPath && !a.extractedText && !a.isTruncated);
    }

    // An attachment read from JSON has no bytes, so the content comes from the file at localPath.
    // The empty MIME type becomes image/jpeg, and "xyz" (78 79 7A) encodes to "eHl6".
    void dataUrlOfAStoredAttachment() {
        const QString path = writeTemp("copy.bin", "xyz");
        AIAttachment a = AIAttachment::fromJson(
            Json{{"type", "image"}, {"mimeType", ""}, {"localPath", path.toStdString()}});
        QCOMPARE(AiAttachmentService::buildBase64DataUrl(a),
                 std::optional<QString>("data:image/jpeg;base64,eHl6"));
        QVERIFY(QFile::remove(path));
        QCOMPARE(AiAttachmentService::buildBase64DataUrl(a), std::nullopt);
        // Bytes that are present but empty must give no URL either, rather than one with nothing
        // after the comma.
        a.bytes = QByteArray();
        QCOMPARE(AiAttachmentService::buildBase64DataUrl(a), std::nullopt);
    }

    // 49,152 bytes divide evenly by 3, so a full piece encodes to 65,536 characters without
    // padding and pieces can be joined. One byte less ends in one "=", one byte more in two.
    void dataUrlOfALargePicture_data() {
        QTest::addColumn<int>("size");
        // Around the 48 KiB pieces the encoder works in, and a length that leaves padding.
        QTest::newRow("one piece less a byte") << 3 * 16 * 1024 - 1;
        QTest::newRow("exactly one piece") << 3 * 16 * 1024;
        QTest::newRow("one piece and a byte") << 3 * 16 * 1024 + 1;
        QTest::newRow("megabytes, padded") << 5 * 1024 * 1024 + 2;
    }
    void dataUrlOfALargePicture() {
        QFETCH(int, size);
        QByteArray content(size, Qt::Uninitialized);
        // Fills every byte of the uninitialized array. The i / 251 term keeps pieces from looking
        // alike: byte 0 is 0, while byte 49,152 has the value 195, so a repeated or swapped piece
        // changes the result.
        for (int i = 0; i < size; ++i)
            content[i] = char(i * 7 + i / 251);
        AIAttachment a;
        a.type = AIAttachmentType::image;
        a.mimeType = "image/png";
        a.localPath = writeTemp("large.bin", content);
        const QByteArray expected = "data:image/png;base64," + content.toBase64();
        // Both forms are held to Qt's one-step encoding, so the text and UTF-8 versions cannot
        // drift apart.
        QCOMPARE(AiAttachmentService::buildBase64DataUrlUtf8(a),
                 std::optional<std::string>(expected.toStdString()));
        QCOMPARE(AiAttachmentService::buildBase64DataUrl(a),
                 std::optional<QString>(QString::fromLatin1(expected)));
    }

    void fileSizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-5) << "0 B";
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen before rounding: 1,048,575 / 1024 is 1023.999, still KB, and shows as
        // 1024.0.
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("25 MB and a half") << qint64(26738688) << "25.5 MB";
    }
    void fileSizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(AiAttachmentService::formatFileSize(bytes), text);
    }
};

// Gives the tests a GUI application, which makePdf() needs for fonts and text drawing.
QTEST_MAIN(TestAiAttachmentService)
#include "tst_ai_attachment_service.moc"
