/*
 * Runs the editor's sheet and dialog actions on one block as coroutines: build or open the UI,
 * wait for the answer, then call the editor state to apply it. The index passed in is only used
 * before the wait. Across it, each coroutine holds the block's id and a QPointer to the state,
 * because the list may change or the editor may close meanwhile. Afterwards the guard and
 * isMounted() are checked before the state is touched, and where a position is needed it is looked
 * up again from the id.
 */
#include "pellum_block_actions.h"

#include "core/bilingual_text.h"
#include "core/text_scale.h"
#include "platform/bottom_sheet.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/pellum_block_menus.h"
#include "utils/pellum_block_codec.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

const QColor kActionAccent(0x63, 0x66, 0xF1);
const QColor kActionDestructive(0xEF, 0x44, 0x44);

/// The menu's card: rounded, with a faint border, on the sheet's transparent background.
class ActionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Dark mode is read from the palette: a window colour with lightness below 128 counts as
        // dark and gets a light border instead of a black one.
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        QPainterPath path;
        // The half-pixel inset centres the one-pixel border on whole pixels, so its outer half
        // isn't cut off at the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(path, palette().color(QPalette::Window));
        p.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 22), 1));
        p.drawPath(path);
    }
};

// Maps a block's type to the kind passed to the turn-into sheet as current. Raw blocks count as
// paragraphs; types with no matching kind, such as image or divider, give nullopt, and the caller
// picks the fallback.
std::optional<MarkdownBlockKind> kindOf(PellumBlockType t) {
    using K = MarkdownBlockKind;
    switch (t) {
    case PellumBlockType::paragraph:
    case PellumBlockType::raw:
        return K::paragraph;
    case PellumBlockType::h1:
        return K::h1;
    case PellumBlockType::h2:
        return K::h2;
    case PellumBlockType::h3:
        return K::h3;
    case PellumBlockType::todo:
        return K::todo;
    case PellumBlockType::bulletList:
        return K::bulletList;
    case PellumBlockType::numberedList:
        return K::numberedList;
    case PellumBlockType::quote:
        return K::quote;
    case PellumBlockType::codeBlock:
        return K::codeBlock;
    default:
        return std::nullopt;
    }
}

// Linear search for the block's present position, or -1 when it has been removed. Callers use it
// after a wait, when an earlier index may point at a different block.
int indexOfId(const PellumBlockEditorState* state, const QString& id) {
    const auto& blocks = state->blocks();
    for (int i = 0; i < blocks.size(); ++i)
        if (blocks[i].id() == id) return i;
    return -1;
}

} // namespace

