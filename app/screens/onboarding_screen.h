#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kv {

class ProviderContainer;

/// The first-run introduction: three pages and a closing page in a card. "Get Started" enables
/// the navigation sidebar and the task list, records that onboarding was seen and replaces the
/// screen with the home screen.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSeenKey = QStringLiteral("has_seen_onboarding");
    static constexpr int kPageCount = 4;

    explicit OnboardingScreen(ProviderContainer& container, QWidget* parent = nullptr);

    int currentPage() const { return m_page; }
    void setPage(int page);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuildPages();
    void refreshControls();
    void finish();
    /// Stores that onboarding was seen, then opens the home screen once the value is written.
    QCoro::Task<> finishAfterWrite();

    ProviderContainer& m_container;
    int m_page = 0;
    QWidget* m_card;
    QStackedWidget* m_pages;
    QWidget* m_indicator;
    QPushButton* m_skip;
    QPushButton* m_next;
    QPushButton* m_start;
    bool m_finishing = false;
};

} // namespace kv
