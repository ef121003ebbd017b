// The editing commands of the editor view: indentation and whitespace, comments and the Markdown
// formatting and insertion commands. Each is one undo step with a name the Edit menu shows.

#include "QuilleryKit/Environment/EnvironmentFunctions.h"
#include "QuilleryKit/Settings/QYUserDefaults.h"
#include "editor/Editing/TextEditing.h"
#include "editor/TextView/Markdown/QYMarkdownAddLinkWindowController.h"
#include "editor/TextView/Markdown/QYMarkdownAddTableWindowController.h"
#include "editor/TextView/QYSyntaxHighlightedTextView.h"
#include "editor/TextView/UndoActionNames.h"
#include "services/AnalyticsManager.h"

#include <QAction>
#include <QUuid>

using platform::Range;

namespace {

// These two are event names for analytics. The command itself goes in the description argument, so
// all commands of a group share one event and differ in the description.
const QString editorFormatAction = QStringLiteral("Editor Format Action");
const QString markdownFormatAction = QStringLiteral("Markdown Format Action");

QYUserDefaults& defaults() {
    return QYUserDefaults::standardUserDefaults();
}

} // namespace

// When m_track is set it takes the event instead of the shared manager, and the manager is then
// not reached at all. The commands report through here and not to AnalyticsManager directly, so
// both routes get the same three arguments.
void QYSyntaxHighlightedTextView::track(const QString& event, const QString& description,
                                        const QMap<QString, QString>& properties) {
    if (m_track)
        m_track(event, description, properties);
    else
        AnalyticsManager::shared().track(event, description, properties);
}

// ---- The shared replace step ----

bool QYSyntaxHighlightedTextView::applyReplacements(const QList<Range>& ranges, const QStringList& strings,
                                                    const QString& actionName) {
    // An empty list means the command found nothing to change. It beeps and returns before an undo
    // group is opened, so the Edit menu gains no step that does nothing.
    if (ranges.isEmpty()) {
        beep();
        return false;
    }
    // The check covers all ranges in one question and comes before the group, so a refusal leaves
    // both the text and the undo history as they were. The false result tells the caller to leave
    // the selection alone.
    if (!shouldChangeTextInRanges(ranges, strings))
        return false;
    UndoGroup group(this, actionName);
    // The ranges are offsets into the text as it is now, before the first replacement. That same
    // text is handed on so the old contents can be compared with the new strings.
    replaceRangesInOrder(string(), ranges, strings);
    return true;
}

namespace {

// The document's cost is in what it removes and inserts, so only the part of each range that
// differs from its new text is replaced: a shift right inserts spaces, an uncomment removes the
// marker, and the rest of each line stays as it is. Each edit is its own small one: replacing a
// whole span at once costs the document more (every block in it is removed and made again) and
// takes the colours of the span along.
template <class Strings>
void replaceInOrder(QTextDocument* document, const QString& text, const QList<Range>& ranges,
                    const Strings& strings) {
    // The ranges must be in ascending order and must not overlap, with strings.at(i) belonging to
    // ranges.at(i). They all refer to the text before the edit, and `moved` carries the growth or
    // shrinkage so far over to the later ones. With "foo\nbar" and four spaces inserted at 0 and
    // at 4, the first edit sets moved to 4 and the second lands at 8, the new start of "bar".
    QTextCursor cursor(document);
    qsizetype moved = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const Range range = ranges.at(i);
        const QStringView old = QStringView(text).mid(range.location, range.length);
        const QStringView replacement = strings.at(i);
        qsizetype prefix = 0;
        const qsizetype shorter = std::min(old.size(), replacement.size());
        while (prefix < shorter && old.at(prefix) == replacement.at(prefix))
            ++prefix;
        // The suffix may only use what the prefix has left of the shorter string, or the same
        // characters would count twice. For old "aa" and new "aaa" the prefix is 2 and the suffix
        // must stay 0, giving removed 0 and added 1; without the limit removed would be -2.
        qsizetype suffix = 0;
        while (suffix < shorter - prefix &&
               old.at(old.size() - 1 - suffix) == replacement.at(replacement.size() - 1 - suffix))
            ++suffix;
        const qsizetype removed = old.size() - prefix - suffix;
        const qsizetype added = replacement.size() - prefix - suffix;
        // Equal strings leave the document untouched and add nothing to `moved`.
        if (removed == 0 && added == 0)
            continue;
        // The first call drops the anchor and the second selects the characters to remove, so
        // insertText replaces exactly those. For old "// foo" and new "foo" the suffix is 3 and
        // removed is 3; the inserted text is empty and the call just deletes the marker.
        cursor.setPosition(int(range.location + prefix + moved));
        cursor.setPosition(int(range.location + prefix + removed + moved), QTextCursor::KeepAnchor);
        cursor.insertText(replacement.mid(prefix, added).toString());
        // This comes after the cursor work because the offset of the current range must not
        // include its own change.
        moved += added - removed;
    }
}

} // namespace

