#include "markdown_workspace_widget.h"

#include "core/built_in_plugin.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "plugins/markdown/core/markdown_daily_note.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/editor/pellum_block_editor_view.h"
#include "plugins/markdown/editor_attached_images_strip.h"
#include "plugins/markdown/home/markdown_home_view.h"
#include "plugins/markdown/markdown_daily_note_actions.h"
#include "plugins/markdown/markdown_insert_actions.h"
#include "plugins/markdown/nav/markdown_nav_dialogs.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "plugins/markdown/pellum_editor_toolbar.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "plugins/markdown/unsaved_note_dialog.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/strings_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "services/markdown_asset_sync_service.h"
#include "utils/js_text.h"
#include "utils/note_name.h"
#include "widgets/accessible_roles.h"
#include "widgets/markdown_export_dialog.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/one_line_name.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace mw = markdown_workspace;

/// The note's file name in the header: one line, cut with an ellipsis, plain text. A click (or
/// Enter / Space when it has the focus) asks for the inline rename.
class MarkdownTitleLabel : public QWidget {
public:
    explicit MarkdownTitleLabel(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("markdown_title_display"));
        setFocusPolicy(Qt::StrongFocus);
        // Enter renames the note: a reader meets the name as a button.
        ensureAccessibleRoles();
        setProperty("kvAccessibleRole", int(QAccessible::Button));
        setCursor(Qt::IBeamCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAttribute(Qt::WA_Hover);
    }
    void setTitle(const QString& title) {
        if (title == m_title) return;
        m_title = title;
        setAccessibleName(title);
        setToolTip(title);
        update();
    }
    const QString& title() const { return m_title; }
    std::function<void()> onActivate;
    QSize sizeHint() const override { return {120, fontMetrics().height() + 8}; }
    QSize minimumSizeHint() const override { return {24, fontMetrics().height() + 8}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QRect r = rect().adjusted(2, 0, -2, 0);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(m_title, Qt::ElideRight, r.width()));
        if (hasFocus()) {
            QColor c = palette().color(QPalette::Highlight);
            c.setAlpha(140);
            p.setPen(QPen(c, 1));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onActivate)
            onActivate();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space) &&
            onActivate) {
            onActivate();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QString m_title;
};

namespace {

/// Notes from this length on are parsed for the block editor, and their words counted, off the
/// window's thread.
constexpr qsizetype kParseAsideChars = 200'000;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("markdown_divider"));
    return line;
}

/// Shows `page` of `stack` with `target`, a control on it, holding the keyboard before the page
/// that had it hides: hiding that page first would pass the focus on along the window's chain, and a
/// reader would hear a control on the way.
void showPageWithFocus(QStackedWidget* stack, QWidget* page, QWidget* target) {
    auto* layout = static_cast<QStackedLayout*>(stack->layout());
    // All pages shown for a moment: the target takes the keyboard, then its page becomes the
    // current one (a stack that sees the focus leave with its page passes it on by itself).
    layout->setStackingMode(QStackedLayout::StackAll);
    target->setFocus(Qt::OtherFocusReason);
    stack->setCurrentWidget(page);
    layout->setStackingMode(QStackedLayout::StackOne);
    for (int i = 0; i < stack->count(); ++i)
        if (stack->widget(i) != page) stack->widget(i)->hide();
}

QColor mutedColor(bool dark) {
    return dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 130);
}

QToolButton* iconButton(QWidget* parent, const QString& key) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setFixedSize(36, 36);
    b->setIconSize(QSize(20, 20));
    b->setFocusPolicy(Qt::StrongFocus);
    // The keyboard focus shows as a ring (a plain raised tool button shows it nowhere).
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;background:transparent;}"
                                    "QToolButton:hover{background:rgba(128,128,128,0.16);}"
                                    "QToolButton:focus{border:1px solid palette(highlight);}"));
    return b;
}

/// Keeps Ctrl+E and Meta+E for the pane's mode toggle while a text field inside it has the focus
/// (text fields take Ctrl+E as "end of line" on some platforms).
class ModeShortcutGuard : public QObject {
public:
    ModeShortcutGuard(QWidget* pane, QWidget* except) : QObject(pane), m_pane(pane), m_except(except) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* target = qobject_cast<QWidget*>(watched);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        return key->key() == Qt::Key_E && (mods == Qt::ControlModifier || mods == Qt::MetaModifier) &&
               target && target != m_except && m_pane->isAncestorOf(target);
    }

private:
    QWidget* m_pane;
    QWidget* m_except;
};

} // namespace

// ---------------------------------------------------------------------------------------------

MarkdownWorkspaceWidget::MarkdownWorkspaceWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_canUndo(std::make_unique<ValueNotifier<bool>>(false)),
      m_canRedo(std::make_unique<ValueNotifier<bool>>(false)) {
    setObjectName(QStringLiteral("markdown_workspace"));
    setFocusPolicy(Qt::ClickFocus);
    m_compact = mw::isCompactWidth(window() ? window()->width() : width());
    build();

    // Ctrl+E and Meta+E toggle read and edit while the focus is anywhere inside the pane.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::META | Qt::Key_E)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this] { _toggleReadEditMode(); });
    }
    qApp->installEventFilter(new ModeShortcutGuard(this, nullptr));

    Ref ref(container);
    ref.listen(markdownProvider, this, [this] {
        // The tree changes often (every save moves its note to the front): the pane follows only
        // what it shows.
        const MarkdownState& s = store().state();
        StoreView view{s.activeFile, s.vaultPath, s.pendingTitleFocusPath, s.titleFocusRequestId};
        if (m_storeView && *m_storeView == view) return;
        m_storeView = std::move(view);
        applyMode();
    });
    m_statusTimer = new QTimer(this);
    m_statusTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, [this] {
        if (!store().state().activeFile) return;
        refreshStatus();
        if (effectiveMode() == MarkdownEditorMode::source) refreshImagesStrip();
    });
    connect(&store().document(), &OpenNoteDocument::textChanged, this, [this] { onDocumentChanged(); });
    installDocumentMessages();
    ref.listen(stringsProvider, this, [this] { refreshTexts(); });
    refreshTexts();
}

MarkdownWorkspaceWidget::~MarkdownWorkspaceWidget() {
    // Without the pane nobody asks: unsaved text then stays in the document for the next open.
    store().setLeaveQuestion({});
    destroyBlockEditor();
}

void MarkdownWorkspaceWidget::onDocumentChanged() {
    const MarkdownState& s = store().state();
    const OpenNoteDocument& doc = store().document();
    // The store names the note right after the document opens it and the pane follows then.
    if (!s.activeFile || !doc.isOpen() || QDir::cleanPath(s.activeFile->path) != doc.path()) return;
    if (m_shownGeneration != doc.loadGeneration()) {
        applyMode();
        return;
    }
    if (effectiveMode() == MarkdownEditorMode::read) refreshReadBody();
    m_statusTimer->start(150);
}

void MarkdownWorkspaceWidget::installDocumentMessages() {
    OpenNoteDocument* doc = &store().document();
    const QPointer<MarkdownWorkspaceWidget> self(this);
    connect(doc, &OpenNoteDocument::conflictCopyWritten, this, [this](const QString&, const QString& copy) {
        showSnack(strings().noteConflictCopySaved(QFileInfo(copy).fileName()), 6000);
    });
    connect(doc, &OpenNoteDocument::deletedOutside, this, [this, doc](const QString& path) {
        ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
        if (!messenger) return;
        SnackBar bar;
        bar.text = strings().noteDeletedOutside(QFileInfo(path).fileName());
        bar.durationMs = 10000;
        bar.actionLabel = strings().saveNoteAgain();
        bar.onAction = [doc = QPointer<OpenNoteDocument>(doc)] {
            if (doc)
                fireAndForget([](OpenNoteDocument* d) -> QCoro::Task<> {
                    auto saving = d->saveAgain();
                    co_await saving;
                }(doc.data()));
        };
        messenger->hideCurrentSnackBar();
        messenger->showSnackBar(bar);
    });
    store().setLeaveQuestion([self](QString fileName) -> QCoro::Task<MarkdownNotifier::LeaveChoice> {
        if (!self) co_return MarkdownNotifier::LeaveChoice::cancel;
        const QPointer<QWidget> focused = QApplication::focusWidget();
        auto asking = askUnsavedNote(self->window(), self->strings(), fileName);
        const MarkdownNotifier::LeaveChoice choice = co_await asking;
        if (self) self->returnKeyboardAfterQuestion(focused);
        co_return choice;
    });
}

