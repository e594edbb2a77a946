/*
 * Builds the settings page as one scrolling column of cards and keeps it in step with the
 * application's providers. The constructor creates the widgets once, without texts, subscribes to
 * seven providers and then calls refresh, which reads their state and writes texts, colours and
 * switch positions anew. Clicks on rows open a dialog or call a provider's setter, and a changed
 * provider state comes back through refresh. Palette and parent changes lead to the same refresh,
 * so it has to give the same result however often it runs. openSettingsPage pushes the page, with
 * a back button, onto the navigator.
 */
#include "settings_page.h"

#include "core/built_in_plugin.h"
#include "core/slot_manager.h"
#include "core/theme_data.h"
#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/navigator.h"
#include "platform/provider_container.h"
#include "providers/ai_config_provider.h"
#include "providers/ai_mode_provider.h"
#include "providers/font_settings_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "providers/theme_provider.h"
#include "screens/ai_custom_prompts_dialog.h"
#include "screens/ai_settings_dialog.h"
#include "screens/changelog_dialog.h"
#include "screens/font_settings_dialog.h"
#include "screens/general_settings_dialog.h"
#include "screens/language_settings_dialog.h"
#include "screens/storefront_dialog.h"
#include "screens/sync_settings_dialog.h"
#include "services/sync_conflict_handler.h"
#include "slots/account_avatar_style.h"
#include "slots/slot_layout_geometry.h"
#include "widgets/accessible_roles.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// These accents are the same in light and dark themes. paintTile draws the icon in the full colour
// and the square behind it at 14 percent opacity, so the card's own colour shows through.
const QColor kSettingsIndigo(0x63, 0x66, 0xF1);
const QColor kViolet(0x8B, 0x5C, 0xF6);
const QColor kSettingsAmber(0xF5, 0x9E, 0x0B);
const QColor kSettingsGreen(0x22, 0xC5, 0x5E);
const QColor kSettingsEmerald(0x10, 0xB9, 0x81);
const QColor kSky(0x0E, 0xA5, 0xE9);
const QColor kTeal(0x14, 0xB8, 0xA6);
const QColor kSlate(0x64, 0x74, 0x8B);
const QColor kPink(0xEC, 0x48, 0x99);
const QColor kSettingsBlue(0x3B, 0x82, 0xF6);
const QColor kSettingsCyan(0x06, 0xB6, 0xD4);
const QColor kSettingsOrange(0xF9, 0x73, 0x16);
const QColor kSettingsPurple(0xA8, 0x55, 0xF7);
const QColor kSettingsGrey(0x6B, 0x72, 0x80);

constexpr int kColumnMaxWidth = 800;
constexpr int kAvatar = 48;

/// Sets a widget's own style sheet only when it changes (each change polishes the widget again).
void setPageSheet(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

void setIcon(QLabel* label, const QString& name, const QColor& color, int size) {
    // Unlike the size of the pixmap, the size of the label is left alone, so a 20-pixel icon can
    // sit in the middle of a 36-pixel tile.
    label->setPixmap(MaterialIcon::pixmap(name, color, size, label->devicePixelRatioF()));
}

QLabel* plainLabel(QWidget* parent, const QString& key) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    // Mouse events go to the widget underneath, so a click on a row's text counts as a click on
    // the row.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a row, which is a button, a label would take the button's text colour.
    l->setForegroundRole(QPalette::WindowText);
    return l;
}

/// A rounded square holding an icon on a faint wash of its colour.
QLabel* settingsIconTile(QWidget* parent, int size) {
    auto* tile = new QLabel(parent);
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

void paintTile(QLabel* tile, const QString& icon, const QColor& tint, int iconSize, int radius) {
    // Wash and icon come from one tint, so a row changes its look by changing its stored tint and
    // having its tile painted again, as the theme row does.
    setPageSheet(tile, QStringLiteral("background:%1;border-radius:%2px;")
                           .arg(cssRgba(withOpacity(tint, 0.14)))
                           .arg(radius));
    setIcon(tile, icon, tint, iconSize);
}

/// One row of a card. A row that opens something is a button of its own (Tab, Enter, Space); a
/// row with a switch hands a click on its free space to the switch; other rows only show.
class SettingsRow : public QAbstractButton {
public:
    enum class Kind { opens, toggles, shows };
    SettingsRow(Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind) {
        // With this attribute Qt repaints the row when the pointer enters or leaves it, which the
        // underMouse() test in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setFocusPolicy(kind == Kind::opens ? Qt::StrongFocus : Qt::NoFocus);
        if (kind != Kind::shows) setCursor(Qt::PointingHandCursor);
    }
    // The size functions hand the question to the layout, so a row grows when its wrapped texts
    // need more lines in a narrow window. The fixed sizes count only while the row has no layout,
    // and -1 means that the height does not depend on the width.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(200, 60); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(0, 60); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    // QAbstractButton asks this before it reacts to the mouse. A row that only shows answers
    // false, so it never emits clicked from the mouse, while a button placed inside it still works
    // by itself.
    bool hitButton(const QPoint& pos) const override { return m_kind != Kind::shows && rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        // At rest the row paints nothing and the card shows through. Hover gives a wash of 4
        // percent; focus gives 8 percent and a ring, and wins when both apply.
        if (m_kind == Kind::shows || (!underMouse() && !hasFocus())) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(palette().color(QPalette::WindowText), hasFocus() ? 0.08 : 0.04));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 12, 12);
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(palette().color(QPalette::Highlight), 0.7), 1.5));
            p.setBrush(Qt::NoBrush);
            // The inset is the wash's 4 pixels plus half of the 1.5-pixel pen, 4.75, so the ring's
            // outer edge falls on the edge of the wash.
            p.drawRoundedRect(QRectF(rect()).adjusted(4.75, 2.75, -4.75, -2.75), 12, 12);
        }
    }

