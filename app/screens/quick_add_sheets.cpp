/*
 * Shows one bottom sheet for a new task and one for a new note, with the folder and path rules the
 * note sheet needs. Each function builds its content, wires a single submit function to the button
 * and to Enter, shows the sheet and awaits it. The write runs in a coroutine of its own: the task
 * sheet closes as soon as the task is handed over, while the note sheet waits for the note and
 * stays open if that fails. Handlers share their state through shared pointers, because they copy
 * what they capture and the note's creation can outlast the sheet.
 */
#include "quick_add_sheets.h"

#include "platform/async.h"
#include "platform/bottom_sheet.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/todo_list/priority_menu.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "utils/file_failure.h"
#include "utils/js_text.h"
#include "widgets/accessible_roles.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <functional>
#include <optional>

namespace kv {

// --- Rules ----------------------------------------------------------------------------------

namespace quick_add {

namespace {
// Walks the tree depth first, so a folder comes directly before its subfolders: "work", then
// "work/plans". Other items are skipped. The relative path serves as both label and value; an item
// without one falls back to its name.
void collectFolders(const QList<FileSystemItem>& items, QList<FolderEntry>& out) {
    for (const FileSystemItem& item : items) {
        if (item.type != FileSystemItemType::folder) continue;
        const QString label = item.relativePath.isEmpty() ? item.name : item.relativePath;
        out.append({label, label});
        collectFolders(item.children, out);
    }
}
} // namespace

QList<FolderEntry> folderEntries(const QList<FileSystemItem>& rootItems) {
    QList<FolderEntry> out;
    collectFolders(rootItems, out);
    return out;
}

// For display only: the note is created with the trimmed name itself. The test is case-sensitive,
// so "plan" and "plan.md" both show as "plan.md", but "plan.MD" shows as "plan.MD.md".
QString shownNoteName(const QString& trimmedName) {
    return trimmedName.endsWith(QLatin1String(".md")) ? trimmedName : trimmedName + QStringLiteral(".md");
}

// Judges the text of the path without looking at the disk. Backslashes become slashes first, so
// "\notes" fails like "/notes", and the drive test also refuses "C:notes", which has no slash.
// cleanPath then resolves the dots: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b"
// and fails. Comparing with ".." and "../" rather than with two leading dots lets a folder called
// "..old" pass.
bool isFolderInsideNotes(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.startsWith(QLatin1Char('/'))) return false;
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(p).hasMatch()) return false;
    const QString clean = QDir::cleanPath(p);
    return clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

} // namespace quick_add

// --- Shared look ----------------------------------------------------------------------------

namespace {

/// Enter that no control of the sheet took (from the field, a priority chip or the list box) adds
/// the task: the sheet's main action, as a dialog's default button.
class EnterSubmits : public QObject {
public:
    EnterSubmits(std::function<void()> submit, QObject* parent)
        : QObject(parent), m_submit(std::move(submit)) {}

protected:
    // The keypad's Enter carries KeypadModifier, so that modifier is masked out; Enter with Ctrl,
    // Shift or Alt passes through. Auto-repeat is swallowed without submitting, so holding the key
    // down submits once.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !(key->modifiers() & ~Qt::KeypadModifier)) {
                if (!key->isAutoRepeat()) m_submit();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_submit;
};

const QColor kNoteOrange(0xFF, 0x98, 0x00);

QVBoxLayout* sheetLayout(QWidget* content) {
    auto lay = new QVBoxLayout(content);
    // Below the surface's handle; the bottom leaves room for an on-screen keyboard's inset (none
    // on a desktop).
    lay->setContentsMargins(20, 0, 20, 16);
    lay->setSpacing(14);
    return lay;
}

// Returns a widget rather than a bare layout, because both sheets pass the row to
// addDragToCloseArea.
QWidget* titleRow(QWidget* parent, const QString& icon, const QColor& color, const QString& text) {
    auto row = new QWidget(parent);
    auto lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto iconLabel = new QLabel(row);
    iconLabel->setPixmap(MaterialIcon::pixmap(icon, color, 22));
    lay->addWidget(iconLabel);
    auto title = new QLabel(text, row);
    title->setTextFormat(Qt::PlainText);
    setScaledFont(title, 17, QFont::Bold);
    lay->addWidget(title, 1);
    return row;
}

// Uses the root messenger, not one found from the sheet, since the callers close the sheet just
// before. Without a current messenger the message is dropped.
void showConfirmation(const QString& text) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = 2000;
    bar.key = QStringLiteral("quick_add_snack_bar");
    messenger->showSnackBar(bar);
}

