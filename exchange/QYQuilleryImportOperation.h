#pragma once

#include "exchange/QYImportOperation.h"

#include <QHash>

// Import mode 1: another library package of this program merged into the open library, or
// replacing its content. Every folder, smart group, tag, snippet, fragment and attachment file
// gets a new identity; references are rewired through UUIDTable. The package's archives are
// decoded strictly: only the model's registered classes, with checked types.
class QYQuilleryImportOperation : public QYImportOperation {
public:
    static constexpr qint64 UnreadableErrorCode = 169;
    static constexpr qint64 NotADirectoryErrorCode = 170;
    static constexpr qint64 NoSnippetsErrorCode = 273;
    static constexpr qint64 NoDataErrorCode = 274;

    QHash<QString, QString> UUIDTable() const;
    void setUUIDTable(const QHash<QString, QString>& table);

    // The deep copy of one archived folder with a new UUID, its subfolders copied alike.
    QYCategoryNode::Ptr copyForFolderCategoryNode(const QYCategoryNode& node);

protected:
    void main() override;

private:
    mutable std::mutex m_tableMutex;
    QHash<QString, QString> m_UUIDTable;
};
