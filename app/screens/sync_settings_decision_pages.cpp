// The pages of the account dialog that hand a decision to the sync holder: the passcode, the
// conflict resolution and the account switch.

#include "platform/async.h"
#include "platform/scaffold_messenger.h"
#include "providers/sync_provider.h"
#include "providers/sync_unsent.h"
#include "screens/sync_settings_dialog.h"
#include "screens/sync_settings_dialog_p.h"
#include "services/sync_conflict_handler.h"
#include "widgets/material_icon.h"
#include "widgets/palette_tone.h"
#include "widgets/scaled_font.h"

#include <QAction>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

using namespace sync_ui;

namespace {

// The warning colour of the conflict page, the account switch page and the confirmation before a
// wipe. QColor ignores the alpha byte of such a number, so the colour is opaque; paler tints come
// from withOpacity.
const QColor kWarning(0xFFFF8F00);

// The texts of the confirmation that names what an account switch's wipe would delete. They belong
// to this page alone.
QString pick(const AppStrings& s, const char* zh, const char* en) {
    // The language is chosen at each call, so a text follows the strings passed in. The literals
    // are plain char arrays, hence the explicit decoding from UTF-8.
    return QString::fromUtf8(s.isZh() ? zh : en);
}

QString unsentTitle(const AppStrings& s) {
    return pick(s, "这些内容不在任何账号中", "Not in any account");
}

QString unsentBody(const AppStrings& s, const std::optional<QString>& previousOwner) {
    // With no previous owner known, a generic word fills the brackets. An owner that is present
    // but empty is shown as it is, as an empty pair of brackets.
    const QString owner = previousOwner ? *previousOwner : pick(s, "前账号", "Previous");
    return s.isZh() ? QStringLiteral("以下内容只在本设备上，从未同步到上一账号 [") + owner +
                          QStringLiteral("]，也不在任何账号中。清空后将无法找回：")
                    : QStringLiteral("These exist only on this device: they never reached the previous account [") +
                          owner + QStringLiteral("] or any other. Clearing deletes them for good:");
}

/// One line naming `names` (at most six, then how many in all or how many more): notes (0), tasks
/// (1), lists (2), notes in the recycle bin (3) or settings (4).
QString unsentLine(const AppStrings& s, int kind, const QStringList& names) {
    constexpr qsizetype kShown = 6;
    // `kind` indexes both arrays without a range check, so it must be 0 to 4, and the two arrays
    // must keep the same order. handleSwitchWipe passes the numbers as literals.
    static const char* const zhKinds[] = {"笔记：", "待办：", "清单：", "回收站中的笔记：", "设置："};
    static const char* const enKinds[] = {
        "Notes: ", "Tasks: ", "Lists: ", "Notes in the recycle bin: ", "Settings: "};
    QStringList quoted;
    // The smaller of the two bounds keeps the loop inside short lists: with three names it runs
    // three times, with nine it stops after six.
    for (qsizetype i = 0; i < std::min(kShown, names.size()); ++i)
        quoted << (s.isZh() ? QStringLiteral("「") + names[i] + QStringLiteral("」")
                            : QStringLiteral("“") + names[i] + QStringLiteral("”"));
    QString line = pick(s, zhKinds[kind], enKinds[kind]) + quoted.join(pick(s, "、", ", "));
    // The two languages count differently. For eight names the Chinese line ends with the total,
    // 8, while the English one ends with the rest, "and 2 more". Exactly six names get no ending.
    if (names.size() > kShown)
        line += s.isZh() ? QStringLiteral(" 等 %1 项").arg(names.size())
                         : QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return line;
}

/// The settings' names, in the order given.
QStringList settingNames(const AppStrings& s, const QStringList& keys) {
    QStringList out;
    // A key that matches none of the branches adds nothing to the result, so a further setting
    // needs a branch here before the confirmation can name it.
    for (const QString& key : keys) {
        if (key == SyncAcceptedMarks::kDefaultListName)
            out << pick(s, "默认清单名称", "Default list name");
        else if (key == SyncAcceptedMarks::kPluginConfig)
            out << pick(s, "插件布局", "Plugin layout");
        else if (key == SyncAcceptedMarks::kHomeDecor)
            out << pick(s, "笔记主页装扮", "Notes home decoration");
    }
    return out;
}

// Tells the reader how to keep the data. The sentence about the recycle bin is added only when
// notes from the bin are among the unsent ones, as it would puzzle anyone else.
QString unsentHint(const AppStrings& s, bool binNotes) {
    QString hint = pick(s, "如需保留，请取消后选择“合并上传至此账号”，或先登录上一账号完成同步。",
                        "To keep them, cancel and choose “Merge to This Account”, or sign in to the previous "
                        "account first and sync.");
    if (binNotes)
        hint += pick(s, "回收站中的笔记清空后仍留在回收站，删除满 7 天后才会移除。",
                     " Notes in the recycle bin stay there after clearing until their 7 days end.");
    return hint;
}

// `reason` is appended untranslated, after a sentence in the reader's language.
QString unsentCheckFailed(const AppStrings& s, const QString& reason) {
    return pick(s, "无法确认本机尚未上传的内容，未清空：",
                "Could not check what this device has not sent; nothing was cleared: ") +
           reason;
}

/// The badge and title at the top of a decision page.
QLabel* pageHeading(QWidget* page, QVBoxLayout* col, const QString& icon, const QColor& color, const QString& key) {
    // The title is returned without text. The build methods store it, and the matching update
    // method sets the text and also reads a null title as "this page has not been built yet".
    auto row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(badge(page, icon, color, 48));
    auto title = textLabel(page, key, 19, QFont::Bold);
    // The stretch gives the title the width left beside the 48 pixel badge, so a long title wraps
    // there instead of pushing the page wider.
    row->addWidget(title, 1);
    col->addLayout(row);
    return title;
}

QVBoxLayout* boxLayout(QWidget* box) {
    // Constructing the layout with the box as parent installs it there. Call this once per box: Qt
    // refuses a second layout on the same widget.
    auto l = new QVBoxLayout(box);
    l->setContentsMargins(16, 14, 16, 14);
    l->setSpacing(8);
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Passcode

QWidget* SyncSettingsDialog::buildPasscodeContent() {
    // Builds the widgets without their texts, which updatePasscodePage fills in. ensurePage calls
    // this once and keeps the result, so anything that changes with language or state belongs in
    // the update method. The page has no parent until ensurePage adds it to the stack.
    auto& p = m->passcodePage;
    auto page = new QWidget;
    page->setObjectName("sync_page_passcode");
    auto col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(16);
    const QColor accentColor = accent(this);
    p.title = pageHeading(page, col, QStringLiteral("lock"), accentColor, QStringLiteral("sync_passcode_title"));
    auto box = tintedBox(page, accentColor, QStringLiteral("sync_passcode_info_box"));
    p.info = textLabel(box, QStringLiteral("sync_passcode_info"), 13);
    boxLayout(box)->addWidget(p.info);
    col->addWidget(box);
    // The last argument asks for the eye button, and the connection to `eye->defaultAction()`
    // further down relies on it being there.
    m->passcode = makeField(page, QStringLiteral("sync_passcode_field"), QStringLiteral("vpn_key"), true);
    col->addWidget(m->passcode.box);
    p.refusal = refusalLabel(page, QStringLiteral("sync_passcode_refusal"));
    col->addWidget(p.refusal);
    p.confirm = filledButton(page, QStringLiteral("sync_passcode_confirm"), accentColor, onAccent(this));
    connect(p.confirm, &QPushButton::clicked, this, [this] { submitPasscode(); });
    col->addWidget(p.confirm);
    col->addStretch(1);
    // Enter in the field has to be connected by hand, since filledButton turns off the
    // auto-default behaviour through which a QDialog would press a button for it.
    connect(m->passcode.edit, &QLineEdit::returnPressed, this, [this] { submitPasscode(); });
    // A notice speaks of the text that was submitted, so the first edit removes it. Without a
    // notice the handler returns at once and typing does not measure the dialog again on every
    // key.
    connect(m->passcode.edit, &QLineEdit::textChanged, this, [this] {
        if (m->passcodeNotice == PasscodeNotice::none) return;
        m->passcodeNotice = PasscodeNotice::none;
        updatePasscodePage();
        fitToWindow();
    });
    // Only the flag changes here. updatePasscodePage passes it to setObscured, which keeps the
    // echo mode, the icon and the tooltip in step.
    connect(m->passcode.eye->defaultAction(), &QAction::triggered, this, [this] {
        m->obscurePasscode = !m->obscurePasscode;
        updatePasscodePage();
    });
    return page;
}

void SyncSettingsDialog::updatePasscodePage() {
    auto& p = m->passcodePage;
    // Nothing to update until buildPasscodeContent has run; the title is set there, so it tells
    // whether the page exists.
    if (!p.title) return;
    const AppStrings& s = m->strings;
    p.title->setText(s.e2eeTitle());
    p.info->setText(s.passcodeInfo());
    setFieldTexts(m->passcode, s.passcodeLabel(), QString());
    setObscured(m->passcode, m->obscurePasscode, s);
    // An empty text stands for "no notice", and the label is then hidden so that it takes no room
    // between the field and the button.
    const QString notice = passcodeNoticeText(m->passcodeNotice, s);
    p.refusal->setText(notice);
    p.refusal->setVisible(!notice.isEmpty());
    // The refusal is also attached to the field itself, so a screen reader can give it along with
    // the field that has the focus.
    m->passcode.edit->setAccessibleDescription(notice);
    setButtonText(p.confirm, s.confirmPasscode());
}

// Reached from the button and from Enter. Refuses a passcode equal to the account password on the
// spot, and otherwise starts offerPasscode without waiting for its answer.
void SyncSettingsDialog::submitPasscode() {
    const QString passcode = m->passcode.edit->text();
    if (passcode.isEmpty()) return;
    // The server sees the account password at every sign-in, so it must never be the key.
    const QString password = m->password.edit ? m->password.edit->text() : QString();
    // The comparison needs a password in the sign-in field. If that field does not exist or is
    // empty, nothing is compared and the passcode is offered.
    const PasscodeNotice notice =
        !password.isEmpty() && passcode == password ? PasscodeNotice::sameAsPassword : PasscodeNotice::none;
    // Submitting the same refused text twice leaves the page untouched. A changed notice shows or
    // hides a line, so the dialog has to be measured again.
    if (m->passcodeNotice != notice) {
        m->passcodeNotice = notice;
        updatePasscodePage();
        fitToWindow();
    }
    if (notice == PasscodeNotice::none) fireAndForget(offerPasscode(passcode));
}

// The passcode is taken by value because the coroutine outlives its caller: a reference to the
// local string in submitPasscode would dangle after the first suspension.
QCoro::Task<> SyncSettingsDialog::offerPasscode(QString passcode) {
    // The dialog can be destroyed while the offer is pending. After the await `self` is tested
    // first, before any member is touched.
    QPointer<SyncSettingsDialog> self(this);
    auto offer = m->sync.offerPasscode(passcode);
    const PasscodeOutcome outcome = co_await offer;
    // An accepted passcode moves the dialog on by itself. A refusal speaks only of the text that
    // was sent, while its page is shown.
    if (!self || !isOpen() || outcome == PasscodeOutcome::accepted) co_return;
    // If the user sent one text and has typed another since, the answer belongs to neither the
    // field nor its reader any more and is dropped. The same goes for an answer that arrives after
    // the page has changed.
    if (m->page != Page::passcode || m->passcode.edit->text() != passcode) co_return;
    // The order matters: a wrong passcode is reported as such, then the holder's state tells a
    // refused credential from other failures, and what remains is shown as a failed request.
    m->passcodeNotice = outcome == PasscodeOutcome::wrongPasscode ? PasscodeNotice::wrongPasscode
                        : m->sync.state().credentialRefused     ? PasscodeNotice::credentialRefused
                                                                 : PasscodeNotice::requestFailed;
    updatePasscodePage();
    fitToWindow();
}

// ---------------------------------------------------------------------------------------------
// Conflicts

QWidget* SyncSettingsDialog::buildConflictContent() {
    // Lays out the conflict page: a box that counts the conflicts, then three tiles that are
    // whole-surface buttons. updateConflictPage supplies the texts and the counts.
    auto& c = m->conflict;
    auto page = new QWidget;
    page->setObjectName("sync_page_conflict");
    auto col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);
    const QColor accentColor = accent(this);
    const QColor text = palette().color(QPalette::WindowText);
    c.title = pageHeading(page, col, QStringLiteral("compare_arrows"), kWarning, QStringLiteral("sync_conflict_title"));
    auto box = tintedBox(page, kWarning, QStringLiteral("sync_conflict_box"));
    auto boxCol = boxLayout(box);
    c.intro = textLabel(box, QStringLiteral("sync_conflict_intro"), 13);
    c.listLine = textLabel(box, QStringLiteral("sync_conflict_list_line"), 13, QFont::DemiBold);
    c.todoLine = textLabel(box, QStringLiteral("sync_conflict_todo_line"), 13, QFont::DemiBold);
    boxCol->addWidget(c.intro);
    boxCol->addWidget(c.listLine);
    boxCol->addWidget(c.todoLine);
    col->addWidget(box);
    c.heading = textLabel(page, QStringLiteral("sync_conflict_heading"), 14, QFont::DemiBold);
    col->addWidget(c.heading);
    // These three arrays are read with the same index, and updateConflictPage passes that index to
    // the strings for each title and description. Reordering one alone would put the wrong words
    // on a choice.
    static const char* const icons[] = {"merge_type", "cloud_download", "devices"};
    static const char* const keys[] = {"sync_conflict_keep_both", "sync_conflict_keep_cloud",
                                       "sync_conflict_keep_local"};
    static const ConflictResolutionChoice choices[] = {ConflictResolutionChoice::keepBoth,
                                                       ConflictResolutionChoice::keepCloud,
                                                       ConflictResolutionChoice::keepLocal};
    for (int i = 0; i < 3; ++i) {
        auto tile = new QPushButton(page);
        tile->setObjectName(QLatin1String(keys[i]));
        // A tile must not become the button that Enter presses from elsewhere in the dialog,
        // because a click applies its resolution at once.
        tile->setAutoDefault(false);
        tile->setCursor(Qt::PointingHandCursor);
        // The first tile, keep both, stands out with an accent outline, a faint fill and a
        // coloured icon. The others share a neutral look.
        const QColor outline = i == 0 ? accentColor : withOpacity(text, 0.14);
        tile->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:%2px solid %3;border-radius:14px;"
                                           "text-align:left;}"
                                           "QPushButton:hover{background:%4;}"
                                           "QPushButton:focus{border:2px solid %5;}")
                                .arg(css(i == 0 ? withOpacity(accentColor, 0.06) : QColor(Qt::transparent)),
                                     i == 0 ? QStringLiteral("1.5") : QStringLiteral("1"), css(outline),
                                     css(withOpacity(text, 0.05)), css(accentColor)));
        // The icon and texts are child widgets laid out inside the button, which has no text of
        // its own. That is why the accessible name and the minimum height are set by hand.
        auto row = new QHBoxLayout(tile);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto icon = iconLabel(tile, QLatin1String(icons[i]), i == 0 ? accentColor : text, 22);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto texts = new QVBoxLayout;
        texts->setSpacing(3);
        c.choiceTitles[i] = textLabel(tile, QLatin1String(keys[i]) + QStringLiteral("_title"), 14, QFont::DemiBold);
        c.choiceDescriptions[i] = textLabel(tile, QLatin1String(keys[i]) + QStringLiteral("_description"), 12);
        c.choiceDescriptions[i]->setStyleSheet(
            QStringLiteral("color:%1;").arg(css(palette().color(QPalette::PlaceholderText))));
        // Mouse events pass through the labels to the tile, so a click on the words counts as a
        // click on the button.
        for (QLabel* l : {c.choiceTitles[i], c.choiceDescriptions[i]})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(c.choiceTitles[i]);
        texts->addWidget(c.choiceDescriptions[i]);
        row->addLayout(texts, 1);
        // A tile's height follows its wrapped texts.
        tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        // QPushButton works out its size from its own text and icon and ignores a layout placed
        // inside it. Without this minimum the tile would be too low for its labels. They are still
        // empty here, so updateConflictPage measures again.
        tile->setMinimumHeight(row->sizeHint().height());
        const ConflictResolutionChoice choice = choices[i];
        // The click only hands the choice to the holder. The dialog moves on when the sync state
        // changes and rebuild picks a page from it.
        connect(tile, &QPushButton::clicked, this, [this, choice] { fireAndForget(m->sync.resolveConflict(choice)); });
        c.choices[i] = tile;
        col->addWidget(tile);
    }
    col->addStretch(1);
    return page;
}

