/*
 * Turns files chosen in a picker dialog into decoded text that can become notes. Picked files are
 * filtered by extension; an accepted one supplies the bytes the picker read or, failing that,
 * those at its local address, and both go through the same decoder, which settles encoding and
 * line ends. Nothing is kept between calls except the constant extension list.
 */
#include "markdown_import_service.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kv {

namespace {

/// The bytes of a local file, or none.
std::optional<QByteArray> readLocal(const QUrl& address) {
    if (address.scheme() != QLatin1String("file")) return std::nullopt;
    const QString path = address.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // After a failed read, `bytes` may hold only the first part of the file, which must not pass
    // for the whole.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// Needs at least the two bytes of the mark, which the caller has checked. The division drops an
// odd last byte: 7 bytes give (7 - 2) / 2 = 2 units. Units are put together byte by byte, so the
// host's byte order plays no part.
QString utf16(const QByteArray& bytes, bool littleEndian) {
    const qsizetype units = (bytes.size() - 2) / 2;
    QString out(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
    for (qsizetype i = 0; i < units; ++i) {
        const uchar a = p[2 * i];
        const uchar b = p[2 * i + 1];
        out[i] = QChar(littleEndian ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
    }
    return out;
}

} // namespace

const QStringList& MarkdownImportService::acceptedExtensions() {
    static const QStringList list{QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt")};
    return list;
}

QString MarkdownImportService::decodeTextBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return QString();
    QString text;
    const auto at = [&](qsizetype i) { return static_cast<uchar>(bytes.at(i)); };
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    } else if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        text = utf16(bytes, true);
    } else if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        text = utf16(bytes, false);
    } else {
        // Lenient: every malformed sequence becomes U+FFFD.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
    }
    // The pairs must go first: replacing lone CRs before them would turn each CR LF into two line
    // feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QCoro::Task<MarkdownPickResult> MarkdownImportService::pickMarkdownOrTextFiles(MarkdownFilePicker& picker,
                                                                               QString dialogTitle) {
    auto pick = picker.pickFiles(dialogTitle, acceptedExtensions());
    const QList<MarkdownFilePicker::PickedFile> picked = co_await pick;
    MarkdownPickResult result;
    if (picked.isEmpty()) {
        result.cancelled = true;
        co_return result;
    }
    for (const MarkdownFilePicker::PickedFile& file : picked) {
        // Only the part after the last dot counts: "a.b.MD" gives "md". A name without a dot gives
        // an empty extension, which is counted as skipped.
        const qsizetype dot = file.name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? QString() : file.name.mid(dot + 1).toLower();
        if (!acceptedExtensions().contains(ext)) {
            ++result.skippedCount;
            continue;
        }
        std::optional<QByteArray> bytes = file.bytes;
        if (!bytes) bytes = readLocal(file.address);
        result.files.append(ImportedMarkdownFile{file.name, decodeTextBytes(bytes.value_or(QByteArray()))});
    }
    co_return result;
}

} // namespace kv
