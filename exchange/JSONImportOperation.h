#pragma once

#include "exchange/ExportedLibrary.h"
#include "exchange/QYImportOperation.h"

#include <QHash>

// Import mode 5: one JSON exchange file (an export, or a backup's library.json) becomes new
// folders, smart groups, tags, shortcuts and snippets, every one with a new UUID. Attachments are
// not imported.
class JSONImportOperation : public QYImportOperation {
public:
    static constexpr qint64 MissingFileURLErrorCode = 258;

protected:
    void main() override;

private:
    void importFolders(const ExportedLibraryContent& contents);
    QYCategoryNode::Ptr buildFolder(const ExportedCategory& record);
    void importSmartGroups(const ExportedLibraryContent& contents);
    void importTags(const ExportedLibraryContent& contents);
    void importShortcuts(const ExportedLibraryContent& contents);
    void importSnippets(const ExportedLibraryContent& contents);

    QHash<QString, QString> m_uuids;
    Result m_result;
};

// The language of an imported fragment: plain text when absent; an identifier ("...Lexer")
// through the table's mapping; any other text as a language name.
QYLanguage::Ptr languageForImportedName(const std::optional<QString>& language);
