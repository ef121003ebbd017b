#pragma once

#include <QString>
#include <QtGlobal>

// One token of the editor's text: a dotted token-type name (`Keyword.Type`, `Name.Builtin`) over a
// range of UTF-16 code units. Freshly lexed tokens and tokens read back from the syntax cache are
// both handed to the colouring as these.
struct HighlightToken {
    qint32 location = 0;
    qint32 length = 0;
    QString type;

    friend bool operator==(const HighlightToken&, const HighlightToken&) = default;
};
// Lists of a million tokens grow by moving their memory, not by copying each token's type.
Q_DECLARE_TYPEINFO(HighlightToken, Q_RELOCATABLE_TYPE);
