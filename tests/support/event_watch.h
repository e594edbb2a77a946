#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

namespace kv::test {

/// Runs `run` before `watched` handles each event of `type`.
class EventWatch : public QObject {
public:
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> run)
        : m_type(type), m_run(std::move(run)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type) m_run();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_run;
};

} // namespace kv::test
