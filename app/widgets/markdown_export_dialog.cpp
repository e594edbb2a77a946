/*
 * Exports notes, either one note through a dialog or a folder as a zip archive. The note dialog
 * keeps the chosen format and options as fields, and refresh() rebuilds the preview from them.
 * Image and PDF exports capture the very card shown in that preview, so refresh() must have run
 * before generatePayload(). Saving and sharing are coroutines that mark the dialog busy, build the
 * payload, hand it to MarkdownExportService and report a failure in a floating message. The folder
 * export builds its archive first and then asks whether to share or save it.
 */
#include "widgets/markdown_export_dialog.h"

#include "core/text_scale.h"
#include "platform/async.h"
#include "platform/atomic_write.h"
#include "platform/clock.h"
#include "platform/default_messenger.h"
#include "platform/dialogs.h"
#include "platform/error_hooks.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/widgets/kalmo_markdown_view.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_provider.h"
#include "services/markdown_asset_sync_service.h"
#include "services/markdown_export_service.h"
#include "services/markdown_export_state.h"
#include "utils/file_failure_text.h"
#include "utils/markdown_comments.h"
#include "widgets/accessible_roles.h"
#include "widgets/flow_layout.h"
#include "widgets/material_icon.h"
#include "widgets/scaled_font.h"
#include "widgets/single_choice_keys.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kv {

// These names are fixed identifiers, not labels for the user. The format chips take their object
// names from them, so pdf gives "export_format_pdf", and renaming one changes the name by which
// that chip is found. A value outside the enum falls through the switch and gives an empty string.
QString markdownExportFormatName(MarkdownExportFormat format) {
    switch (format) {
    case MarkdownExportFormat::image:
        return QStringLiteral("image");
    case MarkdownExportFormat::pdf:
        return QStringLiteral("pdf");
    case MarkdownExportFormat::markdown:
        return QStringLiteral("markdown");
    case MarkdownExportFormat::html:
        return QStringLiteral("html");
    case MarkdownExportFormat::plainText:
        return QStringLiteral("plainText");
    }
    return {};
}

