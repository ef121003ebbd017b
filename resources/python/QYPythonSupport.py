"""Lexing and Markdown rendering for Quillery's editor and preview.

The application embeds this interpreter and calls the functions below by name, always from one
thread and always with str arguments:

QYHighlight(text, lexer_name)
    Lexes `text` with the Pygments lexer whose class name is `lexer_name` (such as
    "PythonLexer") and answers one str of comma-separated triples "location,length,type".
    Locations and lengths count UTF-16 code units of `text`, because that is how the editor
    counts; the type is the dotted token-type name without its "Token." root ("Keyword.Type").
QYHighlightTokenStream(text, lexer_name)
    The same lexing for the bridge's own reader: answers the text the lexer sees (`text` with
    its final line break), the lexer's iterator of (index, token type, value) over it, and the
    function that names a token type as QYHighlight does. The bridge reads the tokens through
    the C API and counts UTF-16 units itself, so no token is formatted here and none parsed
    there. Optional: without it the bridge reads QYHighlight's string.
QYMarkdownParse(text)
    Markdown to an HTML fragment; fenced code blocks without a language get a guessed lexer.
QYMarkdownParseNoGuessLanguage(text)
    The same without guessing: unlabelled code blocks stay plain text.
QYMarkdownParseInParts(text, show_part)
    The same as QYMarkdownParse for a text shown in parts: a long text is rendered part after part
    from its beginning, and `show_part` is called with the HTML of the text up to the end of each
    part but the last as soon as it is rendered; that HTML is the beginning of the whole HTML
    (which is returned) up to a line break. Optional.
QYMarkdownParseWithSourceMap(text)
    The same rendering as QYMarkdownParse as a whole HTML document whose top-level body
    elements carry `data-sourcepos`: the 0-based index of the last source line that belongs to
    the element, that is the line just before the next element begins.

Markdown may carry raw HTML, and fragments come from gists and imported libraries as well as
from the user: every rendering is cleaned by an allowlist (bleach) before it leaves this module,
so scripts, event handlers, frames, forms and unknown URL schemes never reach the preview. Both
renderings use the same allowlist, so they keep the same top-level elements.

Highlighting and Markdown share one pipeline: the lexers come from the one Pygments
installation, code blocks in Markdown are coloured with the same token classes the editor uses,
and every Markdown flavour is built by `_converter` from one extension list.
"""

import atexit
import bisect
import collections
import hashlib
import json
import xml.etree.ElementTree as etree
import importlib
import itertools
import os
import pickle
import re
import selectors
import struct
import subprocess
import sys

import bleach
import markdown
import pygments.lexers
from markdown.postprocessors import Postprocessor
from markdown.treeprocessors import Treeprocessor
from markdown.util import HTML_PLACEHOLDER_RE
from pygments.token import String, Text
from pygments.util import ClassNotFound
from pymdownx.superfences import RE_NESTED_FENCE_START, fence_div_format

# --------------------------------------------------------------------------------------------
# Highlighting

_lexers = {}
_type_names = {}
# Characters outside the Basic Multilingual Plane take two UTF-16 code units.
_ASTRAL = re.compile('[\U00010000-\U0010FFFF]')


def _fenced_code_block(lexer, match):
    """The tokens of a fenced code block with a language (groups: 1 the opening backticks, 2 the
    language, 3 the line break, 4 the code, 5 the closing fence), the code lexed by the lexer of
    its language, at the code's own positions in the text."""
    yield match.start(1), String.Backtick, match.group(1)
    yield match.start(2), String.Backtick, match.group(2)
    yield match.start(3), Text, match.group(3)
    code_lexer = None
    if getattr(lexer, 'handlecodeblocks', True):
        try:
            code_lexer = pygments.lexers.get_lexer_by_name(match.group(2).strip())
        except ClassNotFound:
            pass
    start = match.start(4)
    if code_lexer is None:
        yield start, String, match.group(4)
    else:
        for index, token_type, value in code_lexer.get_tokens_unprocessed(match.group(4)):
            yield start + index, token_type, value
    yield match.start(5), String.Backtick, match.group(5)


def _with_placed_code_blocks(lexer_class):
    """Pygments' Markdown lexer gives the tokens inside a fenced code block positions counted
    from the start of the code rather than of the text, so they would colour the beginning of the
    text instead of the code. This answers a subclass whose code-block rule, at the same place
    among the rules, places them where the code is; the class itself when it has no such rule."""
    handler = lexer_class.__dict__.get('_handle_codeblock')
    rules = lexer_class.__dict__.get('tokens', {}).get('root')
    if handler is None or rules is None:
        return lexer_class
    placed = [(rule[0], _fenced_code_block) + tuple(rule[2:])
              if isinstance(rule, tuple) and len(rule) >= 2 and rule[1] is handler
              and re.compile(rule[0]).groups == 5 else rule
              for rule in rules]
    if placed == list(rules):
        return lexer_class
    return type(lexer_class.__name__, (lexer_class,), {'tokens': {'root': placed}})


def _lexer_named(class_name):
    """The shared lexer instance of a Pygments lexer class, found by its class name."""
    lexer = _lexers.get(class_name)
    if lexer is None:
        entry = pygments.lexers.LEXERS.get(class_name)
        if entry is None:
            raise LookupError('No Pygments lexer class named %r' % class_name)
        lexer_class = getattr(importlib.import_module(entry[0]), class_name)
        if class_name == 'MarkdownLexer':
            lexer_class = _with_placed_code_blocks(lexer_class)
        # Positions must stay those of the editor's text: no stripping of leading or trailing
        # line breaks. A final line break is added (as Pygments always does) because many
        # lexers' rules end at a line break.
        lexer = lexer_class(stripnl=False, stripall=False, ensurenl=True)
        _lexers[class_name] = lexer
    return lexer


def _type_name(token_type):
    name = _type_names.get(token_type)
    if name is None:
        dotted = str(token_type)
        name = dotted[6:] if dotted.startswith('Token.') else dotted
        _type_names[token_type] = name
    return name


def QYHighlightTokenStream(text, lexer_name):
    lexer = _lexer_named(lexer_name)
    source = text if text.endswith('\n') else text + '\n'
    return source, lexer.get_tokens_unprocessed(source), _type_name


def QYHighlight(text, lexer_name):
    source, tokens, _ = QYHighlightTokenStream(text, lexer_name)
    fields = []
    append = fields.append
    names = _type_names
    astral = None if source.isascii() else [m.start() for m in _ASTRAL.finditer(source)]
    if not astral:
        for index, token_type, value in tokens:
            if value:
                name = names.get(token_type) or _type_name(token_type)
                append('%d,%d,%s' % (index, len(value), name))
    else:
        # Every astral character before a position moves it one UTF-16 unit further.
        shift = bisect.bisect_left
        for index, token_type, value in tokens:
            if value:
                name = names.get(token_type) or _type_name(token_type)
                end = index + len(value)
                start16 = index + shift(astral, index)
                end16 = end + shift(astral, end)
                append('%d,%d,%s' % (start16, end16 - start16, name))
    return ','.join(fields)


# --------------------------------------------------------------------------------------------
# Markdown

_EXTENSIONS = [
    'abbr', 'attr_list', 'def_list', 'footnotes', 'md_in_html', 'tables', 'toc', 'sane_lists',
    'pymdownx.superfences', 'pymdownx.highlight', 'pymdownx.arithmatex', 'pymdownx.mark',
    'pymdownx.tilde', 'pymdownx.tasklist',
]


def _extension_configs(guess_language):
    return {
        # Code blocks are coloured by Pygments with its short class names inside an element of
        # class "codehilite", which the preview's stylesheets colour from the editor theme.
        'pymdownx.highlight': {
            'use_pygments': True,
            'css_class': 'codehilite',
            'guess_lang': guess_language,
        },
        # Mermaid reads diagrams from elements of class "mermaid"; the editor's diagram command
        # writes its blocks with the info word "diagram".
        'pymdownx.superfences': {
            'custom_fences': [
                {'name': 'mermaid', 'class': 'mermaid', 'format': fence_div_format},
                {'name': 'diagram', 'class': 'mermaid', 'format': fence_div_format},
            ],
        },
        # Math is left for MathJax in elements of class "arithmatex".
        'pymdownx.arithmatex': {'generic': True},
        # "~~" strikes through; a single "~" stays a tilde (paths such as ~/bin are common).
        'pymdownx.tilde': {'subscript': False},
        # Column alignment as an attribute: style attributes do not pass the cleaning below.
        'tables': {'use_align_attribute': True},
    }


# What rendered HTML may contain. Everything else is removed (tags keep their text).
_ALLOWED_TAGS = frozenset([
    'a', 'abbr', 'b', 'blockquote', 'br', 'caption', 'center', 'cite', 'code', 'col', 'colgroup',
    'dd', 'del', 'details', 'dfn', 'div', 'dl', 'dt', 'em', 'figcaption', 'figure', 'h1', 'h2',
    'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'img', 'input', 'ins', 'kbd', 'li', 'mark', 'ol', 'p',
    'pre', 'q', 's', 'samp', 'section', 'small', 'span', 'strike', 'strong', 'sub', 'summary',
    'sup', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead', 'tr', 'tt', 'u', 'ul', 'var', 'wbr',
])
_COMMON_ATTRIBUTES = ['class', 'id', 'title', 'lang', 'dir', 'align',
                      'data-sourcepos', 'data-sourcepos-placeholder', 'data-linenos']
