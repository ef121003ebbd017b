#pragma once

#include <QString>

class QYAlfredConnectionManager {
public:
    QYAlfredConnectionManager();

    QString pastedContentFromSnippetUUID(const QString& UUID) const;
};