MarkdownNotifier& MarkdownWorkspaceWidget::store() const {
    return m_container.read(markdownProvider);
}

AppStrings MarkdownWorkspaceWidget::strings() const {
    return m_container.read(stringsProvider).value();
}

bool MarkdownWorkspaceWidget::isDark() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

void MarkdownWorkspaceWidget::showSnack(const QString& text, int ms) {
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        messenger->hideCurrentSnackBar();
        SnackBar bar;
        bar.text = text;
        bar.durationMs = ms;
        messenger->showSnackBar(bar);
    }
}

QString MarkdownWorkspaceWidget::shownTitle() const {
    return m_titleLabel ? m_titleLabel->title() : QString();
}

// ---------------------------------------------------------------------------------------------
// Widgets

void MarkdownWorkspaceWidget::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_root = new QStackedWidget(this);
    outer->addWidget(m_root);

    m_homePage = new QWidget(m_root);
    m_homePage->setObjectName(QStringLiteral("markdown_home_placeholder"));
    auto* homeLayout = new QVBoxLayout(m_homePage);
    homeLayout->setContentsMargins(0, 0, 0, 0);
    m_root->addWidget(m_homePage);
}

void MarkdownWorkspaceWidget::ensureNotePage() {
    if (m_notePage) return;
    buildNotePage();
    placeNotePageInTabOrder();
    refreshPageTexts();
    applyLayout();
}

void MarkdownWorkspaceWidget::placeNotePageInTabOrder() {
    // Widgets made inside a shown window join the end of its Tab chain; the note page's controls
    // go back to the pane's place in it: after the last control that comes before the pane.
    QList<QWidget*> controls;
    QWidget* anchor = nullptr;
    for (QWidget* w = m_root->previousInFocusChain(); w && w != m_root; w = w->previousInFocusChain()) {
        if (w == window()) break;
        if ((w->focusPolicy() & Qt::TabFocus) && !isAncestorOf(w)) {
            anchor = w;
            break;
        }
    }
    if (!anchor) return;
    for (QWidget* w = m_root->nextInFocusChain(); w && w != m_root; w = w->nextInFocusChain())
        if (m_notePage->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) controls.append(w);
    for (QWidget* w : std::as_const(controls)) {
        QWidget::setTabOrder(anchor, w);
        anchor = w;
    }
}

void MarkdownWorkspaceWidget::buildNotePage() {
    m_notePage = new QWidget(m_root);
    m_noteLayout = new QVBoxLayout(m_notePage);
    m_noteLayout->setContentsMargins(0, 0, 0, mw::bottomGap(false, false));
    m_noteLayout->setSpacing(0);
    auto* header = new QWidget(m_notePage);
    header->setObjectName(QStringLiteral("markdown_header"));
    buildHeader(header);
    m_noteLayout->addWidget(header);
    m_noteLayout->addWidget(divider(m_notePage));

    m_body = new QStackedWidget(m_notePage);
    m_body->setObjectName(QStringLiteral("markdown_body"));
    // Edit: the block editor (made on entering the mode) over its toolbar.
    m_editPage = new QWidget(m_body);
    m_editLayout = new QVBoxLayout(m_editPage);
    m_editLayout->setContentsMargins(0, 0, 0, 0);
    m_editLayout->setSpacing(0);
    m_toolbarRow = new QWidget(m_editPage);
    m_toolbarRowLayout = new QHBoxLayout(m_toolbarRow);
    m_toolbarRowLayout->setSpacing(0);
    m_blockToolbar = new PellumEditorToolbar(toolbarParams(), m_toolbarRow);
    m_blockToolbar->setObjectName(QStringLiteral("markdown_block_toolbar"));
    m_toolbarRowLayout->addWidget(m_blockToolbar);
    m_editLayout->addStretch(1);
    m_editLayout->addWidget(m_toolbarRow);
    m_body->addWidget(m_editPage);

    // Read: the rendered note in a scroll area, or the empty-document text.
    m_readPage = new QStackedWidget(m_body);
    m_readEmpty = new QWidget(m_readPage);
    m_readEmpty->setObjectName(QStringLiteral("markdown_read_empty"));
    auto* emptyLayout = new QVBoxLayout(m_readEmpty);
    emptyLayout->addStretch(1);
    m_readEmptyIcon = new QLabel(m_readEmpty);
    m_readEmptyIcon->installEventFilter(this);
    m_readEmptyIcon->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(m_readEmptyIcon);
    m_readEmptyText = new QLabel(m_readEmpty);
    m_readEmptyText->setObjectName(QStringLiteral("markdown_read_empty_text"));
    m_readEmptyText->setTextFormat(Qt::PlainText);
    m_readEmptyText->setAlignment(Qt::AlignHCenter);
    m_readEmptyText->setWordWrap(true);
    setScaledFont(m_readEmptyText, 14);
    emptyLayout->addWidget(m_readEmptyText);
    emptyLayout->addStretch(1);
    m_readPage->addWidget(m_readEmpty);
    m_readScroll = new QScrollArea(m_readPage);
    m_readScroll->setObjectName(QStringLiteral("markdown_read_scroll"));
    m_readScroll->setFrameShape(QFrame::NoFrame);
    m_readScroll->setWidgetResizable(true);
    m_readScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_readScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No stop of its own: the rendered text is the one, and the pane pages it (keyPressEvent).
    m_readScroll->setFocusPolicy(Qt::NoFocus);
    auto* readHost = new QWidget(m_readScroll);
    auto* readRow = new QHBoxLayout(readHost);
    readRow->setSpacing(0);
    m_readColumn = new QWidget(readHost);
    auto* columnLayout = new QVBoxLayout(m_readColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    KalmoMarkdownView::Params viewParams;
    viewParams.container = &m_container;
    m_readView = new KalmoMarkdownView(viewParams, m_readColumn);
    m_readView->setObjectName(QStringLiteral("markdown_read_view"));
    // A reader meets the rendered note as a document named after the note (the header names it).
    ensureAccessibleRoles();
    m_readView->setProperty("kvAccessibleRole", int(QAccessible::Document));
    columnLayout->addWidget(m_readView);
    columnLayout->addStretch(1);
    readRow->addStretch(0);
    readRow->addWidget(m_readColumn, 1);
    readRow->addStretch(0);
    m_readScroll->setWidget(readHost);
    m_readView->followScrollArea(m_readScroll);
    m_readPage->addWidget(m_readScroll);
    m_body->addWidget(m_readPage);

    // Source: the raw text body, made the first time source mode is shown.
    m_sourcePage = new QWidget(m_body);
    auto* sourceLayout = new QVBoxLayout(m_sourcePage);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_sourcePage);

    m_noteLayout->addWidget(m_body, 1);
    m_statusDivider = divider(m_notePage);
    m_noteLayout->addWidget(m_statusDivider);
    m_statusBar = new QScrollArea(m_notePage);
    m_statusBar->setObjectName(QStringLiteral("markdown_status_bar"));
    // Only counts: it scrolls sideways when narrow but is no stop of the Tab order.
    m_statusBar->setFocusPolicy(Qt::NoFocus);
    buildStatusBar(m_statusBar);
    m_noteLayout->addWidget(m_statusBar);
    m_root->addWidget(m_notePage);
}