void showFailure(const QString& text) {
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = 2000;
    bar.failure = true;
    bar.key = QStringLiteral("quick_add_snack_bar");
    messenger->showSnackBar(bar);
}

// Gives the colour as #AARRGGBB, which style sheets accept: 9E9E9E at 0.4 becomes #669e9e9e, the
// border of a chip that isn't chosen.
QString tinted(const QColor& c, double alpha) {
    QColor t = c;
    t.setAlphaF(alpha);
    return t.name(QColor::HexArgb);
}

/// A priority chip: a flag and the label, tinted in its colour with a firm border when chosen.
void styleChip(QToolButton* chip, const QColor& color, bool chosen) {
    // An unchosen chip is drawn in grey whatever its priority, with a clear background and the
    // palette's text colour. The flag is a coloured image that the style sheet can't tint, so it
    // is made again with each change of state.
    const QColor grey(0x9E, 0x9E, 0x9E);
    const QColor c = chosen ? color : grey;
    chip->setIcon(MaterialIcon::icon(QStringLiteral("flag"), c, 14));
    chip->setStyleSheet(QStringLiteral("QToolButton{border:%1px solid %2;border-radius:14px;background:%3;"
                                       "color:%4;padding:3px 9px;font-weight:%5;}"
                                       "QToolButton:focus{border-color:palette(highlight);}")
                            .arg(chosen ? QStringLiteral("1.5") : QStringLiteral("1"),
                                 tinted(c, chosen ? 1.0 : 0.4), tinted(c, chosen ? 0.15 : 0.0),
                                 chosen ? color.name() : QStringLiteral("palette(text)"),
                                 chosen ? QStringLiteral("bold") : QStringLiteral("normal")));
}

} // namespace

// --- Task sheet -----------------------------------------------------------------------------

