#pragma once

#include <QRgb>

namespace kv {

/// All tones (L* 0..100) of one HCT hue and chroma.
class TonalPalette {
public:
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    QRgb tone(double t) const;

private:
    double m_hue;
    double m_chroma;
};

} // namespace kv
