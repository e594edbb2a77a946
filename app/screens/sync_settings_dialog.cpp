/*
 * Provides the frame of the account dialog, the widget helpers its pages share, and the rules that
 * choose a page and place the window. Control runs through rebuild: a change in the sync state,
 * the language or the palette leads there, and pageFor derives the page from the state alone. The
 * page is built on first use, updated, made current in the stack and given the focus, and
 * fitToWindow then sizes the dialog to it. The data shared by these methods lives in the Ui object
 * behind `m`, whose `closed` flag lets a coroutine notice that the dialog has ended.
 * showSyncSettingsDialog opens it over a barrier and waits until it is done.
 */
#include "screens/sync_settings_dialog.h"

#include "platform/dialogs.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "providers/strings_provider.h"
#include "providers/sync_provider.h"
#include "screens/sync_settings_dialog_p.h"
#include "services/sync_conflict_handler.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

namespace kv {

namespace {
// Used for both the painted outline and the window mask. The two must agree, or the outline would
// be cut off at the corners.
constexpr qreal kCornerRadius = 24;

/// The page stack: as tall as the page it shows. (A plain stack answers for its tallest page,
/// hidden ones included, and the scroll area beneath would scroll the shorter pages by the
/// difference.)
class PageStack : public QStackedWidget {
public:
    // Wrapped labels make a page's height depend on its width, so that answer is preferred. The
    // size hint serves pages without such content, and an empty stack falls back to the base
    // class.
    int heightForWidth(int width) const override {
        const QWidget* page = currentWidget();
        if (!page) return QStackedWidget::heightForWidth(width);
        return page->hasHeightForWidth() ? page->heightForWidth(width) : page->sizeHint().height();
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Shared pieces of the pages

namespace sync_ui {

// Writes a colour in the form style sheets read, with the alpha as a fraction of three decimals:
// white with alpha 14 of 255 becomes rgba(255,255,255,0.055). QString::number ignores the locale,
// so the decimal mark is a point everywhere.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(c.red()), QString::number(c.green()), QString::number(c.blue()),
             QString::number(c.alphaF(), 'f', 3));
}

void setSheet(QWidget* w, const QString& sheet) {
    // Setting a sheet makes Qt style the widget and its children again, even when the text is the
    // same. applyLook runs on every palette change, so equal sheets are skipped.
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

QColor accent(const QWidget* w) {
    return w->palette().color(QPalette::Highlight);
}

QColor onAccent(const QWidget* w) {
    return w->palette().color(QPalette::HighlightedText);
}

QLabel* textLabel(QWidget* parent, const QString& key, double px, std::optional<QFont::Weight> weight) {
    auto l = new QLabel(parent);
    l->setObjectName(key);
    // Names of notes and accounts reach these labels. As plain text, a name that contains markup
    // is shown letter by letter instead of being rendered.
    l->setTextFormat(Qt::PlainText);
    // Wrapping is what gives the pages a height that depends on their width. fitToWindow and
    // PageStack both measure with that in mind.
    l->setWordWrap(true);
    setScaledFont(l, px, weight);
    return l;
}

QLabel* refusalLabel(QWidget* parent, const QString& key) {
    auto l = textLabel(parent, key, 12);
    l->setStyleSheet(QStringLiteral("color:%1;").arg(css(SnackBar::red())));
    // Starts hidden, so a new page shows no empty line. The page's update method shows it once
    // there is a text.
    l->hide();
    return l;
}

// Turns a notice into its text, and `none` into an empty string, which the caller takes as the
// sign to hide the label. Without a default branch the compiler can point out a notice added
// later.
QString passcodeNoticeText(PasscodeNotice notice, const AppStrings& s) {
    switch (notice) {
    case PasscodeNotice::none: break;
    case PasscodeNotice::sameAsPassword: return s.passcodeSameAsPassword();
    case PasscodeNotice::wrongPasscode: return s.passcodeWrong();
    case PasscodeNotice::requestFailed: return s.passcodeCheckFailed();
    case PasscodeNotice::credentialRefused: return s.syncSignedOutByServer();
    }
    return QString();
}

QLabel* iconLabel(QWidget* parent, const QString& icon, const QColor& color, int size) {
    auto l = new QLabel(parent);
    l->setFixedSize(size, size);
    // The pixmap is drawn for the parent's pixel ratio, so the icon stays sharp on a scaled screen
    // while its size in the layout remains `size`.
    l->setPixmap(MaterialIcon::pixmap(icon, color, size, parent->devicePixelRatioF()));
    return l;
}

QLabel* badge(QWidget* parent, const QString& icon, const QColor& color, int size) {
    auto l = new QLabel(parent);
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    // The glyph takes half the badge and the corner radius is three tenths of it: a badge of 48
    // holds an icon of 24 with corners of 14 pixels, rounded from 14.4.
    l->setPixmap(MaterialIcon::pixmap(icon, color, size / 2, parent->devicePixelRatioF()));
    l->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;")
                         .arg(css(withOpacity(color, 0.14)), QString::number(size * 0.3, 'f', 0)));
    return l;
}

// Builds a label, a line edit and, if `hidden` is set, an eye button, and returns pointers to
// them. The widgets belong to the box, which belongs to `parent`. Texts and echo mode come later,
// through setFieldTexts and setObscured.
SyncField makeField(QWidget* parent, const QString& key, const QString& icon, bool hidden) {
    SyncField f;
    f.box = new QWidget(parent);
    auto col = new QVBoxLayout(f.box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    f.label = textLabel(f.box, key + QStringLiteral("_label"), 13, QFont::Medium);
    f.edit = new QLineEdit(f.box);
    f.edit->setObjectName(key);
    // The sheet set in applyLook selects fields by this property. A line edit without it does not
    // get the dialog's field style.
    f.edit->setProperty("kvSyncField", true);
    f.edit->setMinimumHeight(44);
    setScaledFont(f.edit, 15);
    f.edit->addAction(MaterialIcon::icon(icon, f.box->palette().color(QPalette::PlaceholderText), 20),
                      QLineEdit::LeadingPosition);
    // Ties the label to the field, so that a shortcut in the label's text would move the focus
    // there.
    f.label->setBuddy(f.edit);
    if (hidden) {
        QAction* eye = f.edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        // QLineEdit creates a tool button for each action, the leading icon included, and does not
        // return it. Comparing the default action finds the one that belongs to the eye.
        for (auto* b : f.edit->findChildren<QToolButton*>()) {
            if (b->defaultAction() != eye) continue;
            // The keyboard reaches the eye like any button.
            b->setObjectName(key + QStringLiteral("_eye"));
            b->setFocusPolicy(Qt::TabFocus);
            f.eye = b;
        }
    }
    col->addWidget(f.label);
    col->addWidget(f.edit);
    return f;
}

void setObscured(SyncField& f, bool obscured, const AppStrings& s) {
    // The echo mode changes only how the text is displayed; `text()` still returns what was typed.
    f.edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (!f.eye) return;
    // The icon shows the present state, while the tooltip names what a click will do: hidden text
    // has the crossed-out eye and the offer to show it.
    const QString tip = obscured ? s.showPassword() : s.hidePassword();
    f.eye->defaultAction()->setIcon(MaterialIcon::icon(obscured ? QStringLiteral("visibility_off")
                                                                : QStringLiteral("visibility"),
                                                       f.edit->palette().color(QPalette::PlaceholderText), 20));
    f.eye->defaultAction()->setToolTip(tip);
    f.eye->setToolTip(tip);
    f.eye->setAccessibleName(tip);
}

void setFieldTexts(SyncField& f, const QString& label, const QString& hint) {
    f.label->setText(label);
    f.edit->setPlaceholderText(hint);
    // A placeholder disappears once text is typed, so the label is given as the accessible name
    // and the field stays identifiable.
    f.edit->setAccessibleName(label);
}

// Hover, focus and disabled colours are all derived from `color`, so a caller chooses only the
// fill and the text colour. The button has no caption until its text is set.
QPushButton* filledButton(QWidget* parent, const QString& key, const QColor& color, const QColor& text, int height) {
    auto b = new QPushButton(parent);
    b->setObjectName(key);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field would
    // then press one of them. The pages connect Enter themselves.
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    setScaledFont(b, 15, QFont::DemiBold);
    // The height goes through the style sheet: the application's sheet sets a minimum of its own.
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%5;border:none;border-radius:14px;"
                                    "padding:0 16px;min-height:%6px;}"
                                    "QPushButton:hover{background:%2;}"
                                    "QPushButton:focus{border:2px solid %3;}"
                                    "QPushButton:disabled{background:%4;}")
                         .arg(css(color), css(color.darker(110)), css(color.lighter(150)),
                              css(withOpacity(color, 0.45)), css(text), QString::number(height)));
    return b;
}

void setButtonText(QPushButton* button, const QString& text) {
    // Qt reads a single ampersand in a button's text as the mark of a shortcut and does not draw
    // it. Doubling it keeps it visible: "A & B" is set as "A && B". The accessible name takes the
    // text unchanged.
    button->setText(QString(text).replace(u'&', QStringLiteral("&&")));
    button->setAccessibleName(text);
}

QPushButton* textButton(QWidget* parent, const QString& key, const QColor& color) {
    auto b = new QPushButton(parent);
    b->setObjectName(key);
    b->setAutoDefault(false);
    // A flat button has no raised frame. The tint behind it appears only on hover or focus, and
    // the focus tint shows keyboard users where they are.
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    setScaledFont(b, 14, QFont::Medium);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;padding:0 12px;"
                                    "border-radius:10px;min-height:36px;}"
                                    "QPushButton:hover,QPushButton:focus{background:%2;}")
                         .arg(css(color), css(withOpacity(color, 0.10))));
    return b;
}

