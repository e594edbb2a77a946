// The floating copilot placed in the overlay slot through the slot manager: where its bubble and
// panel go (first places, drags, the tap, a shrinking window), the pointer region the overlay
// leaves to the layout below, and its streamed chat against a local server (answers, stop, errors,
// regenerate, clear, suggestions, the view going away) with the model chip's dialog.

#include "core/built_in_plugin.h"
#include "core/plugin_registry.h"
#include "core/slot_manager.h"
#include "platform/async.h"
#include "platform/time_scale.h"
#include "plugins/built_in_plugins.h"
#include "plugins/copilot/core/copilot_chat.h"
#include "plugins/copilot/floating_copilot_view.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "screens/ai_settings_dialog.h"
#include "slots/slot_container.h"
#include "support/ai_test_env.h"
#include "support/screenshot_theme.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "widgets/ai_answer_view.h"
#include "widgets/windowed_row_list.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kv;
using namespace kv::test;
using CopilotMessage = CopilotChat::Message;

namespace {

// One server-sent event holding one piece of an answer: sse("half") gives data:
// {"choices":[{"delta":{"content":"half"}}]} and the blank line that ends the event. Going through
// Json escapes quotes and line breaks, so an answer of several lines still fits on the single data
// line.
QByteArray sse(const char* content) {
    const Json payload{{"choices", Json::array({Json{{"delta", Json{{"content", content}}}}})}};
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

/// The messages a chat request sent, as (role, content) pairs.
QList<CopilotMessage> sentMessages(const LocalHttpServer::Request& request) {
    QList<CopilotMessage> out;
    // A body that is not JSON, or a message lacking its role or content, throws here instead of
    // yielding a shorter list that a comparison might misreport.
    const Json body = Json::parse(request.body.toStdString());
    for (const Json& m : body.at("messages"))
        out.append({QString::fromStdString(m.at("role").get<std::string>()),
                    QString::fromStdString(m.at("content").get<std::string>())});
    return out;
}

/// A window with a button filling it (the layout below) and the overlay slot over it, holding the
/// copilot the slot manager placed there.
struct Fixture {
    // Members are destroyed from the last to the first: the window goes with its button and
    // overlay while the time scale it points to, the server and the container are still alive.
    // Keep the window below them.
    SecureStorageSandbox box;
    TestContainer c;
    LocalHttpServer server;
    TimeScale scale{0.0};
    QWidget window;
    QPushButton* below = nullptr;
    SlotContainer* overlay = nullptr;

    explicit Fixture(QSize size = {1280, 720}, const char* language = "zh") {
        c->read(localeProvider).setLocale(language);
        // qFatal ends the process. A QVERIFY would only return from the constructor, and the test
        // would go on with a half-built fixture.
        if (!server.start()) qFatal("no local server");
        // Loading is finished before the update starts, so the two cannot interleave. The server
        // is already running when localConfig derives the configuration from it.
        waitForTask(c->read(aiConfigProvider).ensureLoaded());
        waitForTask(c->read(aiConfigProvider).updateConfig(localConfig(server, "k")));
        installBuiltInPlugins(c->read(pluginRegistryProvider));
        // The plugin can be switched on only once the registry knows it, hence after the
        // installation above.
        c->read(slotManagerProvider).togglePlugin(plugin_ids::floatingCopilot, true);
        TimeScale::attach(&window, &scale);
        window.resize(size);
        below = new QPushButton(QStringLiteral("below"), &window);
        below->setGeometry(window.rect());
        // Created after the button, so it is stacked over it. Both fill the window, and a click
        // reaches the button only where the overlay lets it through.
        overlay = new SlotContainer(*c, KalmoSlot::overlay, nullptr, nullptr, &window);
        overlay->setGeometry(window.rect());
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Looked up anew on each call, because toggling the plugin creates and removes the view. It
    // gives null while the plugin is off, and chat() may be called only while a view exists.
    FloatingCopilotView* view() const { return overlay->findChild<FloatingCopilotView*>(); }
    CopilotChat& chat() const { return view()->chat(); }
    // No layout manages the two children, so they are resized by hand. Processing events lets the
    // copilot react before the caller reads its position.
    void resize(QSize size) {
        window.resize(size);
        below->setGeometry(window.rect());
        overlay->setGeometry(window.rect());
        QApplication::processEvents();
    }
    /// The widget a click at `point` of the window reaches.
    QWidget* hit(QPoint point) const { return window.childAt(point); }
    // Hidden widgets of the same name are passed over. Null therefore means that nothing of that
    // name is showing, which the tests use to assert that a button is absent.
    template <typename T = QWidget> T* key(const QString& name) const {
        for (T* w : window.findChildren<T*>(name))
            if (w->isVisibleTo(&window)) return w;
        return nullptr;
    }
};

/// Presses `w` at its middle, moves by `delta` in a few steps and releases.
void drag(QWidget* w, QPoint delta) {
    const QPoint start = w->rect().center();
    // Taken once, before anything moves: the path is laid out in global coordinates, which stay
    // put while the widget follows the pointer.
    const QPoint global = w->mapToGlobal(start);
    auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        // The local position is worked out for each event from where the widget is by then. A
        // position computed in advance would disagree with the global one after the first move.
        QMouseEvent e(type, w->mapFromGlobal(at), at, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    // For a delta of (-900, -400) the moves go to (-225, -100), (-450, -200), (-675, -300) and the
    // full distance. As in real input, a move names no button of its own but lists the left one as
    // held.
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, global + delta * i / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + delta, Qt::LeftButton, Qt::NoButton);
}

} // namespace

class TestFloatingCopilot : public QObject {
    Q_OBJECT

private slots:
    void bubbleStartsNearTheBottomRight_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("bubble");
        QTest::addColumn<QSize>("panel");
        // The bubble begins 76 from the right edge and 130 from the bottom: 1280 − 76 = 1204 and
        // 720 − 130 = 590. The panel takes 0.72 of the height, 518.4 here, shown as 518.
        QTest::newRow("1280x720") << QSize(1280, 720) << QPoint(1204, 590) << QSize(420, 518);
        QTest::newRow("width 80") << QSize(80, 720) << QPoint(4, 590) << QSize(260, 518);
        // 60 − 76 would be −16, so the bubble stops at 0. The panel does not shrink with the
        // window below a width of 260.
        QTest::newRow("width 60") << QSize(60, 720) << QPoint(0, 590) << QSize(260, 518);
    }
    void bubbleStartsNearTheBottomRight() {
        QFETCH(QSize, window);
        QFETCH(QPoint, bubble);
        QFETCH(QSize, panel);
        Fixture f(window);
        FloatingCopilotView* view = f.view();
        QVERIFY(view);
        // The view fills the window, so the bubble's and the panel's geometry can be used directly
        // as window coordinates in the tests that follow.
        QCOMPARE(view->geometry(), f.window.rect());
        QVERIFY(view->bubble()->isVisible());
        QVERIFY(!view->panel()->isVisible());
        QCOMPARE(view->bubble()->geometry(), QRect(bubble, QSize(56, 56)));
        QCOMPARE(view->panel()->size(), panel);
    }

    /// Only the bubble, or the open panel, takes the pointer; beside them the click reaches the
    /// layout below, also after they moved.
    // Typing in a field under the copilot: the bubble or the open panel steps off the line being
    // typed, above or below it, inside the field's view, as the caret goes down line by line.
    void copilotKeepsOffTheLineBeingTyped_data() {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QSize>("window");
        QTest::newRow("bubble") << false << QSize(1280, 720);
        QTest::newRow("panel") << true << QSize(1280, 720);
        QTest::newRow("panel, 900x520") << true << QSize(900, 520);
    }
    void copilotKeepsOffTheLineBeingTyped() {
        QFETCH(bool, expanded);
        QFETCH(QSize, window);
        Fixture f(window);
        auto* editor = new QPlainTextEdit(&f.window);
        editor->setGeometry(f.window.rect());
        editor->show();
        // The editor was created last and would otherwise cover the overlay.
        f.overlay->raise();
        FloatingCopilotView* view = f.view();
        QVERIFY(view);
        if (expanded) view->expand();
        QWidget* copilot = expanded ? view->panel() : view->bubble();
        QVERIFY(copilot->isVisible());
        f.window.activateWindow();
        // A widget gets the keyboard focus only in an active window, so activation is awaited
        // before setFocus.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        int lines = 0;
        // Ends 30 pixels short of the viewport's bottom, so the caret sweeps down nearly the whole
        // height of the field.
        while (editor->cursorRect().bottom() < editor->viewport()->height() - 30) {
            QTest::keyClicks(editor, QStringLiteral("line %1").arg(++lines));
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            // cursorRect is relative to the viewport, while the copilot's rectangle is compared in
            // window coordinates. After Return the caret stands on the new, still empty line, and
            // that is the line that must be free.
            const QRect caret =
                editor->cursorRect().translated(editor->viewport()->mapTo(&f.window, QPoint(0, 0)));
            // The band spans the full width: the copilot has to leave the whole line, not just the
            // spot where the caret blinks.
            const QRect line(0, caret.top(), f.window.width(), caret.height());
            const QRect at = copilot->geometry().translated(view->mapTo(&f.window, QPoint(0, 0)));
            QVERIFY2(!at.intersects(line), qPrintable(QStringLiteral("line %1: %2,%3 %4x%5")
                                                          .arg(lines)
                                                          .arg(at.x())
                                                          .arg(at.y())
                                                          .arg(at.width())
                                                          .arg(at.height())));
            QVERIFY(f.window.rect().contains(at));
            // The panel may get shorter to keep off the line. In the 900×520 window it is normally
            // about 374 high, which fits neither above nor below a line at y = 260, so it has to
            // give way there, but never below 240. The bubble keeps its full 56.
            QVERIFY(at.height() >= (expanded ? 240 : 56));
            QVERIFY(copilot->isVisible());
        }
        // Without this the test would pass even if the loop had ended at once and checked nothing.
        QVERIFY(lines > 10);
    }

    void pointerRegionFollowsBubbleAndPanel() {
        Fixture f;
        FloatingCopilotView* view = f.view();
        // Remembered before the drag, to show afterwards that the place the bubble left belongs to
        // the button again.
        const QPoint bubbleCenter = view->bubble()->geometry().center();
        QCOMPARE(f.hit(bubbleCenter), view->bubble());
        QCOMPARE(f.hit({600, 300}), f.below);
        // A panel opened from this bubble would cover this point, so it shows that the closed
        // panel claims no region.
        QCOMPARE(f.hit({1000, 600}), f.below);

        drag(view->bubble(), {-900, -400});
        QCOMPARE(f.hit(view->bubble()->geometry().center()), view->bubble());
        QCOMPARE(f.hit(bubbleCenter), f.below);

        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        QVERIFY(view->isExpanded());
        const QRect panel = view->panel()->geometry();
        QVERIFY(f.hit(panel.center()) != f.below);
        // The panel's centre may be covered by one of its children, and childAt gives the deepest
        // widget, so a descendant counts as well as the panel itself.
        QVERIFY(view->panel()->isAncestorOf(f.hit(panel.center())) || f.hit(panel.center()) == view->panel());
        QCOMPARE(f.hit({1200, 100}), f.below);
        QCOMPARE(f.hit({panel.right() + 40, panel.center().y()}), f.below);

        QTest::mouseClick(f.key<QToolButton>("copilot_collapse_btn"), Qt::LeftButton);
        QVERIFY(!view->isExpanded());
        QCOMPARE(f.hit(panel.center()), f.below);
        QCOMPARE(f.hit(view->bubble()->geometry().center()), view->bubble());
    }

    void dragsClampAndTheTapOpensAtTheBubble() {
        Fixture f;
        FloatingCopilotView* view = f.view();
        drag(view->bubble(), {-3000, -3000});
        // The bubble stops 8 from the left and top edges but 10 from the right and bottom ones:
        // 1280 − 56 − 10 = 1214 and 720 − 56 − 10 = 654 below.
        QCOMPARE(view->bubble()->pos(), QPoint(8, 8));
        drag(view->bubble(), {5000, 5000});
        QCOMPARE(view->bubble()->pos(), QPoint(1214, 654));
        QVERIFY(!view->isExpanded()); // a drag is no tap

        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        QVERIFY(view->isExpanded());
        // QRect counts its last pixel as inside, so the right edge is 1214 + 56 − 1 = 1269 and the
        // bottom 654 + 56 − 1 = 709. The panel opens with its lower right corner on the bubble's.
        QCOMPARE(view->panel()->geometry().bottomRight(), QPoint(1269, 709));
        QCOMPARE(view->panel()->geometry().bottomRight(), view->bubble()->geometry().bottomRight());

        QWidget* header = view->panel()->findChild<QWidget*>("copilot_header");
        drag(header, {-3000, 3000});
        QCOMPARE(view->panel()->pos(), QPoint(8, 194)); // y within [8, 720 − 518.4 − 8]
        drag(header, {3000, -3000});
        // The panel keeps 8 on every side, unlike the bubble: 1280 − 420 − 8 = 852.
        QCOMPARE(view->panel()->pos(), QPoint(852, 8));
    }

    /// A window that shrinks keeps the bubble and the panel inside; one that grows moves nothing.
    void copilotStaysInsideAShrinkingWindow() {
        Fixture f;
        FloatingCopilotView* view = f.view();
        drag(view->bubble(), {5000, 5000});
        f.resize({700, 500});
        QVERIFY(QRect(0, 0, 700, 500).contains(view->bubble()->geometry()));
        // The same limits in the smaller window: 700 − 56 − 10 = 634 and 500 − 56 − 10 = 434. The
        // position is moved for good, so growing back to 1280×720 does not restore the old one.
        QCOMPARE(view->bubble()->pos(), QPoint(634, 434));
        f.resize({1280, 720});
        QCOMPARE(view->bubble()->pos(), QPoint(634, 434));

        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        drag(view->panel()->findChild<QWidget*>("copilot_header"), {5000, 5000});
        QCOMPARE(view->panel()->geometry().bottomRight(), QPoint(1271, 711));
        f.resize({700, 500});
        QVERIFY(QRect(0, 0, 700, 500).contains(view->panel()->geometry()));
        // The height follows the window, 0.72 × 500 = 360, while the width of 420 still fits and
        // stays.
        QCOMPARE(view->panel()->size(), QSize(420, 360));
        QCOMPARE(f.hit(view->panel()->geometry().center()) == f.below, false);
    }

    void answerStreamsIntoMarkdownWithActionBars() {
        Fixture f;
        // The bold markers are split over two events, so the Markdown is incomplete until the
        // second piece has come.
        f.server.setResponse(LocalHttpServer::stream({{sse("**你")}, {sse("好**"), 30}}));
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        view->inputField()->setPlainText(QStringLiteral("  讲讲  "));
        QTest::keyClick(view->inputField(), Qt::Key_Return);
        // Return sends instead of adding a line break. The field is emptied and the stream begun
        // within the key press, which is why these checks do not wait.
        QVERIFY(view->inputField()->toPlainText().isEmpty());
        QVERIFY(f.chat().isStreaming());
        QVERIFY(f.key("copilot_stop_btn"));
        QVERIFY(!f.key("copilot_send_btn"));
        QTRY_VERIFY(!f.chat().isStreaming());
        QCOMPARE(f.chat().messages(), (QList<CopilotMessage>{{"user", "讲讲"}, {"assistant", "**你好**"}}));
        // Just the trimmed question goes out: no surrounding spaces and no placeholder for the
        // answer about to come.
        QCOMPARE(sentMessages(f.server.requests().first()), (QList<CopilotMessage>{{"user", "讲讲"}}));

        // The number in a widget's name is the message's index in the chat: 0 is the question and
        // 1 the answer. Both can be copied, but only the answer can be regenerated.
        QTRY_VERIFY(f.key<AiAnswerView>("copilot_answer_1"));
        const AiAnswerView* answer = f.key<AiAnswerView>("copilot_answer_1");
        QCOMPARE(answer->text(), QStringLiteral("**你好**"));
        QVERIFY(!answer->params().remotePictures);
        QVERIFY(f.key("copilot_copy_btn_0"));
        QVERIFY(f.key("copilot_copy_btn_1"));
        QVERIFY(f.key("copilot_regenerate_btn_1"));
        QVERIFY(!f.key("copilot_regenerate_btn_0"));
        QVERIFY(f.key("copilot_send_btn"));
    }

    // A long answer streamed in 2,000-character pieces, run to its end or stopped: the view that
    // showed it while it streamed becomes the stored answer's (not laid out again), shows the
    // whole stored text and has its end on screen.
    void longAnswerKeepsItsViewWhenItEnds_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("to its end") << false;
        QTest::newRow("stopped") << true;
    }
    void longAnswerKeepsItsViewWhenItEnds() {
        QFETCH(bool, stop);
        Fixture f;
        QList<LocalHttpServer::Chunk> chunks;
        QString sent;
        for (int i = 0; i < 80; ++i) {
            QString piece;
            // The sentence is repeated past 2,000 characters and then cut to exactly that, so the
            // 80 pieces make 160,000 characters. None of its characters takes two UTF-16 units, so
            // the cut cannot split one.
            while (piece.size() < 2000)
                piece += QStringLiteral("Step %1 of the plan, 计划的第 %1 步。").arg(i);
            piece.truncate(2000);
            sent += piece;
            chunks.append({sse(piece.toUtf8().constData()), i % 10 == 0 ? 5 : 0});
        }
        // A response kept open never finishes by itself, so in that row only the stop button can
        // end the stream.
        f.server.setResponse(LocalHttpServer::stream(chunks, stop ? LocalHttpServer::Ending::KeepOpen
                                                                  : LocalHttpServer::Ending::Finish));
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        view->send(QStringLiteral("讲个长故事"));
        // A QPointer turns null if the view is destroyed, so the identity check below cannot be
        // fooled by a new view created at the same address.
        QPointer<AiAnswerView> live;
        QTRY_VERIFY((live = f.key<AiAnswerView>("copilot_live_answer")));
        // Waits for the entire text before stopping; otherwise the stored answer would end at an
        // unpredictable piece.
        QTRY_COMPARE(live->text(), sent);
        if (stop) QTest::mouseClick(f.key<QToolButton>("copilot_stop_btn"), Qt::LeftButton);
        QTRY_VERIFY(!f.chat().isStreaming());
        const QString stored = stop ? sent + CopilotChat::stoppedSuffix() : sent;
        QCOMPARE(f.chat().messages().last().content, stored);
        // The same widget, now found under the name of the stored answer at index 1.
        QTRY_COMPARE(f.key<AiAnswerView>("copilot_answer_1"), live.data());
        QCOMPARE(live->text(), stored);
        const int last = live->pieceCount() - 1;
        // A piece may have no view yet, hence the null check; a non-empty visible region means
        // that at least part of the last piece is on screen.
        QTRY_VERIFY(live->pieceView(last) && !live->pieceView(last)->visibleRegion().isEmpty());
        // The last piece has to be the tail of the stored text, which in the stopped row includes
        // the added suffix.
        QVERIFY(stored.endsWith(live->pieceView(last)->params().content));
    }

