#pragma once

#include <QRectF>
#include <QWidget>

class QPainter;

namespace kv {

/// The Google mark: four coloured arcs of one circle and the blue bar, drawn into a square.
class GoogleLogoPainter {
public:
    /// Draws the mark into the square `box` (its side is the mark's size).
    static void paint(QPainter& painter, const QRectF& box);
};

/// The Google mark at a fixed size.
class GoogleLogoIcon : public QWidget {
public:
    explicit GoogleLogoIcon(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

/// An apple silhouette in one colour, for the Apple sign-in tile and sheet.
class AppleLogoIcon : public QWidget {
public:
    AppleLogoIcon(int size, QColor color, QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_color;
};

} // namespace kv