void MarkdownWorkspaceWidget::buildHeader(QWidget* header) {
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(4);
    m_homeButton = iconButton(header, QStringLiteral("markdown_home_btn"));
    connect(m_homeButton, &QToolButton::clicked, this, [this] { fireAndForget(homePressed()); });
    row->addWidget(m_homeButton);

    m_titleStack = new QStackedWidget(header);
    m_titleStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_titleLabel = new MarkdownTitleLabel(m_titleStack);
    setScaledFont(m_titleLabel, 17, QFont::DemiBold);
    m_titleLabel->onActivate = [this] {
        if (const auto& file = store().state().activeFile) _startInlineTitleEdit(*file);
    };
    m_titleStack->addWidget(m_titleLabel);
    auto* form = new QWidget(m_titleStack);
    auto* formRow = new QHBoxLayout(form);
    formRow->setContentsMargins(0, 0, 0, 0);
    formRow->setSpacing(4);
    m_titleInput = new QLineEdit(form);
    keepNameOnOneLine(m_titleInput);
    m_titleInput->setObjectName(QStringLiteral("markdown_title_input"));
    setScaledFont(m_titleInput, 16);
    m_titleInput->installEventFilter(this);
    connect(m_titleInput, &QLineEdit::returnPressed, this, [this] { fireAndForget(_commitTitleEdit(true)); });
    formRow->addWidget(m_titleInput, 1);
    m_titleSuffix = new QLabel(QStringLiteral(".md"), form);
    m_titleSuffix->setObjectName(QStringLiteral("markdown_title_suffix"));
    m_titleSuffix->setTextFormat(Qt::PlainText);
    setScaledFont(m_titleSuffix, 15);
    formRow->addWidget(m_titleSuffix);
    m_titleStack->addWidget(form);
    m_titleStack->setFixedHeight(36);
    row->addWidget(m_titleStack, 1);

    m_modeButton = new QToolButton(header);
    m_modeButton->setObjectName(QStringLiteral("markdown_mode_toggle_btn"));
    m_modeButton->setFixedSize(32, 32);
    m_modeButton->setIconSize(QSize(18, 18));
    m_modeButton->setAutoRaise(true);
    m_modeButton->setFocusPolicy(Qt::StrongFocus);
    // Its own look would otherwise hide the keyboard focus that plain tool buttons show.
    m_modeButton->setStyleSheet(QStringLiteral(
        "QToolButton{border-radius:16px;} QToolButton:focus{border:1px solid palette(highlight);}"));
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        m_longPressFired = true;
        _toggleSourceMode();
    });
    connect(m_modeButton, &QToolButton::pressed, this, &MarkdownWorkspaceWidget::onModePressed);
    connect(m_modeButton, &QToolButton::released, this, &MarkdownWorkspaceWidget::onModeReleased);
    connect(m_modeButton, &QToolButton::clicked, this, &MarkdownWorkspaceWidget::onModeClicked);
    row->addWidget(m_modeButton);

    m_exportButton = iconButton(header, QStringLiteral("markdown_export_btn"));
    connect(m_exportButton, &QToolButton::clicked, this, [this] { fireAndForget(exportPressed()); });
    row->addWidget(m_exportButton);
}

void MarkdownWorkspaceWidget::buildStatusBar(QWidget* widget) {
    auto* bar = static_cast<QScrollArea*>(widget);
    bar->setFrameShape(QFrame::NoFrame);
    bar->setWidgetResizable(true);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bar->setFixedHeight(30);
    auto* host = new QWidget(bar);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(16, 4, 16, 4);
    row->setSpacing(6);
    m_statusTextIcon = new QLabel(host);
    m_statusWords = new QLabel(host);
    m_statusWords->setObjectName(QStringLiteral("markdown_status_words"));
    m_statusClockIcon = new QLabel(host);
    m_statusReading = new QLabel(host);
    m_statusReading->setObjectName(QStringLiteral("markdown_status_reading"));
    for (QLabel* l : {m_statusWords, m_statusReading}) {
        l->setTextFormat(Qt::PlainText);
        setScaledFont(l, 12);
    }
    row->addWidget(m_statusTextIcon);
    row->addWidget(m_statusWords);
    row->addSpacing(12);
    row->addWidget(m_statusClockIcon);
    row->addWidget(m_statusReading);
    row->addStretch(1);
    bar->setWidget(host);
}

// ---------------------------------------------------------------------------------------------
// Following the store

void MarkdownWorkspaceWidget::applyMode() {
    const MarkdownState& s = store().state();
    if (!s.activeFile) {
        _flushPendingTitleRenameForPreviousFile(std::nullopt);
        m_lastFilePath.reset();
        m_mode.reset();
        m_isEditingTitle = false;
        m_titleEditFile.reset();
        destroyBlockEditor();
        m_readShown = false;
        ensureHomeView();
        m_root->setCurrentWidget(m_homePage);
        return;
    }
    // The note's page is made when the first note opens (the home stands in its place before).
    ensureNotePage();
    // The home is dropped while a note is open, so it comes back with a fresh state.
    bool keyboardFromHome = false;
    if (m_homeView) {
        const QWidget* focused = QApplication::focusWidget();
        keyboardFromHome = focused && m_homeView->isAncestorOf(focused);
        const bool nameTakesIt = s.activeFile && s.pendingTitleFocusPath == s.activeFile->path &&
                                 s.titleFocusRequestId != m_handledTitleFocusRequestId;
        if (keyboardFromHome && nameTakesIt) {
            // A new note: its name field takes the keyboard straight from the home.
            showTitleEditor(true);
            showPageWithFocus(m_root, m_notePage, m_titleInput);
        } else if (keyboardFromHome) {
            // The pane holds the keyboard meanwhile: hiding the home would pass it on along the chain.
            // A reader hears only where the note then puts it, not the pane on the way.
            holdFocusQuietly(this);
        }
        m_homeView->hide();
        m_homeView->deleteLater();
        m_homeView = nullptr;
    }
    const NoteFile file = *s.activeFile;
    bool newNote = false;
    const quint64 noteShown = store().document().noteSerial();
    if (m_lastFilePath != file.path || m_shownNote != noteShown) {
        _flushPendingTitleRenameForPreviousFile(file);
        m_lastFilePath = file.path;
        m_shownNote = noteShown;
        newNote = true;
        m_sourceNeedsStart = true;
        m_readScrollToTop = true;
        if (m_source) m_source->resetSlashMenu();
        if (s.pendingTitleFocusPath != file.path) {
            m_isEditingTitle = false;
            m_titleEditFile.reset();
        }
    }
    if (s.pendingTitleFocusPath == file.path && s.titleFocusRequestId != m_handledTitleFocusRequestId) {
        m_handledTitleFocusRequestId = s.titleFocusRequestId;
        _startInlineTitleEdit(file, true, true);
        // Made from the text of the note before: the name field takes the keyboard before that
        // text goes, so the focus does not wait on the list that held its rows.
        const QWidget* focused = QApplication::focusWidget();
        if (m_notePage->isVisible() && focused && m_notePage->isAncestorOf(focused)) {
            showTitleEditor(true);
            m_titleInput->setFocus(Qt::OtherFocusReason);
        }
    }
    m_root->setCurrentWidget(m_notePage);

    const MarkdownEditorMode mode = effectiveMode();
    // The keyboard follows the note's body into the new mode when it was in the body, or anywhere
    // in the pane when the mode was switched by keys: it goes straight to where the new body takes
    // it, before the old body hides or goes (which would pass it along the chain on the way).
    const QWidget* focused = QApplication::focusWidget();
    const bool keysFollowBody =
        m_modeSwitchTakesKeys || (focused && m_body->isAncestorOf(focused) && !m_readPage->isAncestorOf(focused));
    if (mode == MarkdownEditorMode::read && keysFollowBody) {
        refreshReadBody();
        QWidget* entry = m_readPage->currentWidget() == m_readScroll ? focusEntryOf(m_readView) : nullptr;
        // An empty note has nothing to read: the pane keeps the keyboard for its keys.
        showPageWithFocus(m_body, m_readPage, entry && entry != m_readView ? entry : this);
    }
    if (mode != MarkdownEditorMode::edit) destroyBlockEditor();
    switch (mode) {
    case MarkdownEditorMode::edit: {
        const bool keysFromRead =
            m_modeSwitchTakesKeys || (m_body->currentWidget() == m_readPage && focused &&
                                      (focused == this || m_readPage->isAncestorOf(focused)));
        m_readShown = false;
        refreshEditBody(newNote);
        if (keysFromRead && m_blockView)
            showPageWithFocus(m_body, m_editPage, focusEntryOf(m_blockView));
        else
            m_body->setCurrentWidget(m_editPage);
        break;
    }
    case MarkdownEditorMode::read:
        refreshReadBody();
        m_body->setCurrentWidget(m_readPage);
        break;
    case MarkdownEditorMode::source:
        m_readShown = false;
        refreshSourceBody(newNote);
        m_body->setCurrentWidget(m_sourcePage);
        break;
    }
    refreshHeader();
    refreshStatus();
    // A new note asks for its title itself.
    if (keyboardFromHome && !m_isEditingTitle) enterBodyFromHome(file.path);
}

