/*
 * Tests the sharing and folder-archive side of the export service against a fake platform channel
 * and note readers that work from memory. waitForTask runs each coroutine to its end, so a test
 * can look at the disk and at the recorded channel calls straight afterwards. The share folder
 * base belongs to the service and not to the fixture: init() points it at a temporary directory
 * before each test and cleanupTestCase() clears it. Built archives are read back with libzip, and
 * their entry names are compared in order.
 */
#include "platform/async.h"
#include "platform/method_channel.h"
#include "services/markdown_export_service.h"
#include "services/share_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <sys/stat.h>
#include <zip.h>

using namespace kv;
using X = MarkdownExportService;

namespace {

// One message as the fake platform side received it. Arguments that are not a map would show up
// here as an empty map.
struct Call {
    QString method;
    QVariantMap arguments;
};

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type: 0100600 becomes 0600. A failed call gives 0, which matches none of the expected
// modes.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return unsigned(st.st_mode) & 07777u;
}

// Lists the entry names in archive order. The zip source borrows the buffer (the free flag is 0),
// so the bytes must outlive the archive handle. Bytes that do not open give an empty list.
QStringList zipNames(const QByteArray& bytes) {
    QStringList names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    if (!za) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names << QString::fromUtf8(zip_get_name(za, zip_uint64_t(i), 0));
    zip_close(za);
    return names;
}

// Both parameters are taken by value because a coroutine keeps its parameters in its own frame;
// references could dangle once the caller's temporaries are gone. A path has three outcomes: it
// throws, has no text, or has text.
QCoro::Task<std::optional<QString>> readFrom(QHash<QString, QString> texts, QString path) {
    if (path.contains("broken")) throw std::runtime_error("cannot read broken.md");
    if (!texts.contains(path)) co_return std::nullopt;
    co_return texts.value(path);
}

} // namespace

