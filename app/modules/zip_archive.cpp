// ZIP archives in a module of its own, loaded on the first archive read or written: the ZIP library
// and what it needs (the cipher and compression libraries) are not loaded while the program starts.

#include "utils/zip_archive.h"

#include <zip.h>

namespace kv::zip {

namespace {

// Copies the text, which belongs to the error object, so this must run before zip_error_fini.
QString errorText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

// Owns the archive handle. Discarding closes it without writing anything back.
class LibzipReader final : public Reader {
public:
    explicit LibzipReader(zip_t* archive) : m_archive(archive) {}
    ~LibzipReader() override { zip_discard(m_archive); }

    qint64 count(QString* error) override {
        const zip_int64_t n = zip_get_num_entries(m_archive, 0);
        if (n < 0) *error = QString::fromUtf8(zip_strerror(m_archive));
        return n;
    }

    // The valid bits tell which fields the library filled in; without the name and size bits those
    // fields must not be used. The outputs are set only on success.
    bool stat(qint64 index, QByteArray* name, quint64* size, QString* error) override {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE)) {
            *error = QString::fromUtf8(zip_strerror(m_archive));
            return false;
        }
        *name = QByteArray(st.name);
        *size = st.size;
        return true;
    }

    // `size` is the size stat reported for this entry, and a buffer of that length is allocated
    // before any data is read. A failed open leaves `content` untouched; a later failure empties
    // it.
    bool read(qint64 index, quint64 size, QByteArray* content, QString* error) override {
        zip_file_t* file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
        if (!file) {
            *error = QString::fromUtf8(zip_strerror(m_archive));
            return false;
        }
        content->resize(qsizetype(size));
        zip_uint64_t done = 0;
        bool ok = true;
        // One zip_fread may deliver less than asked. For 10 bytes, a first read of 6 is followed
        // by a request for the remaining 4.
        while (ok && done < size) {
            const zip_int64_t n = zip_fread(file, content->data() + done, size - done);
            if (n < 0) {
                *error = QString::fromUtf8(zip_file_strerror(file));
                ok = false;
            } else if (n == 0) {
                *error = QStringLiteral("fewer bytes than declared");
                ok = false;
            } else {
                done += zip_uint64_t(n);
            }
        }
        // The library checks the entry's checksum when a read meets its end: read once more, which
        // must find the end and nothing else. More data means the entry is longer than declared;
        // it is not unpacked further.
        if (ok) {
            char extra = 0;
            const zip_int64_t n = zip_fread(file, &extra, 1);
            if (n < 0) {
                *error = QString::fromUtf8(zip_file_strerror(file));
                ok = false;
            } else if (n > 0) {
                *error = QStringLiteral("more bytes than declared");
                ok = false;
            }
        }
        zip_fclose(file);
        // An entry without data is not read through the checksum: zero bytes sum to 0.
        if (ok && size == 0) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_CRC) &&
                st.crc != 0) {
                // The library raised no error for this case, so one is built from the code to get
                // the usual message. The text is taken before the error is released.
                zip_error_t crc;
                zip_error_init_with_code(&crc, ZIP_ER_CRC);
                *error = errorText(&crc);
                zip_error_fini(&crc);
                ok = false;
            }
        }
        if (!ok) content->clear();
        return ok;
    }

private:
    zip_t* m_archive;
};

std::unique_ptr<Reader> open(const QByteArray& bytes, QString* errorOut) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 after the length means the library neither copies nor frees the bytes, so the caller's
    // array must stay alive and unchanged as long as the reader.
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        *errorOut = errorText(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    // ZIP_CHECKCONS adds consistency checks on the archive's structure and makes opening fail when
    // they do not hold.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        // The archive takes over the source only when opening succeeds; after a failure it still
        // has to be freed here.
        zip_source_free(source);
        *errorOut = errorText(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    zip_error_fini(&error);
    return std::make_unique<LibzipReader>(archive);
}

// Builds the archive in memory and returns its bytes, or an empty array on failure, with no reason
// given. If a name occurs twice, ZIP_FL_OVERWRITE lets the later entry replace the earlier one.
QByteArray write(const std::vector<std::pair<QByteArray, QByteArray>>& entries, qint64 mtime) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) return {};
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        zip_error_fini(&error);
        return {};
    }
    zip_source_keep(target); // it outlives the archive: the bytes are read from it after closing
    const time_t stamp = static_cast<time_t>(mtime);
    bool ok = true;
    for (const auto& [name, data] : entries) {
        // The data is not copied, and is read only when zip_close compresses it, so `entries` must
        // stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source) {
            ok = false;
            break;
        }
        const zip_int64_t index =
            zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // As with opening, ownership passes only on success: a source that was not added must
            // be freed here, while an added one belongs to the archive.
            zip_source_free(source);
            ok = false;
            break;
        }
        const auto i = zip_uint64_t(index);
        zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 6);
        // The Unix mode sits in the upper 16 bits of the attributes. Octal 0100644, a regular file
        // with rw-r--r--, is 0x81A4 and becomes 0x81A40000.
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(0100644) << 16);
        zip_file_set_mtime(archive, i, stamp, 0);
    }
    // If adding failed, zip_close is not called at all. If zip_close fails, the archive is still
    // open, so both cases need the discard. Freeing the target then gives up the reference kept
    // above.
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        zip_error_fini(&error);
        return {};
    }

    QByteArray result;
    zip_stat_t st;
    zip_stat_init(&st);
    // The finished size is known only now that the archive is closed. The result is cut to what
    // was really read, and a failed read leaves it empty.
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(target) == 0) {
        result.resize(qsizetype(st.size));
        const zip_int64_t read = zip_source_read(target, result.data(), st.size);
        result.resize(read < 0 ? 0 : qsizetype(read));
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return result;
}

// The table has static storage, so the pointer handed out below stays valid as long as the module
// is loaded.
constexpr Functions kFunctions{&open, &write};

} // namespace

} // namespace kv::zip

// C linkage keeps the symbol name plain, so it can be looked up by that name.
extern "C" __attribute__((visibility("default"))) const kv::zip::Functions* kv_zip_archive() {
    return &kv::zip::kFunctions;
}
// A lookup by name carries no type, so this ties the function's signature to the type declared in
// the header: a mismatch stops the build.
static_assert(std::is_same_v<decltype(&kv_zip_archive), KvZipArchiveEntry>);
