#pragma once

#include <QPlainTextEdit>

namespace kv {

/// The text field of the add tile and of the inline title editor: no frame, wraps long text and
/// grows with it, Enter submits instead of breaking the line, Escape cancels (and goes no further).
/// Reports losing the focus to another control of the window (not a window switch or a popup).
class TaskTitleEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskTitleEditor(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    /// Replaces the text and puts the caret at its end.
    void setText(const QString& text);
    /// The height that shows every line of the text at the current width.
    int contentHeight() const;

    QSize sizeHint() const override;

    /// The most characters a paste (or a drop) puts into the field: a title longer than this is no
    /// title anyone reads, and laying out megabytes in the field held the window for seconds.
    static constexpr int kMaxPastedChars = 10000;

signals:
    void submitted();
    void cancelled();
    void focusLost();
    void contentHeightChanged(int height);
    /// A paste was longer than the field takes: only its first `kept` characters went in.
    void pasteShortened(int kept);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void updateHeight();
    int m_lastHeight = -1;
};

} // namespace kv
