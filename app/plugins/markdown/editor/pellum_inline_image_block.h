#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QTimer;
class QToolButton;

namespace kv {

class ProviderContainer;

class MarkdownImageFrame;

/// The picture of an image block inside the block editor. It reads a stored asset through the
/// editor's asset loader (once per target), decodes "data:image/" targets and fetches web pictures;
/// shows a 140-high placeholder with a spinner while an asset loads, then the framed picture with a
/// pill of edit-caption and delete buttons (on hover, always in a narrow window), the expand badge
/// that opens the full-screen viewer, and the caption that opens the caption dialog; or, when
/// nothing can be shown, a tile with the target or asset id and a delete button.
class PellumInlineImageBlock : public QWidget {
    Q_OBJECT
public:
    using AssetLoader = std::function<QCoro::Task<std::optional<QByteArray>>(const QString&)>;
    struct Params {
        QString blockId;
        QString imageUrl;
        QString imageAlt;
        bool isDark = false;
        bool isZh = false;
        std::optional<QString> vaultPath;
        AssetLoader assetLoader;
        std::function<void()> onEditCaption;
        std::function<void()> onDelete;
        /// The window's width, which decides the narrow layout (below 600); none: 800.
        std::optional<int> windowWidth;
        /// The picture this target showed before (rows come and go while the list scrolls).
        std::optional<QImage> shownBefore;
        /// Whose web-picture client fetches http and https pictures; none: they show the tile.
        ProviderContainer* container = nullptr;
    };
    enum class State { loading, picture, fallback };

    static constexpr int kPlaceholderHeight = 140;
    static constexpr int kNarrowWidth = 600;

    explicit PellumInlineImageBlock(Params params, QWidget* parent = nullptr);
    ~PellumInlineImageBlock() override;
    /// Takes new parameters; the load restarts only when the target or the notes root changed.
    void setParams(Params params);
    const Params& params() const { return m_params; }

    State state() const { return m_state; }
    /// The fallback tile's text while it is shown; empty otherwise.
    QString fallbackText() const { return m_state == State::fallback ? m_fallbackText : QString(); }
    bool isHovered() const { return m_hovered; }
    bool isNarrow() const { return m_params.windowWidth.value_or(800) < kNarrowWidth; }
    MarkdownImageFrame* frame() const { return m_frame; }
    /// The caption under the picture, when it is shown.
    QLabel* captionLabel() const { return m_caption; }
    /// The edit-caption and delete pill over the picture, when there is a picture.
    QWidget* pill() const { return m_pill; }

    /// Whether a caption is worth showing: not empty, not only digits, not a camera or screenshot
    /// file name, not a word that only says "image".
    static bool shouldShowCaption(const QString& caption);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    /// What is shown changed size (a picture arrived, the tile replaced the placeholder).
    void heightChanged();
    /// A picture was decoded for the current target.
    void pictureShown(const QImage& image);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initLoader();
    void buildFallbackTile(const QString& text);
    void buildFramedImage(const QImage& image);
    void openLightbox(const QImage& image);
    void showLoading(bool spinner);
    void clearContent();
    void layoutContent();
    void syncPill();
    void syncCaption();
    static QCoro::Task<> loadAsset(QPointer<PellumInlineImageBlock> self, QString assetId,
                                   quint64 generation);
    static QCoro::Task<> loadNetwork(QPointer<PellumInlineImageBlock> self, QString url, quint64 generation);
    static QCoro::Task<> decodeAndShow(QPointer<PellumInlineImageBlock> self, QByteArray bytes,
                                       QString failText, quint64 generation);

    Params m_params;
    State m_state = State::loading;
    std::optional<QString> m_assetId;
    quint64 m_generation = 0;
    bool m_hovered = false;
    bool m_spinner = false;
    int m_angle = 0;
    QTimer* m_spin = nullptr;
    QString m_fallbackText;
    MarkdownImageFrame* m_frame = nullptr;
    QWidget* m_pill = nullptr;
    QToolButton* m_editButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_tile = nullptr;
};

} // namespace kv