void MarkdownWorkspaceWidget::enterBodyFromHome(const QString& path) {
    const MarkdownState& s = store().state();
    const QString title = daily_note::resolveDailyNoteTitle(
        m_container.read(markdownHomeDecorProvider).state(), m_container.read(clockProvider).now().date());
    const std::optional<NoteFile> daily = daily_note::findDailyNote(s, title);
    const bool atEnd = daily && QDir::cleanPath(daily->path) == QDir::cleanPath(path);
    const QPointer<MarkdownWorkspaceWidget> self(this);
    // After the bodies have taken the note in; nothing happens when the person has moved on.
    QTimer::singleShot(0, this, [self, path, atEnd] {
        if (!self || self->m_lastFilePath != path || self->m_isEditingTitle) return;
        const QWidget* focused = QApplication::focusWidget();
        if (focused && focused != self) return;
        self->focusNoteBody(atEnd);
    });
}

void MarkdownWorkspaceWidget::enterImportedNote(const QString& path) {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    // After the bodies have taken the note in; nothing happens when another note is open by then.
    QTimer::singleShot(0, this, [self, path] {
        if (!self || self->m_lastFilePath != path || self->m_isEditingTitle) return;
        QWidget* window = self->window();
        if (!QApplication::activeWindow() && window->isVisible()) window->activateWindow();
        self->focusNoteBody(false);
    });
}

void MarkdownWorkspaceWidget::focusNoteBody(bool atEnd) {
    if (!store().state().activeFile) return;
    switch (effectiveMode()) {
    case MarkdownEditorMode::edit:
        if (m_openingNote) {
            // The editor comes when the note is parsed; the keyboard waits in the pane.
            m_bodyEntryWaiting = atEnd;
            setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!m_blockState || !m_blockView) return;
        if (atEnd)
            m_blockState->openParagraphAtEnd();
        else
            m_blockView->enterEditor(); // the caret goes back where it was
        break;
    case MarkdownEditorMode::source:
        if (!m_source) return;
        m_source->focusField();
        if (atEnd) {
            // Under the last line, after a blank line: a paragraph of its own (an edit the field's
            // undo takes back).
            QPlainTextEdit* field = m_source->field();
            field->moveCursor(QTextCursor::End);
            const QString text = field->toPlainText();
            const QString gap = text.trimmed().isEmpty()               ? QString()
                                : text.endsWith(QLatin1String("\n\n")) ? QString()
                                : text.endsWith(QLatin1Char('\n'))     ? QStringLiteral("\n")
                                                                       : QStringLiteral("\n\n");
            if (!gap.isEmpty()) field->textCursor().insertText(gap);
            field->moveCursor(QTextCursor::End);
        }
        break;
    case MarkdownEditorMode::read: {
        // The rendered text, at its start (its to-dos and links follow by Tab); the pane keeps
        // the keyboard for paging when the note is empty.
        QWidget* entry = m_readPage->currentWidget() == m_readScroll ? focusEntryOf(m_readView) : nullptr;
        (entry && entry != m_readView ? entry : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
        break;
    }
    }
}

void MarkdownWorkspaceWidget::returnKeyboardAfterQuestion(const QPointer<QWidget>& focused) {
    // Asked from elsewhere (the navigator, another panel): the keyboard goes back there. Asked from
    // the note (its text, or the header button that the click gave the keyboard to): into the body,
    // where the caret was.
    const auto giveBack = [this, focused] {
        const bool usable = focused && focused->isVisible() && focused->isEnabled();
        const bool inBody = usable && m_body && m_body->isAncestorOf(focused);
        if (usable && (inBody || (focused != this && !isAncestorOf(focused))))
            focused->setFocus(Qt::OtherFocusReason);
        else
            focusNoteBody(false);
    };
    giveBack();
    // The question's window goes in the next turn of the event loop, and the window it came from
    // does not always become active again then: with no window of the program active, this one
    // is brought back, and its focus goes where it was given.
    const QPointer<MarkdownWorkspaceWidget> self(this);
    QTimer::singleShot(0, this, [self, giveBack] {
        if (!self || QApplication::activeWindow() || !self->window()->isVisible()) return;
        self->window()->activateWindow();
        giveBack();
    });
}

void MarkdownWorkspaceWidget::refreshHeader() {
    if (!m_notePage) return;
    const MarkdownState& s = store().state();
    const AppStrings t = strings();
    QString title = m_pendingTitleDisplayName.value_or(QString());
    if (!m_pendingTitleDisplayName && s.activeFile) title = mw::noteFileName(s.activeFile->path);
    m_titleLabel->setTitle(title);
    if (m_readView) m_readView->setAccessibleName(title);
    showTitleEditor(m_isEditingTitle);

    const mw::ModeControlLook look = mw::modeControlLook(effectiveMode(), t.isZh());
    const bool dark = isDark();
    const QColor iconColor = look.accent ? QColor(0xFFFF9800) : palette().color(QPalette::WindowText);
    m_modeButton->setIcon(MaterialIcon::icon(look.icon, iconColor, 18));
    m_modeButton->setToolTip(look.tooltip);
    m_modeButton->setAccessibleName(look.tooltip);
    const QColor plain = palette().color(QPalette::WindowText);
    m_homeButton->setIcon(MaterialIcon::icon(QStringLiteral("arrow_back"), plain, 20));
    m_exportButton->setIcon(MaterialIcon::icon(QStringLiteral("share"), plain, 20));
    m_titleSuffix->setPalette(palette());
    QPalette suffix = m_titleSuffix->palette();
    suffix.setColor(QPalette::WindowText, mutedColor(dark));
    m_titleSuffix->setPalette(suffix);
}

void MarkdownWorkspaceWidget::refreshStatus() {
    if (!m_notePage) return;
    m_statusTimer->stop();
    const QString& text = store().activeContent();
    const quint64 serial = ++m_statusSerial;
    if (text.size() < kParseAsideChars) {
        showStatusCounts(mw::countWords(text), text.size());
    } else {
        // Counting millions of characters would hold the window: the counts follow a moment later.
        const QPointer<MarkdownWorkspaceWidget> self(this);
        fireAndForget(
            [](QPointer<MarkdownWorkspaceWidget> self, quint64 serial, QString text) -> QCoro::Task<> {
                auto counting = runOnWorker([text] { return mw::countWords(text); });
                const int words = co_await counting;
                if (self && self->m_statusSerial == serial) self->showStatusCounts(words, text.size());
            }(self, serial, text));
    }
    const QColor muted = mutedColor(isDark());
    for (QLabel* l : {m_statusWords, m_statusReading}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, muted);
        l->setPalette(pal);
    }
    m_statusTextIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("text_fields"), muted, 14, devicePixelRatioF()));
    m_statusClockIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("access_time"), muted, 14, devicePixelRatioF()));
}

void MarkdownWorkspaceWidget::showStatusCounts(int words, qsizetype chars) {
    const bool zh = strings().isZh();
    const int minutes = mw::readingMinutes(words);
    m_statusWords->setText(QString::number(words) + u' ' +
                           (zh ? QStringLiteral("字") : QStringLiteral("words")) + QStringLiteral(" · ") +
                           QString::number(chars) + u' ' +
                           (zh ? QStringLiteral("字符") : QStringLiteral("chars")));
    m_statusReading->setText((zh ? QStringLiteral("约") : QStringLiteral("approx.")) + u' ' +
                             QString::number(minutes) + u' ' +
                             (zh ? QStringLiteral("分钟阅读") : QStringLiteral("min read")));
}

