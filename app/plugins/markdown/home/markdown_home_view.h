#pragma once

#include "core/app_strings.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kv {

class ProviderContainer;
class FlowLayout;
struct MarkdownHomeDecor;

namespace notes_home {
class Backdrop;
class Emblem;
class DecorButton;
} // namespace notes_home

/// The notes home, shown by the editor pane while no note is open: the decorated header (title,
/// motto, emblem, backdrop), the action pills, and the recent notes filterable by top-level folder.
/// Everything it shows follows the notes store, the texts, the decoration and the task list.
class MarkdownHomeView : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    MarkdownHomeView(ProviderContainer& container, Action onNewFile, Action onNewFolder,
                     Action onArchiveToday, Action onImportFiles, QWidget* parent = nullptr);
    ~MarkdownHomeView() override;

    /// Tasks completed today (not deleted, changed or due today).
    int _completedTodayCount() const;
    const std::optional<QString>& selectedFolder() const { return m_selectedFolder; }
    bool showAllRecent() const { return m_showAllRecent; }
    /// Rebuilds from the watched states now (changes are otherwise applied once per event-loop turn).
    void rebuildNow();

    /// The header's text dialog: `title`, one field holding `initial` (at most `maxLength`
    /// characters) with `hint`, and the line "Leave empty to restore default". Save and Enter pass
    /// the trimmed text to `onSave` and close.
    static QCoro::Task<> _editText(QWidget* context, ProviderContainer& container, QString hint,
                                   QString initial, int maxLength, std::function<void(QString)> onSave,
                                   QString title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHero(QWidget* page);
    void scheduleRebuild();
    void rebuildHero(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark);
    void rebuildPills(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark, int completed);
    void rebuildNotes(const MarkdownHomeDecor& decor, const AppStrings& t, bool dark);
    /// One folder chip of the strip: "All" (no folder) or a top-level folder.
    struct PendingChip {
        QString label;
        std::optional<QString> folder;
    };
    /// Makes the next `count` chips of `m_pendingChips`, after the last chip made (also in Tab order).
    void makePendingChips(qsizetype count);
    /// Makes the next few pending chips in the next event-loop turn, and so on until none is left.
    void queueChipBatch();
    /// Fits the texts whose room depends on the width shown (the motto's lines, the counts).
    void fitTextsToWidth();
    /// Places the backdrop and the decorate button over the header as it is now.
    void placeHeroChildren();
    void editTitle();
    void editMotto();
    void openDecorSheet();
    bool isDark() const;

    ProviderContainer& m_container;
    Action m_onNewFile, m_onNewFolder, m_onArchiveToday, m_onImportFiles;
    std::optional<QString> m_selectedFolder;
    bool m_showAllRecent = false;
    bool m_rebuildQueued = false;
    QString m_chipKey;
    QString m_rowKey;
    QString m_pillKey;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_hero = nullptr;
    notes_home::Backdrop* m_backdrop = nullptr;
    notes_home::Emblem* m_emblem = nullptr;
    notes_home::DecorButton* m_decorButton = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_titleButton = nullptr;
    QPushButton* m_mottoButton = nullptr;
    QLabel* m_motto = nullptr;
    QLabel* m_mottoIcon = nullptr;
    QWidget* m_pills = nullptr;
    FlowLayout* m_pillFlow = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_stats = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chips = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    /// The strip makes the chips its width shows at once; the others follow once it has been drawn,
    /// a few per event-loop turn, or all at once when it is scrolled or the focus reaches the last.
    QList<PendingChip> m_pendingChips;
    QAbstractButton* m_lastChip = nullptr;
    QColor m_chipAccent;
    bool m_chipDark = false;
    bool m_chipBatchQueued = false;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowList = nullptr;
    QPushButton* m_toggle = nullptr;
};

} // namespace kv
