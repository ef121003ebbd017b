#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct zip;

// The zip archive writer the zip export uses: create for a path, open (a new, empty archive file
// there, replacing any file), add entries from bytes, close. libzip writes the archive when it is
// closed, into a temporary file that then replaces the destination.
class ZipArchive {
public:
    explicit ZipArchive(const QString& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    QString path() const { return m_path; }
    bool open();
    bool isOpen() const { return m_archive != nullptr; }
    // Deflate at `compressionLevel` (1 is the fastest). The bytes are held until close().
    bool addEntry(const QByteArray& bytes, const QString& entryPath, int compressionLevel);
    // Finishes the archive; false when it could not be written.
    bool close();
    qsizetype entryCount() const { return m_entries.size(); }

private:
    QString m_path;
    zip* m_archive = nullptr;
    QList<QByteArray> m_entries; // libzip reads entry bytes only when the archive is closed
};
