#pragma once

#include <QWidget>

class QScrollArea;

namespace kv {

class NavListsSection;
class NavSearchSection;
class ProviderContainer;
class SmartViewGrid;

/// The navigation sidebar: one vertically scrolling column with the views header and search,
/// the smart-view cards, the lists, the archive and the Completed and Recently Deleted entries.
/// It owns no data: every choice is written into the shared view state, which it follows.
class SystemNavWidget : public QWidget {
    Q_OBJECT
public:
    explicit SystemNavWidget(ProviderContainer& container, QWidget* parent = nullptr);

    /// Brings every section up to date now (changes are otherwise gathered into one update per
    /// turn of the event loop).
    void refreshNow();

    NavSearchSection* searchSection() const { return m_search; }
    SmartViewGrid* viewGrid() const { return m_grid; }
    NavListsSection* listsSection() const { return m_lists; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh();

    ProviderContainer& m_container;
    QScrollArea* m_scroll = nullptr;
    NavSearchSection* m_search = nullptr;
    SmartViewGrid* m_grid = nullptr;
    NavListsSection* m_lists = nullptr;
    bool m_refreshQueued = false;
};

} // namespace kv
