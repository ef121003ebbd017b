#pragma once

#include "exchange/ExportedLibrary.h"
#include "platform/foundation/Error.h"

#include <QByteArray>

#include <memory>
#include <optional>

// Turns an exchange model into bytes; one encoder object per export.
class AnyEncoder {
public:
    virtual ~AnyEncoder() = default;
    virtual std::optional<QByteArray> encode(const ExportedLibrary& library,
                                             platform::Error* error) const = 0;
};

// Pretty-printed JSON, dates as ISO 8601 internet date-time text ("2021-06-01T12:00:00Z").
class JSONEncoder : public AnyEncoder {
public:
    std::optional<QByteArray> encode(const ExportedLibrary& library, platform::Error* error) const override;
};

// An XML property list (version 1.0) with native date elements.
class PropertyListEncoder : public AnyEncoder {
public:
    std::optional<QByteArray> encode(const ExportedLibrary& library, platform::Error* error) const override;
};

// The JSON decoder of the exchange import: ISO 8601 dates, strict types (see exchangecoding).
std::optional<ExportedLibrary> decodeExportedLibraryFromJSON(const QByteArray& data, platform::Error* error);
