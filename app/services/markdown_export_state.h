#pragma once

#include "platform/provider_container.h"
#include "services/markdown_export_service.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace kv {

/// The CJK font of the PDF export, one per container: where it is looked for, the font found
/// (kept for the next export) and its family once added to the application's fonts (removed
/// again with the cache).
class PdfFontCache {
public:
    PdfFontCache() : PdfFontCache(PdfFontSources::defaults()) {}
    explicit PdfFontCache(PdfFontSources sources) : m_sources(std::move(sources)) {}
    ~PdfFontCache();
    PdfFontCache(const PdfFontCache&) = delete;
    PdfFontCache& operator=(const PdfFontCache&) = delete;

    const PdfFontSources& sources() const { return m_sources; }
    void setSources(PdfFontSources sources) { m_sources = std::move(sources); }
    /// The font found by an earlier search, if any.
    const std::optional<QByteArray>& bytes() const { return m_bytes; }
    void remember(QByteArray bytes) { m_bytes = std::move(bytes); }
    /// The family of `bytes` among the application's fonts, added on first use (the font added
    /// before for other bytes goes); empty when Qt cannot read the font.
    QString familyOf(const QByteArray& bytes);
    /// False once the cache is gone (a search still downloading then stores nothing).
    std::shared_ptr<const bool> alive() const { return m_alive; }

private:
    PdfFontSources m_sources;
    std::optional<QByteArray> m_bytes;
    QByteArray m_addedBytes;
    QString m_family;
    int m_fontId = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const Provider<PdfFontCache> pdfFontCacheProvider{
    "pdfFontCacheProvider", [](Ref&) { return std::make_unique<PdfFontCache>(); }};

/// Where the private share folder "kalmo_share" is made: under `path`, or where it is none, in
/// the per-user runtime folder (the temporary folder where there is none). Tests set their own.
struct ShareFolderBase {
    std::optional<QString> path;
};

inline const Provider<ShareFolderBase> shareFolderBaseProvider{
    "shareFolderBaseProvider", [](Ref&) { return std::make_unique<ShareFolderBase>(); }};

} // namespace kv