QWidget* tintedBox(QWidget* parent, const QColor& tint, const QString& key) {
    auto box = new QWidget(parent);
    box->setObjectName(key);
    // A plain QWidget does not paint the background of its style sheet without this attribute.
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object, so the background and border do not spread to the labels
    // and buttons inside. `key` therefore has to be usable as a style sheet id.
    box->setStyleSheet(QStringLiteral("#%1{background:%2;border:1px solid %3;border-radius:14px;}")
                           .arg(key, css(withOpacity(tint, 0.08)), css(withOpacity(tint, 0.22))));
    return box;
}

} // namespace sync_ui

using namespace sync_ui;

// ---------------------------------------------------------------------------------------------
// Rules

SyncSettingsDialog::Page SyncSettingsDialog::pageFor(const SyncState& s) {
    // The order of the tests is the rule: a pending conflict comes before everything else, even
    // for a user who is signed in with a passcode. After that, signed in without a passcode leads
    // to the passcode page, and only a complete sign-in to the dashboard.
    if (s.pendingConflict) return s.pendingConflict->isAccountSwitch ? Page::accountSwitch : Page::conflict;
    if (s.isLoggedIn) return s.hasPasscode ? Page::dashboard : Page::passcode;
    return Page::signIn;
}

bool SyncSettingsDialog::isValidEmail(const QString& text) {
    static const js::Regex emailRegex = js::regex(QStringLiteral(R"(^[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}$)"));
    const QString email = js::trim(text);
    if (email.isEmpty() || email.size() > 254) return false;
    return emailRegex.match(email).hasMatch();
}