void SyncSettingsDialog::updateConflictPage() {
    auto& c = m->conflict;
    if (!c.title) return;
    const AppStrings& s = m->strings;
    c.title->setText(s.conflictTitle());
    c.intro->setText(s.conflictIntro());
    // The report is optional. Without one both counts are 0 and both lines stay hidden.
    const auto& report = m->sync.state().pendingConflict;
    const int lists = report ? int(report->listConflicts.size()) : 0;
    const int todos = report ? int(report->todoConflicts.size()) : 0;
    c.listLine->setText(s.listConflictsLine(lists));
    // A kind without conflicts gets no line: with 2 lists and 0 tasks in conflict, only the list
    // line is shown.
    c.listLine->setVisible(lists > 0);
    c.todoLine->setText(s.todoConflictsLine(todos));
    c.todoLine->setVisible(todos > 0);
    c.heading->setText(s.conflictStrategyHeading());
    for (int i = 0; i < 3; ++i) {
        c.choiceTitles[i]->setText(s.conflictChoiceTitle(i));
        c.choiceDescriptions[i]->setText(s.conflictChoiceDescription(i));
        c.choices[i]->setAccessibleName(s.conflictChoiceTitle(i));
        // The texts have just been set, perhaps in another language, so the height needed by the
        // tile's inner layout is taken again.
        c.choices[i]->setMinimumHeight(c.choices[i]->layout()->sizeHint().height());
    }
}

