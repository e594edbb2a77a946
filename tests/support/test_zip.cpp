/*
 * Builds a ZIP archive in memory with libzip: entries go into an archive over a buffer source,
 * closing the archive writes the bytes, and the same source is then read back.
 */
#include "test_zip.h"

#include <list>
#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace kv::test {

QByteArray makeZip(const QList<ZipEntry>& entries) {
    // libzip writes nothing for an archive without entries: the end record alone is one.
    if (entries.isEmpty()) return QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) throw std::runtime_error("cannot create a ZIP archive");
    // Closing the archive gives up its reference to the source; this extra one keeps the buffer
    // readable until the zip_source_free at the end.
    zip_source_keep(target);
    // The archive reads the contents when it is closed: they live until then.
    std::list<QByteArray> contents;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // A list never moves its elements, so the pointer handed to libzip, which does not
            // copy the bytes, stays valid as more entries come.
            const QByteArray& copy = contents.emplace_back(e.content);
            zip_source_t* source = zip_source_buffer(archive, copy.constData(), zip_uint64_t(copy.size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // The archive owns the source only once the add has succeeded.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) throw std::runtime_error("cannot add " + name.toStdString());
        // The Unix mode sits in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
        if (e.symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write the ZIP archive");
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
        out.resize(qsizetype(st.size));
        zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    return out;
}

} // namespace kv::test