void QYSyntaxHighlightedTextView::replaceRangesInOrder(const QString& text, const QList<Range>& ranges,
                                                       const QStringList& strings) {
    // The work is in a template so that it takes a QStringList here and, from applyEdit, a list of
    // views into one string without copying each line.
    replaceInOrder(document(), text, ranges, strings);
}

// Carries out the single edit that a toggle computes. `range` is in the current text, while
// `selection` is in the text as it will be afterwards, which is why it is set last. A refused edit
// changes neither text nor selection.
void QYSyntaxHighlightedTextView::applyEdit(Range range, const QString& string, Range selection,
                                            const QString& actionName) {
    if (!shouldChangeTextInRange(range, string))
        return;
    // This copy must live until the end of the method: oldLines holds views into it, and the
    // replace step compares against it while the document is already changing.
    const QString text = this->string();
    QList<Range> ranges;
    // An edit of whole lines is made line by line, so that a toggle over a long text only
    // touches the line starts it changes. The lines are read where they stand in `string`.
    const QList<QStringView> oldLines = QStringView(text).mid(range.location, range.length).split(u'\n');
    const QList<QStringView> newLines = QStringView(string).split(u'\n');
    // Lines can be paired one to one only if both sides have the same number. An edit that adds or
    // removes lines, or one within a single line, goes through the other branch as one range.
    if (oldLines.size() == newLines.size() && oldLines.size() > 1) {
        ranges.reserve(oldLines.size());
        // Walks the start offset of each old line; the added 1 steps over the newline, which
        // belongs to no range and so is not replaced. For "ab\ncd" at location 10 the ranges are
        // {10, 2} and {13, 2}.
        qsizetype at = range.location;
        for (qsizetype i = 0; i < oldLines.size(); ++i) {
            ranges.append(Range{at, oldLines.at(i).size()});
            at += oldLines.at(i).size() + 1;
        }
        UndoGroup group(this, actionName);
        replaceInOrder(document(), text, ranges, newLines);
    } else {
        ranges.append(range);
        // The normalizing pass runs only if the string needs it; otherwise the string is used as
        // it is.
        const QStringList strings{needsPlainTextNormalization(string) ? normalizedPlainText(string) : string};
        UndoGroup group(this, actionName);
        replaceRangesInOrder(text, ranges, strings);
    }
    setSelectedRange(selection);
}

namespace {

// Turns the replacements into the two parallel lists that applyReplacements takes. It appends, so
// callers pass empty lists, and the order of the replacements is kept because the replace step
// depends on it.
void split(const QList<textediting::Replacement>& replacements, QList<Range>& ranges, QStringList& strings) {
    ranges.reserve(replacements.size());
    strings.reserve(replacements.size());
    for (const textediting::Replacement& replacement : replacements) {
        ranges.append(replacement.range);
        strings.append(replacement.string);
    }
}

} // namespace

// ---- Indentation and whitespace ----

void QYSyntaxHighlightedTextView::shiftLeft(QObject*) {
    shiftTextAndAlignToGrid(true, true, QStringLiteral("Shift Left"));
}

void QYSyntaxHighlightedTextView::shiftRight(QObject*) {
    shiftTextAndAlignToGrid(true, false, QStringLiteral("Shift Right"));
}