_ALLOWED_ATTRIBUTES = {
    '*': _COMMON_ATTRIBUTES,
    'a': _COMMON_ATTRIBUTES + ['href', 'name', 'rel'],
    'img': _COMMON_ATTRIBUTES + ['src', 'alt', 'width', 'height'],
    'input': _COMMON_ATTRIBUTES + ['type', 'checked', 'disabled'],
    'ol': _COMMON_ATTRIBUTES + ['start', 'type'],
    'li': _COMMON_ATTRIBUTES + ['value'],
    'td': _COMMON_ATTRIBUTES + ['colspan', 'rowspan'],
    'th': _COMMON_ATTRIBUTES + ['colspan', 'rowspan', 'scope'],
    'col': _COMMON_ATTRIBUTES + ['span'],
    'details': _COMMON_ATTRIBUTES + ['open'],
    'abbr': _COMMON_ATTRIBUTES,
}
# Relative links stay; the preview decides what a click on each scheme does.
_ALLOWED_PROTOCOLS = frozenset(['http', 'https', 'mailto', 'quillery', 'file', 'data'])
_cleaner = bleach.sanitizer.Cleaner(tags=_ALLOWED_TAGS, attributes=_ALLOWED_ATTRIBUTES,
                                    protocols=_ALLOWED_PROTOCOLS, strip=True,
                                    strip_comments=True)


def _sanitize(html):
    """The rendered HTML reduced to the allowlist above."""
    return _cleaner.clean(html)


_SOURCE_MARKER = '<!--quillery-sourcepos:%d-->'
_SOURCE_MARKER_RE = re.compile(r'^<!--quillery-sourcepos:(\d+)-->$')
_FIRST_TAG_RE = re.compile(r'^(\s*<[A-Za-z][A-Za-z0-9-]*)')
_FENCE_RE = re.compile(r'^ {0,3}(`{3,}|~{3,})')
_LIST_ITEM_RE = re.compile(r'^ {0,3}([*+-]|\d+[.)])[ \t]')
_HEADING_RE = re.compile(r'^ {0,3}#{1,6}(\s|$)')
_DEFINITION_RE = re.compile(r'^ {0,3}:[ \t]')
_LINK_DEFINITION_LINE_RE = re.compile(r'^ {0,3}\[[^\[\]]*\]:')
# A footnote definition, as the footnote block processor finds one.
_FOOTNOTE_DEFINITION_LINE_RE = re.compile(r'^ {0,3}\[\^[^\]]*\]:')
# The first characters of a line the HTML block extractor may take as the start of a raw block: a
# tag, a comment, a declaration or a processing instruction.
_RAW_HTML_START_RE = re.compile(r'<([A-Za-z][A-Za-z0-9-]*|!|\?)')
_FENCE_FIRST = frozenset('`~')
_LIST_ITEM_FIRST = frozenset('*+-0123456789')
# A link definition with its URL and title on its own line, as the parser reads it.
_ONE_LINE_LINK_DEFINITION_RE = re.compile(
    r' {0,3}\[[^\[\]]*\]: *[^\s]+ *(?:(["\'])(.*)\1 *|\((.*)\) *)?')


class _SourcePositionTreeprocessor(Treeprocessor):
    """Moves the line markers of `_mark_block_starts` onto the top-level elements.

    Each marker is a raw HTML comment block that stands just before the element it belongs to.
    The markers are removed; every top-level element whose successor's first line is known gets
    that line minus one, and the last element the last line of the text."""

    def __init__(self, md, last_line):
        super().__init__(md)
        self.last_line = last_line

    def _stash_index(self, element):
        if element.tag == 'p' and len(element) == 0 and element.text:
            match = HTML_PLACEHOLDER_RE.fullmatch(element.text.strip())
            if match:
                return int(match.group(1))
        return None

    def run(self, root):
        stash = self.md.htmlStash.rawHtmlBlocks
        elements = []
        starts = []
        pending = None
        for child in list(root):
            index = self._stash_index(child)
            if index is not None and isinstance(stash[index], str):
                marker = _SOURCE_MARKER_RE.match(stash[index].strip())
                if marker:
                    pending = int(marker.group(1))
                    root.remove(child)
                    continue
            elements.append(child)
            starts.append(pending)
            pending = None
        for i, element in enumerate(elements):
            if i + 1 < len(elements):
                following = starts[i + 1]
                value = None if following is None else max(following - 1, 0)
            else:
                value = self.last_line
            if value is None:
                continue
            index = self._stash_index(element)
            if index is None:
                element.set('data-sourcepos', str(value))
            elif isinstance(stash[index], str):
                # Raw HTML and fenced code are stashed as text; the attribute goes on their
                # first tag.
                stash[index] = _FIRST_TAG_RE.sub(
                    lambda m: '%s data-sourcepos="%d"' % (m.group(1), value), stash[index], 1)


def _definition_run_end(lines, number):
    """The end of the run of one-line link definitions from line `number` to the next blank line,
    or `number` when a line before that blank line is none."""
    end = number
    while end < len(lines) and lines[end].strip():
        if not _ONE_LINE_LINK_DEFINITION_RE.fullmatch(lines[end]) \
                or _FOOTNOTE_DEFINITION_LINE_RE.match(lines[end]):
            return number
        end += 1
    return end


def _block_starts(lines):
    """The numbers of the lines that start a top-level element. Lines inside fences and math
    blocks and the continuation lines of lists and quotes never start one, nor do link
    definitions: they make no element, so what follows them may continue the element before.
    But outside lists, quotes and indented code, each line of a run of one-line definitions is a
    block of its own (no other block processor takes such a line, and the parser reads a run one
    definition after the other, in time that grows with the square of the run's length when the
    run is one block), unless a definition-list definition follows: its term is the paragraph
    before the definitions. The lines right after a definition are read as a new block, which
    may be a list, quote or code block that goes on after a blank line, so no list item, quote or
    indented line starts a block after them until another element does."""
    return _scan_block_starts(lines)[0]


def _scan_block_starts(lines, begin=0, until=None):
    """The scan of `_block_starts` from line `begin`, where it is in its initial state: answers
    the starts found, the quiet lines (those before which the scan is in its initial state
    again, with no start it might still take back: the rest of the scan depends only on the lines
    from there on) and the quiet line at which `until(number)` said to stop, or None."""
    starts_at = []
    quiet = []
    run_end = 0  # the end of a run of definitions that are blocks of their own
    run_starts = set()
    fence = None
    in_math = False
    previous_blank = True
    previous_heading = False
    # 'list', 'quote' or 'code' while a top-level one may continue; 'unknown' after the lines that
    # follow a link definition, which the parser reads as a new block of any kind.
    container = None
    previous_definition = False
    raw_end = 0  # the end of a raw HTML block: its lines are one unit
    for number in range(begin, len(lines)):
        if number < raw_end:
            continue
        line = lines[number]
        if previous_blank and container is None and fence is None and not in_math and not previous_heading \
                and not previous_definition and number >= run_end and (not starts_at or starts_at[-1] not in run_starts):
            # The scan is as at the first line: what follows depends on the lines from here on.
            quiet.append(number)
            if until is not None and until(number):
                return starts_at, quiet, number
        stripped = line.strip()
        # Each pattern below needs its own first character; most lines are plain text.
        first = stripped[:1]
        if fence is not None:
            match = _FENCE_RE.match(line) if first in _FENCE_FIRST else None
            if match and match.group(1) == fence \
                    and not line.strip()[len(match.group(1)):].strip():
                fence = None
            previous_blank = False
            continue
        indented = line.startswith('\t') or line.startswith('    ')
        if first == '<' and not indented and _RAW_HTML_START_RE.match(stripped):
            end = _raw_html_end(lines, number)
            if end is not None:
                # A raw HTML block ends where the HTML extractor ends it, blank lines inside it
                # and all; what follows it on its last line goes on after it.
                if (previous_blank or previous_heading) and number >= run_end:
                    starts_at.append(number)
                raw_end = end
                container = None
                in_math = previous_heading = previous_definition = previous_blank = False
                continue
        if in_math:
            if stripped == '$$':
                in_math = False
            previous_blank = False
            continue
        if number < run_end:
            starts_at.append(number)
            run_starts.add(number)
            previous_blank = previous_heading = False
            continue
        blank = not stripped
        starts = False
        heading = first == '#' and _HEADING_RE.match(line)
        if not blank and (previous_blank or previous_heading or heading):
            if indented:
                # An indented line continues a list or an indented code block after a blank
                # line; elsewhere it opens a code block.
                starts = container not in ('list', 'code', 'unknown', 'footnote')
                if starts:
                    container = 'code'
            elif first in _LIST_ITEM_FIRST and _LIST_ITEM_RE.match(line):
                starts = container not in ('list', 'unknown') or not previous_blank
                container = 'list'
            elif stripped.startswith('>'):
                starts = container not in ('quote', 'unknown')
                container = 'quote'
            elif first == '[' and _FOOTNOTE_DEFINITION_LINE_RE.match(line):
                # A footnote definition goes on in the indented blocks after it.
                starts = True
                container = 'footnote'
            elif first == '[' and _LINK_DEFINITION_LINE_RE.match(line):
                if container is None:
                    run_end = _definition_run_end(lines, number)
                    starts = run_end > number
                    if starts:
                        run_starts.add(number)
            else:
                starts = True
                container = None
        # A fence right after a paragraph's line goes into the paragraph's block: the code's
        # placeholder is part of the paragraph, whose HTML the cleaner then takes apart.
        fence_match = _FENCE_RE.match(line) if not indented and first in _FENCE_FIRST else None
        if fence_match and not RE_NESTED_FENCE_START.match(line, len(line) - len(line.lstrip(' '))):
            fence_match = None  # not an opening fence the code-block processor takes
        if not indented and first == ':' and _DEFINITION_RE.match(line):
            # A definition belongs to the term before it (also across link definitions, whose
            # blocks go back to the term's), and indented lines after a blank line continue it
            # as they continue a list item.
            starts = False
            container = 'list'
            while starts_at and starts_at[-1] in run_starts:
                starts_at.pop()
        is_definition = not indented and first == '[' and _LINK_DEFINITION_LINE_RE.match(line) \
            and not _FOOTNOTE_DEFINITION_LINE_RE.match(line)
        if not blank and not starts and previous_definition and not is_definition:
            container = 'unknown'
        if starts and number == raw_end and raw_end:
            # The line right after a raw HTML block goes on in its block: a raw block read alone
            # at the end of a text keeps a line break the text's HTML does not have.
            starts = False
        if starts:
            starts_at.append(number)
        if fence_match:
            fence = fence_match.group(1)
        elif stripped == '$$':
            in_math = True
        previous_heading = bool(heading)
        previous_definition = bool(is_definition)
        previous_blank = blank
    return starts_at, quiet, None


