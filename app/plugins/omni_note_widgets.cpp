#include "omni_note_widgets.h"

#include "core/bilingual_text.h"
#include "platform/async.h"
#include "platform/provider_container.h"
#include "platform/scaffold_messenger.h"
#include "providers/omni_note_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "slots/overlay_window.h"
#include "widgets/application_style_sheet.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {

const QColor kAmber(0xFFFFA000);

/// The theme is the application's palette: a theme switch changes it first, before the change
/// reaches the widgets one by one, and a window that was hidden when the theme was applied (the
/// main window while it is being built) keeps its earlier palette until it is shown.
bool isDarkTheme() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

} // namespace

OmniNoteView::OmniNoteView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), m_container(container), m_note(container.read(omniNoteProvider)) {
    setObjectName(QStringLiteral("omni_note_view"));
    // In a floating window the hint shows whole: the window grows to `heightForWidth`.
    setProperty(OverlayWindow::kFitsHeightProperty, true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("omni_note_header"));
    m_header->setAttribute(Qt::WA_StyledBackground);
    auto* head = new QHBoxLayout(m_header);
    // The right side leaves room for the button a slot container floats over its top-right corner.
    head->setContentsMargins(12, 8, 40, 8);
    head->setSpacing(4);
    auto* bolt = new QLabel(m_header);
    bolt->setPixmap(MaterialIcon::pixmap(QStringLiteral("bolt"), kAmber, 20, devicePixelRatioF()));
    m_title = new QLabel(QStringLiteral("OmniNote"), m_header);
    setScaledFont(m_title, 14, QFont::Bold);
    m_extract = new QToolButton(m_header);
    m_extract->setObjectName(QStringLiteral("omni_note_extract"));
    m_extract->setAutoRaise(true);
    m_extract->setIcon(MaterialIcon::icon(QStringLiteral("flash_on"), kAmber, 24));
    m_extract->setIconSize(QSize(24, 24));
    m_extract->setToolTip(QStringLiteral("Extract line/selection to Task"));
    m_extract->setCursor(Qt::PointingHandCursor);
    m_extract->setFocusPolicy(Qt::StrongFocus);
    connect(m_extract, &QToolButton::clicked, this, &OmniNoteView::extractToTask);
    head->addWidget(bolt);
    head->addWidget(m_title);
    head->addStretch(1);
    head->addWidget(m_extract);
    lay->addWidget(m_header);

    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("omni_note_editor"));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setTabChangesFocus(true);
    // A reader hears the field by the pad's name; F6 reaching the pad's window or pane lands here.
    m_editor->setProperty("kvPaneContent", true);
    m_editor->setPlaceholderText(QStringLiteral("Jot down ideas... \nType #tag to add tags. \nSelect text or "
                                                "place cursor on a line and hit the ⚡ to zap it "
                                                "into a task!"));
    setScaledFont(m_editor, 14);
    m_editor->setPlainText(m_note.state());
    m_wasEmpty = m_editor->document()->isEmpty();
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_note.setContent(m_editor->toPlainText());
        // The hint comes or goes: the height the view asks for changes with it.
        const bool empty = m_editor->document()->isEmpty();
        if (empty != m_wasEmpty) {
            m_wasEmpty = empty;
            updateGeometry();
        }
    });
    lay->addWidget(m_editor, 1);
    // Tab from the text goes to the ⚡ button.
    setTabOrder(m_editor, m_extract);
    m_editor->installEventFilter(this);
    applyColors();
    applyNames();
    Ref ref(container);
    ref.listen(stringsProvider, this, [this] { applyNames(); });
}

void OmniNoteView::applyNames() {
    const AppStrings strings = m_container.read(stringsProvider).value();
    // The header shows the pad's own name in both languages; a reader hears its name in the
    // person's language, and the ⚡ button by what it does.
    m_editor->setAccessibleName(strings.pluginNameOmniNote());
    m_extract->setAccessibleName(pickText(strings.isZh(), "将光标所在行或选中内容提取为任务",
                                          "Extract line/selection to Task"));
}