QCoro::Task<> showPellumBlockActionMenu(QWidget* anchor, PellumBlockEditorState* state, int index) {
    if (!state || index < 0 || index >= state->blocks().size()) co_return;
    // These pointers turn null if the object is destroyed while the coroutine is suspended; the
    // raw parameters would dangle.
    QPointer<PellumBlockEditorState> guard(state);
    QPointer<QWidget> anchorGuard(anchor);
    const PellumBlock block = state->blocks()[index];
    const QString id = block.id();
    const int count = int(state->blocks().size());
    const bool header = block.type() == PellumBlockType::frontmatter;
    const bool firstIsHeader = state->blocks().first().type() == PellumBlockType::frontmatter;
    // The frontmatter block keeps the first place, so the block right under it can't go up. With a
    // header at 0, index 1 gets no "Move up" and index 2 does; without a header, index 1 does.
    const bool canMoveUp = !header && index > (firstIsHeader ? 1 : 0);
    const bool canMoveDown = !header && index < count - 1;
    const bool selected = state->selectedBlockIds().contains(id);
    const bool zh = state->widget().strings.isZh();
    const bool dark = anchor && anchor->palette().color(QPalette::Window).lightness() < 128;
    const QColor normal = dark ? QColor(0xD4, 0xD4, 0xDC) : QColor(0x37, 0x41, 0x51);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pellum_block_menu"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* card = new ActionCard(content);
    outer->addWidget(card);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(0);
    QWidget* first = nullptr;
    // Adds one button whose click closes the sheet with the given result string. That string is
    // the contract with the if-chain after the wait, so a new row needs a matching branch there.
    // The lambda captures locals by reference and is only called before the coroutine suspends.
    auto addRow = [&](const char* key, const QString& icon, QColor color, const QString& title,
                      const char* result) {
        auto* b = new QToolButton(card);
        b->setObjectName(QString::fromLatin1(key));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        b->setIcon(MaterialIcon::icon(icon, color, 20));
        b->setIconSize(QSize(20, 20));
        b->setText(title);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(40);
        b->setFocusPolicy(Qt::StrongFocus);
        QPalette pal = b->palette();
        // The row's colour tints the icon, but the title takes it only for the destructive row;
        // other titles keep the palette's normal text colour.
        pal.setColor(QPalette::ButtonText, color == kActionDestructive
                                               ? kActionDestructive
                                               : b->palette().color(QPalette::WindowText));
        b->setPalette(pal);
        const QString value = QString::fromLatin1(result);
        // The button and the string are captured by value because the click arrives long after
        // addRow has returned.
        QObject::connect(b, &QToolButton::clicked, b, [b, value] {
            Haptics::selectionClick(b);
            if (BottomSheet* sheet = BottomSheet::of(b)) sheet->closeWith(value);
        });
        rows->addWidget(b);
        if (!first) first = b;
    };
    // A frontmatter block skips this and the next three rows, leaving select, copy and delete.
    if (block.isTextEditable() && !header)
        addRow("block_menu_turn_into", QStringLiteral("swap_horiz"), normal,
               pickText(zh, "转换为", "Turn Into"), "turn_into");
    if (!header)
        addRow("block_menu_duplicate", QStringLiteral("content_copy"), normal,
               pickText(zh, "复制此块", "Duplicate block"), "duplicate");
    if (canMoveUp)
        addRow("block_menu_move_up", QStringLiteral("arrow_upward"), normal,
               pickText(zh, "上移一块", "Move up"), "move_up");
    if (canMoveDown)
        addRow("block_menu_move_down", QStringLiteral("arrow_downward"), normal,
               pickText(zh, "下移一块", "Move down"), "move_down");
    addRow("block_menu_select",
           selected ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
           selected ? kActionAccent : normal,
           selected ? pickText(zh, "取消多选此块", "Deselect block")
                    : pickText(zh, "多选此块", "Select block"),
           "select");
    addRow("block_menu_copy_md", QStringLiteral("code"), normal,
           pickText(zh, "复制块 Markdown", "Copy block Markdown"), "copy_md");
    addRow("block_menu_delete", QStringLiteral("delete"), kActionDestructive,
           pickText(zh, "删除块", "Delete block"), "delete");
    // Focus given to the content goes on to the first row, so the menu can be used from the
    // keyboard.
    if (first) content->setFocusProxy(first);

    std::optional<QVariant> chosen = co_await BottomSheet::showModal(anchor, content, 0.9);
    // An empty result means no action was chosen. The state is checked too, since the editor may
    // have closed while the sheet was open.
    if (!chosen || !guard || !guard->isMounted()) co_return;
    // A block opened at index 3 stands at 4 if another was inserted above it meanwhile; the id
    // still finds it.
    const int at = indexOfId(guard, id);
    if (at < 0) co_return;
    const QString result = chosen->toString();
    if (result == QLatin1String("turn_into")) {
        // convertFocusedBlock takes no id and acts on the focused block, so this block must be
        // marked first.
        guard->markFocusedBlock(id);
        const MarkdownBlockKind current =
            kindOf(guard->blocks()[at].type()).value_or(MarkdownBlockKind::paragraph);
        // Copied into the coroutine, so the strings don't depend on the editor surviving the
        // second sheet.
        const AppStrings strings = guard->widget().strings;
        std::optional<MarkdownBlockKind> kind =
            co_await showPellumTurnIntoSheet(anchorGuard, current, strings);
        // The second sheet is another suspension, so the guard has to be tested again.
        if (kind && guard && guard->isMounted()) guard->convertFocusedBlock(*kind);
    } else if (result == QLatin1String("duplicate")) {
        guard->duplicateBlockAt(at);
    } else if (result == QLatin1String("move_up")) {
        guard->moveBlockRelative(at, -1);
    } else if (result == QLatin1String("move_down")) {
        guard->moveBlockRelative(at, 1);
    } else if (result == QLatin1String("select")) {
        guard->toggleBlockSelected(id);
    } else if (result == QLatin1String("copy_md")) {
        // Serializes the block as it is now, not the copy taken when the menu opened, so later
        // edits are included.
        QGuiApplication::clipboard()->setText(PellumBlockCodec::serializeBlocks({guard->blocks()[at]}));
        if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
            SnackBar bar;
            bar.text = pickText(zh, "已复制块 Markdown", "Copied block Markdown");
            bar.durationMs = 1000;
            messenger->showSnackBar(bar);
        }
    } else if (result == QLatin1String("delete")) {
        guard->deleteBlockAt(at);
    }
}

