"""Tests of the Markdown rendering of the Python support module: cleaning and block-wise rendering.

Usage: test_markdown_rendering.py <support folder> <package folder>"""

import os
import random
import re
import sys
import unittest

sys.path[:0] = sys.argv[1:3]
del sys.argv[1:3]

import QYPythonSupport as support  # noqa: E402

SAMPLE = (
    '# Title\n\nSome *text* with a [link](http://x.com) and `code`.\nA second line.\n\n'
    '```python\nprint(1)\n\nfor i in range(3):\n    x = i\n```\n\n'
    '- one\n- two\n\n    more two\n\n> quote\n> more\n\n$$\nE=mc^2\n$$\n\n1. a\n2. b\n\n'
    '| a | b |\n|:--|--:|\n| 1 | 2 |\n\n```diagram\ngraph TD\nA-->B\n```\n\n---\n\n'
    'Setext heading\n--------------\n\n    indented code\n\n    after a blank line\n\nend <b onclick="x()">bold</b>\n\n'
)


# Link references used before and after their definitions: an id defined twice (the last
# definition counts), ids in other cases, definitions in a list item and in a quote, a line in
# fenced code that only looks like one, an id on two lines (defined, never used), and an image.
# Definitions make no element, so the list, the quote and the definition list around them go on;
# runs of definitions followed by a line that is none, or by a definition-list definition, or
# with a title on its own line; a list that begins right after a definition.
REFERENCES = (
    'Uses [one][A], [One][a], [the site], ![a picture][pic] and [twice][tw].\n\n'
    '[tw]: http://first.example/tw "First"\n\n'
    'More: [listed][in list], [quoted], [tw][] again and [fenced].\n\n'
    '- an item\n\n    [In List]: http://list.example/\n\n[between]: http://between.example/\n\n'
    '- the same list\n\n'
    '> a quote\n>\n> [QUOTED]: <http://quote.example/> (In a quote)\n\n[b2]: /b2\n\n> the same quote\n\n'
    'A term\n\n[b3]: /b3\n\n: its definition\n\n'
    '```\n[fenced]: http://fence.example/\n```\n\n'
    '[two\nlines]: http://unused.example/\n\n'
    'Para\n\n[r1]: /r1\n[r2]: /r2 "T"\n---\n\nPara 2\n\n[r3]: /r3\n\n[r4]: /r4\n\n: defines Para 2\n\n'
    'Para 3\n\n[r5]: /r5\n  "Title on its own line"\n\nUses [r1], [r2], [r3], [r4] and [r5].\n\n'
    'Para 4\n[r6]: /r6\n1. a list right after [r6]\n\n    goes on after a blank line\n\n'
)
REFERENCE_DEFINITIONS = (
    '[a]: http://a.example/\n[The Site]: https://site.example/ "The site"\n'
    '[pic]: /picture.png\n[TW]: http://last.example/tw\n'
)


def with_references():
    """A text long enough to render block by block that uses and defines link references."""
    return SAMPLE * 6 + REFERENCES + SAMPLE * 6 + REFERENCE_DEFINITIONS


def copies(count, title='Title'):
    """SAMPLE `count` times, with blocks that differ from copy to copy (repeated blocks are
    rendered once)."""
    return ''.join(re.sub(r'\b(Title|text|one|two|quote|more|end)\b', r'\1 %d' % copy, SAMPLE)
                   for copy in range(count)).replace('Title', title)


def without_ids(html):
    return re.sub(r' id="[^"]*"', '', html)


