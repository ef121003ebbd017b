/*
 * Works out editing commands as plain functions: they take a text and a selection and return
 * replacements, an edit with the selection to set afterwards, or a new string, leaving the input
 * text as it is. Positions count UTF-16 units, and the line functions end a line only at a line
 * feed. Commands that touch several lines find them through `lineRange` and list their
 * replacements in ascending order with positions in the old text, the form `applying` needs. The
 * toggles first look for an existing marker and add one only if none is found.
 */
#include "editor/Editing/TextEditing.h"

#include <QTextBoundaryFinder>

#include <functional>

namespace textediting {

// Takes in every Unicode space separator, such as the no-break space, but no line feed, so scans
// built on it stop at the end of the line.
bool isWhitespace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Zero and negative sizes become 1, because the tab stop arithmetic divides by this value.
qsizetype effectiveTabSize(qint64 tabSize) {
    return qsizetype(std::max<qint64>(tabSize, 1));
}

qsizetype lineStart(const QString& text, qsizetype index) {
    index = std::clamp<qsizetype>(index, 0, text.size());
    // The search starts before `index`, so a position on a line feed belongs to the line which
    // that feed ends. At 0 the search is skipped, since a start of -1 would mean the last
    // character to `lastIndexOf`. With no feed found, -1 + 1 gives the start of the text.
    const qsizetype feed = index > 0 ? text.lastIndexOf(u'\n', index - 1) : -1;
    return feed + 1;
}

qsizetype lineContentsEnd(const QString& text, qsizetype index) {
    index = std::clamp<qsizetype>(index, 0, text.size());
    const qsizetype feed = text.indexOf(u'\n', index);
    return feed < 0 ? text.size() : feed;
}

Range lineRange(const QString& text, Range range) {
    const qsizetype start = lineStart(text, range.location);
    // Looks at the last selected character rather than the position after it, so a selection
    // ending just behind a line feed doesn't take in the next line. In "ab\ncd" the range 0 to 3
    // yields only the first line, its feed included.
    const qsizetype last = range.length > 0 ? range.end() - 1 : range.location;
    qsizetype end = lineContentsEnd(text, std::max(last, start));
    if (end < text.size())
        ++end; // the line feed
    return Range{start, end - start};
}

QList<qsizetype> lineStartIndexesForRange(const QString& text, Range selection) {
    const Range span = lineRange(text, selection);
    QList<qsizetype> starts{span.location};
    // Stops short of the last character, as a feed there ends the span and starts no further line
    // within it. The list holds at least the span's own start, which `shiftLines` relies on when
    // it asks for the first one.
    for (qsizetype i = span.location; i < span.end() - 1; ++i) {
        if (text.at(i) == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

QString applying(const QString& text, const QList<Replacement>& replacements) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    // The replacements must be ascending and must not overlap, with ranges that refer to the old
    // text. `from` is where the last replaced range ended, and the untouched text between two
    // ranges is copied as it is.
    for (const Replacement& replacement : replacements) {
        result.append(QStringView(text).mid(from, replacement.range.location - from));
        result.append(replacement.string);
        from = replacement.range.end();
    }
    result.append(QStringView(text).mid(from));
    return result;
}

namespace {

qsizetype leadingWhitespaceEnd(const QString& text, qsizetype from) {
    qsizetype end = from;
    while (end < text.size() && isWhitespace(text.at(end)))
        ++end;
    return end;
}

// Calls `body(start, length)` for every non-empty line, the line feeds between them skipped.
template <typename Body> void forEachLine(const QString& text, Body body) {
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end > start)
            body(start, end - start);
        // Steps over the feed. After a last line without one this goes beyond the size and ends
        // the loop.
        start = end + 1;
    }
}

// Rebuilds the whole indentation of one line so that it ends on a tab stop, instead of adding or
// cutting a fixed number of characters.
QString shiftedIndentation(QStringView old, bool toLeft, qsizetype tabSize, bool useTabs) {
    if (useTabs) {
        // Measured in columns: a tab runs to the next stop and a space adds one. Other kinds of
        // space add nothing and are not carried into the result, which is made of tabs alone.
        qsizetype width = 0;
        for (const QChar c : old) {
            if (c == u'\t')
                width = (width / tabSize + 1) * tabSize;
            else if (c == u' ')
                ++width;
        }
        qsizetype tabs = 0;
        // With a tab size of 4, a width of 6 goes left to 1 tab (column 4), and so does a width of
        // 8, which already sits on a stop and must drop a full one. To the right, 6 gives 2 tabs
        // and 8 gives 3.
        if (toLeft)
            tabs = width == 0 ? 0 : width % tabSize == 0 ? width / tabSize - 1 : width / tabSize;
        else
            tabs = width / tabSize + 1;
        return QString(tabs, u'\t');
    }
    QString expanded;
    for (const QChar c : old) {
        // The length so far is the column, so a tab after one space adds 3 spaces when the tab
        // size is 4.
        if (c == u'\t')
            expanded.append(QString(tabSize - expanded.size() % tabSize, u' '));
        else
            expanded.append(c);
    }
    const qsizetype n = expanded.size();
    // Using n - 1 makes a width already on a stop move back a whole step: with 4, both 6 and 8
    // columns become 4, and anything up to 4 becomes 0.
    if (toLeft)
        return expanded.left(n <= tabSize ? 0 : (n - 1) / tabSize * tabSize);
    // Fills up to the next stop, so with 4 a width of 6 gains 2 spaces and a width of 8 gains 4.
    return expanded + QString((n / tabSize + 1) * tabSize - n, u' ');
}

} // namespace

// Shifts each line that the selection touches and works out where the selection lands in the new
// text. For "  a" with the caret at 1, moved right by 4 with spaces, the indentation grows from 2
// to 4 and the caret goes to 4, the end of the new indentation.
ShiftResult shiftLines(const QString& text, Range selection, bool toLeft, qsizetype tabSize, bool useTabs) {
    tabSize = effectiveTabSize(tabSize);
    ShiftResult result;
    const QList<qsizetype> starts = lineStartIndexesForRange(text, selection);
    result.replacements.reserve(starts.size());
    qsizetype total = 0;
    qsizetype firstOldEnd = 0, firstNewLength = 0, firstDelta = 0;
    qsizetype lastNewIndentEnd = 0;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const qsizetype p = starts.at(i);
        const qsizetype oldEnd = leadingWhitespaceEnd(text, p);
        const QStringView old = QStringView(text).mid(p, oldEnd - p);
        const QString replacement = shiftedIndentation(old, toLeft, tabSize, useTabs);
        const qsizetype delta = replacement.size() - old.size();
        if (i == 0) {
            firstOldEnd = oldEnd;
            firstNewLength = replacement.size();
            firstDelta = delta;
        }
        // A position in the new text, so it needs the growth of the earlier lines but not of this
        // one; `total` must therefore be raised only afterwards.
        lastNewIndentEnd = p + total + replacement.size();
        // Lines that stay as they are yield no replacement; their delta is 0, so skipping it
        // doesn't disturb `total`.
        if (replacement != old) {
            result.replacements.append(Replacement{Range{p, old.size()}, replacement});
            total += delta;
        }
    }
    const qsizetype first = starts.first();
    // A start within the first line's indentation goes to the end of the new one, as the old
    // column may no longer exist. A start further right moves along with its text.
    const qsizetype start =
        selection.location <= firstOldEnd ? first + firstNewLength : selection.location + firstDelta;
    // The end moves by the sum of all changes but never to before the last line's new indentation,
    // which keeps it off columns that were removed.
    const qsizetype end = std::max(selection.end() + total, lastNewIndentEnd);
    result.selection = Range{start, std::max<qsizetype>(end - start, 0)};
    return result;
}

