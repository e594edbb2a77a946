/*
 * Stacks the search header, the cards and the lists in one scrolling column and redraws them when
 * shared state changes. Each watched source reports to `scheduleRefresh`, which gathers a burst of
 * signals into one queued update; `refreshNow` then has the three sections read their data again.
 */
#include "system_nav_widget.h"

#include "plugins/system_nav/nav_lists_section.h"
#include "plugins/system_nav/nav_search_section.h"
#include "plugins/system_nav/smart_view_grid.h"
#include "providers/strings_provider.h"
#include "providers/theme_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/todo_view_provider.h"
#include "providers/view_state_provider.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv {

SystemNavWidget::SystemNavWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("system_nav"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("system_nav_scroll"));
    // Its controls take the focus and scroll themselves into view; the area is no Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // Made in the viewport it ends up in: moving the built column there would polish it again.
    auto* column = new QWidget(m_scroll->viewport());
    column->setObjectName(QStringLiteral("system_nav_column"));
    column->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(12, 8, 12, 100);
    col->setSpacing(10);

    // Made in reading order, which is the order Tab takes: the search header (its search and
    // new-view buttons) above the cards, then the lists.
    m_search = new NavSearchSection(
        container, [this] { m_grid->restoreDefaults(); }, [this] { m_grid->openEditor(std::nullopt); },
        column);
    // The header's two callbacks look up `m_grid` when they run, so it may be made after them.
    // Until this line it is null, so the header must not call them while it is being built.
    m_grid = new SmartViewGrid(container, column);
    m_lists = new NavListsSection(container, column);
    col->addWidget(m_search);
    col->addWidget(m_grid);
    col->addWidget(m_lists);
    col->addStretch(1);
    m_scroll->setWidget(column);

    // With `this` as the receiver, Qt drops these connections when the widget is destroyed.
    const auto watch = [this](Listenable& source) {
        connect(&source, &Listenable::changed, this, &SystemNavWidget::scheduleRefresh);
    };
    watch(container.read(stringsProvider));
    watch(container.read(todoProvider));
    watch(container.read(viewFilterProvider));
    watch(container.read(visibleTodoViewsProvider));
    watch(container.read(activeSmartViewProvider));
    watch(container.read(todoViewProvider));
    watch(container.read(activeTodoListsProvider));
    watch(container.read(activeListIdProvider));
    watch(container.read(archivedTodoListsProvider));
    watch(container.read(searchQueryProvider));
    watch(container.read(defaultListNameProvider));
    watch(container.read(effectiveDefaultListNameProvider));
    watch(container.read(todoListProvider));
    watch(container.read(filteredTodosProvider));
    watch(container.read(themeProvider));
}

// The flag marks an update as owed. If one change makes five sources signal, the first call queues
// the update and the other four return at once. A direct `refreshNow` in between clears the flag,
// and the queued call then does nothing.
void SystemNavWidget::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshQueued) refreshNow();
        },
        Qt::QueuedConnection);
}

void SystemNavWidget::refreshNow() {
    // Cleared before the sections run, so a change signalled during the refresh queues another
    // update and is not lost.
    m_refreshQueued = false;
    m_search->refresh();
    m_grid->refresh();
    m_lists->refresh();
}

void SystemNavWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) scheduleRefresh();
}

} // namespace kv
