#include "exchange/ZipArchive.h"

#include <QFile>

#include <zip.h>

namespace {

// The end-of-central-directory record of an archive without entries.
QByteArray emptyArchive() {
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

} // namespace

ZipArchive::ZipArchive(const QString& path) : m_path(path) {}

ZipArchive::~ZipArchive() {
    if (m_archive)
        zip_discard(m_archive);
}

bool ZipArchive::open() {
    if (m_archive)
        return false;
    // libzip creates nothing until it closes, and removes an archive without entries: an empty
    // archive is put in place now, so that a place we cannot write to fails here and an export
    // of an empty library still leaves a valid archive.
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray empty = emptyArchive();
    if (file.write(empty) != empty.size())
        return false;
    file.close();
    int error = 0;
    m_archive = zip_open(QFile::encodeName(m_path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    return m_archive != nullptr;
}

bool ZipArchive::addEntry(const QByteArray& bytes, const QString& entryPath, int compressionLevel) {
    if (!m_archive)
        return false;
    m_entries.append(bytes);
    const QByteArray& held = m_entries.last();
    zip_source_t* source = zip_source_buffer(m_archive, held.constData(), zip_uint64_t(held.size()), 0);
    if (!source) {
        m_entries.removeLast();
        return false;
    }
    const QByteArray name = entryPath.toUtf8();
    const zip_int64_t index = zip_file_add(m_archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        m_entries.removeLast();
        return false;
    }
    return zip_set_file_compression(m_archive, zip_uint64_t(index), ZIP_CM_DEFLATE,
                                    zip_uint32_t(compressionLevel)) == 0;
}

bool ZipArchive::close() {
    if (!m_archive)
        return false;
    zip* archive = m_archive;
    m_archive = nullptr;
    if (m_entries.isEmpty()) {
        // The empty archive written by open() stays.
        zip_discard(archive);
        return true;
    }
    const bool closed = zip_close(archive) == 0;
    if (!closed)
        zip_discard(archive);
    m_entries.clear();
    return closed;
}
