/*
 * Asks in a modal dialog what to do with unsaved note text and turns the dialog's result code into
 * a LeaveChoice. The coroutine builds the widgets, suspends while the dialog is up and maps the
 * code once it resumes. Any code other than the two explicit answers means staying on the note.
 */
#include "unsaved_note_dialog.h"

#include "platform/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

QCoro::Task<MarkdownNotifier::LeaveChoice> askUnsavedNote(QWidget* parent, AppStrings strings,
                                                          QString fileName) {
    using Choice = MarkdownNotifier::LeaveChoice;
    auto dlg = new QDialog(parent);
    dlg->setObjectName(QStringLiteral("unsaved_note_dialog"));
    dlg->setWindowTitle(strings.unsavedNoteTitle());
    auto lay = new QVBoxLayout(dlg);
    auto title = new QLabel(strings.unsavedNoteTitle(), dlg);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("kvTextStyle", "titleMedium");
    // A card of a readable measure whatever the note's name: a name longer than a line is cut in
    // its middle (a word of letters cannot wrap), so the card never outgrows its window and its
    // buttons always stand on it.
    constexpr int kCardWidth = 440;
    constexpr int kLongestNameWidth = 300;
    dlg->setMaximumWidth(kCardWidth);
    auto msg = new QLabel(dlg);
    msg->setTextFormat(Qt::PlainText);
    msg->setWordWrap(true);
    // The name is measured with the label's own font metrics, so the cut matches the width it is
    // drawn at.
    msg->setText(strings.unsavedNoteMessage(
        msg->fontMetrics().elidedText(fileName, Qt::ElideMiddle, kLongestNameWidth)));
    lay->addWidget(title);
    lay->addWidget(msg);
    auto box = new QDialogButtonBox(dlg);
    auto stay = box->addButton(strings.stayOnNote(), QDialogButtonBox::RejectRole);
    stay->setObjectName(QStringLiteral("unsaved_note_cancel"));
    // A button with the destructive role triggers neither accepted nor rejected of the box, so its
    // click is connected separately below.
    auto discard = box->addButton(strings.discardUnsavedText(), QDialogButtonBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("unsaved_note_discard"));
    discard->setAutoDefault(false);
    auto again = box->addButton(strings.saveNoteAgain(), QDialogButtonBox::AcceptRole);
    again->setObjectName(QStringLiteral("unsaved_note_save_again"));
    // Enter therefore saves again, and the discard button cannot become the default by taking
    // focus.
    again->setDefault(true);
    again->setFocus();
    // QDialog uses 0 for rejected and 1 for accepted, so discarding needs a code of its own.
    constexpr int kDiscard = 2;
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    QObject::connect(discard, &QPushButton::clicked, dlg, [dlg] { dlg->done(kDiscard); });
    lay->addWidget(box);
    auto showing = showModalDialog(dlg);
    const int r = co_await showing;
    if (r == QDialog::Accepted) co_return Choice::saveAgain;
    if (r == kDiscard) co_return Choice::discard;
    // Reached by the stay button and by Escape, both of which reject the dialog.
    co_return Choice::cancel;
}

} // namespace kv
