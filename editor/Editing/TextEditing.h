#pragma once

#include "platform/foundation/Range.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The text side of the editor's editing commands: what each command would change, computed on a
// copy of the text without touching a document. The editor view applies the result as one undo
// step; tests and benchmarks call these directly. Offsets count UTF-16 code units.
namespace textediting {

using platform::Range;

// One replacement of a command. Lists of them are in ascending order of their ranges, every
// range computed on the unchanged text.
struct Replacement {
    Range range;
    QString string;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// A change of one range and the selection it leaves.
struct Edit {
    Range range;
    QString string;
    Range selection;
    friend bool operator==(const Edit&, const Edit&) = default;
};

// Whitespace of the editing commands: the tab and the horizontal space characters, never a line
// break.
bool isWhitespace(QChar c);
bool isLineBreak(QChar c);

// A stored tab size below 1 counts as 1.
qsizetype effectiveTabSize(qint64 tabSize);

// The start of the line holding the index, and the end of its contents (before its line feed).
qsizetype lineStart(const QString& text, qsizetype index);
qsizetype lineContentsEnd(const QString& text, qsizetype index);
// The whole lines the range touches, the last one's line feed included; a non-empty range that
// ends right after a line feed does not touch the next line.
Range lineRange(const QString& text, Range range);

// The start of every line the selection covers, ascending.
QList<qsizetype> lineStartIndexesForRange(const QString& text, Range selection);

// The replacements applied in order, each moved by the length changes before it.
QString applying(const QString& text, const QList<Replacement>& replacements);

// ---- Indentation and whitespace ----

struct ShiftResult {
    QList<Replacement> replacements;
    Range selection;
};
// Shifts the leading whitespace of every selected line one step along the tab grid.
// `useTabs`: the indent method is "Tabs".
ShiftResult shiftLines(const QString& text, Range selection, bool toLeft, qsizetype tabSize, bool useTabs);
QList<Replacement> convertIndentationToSpaces(const QString& text, qsizetype tabSize);
QList<Replacement> convertIndentationToTabs(const QString& text, qsizetype tabSize);
QList<Replacement> stripTrailingWhitespace(const QString& text);
// Where the copy of the selected lines goes and what it is.
Replacement duplicateSelectedLines(const QString& text, Range selection);
// The spaces a soft tab inserts at the index: up to the next tab stop, counting a tab to the next
// multiple of the tab size and every other user-perceived character as one column.
qsizetype softTabWidth(const QString& text, qsizetype index, qsizetype tabSize);

// ---- Wrapping and line prefixes ----

enum Granularity : int { GranularityWord = 1, GranularityLine = 100 };

// The range widened to whitespace or line breaks on both sides.
Range wordRangeForRange(const QString& text, Range range);
bool stringInRangeIsSurroundedByPrefixSuffix(const QString& text, Range range, const QString& prefix,
                                             const QString& suffix);
bool stringHasPrefixSuffix(const QString& string, const QString& prefix, const QString& suffix);
// Wraps the selection in the markers, or removes them when they are already there. Nothing for
// an empty selection with a granularity other than word or line.
std::optional<Edit> toggleSelectionPrefixSuffix(const QString& text, Range selection, const QString& prefix,
                                                const QString& suffix, int granularity,
                                                bool extendsMultiLineSelection);
// Removes the first match of `regex` from every touched line, or puts `prefix` in front
// (replacing the first match of `alternate` when it has one).
Edit toggleLinePrefix(const QString& text, Range selection, const QRegularExpression& regex,
                      const std::optional<QRegularExpression>& alternate, const QString& prefix);
// The marker of a line comment: the prefix right at the start of the line or after its
// indentation, never inside the code or a string further on.
QRegularExpression commentPrefixExpression(const QString& prefix);
// Expressions whose anchors match at every line start.
QRegularExpression lineAnchoredExpression(const QString& pattern);

// ---- Markdown blocks ----

struct BlockInsertion {
    Range range;
    QString string;
    qsizetype blockStart = 0;
};
// The block with line feeds around it so that it stands on lines of its own.
BlockInsertion blockInsertion(const QString& text, Range selection, const QString& block);
QString markdownTableText(qsizetype rows, qsizetype columns);
QString markdownCodeBlockText(const QString& fenceLabel);
// Link and image texts; a null string is "not given", an empty one is given.
QString markdownLinkText(const QString& url, const QString& linkText, const QString& title,
                         const QString& identifier, bool usesReferenceStyle);
QString markdownImageText(const QString& url, const QString& title, const QString& altText,
                          const QString& identifier, bool usesReferenceStyle);
QString markdownReferenceLine(const QString& identifier, const QString& url, const QString& title);

// ---- Brackets ----

// The index of the opening bracket that the closing bracket at `index` closes, or nothing.
std::optional<qsizetype> matchingLeftBracketIndex(const QString& text, qsizetype index);
// The index of the closing bracket that closes the opening bracket at `index`, or nothing.
std::optional<qsizetype> matchingRightBracketIndex(const QString& text, qsizetype index);

} // namespace textediting
