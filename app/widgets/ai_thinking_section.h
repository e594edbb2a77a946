#pragma once

#include "core/app_strings.h"

#include <QString>
#include <QWidget>

class QFrame;
class QToolButton;
class QVariantAnimation;

namespace kv {

class AiAnswerView;
class ProviderContainer;

/// The collapsible block above an assistant answer that shows the model's reasoning. Blank
/// reasoning takes no space. Hosts that rebuild their rows keep the expanded state themselves
/// (`expandedChanged`) and pass it back when they build the section again.
class AiThinkingSection : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString thinking;
        AppStrings strings;
        bool expanded = false; ///< the state a new section starts in
        QString toggleKey;
        QString contentKey;
        ProviderContainer* container = nullptr; ///< see `aiAnswerParams`
    };

    static constexpr int kAnimationMs = 180;

    explicit AiThinkingSection(Params params, QWidget* parent = nullptr);
    ~AiThinkingSection() override;

    /// New reasoning or language; the expanded state stays. Reasoning that goes on from what is
    /// shown lays out only what was added (the panel shows it in pieces, built while on screen).
    void setThinking(const QString& thinking);
    /// Adds `more` at the end of the reasoning shown (blanks at its start are dropped).
    void appendThinking(QStringView more);
    void setStrings(const AppStrings& strings);
    /// Gives the toggle and the panel new object names (a live message that became a stored one).
    void setKeys(const QString& toggleKey, const QString& contentKey);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded, bool animate = true);
    QToolButton* toggleButton() const { return m_toggle; }
    AiAnswerView* panelView() const { return m_view; }

signals:
    void expandedChanged(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    int panelHeight() const;

    Params m_params; ///< its reasoning is the panel's text (`m_view`) once built
    bool m_expanded = false;
    QToolButton* m_toggle;
    QFrame* m_panel;
    AiAnswerView* m_view = nullptr;
    QVariantAnimation* m_animation;
};

} // namespace kv