class TestMarkdownExportDelivery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ChannelMessenger m_messenger;
    // Filled by the channel handler and cleared in init(), so index 0 is the first call of the
    // current test.
    QList<Call> m_calls;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
    }
    void init() {
        m_calls.clear();
        // Both removals are needed: the first clears a real folder, the second unlinks the
        // symbolic link that plantedLinkIsNotFollowed leaves at the same path.
        QDir(m_dir.filePath("kalmo_share")).removeRecursively();
        QFile::remove(m_dir.filePath("kalmo_share"));
        X::setShareFolderBaseForTesting(m_dir.path());
        m_messenger.setPlatformHandler(
            QString::fromLatin1(share_channel::kName),
            [this](const QString& method, const QVariant& args) -> QCoro::Task<QVariant> {
                m_calls << Call{method, args.toMap()};
                // This answer travels back through the service and becomes the result of
                // shareFileBytes.
                co_return QStringLiteral("success");
            });
    }
    void cleanupTestCase() { X::setShareFolderBaseForTesting(std::nullopt); }

    void shareFileLandsInAPrivateFolder() {
        const QString result =
            waitForTask(X::shareFileBytes(&m_messenger, "%PDF-1", "Plan.pdf", "application/pdf", QStringLiteral("计划")));
        QCOMPARE(result, "success");
        const QString folder = m_dir.filePath("kalmo_share");
        const QString file = folder + "/Plan.pdf";
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("%PDF-1"));
        // Owner-only modes: other accounts can neither list the folder nor read the file.
        QCOMPARE(modeOf(folder), 0700u);
        QCOMPARE(modeOf(file), 0600u);
        QCOMPARE(m_calls.size(), 1);
        QCOMPARE(m_calls[0].method, QString::fromLatin1(share_channel::kShareFiles));
        // The channel receives a path and not the bytes, with one MIME type for the one path.
        QCOMPARE(m_calls[0].arguments.value("paths").toStringList(), QStringList{file});
        QCOMPARE(m_calls[0].arguments.value("mimeTypes").toStringList(), QStringList{"application/pdf"});
        QCOMPARE(m_calls[0].arguments.value("subject").toString(), QStringLiteral("计划"));

        // A second share of the same name replaces the file.
        waitForTask(X::shareFileBytes(&m_messenger, "%PDF-2", "Plan.pdf", "application/pdf", "x"));
        // Opens the path anew, because the first QFile has already been read to its end.
        QFile again(file);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("%PDF-2"));
    }

    void plantedLinkIsNotFollowed() {
        QTemporaryDir elsewhere;
        // The link takes the place of the share folder before the service has made it.
        QVERIFY(QFile::link(elsewhere.path(), m_dir.filePath("kalmo_share")));
        bool thrown = false;
        try {
            waitForTask(X::shareFileBytes(&m_messenger, "x", "a.txt", "text/plain", "s"));
        } catch (const std::exception& e) {
            thrown = true;
            QVERIFY(QString::fromUtf8(e.what()).contains("symbolic link"));
        }
        QVERIFY(thrown);
        // The refusal has to come before any write and before the channel call, so both the link's
        // target and the call list stay empty.
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        QVERIFY(m_calls.isEmpty());
    }

    void shareTextSendsText() {
        waitForTask(X::sharePlainText(&m_messenger, "Subject", "body text"));
        QCOMPARE(m_calls.size(), 1);
        QCOMPARE(m_calls[0].method, QString::fromLatin1(share_channel::kShareText));
        QCOMPARE(m_calls[0].arguments.value("text").toString(), "body text");
        QCOMPARE(m_calls[0].arguments.value("subject").toString(), "Subject");
    }

    // A messenger with no handler and no messenger at all must end in the same exception type.
    void shareWithoutThePluginFails() {
        ChannelMessenger empty;
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, waitForTask(X::sharePlainText(&empty, "s", "t")));
        QVERIFY_THROWS_EXCEPTION(MissingPluginException, waitForTask(X::sharePlainText(nullptr, "s", "t")));
    }

    void saveWithoutADialogFails() {
        // The saver is a setting of the service, so the null stays for later tests; none of them
        // saves.
        X::setFileSaver(nullptr);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(X::saveBytesToFile("x", "t", "a.txt")));
    }

    void folderArchive_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("entries");
        // Names are relative to the chosen folder, and the slashes around it do not matter. Images
        // follow the notes.
        QTest::newRow("subfolder at the top level")
            << "/Sub/" << QStringList{"a.md", "b.md", ".assets/img_aaaaaa.png", ".assets/img_bbbbbb.png"};
        QTest::newRow("whole notes folder keeps paths")
            << ""
            << QStringList{"Sub/a.md", "Sub/b.md", "top.md", ".assets/img_aaaaaa.png",
                           ".assets/img_bbbbbb.png"};
        QTest::newRow("backslashes") << "Sub\\"
                                     << QStringList{"a.md", "b.md", ".assets/img_aaaaaa.png",
                                                    ".assets/img_bbbbbb.png"};
    }
    void folderArchive() {
        QFETCH(QString, folder);
        QFETCH(QStringList, entries);
        // The first note brings its text along; the others are read through the reader. The last
        // one shares the prefix "Sub" but lies in another folder, and the empty relative path must
        // still give "top.md".
        const QList<FolderArchiveNote> notes{
            {"/v/Sub/a.md", "Sub/a.md", QStringLiteral("![](../.assets/img_aaaaaa.png)")},
            {"/v/Sub/b.md", "Sub\\b.md", std::nullopt},
            {"/v/top.md", "", std::nullopt},
            {"/v/Subway/c.md", "Subway/c.md", std::nullopt}};
        const QHash<QString, QString> disk{
            {"/v/Sub/b.md", "![](../.assets/img_bbbbbb.png) ![](../.assets/img_aaaaaa.png)"},
            {"/v/top.md", "![](.assets/rec_cccccc.m4a)"},
            {"/v/Subway/c.md", "c"}};
        QStringList asked;
        const auto loader = [&asked](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            asked << id;
            // The recording that top.md refers to does not load, so the expected entries lack it
            // while the note itself stays.
            if (id.startsWith("rec_")) co_return std::nullopt;
            co_return id.toUtf8();
        };
        const std::optional<QString> f = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
        const auto archive = waitForTask(X::buildFolderArchive(
            notes, f, std::nullopt, false, [disk](QString p) { return readFrom(disk, p); }, loader));
        QVERIFY(archive);
        QStringList names = zipNames(archive->bytes);
        // This name is taken out of the comparison but still counts below: 4 notes for the whole
        // folder, 2 for "Sub".
        if (folder.isEmpty()) names.removeAll("Subway/c.md");
        QCOMPARE(names, entries);
        // Images are asked for in the order the notes mention them: a.md names img_aaaaaa first,
        // then b.md adds img_bbbbbb.
        QCOMPARE(asked.mid(0, 2), (QStringList{"img_aaaaaa.png", "img_bbbbbb.png"}));
        QCOMPARE(archive->noteCount, folder.isEmpty() ? 4 : 2);
        QCOMPARE(archive->displayName, "KalmoVessa-Notes");
        QCOMPARE(archive->fileName, "KalmoVessa-Notes.zip");
    }

    void folderArchiveFailuresAndEmptiness() {
        const auto reader = [](QString p) { return readFrom({}, p); };
        const auto loader = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        const QList<FolderArchiveNote> notes{{"/v/a/broken.md", "a/broken.md", std::nullopt}};
        // No note lies under "b", so there is no archive, and the reader that would throw for
        // broken.md does no harm.
        QVERIFY(!waitForTask(X::buildFolderArchive(notes, QString("b"), std::nullopt, true, reader, loader)));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            waitForTask(X::buildFolderArchive(notes, QString("a"), QString(" A "), true, reader, loader)));
        const QList<FolderArchiveNote> readable{{"/v/a/x.md", "a/x.md", std::nullopt}};
        // A name made of blanks counts as no name, so the default one is used, here in Chinese.
        const auto archive =
            waitForTask(X::buildFolderArchive(readable, QString("a"), QString("  "), true, reader, loader));
        QVERIFY(archive);
        QCOMPARE(zipNames(archive->bytes), QStringList{"x.md"}); // unreadable note: empty text
        QCOMPARE(archive->displayName, QStringLiteral("KalmoVessa笔记库"));
    }

    void folderQuestion_data() {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        // The size is divided by 1024 and shown with one decimal: 2150 / 1024 = 2.0996 gives 2.1,
        // and 22 / 1024 = 0.02 gives 0.0.
        QTest::newRow("en") << false << qint64(2150)
                            << "Ready to export 2 notes from \"Sub\" as Sub.zip (2.1 KB).";
        QTest::newRow("en, whole KB")
            << false << qint64(1024) << "Ready to export 2 notes from \"Sub\" as Sub.zip (1.0 KB).";
        QTest::newRow("zh") << true << qint64(22)
                            << QStringLiteral("已准备好将「Sub」下的 2 篇笔记打包为 Sub.zip（0.0 KB）。");
    }
    void folderQuestion() {
        QFETCH(bool, zh);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        QCOMPARE(X::folderExportQuestion(zh, "Sub", 2, "Sub.zip", size), expected);
    }
};

QTEST_GUILESS_MAIN(TestMarkdownExportDelivery)
#include "tst_markdown_export_delivery.moc"
