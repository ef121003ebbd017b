#include "quickaccess/QYAlfredConnectionManager.h"

#include "library/QYDataCenter.h"

QYAlfredConnectionManager::QYAlfredConnectionManager() = default;

QString QYAlfredConnectionManager::pastedContentFromSnippetUUID(const QString& UUID) const {
    if (!QYDataCenter::hasValidLibrary())
        return QString();
    const QYSnippet::Ptr snippet = QYDataCenter::defaultCenter().snippetWithUUID(UUID);
    if (!snippet || snippet->parts().isEmpty())
        return QString();
    return snippet->parts().constFirst()->content();
}