// Every tab in the indentation becomes `tabSize` spaces whatever its column, unlike in
// `shiftLines`, where it fills up to the next stop. With 4, a space followed by a tab turns into 5
// spaces.
QList<Replacement> convertIndentationToSpaces(const QString& text, qsizetype tabSize) {
    tabSize = effectiveTabSize(tabSize);
    QList<Replacement> replacements;
    const QString spaces(tabSize, u' ');
    forEachLine(text, [&](qsizetype start, qsizetype length) {
        const qsizetype end = leadingWhitespaceEnd(text, start);
        Q_UNUSED(length);
        const QStringView old = QStringView(text).mid(start, end - start);
        if (!old.contains(u'\t'))
            return;
        QString converted = old.toString();
        converted.replace(u'\t', spaces);
        replacements.append(Replacement{Range{start, old.size()}, converted});
    });
    return replacements;
}

QList<Replacement> convertIndentationToTabs(const QString& text, qsizetype tabSize) {
    tabSize = effectiveTabSize(tabSize);
    QList<Replacement> replacements;
    const QString spaces(tabSize, u' ');
    forEachLine(text, [&](qsizetype start, qsizetype) {
        const qsizetype end = leadingWhitespaceEnd(text, start);
        const QStringView old = QStringView(text).mid(start, end - start);
        if (old.size() < tabSize)
            return;
        QString converted = old.toString();
        // Runs of `tabSize` spaces are taken from the left and a shorter rest stays: with 4, six
        // spaces become a tab and two spaces. Tabs already there are kept.
        converted.replace(spaces, QStringLiteral("\t"));
        if (converted != old)
            replacements.append(Replacement{Range{start, old.size()}, converted});
    });
    return replacements;
}

