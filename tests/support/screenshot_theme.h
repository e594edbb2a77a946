#pragma once

// Screenshot tests: the whole application dressed in one of the themes before a shot.

#include "core/theme_data.h"
#include "providers/font_settings_provider.h"

#include <QApplication>

namespace kv::test {

/// Applies the palette, style sheet and font of `theme` ("light", "dark", …) to the application.
inline void applyScreenshotTheme(const char* theme) {
    const ThemeData data = getThemeData(theme, FontSettingsState{});
    QApplication::setPalette(data.palette());
    QApplication::setPalette(data.menuPalette(), "QMenu");
    qApp->setStyleSheet(data.styleSheet(1.0));
    qApp->setFont(data.font(QApplication::font(), 1.0));
}

} // namespace kv::test
