/*
 * Writes a line to the standard error once a widget paints with the wanted content. An event
 * filter owned by the widget tests the caller's condition at paint events; when it first holds,
 * the filter fixes the text, queues the writing and removes itself.
 */
#include "first_frame_report.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace kv {

namespace {

class FirstFrameFilter : public QObject {
public:
    FirstFrameFilter(QWidget* widget, std::function<bool()> shows, std::function<QByteArray()> line,
                     std::function<void()> after)
        : QObject(widget), m_shows(std::move(shows)), m_line(std::move(line)), m_after(std::move(after)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter lives on until its deferred deletion runs, and another paint may come first;
        // `m_done` keeps that one from reporting again with an `m_after` already moved away.
        if (event->type() != QEvent::Paint || m_done || !m_shows()) return false;
        m_done = true;
        // The line is taken now (it may carry a time), written once this paint has been drawn.
        QTimer::singleShot(0, [text = m_line(), after = std::move(m_after)] {
            std::fputs(text.constData(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
            if (after) after();
        });
        deleteLater();
        return false;
    }

private:
    std::function<bool()> m_shows;
    std::function<QByteArray()> m_line;
    std::function<void()> m_after;
    bool m_done = false;
};

} // namespace

bool frameReportRequested(const char* name) {
    return qEnvironmentVariableIsSet(name);
}

void reportFirstFrame(QWidget* widget, std::function<bool()> shows, std::function<QByteArray()> line,
                      std::function<void()> after) {
    widget->installEventFilter(new FirstFrameFilter(widget, std::move(shows), std::move(line), std::move(after)));
}

} // namespace kv