QCoro::Task<> showQuickAddTodoSheet(ProviderContainer& container, QWidget* context) {
    // The labels keep the language the sheet was opened in; submit reads the strings again for its
    // message.
    const AppStrings t = container.read(stringsProvider).value();
    auto content = new QWidget;
    content->setObjectName("quick_add_todo_sheet");
    auto lay = sheetLayout(content);
    auto header = titleRow(content, QStringLiteral("add_task"), content->palette().color(QPalette::Highlight),
                           t.dockNewTask());
    lay->addWidget(header);

    auto field = new QLineEdit(content);
    field->setObjectName("quick_add_todo_title");
    field->setPlaceholderText(t.quickAddTaskHint());
    field->setMinimumHeight(40);
    lay->addWidget(field);
    content->setFocusProxy(field);

    auto row = new QHBoxLayout;
    row->setSpacing(6);
    struct PriorityChip {
        Priority priority;
        QString label;
        const char* key;
    };
    const std::array<PriorityChip, 3> chipsWanted{
        {{Priority::low, t.quickAddPriorityLow(), "quick_add_priority_low"},
         {Priority::medium, t.quickAddPriorityMedium(), "quick_add_priority_medium"},
         {Priority::high, t.quickAddPriorityHigh(), "quick_add_priority_high"}}};
    // The one record of the choice, shared by the chip handlers, restyle and submit. It begins at
    // low, as the checked chip does.
    auto priority = std::make_shared<Priority>(Priority::low);
    QList<QToolButton*> chips;
    for (const PriorityChip& wanted : chipsWanted) {
        auto chip = new QToolButton(content);
        chip->setObjectName(wanted.key);
        chip->setText(wanted.label);
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(wanted.label);
        chip->setCheckable(true);
        // One priority of three: radio buttons to a reader, the chosen one checked.
        setAccessibleRole(chip, int(QAccessible::RadioButton));
        chip->setChecked(wanted.priority == Priority::low);
        // The row shrinks with a narrow sheet.
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setMinimumWidth(0);
        chips.append(chip);
        row->addWidget(chip);
    }
    // Relies on chips and chipsWanted having the same order. A checkable button flips itself
    // before it emits clicked, so a click on the chosen chip would leave it unchecked; setting
    // each chip from the shared priority puts the check back.
    const auto restyle = [chips, chipsWanted, priority] {
        for (int i = 0; i < chips.size(); ++i) {
            const bool chosen = chipsWanted[i].priority == *priority;
            chips[i]->setChecked(chosen);
            styleChip(chips[i], priorityColor(chipsWanted[i].priority), chosen);
        }
    };
    for (int i = 0; i < chips.size(); ++i)
        QObject::connect(chips[i], &QToolButton::clicked, content,
                         [p = chipsWanted[i].priority, priority, restyle, c = &container] {
                             c->read(hapticsProvider).selectionClick();
                             *priority = p;
                             restyle();
                         });
    restyle();
    makeSingleChoice(chips);
    row->addStretch(1);
    auto add = new QPushButton(t.quickAddAdd(), content);
    add->setObjectName("quick_add_todo_add");
    add->setDefault(true);
    add->setCursor(Qt::PointingHandCursor);
    row->addWidget(add);
    lay->addLayout(row);
    // The sheet has a minimum height; what is left stays below the controls.
    lay->addStretch(1);

    ProviderContainer* c = &container;
    // A title that is blank after trimming does nothing and leaves the sheet open. The sheet
    // closes without waiting for addTodo to complete.
    const auto submit = [c, content, field, priority] {
        const QString title = js::trim(field->text());
        if (title.isEmpty()) return;
        NewTodo options;
        options.priority = *priority;
        // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
        // copied into the coroutine's frame, whereas captures would stay in the temporary lambda,
        // which is gone after this statement although the coroutine may still be suspended.
        fireAndForget([](ProviderContainer* c, QString title, NewTodo options) -> QCoro::Task<> {
            co_await c->read(todoProvider).addTodo(std::move(title), std::move(options));
        }(c, title, options));
        c->read(hapticsProvider).mediumImpact();
        if (auto sheet = BottomSheet::of(content)) sheet->close();
        showConfirmation(c->read(stringsProvider).value().quickAddTaskAdded(title));
    };
    content->installEventFilter(new EnterSubmits(submit, content));
    QObject::connect(add, &QPushButton::clicked, content, submit);

    // The sheet is looked up after showModal, which puts the content into it, and adjusted before
    // the await, since nothing below the await runs until that completes. The barrier is black at
    // 115 of 255, about 45 percent.
    auto showing = BottomSheet::showModal(context, content, 0, 560);
    if (auto sheet = BottomSheet::of(content)) {
        sheet->setBarrierColor(QColor(0, 0, 0, 115));
        sheet->addDragToCloseArea(header);
    }
    co_await std::move(showing);
}

// --- Note sheet -----------------------------------------------------------------------------