QList<Replacement> stripTrailingWhitespace(const QString& text) {
    QList<Replacement> replacements;
    forEachLine(text, [&](qsizetype start, qsizetype length) {
        // Walks back from the line's end but not past its start, so a line of nothing but
        // whitespace becomes empty while its line feed stays.
        qsizetype contentEnd = start + length;
        while (contentEnd > start && isWhitespace(text.at(contentEnd - 1)))
            --contentEnd;
        if (contentEnd < start + length)
            replacements.append(Replacement{Range{contentEnd, start + length - contentEnd}, QString()});
    });
    return replacements;
}

Replacement duplicateSelectedLines(const QString& text, Range selection) {
    const Range lines = lineRange(text, selection);
    qsizetype contentsEnd = lines.end();
    if (contentsEnd > lines.location && text.at(contentsEnd - 1) == u'\n')
        --contentsEnd;
    // The feed goes in front of the copy, which is inserted before the line's own feed, so a last
    // line without one works the same way. In "a\nb" with the caret in the second line, "\nb" is
    // inserted at 3 and gives "a\nb\nb".
    const QString copy = u'\n' + text.mid(lines.location, contentsEnd - lines.location);
    return Replacement{Range{contentsEnd, 0}, copy};
}

// Answers how many spaces reach the next tab stop, from 1 to `tabSize`: with 4, a caret behind
// "ab" gets 2, and one already on a stop gets the full 4.
qsizetype softTabWidth(const QString& text, qsizetype index, qsizetype tabSize) {
    tabSize = effectiveTabSize(tabSize);
    const qsizetype start = lineStart(text, index);
    const QString before = text.mid(start, index - start);
    qsizetype column = 0;
    // Steps by grapheme, so a surrogate pair or a letter with combining marks counts as one column
    // rather than several.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, before);
    qsizetype from = 0;
    while (from < before.size()) {
        qsizetype to = finder.toNextBoundary();
        if (to < 0)
            to = before.size();
        if (before.at(from) == u'\t')
            column = (column / tabSize + 1) * tabSize;
        else
            ++column;
        from = to;
    }
    return tabSize - column % tabSize;
}

// ---- Wrapping and line prefixes ----

Range wordRangeForRange(const QString& text, Range range) {
    // Each end grows outwards until it meets whitespace or a line break. An empty range with
    // whitespace on both sides stays empty.
    qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    while (start > 0 && !isWhitespace(text.at(start - 1)) && !isLineBreak(text.at(start - 1)))
        --start;
    qsizetype end = std::clamp<qsizetype>(range.end(), start, text.size());
    while (end < text.size() && !isWhitespace(text.at(end)) && !isLineBreak(text.at(end)))
        ++end;
    return Range{start, end - start};
}

bool stringInRangeIsSurroundedByPrefixSuffix(const QString& text, Range range, const QString& prefix,
                                             const QString& suffix) {
    // Without room for the markers on both sides the answer is no, and the slices below would
    // otherwise reach outside the text.
    if (range.location < prefix.size() || range.end() + suffix.size() > text.size())
        return false;
    return QStringView(text).mid(range.location - prefix.size(), prefix.size()) == prefix &&
           QStringView(text).mid(range.end(), suffix.size()) == suffix;
}

bool stringHasPrefixSuffix(const QString& string, const QString& prefix, const QString& suffix) {
    // The lengths are added so that the prefix and suffix can't share characters; a lone "*" is
    // not text wrapped in stars.
    return string.size() >= prefix.size() + suffix.size() && string.startsWith(prefix) &&
           string.endsWith(suffix);
}

