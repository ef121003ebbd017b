/*
 * Pretty-prints XML by encoding it as UTF-8, parsing it into a libxml2 tree and saving that tree
 * with indentation. Text that cannot be encoded or is not well-formed ends in a failure before
 * anything is written. The parser context and the tree are freed by smart pointers, while the
 * output buffer is freed by hand on both paths that follow its creation.
 */
#include "editor/Formatters/XmlCodeFormatter.h"

#include <QStringEncoder>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <memory>

namespace {

// Every entity the parser might want from outside resolves to nothing.
xmlParserInputPtr refuseExternalEntity(void*, const xmlChar*, const xmlChar*) {
    // Null means there is no input to read for the entity.
    return nullptr;
}

struct ContextDeleter {
    void operator()(xmlParserCtxtPtr context) const { xmlFreeParserCtxt(context); }
};
struct DocumentDeleter {
    void operator()(xmlDocPtr document) const { xmlFreeDoc(document); }
};

QString parseErrorDescription(const xmlErrorPtr error) {
    if (!error || !error->message)
        return QStringLiteral("The document is not well-formed.");
    // Parser messages usually end in a line feed, which trimming removes.
    const QString message = QString::fromUtf8(error->message).trimmed();
    // The message is filled in last, so a percent sign and digit inside it are not taken for a
    // placeholder.
    return error->line > 0 ? QStringLiteral("Line %1: %2").arg(error->line).arg(message) : message;
}

} // namespace

CodeFormatOutcome XmlCodeFormatter::format(const QString& source, std::optional<qint64> cursor) {
    Q_UNUSED(cursor);
    // Stateless makes a high surrogate at the very end count as an error; otherwise the encoder
    // would hold it back, waiting for its other half.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(source);
    if (encoder.hasError())
        return CodeFormatterError(CodeFormatterError::failedToConvertInputData);

    std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
    if (!context)
        return CodeFormatServiceError{QStringLiteral("libxml2 could not make a parser context.")};
    // Set before parsing starts, since the handler is consulted while the text is being read.
    context->sax->resolveEntity = refuseExternalEntity;
    // No XML_PARSE_NOENT (substitution), XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR, XML_PARSE_DTDVALID or
    // XML_PARSE_XINCLUDE: nothing outside the text is read.
    const int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentDeleter> document(
        xmlCtxtReadMemory(context.get(), bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options));
    // The error record belongs to the context, so its description is built while the context is
    // still alive.
    if (!document || !context->wellFormed)
        return CodeFormatterError(CodeFormatterError::formatterError,
                                  QStringLiteral("Formatter Error: ") +
                                      parseErrorDescription(xmlCtxtGetLastError(context.get())));

    // A declaration is written only when the text had one.
    const bool hadDeclaration = source.trimmed().startsWith(QLatin1String("<?xml"));
    xmlBufferPtr buffer = xmlBufferCreate();
    // Indentation relies on XML_PARSE_NOBLANKS above: blank text nodes left in the tree would stop
    // the writer from indenting around them.
    xmlSaveCtxtPtr save =
        xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_FORMAT | (hadDeclaration ? 0 : XML_SAVE_NO_DECL));
    if (!save) {
        xmlBufferFree(buffer);
        return CodeFormatServiceError{QStringLiteral("libxml2 could not write the document.")};
    }
    xmlSaveDoc(save, document.get());
    // Closing flushes pending output into the buffer, so the content is read after this. It does
    // not free the buffer.
    xmlSaveClose(save);
    const QString formatted =
        QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return CodeFormatResult(formatted, CodeFormatResult::NotFound);
}