// ---------------------------------------------------------------------------------------------
// Account switch

QWidget* SyncSettingsDialog::buildAccountSwitchContent() {
    // Lays out the account switch page: a warning box and one card for each way out, wiping or
    // merging. updateAccountSwitchPage fills in the texts.
    auto& w = m->accountSwitch;
    auto page = new QWidget;
    page->setObjectName("sync_page_account_switch");
    auto col = new QVBoxLayout(page);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(14);
    const QColor accentColor = accent(this);
    const QColor text = palette().color(QPalette::WindowText);
    w.title = pageHeading(page, col, QStringLiteral("warning"), kWarning, QStringLiteral("sync_switch_title"));
    auto box = tintedBox(page, kWarning, QStringLiteral("sync_switch_box"));
    w.body = textLabel(box, QStringLiteral("sync_switch_body"), 13);
    boxLayout(box)->addWidget(w.body);
    col->addWidget(box);
    // Builds one card and hands its heading, line and button back through the pointers, here
    // straight into the fields of `w`. The children's object names are made from `key`, for
    // example "sync_switch_wipe" gives "sync_switch_wipe_button".
    const auto card = [&](const QString& key, const QColor& tint, QLabel** heading, QLabel** line,
                          QPushButton** button) {
        auto c = tintedBox(page, tint, key);
        auto l = boxLayout(c);
        *heading = textLabel(c, key + QStringLiteral("_heading"), 14, QFont::DemiBold);
        *line = textLabel(c, key + QStringLiteral("_line"), 12);
        (*line)->setStyleSheet(QStringLiteral("color:%1;").arg(css(palette().color(QPalette::PlaceholderText))));
        *button = filledButton(c, key + QStringLiteral("_button"), tint, tint == accentColor ? onAccent(this) : QColor(Qt::white));
        l->addWidget(*heading);
        l->addWidget(*line);
        l->addSpacing(4);
        l->addWidget(*button);
        col->addWidget(c);
    };
    card(QStringLiteral("sync_switch_wipe"), accentColor, &w.wipeHeading, &w.wipeLine, &w.wipe);
    // Dark text implies a light background, which gets the darker of the two greys. Light text
    // gets the paler one. Either way the button's own text is white, as the tint is not the accent
    // colour.
    card(QStringLiteral("sync_switch_merge"), text.lightness() < 128 ? QColor(0xFF475569) : QColor(0xFF64748B),
         &w.mergeHeading, &w.mergeLine, &w.merge);
    // Wiping goes through handleSwitchWipe, which first looks for data held only on this device.
    // Merging goes straight to the holder.
    connect(w.wipe, &QPushButton::clicked, this, [this] { fireAndForget(handleSwitchWipe()); });
    connect(w.merge, &QPushButton::clicked, this, [this] { fireAndForget(m->sync.resolveAccountSwitchMerge()); });
    col->addStretch(1);
    return page;
}