// Renders the widget and its children into an off-screen image and encodes it as PNG. A null or
// empty-sized widget, an image that cannot be allocated and a failed encoding give no value. Focus
// and hover state is changed for the rendering and put back before the encoding, so a failed
// encoding leaves the widgets as they were.
std::optional<QByteArray> captureBoundaryToPngBytes(QWidget* boundary, double pixelRatio) {
    if (!boundary) return std::nullopt;
    // A widget that has not been shown yet may lack its final style and layout. Both are brought
    // up to date before size() is read, since that size fixes the dimensions of the picture.
    boundary->ensurePolished();
    if (boundary->layout()) boundary->layout()->activate();
    const QSize size = boundary->size();
    if (size.isEmpty()) return std::nullopt;
    QByteArray png;
    {
        // The pixel size is the widget's size times the ratio, rounded: 400 by 301 at 2.5 gives
        // 1000 by 753, as 752.5 rounds up. The format has an alpha channel, which the rounded
        // corners of the card need.
        QImage image(QSize(qRound(size.width() * pixelRatio), qRound(size.height() * pixelRatio)),
                     QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return std::nullopt;
        // With the ratio set on the image, the painter works in the widget's own coordinates and
        // scales up by itself. Without it the widget would fill only the top left part of a larger
        // image.
        image.setDevicePixelRatio(pixelRatio);
        // A new QImage holds uninitialised pixels, and the rendering leaves the spots outside a
        // rounded border unpainted, so the image has to be cleared first.
        image.fill(Qt::transparent);
        // The picture shows the page, not the controls of whoever looks at it: no caret, focus
        // ring or hover badge.
        QPointer<QWidget> focused = QApplication::focusWidget();
        // Only a focus inside the captured widget is cleared. Otherwise the pointer is emptied, so
        // that the restoring step below leaves a focus elsewhere alone.
        if (focused && boundary->isAncestorOf(focused))
            focused->clearFocus();
        else
            focused.clear();
        QList<QPointer<QWidget>> hovered;
        for (QWidget* w : boundary->findChildren<QWidget*>())
            if (w->testAttribute(Qt::WA_UnderMouse)) {
                hovered << w;
                w->setAttribute(Qt::WA_UnderMouse, false);
            }
        QPainter painter(&image);
        // DrawChildren alone leaves out DrawWindowBackground, so no window colour is painted
        // behind the widget and the area outside the rounded corners stays transparent.
        boundary->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        // Hover and focus are put back only after the painter has finished, so that neither shows
        // in the picture.
        painter.end();
        for (const QPointer<QWidget>& w : hovered)
            if (w) w->setAttribute(Qt::WA_UnderMouse, true);
        if (focused) focused->setFocus(Qt::OtherFocusReason);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return std::nullopt;
    }
    if (png.isEmpty()) return std::nullopt;
    return png;
}

namespace {

/// A failed export's reason for the person (their language, the file by its name); the system's
/// own words and the full path go to the log.
QString exportFailureText(const AppStrings& strings, std::exception_ptr error) {
    qWarning().noquote() << "[MarkdownExport] failed:" << ErrorHooks::describe(error);
    return personalErrorText(strings, error);
}

/// The note's markdown as it is shared: without its HTML comments, which no rendered page shows
/// (the daily note's archive markers among them). A comment's lines stay as empty lines, so the
/// blocks around it stay apart.
QString sharedMarkdown(const QString& markdown) {
    return withoutHtmlComments(markdown);
}

/// Shows a floating bar, replacing the one shown.
void showMessage(const QString& text, int durationMs = 4000) {
    // Without a current messenger state there is nowhere to show the bar and the message is
    // dropped, so a caller can't count on it having been seen.
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        messenger->hideCurrentSnackBar();
        SnackBar bar;
        bar.text = text;
        bar.durationMs = durationMs;
        messenger->showSnackBar(bar);
    }
}

/// The name of the file as saved at `location` (the person may have changed the one offered).
QString savedFileName(const QString& location, const QString& offered) {
    // "/notes/Trip.pdf" gives "Trip.pdf". A location that ends in a slash has no file name, and
    // then the offered name is used.
    const QString name = QFileInfo(location).fileName();
    return name.isEmpty() ? offered : name;
}

/// The native save dialog: writes the bytes where the user chooses.
class NativeExportFileSaver : public ExportFileSaver {
public:
    // The folder is kept as a function and not as a path, so that every save asks for it anew. An
    // empty function is allowed and means no folder.
    explicit NativeExportFileSaver(std::function<QString()> folder) : m_folder(std::move(folder)) {}
    QCoro::Task<std::optional<QString>> saveBytesToFile(QByteArray bytes, QString dialogTitle,
                                                        QString suggestedFileName) override {
        // The window active at the moment of saving becomes the dialog's parent; with none active
        // the dialog opens without one.
        QWidget* parent = QApplication::activeWindow();
        // The suggested name in the notes folder.
        const QString folder = m_folder ? m_folder() : QString();
        // "/notes" and "Trip.pdf" are joined to "/notes/Trip.pdf". Without a folder the bare name
        // is passed on.
        const QString suggested =
            folder.isEmpty() ? suggestedFileName : QDir(folder).filePath(suggestedFileName);
        // This call blocks in an event loop of its own until the dialog closes. Other events are
        // still handled meanwhile, so the state of the program may have changed when it returns.
        const QString path = QFileDialog::getSaveFileName(parent, dialogTitle, suggested);
        if (path.isEmpty()) co_return std::nullopt;
        const AtomicWriteResult written = writeFileAtomically(path, bytes);
        // A failed write is thrown, which keeps three results apart for the caller: a path when
        // saved, no value when cancelled, an exception when writing failed.
        if (!written.ok()) throw FileFailure::ofWrite(path, written);
        co_return path;
    }

private:
    std::function<QString()> m_folder;
};

// The background fills the card, line draws its border and dividers, title colours the heading and
// the note's text, and muted is for the dates and the watermark's text.
struct CardColours {
    QColor background, line, title, muted;
};

// The lines and the muted text of the dark palette are translucent white and blend with the card
// behind them: 31 of 255 is about 12 percent, 138 of 255 about 54 percent.
CardColours cardColours(bool dark) {
    if (dark) return {QColor(0xFF1A1B20), QColor(255, 255, 255, 31), Qt::white, QColor(255, 255, 255, 138)};
    return {Qt::white, QColor(0xFFE5E7EB), QColor(0xFF111827), QColor(0xFF6B7280)};
}

// Style sheets take colours as text. alphaF() gives the alpha as a fraction from 0 to 1, so the
// dark line colour ends in about 0.12 and not in 31.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

/// The long image: the note on a card in its own light or dark palette.
class LongImageCard : public QFrame {
public:
    // Builds the card from top to bottom: title and date if wanted, the rendered note, then the
    // watermark row if wanted. The card's own colours come from the dark argument and not from the
    // application's palette, so a dark card can be made in a light application.
    LongImageCard(const QString& title, bool showTitle, bool showWatermark, bool dark,
                  KalmoMarkdownView::Params view, const QDateTime& now, QWidget* parent)
        : QFrame(parent) {
        setObjectName(QStringLiteral("export_long_image_card"));
        const CardColours c = cardColours(dark);
        // The palette hands the card's colours on to the markdown view, which is given the same
        // one below. The style sheet covers just the card's frame.
        QPalette pal = palette();
        pal.setColor(QPalette::Window, c.background);
        pal.setColor(QPalette::Base, c.background);
        pal.setColor(QPalette::WindowText, c.title);
        pal.setColor(QPalette::Text, c.title);
        setPalette(pal);
        setAutoFillBackground(false);
        // The selector names this object, so the border and the round corners apply to the card
        // alone. Without it the child widgets would take the rule over and draw borders of their
        // own.
        setStyleSheet(
            QStringLiteral(
                "#export_long_image_card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                .arg(css(c.background), css(c.line)));
        auto column = new QVBoxLayout(this);
        column->setContentsMargins(20, 22, 20, 22);
        column->setSpacing(0);
        const auto divider = [&] {
            auto line = new QFrame(this);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(c.line)));
            return line;
        };
        const QString stamp = MarkdownExportService::dateStamp(now);
        // The date and the divider under the title go with it: hiding the title hides them too.
        // The watermark row has a date of its own.
        if (showTitle) {
            auto titleLabel = new QLabel(title, this);
            titleLabel->setObjectName(QStringLiteral("export_card_title"));
            titleLabel->setWordWrap(true);
            // By default a QLabel guesses whether its text is rich text. Plain text shows a title
            // that looks like HTML just as it was written.
            titleLabel->setTextFormat(Qt::PlainText);
            QFont f = titleLabel->font();
            f.setPixelSize(20);
            f.setBold(true);
            titleLabel->setFont(f);
            titleLabel->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; border: none;").arg(css(c.title)));
            column->addWidget(titleLabel);
            column->addSpacing(4);
            auto date = new QLabel(stamp, this);
            QFont df = date->font();
            df.setPixelSize(12);
            date->setFont(df);
            date->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; border: none;").arg(css(c.muted)));
            column->addWidget(date);
            column->addSpacing(12);
            column->addWidget(divider());
            column->addSpacing(14);
        }
        // A note that is empty or only white space is replaced by a single space, so the view is
        // never handed empty content.
        if (view.content.trimmed().isEmpty()) view.content = QStringLiteral(" ");
        m_view = new KalmoMarkdownView(std::move(view), this);
        m_view->setPalette(pal);
        column->addWidget(m_view);
        if (showWatermark) {
            column->addSpacing(20);
            column->addWidget(divider());
            column->addSpacing(10);
            auto row = new QHBoxLayout();
            row->setSpacing(6);
            auto sparkle = new QLabel(this);
            sparkle->setPixmap(MaterialIcon::pixmap(QStringLiteral("auto_awesome"), QColor(0xFF6366F1), 14,
                                                    devicePixelRatioF()));
            sparkle->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
            row->addWidget(sparkle);
            auto brand = new QLabel(QStringLiteral("KalmoVessa · 岚栖"), this);
            QFont bf = brand->font();
            bf.setPixelSize(12);
            bf.setWeight(QFont::DemiBold);
            brand->setFont(bf);
            brand->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; border: none;").arg(css(c.muted)));
            row->addWidget(brand);
            // The stretch keeps the brand at the left and pushes the date to the right edge.
            row->addStretch(1);
            auto date = new QLabel(stamp, this);
            QFont df = date->font();
            df.setPixelSize(11);
            date->setFont(df);
            date->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; border: none;").arg(css(c.muted)));
            row->addWidget(date);
            column->addLayout(row);
        }
    }

private:
    KalmoMarkdownView* m_view = nullptr;
};

// One finished export: the bytes, a file name that has been through sanitizeFileName() with its
// extension, and the MIME type. Sharing uses all three; saving needs only the bytes and the name.
struct ExportPayload {
    QByteArray bytes;
    QString fileName;
    QString mimeType;
};

// State flows one way here: a control writes its choice to a field and calls refresh(), which then
// sets the controls and the preview from the fields. A new option should follow the same path, or
// the preview and the exported file drift apart.
class MarkdownExportDialog : public QDialog {
public:
    MarkdownExportDialog(ProviderContainer& container, QString markdown, QString fileName, QWidget* parent)
        : QDialog(parent), m_container(container), m_markdown(std::move(markdown)) {
        setObjectName(QStringLiteral("markdown_export_dialog"));
        // The strings are read once, so the dialog keeps its language for as long as it is open.
        m_strings = container.read(stringsProvider).value();
        m_title = cleanTitle(fileName);
        setWindowTitle(m_strings.exportDialogTitle());

        const QWidget* window = parent ? parent->window() : nullptr;
        // Sizes follow the parent's window, or 1024 by 768 without a parent. That gives a width of
        // min(560, 962) = 560 and a preview of at most 345 (768 times 0.45, cut to a whole
        // number), while a window 500 wide gives 470. The preview's limit stays between 140 and
        // 360; as 140 is also its minimum height, the maximum never falls below the minimum.
        const QSize windowSize = window ? window->size() : QSize(1024, 768);
        const int width = std::min(560, int(windowSize.width() * 0.94));
        m_previewMax = std::max(140, std::min(int(windowSize.height() * 0.45), 360));

        // The chosen format and card theme stand out from the other choices.
        setStyleSheet(
            QStringLiteral("QPushButton[kvChoice=\"true\"]{padding:4px 10px;border-radius:8px;}"
                           "QPushButton[kvChoice=\"true\"]:checked{background-color:palette(highlight);"
                           "color:palette(highlighted-text);}"));
        auto root = new QVBoxLayout(this);
        root->setContentsMargins(16, 16, 16, 16);
        root->setSpacing(12);
        auto content = new QWidget(this);
        // The root's margins of 16 on both sides are taken off, so 560 leaves 528. In a very
        // narrow window the content stops shrinking at 200.
        content->setFixedWidth(width - 32 > 200 ? width - 32 : 200);
        root->addWidget(content);
        auto column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        // Title row.
        auto titleRow = new QHBoxLayout();
        auto icon = new QLabel(content);
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("share"), palette().color(QPalette::WindowText),
                                             22, devicePixelRatioF()));
        titleRow->addWidget(icon);
        auto titles = new QVBoxLayout();
        titles->setSpacing(2);
        auto heading = new QLabel(m_strings.exportDialogTitle(), content);
        setScaledFont(heading, TextScale::kBodyPx * 1.2, QFont::Bold);
        titles->addWidget(heading);
        auto subtitle = new QLabel(content);
        subtitle->setObjectName(QStringLiteral("export_dialog_note_title"));
        // The title is cut at width - 120, which is 440 pixels for a width of 560, to leave room
        // for the icon and the close button. The tooltip keeps it whole.
        subtitle->setText(subtitle->fontMetrics().elidedText(m_title, Qt::ElideRight, width - 120));
        subtitle->setToolTip(m_title);
        titles->addWidget(subtitle);
        titleRow->addLayout(titles, 1);
        auto close = new QPushButton(content);
        close->setObjectName(QStringLiteral("export_close"));
        close->setIcon(
            MaterialIcon::icon(QStringLiteral("close"), palette().color(QPalette::WindowText), 20));
        close->setFlat(true);
        close->setAccessibleName(m_strings.close());
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        titleRow->addWidget(close);
        column->addLayout(titleRow);

        // Format chips.
        // The chips and the options wrap onto more rows where the dialog is narrow, so that every
        // label keeps all its letters.
        auto chipsRow = new QWidget(content);
        auto chips = new FlowLayout(chipsRow, 6, 6);
        chips->setRowsLeftAligned(true);
        m_formats = new QButtonGroup(this);
        const std::pair<MarkdownExportFormat, QString> formats[] = {
            {MarkdownExportFormat::image, m_strings.exportFormatImage()},
            {MarkdownExportFormat::pdf, m_strings.exportFormatPdf()},
            {MarkdownExportFormat::markdown, m_strings.exportFormatMarkdown()},
            {MarkdownExportFormat::html, m_strings.exportFormatHtml()},
            {MarkdownExportFormat::plainText, m_strings.exportFormatPlainText()}};
        for (const auto& [format, label] : formats) {
            auto chip = new QPushButton(label, content);
            chip->setObjectName(QStringLiteral("export_format_") + markdownExportFormatName(format));
            chip->setCheckable(true);
            chip->setProperty("kvChoice", true);
            // One format of five: radio buttons to a reader, the chosen one checked.
            setAccessibleRole(chip, int(QAccessible::RadioButton));
            chip->setChecked(format == m_format);
            // The enum value serves as the button's id, and the idClicked handler casts it back to
            // the format. The two casts must stay in step.
            m_formats->addButton(chip, int(format));
            chips->addWidget(chip);
        }
        makeSingleChoice(m_formats->buttons());
        connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) {
            m_format = MarkdownExportFormat(id);
            refresh();
        });
        column->addWidget(chipsRow);

        // Options.
        m_options = new QWidget(content);
        auto options = new FlowLayout(m_options, 6, 6);
        options->setRowsLeftAligned(true);
        options->setContentsMargins(0, 0, 0, 0);
        m_light = new QPushButton(m_strings.exportThemeLight(), m_options);
        m_light->setObjectName(QStringLiteral("export_theme_light"));
        m_dark = new QPushButton(m_strings.exportThemeDark(), m_options);
        m_dark->setObjectName(QStringLiteral("export_theme_dark"));
        for (QPushButton* b : {m_light, m_dark}) {
            b->setCheckable(true);
            b->setProperty("kvChoice", true);
            setAccessibleRole(b, int(QAccessible::RadioButton));
            options->addWidget(b);
        }
        makeSingleChoice(QList<QAbstractButton*>{m_light, m_dark});
        // The signal is clicked and not toggled because refresh() calls setChecked() on both
        // buttons, which with toggled would start refresh() again from within itself. refresh()
        // also puts the check mark back if pressing the chosen button has cleared it.
        connect(m_light, &QPushButton::clicked, this, [this] {
            m_darkCard = false;
            refresh();
        });
        connect(m_dark, &QPushButton::clicked, this, [this] {
            m_darkCard = true;
            refresh();
        });
        m_titleToggle = new QCheckBox(m_strings.exportShowTitle(), m_options);
        m_titleToggle->setObjectName(QStringLiteral("export_toggle_title"));
        // Both toggles are checked before their signals are connected. The other way round,
        // setChecked(true) would call refresh() while m_preview is still null.
        m_titleToggle->setChecked(true);
        m_watermarkToggle = new QCheckBox(m_strings.exportShowWatermark(), m_options);
        m_watermarkToggle->setObjectName(QStringLiteral("export_toggle_watermark"));
        m_watermarkToggle->setChecked(true);
        connect(m_titleToggle, &QCheckBox::toggled, this, [this](bool on) {
            m_showTitle = on;
            refresh();
        });
        connect(m_watermarkToggle, &QCheckBox::toggled, this, [this](bool on) {
            m_showWatermark = on;
            refresh();
        });
        options->addWidget(m_titleToggle);
        options->addWidget(m_watermarkToggle);
        column->addWidget(m_options);

        // Preview.
        m_preview = new QScrollArea(content);
        m_preview->setObjectName(QStringLiteral("export_preview"));
        // The content is fitted to the width of the preview, and the card wraps its text to that
        // width. The captured picture therefore has the line breaks seen here.
        m_preview->setWidgetResizable(true);
        m_preview->setMinimumHeight(140);
        m_preview->setMaximumHeight(m_previewMax);
        m_preview->setFrameShape(QFrame::StyledPanel);
        // A stop of its own (the keys scroll it): a reader hears what it is.
        m_preview->setAccessibleName(m_strings.exportPreview());
        column->addWidget(m_preview);

        m_progress = new QProgressBar(content);
        m_progress->setObjectName(QStringLiteral("export_progress"));
        // A range from 0 to 0 turns the bar into an endless busy indicator; no progress value is
        // reported during an export.
        m_progress->setRange(0, 0);
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(3);
        m_progress->hide();
        column->addWidget(m_progress);

        auto actions = new QHBoxLayout();
        actions->addStretch(1);
        m_copy = new QPushButton(m_strings.exportCopy(), content);
        m_copy->setObjectName(QStringLiteral("export_action_copy"));
        m_save = new QPushButton(m_strings.exportSave(), content);
        m_save->setObjectName(QStringLiteral("export_action_save"));
        m_share = new QPushButton(m_strings.exportShare(), content);
        m_share->setObjectName(QStringLiteral("export_action_share"));
        m_share->setDefault(true);
        for (QPushButton* b : {m_copy, m_save, m_share})
            actions->addWidget(b);
        column->addLayout(actions);
        connect(m_copy, &QPushButton::clicked, this, [this] { handleCopy(); });
        // Both handlers are static and take the dialog as a QPointer. It is copied into the
        // coroutine and turns null if the dialog is deleted while the work goes on, where a plain
        // this would dangle.
        connect(m_save, &QPushButton::clicked, this, [this] { fireAndForget(handleSave(this)); });
        connect(m_share, &QPushButton::clicked, this, [this] { fireAndForget(handleShare(this)); });

        // The first preview is built last, because refresh() touches the options, the action
        // buttons, the progress bar and the preview area, which must exist by then.
        refresh();
    }

    // " Trip.MD " gives "Trip": white space is trimmed first, so the extension is found at the
    // end, whatever its case. A blank name becomes "Note".
    static QString cleanTitle(const QString& fileName) {
        QString t = fileName.trimmed();
        if (t.endsWith(QLatin1String(".md"), Qt::CaseInsensitive))
            t.chop(3);
        else if (t.isEmpty())
            t = QStringLiteral("Note");
        return t;
    }