void QYSyntaxHighlightedTextView::shiftTextAndAlignToGrid(bool alignToGrid, bool toLeft,
                                                          const QString& actionName) {
    Q_UNUSED(alignToGrid); // every shift aligns to the grid
    // In any other role the command does nothing at all: no beep, no event and no undo step.
    if (m_textViewRole != QYTextViewRoleSnippetEditor && m_textViewRole != QYTextViewRoleAssistant)
        return;
    // The event is sent before the result is known, so a shift that ends up changing nothing is
    // counted too.
    track(editorFormatAction, actionName);
    // Only the exact stored value "Tabs" makes the last argument true; any other indent method
    // counts as not using tabs.
    const textediting::ShiftResult result = textediting::shiftLines(
        string(), selectedRange(), toLeft, textediting::effectiveTabSize(defaults().tabSize()),
        defaults().indentMethod() == QLatin1String("Tabs"));
    QList<Range> ranges;
    QStringList strings;
    split(result.replacements, ranges, strings);
    // The new selection fits the shifted text only, so it is set only if the replacements were
    // really made. After a beep or a refusal the old selection stays.
    if (applyReplacements(ranges, strings, actionName))
        setSelectedRange(result.selection);
}

void QYSyntaxHighlightedTextView::convertIndentationToSpaces(QObject*) {
    // The tracked description and the undo name are separate strings, here differing in "To" and
    // "to". Changing the wording in the menu therefore does not break the series of events in
    // analytics.
    track(editorFormatAction, QStringLiteral("Convert Indentation To Spaces"));
    QList<Range> ranges;
    QStringList strings;
    split(textediting::convertIndentationToSpaces(string(), defaults().tabSize()), ranges, strings);
    applyReplacements(ranges, strings, QStringLiteral("Convert Indentation to Spaces"));
}

void QYSyntaxHighlightedTextView::convertIndentationToTabs(QObject*) {
    track(editorFormatAction, QStringLiteral("Convert Indentation To Tabs"));
    QList<Range> ranges;
    QStringList strings;
    split(textediting::convertIndentationToTabs(string(), defaults().tabSize()), ranges, strings);
    applyReplacements(ranges, strings, QStringLiteral("Convert Indentation to Tabs"));
}

void QYSyntaxHighlightedTextView::stripTrailingWhitespace(QObject*) {
    track(editorFormatAction, QStringLiteral("Strip Trailing Whitespace"));
    QList<Range> ranges;
    QStringList strings;
    // Text without trailing whitespace yields no replacements, and applyReplacements answers that
    // with a beep.
    split(textediting::stripTrailingWhitespace(string()), ranges, strings);
    applyReplacements(ranges, strings, QStringLiteral("Strip Trailing Whitespace"));
}

void QYSyntaxHighlightedTextView::duplicateSelectedLines(QObject*) {
    track(editorFormatAction, QStringLiteral("Duplicate Selected Line"));
    const Range selection = selectedRange();
    const textediting::Replacement copy = textediting::duplicateSelectedLines(string(), selection);
    // The question is asked outside the undo group, as in applyReplacements, so a refusal leaves
    // no empty step.
    if (!shouldChangeTextInRange(copy.range, copy.string))
        return;
    {
        UndoGroup group(this, QStringLiteral("Duplicate"));
        QTextCursor cursor(document());
        // Only the location of copy.range is used. Nothing is selected, so this is a pure
        // insertion whatever the length of the range.
        cursor.setPosition(int(copy.range.location));
        cursor.insertText(copy.string);
    }
    // A text cursor that stands at the place of an insertion is pushed along by it, so the saved
    // offsets are set again once the copy is in.
    setSelectedRange(selection);
}

// ---- Comments ----

bool QYSyntaxHighlightedTextView::canToggleComment() const {
    // The prefix alone decides: a language with a suffix but no prefix could not be toggled.
    return !language()->commentPrefix().isEmpty();
}

