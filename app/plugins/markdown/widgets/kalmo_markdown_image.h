#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QGraphicsView;
class QNetworkAccessManager;
class QToolButton;
class QVBoxLayout;

namespace kv {

class ProviderContainer;

/// A function from an asset id to the asset's bytes, or nothing.
using MarkdownAssetLoader = std::function<QCoro::Task<std::optional<QByteArray>>(const QString&)>;

/// The size of a picture's frame: the picture scaled to fit (never cropped, never enlarged) inside
/// the supplied width (else 680) and height (else 460, or 340 when the screen is narrower than 600),
/// and inside the width available.
QSize markdownImageFrameSize(QSize picture, int availableWidth, std::optional<int> screenWidth,
                             std::optional<int> suppliedWidth = std::nullopt,
                             std::optional<int> suppliedHeight = std::nullopt);

/// The bytes of a web picture (http or https), fetched through `client` with a time limit; empty
/// when it cannot be loaded (network error, a status other than 2xx, time-out).
QCoro::Task<QByteArray> fetchMarkdownWebImage(QNetworkAccessManager& client, QString url);
/// The same through the container's web-picture client (`markdownWebImageClientProvider`); empty
/// without a container.
QCoro::Task<QByteArray> fetchMarkdownWebImage(ProviderContainer* container, QString url);
/// The picture the bytes hold, decoded on a worker; a null image when they hold none.
QCoro::Task<QImage> decodeMarkdownImage(QByteArray bytes);

/// A shown picture: a rounded frame with a thin border and a soft shadow, the picture fitted inside,
/// an "expand" badge at the bottom right and a zoom-in pointer. A click opens the full-screen viewer.
/// The block editor's image block uses it too.
class MarkdownImageFrame : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownImageFrame(QImage image, QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }
    /// Limits from the markdown (an image's width and height attributes), when any.
    void setSuppliedSize(std::optional<int> width, std::optional<int> height);
    QSize frameSize(int availableWidth) const;
    /// The width that decides the narrow height limit (below 600); none: the screen's width.
    void setNarrowingWidth(std::optional<int> width);
    /// Where the picture's card stands inside the widget.
    QRect frameRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kShadow = 6;
    QImage m_image;
    std::optional<int> m_narrowingWidth;
    std::optional<int> m_suppliedWidth;
    std::optional<int> m_suppliedHeight;
};

/// The full-screen picture viewer: a frameless dialog over a black backdrop at 88 %, the picture
/// fitted to the window in a pan-and-zoom area (wheel zooms, drag pans), a round close button at the
/// top right; the close button, Escape or a click on the backdrop closes it.
class MarkdownImageViewer : public QDialog {
    Q_OBJECT
public:
    MarkdownImageViewer(QImage image, const QString& closeLabel, QWidget* parent = nullptr);
    /// Opens a viewer over `anchor`'s window (non-modal for the caller, deleted when closed).
    static MarkdownImageViewer* open(const QImage& image, QWidget* anchor, const QString& closeLabel);
    QGraphicsView* view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();
    QGraphicsView* m_view;
    QToolButton* m_close;
    QSize m_imageSize;
    bool m_userZoomed = false;
};

/// The tile shown for a picture that cannot be shown: a rounded, bordered box with a broken-image
/// icon and the label on one line, cut with an ellipsis.
class MarkdownBrokenImageTile : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownBrokenImageTile(const QString& label, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
};

/// One picture of the markdown view. It finds the asset id of its target and loads the bytes
/// (through the loader, else the container's media service), decodes "data:image/" targets, fetches http and
/// https pictures, and shows a placeholder with a spinner while loading, then the framed picture
/// with its caption, or the broken-image tile.
class KalmoMarkdownImage : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString target;
        QString alt;
        std::optional<QString> vaultPath;
        MarkdownAssetLoader assetLoader;
        std::optional<int> width;
        std::optional<int> height;
        QString closeLabel; ///< the viewer's close button's accessible name
        /// Off: an http or https target shows the tile (alternative text, else the address) and
        /// is never requested.
        bool remotePictures = true;
        /// Whose media service (without a loader) and web-picture client load the picture; none:
        /// only the loader and data addresses can show one.
        ProviderContainer* container = nullptr;
    };
    enum class State { loading, picture, broken };

    /// How long a web picture may take.
    static constexpr int kNetworkTimeoutMs = 15000;
    static constexpr int kPlaceholderHeight = 120;

    explicit KalmoMarkdownImage(Params params, QWidget* parent = nullptr);
    ~KalmoMarkdownImage() override;
    /// Restarts the load only when the target or the notes root changed.
    void setParams(Params params);

    State state() const { return m_state; }
    /// The tile's label while broken; empty otherwise.
    QString brokenLabel() const;
    /// The caption shown under the picture; empty when none.
    QString caption() const;
    MarkdownImageFrame* frame() const { return m_frame; }

signals:
    /// The picture, the tile or the placeholder replaced what was shown.
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void startLoad();
    void showPlaceholder();
    void showPicture(const QImage& image);
    void showBroken(const QString& label);
    void clearContent();
    /// The tile's label when a load gave nothing: the trimmed alternative text, else `fallback`.
    QString labelOr(const QString& fallback) const;
    static QCoro::Task<> loadAsset(QPointer<KalmoMarkdownImage> self, QString assetId, quint64 generation);
    static QCoro::Task<> loadNetwork(QPointer<KalmoMarkdownImage> self, QString url, quint64 generation);
    static QCoro::Task<> decodeAndShow(QPointer<KalmoMarkdownImage> self, QByteArray bytes, QString failLabel,
                                       quint64 generation);

    Params m_params;
    State m_state = State::loading;
    quint64 m_generation = 0;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    MarkdownImageFrame* m_frame = nullptr;
    QLabel* m_caption = nullptr;
    QString m_brokenLabel;
};

} // namespace kv
