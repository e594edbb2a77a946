// The PDF text reader in a module of its own, loaded on the first PDF attachment: the PDF library
// and the many libraries it needs are not loaded while the program starts.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <poppler-qt6.h>

/// The text of every page of `pdf`, pages joined by a line feed. Answers 0, or 1 when the
/// document cannot be opened and 2 when it is locked.
extern "C" __attribute__((visibility("default"))) int kv_pdf_text(const QByteArray* pdf, QString* text) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(*pdf);
    if (!document) return 1;
    if (document->isLocked()) return 2;
    QStringList pages;
    const int count = document->numPages();
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (page) pages << page->text(QRectF());
    }
    *text = pages.join(u'\n');
    return 0;
}
