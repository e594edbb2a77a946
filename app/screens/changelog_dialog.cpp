/*
 * Shows the built-in release notes as a scrolling column of cards. The constructor lays out one
 * card per release and fills in what is the same in both languages, the version and the date;
 * retranslate() then writes the texts that depend on the language, and applyColors() the colours
 * that depend on the theme. Both can run again at any time, on a language change or a palette or
 * style change, because they only touch widgets kept in m_cards and the other members. A card is
 * tied to its release by position alone, so m_cards must stay in the order of ReleaseLog::all().
 */
#include "screens/changelog_dialog.h"

#include "core/app_strings.h"
#include "core/release_log.h"
#include "platform/dialogs.h"
#include "providers/strings_provider.h"
#include "screens/settings_dialog_parts.h"
#include "widgets/palette_tone.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kv {

namespace {
namespace parts = settings_dialog;

constexpr int kListWidth = 480;
constexpr int kListHeight = 420;
constexpr int kEntryGap = 18;
/// The tint of the release being run, in light and dark themes.
const QColor kIndigo(0x3F, 0x51, 0xB5);
// The lighter shade keeps the tint visible on a dark background, where the deep indigo would sink
// in.
const QColor kIndigoOnDark(0x79, 0x86, 0xCB);
} // namespace

// The cards are built before retranslate() and applyColors() are called, since both loop over
// m_cards. `container` is kept by reference and must outlive the dialog.
ChangelogDialog::ChangelogDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), m_container(container) {
    setObjectName("changelog_dialog");
    auto root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 12);
    root->setSpacing(14);
    auto title = parts::titleRow(this, QStringLiteral("changelog_title"));
    m_titleIcon = title.icon;
    m_title = title.title;
    m_versionBadge = parts::badge(this, QStringLiteral("changelog_version_badge"));
    title.row->addWidget(m_versionBadge);
    root->addLayout(title.row);

    auto list = new QWidget();
    list->setObjectName("changelog_list");
    auto column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(kEntryGap);
    for (const ReleaseLog& release : ReleaseLog::all()) {
        Card card;
        card.current = release.current;
        card.frame = new QFrame(list);
        card.frame->setObjectName("changelog_entry_" + release.version);
        card.frame->setProperty("current", release.current);
        auto body = new QVBoxLayout(card.frame);
        body->setContentsMargins(16, 14, 16, 14);
        body->setSpacing(8);
        auto head = new QHBoxLayout();
        head->setSpacing(8);
        auto version = parts::text(card.frame, QStringLiteral("changelog_version"), 15, QFont::Bold);
        version->setText(release.version);
        head->addWidget(version);
        card.tag = parts::badge(card.frame, QStringLiteral("changelog_tag"));
        head->addWidget(card.tag);
        head->addStretch(1);
        card.date = parts::text(card.frame, QStringLiteral("changelog_date"), 12);
        card.date->setProperty("kvColor", "onSurfaceVariant");
        card.date->setText(release.date);
        head->addWidget(card.date);
        body->addLayout(head);
        // The Chinese list decides how many labels a card gets. They stay empty here, and
        // retranslate() fills them in the current language.
        for (qsizetype i = 0; i < release.itemsZh.size(); ++i) {
            auto item = parts::text(card.frame, QStringLiteral("changelog_item"), 13);
            item->setWordWrap(true);
            body->addWidget(item);
            card.items << item;
        }
        column->addWidget(card.frame);
        m_cards << card;
    }
    // Takes up the spare height when the cards are shorter than the view, so they keep their
    // natural height at the top.
    column->addStretch(1);

    m_scroll = parts::scroller(this, list, QStringLiteral("changelog_scroll"));
    m_scroll->setFixedSize(kListWidth, kListHeight);
    // Only text inside: the list itself is the stop the arrow keys scroll.
    m_scroll->setFocusPolicy(Qt::StrongFocus);
    root->addWidget(m_scroll);
    m_close = parts::addCloseButton(root, this, QStringLiteral("changelog_close"));

    Ref ref(container);
    // The listener only serves later language changes; the direct call below writes the first
    // texts.
    ref.listen(stringsProvider, this, [this] { retranslate(); });
    retranslate();
    applyColors();
}

// The caller never holds the dialog, only the task. The click-beside behaviour is set before the
// dialog is shown, because the code after the co_await would run only once it has closed.
QCoro::Task<> ChangelogDialog::present(ProviderContainer& container, QWidget* parent) {
    auto* dialog = new ChangelogDialog(container, parent);
    // A click on the dimmed window beside it closes it, as Escape and its close button do.
    setClosesOnClickBeside(dialog);
    co_await showModalDialog(dialog);
}

// The colours are computed from the palette and written into style sheets and icons, so they do
// not follow a theme switch by themselves.
void ChangelogDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

void ChangelogDialog::retranslate() {
    const AppStrings s = m_container.read(stringsProvider).value();
    setWindowTitle(s.changelogTitle());
    m_title->setText(s.changelogTitle());
    m_scroll->setAccessibleName(s.changelogTitle());
    m_versionBadge->setText(s.appVersionBadge());
    m_close->setText(s.changelogAcknowledge());
    const QList<ReleaseLog>& releases = ReleaseLog::all();
    // The index is valid for both lists because the constructor appended exactly one card per
    // release, in this order.
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const ReleaseLog& release = releases[i];
        m_cards[i].tag->setText(s.isZh() ? release.tagZh : release.tagEn);
        const QStringList& items = s.isZh() ? release.itemsZh : release.itemsEn;
        // value(j) yields an empty string past the end, so a release with three Chinese items and
        // two English ones shows an empty third label in English instead of reading out of range.
        for (qsizetype j = 0; j < m_cards[i].items.size(); ++j)
            m_cards[i].items[j]->setText(items.value(j));
    }
}

void ChangelogDialog::applyColors() {
    const bool dark = windowIsDark(this);
    const QColor primary = palette().color(QPalette::Highlight);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor indigo = dark ? kIndigoOnDark : kIndigo;
    parts::setIcon(m_titleIcon, QStringLiteral("history"), primary, 24);
    parts::styleBadge(m_versionBadge, primary, withOpacity(primary, 0.12));
    for (const Card& card : std::as_const(m_cards)) {
        // Tints are stronger in dark themes, where a faint overlay is harder to see: the current
        // release gets 16 % indigo there and 7 % in light ones, the others 5 % and 3 % of the text
        // colour.
        const QColor fill =
            card.current ? withOpacity(indigo, dark ? 0.16 : 0.07) : withOpacity(text, dark ? 0.05 : 0.03);
        const QColor edge = card.current ? withOpacity(indigo, 0.6) : withOpacity(text, 0.08);
        // ".QFrame" matches the card only, not the labels inside it.
        const QString sheet =
            QStringLiteral(".QFrame { background-color: %1; border: 1px solid %2; border-radius: 14px; }")
                .arg(cssRgba(fill), cssRgba(edge));
        // Setting a style sheet polishes the frame and the labels in it again even when the text
        // is the same, so an unchanged one is skipped.
        if (card.frame->styleSheet() != sheet) card.frame->setStyleSheet(sheet);
        // The current release has a solid badge with white text; the others have a muted one
        // derived from the text colour, which suits either theme.
        if (card.current)
            parts::styleBadge(card.tag, Qt::white, indigo);
        else
            parts::styleBadge(card.tag, withOpacity(text, 0.7), withOpacity(text, 0.08));
    }
}

} // namespace kv
