#pragma once

#include "core/app_strings.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace kv {

class ProviderContainer;

/// The top of the sidebar: collapsed, the "Views" header with its restore, search and new-view
/// buttons; expanded, a search field whose text is the shared task search query. Under it, while
/// the trimmed query is not blank, the results: matching lists as chips and the first five
/// matching tasks. The two forms cross-fade over 180 ms.
class NavSearchSection : public QWidget {
    Q_OBJECT
public:
    NavSearchSection(ProviderContainer& container, std::function<void()> onRestore,
                     std::function<void()> onCreateView, QWidget* parent = nullptr);

    static constexpr int kFadeMs = 180;
    static constexpr int kMaxTaskRows = 5;

    /// Re-reads the query, the restore flag, the results and the texts.
    void refresh();
    bool isSearchExpanded() const { return m_isSearchExpanded; }
    QLineEdit* field() const { return m_field; }
    void openSearch();
    void closeSearch();
    /// Whether an input method is composing text in the field.
    bool isComposing() const { return m_composing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showForm(bool expanded, bool animate);
    void rebuildResults(const QString& trimmedLower);

    ProviderContainer& m_container;
    std::function<void()> m_onRestore;
    std::function<void()> m_onCreateView;
    AppStrings m_strings;
    bool m_isSearchExpanded = false;
    bool m_shownExpanded = false;
    bool m_composing = false;

    QWidget* m_stack = nullptr;
    QWidget* m_collapsed = nullptr;
    QLabel* m_caption = nullptr;
    QToolButton* m_restore = nullptr;
    QToolButton* m_searchToggle = nullptr;
    QToolButton* m_addView = nullptr;
    QWidget* m_expanded = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QWidget* m_results = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    QPointer<QVariantAnimation> m_fade;
    QString m_resultsSignature;
};

} // namespace kv