void QYSyntaxHighlightedTextView::toggleComment(QObject*) {
    const QYLanguage::Ptr mode = language();
    // A language without a comment marker gets a beep, and the return comes before the event so
    // that only possible toggles are counted.
    if (!canToggleComment()) {
        beep();
        return;
    }
    track(editorFormatAction, QStringLiteral("Toggle Comment"),
          {{QStringLiteral("Toggle Comment Language"), mode->identifier()}});
    // A language with a closing marker has its comments wrapped around the text, by whole line if
    // nothing is selected. Without one, each line gets the prefix. Both ways end in applyEdit
    // under the same undo name, "Comment".
    if (!mode->commentSuffix().isEmpty())
        toggleSelectionPrefix(mode->commentPrefix(), mode->commentSuffix(), textediting::GranularityLine,
                              true, QStringLiteral("Comment"));
    else
        toggleLinePrefixForSelectionWithPrefix(mode->commentPrefix(), QStringLiteral("Comment"));
}

void QYSyntaxHighlightedTextView::toggleSelectionPrefix(const QString& prefix, const QString& suffix,
                                                        int granularityForEmptySelection,
                                                        bool extendsMultiLineSelection,
                                                        const QString& actionName) {
    const std::optional<textediting::Edit> edit = textediting::toggleSelectionPrefixSuffix(
        string(), selectedRange(), prefix, suffix, granularityForEmptySelection, extendsMultiLineSelection);
    // No edit means the markers could not be toggled for this selection; the beep is the only sign
    // of it.
    if (!edit) {
        beep();
        return;
    }
    applyEdit(edit->range, edit->string, edit->selection, actionName);
}

void QYSyntaxHighlightedTextView::toggleLinePrefixForSelectionWithPrefix(const QString& prefix,
                                                                         const QString& actionName) {
    // The marker counts only where a line comment starts: at the line's start or after its
    // indentation. Found anywhere, it would turn the remark of `foo(); // note` into code and cut
    // a "# " out of a string.
    toggleLinePrefixForSelectionWithRegex(textediting::commentPrefixExpression(prefix), std::nullopt, prefix,
                                          actionName);
}

void QYSyntaxHighlightedTextView::toggleLinePrefixForSelectionWithPattern(const QString& pattern,
                                                                          const QString& prefix,
                                                                          const QString& actionName) {
    // The plain form is the two-pattern form without an alternate. The calls run from here through
    // the pattern and regex versions to applyEdit, so a change in the regex version reaches
    // comments, lists, quotes and headings alike.
    toggleLinePrefixForSelectionWithEquivalancePattern(pattern, std::nullopt, prefix, actionName);
}

void QYSyntaxHighlightedTextView::toggleLinePrefixForSelectionWithEquivalancePattern(
    const QString& pattern, const std::optional<QString>& alternatePattern, const QString& prefix,
    const QString& actionName) {
    // Stays empty if the caller gave no alternate, so that "no alternate" is passed on as such and
    // not as an empty expression.
    std::optional<QRegularExpression> alternate;
    if (alternatePattern)
        alternate = textediting::lineAnchoredExpression(*alternatePattern);
    toggleLinePrefixForSelectionWithRegex(textediting::lineAnchoredExpression(pattern), alternate, prefix,
                                          actionName);
}

void QYSyntaxHighlightedTextView::toggleLinePrefixForSelectionWithRegex(
    const QRegularExpression& regex, const std::optional<QRegularExpression>& alternate,
    const QString& prefix, const QString& actionName) {
    // Unlike the prefix and suffix toggle this one yields an edit every time, so there is no beep
    // here; applyEdit still asks whether the change is allowed.
    const textediting::Edit edit =
        textediting::toggleLinePrefix(string(), selectedRange(), regex, alternate, prefix);
    applyEdit(edit.range, edit.string, edit.selection, actionName);
}

