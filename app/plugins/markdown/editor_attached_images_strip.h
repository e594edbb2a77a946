#pragma once

#include "plugins/markdown/widgets/kalmo_markdown_image.h"

#include <QFrame>
#include <QImage>
#include <QStringList>

class QHBoxLayout;
class QLabel;

namespace kv {

/// One 44 × 44 thumbnail of a note picture: a progress ring while its bytes load, the picture
/// cropped to cover the square once they arrive, an image icon when none came. A click on the
/// picture opens the full-screen viewer. It loads once per asset id.
class EditorImageThumb : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, picture, failed };
    static constexpr int kSize = 44;
    static constexpr int kRadius = 7;

    EditorImageThumb(QString imageAssetId, bool isDark, MarkdownAssetLoader loadBytes,
                     QWidget* parent = nullptr);
    ~EditorImageThumb() override;

    /// New inputs: the bytes load again only when the id changed (a new loader alone does not).
    void setInputs(const QString& imageAssetId, bool isDark, MarkdownAssetLoader loadBytes);
    /// The viewer's close button's accessible name.
    void setCloseLabel(const QString& label) { m_closeLabel = label; }
    const QString& imageAssetId() const { return m_id; }
    State state() const { return m_state; }
    /// Loads started so far (one per id).
    int loadCount() const { return m_loads; }
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startLoad();
    void openPreview();
    static QCoro::Task<> load(QPointer<EditorImageThumb> self, MarkdownAssetLoader loader, QString id,
                              quint64 generation);

    QString m_id;
    QString m_closeLabel;
    bool m_dark = false;
    MarkdownAssetLoader m_loader;
    State m_state = State::loading;
    QImage m_image;
    quint64 m_generation = 0;
    int m_loads = 0;
    int m_spin = 0;
    class QTimer* m_spinTimer = nullptr;
};

/// The strip under the source text listing the pictures the note links to: an icon, "n 张图片" /
/// "n image(s)" and a row of thumbnails that scrolls sideways.
class EditorAttachedImagesStrip : public QFrame {
    Q_OBJECT
public:
    EditorAttachedImagesStrip(QWidget* parent = nullptr);
    /// Shows `assetIds`; thumbnails whose id stays keep their picture.
    void setParams(const QStringList& assetIds, bool isDark, bool isZh, MarkdownAssetLoader loadBytes);
    const QStringList& assetIds() const { return m_ids; }
    QList<EditorImageThumb*> thumbs() const { return m_thumbs; }
    QString labelText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QStringList m_ids;
    bool m_dark = false;
    QLabel* m_icon;
    QLabel* m_label;
    QHBoxLayout* m_row;
    QList<EditorImageThumb*> m_thumbs;
};

} // namespace kv
