// The action bar under chat messages and the reasoning section above answers, driven as a person
// does: clicks, the clipboard, the copied look's timer, a section that survives being rebuilt.

#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "platform/time_scale.h"
#include "widgets/ai_answer_view.h"
#include "widgets/ai_message_action_bar.h"
#include "widgets/ai_thinking_section.h"
#include "widgets/live_redraw_pacer.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kv;

namespace {
const AppStrings zh = AppStrings::chinese();
}

class TestAiMessageViews : public QObject {
    Q_OBJECT
private slots:
    void copyShowsCopiedUntilTheLastCopyAged() {
        // Time at a twentieth: the copied look lasts 80 ms.
        TimeScale scale(0.05);
        QWidget window;
        TimeScale::attach(&window, &scale);
        auto* bar = new AiMessageActionBar({"答案", false, zh, {}, true, "ai_copy_btn_3", {}}, &window);
        window.show();
        QToolButton* copy = window.findChild<QToolButton*>("ai_copy_btn_3");
        QVERIFY(copy && copy->isEnabled());
        QCOMPARE(copy->text(), QString("复制"));
        QCOMPARE(copy->toolTip(), QString("复制内容"));

        QApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), QString("答案"));
        QCOMPARE(copy->text(), QString("已复制"));
        auto* reset = bar->findChild<QTimer*>();
        QVERIFY(reset && reset->isActive());
        QTest::qWait(40);
        // A second copy starts the whole time again.
        QTest::mouseClick(copy, Qt::LeftButton);
        QVERIFY(reset->remainingTime() > 60);
        QTRY_VERIFY(!bar->isCopied());
        QCOMPARE(copy->text(), QString("复制"));
    }

    void barDestroyedBeforeItsTimer() {
        TimeScale scale(0.01);
        QWidget window;
        TimeScale::attach(&window, &scale);
        auto* bar = new AiMessageActionBar({"x", false, zh, {}, true, "copy", {}}, &window);
        QTest::mouseClick(bar->copyButton(), Qt::LeftButton);
        delete bar; // its timer goes with it; nothing fires into freed memory
        QTest::qWait(30);
        QVERIFY(window.findChildren<AiMessageActionBar*>().isEmpty());
    }

    void buttons_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("isUser");
        QTest::addColumn<bool>("withRegenerate");
        QTest::addColumn<bool>("canRegenerate");
        QTest::addColumn<bool>("copyEnabled");
        QTest::addColumn<bool>("regenerateShown");
        QTest::addColumn<bool>("regenerates");
        QTest::newRow("empty content") << "" << false << true << true << false << true << true;
        QTest::newRow("user never regenerates") << "q" << true << true << true << true << false << false;
        QTest::newRow("inert while busy") << "a" << false << true << false << true << true << false;
        QTest::newRow("no callback, no button") << "a" << false << false << true << true << false << false;
    }
    void buttons() {
        QFETCH(QString, content);
        QFETCH(bool, isUser);
        QFETCH(bool, withRegenerate);
        QFETCH(bool, canRegenerate);
        QFETCH(bool, copyEnabled);
        QFETCH(bool, regenerateShown);
        QFETCH(bool, regenerates);
        int calls = 0;
        QWidget window;
        auto* bar = new AiMessageActionBar({content, isUser, AppStrings::english(),
                                            withRegenerate ? std::function<void()>([&] { ++calls; }) : nullptr,
                                            canRegenerate, "c", "r"},
                                           &window);
        window.show();
        QCOMPARE(bar->copyButton()->isEnabled(), copyEnabled);
        QCOMPARE(bar->regenerateButton()->isVisible(), regenerateShown);
        if (regenerateShown) {
            QCOMPARE(bar->regenerateButton()->text(), QString("Regenerate"));
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(bar->regenerateButton()->graphicsEffect());
            QVERIFY(effect);
            QCOMPARE(effect->opacity(), canRegenerate ? 1.0 : 0.4);
            QTest::mouseClick(bar->regenerateButton(), Qt::LeftButton);
        }
        QCOMPARE(calls, regenerates ? 1 : 0);
    }

    void thinkingSection() {
        TimeScale scale(0);
        QWidget window;
        TimeScale::attach(&window, &scale);
        auto* blank = new AiThinkingSection({"  \n ", zh, false, "t0", "c0"}, &window);
        auto* section = new AiThinkingSection({"**推理** 过程", zh, false, "t1", "c1"}, &window);
        window.resize(400, 400);
        window.show();
        QVERIFY(!blank->isVisible());
        QVERIFY(section->isVisible());
        QToolButton* toggle = window.findChild<QToolButton*>("t1");
        QVERIFY(toggle->text().startsWith("查看思考过程"));
        QVERIFY(!window.findChild<QWidget*>("c1")->isVisible());
        QSignalSpy changed(section, &AiThinkingSection::expandedChanged);
        // Reasoning that arrives while the section is closed is what it shows when opened.
        section->setThinking("**推理** 过程，续");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QVERIFY(section->isExpanded());
        QVERIFY(toggle->text().startsWith("隐藏思考过程"));
        QTRY_VERIFY(window.findChild<QWidget*>("c1")->isVisible());
        // The panel renders the reasoning compactly and fetches no remote picture.
        QVERIFY(section->panelView()->params().compact);
        QVERIFY(!section->panelView()->params().remotePictures);
        QCOMPARE(section->panelView()->text(), QStringLiteral("**推理** 过程，续"));
        // New reasoning keeps the expanded state.
        section->setThinking("更多");
        QVERIFY(section->isExpanded());
        QCOMPARE(section->panelView()->text(), QStringLiteral("更多"));
        // A section rebuilt by its host starts from the state the host kept.
        delete section;
        auto* again = new AiThinkingSection({"更多", zh, true, "t1", "c1"}, &window);
        again->show();
        QVERIFY(again->isExpanded());
        QVERIFY(window.findChild<QToolButton*>("t1")->text().startsWith("隐藏思考过程"));
    }

    // Reasoning that streams into an open section lays out only its end each time (not all of it
    // again); streamed into a closed one it lays out nothing until it is opened, and then only
    // what is on screen.
    void streamedThinkingIsLaidOutInPieces() {
        TimeScale scale(0);
        QWidget window;
        TimeScale::attach(&window, &scale);
        auto* column = new QVBoxLayout(&window);
        // The open one in a list that follows its end, as the live bubble is.
        auto* area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        auto* open = new AiThinkingSection({QString(), zh, true, "t1", "c1"}, content);
        inner->addWidget(open);
        inner->addStretch(1);
        area->setWidget(content);
        auto* closed = new AiThinkingSection({QString(), zh, false, "t2", "c2"}, &window);
        column->addWidget(area, 1);
        column->addWidget(closed);
        window.resize(480, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString sentence = QStringLiteral("先看截止时间，再看依赖关系。 ");
        QString whole;
        const int chunks = 60;
        for (int i = 0; i < chunks; ++i) {
            QString chunk = (i % 4 == 0 && i ? QStringLiteral("\n\n") : QString());
            while (chunk.size() < 500)
                chunk += sentence;
            whole += chunk;
            open->appendThinking(chunk);
            closed->appendThinking(chunk);
            QCoreApplication::processEvents();
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        AiAnswerView* view = open->panelView();
        QCOMPARE(view->text(), whole.trimmed() + u' ');
        QVERIFY(view->pieceCount() > 5);
        // At most the last piece (up to 2,000 characters) and the new text each time; all of it
        // each time would be about 900,000.
        QVERIFY2(view->laidOutChars() <= chunks * 2600, qPrintable(QString::number(view->laidOutChars())));
        // The end is on screen, laid out.
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY((bar->setValue(bar->maximum()), view->pieceView(view->pieceCount() - 1)));

        QCOMPARE(closed->panelView()->text(), view->text());
        QCOMPARE(closed->panelView()->laidOutChars(), 0);
        closed->setExpanded(true, false);
        QTRY_VERIFY(closed->panelView()->laidOutChars() > 0);
        QVERIFY(closed->panelView()->laidOutChars() < whole.size());
    }

    // A piece built as the answer grows gets its place before it is shown: its text is laid out at
    // the answer's width only, not first at the size a new widget has and then again.
    void aNewPieceIsLaidOutAtTheAnswersWidthOnly() {
        struct WidthsSeen : QObject {
            QWidget* root = nullptr;
            QHash<QObject*, QSet<int>> widths;
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* w = qobject_cast<QWidget*>(watched);
                if (event->type() == QEvent::Resize && w && root->isAncestorOf(w) &&
                    watched->objectName() == QLatin1String("kalmo_markdown_text"))
                    widths[watched].insert(static_cast<QResizeEvent*>(event)->size().width());
                return false;
            }
        };
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // the answer's width stays
        auto* content = new QWidget;
        auto* inner = new QVBoxLayout(content);
        auto* view = new AiAnswerView({}, content);
        inner->addWidget(view);
        inner->addStretch(1);
        area->setWidget(content);
        column->addWidget(area);
        window.resize(520, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WidthsSeen seen;
        seen.root = view;
        qApp->installEventFilter(&seen);
        const QString sentence = QStringLiteral("The plan moves the review to Friday. 计划把评审挪到周五。 ");
        for (int i = 0; i < 40; ++i) {
            QString chunk = QStringLiteral("\n\n");
            while (chunk.size() < 400)
                chunk += sentence;
            view->append(chunk);
            QCoreApplication::processEvents();
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        qApp->removeEventFilter(&seen);
        QVERIFY(view->pieceCount() > 5);
        QVERIFY(seen.widths.size() > 2);
        for (auto it = seen.widths.cbegin(); it != seen.widths.cend(); ++it) {
            QStringList widths;
            for (int w : it.value())
                widths << QString::number(w);
            QVERIFY2(it.value().size() == 1,
                     qPrintable(QStringLiteral("laid out at widths ") + widths.join(u' ')));
        }
    }
    // A stream that comes down a little at a time is shown as it grows, a frame at a time; one
    // that comes down all at once is held back while it pours in and shown once it has all come.
    void liveRedrawsFollowTheStreamsPace_data() {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("fewest");
        QTest::addColumn<int>("most");
        QTest::addColumn<int>("idleMs");
        QTest::newRow("a model writing") << 6 << 40 << 30 << 6 << 6 << 0;
        QTest::newRow("a reply coming down at once") << 60 << 100000 << 1 << 1 << 3 << 0;
        // Long after the last answer was drawn.
        QTest::newRow("a reply coming down at once, later") << 30 << 100000 << 1 << 1 << 1 << 150;
    }
    void liveRedrawsFollowTheStreamsPace() {
        QFETCH(int, pieces);
        QFETCH(int, chars);
        QFETCH(int, gapMs);
        QFETCH(int, fewest);
        QFETCH(int, most);
        QFETCH(int, idleMs);
        qsizetype size = 0;
        qsizetype shown = 0;
        int redraws = 0;
        QObject owner;
        LiveRedrawPacer pacer([&] { return size; }, [&] { ++redraws, shown = size; }, &owner);
        QTest::qWait(idleMs);
        // The first piece comes after a pause; the rest arrive `gapMs` apart.
        size += chars;
        pacer.schedule();
        QTest::qWait(5);
        for (int i = 1; i < pieces; ++i) {
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < gapMs) {
                if (gapMs >= LiveRedrawPacer::kFrameMs) QTest::qWait(1);
                else QCoreApplication::processEvents();
            }
            size += chars;
            pacer.schedule();
        }
        QTRY_COMPARE(shown, size);
        QVERIFY(!pacer.isPending());
        QVERIFY2(redraws >= fewest && redraws <= most, qPrintable(QString::number(redraws)));
    }
};

QTEST_MAIN(TestAiMessageViews)
#include "tst_ai_message_views.moc"
