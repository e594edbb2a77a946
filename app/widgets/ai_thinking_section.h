#pragma once

#include "core/app_strings.h"

#include <QString>
#include <QWidget>

class QFrame;
class QToolButton;
class QVariantAnimation;

namespace kv {

class KalmoMarkdownView;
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

    /// New reasoning or language; the expanded state stays.
    void setThinking(const QString& thinking);
    void setStrings(const AppStrings& strings);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded, bool animate = true);
    QToolButton* toggleButton() const { return m_toggle; }
    KalmoMarkdownView* panelView() const { return m_view; }

signals:
    void expandedChanged(bool expanded);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    /// Shows the current reasoning in the panel when it shows older.
    void renderPanel();
    int panelHeight() const;

    Params m_params;
    bool m_expanded = false;
    bool m_panelStale = false; ///< the panel shows older reasoning than `m_params.thinking`
    QToolButton* m_toggle;
    QFrame* m_panel;
    KalmoMarkdownView* m_view = nullptr;
    QVariantAnimation* m_animation;
};

} // namespace kv