class _RawHtmlEnd(Exception):
    """Raised by `_RawHtmlExtent` where the raw HTML block it reads ends: `line` is the number of
    its last line counted from 1, or None when no raw block begins."""

    def __init__(self, line):
        super().__init__()
        self.line = line


_raw_html_extent_class = None


def _raw_html_extent(md):
    """An HTML extractor of the converters' own kind that stops at the end of the first raw block
    (and of the text that follows it on its last line)."""
    global _raw_html_extent_class
    if _raw_html_extent_class is None:
        from markdown.extensions.md_in_html import HTMLExtractorExtra

        class Extent(HTMLExtractorExtra):
            def _check(self, text=''):
                # The text begins with the tag that may begin a raw block: if the first thing
                # read begins none, no raw block begins there.
                if self.inraw or self.intail or self.mdstack:
                    return
                if self.md.htmlStash.html_counter:
                    raise _RawHtmlEnd(self.lineno + text.rstrip('\n').count('\n'))
                raise _RawHtmlEnd(None)

            def handle_starttag(self, tag, attrs):
                super().handle_starttag(tag, attrs)
                self._check()

            def handle_endtag(self, tag):
                super().handle_endtag(tag)
                self._check()

            def handle_data(self, data):
                super().handle_data(data)
                self._check()

            def handle_empty_tag(self, data, is_block):
                super().handle_empty_tag(data, is_block)
                self._check(data)

        _raw_html_extent_class = Extent
    return _raw_html_extent_class(md)


def _raw_html_end(lines, number):
    """The end (the number of the line after it) of the raw HTML block that begins on line
    `number`, as the converters' HTML extractor reads it, or None when none begins there. The
    extractor reads a few lines at a time, more until the block ends; an unclosed block goes on to
    the end of the text."""
    md = _converter(False, False)
    window = 64
    try:
        while True:
            chunk = '\n'.join([lines[number].lstrip(' ')] + lines[number + 1:number + window])
            extent = _raw_html_extent(md)
            try:
                extent.feed(chunk + '\n')
                if number + window >= len(lines):
                    extent.close()
                    if extent.inraw or extent.mdstack or md.htmlStash.html_counter:
                        return len(lines)
                    return None
            except _RawHtmlEnd as end:
                return None if end.line is None else number + end.line
            window *= 4
            md.htmlStash.reset()
    finally:
        md.htmlStash.reset()


def _common_length(a, b, from_end):
    """The number of characters `a` and `b` share at their beginnings (or ends): compared a
    slice at a time, the difference found by halving."""
    limit = min(len(a), len(b))

    def same(begin, end):
        if from_end:
            return a[len(a) - end:len(a) - begin] == b[len(b) - end:len(b) - begin]
        return a[begin:end] == b[begin:end]

    low = 0
    while low < limit:
        high = min(low + 65536, limit)
        if not same(low, high):
            break
        low = high
    else:
        return limit
    while high - low > 1:
        middle = (low + high) // 2
        if same(low, middle):
            low = middle
        else:
            high = middle
    return low


class _BlockStartsMemo:
    """The block starts of the last text, and its quiet lines: the starts of an edited text are
    those of the last one up to its last quiet line before the edit, then scanned again until
    a quiet line after the edit that was quiet in the last text as well, then the last text's
    again. A keystroke in a long text scans a few lines instead of all of them."""

    def __init__(self):
        self.text = None

    def starts(self, text, lines):
        last = self.text
        if last is None:
            found, quiet, _ = _scan_block_starts(lines)
        elif last is text or last == text:
            return list(self.found)
        else:
            prefix = _common_length(last, text, False)
            suffix = min(_common_length(last, text, True), min(len(last), len(text)) - prefix)
            # Lines before `equal_head` are unchanged, and so are those from `equal_tail` on
            # (each the same as the line `shift` lines before it in the last text).
            equal_head = text.count('\n', 0, prefix)
            equal_tail = len(lines) - text.count('\n', len(text) - suffix)
            shift = len(lines) - self.line_count
            last_quiet = self.quiet
            resume = last_quiet[bisect.bisect_right(last_quiet, equal_head) - 1]

            def known(number):
                if number < equal_tail:
                    return False
                index = bisect.bisect_left(last_quiet, number - shift)
                return index < len(last_quiet) and last_quiet[index] == number - shift

            found, quiet, stop = _scan_block_starts(lines, resume, known)
            found = self.found[:bisect.bisect_left(self.found, resume)] + found
            quiet = last_quiet[:bisect.bisect_left(last_quiet, resume)] + quiet
            if stop is not None:
                found += [number + shift for number in
                          self.found[bisect.bisect_left(self.found, stop - shift):]]
                quiet += [number + shift for number in
                          last_quiet[bisect.bisect_left(last_quiet, stop - shift) + 1:]]
        self.text, self.line_count, self.found, self.quiet = text, len(lines), found, quiet
        return list(found)


_block_starts_memo = _BlockStartsMemo()


def _mark_block_starts(text):
    """Puts a marker comment, as a block of its own, before each line that starts a top-level
    element, so that the markers never change how the text is divided."""
    lines = text.split('\n')
    starts = set(_block_starts(lines))
    out = []
    for number, line in enumerate(lines):
        if number in starts:
            if out and out[-1].strip():
                out.append('')
            out.append(_SOURCE_MARKER % number)
            out.append('')
        out.append(line)
    return '\n'.join(out)


_converters = {}


class _LastOutput(Postprocessor):
    """Keeps the converter's output before its final stripping: a block whose raw HTML begins or
    ends with white space keeps it, as it stands in the HTML of the whole text."""

    def __init__(self, md):
        super().__init__(md)
        self.text = ''

    def run(self, text):
        self.text = text
        return text


def _new_converter(guess_language):
    md = markdown.Markdown(extensions=_EXTENSIONS,
                           extension_configs=_extension_configs(guess_language),
                           output_format='html')
    md.postprocessors.register(_LastOutput(md), 'quillery-last-output', -1000)
    return md


def _converter(guess_language, source_map):
    key = (guess_language, source_map)
    md = _converters.get(key)
    if md is None:
        md = _new_converter(guess_language)
        _converters[key] = md
    return md


def _forget_document(md):
    """Resets a converter for the next text. Abbreviations are added to the converter's inline
    patterns while a text is parsed and a reset leaves them there, so one note's abbreviations
    would mark the words of every note rendered after it: they go as well."""
    md.reset()
    for name in [item.name for item in md.inlinePatterns._priority if item.name.startswith('abbr-')]:
        md.inlinePatterns.deregister(name)


class _LinkDefinitions(dict):
    """The link reference definitions of a whole text (id in lower case -> (url, title)), seeded
    into a converter that renders one block of the text. The block's own definitions are among
    them already and are ignored, so an id defined twice has its last definition in every block,
    as in a whole rendering; and nothing changes the mapping while a block renders, so one
    serves all the blocks of a text. `digest` names its content for the block cache.

    (Not pickled: unpickling fills a dict through __setitem__.)"""

    def __init__(self, definitions):
        super().__init__(definitions)
        content = repr(sorted(self.items())).encode()
        self.digest = hashlib.blake2b(content, digest_size=16).hexdigest()

    def __setitem__(self, key, value):
        pass


class _FootnoteDefinitions(collections.OrderedDict):
    """The footnote definitions of a whole text (id -> its Markdown, in the order that numbers
    them), seeded into a converter that renders one block of the text: the block's own definitions
    are among them already and are ignored."""

    def __init__(self, definitions):
        super().__init__()
        for key, value in definitions.items():
            collections.OrderedDict.__setitem__(self, key, value)

    def __setitem__(self, key, value):
        pass