void SyncSettingsDialog::updateAccountSwitchPage() {
    auto& w = m->accountSwitch;
    if (!w.title) return;
    const AppStrings& s = m->strings;
    const auto& report = m->sync.state().pendingConflict;
    // Without a report the previous owner is passed on as absent and the current address as empty,
    // so the page can be updated at any moment.
    const std::optional<QString> previous = report ? report->previousOwner : std::nullopt;
    const QString current = report ? report->currentEmail : QString();
    w.title->setText(s.switchTitle());
    w.body->setText(s.switchBody(previous));
    w.wipeHeading->setText(s.switchWipeHeading());
    w.wipeLine->setText(s.switchWipeLine(current));
    setButtonText(w.wipe, s.switchWipeButton());
    w.mergeHeading->setText(s.switchMergeHeading());
    w.mergeLine->setText(s.switchMergeLine(current));
    w.merge->setText(s.switchMergeButton());
    // handleSwitchWipe calls this method after each change of `checking`, which greys out the
    // button while the lookup runs.
    w.wipe->setEnabled(!w.checking);
}

// Looks up what the previous account never received, then either wipes at once or asks first with
// the names listed. Everything the page showed before the lookup is tested again after it, since
// the state may have moved on while the coroutine was suspended.
QCoro::Task<> SyncSettingsDialog::handleSwitchWipe() {
    auto& w = m->accountSwitch;
    // A second click during the lookup is ignored, so two lookups cannot end in two wipes or two
    // confirmations.
    if (w.checking) co_return;
    QPointer<SyncSettingsDialog> self(this);
    // Taken before the first suspension and later captured by the Clear button's handler, which
    // can then do its work without using this dialog.
    SyncNotifier* sync = &m->sync;
    w.checking = true;
    updateAccountSwitchPage();
    UnsentLocalData unsent;
    QString failure;
    try {
        auto find = unsentPreviousAccountData(m->container);
        unsent = co_await find;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // `w` refers into the dialog's own data, so even resetting `checking` has to wait until the
    // dialog is known to exist. One that was closed meanwhile starts no wipe.
    if (!self || !isOpen()) co_return;
    w.checking = false;
    updateAccountSwitchPage();
    // Decided meanwhile (elsewhere, or signed out): nothing is left to clear.
    if (m->page != Page::accountSwitch) co_return;
    if (!failure.isEmpty()) {
        showBar(unsentCheckFailed(m->strings, failure), int(BarKind::failure));
        co_return;
    }
    // Nothing would be lost, so the wipe the user asked for starts without a further question.
    if (unsent.isEmpty()) {
        fireAndForget(sync->resolveAccountSwitchWipeAndLoad());
        co_return;
    }
    // What only this device holds is named before anything is deleted.
    const AppStrings& s = m->strings;
    // Read again after the await rather than kept from before it, because the pending report may
    // have been replaced in between. No suspension follows while this reference is in use.
    const auto& report = sync->state().pendingConflict;
    Confirmation c = confirmation(this, QStringLiteral("sync_switch_unsent_dialog"), QStringLiteral("warning"),
                                  unsentTitle(s), kWarning);
    auto body = textLabel(c.dialog, QStringLiteral("sync_switch_unsent_dialog_body"), 14);
    body->setText(unsentBody(s, report ? report->previousOwner : std::nullopt));
    c.body->addWidget(body);
    QStringList lines;
    // Each kind with something unsent gets a line of its own and empty kinds are left out. Two
    // notes and one list, for example, make two lines.
    if (!unsent.notes.isEmpty()) lines << unsentLine(s, 0, unsent.notes);
    if (!unsent.tasks.isEmpty()) lines << unsentLine(s, 1, unsent.tasks);
    if (!unsent.lists.isEmpty()) lines << unsentLine(s, 2, unsent.lists);
    if (!unsent.binNotes.isEmpty()) lines << unsentLine(s, 3, unsent.binNotes);
    if (!unsent.settings.isEmpty()) lines << unsentLine(s, 4, settingNames(s, unsent.settings));
    auto list = textLabel(c.dialog, QStringLiteral("sync_switch_unsent_dialog_list"), 13, QFont::DemiBold);
    list->setText(lines.join(u'\n'));
    // The names can be selected with the mouse, so the user can copy them before deciding.
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    c.body->addWidget(list);
    auto hint = textLabel(c.dialog, QStringLiteral("sync_switch_unsent_dialog_hint"), 13);
    hint->setStyleSheet(QStringLiteral("color:%1;").arg(css(palette().color(QPalette::PlaceholderText))));
    hint->setText(unsentHint(s, !unsent.binNotes.isEmpty()));
    c.body->addWidget(hint);
    auto cancel = textButton(c.dialog, QStringLiteral("sync_switch_unsent_cancel"), palette().color(QPalette::WindowText));
    cancel->setText(s.cancel());
    auto clear = textButton(c.dialog, QStringLiteral("sync_switch_unsent_clear"), SnackBar::red());
    clear->setText(pick(s, "仍然清空", "Clear Anyway"));
    c.buttons->addWidget(cancel);
    c.buttons->addWidget(clear);
    // The handler below holds the confirmation through a guarded pointer, and the confirmation is
    // also the connection's context, so the connection ends when that dialog is destroyed.
    QPointer<QDialog> dialog(c.dialog);
    connect(cancel, &QPushButton::clicked, c.dialog, &QDialog::reject);
    connect(clear, &QPushButton::clicked, c.dialog, [dialog, sync] {
        if (dialog) dialog->accept();
        // Only while the switch still waits: a decision taken meanwhile leaves nothing to clear.
        const auto& pending = sync->state().pendingConflict;
        if (pending && pending->isAccountSwitch) fireAndForget(sync->resolveAccountSwitchWipeAndLoad());
    });
    // The keyboard starts on Cancel, so a key pressed without reading does not land on the button
    // that deletes.
    cancel->setFocus();
    // Showing the confirmation is not awaited: this coroutine ends here, and the two button
    // handlers carry the decision from then on.
    fireAndForget(present(c.dialog));
}

} // namespace kv
