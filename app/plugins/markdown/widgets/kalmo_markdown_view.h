#pragma once

#include "core/app_strings.h"
#include "kalmo_markdown_image.h"
#include "plugins/markdown/core/markdown_view_document.h"

#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace kv {

/// One text piece of the markdown view: a read-only browser over a rendered document, as tall as
/// its content (it never scrolls), which draws the check boxes, reports their clicks and copies
/// clicked links instead of opening them.
class MarkdownTextSegment : public QTextBrowser {
    Q_OBJECT
public:
    MarkdownTextSegment(std::unique_ptr<QTextDocument> document, std::vector<MarkdownViewCheckBox> checkBoxes,
                        bool selectable, QWidget* parent = nullptr);
    ~MarkdownTextSegment() override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// Where check box `i` of this segment is drawn, in viewport coordinates.
    QRect checkBoxRect(int i) const;
    const std::vector<MarkdownViewCheckBox>& checkBoxes() const { return m_checkBoxes; }
    /// The rendered document (shown once the segment is first measured or sized).
    QTextDocument* renderedDocument() const;
    /// Whether a click on a box is reported (the pointer then shows a hand over it).
    void setCheckBoxesActive(bool active) { m_boxesActive = active; }

signals:
    void checkBoxClicked(int index, bool checked);
    void linkClicked(const QString& anchor);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int checkBoxAt(const QPoint& viewportPos) const;
    void ensureDocument(int width) const;
    std::unique_ptr<QTextDocument> m_document;
    std::vector<MarkdownViewCheckBox> m_checkBoxes;
    int m_pressedBox = -1;
    bool m_boxesActive = false;
    bool m_hoveringBox = false;
    bool m_attached = false;
};

/// The bar of a note's header: kind and tag chips in a wrapping row, then the other properties as
/// "key: value" texts in a second wrapping row.
class MarkdownFrontmatterPropertyBar : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownFrontmatterPropertyBar(const FrontmatterProperties& properties,
                                            QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

/// The read-only markdown renderer every screen shares: a note's header as a bar of chips and
/// properties, the body rendered from md4c's parse, check boxes numbered in the body's order,
/// links copied on a click, note pictures loaded through the asset scheme. It sizes itself to its
/// content and does not scroll.
class KalmoMarkdownView : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString content;
        bool selectable = true;
        std::optional<QString> vaultPath;
        MarkdownAssetLoader assetLoader;
        /// (check-box index, new checked state); without it the boxes do not react.
        std::function<void(int, bool)> onToggleTodo;
        /// The language of the few texts the view has of its own (accessible names).
        AppStrings strings;
    };

    explicit KalmoMarkdownView(Params params, QWidget* parent = nullptr);
    ~KalmoMarkdownView() override;
    /// New inputs rebuild the view (pictures whose target stays keep their load).
    void setParams(Params params);
    const Params& params() const { return m_params; }

    /// The task items the view draws, with their places in `content`, in the view's numbering.
    const QList<MarkdownTaskItem>& taskItems() const { return m_taskItems; }
    /// The copied-link message shown for `target` (the same in both languages).
    static QString linkCopiedMessage(const QString& target);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void onLink(const QString& anchor);

    Params m_params;
    QVBoxLayout* m_layout;
    QList<MarkdownTaskItem> m_taskItems;
    QStringList m_linkTargets;
    QList<KalmoMarkdownImage*> m_images;
    bool m_rebuilding = false;
};

} // namespace kv