private:
    std::optional<QString> vaultPath() const { return m_container.read(markdownProvider).state().vaultPath; }
    /// Dates on exports come from the container's clock.
    QDateTime now() const { return m_container.read(clockProvider).now(); }

    // The loader captures the service and the vault path but not the dialog, so it doesn't need
    // the dialog to be alive when it is called. It does need the service. The path is the one of
    // this moment; a later change of vault doesn't reach a loader already made.
    MarkdownExportService::AssetLoader assetLoader() const {
        MarkdownAssetSyncService* sync = &m_container.read(markdownAssetSyncServiceProvider);
        const std::optional<QString> vault = vaultPath();
        return [sync, vault](QString id) { return sync->ensureAssetAvailable(id, vault); };
    }

    /// The text output of the text formats (the page without inlined pictures for html).
    QString textOutput() const {
        switch (m_format) {
        case MarkdownExportFormat::markdown:
            return sharedMarkdown(m_markdown);
        case MarkdownExportFormat::html:
            return MarkdownExportService::toStandaloneHtml(m_darkCard, m_showTitle, m_showWatermark,
                                                           m_markdown, m_title, now());
        case MarkdownExportFormat::plainText:
            return MarkdownExportService::toPlainText(
                m_markdown, m_showTitle ? std::optional<QString>(m_title) : std::nullopt);
        // Image and PDF have no text form. refresh() shows the card for them and hides the copy
        // button, so handleCopy() isn't offered there.
        default:
            return {};
        }
    }

    // Brings the whole dialog in line with the fields. The preview's content is built anew and not
    // updated, so a scroll position or a selection in it is lost with each change.
    void refresh() {
        const bool textFormat = m_format == MarkdownExportFormat::markdown ||
                                m_format == MarkdownExportFormat::html ||
                                m_format == MarkdownExportFormat::plainText;
        // The options row belongs to image, html and pdf. For pdf only the title and watermark
        // toggles stay in it, as its card is always light. Copying is offered for the three
        // formats that are text.
        m_options->setVisible(m_format == MarkdownExportFormat::image ||
                              m_format == MarkdownExportFormat::html ||
                              m_format == MarkdownExportFormat::pdf);
        m_light->setVisible(m_format != MarkdownExportFormat::pdf);
        m_dark->setVisible(m_format != MarkdownExportFormat::pdf);
        m_light->setChecked(!m_darkCard);
        m_dark->setChecked(m_darkCard);
        m_copy->setVisible(textFormat);

        auto inner = new QWidget();
        auto layout = new QVBoxLayout(inner);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        // The old card is deleted along with the old content further down. The pointer is cleared
        // before that and stays null for the text formats, so it doesn't outlive its card.
        m_card = nullptr;
        if (textFormat) {
            auto text = new QPlainTextEdit(inner);
            text->setObjectName(QStringLiteral("export_text_preview"));
            text->setReadOnly(true);
            // setReadOnly() resets the interaction flags, so they are set after it. Keyboard
            // selection lets the text be marked and copied without a mouse.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->setPlainText(textOutput());
            // At the person's text size: the source in a fixed-width font a size smaller, as code is.
            const bool source = m_format != MarkdownExportFormat::plainText;
            if (source) text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            setScaledFont(text, source ? TextScale::kBodyPx - 1 : TextScale::kBodyPx);
            layout->addWidget(text, 1);
        } else {
            if (m_format == MarkdownExportFormat::pdf) {
                auto hintRow = new QHBoxLayout();
                auto seal = new QLabel(inner);
                seal->setPixmap(MaterialIcon::pixmap(QStringLiteral("verified_user"),
                                                     palette().color(QPalette::WindowText), 16,
                                                     devicePixelRatioF()));
                hintRow->addWidget(seal);
                auto hint = new QLabel(m_strings.exportPdfHint(), inner);
                hint->setObjectName(QStringLiteral("export_pdf_hint"));
                hint->setWordWrap(true);
                hintRow->addWidget(hint, 1);
                layout->addLayout(hintRow);
            }
            KalmoMarkdownView::Params params;
            params.content = m_markdown;
            params.selectable = true;
            params.vaultPath = vaultPath();
            // The loader holds copies of what it needs, and the view's callback holds a copy of
            // the loader, so nothing in it refers to this function's locals.
            const auto loader = assetLoader();
            params.assetLoader = [loader](const QString& id) { return loader(id); };
            params.container = &m_container;
            params.strings = m_strings;
            // The field itself isn't changed for pdf, so a dark choice is back when the user
            // returns to the image format.
            const bool dark = m_format == MarkdownExportFormat::pdf ? false : m_darkCard;
            m_card = new LongImageCard(m_title, m_showTitle, m_showWatermark, dark, std::move(params), now(),
                                       inner);
            layout->addWidget(m_card);
        }
        // A card shorter than the preview stays at the top, while a text preview has a stretch of
        // its own and fills the height.
        if (!textFormat) layout->addStretch(1);
        m_preview->setWidget(inner); // deletes the previous content
        // The format and the options can be changed while an export runs, so the actions and the
        // bar are set from m_busy again.
        updateBusy();
    }

    // Only the three actions are disabled while busy; the other controls, the close button among
    // them, stay usable.
    void updateBusy() {
        m_progress->setVisible(m_busy);
        for (QPushButton* b : {m_copy, m_save, m_share})
            b->setEnabled(!m_busy);
    }

    void setBusy(bool busy) {
        // The action pressed is disabled while busy and the keyboard moves on from it (into the
        // preview); once the work is done it comes back to that action, unless the person has
        // taken it elsewhere meanwhile.
        QWidget* focus = QApplication::focusWidget();
        // This has to come before updateBusy(): disabling a focused button takes the focus away
        // from it, and the pressed action could no longer be told.
        if (busy && (focus == m_copy || focus == m_save || focus == m_share)) m_pressed = focus;
        m_busy = busy;
        updateBusy();
        if (busy) {
            // The focus is read a second time, now that the button is disabled. If Share was
            // pressed and Qt moved the focus to the preview, m_pressed is Share and m_movedTo is
            // the preview.
            m_movedTo = QApplication::focusWidget();
            return;
        }
        // Both fields are emptied as they are read, so the next busy period doesn't start with old
        // values.
        const QPointer<QWidget> pressed = std::exchange(m_pressed, nullptr);
        const QPointer<QWidget> movedTo = std::exchange(m_movedTo, nullptr);
        // The focus goes back only if it is still where it went when the work began: someone who
        // has moved on to a format chip stays there. No focus both then and now counts as unmoved.
        // A focus that had gone to a widget outside this dialog isn't pulled back.
        if (pressed && pressed->isVisible() && pressed->isEnabled() && QApplication::focusWidget() == movedTo &&
            (!movedTo || isAncestorOf(movedTo)))
            pressed->setFocus(Qt::OtherFocusReason);
    }

    void handleCopy() {
        // The text is built again by the function that fills the text preview. The copy is done at
        // once, so no busy state is needed.
        QGuiApplication::clipboard()->setText(textOutput());
        Haptics::mediumImpact(this);
        showMessage(m_strings.exportCopied(), 2000);
    }

    /// The file of the current format; nothing when the card cannot be captured.
    static QCoro::Task<std::optional<ExportPayload>> generatePayload(QPointer<MarkdownExportDialog> self) {
        // The choices are copied before the first co_await. The controls stay usable during the
        // export, and without the copies a change midway could give the file another title or
        // theme than the one chosen when the action was pressed.
        const MarkdownExportFormat format = self->m_format;
        const QString title = self->m_title;
        const QString markdown = self->m_markdown;
        const QDateTime stampTime = self->now();
        const bool dark = self->m_darkCard, showTitle = self->m_showTitle,
                   showWatermark = self->m_showWatermark;
        // The lambda refers to title in the coroutine's frame, which lives on across a co_await.
        // It may therefore be called after a wait, as the html case does.
        const auto name = [&title](const char* ext) {
            return MarkdownExportService::sanitizeFileName(title, QString::fromLatin1(ext));
        };
        switch (format) {
        case MarkdownExportFormat::image: {
            // The card is captured at 2.5 times its size in the preview, so 500 wide gives 1250
            // pixels. The whole card is rendered, including what is scrolled out of sight.
            const std::optional<QByteArray> png = captureBoundaryToPngBytes(self->m_card, 2.5);
            if (!png) co_return std::nullopt;
            co_return ExportPayload{*png, name("png"), QStringLiteral("image/png")};
        }
        case MarkdownExportFormat::pdf: {
            // A capture that gives no value and one that throws end the same way: the PDF is built
            // with an empty picture, and the export goes on. The image format has nothing to fall
            // back on and gives no payload.
            std::optional<QByteArray> picture;
            try {
                picture = captureBoundaryToPngBytes(self->m_card, 2);
            } catch (...) {
                // Without the picture the document is built from its text alone.
                picture.reset();
            }
            auto build = MarkdownExportService::buildSelectablePdfBytes(
                self->m_container.read(pdfFontCacheProvider), picture, showTitle, showWatermark, markdown, title,
                stampTime);
            // An exception from the builder passes through here uncaught; the calling handler
            // catches it and shows the message.
            const MarkdownPdfResult pdf = co_await build;
            co_return ExportPayload{pdf.bytes, name("pdf"), QStringLiteral("application/pdf")};
        }
        case MarkdownExportFormat::markdown:
            co_return ExportPayload{sharedMarkdown(markdown).toUtf8(), name("md"), QStringLiteral("text/markdown")};
        case MarkdownExportFormat::html: {
            // Unlike the preview's text, the saved page carries its local pictures as data URIs.
            // They are put into the markdown first, and the page is then built from that result
            // with the theme and options copied above.
            auto inline_ = MarkdownExportService::inlineLocalAssetsAsDataUris(markdown, self->assetLoader());
            const QString inlined = co_await inline_;
            const QString page = MarkdownExportService::toStandaloneHtml(dark, showTitle, showWatermark,
                                                                         inlined, title, stampTime);
            co_return ExportPayload{page.toUtf8(), name("html"), QStringLiteral("text/html")};
        }
        case MarkdownExportFormat::plainText: {
            const QString text = MarkdownExportService::toPlainText(
                markdown, showTitle ? std::optional<QString>(title) : std::nullopt);
            co_return ExportPayload{text.toUtf8(), name("txt"), QStringLiteral("text/plain")};
        }
        }
        // Each case above returns, so this is reached only with a value outside the enum.
        co_return std::nullopt;
    }

    // Plain text is shared as text, while the other formats are built into a file first. m_busy is
    // set before the first wait, so a second press finds it and returns. Success shows no message
    // here; a failure is kept in error and reported after the try block.
    static QCoro::Task<> handleShare(QPointer<MarkdownExportDialog> self) {
        if (!self || self->m_busy) co_return;
        self->setBusy(true);
        // The copy doesn't depend on the dialog, which may be gone after a wait.
        const AppStrings strings = self->m_strings;
        ChannelMessenger* channels = self->m_container.read(defaultMessengerProvider).messenger();
        std::exception_ptr error;
        try {
            if (self->m_format == MarkdownExportFormat::plainText) {
                const QString subject = self->m_title;
                const QString text = self->textOutput();
                auto share = MarkdownExportService::sharePlainText(channels, subject, text);
                co_await share;
            } else {
                const QString subject = self->m_title;
                auto build = generatePayload(self);
                const std::optional<ExportPayload> payload = co_await build;
                // A missing payload is turned into an exception, so it reaches the user by the
                // same path as an error thrown while building or sharing.
                if (!payload) throw std::runtime_error(strings.exportShareBuildFailed().toStdString());
                auto share = MarkdownExportService::shareFileBytes(channels, self->m_container.read(shareFolderBaseProvider),
                                                                   payload->bytes, payload->fileName,
                                                                   payload->mimeType, subject);
                co_await share;
            }
        } catch (...) {
            error = std::current_exception();
        }
        // The dialog may have been deleted by now, which makes self null. Then there is no busy
        // state to end, and no message is shown.
        if (!self) co_return;
        if (error) showMessage(strings.exportShareFailed(exportFailureText(strings, error)));
        self->setBusy(false);
    }

    // Follows the same order as handleShare(): check, mark busy, build, deliver, report, end the
    // busy state. Here every format goes through generatePayload(), plain text included.
    static QCoro::Task<> handleSave(QPointer<MarkdownExportDialog> self) {
        if (!self || self->m_busy) co_return;
        self->setBusy(true);
        const AppStrings strings = self->m_strings;
        std::exception_ptr error;
        // Set only when the saver returned a location. That leaves three outcomes: an error is
        // shown, a saved name is announced, and with neither of them the user cancelled the save
        // dialog and nothing is said.
        std::optional<QString> savedName;
        try {
            auto build = generatePayload(self);
            const std::optional<ExportPayload> payload = co_await build;
            if (!payload) throw std::runtime_error(strings.exportRenderFailed().toStdString());
            auto save = MarkdownExportService::saveBytesToFile(self->m_container.read(exportFileSaverProvider),
                                                               payload->bytes, strings.exportDialogTitle(),
                                                               payload->fileName);
            const std::optional<QString> location = co_await save;
            // The person may have given the file another name in the save dialog.
            if (location) savedName = savedFileName(*location, payload->fileName);
        } catch (...) {
            error = std::current_exception();
        }
        // Without the dialog nothing is announced, even if the file was written.
        if (!self) co_return;
        if (error)
            showMessage(strings.exportFailed(exportFailureText(strings, error)));
        else if (savedName)
            showMessage(strings.exportSucceeded(*savedName));
        self->setBusy(false);
    }

    // Held by reference, so the container must outlive the dialog.
    ProviderContainer& m_container;
    AppStrings m_strings;
    QString m_markdown;
    QString m_title;
    int m_previewMax = 360;
    MarkdownExportFormat m_format = MarkdownExportFormat::image;
    bool m_darkCard = false;
    bool m_showTitle = true;
    bool m_showWatermark = true;
    bool m_busy = false;
    /// The action whose press made the dialog busy, and where the keyboard went from it.
    QPointer<QWidget> m_pressed;
    QPointer<QWidget> m_movedTo;

    QButtonGroup* m_formats = nullptr;
    QWidget* m_options = nullptr;
    QPushButton* m_light = nullptr;
    QPushButton* m_dark = nullptr;
    QCheckBox* m_titleToggle = nullptr;
    QCheckBox* m_watermarkToggle = nullptr;
    QScrollArea* m_preview = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_share = nullptr;
    // The card in the current preview, owned by the preview's content. It is null for the text
    // formats, and captureBoundaryToPngBytes() answers null with no value.
    QWidget* m_card = nullptr;
};