class _TextContext:
    """What the blocks of a text take from the whole text: its link reference definitions (a
    _LinkDefinitions or None), its footnote definitions (id -> Markdown, in the order that numbers
    them) and its abbreviations (abbreviation -> title, in the order their patterns apply).

    Footnote references in a block rendered with a context carry a mark in place of their id
    (`_FOOTNOTE_MARK_RE`): the ids of references to one footnote count its references through the
    whole text, and are given when the blocks are put together (`_with_footnotes`)."""

    def __init__(self, references, footnotes, abbreviations, contents=False):
        self.contents = contents  # whether the text may have a table of contents
        self.references = _LinkDefinitions(references) if references else None
        self.footnotes = footnotes
        self.abbreviations = abbreviations
        self.numbers = {ident: number for number, ident in enumerate(footnotes, 1)}
        self.footnote_digest = hashlib.blake2b(repr(list(footnotes.items())).encode(),
                                               digest_size=16).hexdigest() if footnotes else ''
        if abbreviations:
            from markdown.extensions.abbr import AbbrInlineProcessor, AbbrPreprocessor
            self.abbreviation_patterns = [
                (AbbrInlineProcessor(AbbrPreprocessor._generate_pattern(None, abbreviation), title),
                 'abbr-%s' % abbreviation)
                for abbreviation, title in abbreviations.items()]
            # Longest first, so that the search finds a block's words whichever is first.
            words = sorted(abbreviations, key=len, reverse=True)
            self.abbreviation_re = re.compile('|'.join(map(re.escape, words)))
            self.abbreviation_digest = hashlib.blake2b(
                repr(list(abbreviations.items())).encode(), digest_size=16).hexdigest()
        else:
            self.abbreviation_patterns = []
            self.abbreviation_re = None
            self.abbreviation_digest = ''
        self.digest = '%s/%s/%s/%s' % (self.references.digest if self.references else '',
                                       self.footnote_digest, self.abbreviation_digest, contents)

    @property
    def footnote_definitions(self):
        """The footnotes as a block converter takes them, made once for all the blocks of the
        text (made for each block, they cost the blocks times the footnotes)."""
        definitions = self.__dict__.get('_footnote_definitions')
        if definitions is None:
            definitions = self._footnote_definitions = _FootnoteDefinitions(self.footnotes)
        return definitions

    @property
    def per_block(self):
        """Whether blocks are rendered by the converter that takes footnotes and abbreviations."""
        return bool(self.footnotes or self.abbreviations or self.contents)

    def block_key(self, block):
        """What of this context the HTML of `block` depends on, besides the link definitions: the
        numbers of the footnotes it may refer to, and the abbreviations when it may hold one."""
        terms_key = (block, self.abbreviation_digest)
        terms = _block_terms.get(terms_key)
        if terms is None:
            idents = ()
            if '[^' in block:
                idents = tuple(match.group(1) for match in _FOOTNOTE_REFERENCE_RE.finditer(block)
                               if match.group(1) is not None)
            abbreviated = self.abbreviation_re is not None and bool(self.abbreviation_re.search(block))
            # Whether it may have a heading or a table of contents (raw HTML may parse Markdown).
            heads = '#' in block or '[TOC]' in block or '<' in block or bool(_SETEXT_RE.search(block))
            terms = (idents, abbreviated, heads)
            if len(_block_terms) > _BLOCK_CACHE_LIMIT:
                _block_terms.clear()
            _block_terms[terms_key] = terms
        key = ()
        if self.footnotes and terms[0]:
            numbers = self.numbers
            key = tuple([numbers.get(ident, 0) for ident in terms[0]])
        if terms[1]:
            key += (self.abbreviation_digest,)
        if self.contents and terms[2]:
            key += ('contents',)
        return key

    def plain(self):
        """The context as plain values, for a helper process."""
        return (dict(self.references or ()), list(self.footnotes.items()),
                list(self.abbreviations.items()), self.contents)

    @classmethod
    def from_plain(cls, plain):
        references, footnotes, abbreviations, contents = plain
        return cls(references, collections.OrderedDict(footnotes),
                   collections.OrderedDict(abbreviations), contents)

    def seed(self, md):
        """Gives a converter, reset, the text's definitions."""
        if self.references:
            md.references = self.references
        for processor, name in self.abbreviation_patterns:
            md.inlinePatterns.register(processor, name, 2)


# Footnote references, and the definitions that look like them (which refer to nothing).
_SETEXT_RE = re.compile(r'\n *(=+|-+) *(\n|$)')
# The footnotes each block refers to, whether it has a word of the text's abbreviations and whether
# it may have a heading, by the block and the abbreviations.
_block_terms = {}
_FOOTNOTE_REFERENCE_RE = re.compile(r'^ {0,3}\[\^[^\]]*\]:|\[\^([^\]]*)\]', re.M)
# The mark of a footnote reference in a block: whether the inline processor met it while going
# through the top-level elements (A) or later, inside one of them (B); its place in that order
# within the block; the footnote's id in hexadecimal.
_FOOTNOTE_MARK = '\ue010%s%d:%s\ue011'
_FOOTNOTE_MARK_RE = re.compile('\ue010([AB])([0-9]+):([0-9a-f]*)\ue011')


def _footnote_extension(md):
    from markdown.extensions.footnotes import FootnoteExtension
    for extension in md.registeredExtensions:
        if isinstance(extension, FootnoteExtension):
            return extension
    raise LookupError('no footnote extension')


class _BlockFootnotes:
    """The footnote references of the block a block converter renders: each reference's id is a
    mark that tells in which order the inline processor met it. That processor goes through the
    text of the top-level elements first, in order, then into the elements below them, the last
    top-level element first: a whole text's references are met in that order, the footnote
    section's before those inside the blocks' elements (it is the last top-level element)."""

    def __init__(self, md):
        self.root = None
        self.phase = 0
        self.counts = [0, 0]
        inline = md.treeprocessors['inline']
        run = inline.run
        build_ancestors = inline._InlineProcessor__build_ancestors

        def tracked_run(tree, ancestors=None):
            self.root = tree
            self.phase = 0
            self.counts = [0, 0]
            return run(tree, ancestors)

        def tracked_build_ancestors(parent, parents):
            self.phase = 0 if parent is self.root else 1
            return build_ancestors(parent, parents)

        inline.run = tracked_run
        inline._InlineProcessor__build_ancestors = tracked_build_ancestors

    def reference_id(self, ident, found=False):
        phase = self.phase
        index = self.counts[phase]
        self.counts[phase] += 1
        return _FOOTNOTE_MARK % ('AB'[phase], index, ident.encode('utf-8').hex())


def _block_converter(guess_language):
    """A converter for the blocks of a text with footnotes or abbreviations: the text's
    definitions are given to it before each block (`_TextContext.seed`), the block's own ones
    are taken out without being added, the footnote section is left to `_footnote_section` and
    footnote references are marked (`_BlockFootnotes`)."""
    key = (guess_language, 'blocks')
    md = _converters.get(key)
    if md is None:
        from markdown.extensions.abbr import AbbrPreprocessor

        class SeenAbbreviations(AbbrPreprocessor):
            def run(self, parent, blocks):
                patterns = self.parser.md.inlinePatterns
                patterns.register = lambda *arguments: None
                try:
                    return super().run(parent, blocks)
                finally:
                    del patterns.register

        md = _new_converter(guess_language)
        md.treeprocessors.deregister('footnote')
        md.treeprocessors.deregister('footnote-duplicate')
        md.parser.blockprocessors.register(SeenAbbreviations(md.parser), 'abbr', 16)
        contents = md.treeprocessors['toc']
        replace_marker = contents.replace_marker

        def marked_contents(root, div):
            # The table of contents of the whole text takes the mark's place (`_with_contents`).
            mark = etree.Element('p')
            mark.text = _CONTENTS_MARK
            mark.tail = '\n'
            replace_marker(root, mark)

        contents.replace_marker = marked_contents
        _footnote_extension(md).makeFootnoteRefId = _BlockFootnotes(md).reference_id
        _converters[key] = md
    return md


def _render_whole(text, guess_language, context=None):
    """The cleaned HTML of a text rendered at once; `context`, a _TextContext, when the text is
    one block of a larger text that defines link references, footnotes or abbreviations."""
    return _sanitize(_converted(text, guess_language, context))


def _render_block(text, guess_language, context=None):
    """`_render_whole` of one block of a larger text, with the white space that raw HTML at its
    beginning or end brings. That at its end stays out of the cleaning: the cleaner closes the
    elements a text leaves open at its end, which for a block's raw HTML is the end of the text
    only when the block is the last one (and the white space at the end of the text goes)."""
    html = _converted(text, guess_language, context, True)
    content = html.strip()
    headings = _block_headings[0]
    if not content:
        return headings  # no element (link definitions alone)
    cleaned = _sanitize(content)
    if content != html or not cleaned or cleaned[0].isspace() or cleaned[-1].isspace():
        # The white space around the content, and the content's bounds: the HTML of a whole text
        # loses the white space before its first content and after its last (`_joined`), which
        # the cleaning may have taken away (a comment).
        begin = html.index(content[0])
        cleaned = '%s%s%s%s%s' % (html[:begin], _CONTENT_BOUND, cleaned, _CONTENT_BOUND,
                                  html[begin + len(content):])
    return (cleaned + _UNCLOSED_MARK if _leaves_open(html) else cleaned) + headings