class BlockwiseRendering(unittest.TestCase):
    def test_blockwise_equals_whole(self):
        text = SAMPLE * 12
        self.assertGreater(len(text), support._BLOCKWISE_MINIMUM)
        support._forget_renderings()
        blockwise = support.QYMarkdownParse(text)
        whole = support._render_whole(text, True)
        # Headings repeated in many blocks get the ids a whole rendering gives them.
        self.assertEqual(blockwise, whole)
        self.assertIn('id="title_11"', blockwise)
        self.assertGreater(len(support._block_cache), 5)
        # An edit renders the edited block again and reuses the others.
        cached = len(support._block_cache)
        edited = text.replace('A second line.', 'A second line!', 1)
        self.assertIn('A second line!', support.QYMarkdownParse(edited))
        self.assertEqual(len(support._block_cache), cached + 1)

    def test_blockwise_source_map_equals_whole(self):
        text = SAMPLE * 12
        whole = support._render_with_source_map_whole(text)
        blockwise = support.QYMarkdownParseWithSourceMap(text)
        values = lambda html: re.findall(r'data-sourcepos="(\d+)"', html)
        self.assertEqual(values(blockwise), values(whole))
        self.assertEqual(without_ids(blockwise).count('<h1'), 12)
        unplaced = lambda html: re.sub(r' data-sourcepos="\d+"', '', html)
        self.assertIn('<body>\n' + unplaced(whole), unplaced(blockwise))

    def test_naming_the_place_of_the_footnotes_renders_whole(self):
        text = SAMPLE * 12 + 'A note[^1].\n\n///Footnotes Go Here///\n\nAfter.\n\n[^1]: The note.\n'
        self.assertIsNone(support._blocks(text))
        self.assertIn('<div class="footnote">', support.QYMarkdownParse(text))

    def test_long_texts_are_shown_in_parts_that_begin_the_whole(self):
        text = copies(100)
        self.assertGreater(len(text), support._PARTS_MINIMUM)
        support._forget_renderings()
        # The first part is rendered before the helpers start: starting, they would take the
        # processors from it. They are there for the rest.
        support._render_pool.close()
        parts = []
        helpers_at_first_part = []

        def show(part):
            if not parts:
                helpers_at_first_part.append(support._render_pool.helpers)
            parts.append(part)

        whole = support.QYMarkdownParseInParts(text, show)
        self.assertEqual(helpers_at_first_part, [None])
        self.assertIsNotNone(support._render_pool.helpers)
        self.assertEqual(whole, support._render_whole(text, True))
        # Parts whose blocks are rendered by the time the part before is shown come as one.
        self.assertTrue(1 <= len(parts) <= 4)
        for shorter, longer in zip(parts, parts[1:] + [whole]):
            self.assertTrue(longer.startswith(shorter + '\n'))
        # Another text shares many of its blocks (the code, the tables) with the one before: those
        # among its new blocks, rendered already, wait for their part. Each part is the beginning
        # of the whole and, at most, the blocks that end it, so the page only adds to what it shows.
        parts.clear()
        other = copies(100, 'Other').replace('A second line.', 'Another second line.')
        whole = support.QYMarkdownParseInParts(other, parts.append)
        self.assertTrue(parts)
        whole = without_ids(whole)
        for part in map(without_ids, parts):
            head = len(part) - len(os.path.commonprefix([part[::-1], whole[::-1]]))
            self.assertTrue(whole.startswith(part[:head]), part[head - 300:head])
        # Short texts and texts rendered as a whole are shown at once.
        count = len(parts)
        for shown_at_once in (SAMPLE, text + 'A note[^1].\n\n[^1]: The note.\n'):
            support.QYMarkdownParseInParts(shown_at_once, parts.append)
            self.assertEqual(len(parts), count)

    def test_a_long_paste_is_shown_in_parts_that_keep_the_rest_of_the_note(self):
        before, after = SAMPLE * 8, SAMPLE.replace('Title', 'Closing') * 8
        support._forget_renderings()
        support.QYMarkdownParse(before + after)
        pasted = before + copies(100, 'Pasted') + after
        parts = []
        whole = support.QYMarkdownParseInParts(pasted, parts.append)
        self.assertEqual(whole, support._render_whole(pasted, True))
        self.assertTrue(parts)
        head, tail = support.QYMarkdownParse(before), support.QYMarkdownParse(after)
        for part in parts:
            self.assertTrue(part.startswith(head + '\n<h1 id="pasted-0">'), part[:300])
            self.assertTrue(without_ids(part).endswith(without_ids(tail)))
            self.assertLess(part.count('Pasted'), whole.count('Pasted'))
        # A keystroke renders one block again: the whole text comes at once.
        parts.clear()
        support.QYMarkdownParseInParts(pasted.replace('# Pasted 7\n', '# Pasted seven\n'), parts.append)
        self.assertEqual(parts, [])

    def test_edits_find_the_block_starts_a_whole_scan_finds(self):
        # Each edit changes how the lines after it divide (fences, math, lists, quotes, link
        # definitions and a definition-list definition that takes back their starts) or only
        # its own line; the starts of an edited text are found from those of the text before.
        pieces = ['```\n', '\n```', '$$\n', '\n\n', '- ', '> ', '    ', '\t', '1. ', '# ',
                  '[id]: /u\n', '\n\n[id]: /u\n[id2]: /v\n\n', ': a definition\n', 'x',
                  '---\n', '~~~\n']
        memo = support._BlockStartsMemo()
        rng = random.Random(7)
        for text in (SAMPLE * 6, with_references(), document('notes.md') + REFERENCES):
            for _ in range(150):
                at = rng.randrange(len(text) + 1)
                if rng.random() < 0.3:
                    text = text[:at] + text[at + rng.randrange(1, 40):]
                else:
                    text = text[:at] + rng.choice(pieces) + text[at:]
                lines = text.split('\n')
                self.assertEqual(memo.starts(text, lines), support._block_starts(lines), text)

    def test_abbreviations_stay_in_their_own_text(self):
        defined = 'The HTML spec.\n\n*[HTML]: Hyper Text Markup Language\n'
        for render in (support.QYMarkdownParse, support.QYMarkdownParseWithSourceMap):
            self.assertIn('<abbr title="Hyper Text Markup Language">HTML</abbr>', render(defined))
            self.assertNotIn('<abbr', render('Another note about HTML.'))

    def test_cleaning_in_both_renderings(self):
        text = '<img src=x onerror="alert(1)">\n\n[a](javascript:alert(1))\n\n<script>alert(2)</script>\n'
        # Inline raw HTML in a large text is rendered block-wise.
        inline = SAMPLE * 12 + 'x <img src=x onerror="alert(1)"> [a](javascript:alert(1)) <script>alert(2)</script>\n'
        for html in (support.QYMarkdownParse(text), support.QYMarkdownParseWithSourceMap(text),
                     support.QYMarkdownParse(inline)):
            self.assertNotRegex(html, r'<[^>]*onerror')
            self.assertNotIn('javascript:', html)
            self.assertNotIn('<script', html)


