#pragma once

// Colours and small helpers shared by the notes navigator, its dialogs and the recycle bin.

#include "core/app_strings.h"

#include <QColor>
#include <QPushButton>
#include <QString>
#include <cmath>

namespace kv::notes_nav {

/// The Chinese or the English literal, by the language of `s`.
inline QString pick(const AppStrings& s, const char* zh, const char* en) {
    return QString::fromUtf8(s.isZh() ? zh : en);
}

inline QColor orange() {
    return QColor(0xFF, 0x98, 0x00);
}
inline QColor amber() {
    return QColor(0xFF, 0xC1, 0x07);
}
/// Amber text and lines on a light background, where plain amber is too pale to read.
inline QColor amberInk(bool dark) {
    return dark ? amber() : QColor(0xFF, 0xA0, 0x00);
}
inline QColor red() {
    return QColor(0xF4, 0x43, 0x36);
}
inline QColor green() {
    return QColor(0x4C, 0xAF, 0x50);
}
inline QColor grey() {
    return QColor(0x9E, 0x9E, 0x9E);
}

/// The panel's plain background.
inline QColor panelBackground(bool dark) {
    return dark ? QColor(0xFF1E1E1E) : QColor(0xFFF2F2F7);
}
/// The recycle bin and its preview.
inline QColor binBackground(bool dark) {
    return dark ? QColor(0xFF222225) : QColor(Qt::white);
}

inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

/// A filled button in `color` (white text on orange and red, dark text on amber).
inline void styleFilledButton(QPushButton* b, const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance =
        0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    const QColor ink = luminance > 0.5 ? QColor(0, 0, 0, 222) : QColor(Qt::white);
    b->setStyleSheet(QStringLiteral("QPushButton{background-color:%1;color:%2;border:none;border-radius:18px;"
                                    "padding:8px 18px;font-weight:600;}"
                                    "QPushButton:hover{background-color:%3;}"
                                    "QPushButton:focus{outline:none;border:2px solid %4;}")
                         .arg(css(color), css(ink), css(color.darker(110)), css(color.darker(140))));
}

/// A text button in `color` (the red Delete of the alerts).
inline void styleTextButton(QPushButton* b, const QColor& color) {
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;}").arg(css(color)));
}

} // namespace kv::notes_nav