    void stopKeepsWhatArrived_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<CopilotMessage>>("after");
        QTest::addColumn<QByteArray>("language");
        // Stopped before any text, the chat keeps just the question: no empty answer and no stop
        // notice.
        QTest::newRow("before any text") << QList<QByteArray>{}
                                         << QList<CopilotMessage>{{"user", "问"}} << QByteArray("zh");
        QTest::newRow("after text") << QList<QByteArray>{sse("一半")}
                                    << QList<CopilotMessage>{{"user", "问"}, {"assistant", "一半\n\n*(已终止生成)*"}}
                                    << QByteArray("zh");
        QTest::newRow("after text, English") << QList<QByteArray>{sse("half")}
                                             << QList<CopilotMessage>{{"user", "问"}, {"assistant", "half\n\n*(Generation stopped)*"}}
                                             << QByteArray("en");
    }
    void stopKeepsWhatArrived() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<CopilotMessage>, after);
        QFETCH(QByteArray, language);
        Fixture f({1280, 720}, language.constData());
        QList<LocalHttpServer::Chunk> chunks;
        for (const QByteArray& p : pieces)
            chunks.append({p});
        // A line starting with a colon is a comment in an event stream, so the response begins
        // without delivering any answer text.
        if (chunks.isEmpty()) chunks.append({": waiting\n\n"});
        f.server.setResponse(LocalHttpServer::stream(chunks, LocalHttpServer::Ending::KeepOpen));
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        view->send(QStringLiteral("问"));
        QTRY_COMPARE(f.server.requests().size(), 1);
        // Makes sure the stop comes after the first text in the rows that expect some to be kept.
        if (!pieces.isEmpty()) QTRY_VERIFY(!f.chat().partialAnswer().isEmpty());
        QTest::qWait(50);
        QTest::mouseClick(f.key<QToolButton>("copilot_stop_btn"), Qt::LeftButton);
        QVERIFY(!f.chat().isStreaming());
        QCOMPARE(f.chat().messages(), after);
        QTRY_COMPARE(f.server.clientClosures(), 1);
        // Gives the cancelled request time to report back; it must not add an error or a second
        // answer after the stop.
        QTest::qWait(50);
        QCOMPARE(f.chat().messages(), after);
    }

    void keysTypedAfterAStopGoToTheField() {
        Fixture f;
        f.server.setResponse(LocalHttpServer::stream({{sse("一半")}}, LocalHttpServer::Ending::KeepOpen));
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        QTRY_VERIFY(view->inputField()->isVisible());
        view->inputField()->setFocus();
        // Gives the send button something to send.
        QTest::keyClicks(view->inputField(), QStringLiteral("q"));
        // Tab to send, Space sends: the stop button takes the keyboard, Space stops.
        QTest::keyClick(view->inputField(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.key<QWidget>("copilot_send_btn"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(f.chat().isStreaming());
        // The send button disappears when the stream begins. The keyboard moves to the button that
        // takes its place, so the next Space stops the answer.
        QCOMPARE(QApplication::focusWidget(), f.key<QWidget>("copilot_stop_btn"));
        QTRY_VERIFY(!f.chat().partialAnswer().isEmpty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!f.chat().isStreaming());
        // What is typed next is the next question.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view->inputField()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("more"));
        // Exactly the new text: sending removed the "q", and neither Space that pressed a button
        // ended up in the field.
        QCOMPARE(view->inputField()->toPlainText(), QStringLiteral("more"));
    }

    void failuresBecomeAssistantMessages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("startsWith");
        QTest::addColumn<QString>("advice");
        const QString zhAdvice = QStringLiteral("\n请检查设置中的 API Key 或网络连通性。");
        const QString enAdvice = QStringLiteral("\nCheck the API key in Settings or the network connection.");
        QTest::newRow("reset after partial text") << 0 << QByteArray("zh") << "⚠️ 请求失败: " << zhAdvice;
        QTest::newRow("error status") << 1 << QByteArray("zh") << "⚠️ 请求失败: " << zhAdvice;
        QTest::newRow("reset after partial text, English")
            << 0 << QByteArray("en") << "⚠️ Request failed: " << enAdvice;
        QTest::newRow("error status, English")
            << 1 << QByteArray("en") << "⚠️ Request failed: " << enAdvice;
    }
    void failuresBecomeAssistantMessages() {
        QFETCH(int, kind);
        QFETCH(QByteArray, language);
        QFETCH(QString, startsWith);
        QFETCH(QString, advice);
        Fixture f({1280, 720}, language.constData());
        // The comment event stands between the partial text and the reset, so the connection
        // breaks after part of the answer has been sent.
        if (kind == 0)
            f.server.setResponse(LocalHttpServer::stream({{sse("一半")}, {": more\n\n", 80}}, LocalHttpServer::Ending::Reset));
        else
            f.server.setResponse({.status = 401, .body = QByteArray(R"({"error":{"message":"bad key"}})")});
        FloatingCopilotView* view = f.view();
        // The panel is never opened here: sending works through the view even while only the
        // bubble shows.
        view->send(QStringLiteral("问"));
        QTRY_VERIFY(!f.chat().isStreaming());
        QCOMPARE(f.chat().messages().size(), 2);
        const QString answer = f.chat().messages().last().content;
        // The reason between the prefix and the advice is left unchecked; only the parts in the
        // chosen language are fixed.
        QVERIFY2(answer.startsWith(startsWith), qPrintable(answer));
        QVERIFY2(answer.endsWith(advice), qPrintable(answer));
        // A failure replaces the partial text, whereas a stop keeps it.
        QVERIFY(!answer.contains(QStringLiteral("一半")));
    }

    void regenerateResendsTheHistoryUpToItsQuestion() {
        Fixture f;
        // Answered in this order, one response per request: two for the questions and the third
        // for the regeneration.
        f.server.queueResponses({LocalHttpServer::stream({{sse("答一")}}), LocalHttpServer::stream({{sse("答二")}}),
                                 LocalHttpServer::stream({{sse("新答一")}})});
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        view->send(QStringLiteral("问一"));
        QTRY_VERIFY(!f.chat().isStreaming());
        view->send(QStringLiteral("问二"));
        QTRY_VERIFY(!f.chat().isStreaming());
        QCOMPARE(f.chat().messages().size(), 4);

        QTRY_VERIFY(f.key("copilot_regenerate_btn_1"));
        QTest::mouseClick(f.key<QToolButton>("copilot_regenerate_btn_1"), Qt::LeftButton);
        QVERIFY(f.chat().isStreaming());
        // While it streams, every regenerate is inert.
        f.chat().regenerate(1);
        QTRY_VERIFY(!f.chat().isStreaming());
        // Three requests, not four: the regenerate call made during the stream sent nothing.
        QCOMPARE(f.server.requests().size(), 3);
        QCOMPARE(sentMessages(f.server.requests().at(2)), (QList<CopilotMessage>{{"user", "问一"}}));
        // Regenerating the first answer drops everything after its question, so the second
        // question and its answer are gone from both the request and the chat.
        QCOMPARE(f.chat().messages(), (QList<CopilotMessage>{{"user", "问一"}, {"assistant", "新答一"}}));

        // A user message, an index outside the list: nothing.
        f.chat().regenerate(0);
        f.chat().regenerate(7);
        QVERIFY(!f.chat().isStreaming());
        QCOMPARE(f.server.requests().size(), 3);
    }

    void clearIsInactiveWhenEmptyAndStopsTheStream() {
        Fixture f;
        f.server.setResponse(LocalHttpServer::stream({{sse("一半")}}, LocalHttpServer::Ending::KeepOpen));
        FloatingCopilotView* view = f.view();
        QTest::mouseClick(view->bubble(), Qt::LeftButton);
        auto* clear = f.key<QToolButton>("copilot_clear_btn");
        QVERIFY(!clear->isEnabled());
        view->send(QStringLiteral("问"));
        // Enabled at once, since the question enters the list before any answer has come.
        QVERIFY(clear->isEnabled());
        QTRY_VERIFY(!f.chat().partialAnswer().isEmpty());
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(f.chat().messages().isEmpty());
        QVERIFY(!f.chat().isStreaming());
        QVERIFY(!clear->isEnabled());
        // Clearing also gives up the request: the server sees the client close a connection that
        // it was keeping open itself.
        QTRY_COMPARE(f.server.clientClosures(), 1);
        // The suggestions come back as soon as the chat is empty.
        QVERIFY(f.key("copilot_suggestion_0"));
    }

    void suggestionsAreSentWithTheirEmoji_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "🎯 帮我制定今日高能专注战役";
        QTest::newRow("2") << 2 << "💡 给我 3 个战胜拖延的心流策略";
    }
    void suggestionsAreSentWithTheirEmoji() {
        QFETCH(int, index);
        QFETCH(QString, text);
        Fixture f;
        f.server.setResponse(LocalHttpServer::stream({{sse("好")}}));
        // The suggestions sit in the panel, and key() finds only what is visible, so the panel is
        // opened first.
        QTest::mouseClick(f.view()->bubble(), Qt::LeftButton);
        QTest::mouseClick(f.key<QToolButton>(QStringLiteral("copilot_suggestion_%1").arg(index)), Qt::LeftButton);
        QTRY_COMPARE(f.server.requests().size(), 1);
        QCOMPARE(sentMessages(f.server.requests().first()), (QList<CopilotMessage>{{"user", text}}));
    }

    /// Disabling the plugin removes the view: the stream is cancelled and nothing arrives later.
    void removingTheViewCancelsTheStream() {
        Fixture f;
        // The second piece is held back, so the stream is still running when the view is removed.
        f.server.setResponse(LocalHttpServer::stream({{sse("一")}, {sse("二"), 300}}));
        f.view()->send(QStringLiteral("问"));
        QTRY_COMPARE(f.server.requests().size(), 1);
        f.c->read(slotManagerProvider).togglePlugin(plugin_ids::floatingCopilot, false);
        QApplication::processEvents();
        // With the view gone its chat can no longer be asked, so the cancellation is observed from
        // the server's side.
        QVERIFY(!f.view());
        QTRY_COMPARE(f.server.clientClosures(), 1);
    }

    void modelChipAndSettingsOpenTheChatTab_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("label");
        // Only the provider's name differs in the configuration between the two rows, and that
        // alone changes the chip's label from "DeepSeek-V3" to "m".
        QTest::newRow("chip, DeepSeek") << "copilot_model_chip" << "DeepSeek" << "DeepSeek-V3";
        QTest::newRow("settings, other provider") << "copilot_settings_btn" << "Local" << "m";
    }
    void modelChipAndSettingsOpenTheChatTab() {
        QFETCH(QString, button);
        QFETCH(QString, provider);
        QFETCH(QString, label);
        Fixture f;
        // Works on a copy of the fixture's configuration, so everything but the provider's name
        // stays as it was.
        AIConfig config = f.c->read(aiConfigProvider).state();
        config.providerName = provider;
        waitForTask(f.c->read(aiConfigProvider).updateConfig(config));
        QTest::mouseClick(f.view()->bubble(), Qt::LeftButton);
        QCOMPARE(f.key<QToolButton>("copilot_model_chip")->text(), label);
        QTest::mouseClick(f.key<QToolButton>(button), Qt::LeftButton);
        AISettingsDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = f.window.findChild<AISettingsDialog*>()));
        QCOMPARE(dialog->activeTab(), 0);
        // Closes the dialog before the fixture and the window it belongs to are torn down.
        dialog->reject();
    }

    /// With KV_SCREENSHOT_DIR set: the copilot closed, and open with a conversation, light and
    /// dark, Chinese and English.
    void screenshots() {
        const QString dir = qEnvironmentVariable("KV_SCREENSHOT_DIR");
        if (dir.isEmpty()) QSKIP("screenshots are taken on request");
        for (const char* language : {"zh", "en"})
            for (const char* theme : {"light", "dark"}) {
                // The theme is applied before the fixture builds its widgets, and each of the four
                // combinations gets a new fixture. Three pictures each make twelve files, such as
                // copilot_zh_dark_closed.png.
                applyScreenshotTheme(theme);
                Fixture f({1280, 720}, language);
                f.below->setText(QStringLiteral("(layout)"));
                const QString base = QDir(dir).filePath(QStringLiteral("copilot_%1_%2").arg(language, theme));
                QTest::qWait(50);
                QVERIFY(f.window.grab().save(base + "_closed.png"));
                QTest::mouseClick(f.view()->bubble(), Qt::LeftButton);
                QTest::qWait(50);
                QVERIFY(f.window.grab().save(base + "_empty.png"));
                f.server.setResponse(LocalHttpServer::stream(
                    {{sse("拆解大任务可以分三步：\n\n1. **明确目标**\n2. 列出子任务\n3. 估算时间")}}));
                f.view()->send(QStringLiteral("怎样高效拆解大型复杂任务？"));
                QTRY_VERIFY(!f.chat().isStreaming());
                // This second answer never finishes, so the last picture shows a complete answer
                // together with one still streaming.
                f.server.setResponse(LocalHttpServer::stream({{sse("第一步，先")}}, LocalHttpServer::Ending::KeepOpen));
                f.view()->send(QStringLiteral("再具体一点"));
                // A fixed wait, because a stream that is kept open gives no end to poll for.
                QTest::qWait(400);
                QVERIFY(f.window.grab().save(base + "_open.png"));
                f.chat().clear();
            }
    }
};

QTEST_MAIN(TestFloatingCopilot)
#include "tst_floating_copilot.moc"
