/*
 * Turns gists that were already fetched into snippets and adds them to the library. The gist list
 * and the destination folder share one mutex, and each accessor locks it for a single copy, so no
 * lock is held while snippets are built. main() marks the run as successful, builds on its own
 * thread and only then passes the finished list to the main queue. It goes straight to the data
 * center instead of through queueHandOff(), since there are no folders or tags to merge.
 */
#include "exchange/QYGitHubGistImportOperation.h"

#include "QuilleryKit/Bus/QYMulticastDelegateHandler.h"
#include "QuilleryKit/Categories/DispatchQueueQuillery.h"
#include "QuilleryKit/Localization/QYLocalizedString.h"
#include "QuilleryKit/Logging/Logger.h"
#include "library/LibrarySupport.h"
#include "library/QYDataCenter.h"
#include "library/QYLanguage.h"

QList<QYGitHubGist::Ptr> QYGitHubGistImportOperation::gists() const {
    std::lock_guard lock(m_gistMutex);
    return m_gists;
}

void QYGitHubGistImportOperation::setGists(const QList<QYGitHubGist::Ptr>& gists) {
    std::lock_guard lock(m_gistMutex);
    m_gists = gists;
}

QString QYGitHubGistImportOperation::destFolderUUID() const {
    std::lock_guard lock(m_gistMutex);
    return m_destFolderUUID;
}

void QYGitHubGistImportOperation::setDestFolderUUID(const QString& uuid) {
    std::lock_guard lock(m_gistMutex);
    m_destFolderUUID = uuid;
}

namespace {

// Strips line breaks from both ends but keeps spaces, tabs and inner breaks: "\n\nabc \r\n"
// becomes "abc ". For text made only of breaks, the first loop moves start up to end and the
// result is empty.
QString trimmedNewlines(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isNewline = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x0085) || c == QChar(0x2028) ||
               c == QChar(0x2029) || c == QChar(0x000B) || c == QChar(0x000C);
    };
    while (start < end && isNewline(text[start]))
        ++start;
    while (end > start && isNewline(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QYLanguage::Ptr languageForFile(const QYGitHubGistFile& file) {
    const QString name = file.filename();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the text after the last dot counts: "a.tar.gz" gives "gz". A name without a dot is
    // passed whole, so "Makefile" is looked up as "Makefile".
    const QString extension = dot < 0 ? name : name.mid(dot + 1);
    const auto candidates = QYLanguage::languagesFromLanguageName(file.languageName(), extension, QString());
    return candidates.isEmpty() ? QYLanguage::plainTextLanguage() : candidates.first();
}

} // namespace

QList<QYSnippet::Ptr> QYGitHubGistImportOperation::makeSnippets() const {
    const bool includeLink = options() & QYImportOptionIncludeGistLink;
    const QString folderUUID = destFolderUUID();
    QList<QYSnippet::Ptr> snippets;
    for (const auto& gist : gists()) {
        if (!gist)
            continue;
        // Made before the parts because each part stores the UUID of its snippet, which is
        // constructed last.
        const QString snippetUUID = librarysupport::newUUIDString();
        QString note = gist->gistDescription();
        if (includeLink) {
            const QString owner =
                gist->ownerUsername().isEmpty() ? QYLocalizedString("Anonymous") : gist->ownerUsername();
            // The four values go in with one arg() call, so a "%2" inside the description is not
            // taken for a placeholder. With an empty description the text starts with a newline,
            // which the trimming removes.
            note = trimmedNewlines(QStringLiteral("%1\n%2: %3 (%4)")
                                       .arg(gist->gistDescription(), QYLocalizedString("Author"), owner,
                                            gist->htmlURL().toString()));
        }
        if (note.isNull())
            note = QString(QLatin1String(""));
        QList<QYSnippetPart::Ptr> parts;
        for (const auto& file : gist->files()) {
            if (!file)
                continue;
            QString content = file->content();
            if (content.isNull())
                content = QString(QLatin1String(""));
            parts.append(std::make_shared<QYSnippetPart>(file->filename(), librarysupport::newUUIDString(),
                                                         languageForFile(*file), note,
                                                         QList<QYUserAttachment::Ptr>(), content, gist->dateCreated(),
                                                         gist->dateModified(), snippetUUID));
        }
        QString title = gist->firstFilename();
        if (title.isNull())
            title = QString(QLatin1String(""));
        // A gist without files still yields a snippet, with an empty part list, and is counted in
        // snippetsImported().
        snippets.append(std::make_shared<QYSnippet>(title, snippetUUID, folderUUID, QStringList(), gist->identifier(),
                                                    gist->ownerUsername(), gist->htmlURL().toString(), parts, false,
                                                    gist->dateCreated(), gist->dateModified()));
    }
    return snippets;
}

void QYGitHubGistImportOperation::main() {
    begin();
    QY_LOG(info, library,
           QStringLiteral("Starting gist import operation with %1 gists.").arg(gists().size()));
    const QList<QYSnippet::Ptr> snippets = makeSnippets();
    // Counts the snippets built, before the main queue block stores them.
    m_snippetsImported = static_cast<quint64>(snippets.size());
    const QYEventSender sender(this);
    // The list is captured by value, so it outlives main(). The notification follows the
    // insertion, so listeners are told once the snippets were handed to the store.
    executeOrDispatchAsyncOnMain([snippets, sender] {
        QYDataCenter::defaultCenter().addSnippetsFromArray(snippets);
        QYMulticastDelegateHandler::globalHandler().noteApplicationImportedContent(sender);
    });
}
