// The action bar under chat messages and the reasoning section above answers, driven as a person
// does: clicks, the clipboard, the copied look's timer, a section that survives being rebuilt.

#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "platform/time_scale.h"
#include "widgets/ai_message_action_bar.h"
#include "widgets/ai_thinking_section.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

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
        QCOMPARE(section->panelView()->params().content, QStringLiteral("**推理** 过程，续"));
        // New reasoning keeps the expanded state.
        section->setThinking("更多");
        QVERIFY(section->isExpanded());
        QCOMPARE(section->panelView()->params().content, QStringLiteral("更多"));
        // A section rebuilt by its host starts from the state the host kept.
        delete section;
        auto* again = new AiThinkingSection({"更多", zh, true, "t1", "c1"}, &window);
        again->show();
        QVERIFY(again->isExpanded());
        QVERIFY(window.findChild<QToolButton*>("t1")->text().startsWith("隐藏思考过程"));
    }
};

QTEST_MAIN(TestAiMessageViews)
#include "tst_ai_message_views.moc"
