#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace kv {

class CopilotChat;
class AiAnswerView;
class LiveRedrawPacer;
class ProviderContainer;
class WindowedRowList;

/// The floating copilot: a draggable bubble that opens a compact streamed chat panel. The view
/// covers the area it is given (the whole window in the overlay slot) and places the bubble and
/// the panel in it itself; only `hitRegion()` should take the pointer, which the overlay layer
/// follows through `hitRegionChanged`. Both stay inside the area when it shrinks.
class FloatingCopilotView : public QWidget {
    Q_OBJECT
public:
    explicit FloatingCopilotView(ProviderContainer& container, QWidget* parent = nullptr);
    ~FloatingCopilotView() override;

    /// The part of the view that takes the pointer: the bubble, or the open panel (with the
    /// margin their shadows are drawn in).
    QRegion hitRegion() const;
    bool isExpanded() const { return m_expanded; }
    /// Opens the panel with its bottom-right corner on the bubble's.
    void expand();
    void collapse();
    /// Sends `suggestion`, or the field's text when it is empty.
    void send(const QString& suggestion = {});

    CopilotChat& chat() const { return *m_chat; }
    QWidget* bubble() const;
    QWidget* panel() const { return m_panel; }
    QPlainTextEdit* inputField() const { return m_input; }
    WindowedRowList* messageList() const { return m_list; }
    /// How often the streaming bubble has been drawn again.
    int liveRedraws() const { return m_liveRedraws; }

signals:
    void hitRegionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Bubble;
    void place();
    /// Moves the bubble or the panel off the line being typed in a field of the window.
    void stepAsideFromCaret();
    void restyle();
    void rebuildEmptyState();
    void onChatChanged();
    void scheduleLiveRedraw();
    void redrawLive();
    void refreshInputBar();
    void scrollToEndSoon();
    void fitInput();
    QWidget* buildRow(int index, QWidget* parent);
    QWidget* buildLiveRow(QWidget* parent);

    ProviderContainer& m_container;
    CopilotChat* m_chat;
    Bubble* m_bubble;
    QWidget* m_panel;
    QWidget* m_header;
    QToolButton* m_modelChip;
    QToolButton* m_clear;
    QToolButton* m_settings;
    QToolButton* m_collapse;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    QVBoxLayout* m_emptyColumn;
    WindowedRowList* m_list;
    QPlainTextEdit* m_input;
    QToolButton* m_send;
    QToolButton* m_stop;
    LiveRedrawPacer* m_livePacer;
    QPointer<AiAnswerView> m_liveAnswer;
    /// The live answer's view while `onChatChanged` hands it to the stored answer's row.
    QPointer<AiAnswerView> m_finishedAnswer;
    QPointer<QLabel> m_liveWaiting;
    int m_liveRedraws = 0;

    bool m_expanded = false;
    QPointF m_bubblePos{-1, -1};
    QPointF m_panelPos{-1, -1};
    /// The panel's height while it stands beside a caret with no room for its usual one; 0 when
    /// it has its usual height.
    double m_asideHeight = 0;
    /// The size the positions were last kept inside; none until the view was first placed.
    QSize m_placedIn;
    QPoint m_dragStart;
    QPointF m_dragOrigin;
    bool m_headerDrag = false;
    /// The list keeps to its end as it grows (until the person scrolls up).
    bool m_follow = true;
    int m_lastScroll = 0;
    struct Shown {
        QString role;
        QString content;
        bool operator==(const Shown&) const = default;
    };
    QList<Shown> m_shown;
    bool m_streamingShown = false;
    bool m_barStreaming = false; ///< whether the input bar shows the stop button
};

} // namespace kv
