// A stand-in application module for the host's tests. Its entry point answers a label, or no view
// when KV_FAKE_MODULE_VIEW is "none", and writes what it saw as JSON lines to the file named by
// KV_FAKE_MODULE_RECORD: its own path and arguments, whether a window was shown before it answered,
// every window shown, and, once the host's window is on screen, its title and geometry and the
// view's geometry after a few resizes. With KV_FAKE_MODULE_CLOSE set it then closes the window.
// It installs a top-level event hook that takes (and counts on the view) events of type User + 1.

#include "engine/engine_api.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

namespace {

void record(const QJsonObject& line) {
    const QString path = qEnvironmentVariable("KV_FAKE_MODULE_RECORD");
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::Append)) return;
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

QJsonArray rectJson(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

QString modulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&record), &info) || !info.dli_fname) return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

/// Records every window the application shows.
class ShowRecorder : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                record({{"event", "shown"}, {"title", w->windowTitle()}});
        }
        return false;
    }
};

/// The view: once its window is exposed it reports the window and walks through the resizes.
class FakeView : public QLabel {
public:
    /// Made inside the widget the engine gives, as the application module makes its view.
    explicit FakeView(QWidget* parent) : QLabel(QStringLiteral("fake module"), parent) {
        setProperty("madeInside", parent ? parent->objectName() : QString());
    }

protected:
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        if (m_started || !window()->isVisible()) return;
        m_started = true;
        QTimer::singleShot(0, this, [this] { report(); });
    }

private:
    void report() {
        QWidget* top = window();
        const qreal dpr = top->devicePixelRatioF();
        record({{"event", "window"},
                {"title", top->windowTitle()},
                {"geometry", rectJson(top->geometry())},
                {"native", QJsonArray{qRound(top->width() * dpr), qRound(top->height() * dpr)}},
                {"children", int(top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size())},
                {"isChild", parentWidget() == top},
                {"view", rectJson(geometry())}});
        for (const QSize size : {QSize(900, 600), QSize(1500, 1000), QSize(640, 480)}) {
            top->resize(size);
            QCoreApplication::processEvents();
            record({{"event", "resized"}, {"client", rectJson(top->rect())}, {"view", rectJson(geometry())}});
        }
        if (qEnvironmentVariableIsSet("KV_FAKE_MODULE_CLOSE")) top->close();
    }
    bool m_started = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget* kalmo_vessa_app_main(const kv::EngineApi* api) {
    QJsonArray args;
    for (const QString& a : api->arguments) args.append(a);
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) visible += w->isVisible() ? 1 : 0;
    qApp->installEventFilter(new ShowRecorder);
    record({{"event", "entry"}, {"module", modulePath()}, {"arguments", args}, {"visibleWindows", visible}});
    if (qEnvironmentVariable("KV_FAKE_MODULE_VIEW") == QLatin1String("none")) return nullptr;
    auto view = new FakeView(api->parentView);
    // The window's events come here first: events of type User + 1 are taken and counted.
    QPointer<FakeView> guarded(view);
    api->setTopLevelEventHook([guarded](QEvent* event) {
        if (event->type() != QEvent::Type(QEvent::User + 1) || !guarded) return false;
        guarded->setProperty("takenEvents", guarded->property("takenEvents").toInt() + 1);
        return true;
    });
    return view;
}