namespace {

// Bold is not italic: a single star finds "**" around the text but it is not its marker, unless
// the text is bold and italic ("***").
bool isStarOfBold(const QString& prefix, const QString& suffix,
                  const std::function<bool(const QString&)>& has) {
    const QString star = QStringLiteral("*");
    // `has` decides where the longer markers are looked for, so the same rule serves markers
    // around a range and markers within a string.
    return prefix == star && suffix == star && has(QStringLiteral("**")) && !has(QStringLiteral("***"));
}

} // namespace

// Chooses the range to work on, then tries three outcomes in order: remove markers that stand just
// outside it, remove markers at its own ends, or add them. A caret with neither word nor line
// granularity has nothing to work on and yields no edit.
std::optional<Edit> toggleSelectionPrefixSuffix(const QString& text, Range selection, const QString& prefix,
                                                const QString& suffix, int granularity,
                                                bool extendsMultiLineSelection) {
    const qsizetype L = selection.location, N = selection.length;
    Range working = selection;
    bool expanded = false;
    if (N > 0) {
        if (extendsMultiLineSelection) {
            // Feeds at the edges are ignored when judging whether the selection spans lines, so
            // one line selected with its feed is not extended. If the trimmed part still has a
            // feed, the range grows to whole lines.
            qsizetype from = L, to = L + N;
            while (from < to && text.at(from) == u'\n')
                ++from;
            while (to > from && text.at(to - 1) == u'\n')
                --to;
            if (QStringView(text).mid(from, to - from).contains(u'\n')) {
                const qsizetype start = lineStart(text, from);
                working = Range{start, lineContentsEnd(text, to - 1) - start};
                expanded = true;
            }
        }
    } else if (granularity == GranularityWord) {
        working = wordRangeForRange(text, Range{L, 0});
        expanded = true;
    } else if (granularity == GranularityLine) {
        const qsizetype start = lineStart(text, L);
        working = Range{start, lineContentsEnd(text, L) - start};
        expanded = true;
    } else {
        return std::nullopt;
    }
    const QString T = text.mid(working.location, working.length);
    const qsizetype P = prefix.size(), S = suffix.size();

    const bool surrounded = stringInRangeIsSurroundedByPrefixSuffix(text, working, prefix, suffix) &&
                            !isStarOfBold(prefix, suffix, [&](const QString& marker) {
                                return stringInRangeIsSurroundedByPrefixSuffix(text, working, marker, marker);
                            });
    // The replaced range includes the outer markers. With "ab" selected in "**ab**", the range 0
    // to 6 becomes "ab" and the selection moves from 2 to 0 with its length kept.
    if (surrounded)
        return Edit{Range{working.location - P, working.length + P + S}, T, Range{L - P, N}};

    const bool inside =
        stringHasPrefixSuffix(T, prefix, suffix) && !isStarOfBold(prefix, suffix, [&](const QString& marker) {
            return stringHasPrefixSuffix(T, marker, marker);
        });
    if (inside) {
        // When the range was expanded, the user's selection lies somewhere inside it and only
        // moves back by the prefix. Otherwise the selection held the markers itself and shrinks by
        // both: all 6 characters of "**ab**" selected become the 2 of "ab".
        const Range after = expanded ? Range{L - P, N} : Range{L, N - P - S};
        return Edit{working, T.mid(P, T.size() - P - S), after};
    }
    return Edit{working, prefix + T + suffix, Range{L + P, N}};
}

