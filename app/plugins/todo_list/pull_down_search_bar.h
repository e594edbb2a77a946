#pragma once

#include "core/app_strings.h"

#include <QLineEdit>
#include <QWidget>

class QLabel;
class QToolButton;
class QPushButton;
class QVariantAnimation;

namespace kv {

class TimeScale;

/// The search field of the pull-down search: a plain line edit that knows whether an input
/// method is composing in it, and turns Escape into a cancel.
class TaskSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit TaskSearchField(QWidget* parent = nullptr);
    /// An input method holds uncommitted text (pre-edit) in the field.
    bool isComposing() const { return m_composing; }

signals:
    void escapePressed();

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_composing = false;
};

/// The pull-down search bar of the task list ("todolist_pulldown_search_bar"): the rounded search
/// box with its icon, field ("todolist_search_input") and clear button
/// ("todolist_search_clear_btn"), the Cancel button ("todolist_search_cancel_btn"), and under
/// them the status line of a search ("todolist_search_status_banner"). It only shows; the screen
/// decides what the query is and when the bar is shown.
class PullDownSearchBar : public QWidget {
    Q_OBJECT
public:
    PullDownSearchBar(const TimeScale* timeScale, QWidget* parent = nullptr);

    TaskSearchField* field() const { return m_field; }
    void setStrings(const AppStrings& strings);
    void setDark(bool dark);
    /// Shows the query in the field unless an input method is composing there (then the field
    /// keeps what it holds until the composition ends).
    void setQuery(const QString& query);
    /// The status line's text; empty: no status line.
    void setStatus(const QString& text);
    QString statusText() const { return m_statusFull; }
    /// Whether `widget` is the bar or inside it (taps there are not "outside" the field).
    bool holds(const QWidget* widget) const;

signals:
    /// The person changed the field's text.
    void queryEdited(const QString& text);
    void clearRequested();
    void cancelRequested();
    /// The keyboard focus left the bar (not to a window outside this one).
    void focusLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLook();
    void animateBorder();
    void elideStatus();

    const TimeScale* m_timeScale = nullptr;
    QWidget* m_box = nullptr;
    QLabel* m_icon = nullptr;
    TaskSearchField* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_status = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusLabel = nullptr;
    QString m_statusFull;
    AppStrings m_strings;
    bool m_dark = false;
    /// 0: the faint border, 1: the focused blue border.
    double m_borderT = 0;
    QVariantAnimation* m_borderAnimation = nullptr;
};

} // namespace kv