private:
    Kind m_kind;
};

/// A rounded card on the page's background; the rows inside are separated by thin lines.
class SettingsCard : public QWidget {
public:
    explicit SettingsCard(QWidget* parent) : QWidget(parent) {
        auto* lay = new QVBoxLayout(this);
        // The card installs its layout itself, because addRow appends rows through layout() and
        // paintEvent walks the same layout to place the separators.
        lay->setContentsMargins(4, 6, 4, 6);
        lay->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        p.setPen(QPen(withOpacity(text, 0.08), 1));
        p.setBrush(palette().color(QPalette::Base));
        // Half a pixel of inset puts the one-pixel border on whole pixels; on the bare rectangle
        // half of it would be cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        // A line above every row but the first, starting after the icon column.
        p.setPen(QPen(withOpacity(text, 0.07), 1));
        for (int i = 1; i < layout()->count(); ++i) {
            const QWidget* row = layout()->itemAt(i)->widget();
            // A layout item that is a spacer or a nested layout has no widget, and a hidden row
            // needs no line above it.
            if (!row || !row->isVisible()) continue;
            const qreal y = row->y() + 0.5;
            // The 66 pixels are the left margin of 16, the tile of 36 and the spacing of 14 that
            // addRow gives a row, so the line starts where the texts do. A change to those numbers
            // has to be repeated here.
            p.drawLine(QPointF(row->x() + 66, y), QPointF(row->x() + row->width() - 16, y));
        }
    }
};

/// The account card: one button over the whole card, drawn with a faint wash of the avatar's
/// colours while signed in.
class AccountCardButton : public QAbstractButton {
public:
    explicit AccountCardButton(QWidget* parent) : QAbstractButton(parent) {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setSignedIn(bool in) {
        // refresh calls this on every provider change, so an unchanged value returns without a
        // repaint.
        if (in == m_signedIn) return;
        m_signedIn = in;
        update();
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(300, 160); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(0, 160); }
    // The message label wraps, so the card's height depends on its width; without these two
    // overrides answering from the layout, the column could not be told how tall the card gets.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }

protected:
    // The whole rectangle counts as the button, rounded corners included. The labels and pills on
    // it let the mouse through, so a press on them lands here too.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor text = palette().color(QPalette::WindowText);
        p.setPen(QPen(withOpacity(text, 0.08), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(r, 20, 20);
        // The wash is nearly transparent, from 10 percent at the top left to 4 percent at the
        // bottom right, so it has to be painted over the base fill and not in place of it. Its
        // brush and pen replace those of the border.
        if (m_signedIn) {
            QLinearGradient g(r.topLeft(), r.bottomRight());
            g.setColorAt(0, withOpacity(kSettingsIndigo, 0.10));
            g.setColorAt(1, withOpacity(kViolet, 0.04));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(r, 20, 20);
        }
        if (underMouse() || hasFocus()) {
            // Hover and focus share the 3 percent wash, and only focus adds the ring. Both are
            // drawn last, so they stay visible over the signed-in gradient.
            p.setPen(hasFocus() ? QPen(withOpacity(palette().color(QPalette::Highlight), 0.7), 1.5)
                                : Qt::NoPen);
            p.setBrush(withOpacity(text, 0.03));
            p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 20, 20);
        }
    }

private:
    bool m_signedIn = false;
};

/// The avatar: a rounded square with a gradient under the label's letter or icon.
class AvatarLabel : public QLabel {
public:
    explicit AvatarLabel(QWidget* parent) : QLabel(parent) {
        setFixedSize(kAvatar, kAvatar);
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label paints itself after the gradient, so its own background has to stay
        // transparent or it would cover the gradient.
        setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    }
    void setSignedIn(bool in) {
        m_signedIn = in;
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        {
            // This painter has to end before QLabel::paintEvent opens its own, because Qt allows
            // only one active painter on a widget. The inner block destroys it in time; without
            // the block, the letter or icon would fail to draw.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 14, 14);
            p.fillPath(path, accountAvatarGradient(QRectF(rect()), m_signedIn));
        }
        QLabel::paintEvent(e);
    }

private:
    bool m_signedIn = false;
};

/// The small status dot at the avatar's corner, ringed in the card's colour: green while data
/// sync can run, grey while the account still needs its passcode.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& color) {
        if (color == m_color) return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Base), 2));
        p.setBrush(m_color);
        // The ellipse is 12 pixels wide and the 2-pixel pen lies half on each side of its edge.
        // The ring thus reaches the full 14 pixels of the widget and leaves a coloured core of 10.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QColor m_color = kSettingsGreen;
};

/// A pill: an optional icon and a short text on a rounded wash.
class Pill : public QWidget {
public:
    Pill(QWidget* parent, const QString& key) : QWidget(parent) {
        // The text label gets the plain key and the box gets the key with "_box", so looking up
        // the key finds the words and not the frame around them.
        setObjectName(key + QStringLiteral("_box"));
        // This covers the child labels as well. Even a pill that reads like a button, such as the
        // account card's action, takes no click of its own and leaves it to the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(8, 3, 10, 3);
        lay->setSpacing(4);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(13, 13);
        m_text = plainLabel(this, key);
        lay->addWidget(m_icon);
        lay->addWidget(m_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void set(const QString& icon, const QString& text, const QColor& fg, const QColor& bg, double px) {
        // A hidden icon label takes no room in the layout, so a pill given an empty icon name
        // shrinks to its text.
        m_icon->setVisible(!icon.isEmpty());
        if (!icon.isEmpty()) setIcon(m_icon, icon, fg, 13);
        m_text->setText(text);
        setScaledFont(m_text, px, QFont::DemiBold);
        // The text's background is transparent because the rounded wash is painted by the pill
        // underneath it.
        setPageSheet(m_text, QStringLiteral("color:%1;background:transparent;").arg(cssRgba(fg)));
        m_bg = bg;
        update();
    }
    // refreshAccount reads the shown words back from this label to build the card's accessible
    // name.
    QLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_bg);
        // A radius of half the height makes the ends full half circles at whatever height the text
        // size gives.
        const qreal r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QColor m_bg;
};

} // namespace