PellumEditorToolbar::Params MarkdownWorkspaceWidget::toolbarParams() {
    const AppStrings t = strings();
    const bool zh = t.isZh();
    PellumEditorToolbar::Params tp;
    tp.strings = t;
    tp.canUndo = m_canUndo.get();
    tp.canRedo = m_canRedo.get();
    const QPointer<MarkdownWorkspaceWidget> self2(this);
    auto guard = [self2](auto fn) {
        return [self2, fn] {
            if (self2) fn(self2.data());
        };
    };
    using W = MarkdownWorkspaceWidget*;
    tp.onUndo = guard([](W w) {
        if (w->m_blockState) w->m_blockState->undo();
    });
    tp.onRedo = guard([](W w) {
        if (w->m_blockState) w->m_blockState->redo();
    });
    tp.onIndent = guard([](W w) {
        if (w->m_blockState) w->m_blockState->indentFocusedBlock(false);
    });
    tp.onOutdent = guard([](W w) {
        if (w->m_blockState) w->m_blockState->indentFocusedBlock(true);
    });
    tp.onAskAi = guard([](W w) { w->_executeInsertAction(PellumInsertAction::aiAssist); });
    tp.onVoiceNote = guard([](W w) { w->_executeInsertAction(PellumInsertAction::voice); });
    tp.onInsertImage = guard([](W w) { w->_executeInsertAction(PellumInsertAction::image); });
    tp.onInsertBlock = guard([](W w) { fireAndForget(w->_openInsertBlockSheet()); });
    tp.onTurnInto = guard([](W w) { fireAndForget(w->_openTurnIntoSheet()); });
    tp.onHideKeyboard = guard([](W w) { w->dropFocus(); });
    tp.onBold = guard([zh](W w) {
        w->_toggleInlineFormat(zh ? QStringLiteral("加粗") : QStringLiteral("Bold"), QStringLiteral("**"),
                               QStringLiteral("**"));
    });
    tp.onItalic = guard([zh](W w) {
        w->_toggleInlineFormat(zh ? QStringLiteral("斜体") : QStringLiteral("Italic"), QStringLiteral("*"),
                               QStringLiteral("*"));
    });
    tp.onStrikethrough = guard([zh](W w) {
        w->_toggleInlineFormat(zh ? QStringLiteral("删除线") : QStringLiteral("Strikethrough"),
                               QStringLiteral("~~"), QStringLiteral("~~"));
    });
    tp.onInlineCode = guard([](W w) {
        w->_toggleInlineFormat(QStringLiteral("code"), QStringLiteral("`"), QStringLiteral("`"));
    });
    tp.onLink = guard([zh](W w) {
        w->_toggleInlineFormat(zh ? QStringLiteral("链接") : QStringLiteral("Link"), QStringLiteral("["),
                               QStringLiteral("](url)"));
    });
    tp.onHeading1 = guard([](W w) { w->_convertCurrentLine(MarkdownBlockKind::h1); });
    tp.onHeading2 = guard([](W w) { w->_convertCurrentLine(MarkdownBlockKind::h2); });
    tp.onHeading3 = guard([](W w) { w->_convertCurrentLine(MarkdownBlockKind::h3); });
    tp.onTodo = guard([](W w) { w->_convertCurrentLine(MarkdownBlockKind::todo); });
    tp.showHideKeyboard = m_compact || keyboardVisible();
    tp.floating = !(m_compact || keyboardVisible());
    m_toolbarInputs = ToolbarInputs{zh, tp.showHideKeyboard};
    return tp;
}

void MarkdownWorkspaceWidget::refreshTexts() {
    refreshPageTexts();
    applyLayout();
    applyMode();
}

void MarkdownWorkspaceWidget::refreshPageTexts() {
    if (!m_notePage) return;
    const AppStrings t = strings();
    const bool zh = t.isZh();
    const QString home = zh ? QStringLiteral("工作区主页") : QStringLiteral("Workspace Home");
    m_homeButton->setToolTip(home);
    m_homeButton->setAccessibleName(home);
    const QString share = zh ? QStringLiteral("分享与导出") : QStringLiteral("Share & Export");
    m_exportButton->setToolTip(share);
    m_exportButton->setAccessibleName(share);
    m_titleInput->setPlaceholderText(zh ? QStringLiteral("未命名") : QStringLiteral("Untitled"));
    m_titleInput->setAccessibleName(zh ? QStringLiteral("笔记标题") : QStringLiteral("Note title"));
    m_readEmptyText->setText(
        zh ? QStringLiteral("此文档暂无内容，切换到编辑模式即可开始记录...")
           : QStringLiteral("This document is empty. Switch to Edit mode to start writing..."));
    // The empty note's picture (a font size of its own to load) is drawn when it first shows.
    if (m_readEmptyIcon->isVisibleTo(this) || !m_readEmptyIcon->pixmap().isNull()) paintReadEmptyIcon();
    // The bar is made again only when what its buttons do or show changed.
    const ToolbarInputs toolbarInputs{zh, m_compact || keyboardVisible()};
    if (toolbarInputs != m_toolbarInputs) m_blockToolbar->setParams(toolbarParams());
    if (m_source) m_source->setStrings(t);
}

void MarkdownWorkspaceWidget::applyLayout() {
    if (!m_notePage) return;
    m_noteLayout->setContentsMargins(0, 0, 0, mw::bottomGap(m_compact, keyboardVisible()));
    m_statusDivider->setVisible(!keyboardVisible());
    m_statusBar->setVisible(!keyboardVisible());
    const bool floating = !(m_compact || keyboardVisible());
    m_blockToolbar->setMaximumWidth(floating ? 780 : QWIDGETSIZE_MAX);
    m_toolbarRowLayout->setContentsMargins(floating ? 28 : 0, floating ? 6 : 0, floating ? 28 : 0,
                                           floating ? 6 : 0);
    if (m_readColumn) {
        auto* row = static_cast<QHBoxLayout*>(m_readColumn->parentWidget()->layout());
        row->setContentsMargins(m_compact ? 14 : 28, m_compact ? 8 : 18, m_compact ? 14 : 28, 64);
        m_readColumn->setMaximumWidth(m_compact ? 720 : 780);
    }
    if (m_source) m_source->setLayoutFlags(m_compact, keyboardVisible());
}

void MarkdownWorkspaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = mw::isCompactWidth(window() && window() != this ? window()->width() : width());
    if (compact == m_compact) return;
    m_compact = compact;
    refreshTexts();
}

void MarkdownWorkspaceWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_titleLabel) {
        refreshHeader();
        refreshStatus();
        if (m_source) m_source->setDark(isDark());
        if (m_readShown) {
            m_readShown = false;
            if (effectiveMode() == MarkdownEditorMode::read) refreshReadBody();
        }
        refreshImagesStrip();
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies

void MarkdownWorkspaceWidget::createBlockEditor() {
    const MarkdownState& s = store().state();
    const QPointer<MarkdownWorkspaceWidget> self(this);
    PellumBlockEditor p;
    p.markdown = store().activeContent();
    m_shownGeneration = store().document().loadGeneration();
    const bool sameNote = m_editorNote == store().document().noteSerial();
    m_editorNote = store().document().noteSerial();
    p.vaultPath = s.vaultPath;
    p.strings = strings();
    p.compact = m_compact;
    MarkdownAssetSyncService* assets = &m_container.read(markdownAssetSyncServiceProvider);
    p.assetLoader = [assets, vault = s.vaultPath](const QString& id) {
        return assets->ensureAssetAvailable(id, vault);
    };
    p.container = &m_container;
    MarkdownNotifier* notes = &store();
    p.onChanged = [notes](const QString& md) { notes->document().edit(md); };
    p.onInsertAction = [self](PellumInsertAction a) {
        if (self) self->_executeInsertAction(a);
    };
    p.onSendToAi = [self](const QString& md) {
        if (self) self->_sendToAi(md);
    };
    p.canUndo = m_canUndo.get();
    p.canRedo = m_canRedo.get();
    m_editorInputs = EditorInputs{s.vaultPath.value_or(QString()), p.strings.isZh(), m_compact};
    if ((!m_blockState || !sameNote) && p.markdown.size() >= kParseAsideChars) {
        parseBlocksAside(std::move(p));
        return;
    }
    // A parse still running is for a text this one replaces.
    ++m_parseSerial;
    showOpeningNote(false);
    if (!m_blockState)
        mountBlockEditor(std::move(p));
    else
        m_blockState->showNote(std::move(p), sameNote);
}

void MarkdownWorkspaceWidget::mountBlockEditor(PellumBlockEditor p) {
    m_blockState = std::make_unique<PellumBlockEditorState>();
    m_blockState->start(std::move(p));
    m_blockView = new PellumBlockEditorView(m_blockState.get(), m_editPage);
    m_blockView->setObjectName(QStringLiteral("markdown_block_editor"));
    m_editLayout->insertWidget(0, m_blockView, 1);
    m_blockToolbar->setEditor(m_blockView);
    // The stretch that stood in for the editor goes.
    if (QLayoutItem* item = m_editLayout->itemAt(1); item && item->spacerItem())
        delete m_editLayout->takeAt(1);
}

void MarkdownWorkspaceWidget::parseBlocksAside(PellumBlockEditor p) {
    // The editor of the note shown before goes at once: nothing typed may reach the note now open.
    const QWidget* focused = QApplication::focusWidget();
    const bool keysInEditor = m_blockView && focused && m_blockView->isAncestorOf(focused);
    // The pane holds the keyboard meanwhile; it goes into the new editor once that is there.
    if (keysInEditor) setFocus(Qt::OtherFocusReason);
    const std::optional<bool> entry = m_bodyEntryWaiting;
    const bool keysWait = keysInEditor || m_keysWaitForEditor;
    const std::optional<EditorInputs> inputs = m_editorInputs;
    destroyBlockEditor();
    m_editorInputs = inputs;
    showOpeningNote(true);
    m_bodyEntryWaiting = entry;
    m_keysWaitForEditor = keysWait;
    const quint64 serial = ++m_parseSerial;
    const QPointer<MarkdownWorkspaceWidget> self(this);
    fireAndForget(
        [](QPointer<MarkdownWorkspaceWidget> self, quint64 serial, PellumBlockEditor p) -> QCoro::Task<> {
            auto parsing = runOnWorker([text = p.markdown] {
                auto parsed = std::make_shared<PellumParsedNote>();
                parsed->blocks = PellumBlockCodec::parseMarkdown(text, &parsed->source);
                return parsed;
            });
            std::shared_ptr<PellumParsedNote> parsed = co_await parsing;
            // The note, its text or the mode changed meanwhile: what replaced it is shown or parsing.
            if (!self || self->m_parseSerial != serial) co_return;
            ++self->m_parseSerial;
            const std::optional<bool> entry = self->m_bodyEntryWaiting;
            const bool keysWait = self->m_keysWaitForEditor;
            self->showOpeningNote(false);
            p.parsed = std::move(parsed);
            self->mountBlockEditor(std::move(p));
            // Unless the person has put the keyboard elsewhere meanwhile.
            const QWidget* focused = QApplication::focusWidget();
            if (focused && focused != self.data()) co_return;
            if (entry)
                self->focusNoteBody(*entry);
            else if (keysWait)
                self->m_blockView->holdKeyboard();
        }(self, serial, std::move(p)));
}

void MarkdownWorkspaceWidget::showOpeningNote(bool shown) {
    m_toolbarRow->setEnabled(!shown);
    if (shown == (m_openingNote != nullptr)) return;
    if (!shown) {
        m_editLayout->removeWidget(m_openingNote);
        delete m_openingNote;
        m_openingNote = nullptr;
        m_editLayout->insertStretch(0, 1);
        m_bodyEntryWaiting.reset();
        m_keysWaitForEditor = false;
        return;
    }
    // In the place of the stretch that stands in for the editor.
    if (QLayoutItem* item = m_editLayout->itemAt(0); item && item->spacerItem())
        delete m_editLayout->takeAt(0);
    m_openingNote = new QLabel(strings().noteOpening(), m_editPage);
    m_openingNote->setObjectName(QStringLiteral("markdown_note_opening"));
    m_openingNote->setTextFormat(Qt::PlainText);
    m_openingNote->setAlignment(Qt::AlignCenter);
    QPalette pal = m_openingNote->palette();
    pal.setColor(QPalette::WindowText, mutedColor(isDark()));
    m_openingNote->setPalette(pal);
    m_editLayout->insertWidget(0, m_openingNote, 1);
}

void MarkdownWorkspaceWidget::destroyBlockEditor() {
    ++m_parseSerial;
    if (m_openingNote) {
        showOpeningNote(false);
        m_editorInputs.reset();
    }
    if (!m_blockState) return;
    // The view goes first; then the editor with its history.
    if (m_blockView) {
        m_editLayout->removeWidget(m_blockView);
        delete m_blockView;
        m_blockView = nullptr;
        m_editLayout->insertStretch(0, 1);
    }
    m_blockState->dispose();
    m_blockState.reset();
    m_editorInputs.reset();
    m_canUndo->set(false);
    m_canRedo->set(false);
}

void MarkdownWorkspaceWidget::refreshEditBody(bool newNote) {
    const MarkdownState& s = store().state();
    if (!m_blockState && !m_openingNote) {
        createBlockEditor();
        return;
    }
    // Another note opens at its top (before it is handed over, so its rows are built there at once);
    // the same note published again keeps its place.
    if (newNote && m_blockView) m_blockView->scrollToTop();
    // Only a text the editor did not type itself (the document's load generation moved) or other
    // inputs are handed over; the editor's own edits never come back to it.
    const bool sameInputs = m_editorInputs && m_editorInputs->vaultPath == s.vaultPath.value_or(QString()) &&
                            m_editorInputs->zh == strings().isZh() && m_editorInputs->compact == m_compact;
    const OpenNoteDocument& doc = store().document();
    if (sameInputs && m_shownGeneration == doc.loadGeneration() && m_editorNote == doc.noteSerial()) return;
    createBlockEditor();
}

void MarkdownWorkspaceWidget::refreshReadBody() {
    if (!m_notePage) return;
    const MarkdownState& s = store().state();
    const QString& content = store().activeContent();
    if (js::trim(content).isEmpty()) {
        m_readPage->setCurrentWidget(m_readEmpty);
        m_readShown = false;
        return;
    }
    m_readPage->setCurrentWidget(m_readScroll);
    if (m_readScrollToTop) {
        m_readScrollToTop = false;
        m_readScroll->verticalScrollBar()->setValue(0);
    }
    m_shownGeneration = store().document().loadGeneration();
    if (m_readShown && m_readShownContent == content) return;
    m_readShown = true;
    m_readShownContent = content;
    KalmoMarkdownView::Params p;
    p.content = content;
    p.selectable = true;
    p.vaultPath = s.vaultPath;
    MarkdownAssetSyncService* assets = &m_container.read(markdownAssetSyncServiceProvider);
    p.assetLoader = [assets, vault = s.vaultPath](const QString& id) {
        return assets->ensureAssetAvailable(id, vault);
    };
    p.container = &m_container;
    const QPointer<MarkdownWorkspaceWidget> self(this);
    // At once, so that a window closed right after the key or click still saves the tick: the view
    // has drawn the box already, and the new text keeps the piece the event is delivered to.
    p.onToggleTodo = [self](int index, bool) {
        if (self) self->_toggleTodoFromView(index);
    };
    p.strings = strings();
    m_readView->setParams(std::move(p));
}

void MarkdownWorkspaceWidget::keyPressEvent(QKeyEvent* event) {
    // Read mode pages with the keyboard: the focus rests on the pane (or the rendered text lets
    // the page keys through).
    if (m_readPage && effectiveMode() == MarkdownEditorMode::read && m_readPage->currentWidget() == m_readScroll) {
        std::optional<QAbstractSlider::SliderAction> action;
        switch (event->key()) {
        case Qt::Key_PageDown:
            action = QAbstractSlider::SliderPageStepAdd;
            break;
        case Qt::Key_PageUp:
            action = QAbstractSlider::SliderPageStepSub;
            break;
        case Qt::Key_Down:
            action = QAbstractSlider::SliderSingleStepAdd;
            break;
        case Qt::Key_Up:
            action = QAbstractSlider::SliderSingleStepSub;
            break;
        case Qt::Key_Home:
            action = QAbstractSlider::SliderToMinimum;
            break;
        case Qt::Key_End:
            action = QAbstractSlider::SliderToMaximum;
            break;
        default:
            break;
        }
        if (action) {
            m_readScroll->verticalScrollBar()->triggerAction(*action);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void MarkdownWorkspaceWidget::_toggleTodoFromView(int index) {
    if (!m_readShown) return;
    const QString next = mw::toggleTaskMarkAtIndex(m_readShownContent, m_readView->taskItems(), index);
    store().updateContent(next);
}

void MarkdownWorkspaceWidget::ensureSourceBody() {
    if (m_source) return;
    ensureNotePage();
    m_source = new MarkdownSourceBody(m_sourcePage);
    m_sourcePage->layout()->addWidget(m_source);
    m_source->setStrings(strings());
    m_source->setDark(isDark());
    m_source->setLayoutFlags(m_compact, keyboardVisible());
    m_strip = new EditorAttachedImagesStrip(m_source);
    m_strip->hide();
    m_source->setAttachmentStrip(m_strip);
    MarkdownNotifier* notes = &store();
    connect(m_source, &MarkdownSourceBody::bodyEdited, this,
            [notes](const QString& text) { notes->document().edit(text); });
    connect(m_source, &MarkdownSourceBody::insertActionRequested, this,
            [this](PellumInsertAction a, std::optional<SlashCommandMatch> m) { _executeInsertAction(a, m); });
    connect(m_source, &MarkdownSourceBody::turnIntoRequested, this,
            [this] { fireAndForget(_openTurnIntoSheet()); });
    connect(m_source, &MarkdownSourceBody::insertBlockRequested, this,
            [this] { fireAndForget(_openInsertBlockSheet()); });
}

void MarkdownWorkspaceWidget::refreshSourceBody(bool newNote) {
    ensureSourceBody();
    const QString& content = store().activeContent();
    m_shownGeneration = store().document().loadGeneration();
    // A text the field did not write (another note, an edit elsewhere) replaces the field's.
    if (m_sourceNeedsStart || newNote) {
        if (m_source->text() != content) m_source->loadText(content, MarkdownSourceBody::CaretOnLoad::start);
        m_source->resetSlashMenu();
        m_sourceNeedsStart = false;
    } else {
        m_source->loadText(content, MarkdownSourceBody::CaretOnLoad::follow);
    }
    refreshImagesStrip();
}

void MarkdownWorkspaceWidget::refreshImagesStrip() {
    if (!m_strip || !m_source) return;
    // The field holds the store's text once a change has come back from the store.
    const QStringList ids = mw::noteImageAssetIds(store().activeContent());
    if (ids.isEmpty() || keyboardVisible()) {
        m_strip->hide();
        return;
    }
    if (ids != m_strip->assetIds() || m_strip->isHidden()) {
        MarkdownAssetSyncService* assets = &m_container.read(markdownAssetSyncServiceProvider);
        const std::optional<QString> vault = store().state().vaultPath;
        m_strip->setParams(ids, isDark(), strings().isZh(), [assets, vault](const QString& id) {
            return assets->ensureAssetAvailable(id, vault);
        });
    }
    m_strip->show();
}

// ---------------------------------------------------------------------------------------------
// Modes

void MarkdownWorkspaceWidget::setMode(MarkdownEditorMode mode) {
    m_mode = mode;
    applyMode();
}

void MarkdownWorkspaceWidget::dropFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
}

void MarkdownWorkspaceWidget::_toggleReadEditMode() {
    const MarkdownEditorMode next = mw::modeAfterTap(effectiveMode());
    const QWidget* focused = QApplication::focusWidget();
    m_modeSwitchTakesKeys = focused && (focused == this || isAncestorOf(focused));
    setMode(next);
    m_modeSwitchTakesKeys = false;
}

void MarkdownWorkspaceWidget::_toggleSourceMode() {
    const bool wasSource = effectiveMode() == MarkdownEditorMode::source;
    Haptics::mediumImpact(this);
    if (!wasSource) {
        // Entering source mode reloads the raw text from the store.
        ensureSourceBody();
        const QString& content = store().activeContent();
        m_shownGeneration = store().document().loadGeneration();
        if (m_source->text() != content)
            m_source->loadText(content, m_sourceNeedsStart ? MarkdownSourceBody::CaretOnLoad::start
                                                           : MarkdownSourceBody::CaretOnLoad::follow);
        m_sourceNeedsStart = false;
    }
    setMode(wasSource ? MarkdownEditorMode::edit : MarkdownEditorMode::source);
}

void MarkdownWorkspaceWidget::onModePressed() {
    m_longPressFired = false;
    // The platform's hold time, on the container's time scale.
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    m_holdTimer->start(std::max(1, m_container.read(timeScaleProvider).ms(hold)));
}

void MarkdownWorkspaceWidget::onModeReleased() {
    // Only a click taps (`onModeClicked`). A press that ends otherwise does nothing; above all, one
    // cut short because another control took the keyboard must not switch the mode inside that
    // focus change, which would tear down the body the focus is going to.
    m_holdTimer->stop();
}

void MarkdownWorkspaceWidget::onModeClicked() {
    // After a hold the mode has switched already.
    if (std::exchange(m_longPressFired, false)) return;
    _toggleReadEditMode();
}

// ---------------------------------------------------------------------------------------------
// Title editing

void MarkdownWorkspaceWidget::showTitleEditor(bool shown) {
    const QWidget* focus = QApplication::focusWidget();
    QWidget* form = m_titleStack->widget(1);
    if (shown || m_titleStack->currentIndex() != 1 || !focus || !form->isAncestorOf(focus)) {
        m_titleStack->setCurrentIndex(shown ? 1 : 0);
        return;
    }
    // The name field has the keyboard. Hiding it first would pass the focus on to the header's next
    // control before it reaches its place, and a reader would hear both.
    if (m_bodyTakesTitleFocus) return; // the name shows once the note's body has the keyboard
    showPageWithFocus(m_titleStack, m_titleLabel, m_titleLabel);
}

void MarkdownWorkspaceWidget::_startInlineTitleEdit(const NoteFile& file, bool switchToEditMode,
                                                    bool fromBuild) {
    ensureNotePage();
    const QString name = mw::noteBaseName(file.path);
    m_isEditingTitle = true;
    m_titleEditFile = file;
    if (switchToEditMode) m_mode = MarkdownEditorMode::edit;
    m_titleInput->setText(name);
    m_titleInput->selectAll();
    if (!fromBuild) applyMode();
    const QPointer<MarkdownWorkspaceWidget> self(this);
    const QString path = file.path;
    QTimer::singleShot(0, this, [self, path] {
        if (!self) return;
        self->store().consumePendingTitleFocus();
        if (self->m_isEditingTitle && self->m_lastFilePath == path) {
            self->showTitleEditor(true);
            self->m_titleInput->setFocus(Qt::OtherFocusReason);
            self->m_titleInput->selectAll();
        }
    });
}

QCoro::Task<> MarkdownWorkspaceWidget::_commitTitleEdit(bool refocusBody) {
    if (!m_isEditingTitle || m_isCommittingTitle) co_return;
    m_isCommittingTitle = true;
    const QPointer<MarkdownWorkspaceWidget> self(this);
    MarkdownNotifier* notes = &store();
    const std::optional<NoteFile> target = m_titleEditFile ? m_titleEditFile : notes->state().activeFile;
    const QString typed = m_titleInput->text();
    const QString newName = mw::typedTitleName(typed);
    const std::optional<QString> renameTo = mw::titleRenameName(
        newName, target ? std::optional<QString>(mw::noteBaseName(target->path)) : std::nullopt);
    m_isEditingTitle = false;
    m_titleEditFile.reset();
    m_pendingTitleDisplayName =
        renameTo ? std::optional<QString>(*renameTo + QStringLiteral(".md")) : std::nullopt;
    if (!renameTo) m_titleInput->setText(target ? mw::noteBaseName(target->path) : QString());
    const bool bodyTakesFocus =
        refocusBody && m_titleInput->hasFocus() &&
        ((effectiveMode() == MarkdownEditorMode::edit && m_blockState) ||
         (effectiveMode() == MarkdownEditorMode::source && m_source));
    // The field stays until the keyboard has left it for the body (see eventFilter).
    m_bodyTakesTitleFocus = bodyTakesFocus;
    refreshHeader();
    if (refocusBody) {
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            if (self->m_isEditingTitle) {
                self->m_bodyTakesTitleFocus = false;
                return;
            }
            if (self->effectiveMode() == MarkdownEditorMode::edit) {
                if (self->m_blockState) self->m_blockState->focusFirstBlock();
            } else if (self->m_source && self->effectiveMode() == MarkdownEditorMode::source) {
                self->m_source->focusField();
            }
        });
    }
    std::exception_ptr error;
    if (renameTo && target) {
        try {
            const NoteFile file = *target;
            const QString name = *renameTo;
            auto rename = notes->renameFile(file, name);
            const bool ok = co_await std::move(rename);
            if (!ok && self) {
                const bool zh = self->strings().isZh();
                self->showSnack(zh ? QStringLiteral("重命名失败或已存在同名文件")
                                   : QStringLiteral("Rename failed or name already exists"),
                                2000);
            }
        } catch (const NoteNameTooLongError& refused) {
            // What was typed stays in the field, open again with the keyboard, to be shortened.
            if (self) {
                self->showSnack(refused.message(), 4000);
                self->reopenTitleEdit(*target, typed);
            }
        } catch (const InvalidNoteNameError& refused) {
            if (self) {
                self->m_titleInput->setText(mw::noteBaseName(target->path));
                self->showSnack(refused.message(), 4000);
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (self) {
        self->m_isCommittingTitle = false;
        if (self->m_pendingTitleDisplayName) {
            self->m_pendingTitleDisplayName.reset();
            self->refreshHeader();
        }
    }
    if (error) std::rethrow_exception(error);
}

void MarkdownWorkspaceWidget::reopenTitleEdit(const NoteFile& file, const QString& typed) {
    const std::optional<NoteFile> active = store().state().activeFile;
    if (!active || active->path != file.path) return; // another note is open by now
    m_pendingTitleDisplayName.reset();
    m_bodyTakesTitleFocus = false;
    m_isEditingTitle = true;
    m_titleEditFile = file;
    m_titleInput->setText(typed);
    showTitleEditor(true);
    m_titleInput->setFocus(Qt::OtherFocusReason);
    refreshHeader();
}

void MarkdownWorkspaceWidget::_cancelTitleEdit() {
    if (!m_isEditingTitle) return;
    const std::optional<NoteFile> file = m_titleEditFile ? m_titleEditFile : store().state().activeFile;
    m_isEditingTitle = false;
    m_titleEditFile.reset();
    m_titleInput->setText(file ? mw::noteBaseName(file->path) : QString());
    // The keyboard goes back to the name (showTitleEditor).
    refreshHeader();
}

void MarkdownWorkspaceWidget::_handleTitleFocusChange() {
    if (!m_titleInput) return;
    if (!m_titleInput->hasFocus() && m_isEditingTitle && !m_isCommittingTitle)
        fireAndForget(_commitTitleEdit(false));
}

void MarkdownWorkspaceWidget::_flushPendingTitleRenameForPreviousFile(
    const std::optional<NoteFile>& current) {
    if (!m_isEditingTitle || m_isCommittingTitle || !m_titleEditFile) return;
    if (current && current->path == m_titleEditFile->path) return;
    const std::optional<QString> name =
        mw::titleRenameName(m_titleInput->text(), mw::noteBaseName(m_titleEditFile->path));
    if (!name) return;
    // After the current update; the outcome is not reported.
    const QPointer<MarkdownWorkspaceWidget> self(this);
    const NoteFile file = *m_titleEditFile;
    const QString newName = *name;
    QTimer::singleShot(0, this, [self, file, newName] {
        if (!self) return;
        MarkdownNotifier* notes = &self->store();
        fireAndForget([](MarkdownNotifier* n, NoteFile f, QString to) -> QCoro::Task<> {
            auto rename = n->renameFile(f, to);
            co_await std::move(rename);
        }(notes, file, newName));
    });
}

void MarkdownWorkspaceWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top == this || top == m_watchedWindow) return;
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    top->installEventFilter(this);
}

bool MarkdownWorkspaceWidget::guardWindowClose(QEvent* event) {
    if (m_closingAfterQuestion || !store().document().needsLeaveQuestion()) return false;
    event->ignore();
    if (!m_askingBeforeClose) fireAndForget(askBeforeClosingWindow());
    return true;
}

QCoro::Task<> MarkdownWorkspaceWidget::askBeforeClosingWindow() {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    m_askingBeforeClose = true;
    auto asking = store().confirmLeave();
    const bool leave = co_await asking;
    if (!self) co_return;
    m_askingBeforeClose = false;
    if (!leave || !m_watchedWindow) co_return;
    m_closingAfterQuestion = true;
    m_watchedWindow->close();
    if (self) m_closingAfterQuestion = false;
}

void MarkdownWorkspaceWidget::paintReadEmptyIcon() {
    m_readEmptyIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("description"), mutedColor(isDark()), 48, devicePixelRatioF()));
}