class ReferenceLinks(unittest.TestCase):
    """Texts with link reference definitions render block by block, each block with the whole
    text's definitions."""

    def setUp(self):
        support._forget_renderings()
        support._definition_cache.clear()

    def test_blockwise_equals_whole(self):
        text = with_references()
        self.assertIsNotNone(support._blocks(text))
        whole = support._render_whole(text, True)
        # The fixture resolves what it should, as a whole rendering.
        for expected in ('href="http://a.example/">one<', 'href="http://a.example/">One<',
                         'href="https://site.example/" title="The site">the site<',
                         'src="/picture.png"', 'href="http://last.example/tw">twice<',
                         'href="http://list.example/"', 'title="In a quote"', '[fenced]'):
            self.assertIn(expected, whole)
        self.assertNotIn('first.example', whole)
        for guess in (True, False):
            self.assertEqual(support._render(text, guess), support._render_whole(text, guess))

    def test_collected_definitions_are_those_of_a_whole_rendering(self):
        text = with_references()
        md = support._converter(False, False)
        try:
            md.convert(text)
            expected = dict(md.references)
        finally:
            support._forget_document(md)
        self.assertIn('in list', expected)
        self.assertEqual(dict(support._text_context(support._blocks(text)).references), expected)
        self.assertIsNone(support._text_context(support._blocks(SAMPLE * 12)))

    def test_an_edited_definition_renders_the_blocks_that_use_it_again(self):
        text = with_references()
        support.QYMarkdownParse(text)
        edited = text.replace('http://a.example/', 'http://changed.example/')
        html = support.QYMarkdownParse(edited)
        self.assertEqual(html.count('href="http://changed.example/"'), 2)
        self.assertEqual(html, support._render_whole(edited, True))
        # An edit elsewhere leaves the definitions as they are: only the edited block is new.
        cached = len(support._block_cache)
        support.QYMarkdownParse(edited.replace('A second line.', 'A second line!', 1))
        self.assertEqual(len(support._block_cache), cached + 1)

    def test_source_map_equals_whole(self):
        text = with_references()
        whole = support._render_with_source_map_whole(text)
        for cached in (False, True):
            with self.subTest(after_the_preview=cached):
                support._forget_renderings()
                if cached:
                    support.QYMarkdownParse(text)
                kept = len(support._block_cache)
                blockwise = support.QYMarkdownParseWithSourceMap(text)
                if cached:
                    # The preview's blocks, rendered with the same definitions, serve as they are.
                    self.assertEqual(len(support._block_cache), kept)
                self.assertEqual(re.findall(r'data-sourcepos="(\d+)"', blockwise),
                                 re.findall(r'data-sourcepos="(\d+)"', whole))
                unplaced = lambda html: re.sub(r' data-sourcepos="\d+"', '', html)
                self.assertEqual(unplaced(blockwise),
                                 '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body>\n'
                                 + unplaced(whole) + '\n</body></html>\n')


