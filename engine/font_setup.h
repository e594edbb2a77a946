#pragma once

namespace kv {

/// Sets up the system's font configuration before the toolkit reads it: of a font installed both
/// as a desktop file and as compressed web fonts (WOFF, WOFF2), only the desktop file is used, so
/// that the first use of the font reads it as it is instead of decompressing a web font at every
/// start (the "Material Icons" font comes in all three). Call it before the application object
/// exists. Nothing happens where the configuration cannot be read or changed.
void preferDesktopFontFiles();

/// `preferDesktopFontFiles` on a thread of its own: the configuration (tens of files of rules) is
/// read while the program makes its application object and loads its module. Call it where
/// `preferDesktopFontFiles` would be called, and `finishFontSetup` before the first text.
void startPreferringDesktopFontFiles();

/// Waits for `startPreferringDesktopFontFiles` (at once when it was not started). Then, when it was
/// started and the application object exists, a worker lists the installed fonts for the toolkit,
/// which the screen thread would otherwise do at its first text; the toolkit's font list is shared
/// by all threads and guarded, so a first text that comes sooner waits for the list and uses it.
void finishFontSetup();

} // namespace kv
