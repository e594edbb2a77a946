#pragma once

#include <functional>

class QEvent;
class QString;
class QWidget;

namespace kv {

/// Replaces the application's style sheet and restyles every widget once, parents before their
/// children, each told of the change by one StyleChange event.
///
/// Qt's own change of an application sheet walks down from every widget whose style rules it holds,
/// so a widget is polished again for each widget above it: a deep window pays widgets × depth
/// polishes, each resetting palettes and fonts down its subtree. Here the style's rule caches are
/// dropped first, so that Qt's walk finds nothing to visit, and the walk below visits each widget
/// once. The first sheet of the application, and the removal of the sheet, go through Qt as they
/// are (Qt then changes the style of every widget once anyway).
void setApplicationStyleSheet(const QString& styleSheet);

/// Gives `widget` the style sheet `styleSheet` unless it has that one already: setting a sheet
/// restyles the widget and everything in it, even when the text is the same.
void setStyleSheetIfChanged(QWidget* widget, const QString& styleSheet);

/// For a view whose colours come from the palette when it builds or styles its content: when
/// `event` is one a theme change sends (a palette, application palette or style change), runs
/// `follow` once, after every event queued by then. A theme change reaches a widget many times on
/// its way through the window (a style and palette change for each widget above it that is
/// restyled); the view follows once, when the change has reached the whole window, before the
/// window paints again. `queued` is the view's own flag of a pending run.
void followThemeChangeOnce(QWidget* view, const QEvent* event, bool& queued, std::function<void()> follow);

} // namespace kv