bool MarkdownWorkspaceWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_readEmptyIcon && event->type() == QEvent::Show && m_readEmptyIcon->pixmap().isNull())
        paintReadEmptyIcon();
    if (watched == m_watchedWindow && event->type() == QEvent::Close && guardWindowClose(event)) return true;
    if (watched == m_titleInput) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            _cancelTitleEdit();
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (m_bodyTakesTitleFocus && reason != Qt::ActiveWindowFocusReason &&
                reason != Qt::PopupFocusReason) {
                // The body has the keyboard now: the header shows the name again.
                m_bodyTakesTitleFocus = false;
                showTitleEditor(m_isEditingTitle);
            }
            const bool result = QWidget::eventFilter(watched, event);
            QTimer::singleShot(0, this, [self = QPointer<MarkdownWorkspaceWidget>(this)] {
                if (self) self->_handleTitleFocusChange();
            });
            return result;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Routing of formatting commands

bool MarkdownWorkspaceWidget::_isBlockEditActive() const {
    return effectiveMode() == MarkdownEditorMode::edit && m_blockState != nullptr;
}

void MarkdownWorkspaceWidget::_toggleInlineFormat(const QString& placeholder, const QString& prefix,
                                                  const QString& suffix) {
    if (m_openingNote) return; // the note takes no edits before its editor is there
    if (_isBlockEditActive()) {
        m_blockState->applyInlineStyle(placeholder, prefix, suffix);
        return;
    }
    ensureSourceBody();
    m_source->toggleInlineStyle(placeholder, prefix, suffix);
}