void OmniNoteView::applyColors() {
    m_applying = true;
    const bool dark = isDarkTheme();
    const QColor text = dark ? QColor(Qt::white) : QColor(0, 0, 0, 222);
    const QColor hint = dark ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 97);
    const QColor bg = dark ? QColor(0xFF1E1E1E) : QColor(0xFFFFF9E6);
    // A sheet set again restyles its widget and everything in it, so only a changed one is set.
    setStyleSheetIfChanged(
        m_editor, QStringLiteral("QPlainTextEdit#omni_note_editor{background:%1;color:%2;border:none;"
                                 "padding:12px;border-radius:0;}")
                      .arg(rgba(bg), rgba(text)));
    // After the sheet: restyling the field puts back the palette it had before its sheet.
    if (m_editor->palette().color(QPalette::PlaceholderText) != hint ||
        m_editor->palette().color(QPalette::Text) != text) {
        QPalette ep = m_editor->palette();
        ep.setColor(QPalette::PlaceholderText, hint);
        ep.setColor(QPalette::Text, text);
        m_editor->setPalette(ep);
    }
    setStyleSheetIfChanged(
        m_header,
        QStringLiteral("#omni_note_header{background:%1;border-bottom:1px solid %2;}")
            .arg(dark ? QStringLiteral("#2C2C2E") : QStringLiteral("#FFF0B3"),
                 dark ? QStringLiteral("rgba(255,255,255,0.12)") : QStringLiteral("rgba(0,0,0,0.12)")));
    // The label's own sheet: the application's style sheet colours labels with the theme's text.
    setStyleSheetIfChanged(
        m_title,
        QStringLiteral("color:%1;").arg(rgba(dark ? QColor(255, 255, 255, 179) : QColor(0, 0, 0, 222))));
    m_applying = false;
    update();
}

void OmniNoteView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The field, header and hint are restyled once a theme change has reached the whole window;
    // the changes the restyling itself sends are not followed again.
    if (!m_applying) followThemeChangeOnce(this, event, m_recolorQueued, [this] { applyColors(); });
}

int OmniNoteView::heightForWidth(int width) const {
    const int header = m_header->sizeHint().height();
    if (!m_editor->document()->isEmpty() || m_editor->placeholderText().isEmpty())
        return header + m_editor->minimumSizeHint().height();
    // The hint as the field lays it out: inside the field's padding and the document's margin, in
    // the field's font, wrapped at words, its own line breaks kept.
    // (The style sheet's padding is what lies between the field's edges and its text area.)
    const int padX = m_editor->width() - m_editor->viewport()->width();
    const int padY = m_editor->height() - m_editor->viewport()->height();
    const qreal margin = m_editor->document()->documentMargin();
    const qreal lineWidth = width - padX - 2 * margin;
    QTextLayout text(QString(m_editor->placeholderText()).replace(QLatin1Char('\n'), QChar::LineSeparator),
                     m_editor->font());
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(wrap);
    qreal height = 0;
    text.beginLayout();
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(std::max<qreal>(1, lineWidth));
        height += line.height();
    }
    text.endLayout();
    return header + padY + int(std::ceil(height + 2 * margin));
}

bool OmniNoteView::eventFilter(QObject* watched, QEvent* event) {
    // A new text size changes the hint's height.
    if (watched == m_editor && event->type() == QEvent::FontChange) updateGeometry();
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            m_extract->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OmniNoteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), isDarkTheme() ? QColor(0xFF1E1E1E) : QColor(0xFFFFF9E6));
}

void OmniNoteView::extractToTask() {
    const QString text = m_editor->toPlainText();
    const QTextCursor cursor = m_editor->textCursor();
    const auto out =
        OmniNoteNotifier::extract(text, cursor.selectionStart(), cursor.selectionEnd(), cursor.position());
    if (!out) return;
    NewTodo options;
    options.tags = out->tags;
    fireAndForget([](TodoNotifier* todos, QString title, NewTodo options) -> QCoro::Task<> {
        co_await todos->addTodo(std::move(title), std::move(options));
    }(&m_container.read(todoProvider), out->title, options));
    {
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(out->remainingText);
    }
    m_note.setContent(out->remainingText);
    if (auto* messenger = rootScaffoldMessengerKey.currentState()) {
        SnackBar bar;
        bar.text = m_container.read(stringsProvider).value().scratchpadTaskCreated(out->title);
        bar.durationMs = 2000;
        bar.background = SnackBar::amber();
        messenger->showSnackBar(bar);
    }
}

} // namespace kv
