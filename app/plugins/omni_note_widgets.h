#pragma once

#include <QWidget>

class QPlainTextEdit;
class QToolButton;
class QLabel;

namespace kv {

class ProviderContainer;
class OmniNoteNotifier;

/// The scratchpad: one free text area saved as the user types, and the ⚡ button that turns the
/// selection (or the line under the caret) into a task.
class OmniNoteView : public QWidget {
    Q_OBJECT
public:
    explicit OmniNoteView(ProviderContainer& container, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    /// The button's action.
    void extractToTask();

    /// While the pad is empty, the height that shows its hint whole at `width`; a window that sizes
    /// itself (the floating window) grows to it.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColors();
    /// What a reader hears for the field and the button, in the person's language.
    void applyNames();

    ProviderContainer& m_container;
    OmniNoteNotifier& m_note;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QToolButton* m_extract = nullptr;
    bool m_applying = false;
    bool m_recolorQueued = false;
    bool m_wasEmpty = true;
};

} // namespace kv
