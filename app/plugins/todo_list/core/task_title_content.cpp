/*
 * Works out what a row shows of its title and, for many tasks at once, prepares those results
 * before the rows ask. describeOpen() counts the open tasks per title, parses the distinct titles
 * in parallel and stores the results; take() then hands them out until the counts run down.
 */
#include "task_title_content.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <vector>

namespace kv {

TaskTitleContent describeTaskTitle(const QString& title) {
    TaskTitleContent c;
    c.times = TaskTimeParser::findTimeMatches(title);
    c.shownTitle = title;
    if (c.times.size() == 1) {
        const QString stripped = TaskTimeParser::stripSingleTime(title, c.times.first());
        if (!stripped.isEmpty()) c.shownTitle = stripped;
    }
    return c;
}

std::shared_ptr<TaskTitlesAhead> TaskTitlesAhead::describeOpen(const QList<Todo>& todos) {
    auto ahead = std::make_shared<TaskTitlesAhead>();
    ahead->m_byTitle.reserve(todos.size());
    QStringList titles;
    for (const Todo& t : todos) {
        if (t.isCompleted || t.isDeleted) continue;
        // Post-increment: a title is listed at its first task only, so three tasks with one title
        // are parsed once and leave `left` at 3.
        if (ahead->m_byTitle[t.title].left++ == 0) titles.push_back(t.title);
    }
    // Each title's expressions are independent of the others': the titles are read in slices on
    // the worker pool, the calling thread taking its share.
    constexpr qsizetype kSlice = 256;
    // Sized up front, so each slice writes its own elements and the workers need no lock; the hash
    // is filled after blockingMap() has returned.
    std::vector<TaskTitleContent> contents(size_t(titles.size()));
    std::vector<qsizetype> slices;
    for (qsizetype from = 0; from < titles.size(); from += kSlice)
        slices.push_back(from);
    QtConcurrent::blockingMap(slices, [&](qsizetype from) {
        const qsizetype to = std::min(from + kSlice, titles.size());
        for (qsizetype i = from; i < to; ++i)
            contents[size_t(i)] = describeTaskTitle(titles[i]);
    });
    for (qsizetype i = 0; i < titles.size(); ++i)
        ahead->m_byTitle[titles[i]].content = std::move(contents[size_t(i)]);
    return ahead;
}

std::optional<TaskTitleContent> TaskTitlesAhead::take(const QString& title) {
    const auto it = m_byTitle.find(title);
    if (it == m_byTitle.end()) return std::nullopt;
    // Tasks still waiting need the entry, so they get a copy; the last one moves it out.
    if (--it->left > 0) return it->content;
    TaskTitleContent content = std::move(it->content);
    m_byTitle.erase(it);
    // The table's buckets go once every content has been handed out.
    if (m_byTitle.isEmpty()) m_byTitle = {};
    return content;
}

} // namespace kv
