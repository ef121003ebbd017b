#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One direct child of an HTML document's body: its libxml2 name ("p", "text", "comment") and its
// attributes that have a value.
class QYHTMLNode {
public:
    QYHTMLNode(const QString& tag, const QMap<QString, QString>& attributes)
        : m_tag(tag), m_attributes(attributes) {}
    QString tag() const { return m_tag; }
    QMap<QString, QString> attributes() const { return m_attributes; }
    bool operator==(const QYHTMLNode& other) const = default;
    QString description() const { return QStringLiteral("<HTMLNode: ") + m_tag + QLatin1Char('>'); }

private:
    QString m_tag;
    QMap<QString, QString> m_attributes;
};

// Reads an HTML text with libxml2's forgiving HTML parser (no network, no error reports) and
// keeps the direct children of its body, in order. A text libxml2 cannot read, or one without a
// body, gives no nodes.
class QYHTMLParser {
public:
    explicit QYHTMLParser(const QString& html);
    QList<QYHTMLNode> rootNodes() const { return m_rootNodes; }

private:
    QList<QYHTMLNode> m_rootNodes;
};
