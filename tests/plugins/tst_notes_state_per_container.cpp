// Two containers in one process: every piece of the notes' state that used to live in the process
// (media cache, pickers, save dialog, drag loop, share folder, PDF font, system locale, decoration
// pictures) belongs to one container, and what one container does leaves the other untouched.
#include "platform/async.h"
#include "plugins/markdown/markdown_insert_actions.h"
#include "plugins/markdown/nav/markdown_nav_widget.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/locale_provider.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/strings_provider.h"
#include "services/markdown_export_state.h"
#include "services/markdown_media_service.h"
#include "support/test_env.h"
#include "widgets/markdown_export_dialog.h"
#include "widgets/markdown_file_dialog_picker.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTest>

using namespace kv;

namespace {

// The font test needs this file on the machine and fails, rather than skips, without it.
constexpr const char* kSystemCjkFont = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// Encodes a real 8 x 6 picture, since the markdown view has to decode it. Callers call this again
// to get the value they compare with, so the result must stay the same from call to call.
QByteArray pngBytes() {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// Answers at once with an empty list. Its main use is its type, which a dynamic_cast can tell from
// the real picker.
class NoPicker : public MarkdownFilePicker {
public:
    QCoro::Task<QList<PickedFile>> pickFiles(QString, QStringList) override { co_return {}; }
};

// Returns no path and writes nothing; like the picker above, it is recognised by its type.
class NoSaver : public ExportFileSaver {
public:
    QCoro::Task<std::optional<QString>> saveBytesToFile(QByteArray, QString, QString) override {
        co_return std::nullopt;
    }
};

} // namespace

class TstNotesStatePerContainer : public QObject {
    Q_OBJECT

    test::TestContainer a;
    // Both containers live as long as the test object and are not reset between test functions, so
    // whatever one function stores or sets is still there in the next. Tests that install fakes or
    // a locale source create containers of their own instead.
    test::TestContainer b;

private slots:
    // The asset is written through a only. Its service must then return the bytes, b's must return
    // nothing, and a view over each container must show the same difference.
    void aStoredAssetIsCachedOnlyWhereItWasStored() {
        const QString id = QStringLiteral("img_0a1b2c3d4e5f.png");
        waitForTask(a->read(markdownMediaServiceProvider).writeRawAssetBytes(id, pngBytes(), std::nullopt));
        // Without a notes root only the memory cache can answer.
        QCOMPARE(waitForTask(a->read(markdownMediaServiceProvider).readAssetBytes(id, std::nullopt)),
                 std::optional<QByteArray>(pngBytes()));
        QCOMPARE(waitForTask(b->read(markdownMediaServiceProvider).readAssetBytes(id, std::nullopt)), std::nullopt);

        // A markdown view loads the picture through its own container's service.
        const auto imageIn = [&](ProviderContainer& container) {
            // The view has no parent, so the returned pointer is its sole owner. It has to stay in
            // scope while the image widgets found inside it are used.
            KalmoMarkdownView::Params params;
            params.content = "![](.assets/" + id + ")";
            params.container = &container;
            auto* view = new KalmoMarkdownView(params);
            view->resize(400, 300);
            view->show();
            return std::unique_ptr<KalmoMarkdownView>(view);
        };
        const auto inA = imageIn(*a);
        const auto inB = imageIn(*b);
        auto* pictureA = inA->findChild<KalmoMarkdownImage*>();
        auto* pictureB = inB->findChild<KalmoMarkdownImage*>();
        // The image widgets exist as soon as the view is shown, but their state can change later,
        // which is why the states below are polled.
        QVERIFY(pictureA && pictureB);
        QTRY_COMPARE(pictureA->state(), KalmoMarkdownImage::State::picture);
        QTRY_COMPARE(pictureB->state(), KalmoMarkdownImage::State::broken);
        // The label is the bare id, without the .assets/ prefix that the link in the content
        // carries.
        QCOMPARE(pictureB->brokenLabel(), id);
    }

    // Both containers are alive at the same time, so different addresses can only mean two
    // separate clients.
    void eachContainerFetchesWebPicturesWithItsOwnClient() {
        QVERIFY(&a->read(markdownWebImageClientProvider) != &b->read(markdownWebImageClientProvider));
    }