/// The question of the folder export: 0 cancel, 1 share, 2 save.
class ZipExportDialog : public QDialog {
public:
    // Each button ends the dialog through done() with its number, which the caller compares.
    // Escape and closing the window give 0 as well, since QDialog::reject() uses Rejected, which
    // is 0; a new choice must not take that number.
    ZipExportDialog(const AppStrings& strings, const QString& message, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("zip_export_dialog"));
        setWindowTitle(strings.folderExportTitle());
        auto root = new QVBoxLayout(this);
        root->setContentsMargins(24, 24, 24, 16);
        root->setSpacing(16);
        auto titleRow = new QHBoxLayout();
        auto icon = new QLabel(this);
        icon->setPixmap(MaterialIcon::pixmap(QStringLiteral("archive"), palette().color(QPalette::WindowText),
                                             24, devicePixelRatioF()));
        titleRow->addWidget(icon);
        auto title = new QLabel(strings.folderExportTitle(), this);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        titleRow->addWidget(title, 1);
        root->addLayout(titleRow);
        auto text = new QLabel(message, this);
        text->setObjectName(QStringLiteral("zip_export_message"));
        text->setWordWrap(true);
        // The message is built with the folder's and the file's names, so it is kept as plain text
        // and not searched for markup.
        text->setTextFormat(Qt::PlainText);
        text->setMinimumWidth(320);
        root->addWidget(text);
        auto actions = new QHBoxLayout();
        actions->addStretch(1);
        auto cancel = new QPushButton(strings.exportCancel(), this);
        cancel->setObjectName(QStringLiteral("zip_export_cancel_btn"));
        auto share = new QPushButton(strings.exportShare(), this);
        share->setObjectName(QStringLiteral("zip_export_share_btn"));
        auto save = new QPushButton(strings.exportSave(), this);
        save->setObjectName(QStringLiteral("zip_export_save_btn"));
        // Enter saves here, whereas in the note dialog the default button is Share.
        save->setDefault(true);
        actions->addWidget(cancel);
        actions->addWidget(share);
        actions->addWidget(save);
        root->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, [this] { done(0); });
        connect(share, &QPushButton::clicked, this, [this] { done(1); });
        connect(save, &QPushButton::clicked, this, [this] { done(2); });
    }
};

} // namespace