void QYSyntaxHighlightedTextView::toggleHeaderForSelectionWithHeaderLevel(int level) {
    // The level goes into both the pattern and the number of # signs, so it is held to the six
    // heading levels of Markdown: 0 becomes 1 and 9 becomes 6.
    level = std::clamp(level, 1, 6);
    // The first pattern matches a heading of exactly this level, the alternate one of any level.
    // For level 2, "## a" matches both, while "### a" matches only the alternate because a space
    // must follow the second #. The prefix ends in a space, as both patterns require.
    toggleLinePrefixForSelectionWithEquivalancePattern(
        QStringLiteral("^(\\t| )*\\#{%1}+ ").arg(level), QStringLiteral("^(\\t| )*\\#+ "),
        QString(level, u'#') + u' ', QStringLiteral("Heading %1").arg(level));
}

// ---- Markdown ----

void QYSyntaxHighlightedTextView::performMarkdownFormatAction(QObject* sender) {
    if (!sender)
        return;
    bool ok = false;
    // The tag picks the command. A sender without the property, or with one that is no number,
    // fails the conversion and is ignored, instead of being taken for tag 0.
    const int tag = sender->property("tag").toInt(&ok);
    if (!ok)
        return;
    // The markers put before and after the selected text. The description serves as both the
    // tracked text and the undo name.
    struct Wrap {
        const char* description;
        const char* prefix;
        const char* suffix;
    };
    static const std::map<int, Wrap> wraps{
        {1, {"Strong", "**", "**"}},
        {2, {"Emphasize", "*", "*"}},
        {7, {"Inline Code", "`", "`"}},
        {8, {"Mark", "==", "=="}},
        {9, {"Line-through", "~~", "~~"}},
        {10, {"Subscript", "<sub>", "</sub>"}},
        {11, {"Superscript", "<sup>", "</sup>"}},
    };
    // The pattern recognizes a line that already has the marker and the prefix is what gets added.
    // They are not the same text: the ordered list pattern accepts any number, so "12. a" counts
    // as marked, while the prefix is "1. " for each line.
    struct LinePrefix {
        const char* description;
        const char* pattern;
        const char* prefix;
    };
    // The tags in these tables must agree with those set on the senders. No tag is in two tables
    // or in the heading range 101 to 106, so the order of the tests below does not matter; a new
    // tag has to keep it that way.
    static const std::map<int, LinePrefix> linePrefixes{
        {3, {"Task List", "^(\\t| )*\\- \\[x\\] ", "- [x] "}},
        {4, {"Ordered List", "^(\\t| )*[0-9]+\\. ", "1. "}},
        {5, {"Unordered List", "^(\\t| )*\\- ", "- "}},
        {6, {"Blockquote", "^(\\t| )*\\> ", "> "}},
    };
    // The text here is only for tracking. Each method names its own undo step, and the two can
    // differ: "Insert MathJax" is tracked while the undo step is "Insert Math Formula".
    static const std::map<int, std::pair<const char*, void (QYSyntaxHighlightedTextView::*)()>> inserts{
        {1001, {"Insert Link", &QYSyntaxHighlightedTextView::markdownInsertLink}},
        {1002, {"Insert Image", &QYSyntaxHighlightedTextView::markdownInsertImage}},
        {1003, {"Insert Table", &QYSyntaxHighlightedTextView::markdownInsertTable}},
        {1004, {"Insert Footnote", &QYSyntaxHighlightedTextView::markdownInsertFootnote}},
        {1005, {"Insert Table of Content", &QYSyntaxHighlightedTextView::markdownInsertTableOfContent}},
        {1006, {"Insert Horizontal Rule", &QYSyntaxHighlightedTextView::markdownInsertHorizontalRule}},
        {1007, {"Insert MathJax", &QYSyntaxHighlightedTextView::markdownInsertMathJax}},
    };
    if (const auto wrap = wraps.find(tag); wrap != wraps.end()) {
        const QString description = QString::fromLatin1(wrap->second.description);
        track(markdownFormatAction, description);
        // With nothing selected the toggle works on a word, where the comment command works on a
        // line.
        toggleSelectionPrefix(QString::fromLatin1(wrap->second.prefix),
                              QString::fromLatin1(wrap->second.suffix), textediting::GranularityWord, false,
                              description);
    } else if (const auto line = linePrefixes.find(tag); line != linePrefixes.end()) {
        const QString description = QString::fromLatin1(line->second.description);
        track(markdownFormatAction, description);
        toggleLinePrefixForSelectionWithPattern(QString::fromLatin1(line->second.pattern),
                                                QString::fromLatin1(line->second.prefix), description);
    } else if (tag >= 101 && tag <= 106) {
        track(markdownFormatAction, QStringLiteral("Heading"));
        // Tag 103 gives level 3. All six levels are tracked as "Heading", and only the undo name
        // tells them apart.
        toggleHeaderForSelectionWithHeaderLevel(tag - 100);
    } else if (const auto insert = inserts.find(tag); insert != inserts.end()) {
        track(markdownFormatAction, QString::fromLatin1(insert->second.first));
        (this->*insert->second.second)();
    }
}

