#pragma once

namespace kv {

/// Sets up the system's font configuration before the toolkit reads it: of a font installed both
/// as a desktop file and as compressed web fonts (WOFF, WOFF2), only the desktop file is used, so
/// that the first use of the font reads it as it is instead of decompressing a web font at every
/// start (the "Material Icons" font comes in all three). Call it before the application object
/// exists. Nothing happens where the configuration cannot be read or changed.
void preferDesktopFontFiles();

} // namespace kv
