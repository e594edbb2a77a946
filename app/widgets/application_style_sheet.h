#pragma once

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

} // namespace kv
