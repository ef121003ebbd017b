/*
 * Lists the key paths a predicate over snippets may name, with the type of each, in one table that
 * is built on the first call and shared by later ones.
 */
#include "search/SnippetPredicateSubject.h"

const platform::Predicate::KeyPaths& SnippetPredicateSubject::keyPaths() {
    using T = platform::Predicate::KeyType;
    // A local static is initialised once even when threads race to the first call, and the
    // reference handed out stays valid. Paths through tags and parts are typed as collections of
    // strings.
    static const platform::Predicate::KeyPaths keys = {
        {QStringLiteral("title"), T::String},
        {QStringLiteral("stringRepresentation"), T::String},
        {QStringLiteral("folderUUID"), T::String},
        {QStringLiteral("tagUUIDs"), T::StringCollection},
        {QStringLiteral("localizedCategory"), T::String},
        {QStringLiteral("isGist"), T::String},
        {QStringLiteral("githubUsername"), T::String},
        {QStringLiteral("tags.title"), T::StringCollection},
        {QStringLiteral("parts.title"), T::StringCollection},
        {QStringLiteral("parts.language.identifier"), T::StringCollection},
        {QStringLiteral("parts.language.displayName"), T::StringCollection},
        {QStringLiteral("parts.note"), T::StringCollection},
        {QStringLiteral("parts.content"), T::StringCollection},
        {QStringLiteral("tagsCount"), T::Number},
        {QStringLiteral("partsCount"), T::Number},
        {QStringLiteral("attachmentsCount"), T::Number},
        {QStringLiteral("dateCreated"), T::Date},
        {QStringLiteral("canonicalDateModified"), T::Date},
    };
    return keys;
}
