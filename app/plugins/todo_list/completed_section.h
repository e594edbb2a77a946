#pragma once

#include "core/app_strings.h"

#include <QFrame>
#include <QToolButton>

class QLabel;
class QVariantAnimation;

namespace kv {

/// The completed section's header line: a check icon, "Completed (n)" and, at the right end, the
/// pill that switches between the list and the summary ("completed_mode_toggle_btn").
class CompletedHeaderLine : public QWidget {
    Q_OBJECT
public:
    explicit CompletedHeaderLine(QWidget* parent = nullptr);
    /// `summary`: the section shows the summary card (else the rows). A change of mode blends the
    /// pill's colours over 200 ms.
    void setState(int count, bool summary, const AppStrings& strings);
    QToolButton* toggle() const { return m_toggle; }
    /// 0: the list's grey look, 1: the summary's indigo look; between while they blend.
    double look() const { return m_look; }
    static constexpr int kLookMs = 200;

signals:
    void toggled();

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* m_icon;
    QLabel* m_text;
    QToolButton* m_toggle;
    QLabel* m_toggleIcon;
    QLabel* m_toggleText;
    QLabel* m_swapIcon;
    bool m_summary = false;
    bool m_stateSet = false;
    /// The pill's look between the list's grey (0) and the summary's indigo (1).
    double m_look = 0;
    QVariantAnimation* m_lookAnimation;
};

/// The completed section's summary card: a round badge (a sync icon while the sentence is being
/// made, sparkles otherwise) and the sentence ("completed_summary_text"), which wraps.
class CompletedSummaryCard : public QFrame {
    Q_OBJECT
public:
    explicit CompletedSummaryCard(QWidget* parent = nullptr);
    void setSummary(const QString& text, bool generating);
    QString text() const;
    bool generating() const { return m_generating; }

signals:
    /// The wrapped text may now need another height.
    void heightChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QLabel* m_badge;
    QLabel* m_text;
    bool m_generating = false;
};

} // namespace kv
