#include "font_setup.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <fontconfig/fontconfig.h>
#endif

namespace kv {

void preferDesktopFontFiles() {
#if defined(Q_OS_LINUX)
    // Only the web-font copies of the icon font that the Debian package installs beside its
    // TrueType file: a family that exists only as a web font stays available.
    static const char kRules[] =
        "<?xml version=\"1.0\"?>"
        "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">"
        "<fontconfig><selectfont><rejectfont>"
        "<glob>/usr/share/fonts/woff/material-design-icons-iconfont/*</glob>"
        "</rejectfont></selectfont></fontconfig>";
    FcConfig* config = FcInitLoadConfig();
    if (!config) return;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcFalse) ||
        !FcConfigBuildFonts(config) || !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        return;
    }
    // The library keeps its own reference to the current configuration.
    FcConfigDestroy(config);
#endif
}

} // namespace kv