void QYSyntaxHighlightedTextView::insertMarkdownCodeBlock(QObject* sender) {
    QString identifier;
    // An action carries the language identifier in its data. If that is empty, or the sender is no
    // QAction, the "representedObject" property is tried. A null sender leaves the identifier
    // empty and ends in the beep below.
    if (auto* action = qobject_cast<QAction*>(sender))
        identifier = action->data().toString();
    if (identifier.isEmpty() && sender)
        identifier = sender->property("representedObject").toString();
    const QYLanguage::Ptr mode =
        identifier.isEmpty() ? nullptr : QYLanguage::languageWithIdentifier(identifier);
    // The comparison also refuses a lookup that answers with some other language than the one
    // asked for, so the block is not labelled with a language the user did not choose.
    if (!mode || mode->identifier() != identifier) {
        beep();
        return;
    }
    track(markdownFormatAction, QStringLiteral("Insert Code Block"),
          {{QStringLiteral("Markdown Code Block"), mode->identifier()}});
    const QString label = mode->aliases().isEmpty() ? QString() : mode->aliases().first();
    const QString text = textediting::markdownCodeBlockText(label);
    // Declared outside the braces because the caret is placed after the undo group has closed.
    qsizetype start = 0;
    {
        UndoGroup group(this, QStringLiteral("Insert Code Block"));
        start = insertStringEnsuringEmptyLinesBeforeAndAfter(text);
    }
    // Places the caret four characters before the end of the block: a block of 10 characters that
    // starts at 20 puts it at 26. The 4 depends on how markdownCodeBlockText ends its text, so the
    // two must be changed together.
    setSelectedRange(Range{start + text.size() - 4, 0});
}

// Returns where `block` itself starts in the new text, which can lie after the start of the
// insertion since line breaks may come before it. Callers add their own offsets to it to place the
// selection. No undo group is opened here; the callers do that, each with its own name.
qsizetype QYSyntaxHighlightedTextView::insertStringEnsuringEmptyLinesBeforeAndAfter(const QString& block) {
    const textediting::BlockInsertion insertion =
        textediting::blockInsertion(string(), selectedRange(), block);
    replaceCharacters(insertion.range, insertion.string);
    return insertion.blockStart;
}

void QYSyntaxHighlightedTextView::markdownInsertTableOfContent() {
    UndoGroup group(this, QStringLiteral("Insert Table of Content"));
    // An empty range at 0 inserts at the top of the document whatever is selected, and removes
    // nothing. The two newlines leave an empty line between the marker and the old text.
    replaceCharacters(Range{0, 0}, QStringLiteral("[TOC]\n\n"));
}

void QYSyntaxHighlightedTextView::markdownInsertHorizontalRule() {
    UndoGroup group(this, QStringLiteral("Insert Horizontal Rule"));
    insertStringEnsuringEmptyLinesBeforeAndAfter(QStringLiteral("---"));
}

void QYSyntaxHighlightedTextView::markdownInsertMathJax() {
    const QString text = QStringLiteral("$$\na^2 + b^2 = c^2\n$$");
    qsizetype start = 0;
    {
        UndoGroup group(this, QStringLiteral("Insert Math Formula"));
        start = insertStringEnsuringEmptyLinesBeforeAndAfter(text);
    }
    // Selects the sample formula so that typing replaces it. The opening "$$\n" takes 3 characters
    // and the closing "\n$$" another 3; of the 21 characters that leaves the 15 of the formula. A
    // new sample may have another length, but the fences must keep theirs.
    setSelectedRange(Range{start + 3, text.size() - 6});
}

