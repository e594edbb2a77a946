// Two containers in one process keep their own save chains, platform messenger, attachment
// dialog, haptics, drag arbiter and text scale: nothing one of them sets reaches the other.
#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/default_messenger.h"
#include "platform/haptics.h"
#include "providers/font_settings_provider.h"
#include "root/kalmo_vessa_app.h"
#include "services/audio_recorder_service.h"
#include "slots/drag_arbiter.h"
#include "slots/drag_surface.h"
#include "support/fake_audio_recorder.h"
#include "support/test_env.h"
#include "utils/save_chain.h"
#include "widgets/attachment_file_dialog_picker.h"
#include "widgets/scaled_font.h"
#include "widgets/segmented_control.h"

#include <QDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace kv;
using namespace kv::test;

namespace {

/// A picker that always answers the same file.
class FixedPicker : public AttachmentFilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(Request) override {
        co_return PickedFile{QStringLiteral("chosen.txt"), std::nullopt, QByteArray("text")};
    }
};

/// A shown window of one container with a surface whose drags its container's arbiter decides.
struct DragWindow {
    QWidget window;
    DragSurface* surface;
    QStringList log;

    explicit DragWindow(ProviderContainer& c, QPoint at) {
        surface = new DragSurface(c.read(dragArbiterProvider), &window);
        surface->setGeometry(0, 0, 300, 200);
        surface->tracker().onStart = [this](QPoint) {
            log << QStringLiteral("start");
            return true;
        };
        surface->tracker().onEnd = [this](double) { log << QStringLiteral("end"); };
        window.setGeometry(QRect(at, QSize(300, 200)));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) qFatal("window not shown");
    }
    /// A drag of 80 pixels to the right through the window.
    void drag() {
        QWindow* w = window.windowHandle();
        QPoint p(40, 100);
        QTest::mousePress(w, Qt::LeftButton, {}, p, 1);
        for (int i = 0; i < 8; ++i) {
            p += QPoint(10, 0);
            QTest::mouseMove(w, p, 16);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, p, 1);
    }
};

} // namespace

class TestStatePerContainer : public QObject {
    Q_OBJECT

private slots:
    void saveChainsAreFlushedPerContainer() {
        TestContainer first;
        TestContainer second;
        auto held = std::make_shared<Completion>();
        SaveChain chain(&first->read(saveChainsProvider));
        chain.enqueue([held] { return Completion::wait(held); }, QStringLiteral("todos.json"));

        QVERIFY(first->read(saveChainsProvider).anyBusy());
        QVERIFY(!second->read(saveChainsProvider).anyBusy());
        // The other container's flush does not wait for this write, nor report it as lost.
        QVERIFY(second->read(saveChainsProvider).flushAll(10000).isEmpty());
        QVERIFY(chain.isBusy());
        QTest::ignoreMessage(QtWarningMsg, "[SaveChain] Quit before these files were written: todos.json");
        QCOMPARE(first->read(saveChainsProvider).flushAll(0), QStringList{"todos.json"});

        held->complete();
        QVERIFY(first->read(saveChainsProvider).flushAll(10000).isEmpty());
        QVERIFY(!chain.isBusy());
    }

    void eachContainerCallsThePlatformThroughItsOwnMessenger() {
        ChannelMessenger firstChannels, secondChannels;
        FakeAudioRecorder firstRecorder(firstChannels), secondRecorder(secondChannels);
        secondRecorder.permission = false;
        TestContainer first, second, none;
        first->read(defaultMessengerProvider).set(&firstChannels);
        second->read(defaultMessengerProvider).set(&secondChannels);

        QVERIFY(waitForTask(first->read(audioRecorderServiceProvider).hasPermission()));
        QCOMPARE(firstRecorder.calls, QStringList{"hasPermission"});
        QVERIFY(secondRecorder.calls.isEmpty());
        QVERIFY(!waitForTask(second->read(audioRecorderServiceProvider).hasPermission()));
        QCOMPARE(secondRecorder.calls, QStringList{"hasPermission"});
        QCOMPARE(firstRecorder.calls.size(), 1);
        // A container given no messenger reaches no platform at all.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("检查麦克风权限异常"));
        QVERIFY(!waitForTask(none->read(audioRecorderServiceProvider).hasPermission()));
    }

    void anOverriddenDialogStaysInItsContainer() {
        TestContainer faked, real;
        faked->overrideWithValue(attachmentFilePickerProvider,
                                 std::unique_ptr<AttachmentFilePicker>(std::make_unique<FixedPicker>()));
        QVERIFY(dynamic_cast<FixedPicker*>(&faked->read(attachmentFilePickerProvider)));
        QVERIFY(dynamic_cast<AttachmentFileDialogPicker*>(&real->read(attachmentFilePickerProvider)));
    }

