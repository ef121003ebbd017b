#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Makes paths unique against the names already taken. Names compare as exact strings.
class UniqueNameHelper {
public:
    explicit UniqueNameHelper(const QString& counterFormat = QStringLiteral("(%d)"));

    QString counterFormat() const { return m_counterFormat; }
    QSet<QString>& values() { return m_values; }
    const QSet<QString>& values() const { return m_values; }

    // For files: the path when free, else "<path without extension> (2).<extension>" (or
    // "<path> (2)" without an extension), counting up until free. Not added to `values`.
    QString uniqueName(const QString& path) const;
    // For directories and attachment files: the path when free, else "<path> (2)", "<path> (3)"…
    // whatever the extension. Not added to `values`.
    QString uniqueDirectoryName(const QString& path) const;

    // The text after the last "." of the last path component, empty when there is none or when
    // the "." starts or ends the component.
    static QString pathExtension(const QString& path);

private:
    QString counterText(int counter) const;

    QString m_counterFormat;
    QSet<QString> m_values;
    mutable QHash<QString, int> m_hints; // name -> the counter found for it last
};