// What refresh needs to fill one row again. The widgets belong to Qt's parent tree and are only
// pointed to here. `chevron` is set only for a row that opens something and `toggle` only for a
// row with a switch, so both need a null test in code that handles all rows. `trailing` is the
// space at the right end, where a caller may add its own control.
struct SettingsWorkspaceView::Row {
    SettingsRow* widget = nullptr;
    QLabel* tile = nullptr;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* chevron = nullptr;
    ToggleSwitch* toggle = nullptr;
    QHBoxLayout* trailing = nullptr;
    // Icon name and tint are kept because the tile is painted again at each refresh, and the theme
    // row changes both.
    QString icon;
    QColor tint;

    void set(const QString& titleText, const QString& subtitleText) {
        title->setText(titleText);
        subtitle->setText(subtitleText);
        // With an empty subtitle the label gives up its room, so the general, font and language
        // rows show a single centred line.
        subtitle->setVisible(!subtitleText.isEmpty());
        // Told only when they change, the description first: every word of the row then carries
        // what it says now (a name told again before a new subtitle would still carry the old one,
        // as the model saved a moment ago).
        if (widget->accessibleDescription() != subtitleText) widget->setAccessibleDescription(subtitleText);
        if (widget->accessibleName() != titleText) widget->setAccessibleName(titleText);
        // In such a row the switch holds the keyboard focus and shows no words, so it carries the
        // row's title as its name.
        if (toggle && toggle->accessibleName() != titleText) toggle->setAccessibleName(titleText);
    }
};

// Pointers to the parts of the account card, which Qt's parent tree owns. buildAccountCard sets
// all of them, and refreshAccount uses them without null tests.
struct SettingsWorkspaceView::Account {
    AccountCardButton* card = nullptr;
    AvatarLabel* avatar = nullptr;
    StatusDot* dot = nullptr;
    ElidedLabel* name = nullptr;
    Pill* status = nullptr;
    Pill* e2ee = nullptr;
    QLabel* message = nullptr;
    Pill* action = nullptr;
};

SettingsWorkspaceView::SettingsWorkspaceView(ProviderContainer& container, bool showBackButton,
                                             QWidget* parent)
    : QWidget(parent), m_container(container), m_showBackButton(showBackButton) {
    setObjectName(QStringLiteral("settings_workspace_view"));
    // The page alone paints the window colour. The scroll viewport and the column leave their
    // backgrounds unfilled so that it shows through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The widgets have to exist before the first subscription, since its callback writes into
    // them.
    buildUi();
    Ref ref(container);
    // One callback serves every provider, because refresh takes no hint of what changed and reads
    // all states again.
    const auto follow = [this] { refresh(); };
    ref.listen(stringsProvider, this, follow);
    ref.listen(syncProvider, this, follow);
    ref.listen(aiConfigProvider, this, follow);
    ref.listen(aiPermissionsProvider, this, follow);
    ref.listen(slotManagerProvider, this, follow);
    ref.listen(generalSettingsProvider, this, follow);
    ref.listen(themeProvider, this, follow);
    // buildUi leaves the texts empty, so this first call is what fills the page.
    refresh();
}

// Defined here because Row and Account are complete types only in this file, and the unique
// pointers to them need the complete type to delete it.
SettingsWorkspaceView::~SettingsWorkspaceView() = default;

// Only the second channel decides the text; the first is not looked at. An empty or one-entry list
// gives the plain notes text, a second entry equal to the markdown workspace gives the vault text,
// and another id is put into the plugin text as it is. The size test has to stay first, as it
// guards the access to channels[1].
QString SettingsWorkspaceView::channelSubtitle(const QStringList& channels, const AppStrings& s) {
    if (channels.size() < 2) return s.settingsMountedMarkdownNotes();
    if (channels[1] == plugin_ids::markdownWorkspace) return s.settingsMountedMarkdownVault();
    return s.settingsMountedPlugin(channels[1]);
}

QString SettingsWorkspaceView::accountMessage(const SyncState& state, const AppStrings& s) {
    // The tests go from the least to the most complete account, and the first that applies gives
    // the text. A signed-out state therefore shows the pitch even if it still has a last sync
    // time.
    if (!state.isLoggedIn) return s.settingsSignInPitch();
    // Nothing syncs until a passcode is stored.
    if (!state.hasPasscode) return s.passcodeNeeded();
    // A missing time and an invalid one are treated alike: both fall through to the encryption
    // hint.
    if (state.lastSynced && state.lastSynced->isValid())
        return SyncSettingsDialog::lastSyncedText(state.lastSynced, s);
    return s.settingsE2eeActiveHint();
}

// Asks the theme data that results from the current theme and font settings, so the theme row
// follows the look in use.
bool SettingsWorkspaceView::themeIsDark() const {
    return getThemeData(m_container.read(themeProvider).state(),
                        m_container.read(fontSettingsProvider).state())
        .isDark;
}

