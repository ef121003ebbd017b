#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// An object that predicates are evaluated over. It answers the value of a key path:
// a QString for text, a QStringList (or QVariantList of strings) for a to-many key path such as
// the titles of all tags, an integral, floating-point or bool QVariant for numbers, a QDateTime for
// dates, and an invalid QVariant for nil. A value of another type compares as nil.
class PredicateSubject {
public:
    virtual ~PredicateSubject() = default;
    virtual QVariant valueForKeyPath(const QString& keyPath) const = 0;
};

} // namespace platform