FILLER = ''.join('Filler paragraph %d, long enough to make the text render block by block.\n\n' % number
                 for number in range(70))

# Texts whose blocks depend on each other through footnotes, abbreviations, heading ids and raw
# HTML blocks: each renders block by block to the HTML of a whole rendering.
CROSS_REFERENCES = {
    'footnote defined before its use':
        '[^a]: Note A.\n\nText[^a] here.\n\n' + FILLER,
    'footnote defined after its use, with indented paragraphs':
        'Text[^a] and[^b].\n\n' + FILLER + '[^b]: Note B\n    lazy\n\n    more B\n\n[^a]: Note A.\n',
    'footnote defined twice (first place, last text)':
        '[^a]: First.\n\nUse[^a].\n\n' + FILLER + '[^a]: Second.\n\n[^b]: B.\n\nAnd[^b].\n',
    'footnote never defined, and one never used':
        'Use[^zz].\n\n' + FILLER + '[^unused]: Unused.\n',
    'footnote used many times, in lists, quotes and notes':
        '- item[^a]\n- other[^a]\n\n> quote[^b][^a]\n\nPara[^a] and *em[^b]*\n\n' + FILLER
        + '[^a]: A, see[^b]\n\n[^b]: B, see[^a]\n\n    - in a list[^a]\n',
    'footnote definitions inside a list and a quote':
        '- item\n\n    [^q]: In the list.\n\n> [^r]: In the quote.\n\nUse[^q][^r].\n\n' + FILLER,
    'footnote ids with markup characters':
        'x[^a&b] y[^"q"] z[^<t>]\n\n' + FILLER + '[^a&b]: amp\n\n[^"q"]: quote\n\n[^<t>]: angle\n',
    'nested raw HTML with blank lines inside':
        FILLER + 'Before\n<div class="x">\n\nInner *para*\n\n<div>\n\ninner\n\n</div>\n</div>\n\nafter\n\n'
        '<details><summary>Sum</summary>\n\nbody\n\n</details> tail\nmore\n\n' + FILLER,
    'raw HTML that parses Markdown, with a footnote inside':
        FILLER + '<div markdown="1">\n*em*[^a]\n\n# Inside\n</div>\n\n[^a]: x\n',
    'HTML comment spanning blocks, at a line start and inside a line':
        FILLER + '<!-- start\n\nmiddle\n\nend -->\n\ntext <!-- inline\n\nspanning -->\n\n' + FILLER,
    'raw HTML left open to the end':
        FILLER + '<div>\nnever closed\n\n' + FILLER,
    'empty elements and inline tags at line starts':
        FILLER + '<hr>\nnext line\n\n<img src="x.png">\n\n<br>\ntext\n\n<b>bold</b> start\n\n' + FILLER,
    'duplicate headings':
        '# Intro\n\n' + FILLER + '# Intro\n\n## Intro\n\nSetext\n------\n\n' + FILLER + '# Intro_1\n\n# Intro\n',
    'abbreviations inside code and redefined':
        '*[HTML]: Hyper Text\n\nHTML here, `HTML` and\n\n```\nHTML\n```\n\n' + FILLER
        + 'HTML again.\n\n*[HTML]: Redefined\n*[CSS]: Style\n\nCSS HTML\n',
    'table of contents twice, in a list, with duplicate and marked-up headings':
        '[TOC]\n\n# Intro\n\n' + FILLER + '# Intro\n\n## A *b* &amp; `c` <span>d</span>\n\n- [TOC]\n\n'
        '### Own id {#custom}\n\n<div markdown="1">\n# Inner\n</div>\n\n# Intro_1\n\n[TOC]\n',
}