QString SyncSettingsDialog::localizeAuthError(const AuthResult& result, const AppStrings& strings) {
    // A known error code gives a text in the user's language. Without a code, or when the strings
    // have nothing for it, the result's own message is shown.
    const QString known = result.code ? strings.authErrorText(*result.code, result.retryAfter) : QString();
    return known.isEmpty() ? result.message : known;
}

QString SyncSettingsDialog::lastSyncedText(const std::optional<QDateTime>& lastSynced, const AppStrings& s) {
    // A missing time and an invalid one are treated alike; formatting an invalid date would give
    // an empty string.
    if (!lastSynced || !lastSynced->isValid()) return s.neverSynced();
    // The stored moment is converted to the device's time zone before it is formatted, to the
    // minute.
    return s.lastSyncedAt(lastSynced->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// Works out the dialog's rectangle from numbers alone: at most 440 wide, with 20 free on each side
// in a narrow window, and centred in the part above `clearBottom`. For a window of 1280 by 720 and
// a content of 300 the result is 440 by 300 at (420, 210); with 100 kept clear below, the top
// moves up to 160.
QRect SyncSettingsDialog::placement(const QRect& window, int contentHeight, int clearBottom) {
    const int width = std::max(0, std::min(440, window.width() - 40));
    const int room = std::max(0, window.height() - std::max(0, clearBottom));
    // Two limits apply: 88 percent of the window, and the free room less 48. At a height of 720
    // the first wins with 633; at 300 it is the second, with 252 against 264. The outer max keeps
    // the bound from going negative, which the clamp below needs.
    const int maxHeight = std::max(0, std::min(int(std::floor(window.height() * 0.88)), room - 48));
    const int height = std::clamp(contentHeight, 0, maxHeight);
    return QRect(window.x() + (window.width() - width) / 2, window.y() + (room - height) / 2, width, height);
}

// ---------------------------------------------------------------------------------------------
// Frame

SyncSettingsDialog::Ui::Ui(ProviderContainer& c)
    : container(c), sync(c.read(syncProvider)), timeScale(c.read(timeScaleProvider)),
      strings(c.read(stringsProvider).value()) {}

// Builds the frame that stays: header, divider, scroll area, page stack and messenger. Pages come
// later, from ensurePage. The first rebuild stands at the end because it uses the title, the close
// button, the stack and the scroll area.
SyncSettingsDialog::SyncSettingsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m(std::make_unique<Ui>(container)) {
    setObjectName("sync_settings_dialog");
    TimeScale::attach(this, &m->timeScale);

    auto root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m->header = new QWidget(this);
    auto head = new QHBoxLayout(m->header);
    head->setContentsMargins(20, 16, 12, 12);
    head->setSpacing(12);
    m->headerIcon = new QLabel(m->header);
    m->headerIcon->setObjectName("sync_settings_header_icon");
    m->headerIcon->setFixedSize(36, 36);
    m->headerIcon->setAlignment(Qt::AlignCenter);
    m->title = textLabel(m->header, QStringLiteral("sync_settings_title"), 17, QFont::Bold);
    m->title->setWordWrap(false);
    // With the Ignored policy a long title does not widen the header. The text is cut to the
    // available width in fitToWindow.
    m->title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m->closeButton = new QToolButton(m->header);
    m->closeButton->setObjectName("sync_settings_close");
    m->closeButton->setAutoRaise(true);
    m->closeButton->setFocusPolicy(Qt::StrongFocus);
    m->closeButton->setCursor(Qt::PointingHandCursor);
    m->closeButton->setIconSize(QSize(20, 20));
    m->closeButton->setFixedSize(36, 36);
    connect(m->closeButton, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(m->headerIcon);
    head->addWidget(m->title, 1);
    head->addWidget(m->closeButton);
    root->addWidget(m->header);

    m->divider = new QWidget(this);
    m->divider->setObjectName("sync_settings_divider");
    m->divider->setFixedHeight(1);
    m->divider->setAttribute(Qt::WA_StyledBackground);
    root->addWidget(m->divider);

    m->scroll = new QScrollArea(this);
    m->scroll->setObjectName("sync_settings_scroll");
    m->scroll->setWidgetResizable(true);
    m->scroll->setFrameShape(QFrame::NoFrame);
    m->scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area is not a stop for the Tab key, so the keyboard moves between the controls of
    // the header and the page.
    m->scroll->setFocusPolicy(Qt::NoFocus);
    m->stack = new PageStack;
    m->stack->setObjectName("sync_settings_pages");
    m->scroll->setWidget(m->stack);
    m->scroll->viewport()->setAutoFillBackground(false);
    m->stack->setAutoFillBackground(false);
    // A page whose content grows or shrinks once laid out (texts, fonts, a line shown or hidden)
    // sizes the dialog again.
    m->stack->installEventFilter(this);
    root->addWidget(m->scroll, 1);

    m->messenger = new ScaffoldMessenger(this, &m->timeScale);
    m->messenger->setObjectName("sync_settings_messenger");

    Ref ref(container);
    // Any change of the sync state comes through here, including the answer to a decision handed
    // over by a page. This is how the dialog moves from one page to the next.
    ref.listen(syncProvider, this, [this] { rebuild(); });
    ref.listen(stringsProvider, this, [this] {
        // The strings are refreshed before the rebuild, since the update methods read them from
        // `m`.
        m->strings = m->container.read(stringsProvider).value();
        rebuild();
    });
    // The dialog is a window of its own and does not follow its parent by itself. The filter
    // reports when the window behind is moved or resized.
    if (parent) parent->window()->installEventFilter(this);
    applyLook();
    rebuild();
}

SyncSettingsDialog::~SyncSettingsDialog() {
    // Covers a dialog that is destroyed without having gone through `done`.
    if (m->cooldownTimer) m->cooldownTimer->stop();
}

SyncSettingsDialog::Page SyncSettingsDialog::currentPage() const {
    return m->page;
}

ScaffoldMessenger* SyncSettingsDialog::messenger() const {
    return m->messenger;
}

// For coroutines that resume after a wait. A closed dialog may still exist, so a guarded pointer
// alone does not tell whether it is still in use.
bool SyncSettingsDialog::isOpen() const {
    return !m->closed;
}

// Accepting and rejecting a QDialog both end here, the close button included. The flag is set
// before the base class runs, so whatever that call triggers already finds the dialog closed.
void SyncSettingsDialog::done(int result) {
    // Nothing of this opening outlives it: the countdown stops with it.
    m->closed = true;
    if (m->cooldownTimer) m->cooldownTimer->stop();
    QDialog::done(result);
}

QWidget* SyncSettingsDialog::ensurePage(Page page) {
    const int i = int(page);
    // Pages are kept after their first use. Returning to one brings back the same widgets, with
    // any text still in its fields.
    if (m->pages[i]) return m->pages[i];
    QWidget* w = nullptr;
    switch (page) {
    case Page::signIn: w = buildAuthFormContent(); break;
    case Page::passcode: w = buildPasscodeContent(); break;
    case Page::dashboard: w = buildDashboardContent(); break;
    case Page::conflict: w = buildConflictContent(); break;
    case Page::accountSwitch: w = buildAccountSwitchContent(); break;
    }
    // A page that is not on show makes no demand on the height of the stack. rebuild gives the
    // page it shows a Preferred policy and sets the old one back to Ignored.
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m->pages[i] = w;
    m->stack->addWidget(w);
    return w;
}

// Brings the dialog in line with the current state and strings. It may run often on the same page;
// scroll position, focus and typed text are reset only when the page changes.
void SyncSettingsDialog::rebuild() {
    const AppStrings& s = m->strings;
    m->title->setText(s.syncDialogTitle());
    m->title->setToolTip(s.syncDialogTitle());
    m->closeButton->setToolTip(s.close());
    m->closeButton->setAccessibleName(s.close());
    setWindowTitle(s.syncDialogTitle());

    const Page page = pageFor(m->sync.state());
    // The second test covers the first run, when `m->page` may already equal the target although
    // no page has been built. Both are read before `m->page` and the page list are changed below.
    const bool changed = page != m->page || !m->pages[int(page)];
    // A page that gives way to another takes the keyboard with it: Qt hands it on, maybe more than
    // once, before it lands on the new page's first control. Only that control is heard.
    std::optional<FocusMovesHeardOnce> focusHeardOnce;
    if (changed) focusHeardOnce.emplace();
    m->page = page;
    // The page must exist before its update method runs, since those methods return without effect
    // while their widgets are missing.
    QWidget* w = ensurePage(page);
    switch (page) {
    case Page::signIn: updateAuthPage(); break;
    case Page::passcode: updatePasscodePage(); break;
    case Page::dashboard: updateDashboard(); break;
    case Page::conflict: updateConflictPage(); break;
    case Page::accountSwitch: updateAccountSwitchPage(); break;
    }
    // The size policies are exchanged before the switch, so the stack measures the new page and no
    // longer the old one when it lays itself out.
    if (m->stack->currentWidget() != w) {
        if (QWidget* old = m->stack->currentWidget()) old->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m->stack->setCurrentWidget(w);
    }
    // The passcode page is reached by a sign-in or a registration: the passcode it takes is the
    // one typed for this account, never text left from an earlier one (hidden behind dots).
    if (changed && page == Page::passcode && !m->passcode.edit->text().isEmpty()) {
        m->passcode.edit->clear();
        updatePasscodePage();
    }
    // Only after a real change: a state update on the same page must not throw the reader back to
    // the top or take the keyboard out of a field.
    if (changed) {
        m->scroll->verticalScrollBar()->setValue(0);
        focusFirstControl(w);
    }
    fitToWindow();
}

void SyncSettingsDialog::focusFirstControl(QWidget* page) {
    // A page opens with the keyboard on its first field, else on its first control: never on the
    // ×, where Enter would close the dialog.
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to
    // `page`, and widgets outside the page are skipped. A text field ends the search at once, even
    // when a button was met earlier; otherwise that first button is used.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() ||
            !w->isVisibleTo(page))
            continue;
        if (qobject_cast<QLineEdit*>(w)) {
            first = w;
            break;
        }
        if (!first) first = w;
    }
    if (first) first->setFocus(Qt::OtherFocusReason);
}

// Measures the current page at the width it will get and places the dialog over its parent's
// window. Called after anything that can change the content's height or the window's geometry.
void SyncSettingsDialog::fitToWindow() {
    QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    // The position is converted to global coordinates because the dialog is a top-level window.
    // Without a parent a fixed area of 1280 by 720 is used.
    QRect window = host ? QRect(host->mapToGlobal(QPoint(0, 0)), host->size()) : QRect(QPoint(0, 0), QSize(1280, 720));
    // The width depends only on the window's width, so it can be asked for with a height of 0
    // before the content has been measured.
    const int width = placement(window, 0).width();
    // Nothing of the dialog sits where the window's dock bar or floating assistant is, nor over a
    // lasting notice along the window's top.
    int clearBottom = 0;
    if (host) {
        const int left = (host->width() - width) / 2;
        const QRect area = dialogArea(host, left, left + width - 1, 0);
        // QRect::bottom is the last row inside, hence the 1: in a window 720 high, an area whose
        // last row is 639 leaves 80 to keep clear. Moving the top of `window` below also shortens
        // it, so a notice along the top lowers the height limit too.
        clearBottom = host->height() - 1 - area.bottom();
        window.setTop(window.top() + area.top());
    }
    // The 1 is the height of the divider under the header.
    int content = m->header->sizeHint().height() + 1;
    if (QWidget* page = m->stack->currentWidget()) {
        // Fonts and style sheets are applied when a widget is polished. A page that has not been
        // shown yet would otherwise be measured with the wrong sizes.
        page->ensurePolished();
        // The page's width: the scroll area's own, less its frame (no scroll bar when it fits).
        const QMargins frame = m->scroll->contentsMargins();
        const int inner = std::max(0, width - frame.left() - frame.right());
        content += page->hasHeightForWidth() ? page->heightForWidth(inner) : page->sizeHint().height();
        content += frame.top() + frame.bottom();
    }
    setGeometry(placement(window, content, clearBottom));
    // The title keeps one line, cut with an ellipsis.
    const int room = width - 20 - 12 - 36 - 12 - 12 - 36;
    const QString title = m->strings.syncDialogTitle();
    m->title->setText(QFontMetrics(m->title->font()).elidedText(title, Qt::ElideRight, std::max(40, room)));
}

// Sets the colours of the frame from the palette and the window's brightness. Runs once in the
// constructor and again on each palette change.
void SyncSettingsDialog::applyLook() {
    const bool dark = windowIsDark(parentWidget() ? parentWidget() : this);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor accentColor = accent(this);
    setSheet(m->divider, QStringLiteral("background:%1;").arg(css(withOpacity(text, 0.08))));
    m->headerIcon->setPixmap(MaterialIcon::pixmap(QStringLiteral("cloud_sync"), accentColor, 20, devicePixelRatioF()));
    setSheet(m->headerIcon, QStringLiteral("background:%1;border-radius:10px;")
                                .arg(css(withOpacity(accentColor, dark ? 0.22 : 0.12))));
    m->closeButton->setIcon(MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::PlaceholderText), 20));
    const QColor fill = dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10);
    // One sheet on the dialog styles the fields of all pages, those built later included. The
    // transparent border reserves the space, so a field does not shift when the focus colours it.
    const QString fields =
        QStringLiteral("QLineEdit[kvSyncField=\"true\"]{background:%1;border:1.5px solid transparent;"
                       "border-radius:12px;padding:0 8px;lineedit-password-character:8226;}"
                       "QLineEdit[kvSyncField=\"true\"]:focus{border:1.5px solid %2;}"
                       "QScrollArea#sync_settings_scroll, QStackedWidget#sync_settings_pages{background:transparent;}")
            .arg(css(fill), css(accentColor));
    setSheet(this, fields);
    update();
}

void SyncSettingsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = windowIsDark(parentWidget() ? parentWidget() : this);
    // Opaque to the mask's edge: the corners beyond it are cut away (see resizeEvent).
    p.fillRect(rect(), dark ? QColor(0x1E, 0x1F, 0x24) : QColor(Qt::white));
    QPainterPath path;
    // The half pixel inset puts the centre of the one pixel pen in the middle of a pixel row,
    // which keeps the straight edges crisp.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.setPen(QPen(dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 18), 1));
    p.drawPath(path);
}

void SyncSettingsDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A see-through window shows black where no compositor runs: the rounded corners are cut
    // away instead, so the window behind shows there.
    QPainterPath path;
    // The mask is made from the current size, so it has to be renewed on each resize; an old one
    // would cut off a dialog that has grown.
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void SyncSettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Colours are written into pixmaps and style sheets as fixed values, so they do not follow the
    // palette by themselves. The base class has handled the event before this point.
    if (event->type() == QEvent::PaletteChange) {
        applyLook();
        rebuild();
    }
}

void SyncSettingsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitToWindow();
}

// Watches two objects, the page stack and the parent's window. It only observes: events are passed
// on to the base class and not swallowed here.
bool SyncSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m->stack) {
        // Several layout requests can arrive in one turn of the event loop. The flag lets the
        // first one queue a refit and the others join it.
        if (event->type() == QEvent::LayoutRequest && !m->refitQueued) {
            // After the stack has laid itself out.
            m->refitQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m->refitQueued = false;
                    fitToWindow();
                },
                Qt::QueuedConnection);
        }
        return QDialog::eventFilter(watched, event);
    }
    // Anything other than the stack is the window behind the dialog, which has to be followed at
    // once.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) fitToWindow();
    return QDialog::eventFilter(watched, event);
}

void SyncSettingsDialog::showBar(const QString& text, int kind) {
    SnackBar bar;
    bar.text = text;
    bar.durationMs = 4000;
    // `kind` is a BarKind passed as an int. Success gets the green background and failure sets its
    // own flag; another value leaves the bar's default look.
    if (kind == int(BarKind::success)) bar.background = SnackBar::green();
    if (kind == int(BarKind::failure)) bar.failure = true;
    m->messenger->showSnackBar(bar);
}

// ---------------------------------------------------------------------------------------------
// Opening

QCoro::Task<> showSyncSettingsDialog(ProviderContainer& container, QWidget* anchor) {
    // Opens the dialog over the window that holds `anchor` and finishes once it is closed. Without
    // an anchor nothing is opened. The barrier goes up before the dialog.
    QPointer<QWidget> window = anchor ? anchor->window() : nullptr;
    if (!window) co_return;
    QPointer<QWidget> barrier = showDialogBarrier(window, QStringLiteral("sync_settings_barrier"));
    co_await showModalDialog(new SyncSettingsDialog(container, window));
    // The window can be destroyed while the dialog is open and take the barrier with it. The
    // guarded pointer is then null, and deleting null does nothing.
    delete barrier.data();
}

} // namespace kv
