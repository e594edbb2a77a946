#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace kv {

/// A row of equal-width segments inside a rounded track, one of them selected (raised: filled,
/// a soft shadow, a bolder label; the highlight slides over 160 ms). A tap on a segment reports
/// its value through `segmentTapped`, also when that segment is already selected; the owner then
/// calls `setSelectedValue`. The segments are one Tab stop (the selected segment); the arrow keys
/// tap the previous or next segment and Space taps the focused one. A reader hears radio buttons.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString label;
        int value = 0;
        QString key; ///< the segment's object name (empty: none)
    };

    explicit SegmentedControl(QWidget* parent = nullptr);

    /// Replaces the segments (labels may change with the language; values and keys stay).
    void setSegments(const QList<Segment>& segments);
    void setSelectedValue(int value);
    int selectedValue() const { return m_selected; }
    /// The segment widget of `value` (null when there is none).
    QWidget* segmentWidget(int value) const;
    /// Labels follow the user's text scale (the default); when off they keep their 13-pixel size
    /// at every scale, so the whole control keeps its size.
    void setLabelsFollowTextScale(bool follow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void segmentTapped(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class SegmentButton;
    QRectF targetRect() const;
    void moveHighlight(bool animate);

    QList<SegmentButton*> m_buttons;
    int m_selected = 0;
    bool m_labelsFollowTextScale = true;
    QRectF m_highlight;
    QVariantAnimation* m_animation = nullptr;
    QPointer<QObject> m_keys; ///< the segments' single-choice keys
};

} // namespace kv