const Provider<ExportFileSaver> exportFileSaverProvider{
    "exportFileSaverProvider", [](Ref& ref) -> std::unique_ptr<ExportFileSaver> {
        // fileDialogFolder() supplies the function that the saver calls at each save to find its
        // starting folder.
        return std::make_unique<NativeExportFileSaver>(fileDialogFolder(ref));
    }};

QCoro::Task<> showMarkdownExportSheet(QWidget* parent, ProviderContainer& container, QString markdown,
                                      QString fileName) {
    // The dialog reports its exports itself, so its result isn't used.
    co_await showModalDialog(new MarkdownExportDialog(container, markdown, fileName, parent));
}

// Gathers the notes, builds the archive, asks whether to share or save it, and then does so. The
// archive comes before the question because the question states its note count and its size in
// bytes. The container is read again after the waits, so it must stay alive until the coroutine
// ends.
QCoro::Task<> exportMarkdownFolderAsZip(QWidget* context, ProviderContainer& container,
                                        std::optional<QString> folderRelativePath,
                                        std::optional<QString> folderDisplayName) {
    // Turns null if the screen is deleted during a wait. With a null context the archive is still
    // built, but the coroutine ends before the question.
    QPointer<QWidget> screen(context);
    const AppStrings strings = container.read(stringsProvider).value();
    MarkdownNotifier* notes = &container.read(markdownProvider);
    MarkdownAssetSyncService* sync = &container.read(markdownAssetSyncServiceProvider);
    ChannelMessenger* channels = container.read(defaultMessengerProvider).messenger();
    // A copy, so the list of notes and the vault path stay those of the moment the export began.
    const MarkdownState state = notes->state();
    const std::optional<QString> vault = state.vaultPath;
    // Evaluated anew for each message, since the screen may have been hidden or deleted during a
    // wait; the message is then skipped.
    const auto shown = [&screen] { return screen && screen->isVisible(); };

    QList<FolderArchiveNote> list;
    for (const NoteFile& file : state.files) {
        FolderArchiveNote n{file.path, file.relativePath, std::nullopt};
        // The open note, found by its path, carries the text the notifier holds for it. The other
        // notes carry none.
        if (state.activeFile && state.activeFile->path == file.path) n.openText = notes->activeContent();
        list << n;
    }
    std::optional<FolderArchive> archive;
    std::exception_ptr error;
    try {
        // The two callbacks hold plain pointers to the notifier and the sync service, so both must
        // stay alive until the archive is built. The vault path is captured as a copy.
        auto build = MarkdownExportService::buildFolderArchive(
            list, folderRelativePath, folderDisplayName, strings.isZh(),
            [notes](QString path) { return notes->readNoteContent(path); },
            [sync, vault](QString id) { return sync->ensureAssetAvailable(id, vault); },
            container.read(clockProvider).now());
        archive = co_await build;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (shown()) showMessage(strings.exportFailed(exportFailureText(strings, error)));
        co_return;
    }
    // No archive and no error means there was nothing to export; that gets a notice of its own and
    // not the failure text.
    if (!archive) {
        if (shown()) showMessage(strings.folderExportNothing());
        co_return;
    }
    // The question needs a screen that still exists, not one that is visible, because its window
    // becomes the dialog's parent.
    if (!screen) co_return;
    const QString message = MarkdownExportService::folderExportQuestion(
        strings.isZh(), archive->displayName, archive->noteCount, archive->fileName, archive->bytes.size());
    const int choice = co_await showModalDialog(new ZipExportDialog(strings, message, screen->window()));
    // Cancel is 0, and a result other than share or save ends here too; the archive is then
    // dropped without a message.
    if (choice != 1 && choice != 2) co_return;
    try {
        if (choice == 2) {
            auto save = MarkdownExportService::saveBytesToFile(container.read(exportFileSaverProvider),
                                                               archive->bytes, strings.folderExportTitle(),
                                                               archive->fileName);
            const std::optional<QString> location = co_await save;
            // No location means the save dialog was cancelled, and nothing is said.
            if (location && shown()) showMessage(strings.exportSucceeded(savedFileName(*location, archive->fileName)));
        } else {
            auto share = MarkdownExportService::shareFileBytes(channels, container.read(shareFolderBaseProvider),
                                                               archive->bytes, archive->fileName,
                                                               QStringLiteral("application/zip"), archive->displayName);
            co_await share;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Serves both saving and sharing. A share that succeeds shows no message here.
    if (error && shown()) showMessage(strings.exportFailed(exportFailureText(strings, error)));
}

} // namespace kv
