#pragma once

#include "library/QYSnippet.h"
#include "platform/foundation/Predicate.h"
#include "platform/foundation/PredicateSubject.h"

// A snippet as predicates see it: the key paths of search constraints, keyword filters and smart
// groups, answered by the snippet's own key-value look-up.
class SnippetPredicateSubject : public platform::PredicateSubject {
public:
    explicit SnippetPredicateSubject(const QYSnippet& snippet) : m_snippet(snippet) {}
    QVariant valueForKeyPath(const QString& keyPath) const override {
        return m_snippet.valueForKeyPath(keyPath);
    }

    // The key paths a predicate over snippets may use, with their types.
    static const platform::Predicate::KeyPaths& keyPaths();

private:
    const QYSnippet& m_snippet;
};
