#pragma once

#include "exchange/AnyEncoder.h"
#include "exchange/ExportedLibrary.h"
#include "platform/foundation/Error.h"

#include <QString>

#include <memory>

// Writes the whole library to a place the user chose. The base class checks that a library is
// loaded, builds the exchange model from the library store and hands it to export(library),
// which each format overrides. One exporter serves one export; it runs synchronously on the
// caller's thread (the main thread, where the model may be read).
class LibraryExporter {
public:
    static constexpr qint64 NoValidLibraryErrorCode = 250;
    static constexpr qint64 ConversionErrorCode = 254;
    static constexpr qint64 AttachmentNotFoundErrorCode = 292;

    explicit LibraryExporter(const QString& destinationURL);
    virtual ~LibraryExporter() = default;
    LibraryExporter(const LibraryExporter&) = delete;
    LibraryExporter& operator=(const LibraryExporter&) = delete;

    QString destinationURL() const { return m_destinationURL; }

    // Error 250 when no library is loaded; otherwise whatever export(library) reports.
    bool exportLibrary(platform::Error* error = nullptr);
    // The message-based face of the same call.
    bool exportAndReturnError(platform::Error* error) { return exportLibrary(error); }

    // Writes a given model to the destination. The base class writes nothing and succeeds.
    virtual bool exportLibrary(const ExportedLibrary& library, platform::Error* error);

private:
    const QString m_destinationURL;
};

// Writes the model as one encoded UTF-8 file D, or, with attachments included and a library that
// has attachment files, as a folder D holding D/<name of D> and D/Attachments.
class EncodingLibraryExporter : public LibraryExporter {
public:
    explicit EncodingLibraryExporter(const QString& destinationURL);

    bool includeAttachments() const { return m_includeAttachments; }
    void setIncludeAttachments(bool include) { m_includeAttachments = include; }

    // A fresh encoder on every call; subclasses provide it.
    virtual std::unique_ptr<AnyEncoder> encoder() const;

    bool exportLibrary(const ExportedLibrary& library, platform::Error* error) override;
    using LibraryExporter::exportLibrary;

private:
    bool m_includeAttachments = true;
};

class JSONLibraryExporter : public EncodingLibraryExporter {
public:
    explicit JSONLibraryExporter(const QString& destinationURL);
    std::unique_ptr<AnyEncoder> encoder() const override;
};

class XMLLibraryExporter : public EncodingLibraryExporter {
public:
    explicit XMLLibraryExporter(const QString& destinationURL);
    std::unique_ptr<AnyEncoder> encoder() const override;
};

namespace exchangefiles {

// Writes the bytes to `path` atomically, replacing a file there; a failed write leaves the old
// file as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, platform::Error* error);

} // namespace exchangefiles
