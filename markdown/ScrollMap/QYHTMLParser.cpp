/*
 * Parses the HTML into a libxml2 tree, finds the body and copies the name and attributes of each
 * direct child into Qt values. The tree lives only within the constructor; the nodes kept
 * afterwards do not refer to it.
 */
#include "markdown/ScrollMap/QYHTMLParser.h"

#include "QuilleryKit/Logging/Logger.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstring>

namespace {

QString stringWithXmlChars(const xmlChar* chars) {
    return chars ? QString::fromUtf8(reinterpret_cast<const char*>(chars)) : QString();
}

// Depth first in document order: a node before its children, its children before its siblings.
xmlNodePtr findNodeWithTag(const char* tag, xmlNodePtr node) {
    // Siblings are walked in the loop and only children by recursion, so the call depth follows
    // the nesting of the document, not its length.
    for (; node; node = node->next) {
        if (node->name && std::strcmp(reinterpret_cast<const char*>(node->name), tag) == 0)
            return node;
        if (xmlNodePtr found = findNodeWithTag(tag, node->children))
            return found;
    }
    return nullptr;
}

} // namespace

QYHTMLParser::QYHTMLParser(const QString& html) {
    const QByteArray bytes = html.toUtf8();
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS |
                        HTML_PARSE_NONET;
    htmlDocPtr document =
        htmlReadDoc(reinterpret_cast<const xmlChar*>(bytes.constData()), nullptr, "utf-8", options);
    if (!document) {
        QY_LOG(error, editor, QStringLiteral("HTML Parser failed to read doc using htmlReadDoc."));
        return;
    }
    QList<QYHTMLNode> nodes;
    if (xmlNodePtr body = findNodeWithTag("body", document->children)) {
        for (xmlNodePtr child = body->children; child; child = child->next) {
            if (!child->name)
                continue;
            QMap<QString, QString> attributes;
            for (xmlAttrPtr attribute = child->properties; attribute; attribute = attribute->next) {
                // An attribute without a value has no child node and is left out, so a lookup
                // cannot tell it from a missing one.
                if (attribute->name && attribute->children && attribute->children->content)
                    attributes.insert(stringWithXmlChars(attribute->name),
                                      stringWithXmlChars(attribute->children->content));
            }
            nodes.append(QYHTMLNode(stringWithXmlChars(child->name), attributes));
        }
    }
    m_rootNodes = nodes;
    // The document is freed by hand on this single path; an early return added above would have to
    // free it too.
    xmlFreeDoc(document);
}
