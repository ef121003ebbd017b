#pragma once

#include "platform/foundation/Range.h"

#include <QString>
#include <QTextDocument>

// The document of the code editor (every role but the Markdown style-sheet editor). Its text and
// undo history are the plain QTextDocument's; what it adds are the editor's word rules, which stop
// at dots so that `object.property.name` is selected and stepped through one name at a time.
class QYTextStorage : public QTextDocument {
    Q_OBJECT
public:
    explicit QYTextStorage(QObject* parent = nullptr);

    // The word range of a double click at the index, narrowed at dots: a dot alone when the click
    // is on one, else the part of the word between the dots around the index.
    static platform::Range doubleClickAtIndex(const QString& string, qsizetype index);
    // The next word boundary from the index in the direction asked, stopping before (forward) or
    // after (backward) a dot inside the word; a step of at most one character is never narrowed.
    static qsizetype nextWordFromIndex(const QString& string, qsizetype index, bool forward);

    // The word rules of the text without the dots: the word (or run of other characters) holding
    // the index, and the end (forward) or start (backward) of the next word.
    static platform::Range platformWordRange(const QString& string, qsizetype index);
    static qsizetype platformNextWordFromIndex(const QString& string, qsizetype index, bool forward);
};
