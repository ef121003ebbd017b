#pragma once

#include "exchange/QYImportOperation.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>

class QXmlStreamReader;

// Import mode 2: a CodeBox document (".cbxml"), an XML file of "object" elements carrying
// "attribute" and "relationship" elements. Folders and lists become folder nodes, snippets and
// their assets become snippets with fragments, tags are merged into the library's by name.
//
// The reader is a QXmlStreamReader: nothing outside the file is ever loaded, and a document that
// declares entities is refused like a malformed one.
class QYCodeBoxImportOperation : public QYImportOperation {
public:
    static constexpr qint64 ParseErrorCode = 153;
    // How deep imported folders may nest.
    static constexpr int MaximumFolderDepth = 64;

    // One "object" of the file as read.
    struct Record {
        std::optional<QString> type;
        std::optional<QString> identity;
        std::optional<QString> parent;
        QStringList children;
        QStringList tags;
        std::optional<QString> name;
        std::optional<QDateTime> modified;
        std::optional<QString> content;
        std::optional<QString> notes;
        std::optional<QString> path;
        qint64 sort = 0;
        std::optional<QString> uti;
    };

    // Resolves the "\uXXYY" escapes of names and notes in one pass: a backslash, the letter u in
    // either case and four hexadecimal digits stand for the UTF-16 code unit 0xYYXX (the two bytes
    // written in swapped order). What an escape yields is not read again, and anything else, such
    // as "C:\Users", stays as typed.
    static QString stringByResolvingUnicodeEscapes(const QString& string);

protected:
    void main() override;

private:
    void doInit();
    bool parse(QXmlStreamReader& reader);
    void startElement(QXmlStreamReader& reader);
    void readRun(const QString& run);
    void endObject();
    void buildTags(Result& result, QHash<QString, QYTag::Ptr>& tagsByIdentity);
    void buildFolders(Result& result, QHash<QString, QYCategoryNode::Ptr>& foldersByIdentity);

    QList<Record> m_snippetObjects;
    QList<Record> m_assetObjects;
    QList<Record> m_listObjects;
    QList<Record> m_folderObjects;
    QList<Record> m_tagObjects;
    std::optional<Record> m_currentObject;
    QString m_currentName;
};