QCoro::Task<> showQuickAddNoteSheet(ProviderContainer& container, QWidget* context) {
    const AppStrings t = container.read(stringsProvider).value();
    auto content = new QWidget;
    content->setObjectName("quick_add_note_sheet");
    auto lay = sheetLayout(content);
    auto header = titleRow(content, QStringLiteral("edit_note"), kNoteOrange, t.dockNewNote());
    lay->addWidget(header);

    // The name, with the fixed ".md" after it.
    auto nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto name = new QLineEdit(content);
    name->setObjectName("quick_add_note_name");
    name->setPlaceholderText(t.quickAddNoteHint());
    name->setMinimumHeight(40);
    nameRow->addWidget(name, 1);
    auto suffix = new QLabel(QStringLiteral(".md"), content);
    suffix->setForegroundRole(QPalette::PlaceholderText);
    nameRow->addWidget(suffix);
    lay->addLayout(nameRow);
    content->setFocusProxy(name);

    auto locationRow = new QHBoxLayout;
    locationRow->setSpacing(6);
    auto folderIcon = new QLabel(content);
    folderIcon->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("folder"), content->palette().color(QPalette::WindowText), 16));
    locationRow->addWidget(folderIcon);
    auto locationLabel = new QLabel(t.quickAddSaveLocation(), content);
    locationLabel->setTextFormat(Qt::PlainText);
    locationRow->addWidget(locationLabel);
    locationRow->addStretch(1);
    auto modeLink = new QPushButton(t.quickAddCustomPath(), content);
    modeLink->setObjectName("quick_add_note_path_toggle");
    modeLink->setFlat(true);
    modeLink->setCursor(Qt::PointingHandCursor);
    modeLink->setStyleSheet(
        QStringLiteral("QPushButton{color:palette(highlight);border:none;padding:2px 4px;}"
                       "QPushButton:focus{text-decoration:underline;}"));
    locationRow->addWidget(modeLink);
    lay->addLayout(locationRow);

    auto folders = new QComboBox(content);
    folders->setObjectName("quick_add_note_folder");
    locationLabel->setBuddy(folders);
    folders->setMinimumHeight(36);
    lay->addWidget(folders);
    auto path = new QLineEdit(content);
    path->setObjectName("quick_add_note_path");
    path->setPlaceholderText(t.quickAddPathHint());
    path->setMinimumHeight(36);
    path->addAction(MaterialIcon::icon(QStringLiteral("create_new_folder"),
                                       content->palette().color(QPalette::WindowText), 18),
                    QLineEdit::LeadingPosition);
    // Matches the starting value of custom, which is false: the folder box shows first and the
    // toggle swaps the two.
    path->hide();
    lay->addWidget(path);

    auto buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto cancel = new QPushButton(t.quickAddCancel(), content);
    cancel->setObjectName("quick_add_note_cancel");
    cancel->setFlat(true);
    buttons->addWidget(cancel);
    auto create = new QPushButton(MaterialIcon::icon(QStringLiteral("add"), Qt::white, 18),
                                  t.quickAddCreateNote(), content);
    create->setObjectName("quick_add_note_create");
    create->setCursor(Qt::PointingHandCursor);
    create->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;"
                       "padding:7px 14px;font-weight:bold;}"
                       "QPushButton:focus{border:2px solid palette(text);}")
            .arg(kNoteOrange.name()));
    buttons->addWidget(create);
    lay->addLayout(buttons);

    // The drop-down follows the notes tree; the picked folder stays picked while it exists.
    ProviderContainer* c = &container;
    auto entries = std::make_shared<QList<quick_add::FolderEntry>>();
    const QString rootLabel = t.quickAddRootEntry();
    const auto fillFolders = [c, folders, entries, rootLabel] {
        QList<quick_add::FolderEntry> now =
            quick_add::folderEntries(c->read(markdownProvider).state().rootItems);
        // Other changes of the notes state end here, so the box isn't rebuilt for them. The count
        // test lets the first call through when there are no folders: both lists are empty then,
        // but the root entry still has to be added.
        if (now == *entries && folders->count() > 0) return;
        const QVariant picked = folders->currentData();
        *entries = std::move(now);
        // Clearing and refilling would otherwise signal index changes for a choice nobody made.
        const QSignalBlocker block(folders);
        folders->clear();
        // The root entry holds an invalid QVariant, which submit takes as no target folder.
        folders->addItem(rootLabel, QVariant());
        for (const auto& e : std::as_const(*entries))
            folders->addItem(e.label, e.value);
        // The pick is found again by value, since its index may have shifted. If the folder is
        // gone, findData gives -1 and max turns that into 0, the root entry.
        const int at = picked.isValid() ? folders->findData(picked) : 0;
        folders->setCurrentIndex(std::max(0, at));
    };
    fillFolders();
    Ref(container).listen(markdownProvider, content, fillFolders);

    auto custom = std::make_shared<bool>(false);
    QObject::connect(modeLink, &QPushButton::clicked, content, [=] {
        *custom = !*custom;
        // The hidden control keeps its content, so switching back and forth loses neither the
        // picked folder nor the typed path; submit reads only the one in use.
        folders->setVisible(!*custom);
        path->setVisible(*custom);
        modeLink->setText(*custom ? t.quickAddSelectFolder() : t.quickAddCustomPath());
        (*custom ? static_cast<QWidget*>(path) : folders)->setFocus(Qt::OtherFocusReason);
    });

    // True from an accepted submit until the creation ends, so a second Enter or click can't
    // create the note twice.
    auto busy = std::make_shared<bool>(false);
    // Tells the creation coroutine that the sheet has finished, even if the content widget still
    // exists at that moment and the QPointer alone wouldn't show it.
    auto closed = std::make_shared<bool>(false);
    const auto submit = [=] {
        if (*busy) return;
        const QString trimmed = js::trim(name->text());
        if (trimmed.isEmpty()) return;
        std::optional<QString> target;
        // An empty custom path leaves target unset, just as the root entry does, and the message
        // then names the root.
        if (*custom) {
            const QString typed = js::trim(path->text());
            if (!typed.isEmpty()) target = typed;
        } else if (folders->currentData().isValid()) {
            target = folders->currentData().toString();
        }
        const AppStrings texts = c->read(stringsProvider).value();
        if (target && !quick_add::isFolderInsideNotes(*target)) {
            // The store would create nothing for it: say so and keep the sheet.
            showFailure(texts.quickAddInvalidLocation());
            return;
        }
        *busy = true;
        // Composed before the creation starts and handed to the coroutine, which therefore needs
        // no field of the sheet afterwards. "plan" in "work" is reported as "plan.md" and "work".
        const QString message = texts.quickAddNoteCreated(quick_add::shownNoteName(trimmed),
                                                          target ? *target : texts.quickAddRoot());
        // As in the task sheet, everything arrives by parameter. The QPointer turns null if the
        // content is deleted while the note is being created.
        fireAndForget([](ProviderContainer* c, QPointer<QWidget> content, QString name,
                         std::optional<QString> target, QString message, std::shared_ptr<bool> busy,
                         std::shared_ptr<bool> closed) -> QCoro::Task<> {
            NewNoteOptions options;
            options.parentFolderPath = target;
            // Both handlers clear busy before they leave, so the open sheet accepts another try
            // with the name and folder still filled in.
            try {
                auto creating = c->read(markdownProvider).createNewNote(name, options);
                co_await creating;
            } catch (const FileFailure&) {
                // Told by the root window in the person's words, naming the file, not its path.
                *busy = false;
                throw;
            } catch (const std::exception& e) {
                *busy = false;
                showFailure(c->read(stringsProvider).value().operationFailed(QString::fromUtf8(e.what())));
                co_return;
            }
            *busy = false;
            c->read(hapticsProvider).mediumImpact();
            // Only a sheet still open closes with the confirmation.
            if (!content || *closed) co_return;
            BottomSheet* sheet = BottomSheet::of(content);
            if (!sheet) co_return;
            sheet->close();
            showConfirmation(message);
        }(c, content, trimmed, target, message, busy, closed));
    };
    // Enter submits from the two text fields only; this sheet has no EnterSubmits filter, so Enter
    // on the folder box doesn't start a creation through it.
    QObject::connect(name, &QLineEdit::returnPressed, content, submit);
    QObject::connect(path, &QLineEdit::returnPressed, content, submit);
    QObject::connect(create, &QPushButton::clicked, content, submit);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (auto sheet = BottomSheet::of(content)) sheet->close();
    });

    auto showing = BottomSheet::showModal(context, content, 0, 560);
    if (auto sheet = BottomSheet::of(content)) {
        sheet->setBarrierColor(QColor(0, 0, 0, 115));
        sheet->addDragToCloseArea(header);
        // Connected before the await, so that closing by Cancel or by a drag is noted while a
        // creation is still running.
        QObject::connect(sheet, &BottomSheet::finished, content, [closed] { *closed = true; });
    }
    co_await std::move(showing);
}

} // namespace kv
