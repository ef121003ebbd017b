/*
 * Finds a free name by appending a counter to one that is already in m_values. Files keep their
 * extension behind the counter, directories get it at the very end. Neither search records its
 * result, so the same call returns the same name until that name is added to m_values.
 */
#include "exchange/UniqueNameHelper.h"

UniqueNameHelper::UniqueNameHelper(const QString& counterFormat) : m_counterFormat(counterFormat) {}

QString UniqueNameHelper::counterText(int counter) const {
    QString text = m_counterFormat;
    return text.replace(QStringLiteral("%d"), QString::number(counter));
}

// Looks only at the last path component: "v1.2/readme", ".profile" and "notes." have no extension,
// "a.tar.gz" has "gz".
QString UniqueNameHelper::pathExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString component = path.mid(slash + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == component.size() - 1)
        return QString();
    return component.mid(dot + 1);
}

// With the format "%d", a taken "a/notes.txt" becomes "a/notes 2.txt", then "a/notes 3.txt".
QString UniqueNameHelper::uniqueName(const QString& path) const {
    if (!m_values.contains(path))
        return path;
    const QString extension = pathExtension(path);
    const QString stem = extension.isEmpty() ? path : path.left(path.size() - extension.size() - 1);
    // Names are only ever added, so every counter below the one found last time for this name
    // is still taken: the search resumes there instead of counting from 2 again.
    const QString hintKey = QLatin1String("f:") + path;
    for (int counter = qMax(2, m_hints.value(hintKey));; ++counter) {
        QString candidate = stem + QLatin1Char(' ') + counterText(counter);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        if (!m_values.contains(candidate)) {
            m_hints.insert(hintKey, counter);
            return candidate;
        }
    }
}

QString UniqueNameHelper::uniqueDirectoryName(const QString& path) const {
    if (!m_values.contains(path))
        return path;
    // The prefix keeps directory hints apart from file hints for the same path.
    const QString hintKey = QLatin1String("d:") + path;
    for (int counter = qMax(2, m_hints.value(hintKey));; ++counter) {
        const QString candidate = path + QLatin1Char(' ') + counterText(counter);
        if (!m_values.contains(candidate)) {
            m_hints.insert(hintKey, counter);
            return candidate;
        }
    }
}
