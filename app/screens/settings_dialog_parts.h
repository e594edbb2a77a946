#pragma once

#include <QFont>
#include <QString>
#include <optional>

class QBoxLayout;
class QColor;
class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

namespace kv {

/// Pieces the general, font and release-notes dialogs share: a title row, plain labels with
/// scaled fonts, pill badges and dividers. Colours are applied by the dialog whenever its palette
/// changes.
namespace settings_dialog {

/// A plain-text label named `key` at `px` logical pixels (following the text scale).
QLabel* text(QWidget* parent, const QString& key, double px, std::optional<QFont::Weight> weight = {});

/// A 24-pixel icon and a title label (named `titleKey`) in one row; the caller adds its own end.
struct TitleRow {
    QHBoxLayout* row = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
};
TitleRow titleRow(QWidget* dialog, const QString& titleKey);

/// Draws the Material icon `name` into `label` (a fixed square of `size` pixels).
void setIcon(QLabel* label, const QString& name, const QColor& color, int size);

/// A small rounded badge named `key`.
QLabel* badge(QWidget* parent, const QString& key);
void styleBadge(QLabel* badge, const QColor& text, const QColor& fill);

/// A thin horizontal divider; `styleDivider` colours it.
QFrame* divider(QWidget* parent);
void styleDivider(QFrame* divider, const QColor& color);

/// A frameless vertical scroller named `key` around `content`, showing the dialog's background.
QScrollArea* scroller(QWidget* dialog, QWidget* content, const QString& key);
/// Makes `scroller` tall enough for its whole content where the window over which the dialog opens
/// leaves room (`fallback` pixels without one); the rest scrolls.
void fitHeight(QScrollArea* scroller, const QWidget* parent, int fallback);

/// Adds the right-aligned text button named `key` below the content; it closes `dialog`.
QPushButton* addCloseButton(QBoxLayout* root, QDialog* dialog, const QString& key);

} // namespace settings_dialog

} // namespace kv