QCoro::Task<> insertPellumBlockBelowViaSheet(QWidget* anchor, PellumBlockEditorState* state, int index) {
    if (!state || index < 0 || index >= state->blocks().size()) co_return;
    QPointer<PellumBlockEditorState> guard(state);
    const QString id = state->blocks()[index].id();
    const AppStrings strings = state->widget().strings;
    std::optional<PellumInsertAction> action = co_await showPellumInsertBlockSheet(anchor, strings);
    if (!action || !guard || !guard->isMounted()) co_return;
    // The new block goes below the original one wherever it now stands; if that block is gone,
    // nothing is inserted.
    const int at = indexOfId(guard, id);
    if (at < 0) co_return;
    using A = PellumInsertAction;
    // Stays empty for actions the editor doesn't build itself, which then fall through to the host
    // callback below.
    std::optional<PellumBlockType> type;
    QString text;
    switch (*action) {
    case A::paragraph:
        type = PellumBlockType::paragraph;
        break;
    case A::h1:
        type = PellumBlockType::h1;
        break;
    case A::h2:
        type = PellumBlockType::h2;
        break;
    case A::h3:
        type = PellumBlockType::h3;
        break;
    case A::bulletList:
        type = PellumBlockType::bulletList;
        break;
    case A::numberedList:
        type = PellumBlockType::numberedList;
        break;
    case A::todo:
        type = PellumBlockType::todo;
        break;
    case A::quote:
        type = PellumBlockType::quote;
        break;
    case A::codeBlock:
        type = PellumBlockType::codeBlock;
        break;
    // A link is no block type of its own: it becomes a paragraph with a markdown template,
    // "[Link](url)" in English, for the user to fill in.
    case A::link:
        type = PellumBlockType::paragraph;
        text = QStringLiteral("[") + (strings.isZh() ? QStringLiteral("链接") : QStringLiteral("Link")) +
               QStringLiteral("](url)");
        break;
    default:
        break;
    }
    if (type) {
        guard->insertBlockBelow(at, PellumBlock(PellumBlock::nextId(), *type, text));
        co_return;
    }
    // Focus is marked before the host is called, so the host's handler finds this block as the
    // focused one. The callback is optional; without it the action ends here.
    guard->markFocusedBlock(id);
    if (guard->widget().onInsertAction) guard->widget().onInsertAction(*action);
}

QCoro::Task<> editPellumImageCaption(QWidget* anchor, PellumBlockEditorState* state, int index) {
    if (!state || index < 0 || index >= state->blocks().size()) co_return;
    if (state->blocks()[index].type() != PellumBlockType::image) co_return;
    QPointer<PellumBlockEditorState> guard(state);
    QPointer<QWidget> anchorGuard(anchor);
    const QString id = state->blocks()[index].id();
    const bool zh = state->widget().strings.isZh();

    // Parented to the anchor's top-level window, or left without a parent when there is no anchor.
    auto* dialog = new QDialog(anchor ? anchor->window() : nullptr);
    dialog->setObjectName(QStringLiteral("pellum_image_caption_dialog"));
    dialog->setWindowTitle(pickText(zh, "编辑图片说明", "Edit image caption"));
    dialog->setMinimumWidth(360);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* title = new QLabel(dialog->windowTitle(), dialog);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 16, QFont::DemiBold);
    column->addWidget(title);
    auto* field = new QLineEdit(state->blocks()[index].imageAlt(), dialog);
    field->setObjectName(QStringLiteral("pellum_image_caption_field"));
    field->setPlaceholderText(pickText(zh, "输入图注（留空则隐藏）", "Enter caption (leave empty to hide)"));
    field->setClearButtonEnabled(true);
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(pickText(zh, "取消", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("pellum_image_caption_cancel"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over Enter;
    // turning that off leaves Save as the default.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(pickText(zh, "确定", "Save"), dialog);
    save->setObjectName(QStringLiteral("pellum_image_caption_save"));
    save->setDefault(true);
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                       "border-radius: 8px; padding: 6px 16px; font-weight: 600; }"
                                       "QPushButton:hover { background: %2; }")
                            .arg(kActionAccent.name(), kActionAccent.darker(112).name()));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // The text is taken when the dialog is accepted (the dialog is deleted once it has closed).
    auto result = std::make_shared<QString>();
    // The string is shared between this handler and the coroutine, so it outlives the dialog and
    // its field.
    QObject::connect(dialog, &QDialog::accepted, dialog, [result, field] { *result = field->text(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    field->setFocus();
    // With the old caption selected, typing replaces it at once.
    field->selectAll();

    const int code = co_await showModalDialog(dialog);
    // The caption is also dropped when the anchor widget is gone, even if the dialog was accepted.
    if (code != QDialog::Accepted || !guard || !guard->isMounted() || !anchorGuard) co_return;
    // Addressed by id, so no index has to be looked up again after the wait.
    guard->setImageCaption(id, *result);
}

} // namespace kv
