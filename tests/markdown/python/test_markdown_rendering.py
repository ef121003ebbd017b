"""Tests of the Markdown rendering of the Python support module: cleaning and block-wise rendering.

Usage: test_markdown_rendering.py <support folder> <package folder>"""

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
    'Setext heading\n--------------\n\n    indented code\n\nend <b onclick="x()">bold</b>\n\n'
)


def without_ids(html):
    return re.sub(r' id="[^"]*"', '', html)


class BlockwiseRendering(unittest.TestCase):
    def test_blockwise_equals_whole(self):
        text = SAMPLE * 12
        self.assertGreater(len(text), support._BLOCKWISE_MINIMUM)
        support._block_cache.clear()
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
        self.assertIn('<body>\n' + whole, blockwise)

    def test_documents_with_cross_references_render_whole(self):
        text = SAMPLE * 12 + 'See [it][ref] and a note[^1].\n\n[ref]: http://example.com\n\n[^1]: The note.\n'
        html = support.QYMarkdownParse(text)
        self.assertIn('href="http://example.com"', html)
        self.assertIn('class="footnote"', html)

    def test_cleaning_in_both_renderings(self):
        text = '<img src=x onerror="alert(1)">\n\n[a](javascript:alert(1))\n\n<script>alert(2)</script>\n'
        # Inline raw HTML in a large text is rendered block-wise.
        inline = SAMPLE * 12 + 'x <img src=x onerror="alert(1)"> [a](javascript:alert(1)) <script>alert(2)</script>\n'
        for html in (support.QYMarkdownParse(text), support.QYMarkdownParseWithSourceMap(text),
                     support.QYMarkdownParse(inline)):
            self.assertNotRegex(html, r'<[^>]*onerror')
            self.assertNotIn('javascript:', html)
            self.assertNotIn('<script', html)


if __name__ == '__main__':
    unittest.main()