# Marks the bounds of a block's content where white space stands around it.
_CONTENT_BOUND = '\ue022'


# The mark of a block's HTML that leaves a formatting element open (`_leaves_open`).
_UNCLOSED_MARK = '\ue020'
_FORMATTING_TAG_RE = re.compile(
    r'<(/?)(a|b|big|code|em|font|i|nobr|s|small|strike|strong|tt|u)(?=[\s/>])', re.I)


def _leaves_open(html):
    """Whether HTML leaves a formatting element open (an "<a name=x />" as well: the slash closes
    nothing). The cleaner opens such an element again in each element that follows, up to the end
    of the text, so a text with such a block is rendered as a whole."""
    if '<' not in html:
        return False
    depth = collections.Counter()
    for match in _FORMATTING_TAG_RE.finditer(html):
        name = match.group(2).lower()
        # An end tag with no element open is dropped.
        depth[name] = max(depth[name] - 1, 0) if match.group(1) else depth[name] + 1
    return any(count > 0 for count in depth.values())


def _converted(text, guess_language, context=None, block=False):
    """The HTML of `_render_whole` before it is cleaned; of `_render_block` with `block`."""
    if context is not None and context.per_block:
        md = _block_converter(guess_language)
        _footnote_extension(md).footnotes = context.footnote_definitions
    else:
        md = _converter(guess_language, False)
    if context is not None:
        context.seed(md)
    try:
        last = md.postprocessors['quillery-last-output']
        last.text = ''
        md.toc_tokens = []
        html = md.convert(text)
        if not block:
            return html
        _block_headings[0] = ''
        if context is not None and context.contents and md.toc_tokens:
            # The block's headings for the table of contents, to go after its cleaned HTML.
            _block_headings[0] = _HEADINGS_MARK + json.dumps(_flat_headings(md.toc_tokens))
        return last.text
    finally:
        # A reset clears the references in place: the seeded ones are given back untouched.
        md.references = {}
        _forget_document(md)


# A block's headings (level, id, name) for the table of contents follow this mark after its HTML,
# in JSON; the mark of a table of contents in a block's HTML.
_HEADINGS_MARK = '\ue031'
_CONTENTS_MARK = '\ue030'
_CONTENTS_PLACE = '<p>%s</p>' % _CONTENTS_MARK
_block_headings = ['']


def _flat_headings(tokens):
    flat = []
    for token in tokens:
        flat.append((token['level'], token['id'], token['name']))
        flat.extend(_flat_headings(token['children']))
    return flat


_contents_cache = collections.OrderedDict()
_last_contents = [None, None, None]  # the headings of the last text and its table
_PLAIN_HEADING_RE = re.compile(r'[A-Za-z0-9 _.,:;()!?+*/=#%@\'-]*')
_headings_cache = {}


def _with_contents(htmls, context, guess_language):
    """The blocks' HTML without their headings, and each table of contents in its place: made from
    the headings of all blocks, with the ids `_unique_heading_ids` gives them."""
    if context is None or not context.contents:
        return htmls
    result = []
    headings = []
    for html in htmls:
        if _HEADINGS_MARK in html:
            found = _headings_cache.get(html)
            if found is None:
                head, _, tail = html.partition(_HEADINGS_MARK)
                found = (head, [tuple(heading) for heading in json.loads(tail)])
                if len(_headings_cache) > _BLOCK_CACHE_LIMIT:
                    _headings_cache.clear()
                _headings_cache[html] = found
            html = found[0]
            headings.extend(found[1])
        result.append(html)
    places = [index for index, html in enumerate(result) if _CONTENTS_PLACE in html]
    if not places:
        return result
    last = _last_contents
    if last[0] == guess_language and last[1] == headings:
        # The same headings as in the last text: the same table (found without its key).
        contents = last[2]
        for index in places:
            result[index] = result[index].replace(_CONTENTS_PLACE, contents)
        return result
    idents = _unique_ids([ident for _, ident, _ in headings])
    key = (guess_language, tuple((level, ident, name) for (level, _, name), ident in zip(headings, idents)))
    contents = _contents_cache.get(key)
    if contents is None:
        from markdown.extensions.toc import nest_toc_tokens
        tokens = nest_toc_tokens([{'level': level, 'id': ident, 'name': name}
                                  for level, ident, name in key[1]])
        if all(_PLAIN_HEADING_RE.fullmatch(name) and _PLAIN_HEADING_RE.fullmatch(ident)
               for _, ident, name in key[1]):
            # Headings of plain words: the table as the converter writes it, which the cleaner
            # would give back unchanged (a long one takes the cleaner a while).
            contents = '<div class="toc">\n%s</div>' % _contents_list(tokens)
        else:
            md = _converter(guess_language, False)
            try:
                div = md.treeprocessors['toc'].build_toc_div(tokens)
                div.tail = None
                contents = md.serializer(div)
                for postprocessor in md.postprocessors:
                    contents = postprocessor.run(contents)
                contents = _sanitize(contents)
            finally:
                _forget_document(md)
        _contents_cache[key] = contents
        while len(_contents_cache) > 8:
            _contents_cache.popitem(last=False)
    _last_contents[:] = [guess_language, headings, contents]
    for index in places:
        result[index] = result[index].replace(_CONTENTS_PLACE, contents)
    return result


def _contents_list(tokens):
    return '<ul>\n%s</ul>\n' % ''.join(
        '<li><a href="#%s">%s</a>%s</li>\n' % (token['id'], token['name'],
                                              _contents_list(token['children']) if token['children'] else '')
        for token in tokens)


def _reference_name(ident, count):
    return 'fnref:%s' % ident if count == 1 else 'fnref%d:%s' % (count, ident)


_footnote_section_cache = collections.OrderedDict()


def _footnote_section(context, guess_language, met, totals):
    """The cleaned HTML of a text's footnote section, and the number of references to each footnote
    in it. `met` counts the references to each footnote met before the section (those in the text
    of the top-level elements), `totals` all references in the blocks."""
    key = (guess_language, context.digest, tuple(sorted(met.items())), tuple(sorted(totals.items())))
    found = _footnote_section_cache.get(key)
    if found is not None:
        _footnote_section_cache.move_to_end(key)
        return found
    md = _converter(guess_language, False)
    notes = _footnote_extension(md)
    context.seed(md)
    try:
        notes.footnotes = collections.OrderedDict(context.footnotes)
        notes.used_refs = set(_reference_name(ident, number)
                              for ident, count in met.items() for number in range(1, count + 1))
        notes.found_refs = dict(('fnref:%s' % ident, count) for ident, count in totals.items())
        # The marker of the footnotes' place: the section takes the paragraph's place.
        html = md.convert(notes.getConfig('PLACE_MARKER'))
        own = {}
        for ident in context.footnotes:
            count = notes.found_refs.get('fnref:%s' % ident, 0) - totals.get(ident, 0)
            if count:
                own[ident] = count
    finally:
        md.references = {}
        _forget_document(md)
    found = (_sanitize(html), own)
    _footnote_section_cache[key] = found
    while len(_footnote_section_cache) > 8:
        _footnote_section_cache.popitem(last=False)
    return found


_marks_cache = {}


def _marks(html):
    """The footnote ids marked in a block's HTML: those met first, in order, and those met later."""
    found = _marks_cache.get(html)
    if found is None:
        first, later = [], []
        for match in _FOOTNOTE_MARK_RE.finditer(html):
            (first if match.group(1) == 'A' else later).append(
                (int(match.group(2)), bytes.fromhex(match.group(3)).decode('utf-8')))
        found = ([ident for _, ident in sorted(first)], [ident for _, ident in sorted(later)])
        if len(_marks_cache) > _BLOCK_CACHE_LIMIT:
            _marks_cache.clear()
        _marks_cache[html] = found
    return found


def _attribute_text(value):
    """An attribute's value as the cleaner writes it."""
    return value.replace('&', '&amp;').replace('"', '&quot;').replace('<', '&lt;').replace('>', '&gt;')


_named_cache = {}


def _named_references(html, first, later):
    key = (html, first, later)
    named = _named_cache.get(key)
    if named is None:
        named = _FOOTNOTE_MARK_RE.sub(
            lambda match: _attribute_text((first if match.group(1) == 'A' else later)[int(match.group(2))]),
            html)
        if len(_named_cache) > _BLOCK_CACHE_LIMIT:
            _named_cache.clear()
        _named_cache[key] = named
    return named


def _with_footnotes(htmls, context, guess_language):
    """The blocks' HTML with the ids of their footnote references, and the footnote section's
    HTML ('' for none). The ids count the references to each footnote in the order a whole
    rendering meets them (see _BlockFootnotes)."""
    if context is None or not context.footnotes:
        return htmls, ''
    marked = [(index, _marks(html)) for index, html in enumerate(htmls) if '\ue010' in html]
    last = _last_footnotes
    if last[0] is context and len(last[1]) == len(marked) \
            and all(a[1] is b[1] or a[1] == b[1] for a, b in zip(last[1], marked)):
        # The same references in the same order: the same ids, and the same section.
        first, later, section = last[2:]
    else:
        first, later, section = _footnote_ids(marked, context, guess_language)
        last[:] = [context, marked, first, later, section]
    result = list(htmls)
    for (index, _), first_names, later_names in zip(marked, first, later):
        result[index] = _named_references(htmls[index], first_names, later_names)
    return result, section