// Toggles each line by itself: a match of `regex` is cut out, a match of `alternate` is exchanged
// for `prefix`, and any other line gets `prefix` in front. A mixed selection can thus lose markers
// on some lines and gain them on others.
Edit toggleLinePrefix(const QString& text, Range selection, const QRegularExpression& regex,
                      const std::optional<QRegularExpression>& alternate, const QString& prefix) {
    const qsizetype L = selection.location, N = selection.length;
    Range lines = lineRange(text, selection);
    // Leaves out the closing feed, which would make the split below yield an extra empty part.
    if (lines.length > 0 && text.at(lines.end() - 1) == u'\n')
        --lines.length;
    const bool startsAtLineStart = L == 0 || text.at(L - 1) == u'\n';
    const bool spansLines = QStringView(text).mid(L, N).contains(u'\n');
    // The lines are read where they stand; only the result is a new string.
    const QList<QStringView> parts = QStringView(text).mid(lines.location, lines.length).split(u'\n');

    qsizetype start = L, keep = N;
    if (N > 0) {
        const QRegularExpressionMatch first = (alternate ? *alternate : regex).match(parts.first());
        const qsizetype m = first.hasMatch() ? first.capturedEnd() : 0;
        // A selection that starts inside the first line's marker is first moved to the marker's
        // end, because that part may vanish. For "- ab" with a two-character match and the
        // selection 1 to 4, `start` becomes 2 and `keep` 2; once the marker is removed, "ab" is
        // selected.
        if (L > lines.location && L - lines.location < m) {
            start = lines.location + m;
            keep = N - (lines.location + m - L);
        }
    } else {
        keep = 0;
    }

    QString changed;
    changed.reserve(lines.length + parts.size() * (prefix.size() + 1));
    // The line without the match, after `lead`.
    const auto appendWithout = [&changed](const QString& lead, QStringView line,
                                          const QRegularExpressionMatch& match) {
        changed += lead;
        changed += line.left(match.capturedStart());
        changed += line.mid(match.capturedEnd());
    };
    // `D` sums the length change over all lines, while `D1` keeps that of the first line, which
    // decides how far the start moves.
    qsizetype D = 0, D1 = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView line = parts.at(i);
        if (i > 0)
            changed += u'\n';
        // Empty lines among several are left alone, but a single empty line does get the prefix,
        // so a list or comment can be started on it.
        if (!(line.isEmpty() && parts.size() >= 2)) {
            const QRegularExpressionMatch own = regex.match(line);
            if (own.hasMatch()) {
                appendWithout(QString(), line, own);
                D -= own.capturedLength();
            } else if (const QRegularExpressionMatch other =
                           alternate ? alternate->match(line) : QRegularExpressionMatch();
                       alternate && other.hasMatch()) {
                appendWithout(prefix, line, other);
                D += prefix.size() - other.capturedLength();
            } else {
                changed += prefix;
                changed += line;
                D += prefix.size();
            }
        } else {
            changed += line;
        }
        if (i == 0)
            D1 = D;
    }
    // A selection of several lines from a line start keeps its start and takes in the new
    // prefixes: "a\nb" selected whole with "# " added grows from 3 to 7. Otherwise the start moves
    // with the first line's text, so a caret at 1 in "ab" goes to 3.
    const Range after =
        startsAtLineStart && spansLines ? Range{start, keep + D} : Range{start + D1, keep + D - D1};
    return Edit{lines, changed, after};
}

QRegularExpression commentPrefixExpression(const QString& prefix) {
    // \K keeps the indentation out of the match, so uncommenting leaves it where it was.
    return QRegularExpression(QStringLiteral("^\\h*\\K") + QRegularExpression::escape(prefix),
                              QRegularExpression::MultilineOption);
}

// The pattern is used as regular expression syntax, not escaped as in `commentPrefixExpression`.
// The multiline option lets "^" and "$" match at every line when the text has several.
QRegularExpression lineAnchoredExpression(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::MultilineOption);
}

// ---- Markdown blocks ----

BlockInsertion blockInsertion(const QString& text, Range selection, const QString& block) {
    const qsizetype L = selection.location, E = selection.end(), len = text.size();
    // Pads the block so that a blank line separates it from the text on either side: two feeds
    // next to other text, one where a single feed already stands, and none at the edge of the
    // text. With the caret at the end of "ab", the block follows two feeds and begins at 4.
    QString before, after;
    if (L > 0 && text.at(L - 1) != u'\n')
        before = QStringLiteral("\n\n");
    else if (L > 0 && L >= 2 && text.at(L - 2) != u'\n')
        before = QStringLiteral("\n");
    if (E < len && text.at(E) != u'\n')
        after = QStringLiteral("\n\n");
    else if (E + 1 < len && text.at(E + 1) != u'\n')
        after = QStringLiteral("\n");
    return BlockInsertion{selection, before + block + after, L + before.size()};
}

