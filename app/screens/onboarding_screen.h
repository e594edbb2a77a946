#pragma once

#include <QList>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace kv {

class DragTracker;
class ProviderContainer;
class WorkspacePageController;

/// The first-run introduction: three pages and a closing page in a card. "Get Started" enables
/// the navigation sidebar and the task list, records that onboarding was seen and replaces the
/// screen with the home screen.
///
/// The pages lie side by side in a strip that a horizontal mouse drag moves with the pointer; on
/// release it comes to rest on the nearest page, or the next one after a quick flick. The page
/// shown follows the strip as soon as it is more than half-way over another page.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSeenKey = QStringLiteral("has_seen_onboarding");
    static constexpr int kPageCount = 4;

    explicit OnboardingScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    int currentPage() const { return m_page; }
    /// Makes `page` current at once; the strip slides there over `durationMs`.
    void setPage(int page, int durationMs = 300);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuildPages();
    void refreshControls();
    /// Places the pages where the strip's position puts them; while a drag (or the motion after
    /// it) moves the strip, the nearest page becomes current.
    void onPosition();
    void placePages();
    void finish();
    /// Stores that onboarding was seen, then opens the home screen once the value is written.
    QCoro::Task<> finishAfterWrite();

    ProviderContainer& m_container;
    int m_page = 0;
    QWidget* m_card;
    /// Clips the strip of pages.
    QWidget* m_pages;
    QList<QWidget*> m_pageWidgets;
    std::unique_ptr<WorkspacePageController> m_pager;
    std::unique_ptr<DragTracker> m_tracker;
    /// The strip moves under a drag or comes to rest after one (not after a button).
    bool m_followsStrip = false;
    QWidget* m_indicator;
    QPushButton* m_skip;
    QPushButton* m_next;
    QPushButton* m_start;
    bool m_finishing = false;
};

} // namespace kv
