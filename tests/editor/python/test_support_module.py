"""Tests of the Python support module, run with the interpreter the program embeds.

Usage: test_support_module.py <support folder> <package folder>"""

import html.parser
import sys
import unittest

sys.path[:0] = sys.argv[1:3]
del sys.argv[1:3]

import QYPythonSupport as support  # noqa: E402


def triples(result):
    fields = result.split(',')
    return [(int(fields[i]), int(fields[i + 1]), fields[i + 2]) for i in range(0, len(fields), 3)]


def utf16_length(text):
    return len(text.encode('utf-16-le')) // 2


class TopLevel(html.parser.HTMLParser):
    """Collects the tags and attributes of the body's direct children."""

    VOID = {'hr', 'br', 'img', 'input', 'meta', 'link'}

    def __init__(self):
        super().__init__()
        self.depth = 0
        self.elements = []

    def handle_starttag(self, tag, attrs):
        if tag in ('html', 'head', 'body', 'meta'):
            return
        if self.depth == 0:
            self.elements.append((tag, dict(attrs)))
        if tag not in self.VOID:
            self.depth += 1

    def handle_endtag(self, tag):
        if tag in ('html', 'head', 'body') or tag in self.VOID:
            return
        self.depth -= 1


def top_level(markup):
    parser = TopLevel()
    parser.feed(markup)
    return parser.elements


DOCUMENT = '''[TOC]

# Title
Intro with *emphasis* and ==mark== and ~~strike~~.

Setext heading
--------------

- one
- two

    still two

- three

1. first
2. second

> quoted
continued lazily

> and again

```python
def f():

    return 1
```

    indented code

| a | b |
|---|---|
| 1 | 2 |

$$
a^2 + b^2 = c^2
$$

```diagram
graph
```

<div markdown="1">
raw *block*
</div>

- [x] done
- [ ] open

Term
:   Definition

A footnote[^n].

[^n]: The note.

***
Last line'''


class HighlightTests(unittest.TestCase):
    def test_tokens_tile_the_text_in_utf16_units(self):
        samples = [
            ('PythonLexer', 'x = "\U0001F600"  # caf\u00e9 \U0001F9EA\nprint(x)\n'),
            ('JavascriptLexer', 'let s = `\U0001F600${a}`;\n// \u00fc\n'),
            ('MarkdownLexer', '# T\U0001F600tle\n\n*a* `b`'),
            ('MarkdownLexer', 'Plain \u00e9 \U0001F600\n\n```python\ndef foo(x):\n    return 42\n```\n'),
            ('TextLexer', '\U0001F600\U0001F600'),
            ('CssLexer', 'a { color: red; }'),
        ]
        for lexer, text in samples:
            with self.subTest(lexer=lexer):
                tokens = triples(support.QYHighlight(text, lexer))
                position = 0
                for location, length, name in tokens:
                    self.assertEqual(location, position)
                    self.assertGreater(length, 0)
                    self.assertTrue(name)
                    self.assertNotIn(',', name)
                    self.assertFalse(name.startswith('Token'))
                    position += length
                # The lexer saw the text with a line break at its end.
                suffix = '' if text.endswith('\n') else '\n'
                self.assertEqual(position, utf16_length(text + suffix))

    def test_lexers_are_found_by_class_name_only(self):
        self.assertEqual(support.QYHighlight('x', 'TextLexer'), '0,2,Text')
        for name in ('python', 'Python', 'get_lexer_by_name', 'NoSuchLexer'):
            with self.subTest(name=name):
                with self.assertRaises(LookupError):
                    support.QYHighlight('x', name)


class MarkdownTests(unittest.TestCase):
    def test_source_map_keeps_the_elements_of_the_preview(self):
        plain = [tag for tag, _ in top_level(support.QYMarkdownParse(DOCUMENT))]
        mapped = top_level(support.QYMarkdownParseWithSourceMap(DOCUMENT))
        self.assertEqual([tag for tag, _ in mapped], plain)

    def test_each_value_is_the_line_before_the_next_element(self):
        text = '# A\nintro\n\n- x\n- y\n\n    more\n\n```\ncode\n\nstill code\n```\n\nafter\n\n> q\n\n> r\n\nend\n'
        mapped = top_level(support.QYMarkdownParseWithSourceMap(text))
        self.assertEqual([(tag, attrs.get('data-sourcepos')) for tag, attrs in mapped], [
            ('h1', '0'),           # intro starts on line 1
            ('p', '2'),            # the list on line 3
            ('ul', '7'),           # its indented paragraph belongs to it; code on line 8
            ('div', '13'),         # blank lines inside the fence are code
            ('p', '15'),
            ('blockquote', '19'),  # both quotes are one
            ('p', '21'),           # the last element runs to the last line
        ])

    def test_the_preview_classes(self):
        rendered = support.QYMarkdownParse('```python\nx = 1\n```\n\n$x$\n\n```mermaid\npie\n```\n')
        self.assertIn('<div class="codehilite"><pre><span></span><code><span class="n">x</span>', rendered)
        self.assertIn('<span class="arithmatex">\\(x\\)</span>', rendered)
        self.assertIn('<div class="mermaid">pie</div>', rendered)

    def test_renderers_can_be_used_again(self):
        first = support.QYMarkdownParse('A[^1].\n\n[^1]: x\n')
        self.assertEqual(support.QYMarkdownParse('A[^1].\n\n[^1]: x\n'), first)
        self.assertNotIn('footnote', support.QYMarkdownParse('plain'))


if __name__ == '__main__':
    unittest.main()
