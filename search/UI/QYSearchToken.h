#pragma once

#include "search/QYSearchConstraint.h"
#include "search/UI/QYSearchTokenCell.h"

#include <QMetaType>
#include <QTextCharFormat>
#include <QTextFormat>

#include <memory>

class QFont;

// The attachment behind one token of the search field: the field holds each token as a single
// U+FFFC whose character format carries the token, and the token's cell draws it.
class QYSearchToken {
public:
    using Ptr = std::shared_ptr<QYSearchToken>;

    // The object type of a token character in the field's document.
    static constexpr int ObjectType = QTextFormat::UserObject + 1;
    // The character format property holding the token (a Ptr).
    static constexpr int TokenProperty = QTextFormat::UserProperty + 1;

    QYSearchToken(const QYSearchConstraint& constraint, const QFont& referenceFont);
    QYSearchToken(const QYSearchToken&) = delete;
    QYSearchToken& operator=(const QYSearchToken&) = delete;

    static Ptr tokenWithSearchConstraint(const QYSearchConstraint& constraint, const QFont& referenceFont);

    const QYSearchConstraint& representedConstraint() const { return m_constraint; }
    void setRepresentedConstraint(const QYSearchConstraint& constraint) { m_constraint = constraint; }
    const QYSearchTokenCell& cell() const { return m_cell; }
    QYSearchTokenCell& cell() { return m_cell; }

    // The format of the token's character.
    static QTextCharFormat characterFormat(const Ptr& token);
    // The token a character format carries; null for any other format.
    static Ptr tokenFromFormat(const QTextFormat& format);

private:
    QYSearchConstraint m_constraint;
    QYSearchTokenCell m_cell;
};

Q_DECLARE_METATYPE(QYSearchToken::Ptr)