# The context and marks of the last text with footnotes, and the ids and section they gave.
_last_footnotes = [None, None, None, None, None]


def _footnote_ids(marked, context, guess_language):
    """The ids of the references of the `marked` blocks (index, marks), those met first and those
    met later for each, and the footnote section's HTML."""
    counts = collections.Counter()

    def names(idents):
        named = []
        for ident in idents:
            counts[ident] += 1
            named.append(_reference_name(ident, counts[ident]))
        return tuple(named)

    first = [names(found[0]) for _, found in marked]
    totals = collections.Counter()
    for _, (met_first, met_later) in marked:
        totals.update(met_first)
        totals.update(met_later)
    section, own = _footnote_section(context, guess_language, dict(counts), dict(totals))
    counts.update(own)
    later = [names(found[1]) for _, found in reversed(marked)][::-1]
    return first, later, section


# A block whose text has no "<" holds no markup of its own: its HTML is whole elements only, which
# the cleaner reads alike one after another or one at a time. The HTML of such blocks is cleaned
# in one pass (each pass has a cost of its own) and cut apart again at a character none of them
# contains.
_CLEAN_SEPARATOR = '\ue000'


def _rendered(blocks, guess_language, definitions=None):
    """`_render_whole` of each block."""
    htmls = [None] * len(blocks)
    together = []
    for index, block in enumerate(blocks):
        if '<' in block or _CLEAN_SEPARATOR in block:
            htmls[index] = _render_block(block, guess_language, definitions)
        else:
            together.append(index)
    if together:
        converted = []
        headings = []
        for index in together:
            converted.append(_converted(blocks[index], guess_language, definitions, True))
            headings.append(_block_headings[0])
        cleaned = _sanitize(_CLEAN_SEPARATOR.join(converted)).split(_CLEAN_SEPARATOR)
        if len(cleaned) != len(converted):
            cleaned = [_sanitize(html) for html in converted]
        for index, html, heading in zip(together, cleaned, headings):
            htmls[index] = html + heading
    return htmls


# Texts that name the place of the footnotes are rendered as a whole. Link references, footnotes
# and abbreviations are collected from the blocks first instead (`_text_context`), a table of
# contents is made from the headings of all blocks (`_with_contents`), and raw HTML blocks are
# blocks of their own (`_raw_html_end`).
_WHOLE_DOCUMENT_MARKER = '///Footnotes Go Here///'
# What every link reference or footnote definition contains, wherever it stands (also in a list
# item or a quote; the parser drops the characters STX and ETX before it reads definitions), and
# the beginning of an abbreviation definition.
_LINK_DEFINITION_RE = re.compile(r'\[[^\[\]]*\][\x02\x03]*:')
_ABBREVIATION_DEFINITION_RE = re.compile(r'^\*\[', re.M)
# Below this size a whole rendering is quick enough.
_BLOCKWISE_MINIMUM = 4096
# Enough for the blocks of a few megabytes of Markdown (a block is about 50 bytes at least).
_BLOCK_CACHE_LIMIT = 65536
_block_cache = collections.OrderedDict()
# What `_rendered_blocks` rendered last: (guess_language, definitions' digest), block -> HTML.
_recent = [None, {}]


def _forget_renderings():
    """Forgets every block's HTML."""
    _block_cache.clear()
    _recent[:] = [None, {}]
# The link definitions each block holds, for the blocks that may hold some: a keystroke parses
# only the block it changed (a text may have thousands of definitions).
_definition_cache = {}


# Helper processes. Python runs one thread at a time, so the blocks of a long text that is shown
# for the first time are shared out among a few interpreters of the same installation, each with
# this module, which render them exactly as `_render_whole` does here. They start with the first
# text long enough to be rendered block by block, live as long as this interpreter (they end when
# their input closes) and are used only for many new blocks at once; without them everything is
# rendered here.
_POOL_MINIMUM = 8192           # characters of new blocks worth sharing out
_POOL_BATCH = 4096             # characters handed to a helper at a time at most
_POOL_BATCH_LEAST = 512        # and at least, towards the end of a text
_POOL_STEP = 512               # characters this interpreter renders between looks at the helpers
_POOL_SIZE = 7                 # helpers at most (one fewer than the processors)


def _send(stream, value):
    """Writes a pickled value framed by its length."""
    data = pickle.dumps(value, pickle.HIGHEST_PROTOCOL)
    stream.write(struct.pack('<Q', len(data)) + data)
    stream.flush()


def _receive(stream):
    """Reads a value `_send` wrote; EOFError when the stream ends first."""
    header = stream.read(8)
    if len(header) < 8:
        raise EOFError
    return pickle.loads(stream.read(struct.unpack('<Q', header)[0]))


def _serve_renderings():
    """The loop of a helper process: requests and answers are pickled lists framed by their
    length. A request is (guess_language, definitions, blocks), the definitions the text's
    _TextContext as (its digest, its plain values) the first time, then its digest alone (None
    when it has none); the answer the blocks' HTML, or None when rendering failed."""
    source, sink = sys.stdin.buffer, sys.stdout.buffer
    known = [None, None]  # the digest and context of the text last told
    while True:
        try:
            guess_language, definitions, blocks = _receive(source)
        except EOFError:
            return
        try:
            if isinstance(definitions, str):
                if definitions != known[0]:
                    raise LookupError('a context never told')
                definitions = known[1]
            elif isinstance(definitions, tuple):
                # (digest, plain context): later requests for the same text send the digest alone.
                known[:] = [definitions[0], _TextContext.from_plain(definitions[1])]
                definitions = known[1]
            context = definitions
            answer = _rendered(blocks, guess_language, context)
        except Exception:
            answer = None
        _send(sink, answer)


