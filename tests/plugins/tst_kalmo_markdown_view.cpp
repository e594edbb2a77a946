#include "platform/scaffold_messenger.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "support/local_http_server.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGraphicsView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

using namespace kv;
using kv::test::LocalHttpServer;

namespace {

QByteArray pngBytes(QSize size = {40, 30}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0xFF3366CC));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> answer(std::optional<QByteArray> bytes) {
    co_return bytes;
}

/// A loader that answers `bytes` for every id and records the ids it was asked for.
MarkdownAssetLoader loaderOf(std::optional<QByteArray> bytes, QStringList* asked = nullptr) {
    return [bytes, asked](const QString& id) {
        if (asked) *asked << id;
        return answer(bytes);
    };
}

/// The point of the first character of `needle` in one of the view's text segments.
std::pair<MarkdownTextSegment*, QPoint> pointOf(KalmoMarkdownView* view, const QString& needle) {
    for (auto* segment : view->findChildren<MarkdownTextSegment*>()) {
        QTextCursor c = segment->renderedDocument()->find(needle);
        if (c.isNull()) continue;
        QTextCursor at(segment->renderedDocument());
        at.setPosition(c.selectionStart() + 1);
        return {segment, segment->cursorRect(at).center() - QPoint(2, 0)};
    }
    return {nullptr, {}};
}

QString allText(KalmoMarkdownView* view) {
    QStringList parts;
    for (auto* segment : view->findChildren<MarkdownTextSegment*>())
        parts << segment->renderedDocument()->toPlainText();
    return parts.join(u'\n');
}

/// The view's inputs; what is not given stays at its default.
KalmoMarkdownView::Params params(const QString& content, bool selectable = true,
                                 MarkdownAssetLoader loader = {}, std::function<void(int, bool)> toggle = {},
                                 AppStrings strings = {}) {
    KalmoMarkdownView::Params p;
    p.content = content;
    p.selectable = selectable;
    p.assetLoader = std::move(loader);
    p.onToggleTodo = std::move(toggle);
    p.strings = strings;
    return p;
}

} // namespace

