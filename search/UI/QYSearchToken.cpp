/*
 * Keeps a token alive inside the character format of its U+FFFC: the format's property holds a
 * shared pointer, which the lookup reads back.
 */
#include "search/UI/QYSearchToken.h"

#include <QFont>

QYSearchToken::QYSearchToken(const QYSearchConstraint& constraint, const QFont& referenceFont)
    : m_constraint(constraint), m_cell(this) {
    m_cell.setReferenceFont(referenceFont);
}

QYSearchToken::Ptr QYSearchToken::tokenWithSearchConstraint(const QYSearchConstraint& constraint,
                                                            const QFont& referenceFont) {
    return std::make_shared<QYSearchToken>(constraint, referenceFont);
}

QTextCharFormat QYSearchToken::characterFormat(const Ptr& token) {
    QTextCharFormat format;
    format.setObjectType(ObjectType);
    format.setProperty(TokenProperty, QVariant::fromValue(token));
    return format;
}

QYSearchToken::Ptr QYSearchToken::tokenFromFormat(const QTextFormat& format) {
    // Formats of ordinary text stop here, so the property is read just where the object type marks
    // a token character.
    if (format.objectType() != ObjectType)
        return nullptr;
    return format.property(TokenProperty).value<Ptr>();
}
