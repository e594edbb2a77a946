/*
 * Keeps the smart views as an ordered list in the notifier's state and mirrors it as one JSON
 * array in a preference. The constructor fills the state through load, which falls back to the
 * built-in views when nothing usable is stored. Each mutation then copies the state, edits the
 * copy and passes it to apply, the one place that publishes and writes the list after
 * construction.
 */
#include "todo_view_provider.h"

#include <QDebug>

namespace kv {

// load is static and takes both parameters because the base class is built before m_prefs and
// m_clock are bound.
TodoViewNotifier::TodoViewNotifier(PreferenceStore& prefs, const Clock& clock)
    : StateNotifier(load(prefs, clock)), m_prefs(prefs), m_clock(clock) {}

QList<TodoViewModel> TodoViewNotifier::load(PreferenceStore& prefs, const Clock& clock) {
    const auto text = prefs.getString(kPrefKey);
    if (!text || text->isEmpty()) return TodoViewModel::defaultSystemViews();
    QList<TodoViewModel> views;
    bool dropped = false;
    QString error;
    try {
        const Json list = json::parse(text->toStdString());
        if (list.is_array()) {
            for (const auto& element : list) {
                if (element.is_object())
                    views.push_back(TodoViewModel::fromMap(element));
                else
                    dropped = true;
            }
        } else {
            dropped = true;
            error = QStringLiteral("not a list");
        }
    } catch (const std::exception& e) {
        // One throwing element also discards the views decoded before it, so an exception never
        // leaves half a list; the aside copy holds the full text.
        views.clear();
        dropped = true;
        error = QString::fromUtf8(e.what());
    }
    if (dropped) {
        // Keep what could not be read beside the key, so the next write cannot lose it.
        const QString asideKey = kPrefKey + QStringLiteral("_unreadable_") +
                                 clock.now().toString(QStringLiteral("yyyyMMddHHmmss"));
        prefs.setString(asideKey, *text);
        qWarning().noquote() << "Error decoding todo views:"
                             << (error.isEmpty() ? QStringLiteral("skipped elements") : error)
                             << "- stored text kept as" << asideKey;
    }
    // An empty stored array also ends here and yields the defaults, without an aside copy. The
    // preference itself stays as it was until the next apply.
    return views.isEmpty() ? TodoViewModel::defaultSystemViews() : views;
}

void TodoViewNotifier::apply(QList<TodoViewModel> views) {
    setState(std::move(views));
    Json array = Json::array();
    // The argument has been moved from, so the array is built from state().
    for (const auto& v : state())
        array.push_back(v.toMap());
    // A failed write keeps the list in memory; the next change writes it again.
    m_prefs.setString(kPrefKey, QString::fromStdString(array.dump()));
}

TodoViewModel TodoViewNotifier::addView(const TodoViewModel& view) {
    auto views = state();
    views.push_back(view);
    apply(std::move(views));
    return view;
}

void TodoViewNotifier::updateView(const TodoViewModel& view) {
    auto views = state();
    for (auto& v : views) {
        if (v.id != view.id) continue;
        v = view.copyWith(Timestamp::fromDateTime(m_clock.now()));
        // views is moved away while the loop still refers to it, so the return must follow
        // directly.
        apply(std::move(views));
        return;
    }
}

void TodoViewNotifier::deleteView(const QString& id) {
    auto views = state();
    const auto it =
        std::find_if(views.begin(), views.end(), [&](const TodoViewModel& v) { return v.id == id; });
    if (it == views.end()) return;
    // Hiding keeps the record and its place in the list; removal drops every view with this id.
    if (it->isSystem)
        *it = it->copyWith(Timestamp::fromDateTime(m_clock.now()), true);
    else
        views.removeIf([&](const TodoViewModel& v) { return v.id == id; });
    apply(std::move(views));
}

void TodoViewNotifier::restoreDefaultViews() {
    auto views = TodoViewModel::defaultSystemViews();
    QStringList systemIds;
    for (const auto& v : views)
        systemIds << v.id;
    // Custom views keep their relative order; one whose id equals a built-in id is left out, so
    // that id stays with the system view.
    for (const auto& v : state())
        if (!v.isSystem && !systemIds.contains(v.id)) views.push_back(v);
    apply(std::move(views));
}

bool TodoViewNotifier::hasModifiedOrHiddenSystemViews() const {
    for (const auto& def : TodoViewModel::defaultSystemViews()) {
        const auto& views = state();
        const auto it =
            std::find_if(views.begin(), views.end(), [&](const TodoViewModel& v) { return v.id == def.id; });
        if (it == views.end()) return true;
        const TodoViewModel& v = *it;
        if (v.isHidden || v.isNameCustomized || v.iconKey != def.iconKey || v.colorHex != def.colorHex ||
            v.showCompleted != def.showCompleted || v.scheduledFilter != def.scheduledFilter ||
            v.timeRangeType != def.timeRangeType || v.timeField != def.timeField ||
            v.listIds.size() != def.listIds.size() || v.priorities.size() != def.priorities.size())
            return true;
    }
    return false;
}

} // namespace kv