// The shared last step for links, images and footnotes: `text` replaces the selection and
// `reference`, if there is one, goes on a new line at the end of the document.
void QYSyntaxHighlightedTextView::insertLink(const QString& text, const QString& reference,
                                             const QString& actionName) {
    const Range selection = selectedRange();
    // Read before anything changes: it is the place of the reference in the old text, and it tells
    // at the end whether the document was empty.
    const qsizetype length = string().size();
    QList<Range> ranges{selection};
    QStringList strings{text};
    // Null means that there is no reference. An empty string that is not null would still add a
    // line break, so callers have to pass QString() for none.
    if (!reference.isNull()) {
        ranges.append(Range{length, 0});
        strings.append(u'\n' + reference);
    }
    // Both edits are put in one question, so it cannot happen that the link is allowed and its
    // reference refused.
    if (!shouldChangeTextInRanges(ranges, strings))
        return;
    {
        // One group spans both insertions, so a single undo takes away the link together with its
        // reference.
        UndoGroup group(this, actionName);
        QTextCursor cursor(document());
        cursor.setPosition(int(selection.location));
        cursor.setPosition(int(selection.end()), QTextCursor::KeepAnchor);
        cursor.insertText(normalizedPlainText(text));
        if (!reference.isNull()) {
            // The first insertion has moved the end of the document, so the cursor goes to the
            // actual end instead of the old `length`.
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(normalizedPlainText(u'\n' + reference));
        }
    }
    // The caret goes behind the inserted text and not behind the reference at the bottom, so the
    // user can go on writing there. Text of 12 characters over a selection at 4 puts it at 16.
    setSelectedRange(Range{selection.location + text.size(), 0});
    if (length == 0)
        updateParagraphStyle();
}

void QYSyntaxHighlightedTextView::performMarkdownInsertLinkWithURLString(const QString& url,
                                                                         const QString& linkText,
                                                                         const QString& title,
                                                                         const QString& identifier,
                                                                         bool usesReferenceStyle) {
    const QString text = textediting::markdownLinkText(url, linkText, title, identifier, usesReferenceStyle);
    // The inline style passes a null string, which insertLink takes as no reference line.
    const QString reference =
        usesReferenceStyle ? textediting::markdownReferenceLine(identifier, url, title) : QString();
    insertLink(text, reference, QStringLiteral("Insert Link"));
}

void QYSyntaxHighlightedTextView::performMarkdownInsertImageWithURLString(const QString& url,
                                                                          const QString& title,
                                                                          const QString& altText,
                                                                          const QString& identifier,
                                                                          bool usesReferenceStyle) {
    // The title comes before the alternative text here, while the link method has the link text
    // before the title. Both are strings, so the compiler would not notice a swap.
    const QString text = textediting::markdownImageText(url, title, altText, identifier, usesReferenceStyle);
    const QString reference =
        usesReferenceStyle ? textediting::markdownReferenceLine(identifier, url, title) : QString();
    insertLink(text, reference, QStringLiteral("Insert Image"));
}

void QYSyntaxHighlightedTextView::performMarkdownInsertFootnote(const QString& text,
                                                                const QString& identifier) {
    // Identifier "n1" with the text "See below" gives "[^n1]" at the selection and "[^n1]: See
    // below" at the end. The definition fills both places in one arg call, so a "%2" inside the
    // identifier is not taken for a placeholder.
    insertLink(QStringLiteral("[^%1]").arg(identifier), QStringLiteral("[^%1]: %2").arg(identifier, text),
               QStringLiteral("Insert Footnote"));
}

void QYSyntaxHighlightedTextView::insertMarkdownTableWithRows(qsizetype rows, qsizetype columns) {
    // A table needs at least one row and one column; for anything less the method returns without
    // a beep or an undo step.
    if (rows <= 0 || columns <= 0)
        return;
    UndoGroup group(this, QStringLiteral("Insert Table"));
    replaceCharacters(Range{NotFound, 0}, textediting::markdownTableText(rows, columns));
}