QString markdownTableText(qsizetype rows, qsizetype columns) {
    QString header, separator;
    for (qsizetype i = 0; i < columns; ++i) {
        header += QStringLiteral("|    ");
        separator += QStringLiteral("|----");
    }
    header += u'|';
    separator += u'|';
    QStringList lines{header, separator};
    // `rows` counts the header but not the separator, hence the start at 1: 2 rows give the
    // header, the separator and one body row. The header's cells are blank, so its string serves
    // for the body too.
    for (qsizetype i = 1; i < rows; ++i)
        lines.append(header);
    return u'\n' + lines.join(u'\n') + u'\n';
}

QString markdownCodeBlockText(const QString& fenceLabel) {
    return QStringLiteral("```") + fenceLabel + QStringLiteral("\n\n```");
}

QString markdownLinkText(const QString& url, const QString& linkText, const QString& title,
                         const QString& identifier, bool usesReferenceStyle) {
    // Null means that a part was not given, while an empty string is still written out. The
    // reference style leaves out the title, which `markdownReferenceLine` can carry.
    if (usesReferenceStyle)
        return linkText.isNull() ? QStringLiteral("[%1]").arg(identifier)
                                 : QStringLiteral("[%1][%2]").arg(linkText, identifier);
    // Without a link text the address is shown as its own text, and a title is ignored. Passing
    // both values in one `arg` call keeps a "%1" inside an address from being replaced in turn.
    if (linkText.isNull())
        return QStringLiteral("[%1](%2)").arg(url, url);
    if (!title.isNull())
        return QStringLiteral("[%1](%2 \"%3\")").arg(linkText, url, title);
    return QStringLiteral("[%1](%2)").arg(linkText, url);
}

QString markdownImageText(const QString& url, const QString& title, const QString& altText,
                          const QString& identifier, bool usesReferenceStyle) {
    // Alternative text may be missing without changing the form: the brackets are then written
    // empty.
    const QString alt = altText.isNull() ? QStringLiteral("") : altText;
    if (usesReferenceStyle)
        return QStringLiteral("![%1][%2]").arg(alt, identifier);
    if (!title.isNull())
        return QStringLiteral("![%1](%2 \"%3\")").arg(alt, url, title);
    return QStringLiteral("![%1](%2)").arg(alt, url);
}

QString markdownReferenceLine(const QString& identifier, const QString& url, const QString& title) {
    QString line = QStringLiteral("[%1]: %2").arg(identifier, url);
    if (!title.isNull())
        line += QStringLiteral(" \"%1\"").arg(title);
    return line;
}

// ---- Brackets ----

namespace {

// Both searches check for a bracket of their direction before calling, so the null character is
// never used as a partner there.
QChar partnerOf(QChar bracket) {
    switch (bracket.unicode()) {
    case u'(':
        return u')';
    case u')':
        return u'(';
    case u'[':
        return u']';
    case u']':
        return u'[';
    case u'{':
        return u'}';
    case u'}':
        return u'{';
    default:
        return QChar();
    }
}

} // namespace

std::optional<qsizetype> matchingLeftBracketIndex(const QString& text, qsizetype index) {
    if (index <= 0 || index >= text.size())
        return std::nullopt;
    const QChar closing = text.at(index);
    if (closing != u')' && closing != u']' && closing != u'}')
        return std::nullopt;
    const QChar opening = partnerOf(closing);
    // Counts the closing brackets still open on the way back, looking only at this one kind. In
    // "(a(b))" from index 5, the bracket at 4 raises the depth to 2, the one at 2 lowers it to 1
    // and the one at 0 is the match.
    qsizetype depth = 1;
    for (qsizetype i = index - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == closing)
            ++depth;
        else if (c == opening && --depth == 0)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> matchingRightBracketIndex(const QString& text, qsizetype index) {
    // An opening bracket in the last place can have no partner, so it is turned away along with
    // positions outside the text.
    if (index < 0 || index + 1 >= text.size())
        return std::nullopt;
    const QChar opening = text.at(index);
    if (opening != u'(' && opening != u'[' && opening != u'{')
        return std::nullopt;
    const QChar closing = partnerOf(opening);
    // Mirrors the leftward search: from index 0 of "(a(b))" the depth goes to 2 at 2, back to 1 at
    // 4 and to 0 at 5. Running out of text with the depth above 0 means the bracket is unmatched.
    qsizetype depth = 1;
    for (qsizetype i = index + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == opening)
            ++depth;
        else if (c == closing && --depth == 0)
            return i;
    }
    return std::nullopt;
}

} // namespace textediting