    void hapticsAreRecordedInTheContainerOfTheWidget() {
        TestContainer first, second;
        QWidget firstWindow, secondWindow;
        auto* firstButton = new QWidget(&firstWindow);
        auto* secondButton = new QWidget(&secondWindow);
        Haptics::attach(&firstWindow, &first->read(hapticsProvider));
        Haptics::attach(&secondWindow, &second->read(hapticsProvider));
        QList<Haptics::Kind> firstLog, secondLog;
        first->read(hapticsProvider).setRecorder([&](Haptics::Kind k) { firstLog << k; });
        second->read(hapticsProvider).setRecorder([&](Haptics::Kind k) { secondLog << k; });

        Haptics::lightImpact(firstButton);
        Haptics::heavyImpact(secondButton);
        second->read(hapticsProvider).selectionClick();
        QWidget elsewhere;
        Haptics::mediumImpact(&elsewhere); // a widget of no container: nothing
        QCOMPARE(firstLog, QList<Haptics::Kind>{Haptics::Kind::light});
        QCOMPARE(secondLog, (QList<Haptics::Kind>{Haptics::Kind::heavy, Haptics::Kind::selection}));
    }

    void eachArbiterDecidesTheDragsOfItsOwnWindows() {
        auto first = std::make_unique<TestContainer>();
        TestContainer second;
        DragArbiter& firstArbiter = (*first)->read(dragArbiterProvider);
        DragArbiter& secondArbiter = second->read(dragArbiterProvider);
        QVERIFY(&firstArbiter != &secondArbiter);
        DragWindow one(**first, {50, 50});
        DragWindow two(*second, {400, 50});

        // While a drag of the first window runs, only the first arbiter has an owner.
        QWindow* w = one.window.windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, {40, 100}, 1);
        for (int x = 50; x <= 120; x += 10) QTest::mouseMove(w, {x, 100}, 16);
        QCOMPARE(firstArbiter.currentOwner(), &one.surface->tracker());
        QCOMPARE(secondArbiter.currentOwner(), nullptr);
        QTest::mouseRelease(w, Qt::LeftButton, {}, {120, 100}, 1);
        QCOMPARE(one.log, (QStringList{"start", "end"}));
        QVERIFY(two.log.isEmpty());

        two.drag();
        QCOMPARE(two.log, (QStringList{"start", "end"}));
        QCOMPARE(one.log.size(), 2);

        // The second container's windows keep their drags when the first container is gone.
        first.reset();
        two.drag();
        QCOMPARE(two.log, (QStringList{"start", "end", "start", "end"}));
    }

    // Each root window sizes its texts at the text scale of its own container: texts given a size
    // (one built before it was placed too), painted labels, and the dialogs it opens. A change of
    // one scale leaves the other window's texts as they are.
    void eachRootWindowKeepsItsOwnTextScale() {
        TestContainer first;
        TestContainer second;
        second.prefs->setDouble(FontSettingsNotifier::kTextScaleKey, 0.85);
        KalmoVessaApp one(*first, true);
        // The second view is shown inside a window of the host, as the program shows it.
        QWidget host;
        auto* two = new KalmoVessaApp(*second, true);
        two->setParent(&host);

        struct Probe {
            QLabel* sized;
            SegmentedControl* segments;
        };
        const auto probe = [](QWidget* root) {
            auto* sized = new QLabel(QStringLiteral("text"));
            setScaledFont(sized, 20);
            sized->setParent(root);
            auto* segments = new SegmentedControl(root);
            segments->setSegments({{QStringLiteral("Day"), 0, {}}, {QStringLiteral("Week"), 1, {}}});
            return Probe{sized, segments};
        };
        const auto dialogTextSize = [](QWidget* opener) {
            QDialog dialog(opener);
            auto* label = new QLabel(QStringLiteral("text"), &dialog);
            setScaledFont(label, 20);
            return label->font().pixelSize();
        };
        const Probe a = probe(&one);
        const Probe b = probe(two);
        QCOMPARE(a.sized->font().pixelSize(), 20);
        QCOMPARE(b.sized->font().pixelSize(), 17); // 20 × 0.85
        QCOMPARE(TextScale::px(b.segments, 20), 17);
        const QSize segmentsA = a.segments->sizeHint();
        const QSize segmentsB = b.segments->sizeHint();

        first->read(fontSettingsProvider).setTextScale(1.3);
        QCoreApplication::processEvents();
        QCOMPARE(TextScale::of(a.segments), 1.3);
        QCOMPARE(a.sized->font().pixelSize(), 26);
        QVERIFY2(a.segments->sizeHint().width() > segmentsA.width(),
                 qPrintable(
                     QStringLiteral("%1 -> %2").arg(segmentsA.width()).arg(a.segments->sizeHint().width())));
        QCOMPARE(dialogTextSize(&one), 26);

        QCOMPARE(TextScale::of(b.segments), 0.85);
        QCOMPARE(b.sized->font().pixelSize(), 17);
        QCOMPARE(b.segments->sizeHint(), segmentsB);
        QCOMPARE(dialogTextSize(two), 17);
        first->read(fontSettingsProvider).setTextScale(1.0);
    }
};

QTEST_MAIN(TestStatePerContainer)
#include "tst_state_per_container.moc"
