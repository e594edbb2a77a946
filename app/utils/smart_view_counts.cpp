/*
 * Tallies tasks by asking each view's matchesTodo, for many views in one pass or for one view
 * split by completion.
 */
#include "smart_view_counts.h"

namespace kv {

QHash<QString, int> countOpenTasksPerView(const QList<Todo>& todos, const QList<TodoViewModel>& views,
                                          QDate today) {
    // Slot i belongs to views[i], so the task loop needs no hash lookups.
    QList<int> counts(views.size(), 0);
    for (const Todo& t : todos) {
        if (t.isCompleted || t.isDeleted) continue;
        for (qsizetype i = 0; i < views.size(); ++i)
            if (views[i].matchesTodo(t, false, today)) ++counts[i];
    }
    QHash<QString, int> out;
    out.reserve(views.size());
    // A view without matches still gets an entry of 0; if ids repeat, the last view's count stays.
    for (qsizetype i = 0; i < views.size(); ++i)
        out.insert(views[i].id, counts[i]);
    return out;
}

ViewMatchCount countViewMatches(const QList<Todo>& todos, const TodoViewModel& view, QDate today) {
    ViewMatchCount c;
    for (const Todo& t : todos) {
        if (!view.matchesTodo(t, false, today)) continue;
        if (t.isCompleted)
            ++c.done;
        else
            ++c.open;
    }
    return c;
}

} // namespace kv
