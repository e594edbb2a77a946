#pragma once

#include "core/app_strings.h"

#include <QString>
#include <QWidget>
#include <functional>

class QTimer;
class QToolButton;

namespace kv {

/// The row of small buttons under a chat message: copy, and for the assistant's messages
/// regenerate. The host decides what regenerating means and when it may run.
class AiMessageActionBar : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString content;   ///< what copy puts on the clipboard; empty: copy is disabled
        bool isUser = false;
        AppStrings strings;
        std::function<void()> onRegenerate; ///< none: no regenerate button
        bool canRegenerate = true;          ///< false: the button is dimmed and inert
        QString copyKey;
        QString regenerateKey;
    };

    static constexpr int kCopiedMs = 1600;

    explicit AiMessageActionBar(Params params, QWidget* parent = nullptr);
    ~AiMessageActionBar() override;

    /// Takes new inputs; a running copied look stays.
    void setParams(Params params);
    bool isCopied() const { return m_copied; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* regenerateButton() const { return m_regenerate; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void copy();
    void refresh();

    Params m_params;
    bool m_copied = false;
    QTimer* m_reset;
    QToolButton* m_copy;
    QToolButton* m_regenerate;
};

} // namespace kv
