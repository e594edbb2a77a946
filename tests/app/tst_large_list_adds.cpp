#include "platform/async.h"
#include "platform/time_scale.h"
#include "plugins/todo_list/system_list_screen.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_list_view.h"
#include "plugins/todo_list/task_title_editor.h"
#include "providers/locale_provider.h"
#include "providers/todo_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "utils/save_chain.h"

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace kv;

namespace {

constexpr int kStored = 20000;
constexpr int kAdds = 50;

QList<Todo> storedTasks() {
    QList<Todo> out;
    out.reserve(kStored);
    const Timestamp base = Timestamp::fromMs(1'780'000'000'000);
    for (int i = 0; i < kStored; ++i) {
        Todo t{.id = QStringLiteral("stored-%1").arg(i),
               .title = QStringLiteral("整理季度报告 Review pull request #%1 before lunch").arg(i),
               .priority = i % 7 == 0 ? Priority::high : Priority::low,
               .createdAt = Timestamp(base.micros() - qint64(i) * 1000),
               .tags = i % 3 == 0 ? QStringList{QStringLiteral("工作")} : QStringList{}};
        t.updatedAt = t.createdAt;
        out << t;
    }
    return out;
}

/// Resident memory of this process.
qint64 residentBytes() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

/// Looks at every frame the window shows: before each repaint of the window (and at `check`),
/// the frame on screen is grabbed and the list's area below the add field must show rows, not
/// the blank background alone.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, QWidget* viewport) : m_window(window), m_viewport(viewport) {
        window->installEventFilter(this);
    }
    ~FrameWatch() override { m_window->removeEventFilter(this); }
    int frames = 0;
    int blank = 0;
    void check() {
        const QRect area(m_viewport->mapTo(m_window, QPoint(0, m_viewport->height() / 2)),
                         QSize(m_viewport->width(), m_viewport->height() / 2));
        const QImage image =
            m_window->screen()
                ->grabWindow(m_window->winId(), area.x(), area.y(), area.width(), area.height())
                .toImage();
        if (image.isNull()) return;
        ++frames;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 3; y += 2)
            for (int x = 0; x < image.width() && colours.size() < 3; x += 2)
                colours.insert(image.pixel(x, y));
        if (colours.size() < 3) ++blank;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The frame still on screen, before the window paints the next one.
        if (watched == m_window && event->type() == QEvent::UpdateRequest) check();
        return false;
    }

private:
    QWidget* m_window;
    QWidget* m_viewport;
};

} // namespace

/// A large list grown through the screen, one task after another, as a person types them.
class TestLargeListAdds : public QObject {
    Q_OBJECT
private slots:
    void fiftyAddsKeepMemoryFlatAndEveryFileWhole() {
        test::SecureStorageSandbox box;
        test::TestContainer tc;
        tc->read(localeProvider).setLocale(QStringLiteral("zh"));
        tc->read(timeScaleProvider).setFactor(0.1);
        auto& store = tc->read(todoProvider);
        waitForTask(store.importTodos(storedTasks()));
        while (tc->read(saveChainsProvider).anyBusy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        QWidget window;
        window.resize(900, 720);
        auto* screen = new SystemListScreen(*tc, &window);
        screen->setGeometry(0, 0, 900, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(screen->model()->tasks().size(), qsizetype(kStored));
        QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("todolist_add_top_button")),
                          Qt::LeftButton);
        QTRY_VERIFY(screen->addField());

        FrameWatch watch(&window, screen->view()->viewport());
        // The frame after the add field opened (a row inserted above the tasks).
        QTest::qWait(50);
        watch.check();
        QCOMPARE(watch.blank, 0);
        qint64 afterFirst = 0;
        for (int i = 1; i <= kAdds; ++i) {
            if (!screen->addField()) {
                QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("todolist_add_top_button")),
                                  Qt::LeftButton);
                QTRY_VERIFY(screen->addField());
            }
            const QString title = QStringLiteral("新任务 %1").arg(i);
            screen->addField()->setText(title);
            QTest::keyClick(screen->addField(), Qt::Key_Return);
            QTRY_COMPARE(store.state().size(), qsizetype(kStored + i));
            while (tc->read(saveChainsProvider).anyBusy())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::processEvents();
            {
                // The file on disk is whole after every save: it opens, decodes, holds every task.
                const QString text = box.read(QStringLiteral("todos.enc"));
                QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("unreadable after add %1").arg(i)));
                const QList<Todo> onDisk = Todo::decodeList(text.toStdString());
                QCOMPARE(onDisk.size(), qsizetype(kStored + i));
                QVERIFY(std::any_of(onDisk.begin(), onDisk.end(),
                                    [&](const Todo& t) { return t.title == title; }));
            }
            if (i == 1) afterFirst = residentBytes();
        }
        const qint64 afterLast = residentBytes();
        watch.check();
        // Every frame shown during the adds had rows in the list's area.
        QVERIFY(watch.frames > kAdds);
        QVERIFY2(watch.blank == 0, qPrintable(QStringLiteral("%1 of %2 frames showed the list area blank")
                                                  .arg(watch.blank)
                                                  .arg(watch.frames)));
        QVERIFY2(afterLast - afterFirst <= 40LL * 1024 * 1024,
                 qPrintable(QStringLiteral("resident after the first add %1 MB, after the last %2 MB")
                                .arg(afterFirst >> 20)
                                .arg(afterLast >> 20)));
        window.close();
        tc->read(saveChainsProvider).flushAll(10000);
    }
};

QTEST_MAIN(TestLargeListAdds)
#include "tst_large_list_adds.moc"