void MarkdownWorkspaceWidget::_convertCurrentLine(MarkdownBlockKind kind) {
    if (m_openingNote) return; // the note takes no edits before its editor is there
    if (_isBlockEditActive()) {
        m_blockState->convertFocusedBlock(kind);
        return;
    }
    ensureSourceBody();
    m_source->convertCurrentLine(kind);
}

QCoro::Task<> MarkdownWorkspaceWidget::_openTurnIntoSheet() {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    MarkdownBlockKind current = MarkdownBlockKind::paragraph;
    if (_isBlockEditActive()) {
        current = m_blockState->focusedLegacyKind();
    } else {
        ensureSourceBody();
        current = m_source->currentLineKind();
    }
    const AppStrings t = strings();
    auto sheet = showPellumTurnIntoSheet(this, current, t);
    const std::optional<MarkdownBlockKind> chosen = co_await std::move(sheet);
    if (chosen && self) self->_convertCurrentLine(*chosen);
}

QCoro::Task<> MarkdownWorkspaceWidget::_openInsertBlockSheet() {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    const AppStrings t = strings();
    auto sheet = showPellumInsertBlockSheet(this, t);
    const std::optional<PellumInsertAction> chosen = co_await std::move(sheet);
    if (chosen && self) self->_executeInsertAction(*chosen);
}

void MarkdownWorkspaceWidget::_executeInsertAction(PellumInsertAction action,
                                                   std::optional<SlashCommandMatch> replaceSlash) {
    if (m_openingNote) return; // the note takes no edits before its editor is there
    markdown_insert::executeInsertAction(*this, m_container, action, strings(), replaceSlash);
    emit insertActionRequested(action);
}

void MarkdownWorkspaceWidget::_sendToAi(const QString& markdown) {
    QGuiApplication::clipboard()->setText(markdown);
    const bool zh = strings().isZh();
    showSnack(zh ? QStringLiteral("已将所选块复制到剪贴板，可直接粘贴提问 AI")
                 : QStringLiteral("Selected blocks copied — paste into AI assistant"),
              2000);
    fireAndForget(showKalmoAiBottomSheet(m_container, this));
}

// ---------------------------------------------------------------------------------------------
// Header buttons

void MarkdownWorkspaceWidget::ensureHomeView() {
    if (m_homeView) return;
    ProviderContainer* c = &m_container;
    const QPointer<MarkdownWorkspaceWidget> self(this);
    m_homeView = new MarkdownHomeView(
        m_container, [c] { fireAndForget(createQuickNewFile(*c)); },
        [self, c] {
            if (self) fireAndForget(showNewFolderDialog(self, *c));
        },
        [self, c] {
            if (self) fireAndForget(archiveTodayTasksToNote(self, *c, c->read(stringsProvider).value()));
        },
        [self, c] {
            if (self) fireAndForget(importMarkdownOrTextFiles(self, *c));
        },
        m_homePage);
    m_homePage->layout()->addWidget(m_homeView);
}

QCoro::Task<> MarkdownWorkspaceWidget::homePressed() {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    if (m_isEditingTitle) {
        auto commit = _commitTitleEdit(false);
        co_await std::move(commit);
    }
    if (!self) co_return;
    self->store().clearActiveFile();
}

QCoro::Task<> MarkdownWorkspaceWidget::exportPressed() {
    const QPointer<MarkdownWorkspaceWidget> self(this);
    const QString shownBefore = shownTitle();
    if (m_isEditingTitle) {
        auto commit = _commitTitleEdit(false);
        co_await std::move(commit);
    }
    if (!self) co_return;
    const MarkdownState& s = self->store().state();
    const QString markdown = self->store().activeContent();
    const QString fileName = s.activeFile ? mw::noteFileName(s.activeFile->path) : shownBefore;
    auto dialog = showMarkdownExportSheet(self.data(), self->m_container, markdown, fileName);
    co_await std::move(dialog);
}

} // namespace kv