class CrossReferences(unittest.TestCase):
    def setUp(self):
        support._forget_renderings()
        support._definition_cache.clear()
        # Rendered here alone: the helper processes cost more to start than these texts.
        self.helpers = support._render_pool.helpers
        if self.helpers is None:
            support._render_pool.helpers = []

    def tearDown(self):
        if self.helpers is None:
            support._render_pool.helpers = None

    def test_blockwise_equals_whole(self):
        for name, text in CROSS_REFERENCES.items():
            with self.subTest(name):
                self.assertIsNotNone(support._blocks(text))
                self.assertEqual(support.QYMarkdownParse(text), support._render_whole(text, True))
        # The fixtures render what they are about.
        whole = support._render_whole(CROSS_REFERENCES['footnote used many times, in lists, quotes and notes'], True)
        self.assertIn('id="fnref4:a"', whole)
        self.assertIn('<abbr title="Redefined">HTML</abbr>',
                      support._render_whole(CROSS_REFERENCES['abbreviations inside code and redefined'], True))

    def test_a_keystroke_renders_its_block_and_what_it_reaches(self):
        text = (''.join('Paragraph %d with a note[^n%d].\n\n[^n%d]: Note %d.\n\n' % (n, n, n, n) for n in range(120))
                + '*[note]: A remark\n\n<details>\n\nInside\n\n</details>\n')
        support.QYMarkdownParse(text)
        edits = [
            # A paragraph: that block alone.
            (text.replace('Paragraph 30 with', 'Paragraph 30, with'), 1),
            # A footnote's text: that block alone, and the footnote section.
            (text.replace('Note 30.', 'Note 30!'), 1),
            # Inside raw HTML with blank lines: that block.
            (text.replace('Inside', 'Inside!'), 1),
            # A new footnote before the others: its paragraph and definition, and every paragraph
            # whose reference is numbered again.
            ('New[^new].\n\n[^new]: New.\n\n' + text, 122),
            # A table of contents and a heading right after the raw HTML block (in its block):
            # two blocks; then the heading changed: its block, and the table.
            ('[TOC]\n\n' + text + '# Heading\n', 2),
            ('[TOC]\n\n' + text + '# Heading!\n', 1, '[TOC]\n\n' + text + '# Heading\n'),
        ]
        for edited, new_blocks, *before in edits:
            with self.subTest(edited[:40]):
                support.QYMarkdownParse(before[0] if before else text)
                cached = len(support._block_cache)
                html = support.QYMarkdownParse(edited)
                self.assertEqual(html, support._render_whole(edited, True))
                self.assertEqual(len(support._block_cache) - cached, new_blocks)

    def test_source_map_equals_whole(self):
        text = CROSS_REFERENCES['footnote used many times, in lists, quotes and notes'] \
            + CROSS_REFERENCES['nested raw HTML with blank lines inside']
        values = lambda html: re.findall(r'data-sourcepos="(\d+)"', html)
        self.assertEqual(values(support.QYMarkdownParseWithSourceMap(text)),
                         values(support._render_with_source_map_whole(text)))

    def test_installed_markdown_files_render_as_a_whole_rendering_does(self):
        """A fixed sample of the Markdown files on the machine (package documentation and the
        READMEs of the bundled packages), each rendered block by block however short."""
        folders = ['/usr/share/doc'] + [folder for folder in os.environ.get('QUILLERY_NODE_MODULES', '').split(os.pathsep) if folder]
        paths = []
        for folder in folders:
            for root, _, names in os.walk(folder):
                paths.extend(os.path.join(root, name) for name in names
                             if name.lower().endswith('.md') and (folder == '/usr/share/doc' or name.lower() == 'readme.md'))
        sample = [path for path in sorted(paths) if os.path.getsize(path) < 60000]
        sample = random.Random(92).sample(sample, min(len(sample), 24))
        saved = support._BLOCKWISE_MINIMUM
        support._BLOCKWISE_MINIMUM = 0
        try:
            for path in sample:
                with open(path, encoding='utf-8', errors='replace') as file:
                    text = file.read()
                with self.subTest(path):
                    self.assertEqual(support.QYMarkdownParseNoGuessLanguage(text), support._render_whole(text, False))
        finally:
            support._BLOCKWISE_MINIMUM = saved


DOCUMENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'documents')


def document(name):
    with open(os.path.join(DOCUMENTS, name), encoding='utf-8') as file:
        return file.read()


def long_document(copies):
    """The documents that render block by block, repeated, each copy with its own words, and an
    unclosed fence at the end."""
    base = document('notes.md') + '\n' + document('plain.md') + '\n' + SAMPLE
    parts = [re.sub(r'\b(paragraph|one|first|Term|Left|Inline)\b', r'\1 %d' % copy, base)
             for copy in range(copies)]
    return '\n'.join(parts) + '\n```\nunclosed fence at the end\n'


class SharedRendering(unittest.TestCase):
    """Blocks rendered by the helper processes give the bytes a whole rendering gives."""

    def setUp(self):
        self.saved = support._POOL_MINIMUM, support._POOL_BATCH
        # Every rendering of new blocks is shared out, in many small batches.
        support._POOL_MINIMUM, support._POOL_BATCH = 0, 600
        support._forget_renderings()

    def tearDown(self):
        support._POOL_MINIMUM, support._POOL_BATCH = self.saved

    def test_documents_render_as_a_whole_rendering_does(self):
        texts = [document(name) for name in sorted(os.listdir(DOCUMENTS))] + [long_document(6),
                                                                              with_references()]
        for text in texts:
            for guess in (True, False):
                with self.subTest(text=text[:30], guess=guess):
                    support._forget_renderings()
                    self.assertEqual(support._render(text, guess), support._render_whole(text, guess))
        self.assertTrue(support._render_pool.helpers)

    def test_a_helper_that_went_away_is_replaced_by_this_interpreter(self):
        text = long_document(3)
        support._render_pool.prepare()
        lost = support._render_pool.helpers[0]
        lost.kill()
        lost.wait()
        self.assertEqual(support.QYMarkdownParse(text), support._render_whole(text, True))
        self.assertNotIn(lost, support._render_pool.helpers)

    def test_source_map_after_the_preview_uses_its_blocks(self):
        text = long_document(4)
        preview = support.QYMarkdownParse(text)
        cached = len(support._block_cache)
        mapped = support.QYMarkdownParseWithSourceMap(text)
        self.assertEqual(len(support._block_cache), cached)
        # The preview's elements, each block's last one with the block's last line.
        self.assertEqual(re.sub(r' data-sourcepos="\d+"', '', mapped),
                         '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body>\n'
                         + preview + '\n</body></html>\n')
        values = [int(v) for v in re.findall(r'data-sourcepos="(\d+)"', mapped)]
        self.assertEqual(values, sorted(values))
        self.assertEqual(values[-1], text.count('\n'))

    def test_last_position_goes_on_the_last_top_level_element(self):
        cases = [
            ('<p>a</p>\n<hr>\n<p title=\'a"b>\'>c<br>d</p>', '<p>a</p>\n<hr>\n<p data-sourcepos="7" title=\'a"b>\'>c<br>d</p>'),
            ('<ul>\n<li>x<ul><li>y</li></ul></li>\n</ul>', '<ul data-sourcepos="7">\n<li>x<ul><li>y</li></ul></li>\n</ul>'),
            ('<p>a</p>\n<hr>', '<p>a</p>\n<hr data-sourcepos="7">'),
            ('text only', 'text only'),
        ]
        for html, expected in cases:
            with self.subTest(html=html):
                self.assertEqual(support._with_last_position(html, 7), expected)


if __name__ == '__main__':
    unittest.main()