// Creates the widgets and connects them, but sets no visible text. The order of the addSection
// calls matters: refresh matches the titles to their texts by position.
void SettingsWorkspaceView::buildUi() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settings_page_scroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // its controls are the stops
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the viewport's width up to its maximum and is centred beyond that: in a
    // viewport of 1200 pixels it takes 800 and leaves 200 on each side.
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settings_page_column"));
    content->setMaximumWidth(kColumnMaxWidth);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 40);
    column->setSpacing(0);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // Without the back button m_back stays null, which refresh and showEvent test for.
    if (m_showBackButton) {
        m_back = new QToolButton(content);
        m_back->setObjectName(QStringLiteral("settings_page_back_btn"));
        m_back->setAutoRaise(true);
        m_back->setFixedSize(40, 40);
        m_back->setIconSize(QSize(22, 22));
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setFocusPolicy(Qt::StrongFocus);
        connect(m_back, &QToolButton::clicked, this, &SettingsWorkspaceView::goBack);
        titleRow->addWidget(m_back);
    }
    m_titleTile = settingsIconTile(content, 44);
    m_titleTile->setObjectName(QStringLiteral("settings_page_icon"));
    titleRow->addWidget(m_titleTile);
    auto* titleText = new QVBoxLayout;
    titleText->setSpacing(2);
    m_title = plainLabel(content, QStringLiteral("settings_page_title"));
    auto* subtitle = new ElidedLabel(content);
    subtitle->setObjectName(QStringLiteral("settings_page_subtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setProperty("kvColor", "onSurfaceVariant");
    m_subtitle = subtitle;
    titleText->addWidget(m_title);
    titleText->addWidget(m_subtitle);
    titleRow->addLayout(titleText, 1);
    column->addLayout(titleRow);
    column->addSpacing(8);

    // Sync & multi-device.
    addSection(column, QStringLiteral("settings_section_sync"));
    buildAccountCard(content, column);

    // AI model assistant.
    QWidget* ai = addSection(column, QStringLiteral("settings_section_ai"));
    m_aiModel = addRow(ai, QStringLiteral("settings_row_ai_model"), QStringLiteral("smart_toy"),
                       kSettingsIndigo, RowKind::opens);
    m_aiPrompts = addRow(ai, QStringLiteral("settings_row_ai_prompts"), QStringLiteral("bolt"),
                         kSettingsAmber, RowKind::opens);
    // The dialogs are coroutines, and a click handler cannot wait for one, so fireAndForget starts
    // it and the handler returns. The page's window, not the page, is passed as the widget to open
    // over.
    connect(m_aiModel->widget, &QAbstractButton::clicked, this,
            [this] { fireAndForget(AISettingsDialog::present(m_container, 0, window())); });
    connect(m_aiPrompts->widget, &QAbstractButton::clicked, this, [this] {
        // The empty continuation drops the dialog's result code, which nothing here uses.
        fireAndForget(showModalDialog(new AICustomPromptsDialog(m_container, window())).then([](int) {}));
    });

    // AI permissions.
    QWidget* perms = addSection(column, QStringLiteral("settings_section_permissions"));
    m_permTodo = addRow(perms, QStringLiteral("settings_row_perm_todo"), QStringLiteral("playlist_add_check"),
                        kSettingsEmerald, RowKind::toggles);
    m_permMarkdown = addRow(perms, QStringLiteral("settings_row_perm_markdown"), QStringLiteral("post_add"),
                            kSky, RowKind::toggles);
    // The switches are wired to clicked and not to toggled. setChecked does not emit clicked, so
    // when a refresh moves a switch to the provider's state, the setter is not called again. `on`
    // is the position after the click.
    connect(m_permTodo->toggle, &QAbstractButton::clicked, this, [this](bool on) {
        Haptics::selectionClick(this);
        fireAndForget(m_container.read(aiPermissionsProvider).setTodoManagementPermission(on));
    });
    connect(m_permMarkdown->toggle, &QAbstractButton::clicked, this, [this](bool on) {
        Haptics::selectionClick(this);
        fireAndForget(m_container.read(aiPermissionsProvider).setMarkdownCreationPermission(on));
    });

    // Plugins and workspace channels.
    QWidget* plugins = addSection(column, QStringLiteral("settings_section_plugins"));
    m_plugins = addRow(plugins, QStringLiteral("settings_row_plugins"), QStringLiteral("extension"), kViolet,
                       RowKind::opens);
    connect(m_plugins->widget, &QAbstractButton::clicked, this,
            [this] { showStorefrontDialog(m_container, window(), 4); });
    m_channel = addRow(plugins, QStringLiteral("settings_row_channel"), QStringLiteral("library_books"),
                       kTeal, RowKind::shows);
    // The row itself takes no clicks, so this button in its trailing space is the row's only
    // control.
    auto* manage = new QPushButton(m_channel->widget);
    manage->setObjectName(QStringLiteral("settings_channel_manage_btn"));
    manage->setFlat(true);
    manage->setCursor(Qt::PointingHandCursor);
    manage->setFocusPolicy(Qt::StrongFocus);
    m_channel->trailing->addWidget(manage);
    m_channelManage = manage;
    connect(manage, &QPushButton::clicked, this, [this] { showStorefrontDialog(m_container, window(), 0); });

    // Appearance and typography.
    QWidget* look = addSection(column, QStringLiteral("settings_section_appearance"));
    m_theme = addRow(look, QStringLiteral("settings_row_theme"), QStringLiteral("dark_mode"), kSettingsIndigo,
                     RowKind::toggles);
    connect(m_theme->toggle, &QAbstractButton::clicked, this, [this](bool on) {
        Haptics::selectionClick(this);
        // The switch knows two themes: on picks "dark" and off picks "light", whichever theme was
        // chosen before.
        m_container.read(themeProvider).setTheme(on ? QStringLiteral("dark") : QStringLiteral("light"));
    });
    m_general =
        addRow(look, QStringLiteral("settings_row_general"), QStringLiteral("tune"), kSlate, RowKind::opens);
    m_font = addRow(look, QStringLiteral("settings_row_font"), QStringLiteral("text_fields"), kPink,
                    RowKind::opens);
    m_language = addRow(look, QStringLiteral("settings_row_language"), QStringLiteral("language"),
                        kSettingsBlue, RowKind::opens);
    connect(m_general->widget, &QAbstractButton::clicked, this,
            [this] { fireAndForget(GeneralSettingsDialog::present(m_container, window())); });
    connect(m_font->widget, &QAbstractButton::clicked, this,
            [this] { fireAndForget(FontSettingsDialog::present(m_container, window())); });
    connect(m_language->widget, &QAbstractButton::clicked, this,
            [this] { fireAndForget(LanguageSettingsDialog::present(m_container, window())); });
    m_capsule = addRow(look, QStringLiteral("settings_row_capsule"), QStringLiteral("view_carousel"),
                       kSettingsCyan, RowKind::toggles);
    m_immersive = addRow(look, QStringLiteral("settings_row_immersive"), QStringLiteral("smartphone"),
                         kSettingsOrange, RowKind::toggles);
    connect(m_capsule->toggle, &QAbstractButton::clicked, this, [this](bool on) {
        Haptics::selectionClick(this);
        // The bool that the setter's task yields is dropped. At the next refresh the switch takes
        // its position from the provider's state.
        fireAndForget(
            m_container.read(generalSettingsProvider).setShowWorkspaceCapsule(on).then([](bool) {}));
    });
    connect(m_immersive->toggle, &QAbstractButton::clicked, this, [this](bool on) {
        Haptics::selectionClick(this);
        fireAndForget(
            m_container.read(generalSettingsProvider).setMobileImmersiveLayout(on).then([](bool) {}));
    });

    // About.
    QWidget* about = addSection(column, QStringLiteral("settings_section_about"));
    m_changelog = addRow(about, QStringLiteral("settings_row_changelog"), QStringLiteral("auto_awesome"),
                         kSettingsPurple, RowKind::opens);
    m_about = addRow(about, QStringLiteral("settings_row_about"), QStringLiteral("info_outline"),
                     kSettingsGrey, RowKind::opens);
    connect(m_changelog->widget, &QAbstractButton::clicked, this,
            [this] { fireAndForget(ChangelogDialog::present(m_container, window())); });
    connect(m_about->widget, &QAbstractButton::clicked, this, &SettingsWorkspaceView::showAbout);

    // The stretch takes up spare height, so on a tall window the cards stay together at the top.
    column->addStretch(1);
    m_scroll->setWidget(content);
    // setWidget turns this flag on for the widget it is given, so the value set above is lost and
    // has to be set again. Otherwise the column would paint its own background over the page's.
    content->setAutoFillBackground(false);
}

// Adds a section title and, except for the sync section, an empty card below it for addRow to
// fill.
QWidget* SettingsWorkspaceView::addSection(QVBoxLayout* column, const QString& key) {
    // The column is the content widget's own layout, so this yields that widget, which then owns
    // the title and the card.
    QWidget* parent = column->parentWidget();
    column->addSpacing(22);
    QLabel* title = plainLabel(parent, key);
    title->setProperty("kvColor", "onSurfaceVariant");
    title->setContentsMargins(6, 0, 0, 8);
    column->addWidget(title);
    // The position in this list is what later links the title to its text, so a title is added
    // here exactly once and in page order.
    m_sectionTitles.push_back(title);
    // The sync section has no rows: buildAccountCard puts its own card there. The null returned
    // must not be passed to addRow, which uses the card at once.
    if (key == QStringLiteral("settings_section_sync")) return nullptr;
    auto* card = new SettingsCard(parent);
    card->setObjectName(key + QStringLiteral("_card"));
    column->addWidget(card);
    return card;
}

SettingsWorkspaceView::Row* SettingsWorkspaceView::addRow(QWidget* card, const QString& key,
                                                          const QString& icon, QColor tint, RowKind kind) {
    auto row = std::make_unique<Row>();
    row->icon = icon;
    row->tint = tint;
    // The page's kind is translated into the button's own enum. Anything but opens and toggles
    // becomes shows, the kind that takes neither clicks nor focus.
    const SettingsRow::Kind rowKind = kind == RowKind::opens     ? SettingsRow::Kind::opens
                                      : kind == RowKind::toggles ? SettingsRow::Kind::toggles
                                                                 : SettingsRow::Kind::shows;
    row->widget = new SettingsRow(rowKind, card);
    row->widget->setObjectName(key);
    auto* lay = new QHBoxLayout(row->widget);
    lay->setContentsMargins(16, 12, 14, 12);
    lay->setSpacing(14);
    row->tile = settingsIconTile(row->widget, 36);
    lay->addWidget(row->tile, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    row->title = plainLabel(row->widget, key + QStringLiteral("_title"));
    // Wrapping makes the needed height depend on the width, which SettingsRow reports through
    // heightForWidth.
    row->title->setWordWrap(true);
    row->subtitle = plainLabel(row->widget, key + QStringLiteral("_subtitle"));
    row->subtitle->setWordWrap(true);
    row->subtitle->setProperty("kvColor", "onSurfaceVariant");
    texts->addWidget(row->title);
    texts->addWidget(row->subtitle);
    lay->addLayout(texts, 1);
    // Created for every kind, even where it stays empty, so callers can add a control to it
    // without a test.
    row->trailing = new QHBoxLayout;
    row->trailing->setSpacing(6);
    lay->addLayout(row->trailing);
    if (kind == RowKind::opens) {
        row->chevron = new QLabel(row->widget);
        row->chevron->setFixedSize(20, 20);
        row->chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->trailing->addWidget(row->chevron, 0, Qt::AlignVCenter);
    } else if (kind == RowKind::toggles) {
        // The switch is the Tab stop; a click on the row's free space toggles it as well.
        row->toggle = new ToggleSwitch(row->widget);
        row->toggle->setObjectName(key + QStringLiteral("_switch"));
        row->trailing->addWidget(row->toggle, 0, Qt::AlignVCenter);
        // click() acts like a press on the switch: it flips and emits its own clicked signal. Both
        // ways of using the row thus run through the same handler.
        connect(row->widget, &QAbstractButton::clicked, row->toggle, &QAbstractButton::click);
    }
    card->layout()->addWidget(row->widget);
    // The list holds each Row through a unique pointer, so the raw pointer returned here stays
    // valid when the list grows. The page's members such as m_theme rely on that.
    m_rows.push_back(std::move(row));
    return m_rows.back().get();
}

// Builds the card from top to bottom: avatar beside name and pills, then the message, then the
// action at the lower right. The parts on it are all transparent to the mouse, so the whole card
// acts as one button that opens the sync settings.
void SettingsWorkspaceView::buildAccountCard(QWidget* parent, QVBoxLayout* column) {
    m_account = std::make_unique<Account>();
    Account& a = *m_account;
    a.card = new AccountCardButton(parent);
    a.card->setObjectName(QStringLiteral("settings_account_card"));
    connect(a.card, &QAbstractButton::clicked, this,
            [this] { fireAndForget(showSyncSettingsDialog(m_container, window())); });
    auto* lay = new QVBoxLayout(a.card);
    lay->setContentsMargins(20, 18, 18, 16);
    lay->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    a.avatar = new AvatarLabel(a.card);
    a.avatar->setObjectName(QStringLiteral("settings_account_avatar"));
    a.dot = new StatusDot(a.avatar);
    a.dot->setObjectName(QStringLiteral("settings_account_status_dot"));
    a.dot->move(kAvatar - a.dot->width() + 2, kAvatar - a.dot->height() + 2);
    top->addWidget(a.avatar, 0, Qt::AlignTop);
    auto* who = new QVBoxLayout;
    who->setSpacing(6);
    a.name = new ElidedLabel(a.card);
    a.name->setObjectName(QStringLiteral("settings_account_name"));
    a.name->setTextFormat(Qt::PlainText);
    a.name->setForegroundRole(QPalette::WindowText);
    a.name->setAttribute(Qt::WA_TransparentForMouseEvents);
    who->addWidget(a.name);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    a.status = new Pill(a.card, QStringLiteral("settings_account_badge_status"));
    a.e2ee = new Pill(a.card, QStringLiteral("settings_account_badge_e2ee"));
    badges->addWidget(a.status);
    badges->addWidget(a.e2ee);
    // The stretch takes the rest of the line, so the pills keep to the left at their own width.
    badges->addStretch(1);
    who->addLayout(badges);
    top->addLayout(who, 1);
    lay->addLayout(top);

    a.message = plainLabel(a.card, QStringLiteral("settings_account_message"));
    a.message->setWordWrap(true);
    a.message->setProperty("kvColor", "onSurfaceVariant");
    lay->addWidget(a.message);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    a.action = new Pill(a.card, QStringLiteral("settings_account_action"));
    bottom->addWidget(a.action);
    lay->addLayout(bottom);
    column->addWidget(a.card);
}

void SettingsWorkspaceView::refresh() {
    // A call that arrives while a refresh is running is dropped. m_account is null until buildUi
    // makes the card, so a change event that comes earlier does nothing.
    if (m_refreshing || !m_account) return;
    m_refreshing = true;
    const AppStrings s = m_container.read(stringsProvider).value();
    const bool dark = themeIsDark();
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor muted = palette().color(QPalette::PlaceholderText);

    if (m_back) {
        m_back->setIcon(
            MaterialIcon::icon(QStringLiteral("arrow_back"), palette().color(QPalette::WindowText), 22));
        m_back->setToolTip(s.back());
        m_back->setAccessibleName(s.back());
    }
    paintTile(m_titleTile, QStringLiteral("settings"), primary, 24, 14);
    m_title->setText(s.settings());
    setScaledFont(m_title, 24, QFont::Bold);
    m_subtitle->setText(s.settingsPageSubtitle());
    m_subtitle->setToolTip(s.settingsPageSubtitle());
    setScaledFont(m_subtitle, 13);

    const QString sections[] = {s.settingsSectionSync(),        s.settingsSectionAi(),
                                s.settingsSectionPermissions(), s.settingsSectionPlugins(),
                                s.settingsSectionAppearance(),  s.settingsSectionAbout()};
    for (size_t i = 0; i < m_sectionTitles.size(); ++i) {
        // The array has six texts, one for each addSection call in buildUi and in the same order.
        // A section added there needs its text at the same position here, or this index runs past
        // the end of the array.
        m_sectionTitles[i]->setText(sections[i]);
        setScaledFont(m_sectionTitles[i], 13, QFont::DemiBold);
    }

    refreshAccount();

    const AIConfig& config = m_container.read(aiConfigProvider).state();
    m_aiModel->set(s.settingsModelAssistant(),
                   config.providerName + QStringLiteral(" · ") + config.modelName);
    m_aiPrompts->set(s.settingsCustomShortcuts(), s.settingsCustomShortcutsSubtitle());
    const AIPermissions& perms = m_container.read(aiPermissionsProvider).state();
    m_permTodo->set(s.settingsAllowTodoManagement(), s.settingsAllowTodoManagementSubtitle());
    setButtonChecked(m_permTodo->toggle, perms.allowTodoManagement);
    m_permMarkdown->set(s.settingsAllowMarkdownDrafts(), s.settingsAllowMarkdownDraftsSubtitle());
    setButtonChecked(m_permMarkdown->toggle, perms.allowMarkdownCreation);

    m_plugins->set(s.storeManagePlugins(), s.settingsManagePluginsSubtitle());
    m_channel->set(s.settingsChannelRow(),
                   channelSubtitle(m_container.read(slotManagerProvider).state().workspaceChannels, s));
    m_channelManage->setText(s.settingsManage());
    setScaledFont(m_channelManage, 13, QFont::DemiBold);
    // All three colours come from the highlight colour: full for the text, 10 percent for the
    // background and 20 percent under the pointer or with focus. The sheet draws no focus ring, so
    // the stronger wash is what shows the keyboard's place.
    setPageSheet(
        m_channelManage,
        QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:10px;padding:5px 12px;}"
                       "QPushButton:hover,QPushButton:focus{background:%3;}")
            .arg(cssRgba(primary), cssRgba(withOpacity(primary, 0.10)), cssRgba(withOpacity(primary, 0.20))));

    // Icon and tint are only stored here; the loop at the end paints them, so these lines have to
    // come before it.
    m_theme->icon = dark ? QStringLiteral("dark_mode") : QStringLiteral("light_mode");
    m_theme->tint = dark ? kSettingsIndigo : kSettingsAmber;
    // set also names the switch after the title, so the switch's own name has to be given after
    // this call.
    m_theme->set(dark ? s.generalThemeDark() : s.generalThemeLight(), s.settingsThemeSubtitle());
    setButtonChecked(m_theme->toggle, dark);
    // The title shows the look in use; the switch says what it turns on, its state whether it is.
    m_theme->toggle->setAccessibleName(s.generalThemeDark());
    m_general->set(s.settingsGeneral(), QString());
    m_font->set(s.settingsFont(), QString());
    m_language->set(s.language(), QString());
    const GeneralSettings& general = m_container.read(generalSettingsProvider).state();
    m_capsule->set(s.settingsWorkspaceSwitcher(), s.settingsWorkspaceSwitcherSubtitle());
    setButtonChecked(m_capsule->toggle, general.showWorkspaceCapsule);
    m_immersive->set(s.settingsMobileImmersive(), s.settingsMobileImmersiveSubtitle());
    setButtonChecked(m_immersive->toggle, general.mobileImmersiveLayout);

    m_changelog->set(s.settingsReleaseNotes(), s.settingsReleaseNotesSubtitle());
    m_about->set(s.settingsAboutTitle(), s.settingsAboutSubtitle());

    // Fonts and pixmaps are set for every row each time, changed or not, because event() counts on
    // refresh to restore fonts that Qt has dropped.
    for (const auto& row : m_rows) {
        paintTile(row->tile, row->icon, row->tint, 20, 10);
        setScaledFont(row->title, 15, QFont::Medium);
        setScaledFont(row->subtitle, 12);
        if (row->chevron) setIcon(row->chevron, QStringLiteral("chevron_right"), muted, 20);
    }
    // No path leaves the function between setting the flag and this line. An early return added in
    // between would leave the flag set and block every later refresh.
    m_refreshing = false;
}

