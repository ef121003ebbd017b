/*
 * Supplies in-memory fixtures for search tests: a library whose answers are plain public fields,
 * and a builder that turns short fragment descriptions into full snippets. A test can put the
 * built snippets into the library's list and reduce a resulting list to its titles for comparison.
 */
#pragma once

#include "library/QYCategoryNode.h"
#include "library/QYLanguage.h"
#include "library/QYSnippet.h"
#include "library/QYTag.h"
#include "search/SearchLibrary.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <memory>

namespace searchtest {

// A library the tests fill in directly.
class TestLibrary : public SearchLibrary {
public:
    bool valid = true;
    QList<QYSnippet::Ptr> snippetList;
    QList<QYTag::Ptr> tagList;
    QList<QYCategoryNode::Ptr> folderList;

    bool hasValidLibrary() const override { return valid; }
    QList<QYSnippet::Ptr> snippets() const override { return snippetList; }
    QList<QYTag::Ptr> tags() const override { return tagList; }
    QList<QYCategoryNode::Ptr> rootFolderNodes() const override { return folderList; }
};

// Callers fill the fields by position, so {"x"} sets just the content and {"x", "PythonLexer"} the
// language too; reordering the fields would change what those callers mean.
struct Fragment {
    QString content;
    QString language = QStringLiteral("TextLexer");
    QString title = QStringLiteral("Fragment");
    QString note = QLatin1String("");
};

inline QYSnippet::Ptr makeSnippet(const QString& title, const QList<Fragment>& fragments = {},
                                  const QString& folderUUID = QYCategoryNode::UncategorizedUUID,
                                  const QStringList& tagUUIDs = {}, const QString& uuid = QString()) {
    // Advances only when the uuid argument is null and runs on across calls, so a generated UUID
    // depends on how many came before; the first is SNIPPET-000001.
    static int counter = 0;
    const QString snippetUUID =
        uuid.isNull() ? QStringLiteral("SNIPPET-%1").arg(++counter, 6, 10, QLatin1Char('0')) : uuid;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QYSnippetPart::Ptr> parts;
    int index = 0;
    for (const Fragment& fragment : fragments) {
        // Parts are numbered from zero in fragment order, for example SNIPPET-000001-P0 and then
        // SNIPPET-000001-P1.
        parts.append(std::make_shared<QYSnippetPart>(
            fragment.title, QStringLiteral("%1-P%2").arg(snippetUUID).arg(index++),
            QYLanguage::languageWithIdentifier(fragment.language), fragment.note,
            QList<QYUserAttachment::Ptr>(), fragment.content, now, now, snippetUUID));
    }
    return std::make_shared<QYSnippet>(title, snippetUUID, folderUUID, tagUUIDs, QString(), QString(),
                                       QString(), parts, false, now, now);
}

// Order and repeats are kept, so comparing the titles also checks the order of the snippets.
inline QStringList titlesOf(const QList<QYSnippet::Ptr>& snippets) {
    QStringList titles;
    for (const auto& snippet : snippets)
        titles.append(snippet->title());
    return titles;
}

} // namespace searchtest