// ---- The sheets ----

QYMarkdownAddLinkWindowController* QYSyntaxHighlightedTextView::markdownAddLinkWindowController() {
    // Made on first use and then kept. Links, images and footnotes share this one sheet, so each
    // of them must clear the values and set the mode before showing it, or it would open with what
    // the last use left behind.
    if (!m_markdownAddLinkWindowController)
        m_markdownAddLinkWindowController = new QYMarkdownAddLinkWindowController(this);
    return m_markdownAddLinkWindowController;
}

QYMarkdownAddTableWindowController* QYSyntaxHighlightedTextView::markdownAddTableWindowController() {
    if (!m_markdownAddTableWindowController)
        m_markdownAddTableWindowController = new QYMarkdownAddTableWindowController(this);
    return m_markdownAddTableWindowController;
}

void QYSyntaxHighlightedTextView::markdownInsertLink() {
    QYMarkdownAddLinkWindowController* sheet = markdownAddLinkWindowController();
    sheet->clearValues();
    sheet->setMode(QYMarkdownAddLinkWindowController::LinkMode);
    // The callback runs when the sheet ends, and the view may be gone by then. The QPointer turns
    // null in that case, and it is tested before the sheet or the view is used.
    QPointer<QYSyntaxHighlightedTextView> view(this);
    sheet->beginSheet(window(), [view, sheet](int returnCode) {
        // Only return code 1 inserts; any other closes the sheet without a change. The undo group
        // is opened in the method called here, so none stays open while the user fills in the
        // sheet.
        if (view && returnCode == 1)
            view->performMarkdownInsertLinkWithURLString(sheet->mainText(), sheet->firstText(),
                                                         sheet->secondText(), sheet->referenceIdentifier(),
                                                         sheet->usesReferenceStyle());
    });
}

void QYSyntaxHighlightedTextView::markdownInsertImage() {
    QYMarkdownAddLinkWindowController* sheet = markdownAddLinkWindowController();
    sheet->clearValues();
    sheet->setMode(QYMarkdownAddLinkWindowController::ImageMode);
    QPointer<QYSyntaxHighlightedTextView> view(this);
    sheet->beginSheet(window(), [view, sheet](int returnCode) {
        // In image mode the first text is the title and the second the alternative text, whereas
        // in link mode they are the link text and the title. The order has to match the parameters
        // of the method called.
        if (view && returnCode == 1)
            view->performMarkdownInsertImageWithURLString(sheet->mainText(), sheet->firstText(),
                                                          sheet->secondText(), sheet->referenceIdentifier(),
                                                          sheet->usesReferenceStyle());
    });
}

void QYSyntaxHighlightedTextView::markdownInsertFootnote() {
    QYMarkdownAddLinkWindowController* sheet = markdownAddLinkWindowController();
    sheet->clearValues();
    sheet->setMode(QYMarkdownAddLinkWindowController::FootnoteMode);
    QPointer<QYSyntaxHighlightedTextView> view(this);
    sheet->beginSheet(window(), [view, sheet](int returnCode) {
        if (!view || returnCode != 1)
            return;
        QString identifier = sheet->firstText();
        // Without an identifier from the user, the first six characters of a new UUID serve as
        // one. They lie before its first hyphen, so the result is six hex digits such as "3f9a1c".
        if (identifier.isEmpty())
            identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toLower();
        view->performMarkdownInsertFootnote(sheet->mainText(), identifier);
    });
}

void QYSyntaxHighlightedTextView::markdownInsertTable() {
    QYMarkdownAddTableWindowController* sheet = markdownAddTableWindowController();
    sheet->clearValues();
    QPointer<QYSyntaxHighlightedTextView> view(this);
    // The numbers are passed on unchecked, since insertMarkdownTableWithRows itself turns away
    // zero and negative counts.
    sheet->beginSheet(window(), [view, sheet](int returnCode) {
        if (view && returnCode == 1)
            view->insertMarkdownTableWithRows(sheet->rows(), sheet->columns());
    });
}
