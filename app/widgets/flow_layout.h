#pragma once

#include <QLayout>
#include <QList>

namespace kv {

/// Lays its items out left to right in rows that wrap at the available width; each row is
/// centred, or starts at the left edge with `setRowsLeftAligned`; an item wider than a row is given
/// the row's width. Used for rows of chips.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void setRowsLeftAligned(bool left) { m_leftAligned = left; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutRows(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// `item`'s size in a row `width` wide.
    static QSize fitted(const QLayoutItem* item, int width);
    int layoutRows(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_leftAligned = false;
};

} // namespace kv
