#pragma once

#include "slots/drag_arbiter.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace kv {

/// One tab of a slot's strip: the plugin's icon and, when names are shown, its display name.
struct SlotTabInfo {
    QString id;
    QString icon;
    QString name;
    bool operator==(const SlotTabInfo&) const = default;
};

/// A tab button. Painted by hand; the active tab is drawn in the primary colour with a bold name.
class SlotTab : public QAbstractButton {
    Q_OBJECT
public:
    SlotTab(const SlotTabInfo& info, QWidget* parent);
    const SlotTabInfo& info() const { return m_info; }
    void setInfo(const SlotTabInfo& info);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setShowName(bool show);
    bool showsName() const { return m_showName; }

protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override {}

private:
    SlotTabInfo m_info;
    bool m_active = false;
    bool m_showName = true;
};

/// The 48 px tab strip of a slot holding several plugins, with a hairline under it. Tabs share
/// the width equally; a trailing button, when set, follows them with 8 px of space on its right.
/// Pressing a tab and moving the pointer drags it; dropping reports the old position and the
/// insertion index counted before the removal. A tap (or the keyboard) activates a tab.
class SlotTabStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    /// Its drags are decided by `arbiter` (its container's).
    explicit SlotTabStrip(DragArbiter& arbiter, QWidget* parent = nullptr);

    /// Shows `tabs`, reusing the tab widgets that stay.
    void setTabs(const QList<SlotTabInfo>& tabs, const QString& activeId, bool showNames);
    void setTrailingButton(QWidget* button);
    QList<SlotTab*> tabs() const { return m_tabs; }
    bool isDragging() const { return m_dragging; }

signals:
    void tabActivated(const QString& id);
    void tabDropped(int oldIndex, int insertionIndex);

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutTabs();
    void orderTabStops();
    QRect tabRect(int index) const;
    void dragTo(int x);
    void drop();
    QList<SlotTab*> m_tabs;
    QPointer<QWidget> m_trailing;
    // Drag in progress.
    SlotTab* m_pressed = nullptr;
    QPoint m_pressPos;
    int m_pressX = 0;
    int m_dragX = 0; ///< the pointer's x in the strip during a drag
    bool m_dragging = false;
    DragTracker m_tracker;
};

} // namespace kv