// Fills the card from the sync state. A signed-in account without a passcode is a state of its
// own: it shows the letter avatar and the address, but the status pill says inactive, the
// encryption pill is hidden and the message asks for the passcode.
void SettingsWorkspaceView::refreshAccount() {
    const AppStrings s = m_container.read(stringsProvider).value();
    const SyncState& state = m_container.read(syncProvider).state();
    Account& a = *m_account;
    const bool in = state.isLoggedIn;
    a.card->setSignedIn(in);
    a.avatar->setSignedIn(in);
    a.dot->setVisible(in);
    // Nothing syncs while the previous account's data wait for the person's decision.
    const bool switchWaits = state.pendingConflict && state.pendingConflict->isAccountSwitch;
    // A waiting account switch counts as not up to date here, even if the state itself says
    // otherwise, so the dot agrees with the status pill below.
    a.dot->setColor(accountStatusDotColor(state.hasPasscode, state.isUpToDate() && !switchWaits));
    if (in) {
        // A QLabel holds either a pixmap or a text, and setting one drops the other. The letter
        // therefore has to come after the empty pixmap, and in the other branch the icon after the
        // empty text.
        a.avatar->setPixmap(QPixmap());
        a.avatar->setText(SlotLayoutGeometry::avatarLetter(state.email));
        setScaledFont(a.avatar, 20, QFont::Bold);
    } else {
        a.avatar->setText(QString());
        setIcon(a.avatar, QStringLiteral("person_outline"), Qt::white, 26);
    }
    // A signed-in state without an address gives an empty name, which the accessible name below
    // allows for.
    a.name->setText(in ? state.email.value_or(QString()) : s.settingsGuestLocalOnly());
    a.name->setToolTip(a.name->text());
    setScaledFont(a.name, 17, QFont::DemiBold);
    // Signed in without a passcode, nothing is encrypted or synced yet: the card says so.
    const bool syncing = in && state.hasPasscode;
    if (syncing && state.isUpToDate() && !switchWaits) {
        a.status->set(QStringLiteral("check_circle"), s.settingsSyncConnected(), kSettingsGreen,
                      withOpacity(kSettingsGreen, 0.14), 11);
    } else if (syncing) {
        // A kind's last sync failed or a send waits too long: said in the dot's orange, like the
        // sidebar tile, until a sync goes through.
        const QColor orange = accountStatusDotColor(true, false);
        // The first cause that applies gives the text. If the server refused the credentials while
        // an account switch is also waiting, the pill tells of the sign-out; the retry text is
        // left for the remaining cases.
        a.status->set(QStringLiteral("cloud_sync"),
                      state.credentialRefused      ? s.syncSignedOutByServer()
                      : switchWaits                ? s.syncPreviousAccountFirst()
                                                   : s.notSyncedRetrying(),
                      orange,
                      withOpacity(orange, 0.14), 11);
    } else {
        // Reached both when signed out and when signed in without a passcode.
        const QColor grey = palette().color(QPalette::PlaceholderText);
        a.status->set(QStringLiteral("cloud_off"), s.settingsSyncInactive(), grey, withOpacity(grey, 0.14),
                      11);
    }
    if (syncing)
        a.e2ee->set(QStringLiteral("lock"), s.settingsE2eeBadge(), kSettingsIndigo,
                    withOpacity(kSettingsIndigo, 0.14), 11);
    // Runs in every state, so the pill disappears again on sign-out. Its contents are set only
    // while it is shown; a hidden pill keeps the old ones unseen.
    a.e2ee->setVisible(syncing);
    a.message->setText(accountMessage(state, s));
    setScaledFont(a.message, 13);
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor onPrimary = palette().color(QPalette::HighlightedText);
    a.action->set(in ? QStringLiteral("sync") : QStringLiteral("login"),
                  in ? s.settingsSyncAndManage() : s.settingsSignInNow(), onPrimary, primary, 13);
    // Built from the words now on the card, so it has to follow the calls that set the name and
    // the action. The result is the name, a dash and the action, or the action alone when the name
    // is empty.
    a.card->setAccessibleName(a.name->text().isEmpty()
                                  ? a.action->text()->text()
                                  : a.name->text() + QStringLiteral(" — ") + a.action->text()->text());
    a.card->setAccessibleDescription(a.message->text());
}

