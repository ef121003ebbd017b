#pragma once

#include "editor/Formatters/CodeFormatterError.h"

#include <optional>

// XML documents, parsed and written again pretty-printed (libxml2). The parser reads nothing but
// the text: no DTD is loaded, no entity is substituted or fetched, no network is used, so a
// snippet naming a local file in an external entity never brings that file's content in. Entity
// references, CDATA sections and the document type declaration are kept as written; white space
// between elements is dropped so the output is indented afresh.
class XmlCodeFormatter {
public:
    static CodeFormatOutcome format(const QString& source, std::optional<qint64> cursor);
};