    void pickersSaversAndDragLoopsAreOverriddenPerContainer() {
        test::TestContainer faked;
        faked->overrideWithValue(markdownFilePickerProvider, std::unique_ptr<MarkdownFilePicker>(new NoPicker));
        faked->overrideWithValue(exportFileSaverProvider, std::unique_ptr<ExportFileSaver>(new NoSaver));
        // read() gives a reference to the stored function here, so assigning to it replaces the
        // picker for this container alone.
        faked->read(markdown_insert::imagePickerProvider) = [](QWidget*, bool) { return QStringLiteral("x.png"); };
        bool dragged = false;
        faked->read(markdownNavDragRunnerProvider) = [&](QDrag*) { dragged = true; };

        QVERIFY(dynamic_cast<NoPicker*>(&faked->read(markdownFilePickerProvider)));
        QVERIFY(dynamic_cast<NoSaver*>(&faked->read(exportFileSaverProvider)));
        QCOMPARE(faked->read(markdown_insert::imagePickerProvider)(nullptr, false), QStringLiteral("x.png"));
        // The fake ignores its QDrag, so a null pointer is enough to show that the stored runner
        // is the one called.
        faked->read(markdownNavDragRunnerProvider)(nullptr);
        QVERIFY(dragged);

        // The other container still has the real dialogs and the platform's drag loop.
        QVERIFY(dynamic_cast<MarkdownFileDialogPicker*>(&a->read(markdownFilePickerProvider)));
        // Only the fake's type is ruled out here, because the type of the real saver is not named
        // in this test.
        QVERIFY(!dynamic_cast<NoSaver*>(&a->read(exportFileSaverProvider)));
        // The real picker (the dialog, opened in the notes folder), not the other container's fake.
        const auto& picker = a->read(markdown_insert::imagePickerProvider);
        // An empty function reports void as its target type and would pass the next check too, so
        // it is ruled out first. Every lambda has a type of its own, which is what lets
        // target_type() tell the two pickers apart.
        QVERIFY(bool(picker));
        QVERIFY(picker.target_type() != faked->read(markdown_insert::imagePickerProvider).target_type());
        QVERIFY(bool(a->read(markdownNavDragRunnerProvider)));
    }

    // With a base of /tmp/x the share folder is /tmp/x/kalmo_share. The base in b must still be
    // unset, not merely different. The setting remains in a after the temporary folder is deleted
    // at the end of this function, so another test that needs the share folder must set its own
    // base.
    void shareFolderIsChosenPerContainer() {
        QTemporaryDir base;
        a->read(shareFolderBaseProvider).path = base.path();
        QCOMPARE(MarkdownExportService::shareFolderPath(a->read(shareFolderBaseProvider)),
                 base.filePath(QStringLiteral("kalmo_share")));
        QCOMPARE(b->read(shareFolderBaseProvider).path, std::nullopt);
    }

    // Only a is given a candidate path; b gets default sources, with which the load finds no font.
    void theFontFoundStaysWithItsContainer() {
        PdfFontSources systemFont;
        systemFont.systemCandidates = {QString::fromLatin1(kSystemCjkFont)};
        a->read(pdfFontCacheProvider).setSources(systemFont);
        b->read(pdfFontCacheProvider).setSources(PdfFontSources{});
        const auto found = waitForTask(MarkdownExportService::loadCjkTrueTypeFontBytes(a->read(pdfFontCacheProvider)));
        QVERIFY2(found, "the Debian CJK TrueType font is missing");
        QVERIFY(a->read(pdfFontCacheProvider).bytes());
        // This must come before b loads anything: it shows that a's load left b's cache empty. The
        // load after it shows that b's own search does not pick up a's font either.
        QVERIFY(!b->read(pdfFontCacheProvider).bytes());
        QCOMPARE(waitForTask(MarkdownExportService::loadCjkTrueTypeFontBytes(b->read(pdfFontCacheProvider))),
                 std::nullopt);
    }

    // Each source is set before the strings are first read from its container. zh_CN must give
    // Chinese strings and en_US must not, with both containers alive together.
    void systemLocaleIsReadPerContainer() {
        test::TestContainer zh;
        test::TestContainer en;
        zh->read(systemLocaleSourceProvider).set([] { return QStringLiteral("zh_CN"); });
        en->read(systemLocaleSourceProvider).set([] { return QStringLiteral("en_US"); });
        QVERIFY(zh->read(stringsProvider).value().isZh());
        QVERIFY(!en->read(stringsProvider).value().isZh());
    }

    // Keeping the first result alive matters, because its buffer cannot then be freed and its
    // address reused by a later decode.
    void decorationPicturesAreRememberedPerContainer() {
        const QString text = QString::fromLatin1(pngBytes().toBase64());
        const auto first = a->read(markdownHomeDecorProvider).decodeMdHomeImage(text);
        QVERIFY(first);
        // The same text gives back the same bytes in the container that decoded it, and bytes of
        // its own in the other one.
        QCOMPARE(a->read(markdownHomeDecorProvider).decodeMdHomeImage(text)->constData(), first->constData());
        const auto other = b->read(markdownHomeDecorProvider).decodeMdHomeImage(text);
        QVERIFY(other);
        QCOMPARE(*other, *first);
        // Copies of a QByteArray share one buffer, so a picture cache common to both containers
        // would show up as equal addresses. The contents are equal, so only the address can reveal
        // that b decoded its own.
        QVERIFY(other->constData() != first->constData());
    }
};

// As the class with Q_OBJECT is defined in this .cpp, the moc output is included below it.
QTEST_MAIN(TstNotesStatePerContainer)
#include "tst_notes_state_per_container.moc"
