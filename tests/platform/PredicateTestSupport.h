/*
 * Gives predicate tests a fixed set of typed key paths and a map-backed object to evaluate
 * against. parse reads a format string with that key table, and a test can then evaluate the
 * predicate on a MapSubject holding the values it needs. The table serves parsing alone; a
 * MapSubject is not checked against it.
 */
#pragma once

#include "platform/foundation/Predicate.h"
#include "platform/foundation/PredicateSubject.h"

#include <QVariantMap>

namespace predicatetest {

using platform::Predicate;

// The key paths the program's snippets answer, with their types.
inline const Predicate::KeyPaths& snippetKeyPaths() {
    using T = Predicate::KeyType;
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // between tests.
    static const Predicate::KeyPaths keys = {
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
        {QStringLiteral("active"), T::Boolean},
    };
    return keys;
}

// An object whose key paths are the keys of a map.
class MapSubject : public platform::PredicateSubject {
public:
    explicit MapSubject(QVariantMap values) : m_values(std::move(values)) {}
    // The whole path is one map key: "tags.title" is looked up as it stands, not split at the dot.
    // An absent key gives an invalid QVariant.
    QVariant valueForKeyPath(const QString& keyPath) const override { return m_values.value(keyPath); }

private:
    QVariantMap m_values;
};

inline std::optional<Predicate> parse(const QString& format, Predicate::ParseError* error = nullptr) {
    return Predicate::fromFormat(format, snippetKeyPaths(), error);
}

} // namespace predicatetest
