#pragma once

#include "core/store_plugin_item.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class ProviderContainer;
class StoreCard;
class StoreHeroBanner;
class StoreCardGrid;

/// The extension hub's browse view for the Discover, Plugins and AI Agents tabs, in one scroll area:
/// the search field, the featured banner (Discover, empty search), the category chips and the grid
/// of the entries that pass the filter, or the empty state. Cards are made once per entry and kept:
/// installs anywhere only update their actions, the search and the chips only show, hide and place
/// them, and a marketplace refresh replaces only the entries that changed.
class StorefrontBrowseView : public QScrollArea {
    Q_OBJECT
public:
    explicit StorefrontBrowseView(ProviderContainer& container, QWidget* parent = nullptr);

    /// Shows browse tab `tab` (Discover, Plugins or AI Agents) from the top.
    void setTab(int tab);
    int tab() const { return m_tab; }
    /// Two columns and the banner's picture on wide windows.
    void setWide(bool wide);
    bool isWide() const { return m_wide; }

    QString query() const { return m_query; }
    StoreCategory category() const { return m_category; }
    void setCategory(StoreCategory category);
    QLineEdit* searchField() const { return m_search; }

    /// The ids of the listed entries, in order.
    QStringList listedIds() const;
    /// The card of entry `id` when it has been made.
    StoreCard* card(const QString& id) const;
    StoreHeroBanner* banner() const { return m_banner; }
    /// How many card widgets exist (made once, kept while the entry is unchanged).
    int cardCount() const { return int(m_cards.size()); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void setQuery(const QString& text);
    void reloadCatalogue();
    void refilter();
    void refreshInstalled();
    void retranslate();
    void restyleChips();

    ProviderContainer& m_container;
    int m_tab = 0;
    bool m_wide = true;
    QString m_query;
    StoreCategory m_category = StoreCategory::all;
    QList<StorePluginItem> m_items;
    QList<int> m_listed;
    QHash<QString, StoreCard*> m_cards;

    QWidget* m_content = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_searchIcon = nullptr;
    QAction* m_clear = nullptr;
    StoreHeroBanner* m_banner = nullptr;
    QList<QPushButton*> m_chips;
    StoreCardGrid* m_grid = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QLabel* m_emptyIcon = nullptr;
};

/// One entry's card: icon tile, name (with a verified mark for official entries), author and
/// version, the add action or the added badge, the one-line text and a footer with rating,
/// downloads and the first category. A tap, Enter or Space opens the details.
class StoreCard : public QWidget {
    Q_OBJECT
public:
    StoreCard(ProviderContainer& container, StorePluginItem item, QWidget* parent);

    const StorePluginItem& item() const { return m_item; }
    bool isInstalled() const { return m_installed; }
    /// Updates the action; repaints only when it changed.
    void setInstalled(bool installed);
    /// Re-reads the language's texts.
    void retranslate();
    QAbstractButton* actionButton() const { return m_action; }
    /// The entry's name as the card shows it at its width: one line, or more where one would cut
    /// it, the last ending in "…" only when two lines cannot hold it either (the action steps down to
    /// the footer where two lines beside it would not hold the name).
    QStringList nameLines() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void placeAction();
    void openDetails();
    /// Where the name and the author line end: before the action while it stands in the head.
    int textRight() const;

    ProviderContainer& m_container;
    StorePluginItem m_item;
    bool m_installed = false;
    bool m_isZh = false;
    /// The action stands in the footer's corner: beside it the name would not fit.
    bool m_actionBelow = false;
    QAbstractButton* m_action = nullptr;
};

/// The featured banner of the Markdown entry with its own texts and, while the entry exists, its
/// enable (or added) and details buttons.
class StoreHeroBanner : public QWidget {
    Q_OBJECT
public:
    StoreHeroBanner(ProviderContainer& container, QWidget* parent);
    void refresh();
    void setWide(bool wide);
    QPushButton* primaryButton() const { return m_primary; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ProviderContainer& m_container;
    bool m_wide = true;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_picture = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_details = nullptr;
};

} // namespace kv