// Shared by the back button and Escape. A page shown without a back button must not pop the screen
// it is part of, and canPop keeps the navigator from being asked to remove a page when it has none
// to go back to.
void SettingsWorkspaceView::goBack() {
    if (!m_showBackButton) return;
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
        navigator->popPage(this);
}

void SettingsWorkspaceView::showAbout() {
    // The window's title serves as both the box's title and the first line of its text; the
    // translated about title stands in when the window has none.
    QString title = window()->windowTitle();
    if (title.isEmpty()) title = m_container.read(stringsProvider).value().settingsAboutTitle();
    const AppStrings s = m_container.read(stringsProvider).value();
    // The toolkit's about box, shown like every other dialog over the window.
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, title + QStringLiteral("\n\n") + s.settingsAboutSubtitle(),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("about_dialog"));
    // Text alone, as the program's other dialogs: no icon beside it (the program has no picture of
    // its own to show there) and no desktop stock picture on its button.
    for (QAbstractButton* button : box->buttons())
        button->setIcon(QIcon());
    fireAndForget(showModalDialog(box).then([](int) {}));
}

void SettingsWorkspaceView::keyPressEvent(QKeyEvent* event) {
    // Escape is used up here even if the navigator cannot pop. Without a back button it goes to
    // the base class like other keys, so a parent widget can still react to it.
    if (event->key() == Qt::Key_Escape && m_showBackButton) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SettingsWorkspaceView::event(QEvent* event) {
    // The base class goes first, so refresh writes its fonts after Qt has handled the event and
    // they are not overwritten by it.
    const bool handled = QWidget::event(event);
    // Taking the page to another parent re-polishes it under the application's style sheet, which
    // drops the fonts its labels were given: give them again.
    if (event->type() == QEvent::ParentChange) refresh();
    return handled;
}

void SettingsWorkspaceView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icons are pixmaps and the style sheets hold fixed colour values, neither of which
    // follows the palette, so they have to be made again.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void SettingsWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The pushed page takes the keyboard at once, so Escape and Tab work without a click.
    if (m_showBackButton && !m_focusedOnce && m_back) {
        m_focusedOnce = true;
        m_back->setFocus(Qt::OtherFocusReason);
    }
}

// Without a navigator above `context` the task ends at once and no page is made. `context` is not
// used after that lookup, so the widget that opened the page may go away while the page is open.
QCoro::Task<> openSettingsPage(ProviderContainer& container, QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) co_return;
    auto* page = new SettingsWorkspaceView(container, true, navigator);
    // Replaces the name set by the constructor, so a pushed page can be told by its name from one
    // built into a screen.
    page->setObjectName(QStringLiteral("settings_page"));
    // Leaving the page, the keyboard goes back where it was (the control that opened the page),
    // else to the content of the screen below (its gear went with a drawer that closed).
    co_await navigator->push(page, [](QWidget* below) -> QWidget* {
        // Takes the first visible widget marked as pane content that accepts focus, and gives null
        // when there is none.
        for (QWidget* w : below->findChildren<QWidget*>())
            if (w->property("kvPaneContent").toBool() && w->isVisible() && w->focusPolicy() != Qt::NoFocus)
                return w;
        return nullptr;
    });
}

} // namespace kv
