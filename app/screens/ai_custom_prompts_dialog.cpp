/*
 * Lets a person edit a list of prompt texts as numbered rows and writes the list back through a
 * provider when saved. The rows are widgets held in m_rows in display order, and their line edits
 * are the only place the edited text lives until then. Code that adds or removes rows has to
 * finish with refreshRows(), which brings the numbers, accessible names, delete buttons and Tab
 * order back in line with the list. Saving runs as a coroutine that may outlast the dialog, while
 * closing or cancelling drops the edits.
 */
#include "screens/ai_custom_prompts_dialog.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "providers/ai_session_provider.h"
#include "providers/strings_provider.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// The button shows only an icon, so the tooltip text doubles as its accessible name; refreshRows()
// later replaces that name on the delete buttons with a numbered one.
QToolButton* iconButton(const QString& icon, const QColor& color, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(MaterialIcon::icon(icon, color, 20));
    b->setIconSize(QSize(20, 20));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    // QToolButton takes focus only by Tab by default. With click focus as well, a clicked delete
    // button holds the focus, which removeRow() then sees and hands on to a neighbouring row.
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

AICustomPromptsDialog::AICustomPromptsDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    const AppStrings s = container.read(stringsProvider).value();
    // Kept so that rows added later use the same language as the texts built here.
    m_isZh = s.isZh();
    setObjectName(QStringLiteral("ai_custom_prompts_dialog"));
    setWindowTitle(s.customPromptsTitle());
    setMaximumSize(460, 580);
    resize(460, 520);
    const bool dark = parent ? windowIsDark(parent) : false;
    const QColor accent(0xFF6366F1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* badge = new QLabel(this);
    badge->setPixmap(MaterialIcon::pixmap(QStringLiteral("tune"), accent, 20, devicePixelRatioF()));
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    // The radius is half of the 36 pixel side, which makes the badge a circle. HexArgb is needed
    // because the default colour name leaves out the alpha.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px;").arg(withOpacity(accent, 0.12).name(QColor::HexArgb)));
    header->addWidget(badge);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(s.customPromptsTitle(), this);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 16, QFont::DemiBold);
    auto* subtitle = new QLabel(s.customPromptsSubtitle(), this);
    subtitle->setTextFormat(Qt::PlainText);
    setScaledFont(subtitle, 12);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(dark ? "#9CA3AF" : "#6B7280"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* close = iconButton(QStringLiteral("close"), palette().color(QPalette::WindowText), s.close(), this);
    close->setObjectName(QStringLiteral("ai_custom_prompts_close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    setClosesDialog(close);
    m_close = close;
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // its controls are the stops
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rowsHost = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    // This stretch stays the last item of the layout and pushes the rows to the top; addRow()
    // counts on it being there.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(rowsHost);
    column->addWidget(scroll, 1);

    auto* tools = new QHBoxLayout;
    auto* add = new QPushButton(MaterialIcon::icon(QStringLiteral("add"), accent, 18), s.customPromptAdd(), this);
    add->setObjectName(QStringLiteral("ai_custom_prompts_add"));
    add->setFlat(true);
    m_add = add;
    // addRow() appends, so the last entry is the new row, and it gets the focus for typing
    // straight away.
    connect(add, &QPushButton::clicked, this, [this] {
        addRow(QString());
        refreshRows();
        m_rows.last()->findChild<QLineEdit*>()->setFocus();
    });
    auto* reset = new QPushButton(s.customPromptsReset(), this);
    reset->setObjectName(QStringLiteral("ai_custom_prompts_reset"));
    reset->setFlat(true);
    // Replaces only the rows on screen. The stored prompts stay as they are until the person
    // saves.
    connect(reset, &QPushButton::clicked, this,
            [this] { setRows(AICustomPromptsNotifier::defaultPrompts(m_isZh)); });
    tools->addWidget(add);
    tools->addStretch(1);
    tools->addWidget(reset);
    column->addLayout(tools);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(dark ? "#374151" : "#E5E7EB"));
    column->addWidget(line);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(s.cancel(), this);
    cancel->setObjectName(QStringLiteral("ai_custom_prompts_cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* saveButton = new QPushButton(s.save(), this);
    saveButton->setObjectName(QStringLiteral("ai_custom_prompts_save"));
    saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 18px; }"
                                             "QPushButton:focus { border: 2px solid %2; }")
                                  .arg(accent.name(), dark ? QStringLiteral("#E0E7FF") : QStringLiteral("#312E81")));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in a
    // prompt field could trigger Save or Cancel.
    saveButton->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(saveButton, &QPushButton::clicked, this, &AICustomPromptsDialog::save);
    actions->addWidget(cancel);
    actions->addWidget(saveButton);
    column->addLayout(actions);

    // Has to come after the close and add buttons exist, since refreshRows() uses both as the ends
    // of the Tab chain.
    setRows(container.read(aiCustomPromptsProvider).state());
}

AICustomPromptsDialog::~AICustomPromptsDialog() = default;

// Raw texts in display order, blank rows included; save() does the trimming and filtering.
QStringList AICustomPromptsDialog::rowTexts() const {
    QStringList out;
    for (QWidget* row : m_rows) out << row->findChild<QLineEdit*>()->text();
    return out;
}

// Gives null for an index outside the list.
QLineEdit* AICustomPromptsDialog::rowField(int index) const {
    return index >= 0 && index < m_rows.size() ? m_rows[index]->findChild<QLineEdit*>() : nullptr;
}

// Appends one row without a number; the caller runs refreshRows() once all its rows are in place.
void AICustomPromptsDialog::addRow(const QString& text) {
    const AppStrings s(m_isZh);
    auto* row = new QWidget(m_rowsLayout->parentWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* number = new QLabel(row);
    number->setObjectName(QStringLiteral("number"));
    number->setFixedWidth(22);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* field = new QLineEdit(text, row);
    field->setPlaceholderText(s.customPromptHint());
    auto* remove = iconButton(QStringLiteral("remove_circle_outline"), QColor(0xFFEF4444), s.customPromptDelete(), row);
    remove->setObjectName(QStringLiteral("delete"));
    // The position is looked up at click time because it shifts: once row 0 is gone, the row that
    // was at 2 sits at 1, and a captured index would remove the wrong one.
    connect(remove, &QToolButton::clicked, this, [this, row] { removeRow(int(m_rows.indexOf(row))); });
    h->addWidget(number);
    h->addWidget(field, 1);
    h->addWidget(remove);
    // Inserts just before the trailing stretch: with three rows the layout holds four items, so
    // the new row goes in at index 3.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
    row->show();
    m_rows.append(row);
}

void AICustomPromptsDialog::removeRow(int index) {
    // The last row can't be removed, so the dialog keeps at least one field. The range check also
    // covers the -1 that indexOf() gives for an unknown row.
    if (m_rows.size() <= 1 || index < 0 || index >= m_rows.size()) return;
    QWidget* row = m_rows.takeAt(index);
    // Read before hiding, because hiding the row moves the focus elsewhere.
    const bool hadFocus = row->isAncestorOf(QApplication::focusWidget());
    // Hidden first, so the focus does not wander down the chain while the row goes.
    row->hide();
    delete row;
    refreshRows();
    // The keyboard stays where the row was: on the row that took its place, else the new last one.
    if (hadFocus) m_rows[std::min(index, int(m_rows.size()) - 1)]->findChild<QLineEdit*>()->setFocus(Qt::OtherFocusReason);
}

// Discards all present rows and their unsaved text. An empty list still yields one blank row.
void AICustomPromptsDialog::setRows(const QStringList& texts) {
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const QString& text : texts) addRow(text);
    if (m_rows.isEmpty()) addRow(QString());
    refreshRows();
}

void AICustomPromptsDialog::refreshRows() {
    const AppStrings s(m_isZh);
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->findChild<QLabel*>(QStringLiteral("number"))->setText(QString::number(i + 1));
        // A reader tells the rows apart by their numbers, as the eye does.
        m_rows[i]->findChild<QLineEdit*>()->setAccessibleName(s.customPromptFieldName(i + 1));
        auto* remove = m_rows[i]->findChild<QToolButton*>(QStringLiteral("delete"));
        remove->setAccessibleName(s.customPromptDeleteName(i + 1));
        // A single row hides its delete button, matching the guard in removeRow().
        remove->setVisible(m_rows.size() >= 2);
    }
    // Rows are built after the buttons below them; Tab still walks down the dialog as it reads:
    // the title row's ×, each row's field and its delete button, then "add" and what follows it.
    QWidget* previous = m_close;
    // Each pass links onto the end of the previous one, so the order of these calls matters.
    for (QWidget* row : std::as_const(m_rows)) {
        auto* field = row->findChild<QLineEdit*>();
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("delete"));
        setTabOrder(previous, field);
        setTabOrder(field, remove);
        previous = remove;
    }
    setTabOrder(previous, m_add);
}

void AICustomPromptsDialog::save() {
    // Ignores further clicks once a write has started.
    if (m_saving) return;
    QStringList prompts;
    // Rows "a", blank and "b" give the list "a", "b". If every row is blank, an empty list is
    // passed on.
    for (const QString& text : rowTexts())
        if (const QString t = js::trim(text); !t.isEmpty()) prompts << t;
    m_saving = true;
    QPointer<AICustomPromptsDialog> self(this);
    // The lambda captures nothing and takes its data as parameters, which are kept in the
    // coroutine frame. Captures would belong to the closure, which is gone when save() returns
    // while the write may still be waiting. The container is passed by reference and must outlive
    // the write.
    auto write = [](QPointer<AICustomPromptsDialog> self, ProviderContainer& container,
                    QStringList prompts) -> QCoro::Task<> {
        co_await container.read(aiCustomPromptsProvider).setPrompts(std::move(prompts));
        // The dialog may have been destroyed during the wait; the QPointer is null then and only
        // the closing is skipped.
        if (self) self->accept();
    };
    fireAndForget(write(self, m_container, std::move(prompts)));
}

} // namespace kv