class TestKalmoMarkdownView : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    ScaffoldMessenger* m_messenger = nullptr;

    KalmoMarkdownView* show(KalmoMarkdownView::Params params) {
        auto* view = new KalmoMarkdownView(std::move(params), m_window.get());
        view->setGeometry(0, 0, 600, 10);
        view->resize(600, view->heightForWidth(600));
        view->show();
        QCoreApplication::processEvents();
        view->resize(600, view->heightForWidth(600));
        return view;
    }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 900);
        m_messenger = new ScaffoldMessenger(m_window.get());
        rootScaffoldMessengerKey.attach(m_messenger);
        m_window->show();
    }
    void cleanup() { m_window.reset(); }

    void headerBar() {
        auto* view = show(params("---\ntype: diary\ntags: [a]\n---\n"));
        auto* type = view->findChild<QWidget*>("kalmo_markdown_header_type");
        QVERIFY(type);
        QCOMPARE(type->toolTip(), QString("diary"));
        QVERIFY(view->findChild<QWidget*>("kalmo_markdown_header_tag_a"));
        QVERIFY(view->findChildren<MarkdownTextSegment*>().isEmpty());

        auto* plain = show(params("---\nbad key: x\n---\ntext"));
        QVERIFY(!plain->findChild<MarkdownFrontmatterPropertyBar*>());
        QVERIFY(allText(plain).contains("text"));

        // Other properties show as "key: value"; a list joined with ", ", "tags" as text too.
        auto* props = show(params("---\ntitle: Hello\naliases: [x, y]\ntags: solo\n---\nbody"));
        QStringList lines;
        for (auto* line : props->findChildren<QWidget*>()) {
            if (!line->objectName().startsWith("kalmo_markdown_header_property_")) continue;
            QString text;
            for (auto* label : line->findChildren<QLabel*>())
                text += label->text();
            lines << text;
        }
        QCOMPARE(lines, (QStringList{"title: Hello", "aliases: x, y", "tags: solo"}));
        QVERIFY(!props->findChild<QWidget*>("kalmo_markdown_header_tag_solo"));
    }

    void checkBoxes() {
        const QString content = "- [ ] one\n```\n- [ ] code\n```\n- [x] two";
        QList<std::pair<int, bool>> calls;
        auto* view = show(params(content, true, {}, [&](int i, bool c) { calls.append({i, c}); }));
        const auto segments = view->findChildren<MarkdownTextSegment*>();
        QCOMPARE(segments.size(), 1);
        MarkdownTextSegment* text = segments.front();
        QCOMPARE(int(text->checkBoxes().size()), 2);
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->checkBoxRect(1).center());
        QCOMPARE(calls, (QList<std::pair<int, bool>>{{1, false}}));
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->checkBoxRect(0).center());
        QCOMPARE(calls.back(), (std::pair<int, bool>{0, true}));
        // A click beside the boxes is no toggle.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {},
                          text->checkBoxRect(0).center() + QPoint(200, 0));
        QCOMPARE(calls.size(), 2);

        // The keyboard reaches the boxes like links: Tab to the first, Enter toggles it.
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Tab);
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.back(), (std::pair<int, bool>{0, true}));

        QCOMPARE(view->taskItems().size(), 2);
        QCOMPARE(content.mid(view->taskItems().at(0).offset, 3), QString("[ ]"));
        QCOMPARE(view->taskItems().at(1).line, 4);
        QCOMPARE(content.mid(view->taskItems().at(1).offset, 3), QString("[x]"));

        // Without a callback nothing reacts.
        auto* inert = show(params(content));
        MarkdownTextSegment* inertText = inert->findChild<MarkdownTextSegment*>();
        QTest::mouseClick(inertText->viewport(), Qt::LeftButton, {}, inertText->checkBoxRect(1).center());
        QCOMPARE(calls.size(), 3);
    }

    void linkCopies_data() {
        QTest::addColumn<bool>("zh");
        QTest::newRow("zh") << true;
        QTest::newRow("en") << false;
    }
    void linkCopies() {
        QFETCH(bool, zh);
        QGuiApplication::clipboard()->clear();
        auto* view = show(params("see [x](https://e.com) and <b>y</b>", true, {}, {}, AppStrings(zh)));
        QVERIFY(allText(view).contains("<b>y</b>"));
        auto [segment, point] = pointOf(view, "x");
        QVERIFY(segment);
        QVERIFY(!segment->openLinks());
        QTest::mouseClick(segment->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://e.com"));
        QVERIFY(m_messenger->isShowing());
        QCOMPARE(m_messenger->currentText(), QString("已复制链接: https://e.com"));
        QCOMPARE(m_messenger->current().durationMs, 2000);
    }

    void selectable() {
        auto* on = show(params("text"));
        QVERIFY(on->findChild<MarkdownTextSegment*>()->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* off = show(params("text", false));
        QVERIFY(
            !(off->findChild<MarkdownTextSegment*>()->textInteractionFlags() & Qt::TextSelectableByMouse));
    }

    void assetImages() {
        QStringList asked;
        auto* missing =
            show(params("![IMG_2024](../.assets/img_missing.png)", true, loaderOf(std::nullopt, &asked)));
        auto* image = missing->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("IMG_2024"));
        QCOMPARE(asked, QStringList{"img_missing.png"});

        auto* shown =
            show(params("text\n![Sunset](.assets/img_0123456789ab.png)\nmore", true, loaderOf(pngBytes())));
        image = shown->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(image->caption(), QString("Sunset"));
        QVERIFY(image->frame());
        QCOMPARE(shown->findChildren<MarkdownTextSegment*>().size(), 2);

        // Bytes that are no picture: the tile, labelled with the id.
        auto* garbage = show(
            params("![Nice](.assets/img_0123456789ab.png)", true, loaderOf(QByteArray("not a picture"))));
        image = garbage->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), QString("img_0123456789ab.png"));
    }

    void captionsAndDataImages_data() {
        QTest::addColumn<QString>("alt");
        QTest::addColumn<QString>("caption");
        for (const char* hidden :
             {"IMG_2024", "screenshot 3", "12345", "Image", "图片", "Photos of the trip"})
            QTest::newRow(hidden) << QString::fromUtf8(hidden) << QString();
        QTest::newRow("descriptive") << "A quiet lake"
                                     << "A quiet lake";
    }
    void captionsAndDataImages() {
        QFETCH(QString, alt);
        QFETCH(QString, caption);
        const QString target = "data:image/png;base64," + QString::fromLatin1(pngBytes().toBase64());
        auto* view = show(params("![" + alt + "](" + target + ")"));
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(image->caption(), caption);
    }

    void brokenTargets_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("label");
        QTest::newRow("bad base64, no alt") << "![](data:image/png;base64,@@@)"
                                            << "image";
        QTest::newRow("bad base64, alt") << "![  Chart  ](data:image/png;base64,@@@)"
                                         << "Chart";
        QTest::newRow("other scheme") << "![](ftp://h/p.png)"
                                      << "ftp://h/p.png";
        QTest::newRow("plain path") << "![Plan](notes/p.png)"
                                    << "Plan";
    }
    void brokenTargets() {
        QFETCH(QString, markdown);
        QFETCH(QString, label);
        auto* image = show(params(markdown))->findChild<KalmoMarkdownImage*>();
        QVERIFY(image);
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::broken);
        QCOMPARE(image->brokenLabel(), label);
    }

    void webImages() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const LocalHttpServer::Request& r) {
            if (r.path == "/pic.png") return LocalHttpServer::Response{200, pngBytes(), "image/png"};
            return LocalHttpServer::Response{404, "missing", "text/plain"};
        });
        auto* ok =
            show(params("![Harbour](" + server.baseUrl() + "/pic.png)"))->findChild<KalmoMarkdownImage*>();
        QCOMPARE(ok->state(), KalmoMarkdownImage::State::loading);
        QTRY_COMPARE_WITH_TIMEOUT(ok->state(), KalmoMarkdownImage::State::picture, 20000);
        QCOMPARE(ok->caption(), QString("Harbour"));

        const QString gone = server.baseUrl() + "/gone.png";
        auto* missing = show(params("![](" + gone + ")"))->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE_WITH_TIMEOUT(missing->state(), KalmoMarkdownImage::State::broken, 20000);
        QCOMPARE(missing->brokenLabel(), gone);
    }

    void viewerOpensAndCloses() {
        auto* view = show(params("![Sunset](.assets/img_0123456789ab.png)", true,
                                 loaderOf(pngBytes({200, 100})), {}, AppStrings(false)));
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCoreApplication::processEvents();
        view->resize(600, view->heightForWidth(600)); // a host's layout does this
        QCoreApplication::processEvents();
        MarkdownImageFrame* frame = image->frame();
        QVERIFY(frame->width() > 0);
        QTest::mouseClick(frame, Qt::LeftButton, {}, frame->rect().center());
        auto* viewer = m_window->findChild<MarkdownImageViewer*>();
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        auto* close = viewer->findChild<QToolButton*>("kalmo_markdown_image_viewer_close");
        QCOMPARE(close->accessibleName(), QString("Close"));
        QPointer<MarkdownImageViewer> guard(viewer);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, viewer->height() - 5));
        QTRY_VERIFY(!guard);

        // The same again, closed by a click on the empty area around the fitted picture.
        QTest::mouseClick(frame, Qt::LeftButton, {}, frame->rect().center());
        guard = m_window->findChild<MarkdownImageViewer*>();
        QVERIFY(guard);
        QGraphicsView* area = guard->view();
        QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!guard);
    }

    void frameSizeRule_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("small stays") << QSize(200, 100) << 800 << 1280 << QSize(200, 100);
        QTest::newRow("wide to 680") << QSize(2000, 1000) << 900 << 1280 << QSize(680, 340);
        QTest::newRow("tall to 460") << QSize(1000, 2000) << 900 << 1280 << QSize(230, 460);
        QTest::newRow("narrow screen 340") << QSize(1000, 2000) << 500 << 500 << QSize(170, 340);
        QTest::newRow("narrow area") << QSize(2000, 1000) << 300 << 1280 << QSize(300, 150);
    }
    void frameSizeRule() {
        QFETCH(QSize, picture);
        QFETCH(int, available);
        QFETCH(int, screen);
        QFETCH(QSize, expected);
        QCOMPARE(markdownImageFrameSize(picture, available, screen), expected);
    }

    void rebuildKeepsLoadedPictures() {
        QStringList asked;
        KalmoMarkdownView::Params p = params("- [ ] a\n\n![Sunset](.assets/img_0123456789ab.png)", true,
                                             loaderOf(pngBytes(), &asked), [](int, bool) {});
        auto* view = show(p);
        auto* image = view->findChild<KalmoMarkdownImage*>();
        QTRY_COMPARE(image->state(), KalmoMarkdownImage::State::picture);
        p.content = "- [x] a\n\n![Sunset](.assets/img_0123456789ab.png)";
        view->setParams(p);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(view->findChild<KalmoMarkdownImage*>(), image);
        QCOMPARE(image->state(), KalmoMarkdownImage::State::picture);
        QCOMPARE(asked.size(), 1);
        QVERIFY(view->findChild<MarkdownTextSegment*>()->checkBoxes().front().checked);
    }
};

QTEST_MAIN(TestKalmoMarkdownView)
#include "tst_kalmo_markdown_view.moc"
