#include "font_setup.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QThreadPool>
#include <QtGlobal>
#include <thread>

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

namespace {
/// The thread of `startPreferringDesktopFontFiles`, joined at the latest when the program ends.
struct SetupThread {
    std::thread thread;
    bool started = false;
    ~SetupThread() {
        if (thread.joinable()) thread.join();
    }
};
SetupThread& setup() {
    static SetupThread s;
    return s;
}
} // namespace

void startPreferringDesktopFontFiles() {
    if (setup().started) return;
    setup().started = true;
    setup().thread = std::thread([] { preferDesktopFontFiles(); });
}

void finishFontSetup() {
    if (!setup().started) return;
    setup().started = false;
    if (setup().thread.joinable()) setup().thread.join();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
}

} // namespace kv