class _RenderPool:
    def __init__(self):
        self.helpers = None

    @staticmethod
    def _command():
        executable = os.path.join(sys.base_prefix, 'bin', 'python%d.%d' % sys.version_info[:2])
        if not os.access(executable, os.X_OK):
            return None
        folders = [os.path.dirname(os.path.abspath(__file__))]
        for module in (markdown, bleach, pygments):
            folder = os.path.dirname(os.path.dirname(os.path.abspath(module.__file__)))
            if folder not in folders:
                folders.append(folder)
        code = ('import sys; sys.path[:0] = sys.argv[1:]; del sys.argv[1:]; '
                'import %s as support; support._serve_renderings()' % __name__)
        return [executable, '-I', '-S', '-B', '-c', code] + folders

    def prepare(self):
        """Starts the helpers (once); they load this module while the caller goes on."""
        if self.helpers is not None:
            return
        self.helpers = []
        try:
            count = min(len(os.sched_getaffinity(0)) - 1, _POOL_SIZE)
        except (AttributeError, OSError):
            count = min((os.cpu_count() or 1) - 1, _POOL_SIZE)
        command = self._command() if __name__ != '__main__' else None
        if command is None or count < 1:
            return
        for _ in range(count):
            try:
                self.helpers.append(subprocess.Popen(
                    command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.DEVNULL, env={}, cwd='/'))
            except OSError:
                break

    @staticmethod
    def _end(helper, kill):
        for stream in (helper.stdin, helper.stdout):
            try:
                stream.close()
            except OSError:
                pass
        try:
            if kill:
                helper.kill()
            helper.wait(timeout=None if kill else 2)
        except (OSError, subprocess.TimeoutExpired):
            helper.kill()
            helper.wait()

    def _drop(self, helper):
        self.helpers.remove(helper)
        self._end(helper, True)

    def close(self):
        """Ends the helpers: with their input closed they leave their loop."""
        for helper in self.helpers or ():
            self._end(helper, False)
        self.helpers = None

    def render(self, blocks, guess_language, definitions=None, done=None, lead=0):
        """The HTML of each block, in order; `definitions` the text's _TextContext or None.
        `done(begin, end, htmls)`, when given, is told the HTML of each batch of blocks as it
        comes; batches come roughly from first to last. When they are shared out, the first
        `lead` blocks are rendered here before anything else and told as one batch: they are
        wanted first, and helpers that are only starting would keep them waiting."""
        lead = min(lead, len(blocks))
        if lead and self.helpers is None:
            # Helpers that are only starting (each loading this module) take the processors
            # from the first blocks, which are wanted at once: those are rendered before the
            # helpers start.
            early = _rendered(blocks[:lead], guess_language, definitions)
            if done is not None:
                done(0, lead, early)
            self.prepare()
            later = None if done is None else (lambda begin, end, htmls: done(begin + lead, end + lead, htmls))
            return early + self.render(blocks[lead:], guess_language, definitions, later)
        worth_sharing = sum(map(len, blocks)) >= _POOL_MINIMUM
        if worth_sharing:
            self.prepare()
        if not worth_sharing or not self.helpers:
            results = _rendered(blocks, guess_language, definitions)
            if done is not None:
                done(0, len(blocks), results)
            return results
        # A helper gets the context once for the text, then its digest.
        plain_definitions = (definitions.digest, definitions.plain()) if definitions is not None else None
        told = set()
        # This interpreter renders the blocks a few at a time from the first (the lead first of
        # all), and between two steps gives each helper that is free the next batch of blocks
        # nobody has begun: a helper never waits long for work, and a helper the system does not
        # run holds back one batch at most. Batches shrink towards the end, so that the last
        # ones end at about the same time.
        ends = list(itertools.accumulate(map(len, blocks)))
        total = ends[-1]
        results = [None] * len(blocks)
        taken = [lead]  # the blocks before this one are rendered or handed out
        again = collections.deque()  # batches of helpers that failed, rendered here
        busy = {}
        selector = selectors.DefaultSelector()

        def hand_out(helper):
            begin = taken[0]
            if begin >= len(blocks):
                return
            rendered = ends[begin - 1] if begin else 0
            size = min(_POOL_BATCH, max(_POOL_BATCH_LEAST, (total - rendered) // (2 * len(self.helpers) + 2)))
            end = min(max(bisect.bisect_left(ends, rendered + size), begin) + 1, len(blocks))
            try:
                told_context = plain_definitions
                if plain_definitions is not None and helper in told:
                    told_context = plain_definitions[0]
                _send(helper.stdin, (guess_language, told_context, blocks[begin:end]))
                told.add(helper)
            except OSError:
                self._drop(helper)
                return
            taken[0] = end
            busy[helper] = (begin, end)
            selector.register(helper.stdout, selectors.EVENT_READ, helper)

        def take_back(helper):
            batch = busy.pop(helper)
            selector.unregister(helper.stdout)
            try:
                answer = _receive(helper.stdout)
            except (OSError, EOFError, pickle.UnpicklingError):
                answer = None
            if answer is None or len(answer) != batch[1] - batch[0]:
                # A helper that failed or went away: the batch is rendered here.
                again.append(batch)
                if answer is None:
                    self._drop(helper)
                    return
            else:
                results[batch[0]:batch[1]] = answer
                if done is not None:
                    done(batch[0], batch[1], answer)
            hand_out(helper)

        def step_end(begin, limit):
            # A few short blocks at a time (one long one), so that a free helper waits little.
            rendered = ends[begin - 1] if begin else 0
            return min(max(bisect.bisect_right(ends, rendered + _POOL_STEP), begin + 1), limit)

        def render_here(begin, end):
            results[begin:end] = _rendered(blocks[begin:end], guess_language, definitions)
            if done is not None:
                done(begin, end, results[begin:end])

        try:
            for helper in list(self.helpers):
                hand_out(helper)
            begin = 0
            while begin < lead:
                end = step_end(begin, lead)
                results[begin:end] = _rendered(blocks[begin:end], guess_language, definitions)
                begin = end
                for key, _ in selector.select(0):
                    take_back(key.data)
            if lead and done is not None:
                done(0, lead, results[:lead])
            while taken[0] < len(blocks) or again or busy:
                if again:
                    render_here(*again.popleft())
                elif taken[0] < len(blocks):
                    begin = taken[0]
                    taken[0] = step_end(begin, len(blocks))
                    render_here(begin, taken[0])
                for key, _ in selector.select(0 if taken[0] < len(blocks) or again else None):
                    take_back(key.data)
        finally:
            # An exception here leaves helpers with answers nobody reads: they are let go.
            for helper in list(busy):
                self._drop(helper)
            selector.close()
        return results


_render_pool = _RenderPool()
atexit.register(_render_pool.close)


def _blocks(text):
    """The top-level blocks of a text that renders block by block, or None when it renders as a
    whole."""
    if len(text) < _BLOCKWISE_MINIMUM or _WHOLE_DOCUMENT_MARKER in text:
        return None
    lines = text.split('\n')
    starts = _block_starts_memo.starts(text, lines)
    if not starts:
        return None
    starts[0] = 0
    bounds = starts + [len(lines)]
    return ['\n'.join(lines[begin:end]) for begin, end in zip(bounds, bounds[1:])]


def _text_context(blocks, text=None):
    """The link reference, footnote and abbreviation definitions of a text split into `blocks`,
    exactly as a whole rendering collects them while it parses the blocks (a later definition of
    an id replaces an earlier one, a footnote keeps the number of its first definition, an
    abbreviation defined again applies after the others; a definition-like line in fenced code is
    none): each block that may hold one is parsed alone, without the inline work. A _TextContext,
    or None when the text defines nothing. Given the `text` itself, one search of it answers for
    most texts, which have no definition."""
    contents = text is not None and '[TOC]' in text
    if text is not None and not contents and not _LINK_DEFINITION_RE.search(text) \
            and not ('*[' in text and _ABBREVIATION_DEFINITION_RE.search(text)):
        return None
    cache = _definition_cache
    # What each block defines: () for most, found once for each block (a keystroke looks at the
    # block it changed; searching every block again would cost more than the rendering).
    founds = []
    for block in blocks:
        found = cache.get(block)
        if found is None:
            found = _block_definitions(block) if _LINK_DEFINITION_RE.search(block) or (
                '*[' in block and _ABBREVIATION_DEFINITION_RE.search(block)) else _NO_DEFINITIONS
            if len(cache) > _BLOCK_CACHE_LIMIT:
                cache.clear()
            cache[block] = found
        if found is not _NO_DEFINITIONS:
            founds.append(found)
    last = _last_context
    if last[0] is not None and last[2] == contents and len(last[0]) == len(founds) \
            and all(a is b for a, b in zip(last[0], founds)):
        return last[1]
    definitions = {}
    footnotes = collections.OrderedDict()
    abbreviations = collections.OrderedDict()
    for found in founds:
        definitions.update(found[0])
        for ident, note in found[1]:
            footnotes[ident] = note
        for abbreviation, title in found[2]:
            abbreviations.pop(abbreviation, None)
            abbreviations[abbreviation] = title
    context = None
    if definitions or footnotes or abbreviations or contents:
        context = _TextContext(definitions, footnotes, abbreviations, contents)
    _last_context[:] = [founds, context, contents]
    return context


_NO_DEFINITIONS = ((), (), ())
# The definitions of each block the last text defined something in, the context they made and
# whether the text may have a table of contents.
_last_context = [None, None, None]


def _block_definitions(block):
    """The link references, footnotes and abbreviations one block defines."""
    md = _converter(False, False)
    try:
        lines = block.split('\n')
        for preprocessor in md.preprocessors:
            lines = preprocessor.run(lines)
        md.parser.parseDocument(lines)
        found = (tuple(md.references.items()),
                 tuple(_footnote_extension(md).footnotes.items()),
                 tuple((item.name[5:], md.inlinePatterns[item.name].title)
                       for item in md.inlinePatterns._priority if item.name.startswith('abbr-')))
    finally:
        _forget_document(md)
    return found if any(found) else _NO_DEFINITIONS


def _rendered_blocks(blocks, guess_language, definitions, ready=None, lead=0):
    """Each block's cleaned HTML: kept ones as they are, the others rendered (by the helper
    processes when there are many) and kept. A block that may hold a link is kept under the
    text's link definitions as well, so that a changed definition renders it again.
    `ready(count, results, kept)`, when given, is told each time more blocks from the first on
    have their HTML (those are `results[:count]`); `kept` tells the blocks that had their HTML
    before this rendering. The new blocks among the first `lead` are rendered first."""
    results = [None] * len(blocks)
    missing = {}
    cache = _block_cache
    digest = definitions.references.digest if definitions and definitions.references else ''
    per_block = definitions is not None and definitions.per_block
    # The HTML of the blocks of the texts rendered last with the same definitions, by the block: a
    # keystroke finds each unchanged block there without working out its key.
    recent_key = (guess_language, definitions.digest if definitions is not None else '')
    if _recent[0] != recent_key or len(_recent[1]) > _BLOCK_CACHE_LIMIT:
        _recent[:] = [recent_key, {}]
    recent = _recent[1]
    recent_get = recent.get
    for index, block in enumerate(blocks):
        html = recent_get(block)
        if html is not None:
            results[index] = html
            continue
        key = (guess_language, block, digest if '[' in block else '',
               definitions.block_key(block) if per_block else ())
        html = cache.get(key)
        if html is None:
            missing.setdefault(key, []).append(index)
        else:
            cache.move_to_end(key)
            results[index] = html
            recent[block] = html
    if missing and ready is not None and sum(len(key[1]) for key in missing) < _POOL_MINIMUM:
        ready = None  # a few new blocks (an edit): rendered at once, the whole HTML follows
    if missing:
        todo = list(missing)
        kept = [html is not None for html in results] if ready is not None else None
        complete = [0]  # the blocks before this one have their HTML

        def done(begin, end, htmls):
            for key, html in zip(todo[begin:end], htmls):
                cache[key] = html
                recent[key[1]] = html
                for index in missing[key]:
                    results[index] = html
            if ready is not None:
                count = complete[0]
                while count < len(results) and results[count] is not None:
                    count += 1
                if count > complete[0]:
                    complete[0] = count
                    ready(count, results, kept)

        first = sum(1 for key in todo if missing[key][0] < lead)
        _render_pool.render([key[1] for key in todo], guess_language, definitions, done, first)
        while len(cache) > _BLOCK_CACHE_LIMIT:
            cache.popitem(last=False)
    return results


_HEADING_ID_RE = re.compile(r'(<h[1-6]\b[^>]*? id=")([^"]*)(")')
_ID_COUNT_RE = re.compile(r'^(.*)_([0-9]+)$')
# The ids alone, to see whether any is taken twice.
_HEADING_ID_VALUE_RE = re.compile(r'<h[1-6]\b[^>]*? id="([^"]*)"')


def _unique_heading_ids(html):
    """Blocks rendered apart each number their headings' ids from the start: renumber them over
    the whole document as a whole rendering does ("intro", "intro_1", ...), so links to a
    heading reach the right one."""
    idents = _HEADING_ID_VALUE_RE.findall(html)
    if len(set(idents)) == len(idents) and '' not in idents:
        return html  # no id is taken twice: none changes
    unique = iter(_unique_ids(idents))
    return _HEADING_ID_RE.sub(lambda match: match.group(1) + next(unique) + match.group(3), html)


def _unique_ids(idents):
    """Ids made unique in order as a whole rendering makes them ("intro", "intro_1", ...)."""
    if len(set(idents)) == len(idents) and '' not in idents:
        return idents
    used = set()
    result = []
    for ident in idents:
        while ident in used or not ident:
            count = _ID_COUNT_RE.match(ident)
            ident = '%s_%d' % ((count.group(1), int(count.group(2)) + 1) if count else (ident, 1))
        used.add(ident)
        result.append(ident)
    return result


# A long text shown for the first time, or pasted, may go to the preview in parts: the first a
# little more than a screenful, the last the smallest, as the preview has still to lay it out when
# everything is rendered. Each part ends with a top-level block; the blocks that end the text and
# were rendered before (the rest of an edited note, after a paste) are in every part, so that the
# preview keeps them. Blocks rendered before that stand among new ones (a list that many texts
# share) wait for their part: shown early, each later part would have to take them out of the page
# and put them back around its new blocks.
_PARTS_MINIMUM = 32768         # characters of a text shown in parts
_FIRST_PART = 4096             # characters of the first part at least (a screenful or two)
_PART_ENDS = (0.35, 0.65, 0.88)  # where the later parts end, as shares of the text


def _part_ends(blocks, length):
    """The numbers of the blocks that end the parts of a text of `length` characters shown in
    parts, but the last."""
    if length < _PARTS_MINIMUM:
        return []
    targets = [_FIRST_PART] + [int(length * share) for share in _PART_ENDS]
    ends = []
    offset = 0
    for index, block in enumerate(blocks[:-1]):
        offset += len(block) + 1
        if targets and offset >= targets[0]:
            ends.append(index + 1)
            while targets and offset >= targets[0]:
                targets.pop(0)
    return ends


def _first_part_end(blocks, length):
    """The first of `_part_ends`, found without going through the whole text; 0 for none."""
    if length < _PARTS_MINIMUM:
        return 0
    offset = 0
    for index, block in enumerate(blocks[:-1]):
        offset += len(block) + 1
        if offset >= _FIRST_PART:
            return index + 1
    return 0


def _joined(htmls):
    htmls = [html for html in htmls if html]
    # The bounds go from each block but the first and last with content before the blocks are
    # joined: the stripping of the joined HTML stops within those two, and a text without the
    # bounds' character is joined and read further a character a byte.
    ends = [index for index, html in enumerate(htmls) if not html.isspace()]
    if len(ends) > 2:
        first, last = ends[0], ends[-1]
        htmls[first + 1:last] = [_without_bounds(html) for html in htmls[first + 1:last]]
        joined = '\n'.join(htmls).strip()
        if _CONTENT_BOUND in htmls[first] or _CONTENT_BOUND in htmls[last]:
            joined = _without_bounds(joined)
        return _unique_heading_ids(joined)
    return _unique_heading_ids(_without_bounds('\n'.join(htmls).strip()))


def _without_bounds(html):
    return html.replace(_CONTENT_BOUND, '') if _CONTENT_BOUND in html else html


def _render(text, guess_language, show_part=None):
    """Large texts are rendered block by block (the top-level elements of the source map), and
    each block's HTML is kept: while typing, only the block being edited is rendered again (and,
    when a link definition changes, the blocks that may use it). The text's link definitions are
    collected first and given to every block. Given `show_part`, a long text with many new blocks
    is rendered in parts and each part but the last is shown at once."""
    blocks = _blocks(text)
    if blocks is None:
        return _render_whole(text, guess_language)
    # A text long enough to be split starts the helpers, so they are ready for the many new
    # blocks of the next long text shown; short notes never start them. A text shown in parts
    # starts them once its first part is rendered.
    lead = _first_part_end(blocks, len(text)) if show_part is not None else 0
    if not lead:
        _render_pool.prepare()
    ends = []  # the block counts that end the parts still to show, once some blocks are rendered
    rest = []  # where the blocks rendered before that end the text begin

    def ready(count, results, kept):
        if count == len(results):
            return  # the whole text follows at once
        if not ends:
            ends.extend(_part_ends(blocks, len(text)) + [len(results)])
            begin = len(kept)
            while begin and kept[begin - 1]:
                begin -= 1
            rest.append(begin)
        if ends[0] > count:
            return
        while ends[0] <= count:
            ends.pop(0)
        shown = [html.replace(_UNCLOSED_MARK, '') for html in results[:count] + results[max(count, rest[0]):]]
        shown = _with_contents(shown, context, guess_language)
        if context is not None and context.footnotes:
            # The references' ids before the whole text is rendered: those of a first reference.
            shown = [_FOOTNOTE_MARK_RE.sub(lambda match: _attribute_text(_reference_name(
                bytes.fromhex(match.group(3)).decode('utf-8'), 1)), html) for html in shown]
        show_part(_joined(shown))

    context = _text_context(blocks, text)
    results = _rendered_blocks(blocks, guess_language, context, ready if lead else None, lead)
    if any(_UNCLOSED_MARK in html for html in results):
        return _render_whole(text, guess_language)
    results = _with_contents(results, context, guess_language)
    results, section = _with_footnotes(results, context, guess_language)
    return _joined(results + [section])


def QYMarkdownParse(text):
    return _render(text, True)


def QYMarkdownParseInParts(text, show_part):
    return _render(text, True, show_part)


def QYMarkdownParseNoGuessLanguage(text):
    return _render(text, False)


def _render_with_source_map_whole(text):
    md = _converter(True, True)
    processor = _SourcePositionTreeprocessor(md, text.count('\n'))
    # After the inline patterns (20) and the footnotes (50, 15), before unescaping (0).
    md.treeprocessors.register(processor, 'quillery-sourcepos', 5)
    try:
        return _sanitize(md.convert(_mark_block_starts(text)))
    finally:
        md.treeprocessors.deregister('quillery-sourcepos')
        _forget_document(md)


# The tags of cleaned HTML (text and attribute values are escaped, comments are gone), and the
# elements that have no end tag.
_TAG_RE = re.compile(r"""<(/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*>""")
_VOID_TAGS = frozenset(['area', 'br', 'col', 'embed', 'hr', 'img', 'input', 'source', 'track',
                        'wbr'])


def _with_last_position(html, line):
    """A block's cleaned HTML with `data-sourcepos` on its last top-level element."""
    depth = 0
    last = None
    for match in _TAG_RE.finditer(html):
        if match.group(1):
            depth -= 1
        else:
            if depth == 0:
                last = match.end(2)
            if match.group(2).lower() not in _VOID_TAGS:
                depth += 1
    if last is None:
        return html
    return '%s data-sourcepos="%d"%s' % (html[:last], line, html[last:])


def _blockwise_source_map(text, blocks):
    """The body of QYMarkdownParseWithSourceMap from the blocks, or None when the text is rendered
    as a whole."""
    parts = []
    previous = None  # the HTML of the last block with elements, until the next one begins
    line = 0
    context = _text_context(blocks, text)
    htmls = _rendered_blocks(blocks, True, context)
    if any(_UNCLOSED_MARK in html for html in htmls):
        return None
    htmls = _with_contents(htmls, context, True)
    htmls, section = _with_footnotes(htmls, context, True)
    for block, html in zip(blocks, htmls):
        if html:
            if previous is not None:
                parts.append(_with_last_position(previous, line - 1))
            previous = html
        line += block.count('\n') + 1
    if section:
        # The footnote section follows the last block, which then has no line of its own.
        if previous is not None:
            parts.append(previous)
        previous = section
    if previous is not None:
        parts.append(_with_last_position(previous, line - 1))
    return _unique_heading_ids(_without_bounds('\n'.join(parts).strip()))


def QYMarkdownParseWithSourceMap(text):
    """Large texts are taken from the blocks QYMarkdownParse rendered (rendering those it has not):
    the last element of each block carries the line before the next block with elements (a block
    of link definitions alone has none), the last one the last line of the text; elements inside
    a block carry nothing."""
    blocks = _blocks(text)
    body = None if blocks is None else _blockwise_source_map(text, blocks)
    if body is None:
        body = _render_with_source_map_whole(text)
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body>\n'
            + body + '\n</body></html>\n')
