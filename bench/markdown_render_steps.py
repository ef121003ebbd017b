"""The steps of a cold Markdown preview, measured in the interpreter the program embeds.

Usage: /usr/bin/python3 -I -S -B bench/markdown_render_steps.py [resources/python] [package folder]

Prints wall-clock and CPU seconds of this process (helpers not counted in CPU) for texts of
100 KB and 1 MB: a whole rendering, block by block in this interpreter alone, block by block
with the helper processes, the scroll map after the preview, one keystroke (at the first heading,
in the middle and in the last paragraph); the same for bench_markdown.cpp's featured texts (a
footnote in every paragraph, reference links, raw HTML blocks, an abbreviation and a table of
contents), with a keystroke in a definition as well;
and whether the block-wise bytes equal the whole rendering's on a 1 MB text built from the test
documents."""

import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = sys.argv[1:3] or [os.path.join(HERE, '..', 'resources', 'python'),
                                  '/usr/lib/python3/dist-packages']

import QYPythonSupport as support  # noqa: E402


def sample(size, salt, featured=False):
    """The text of bench_markdown.cpp's sampleMarkdown, or with `featured` of its
    featuredMarkdown."""
    parts = ['[TOC]\n\n'] if featured else []
    length = section = 0
    while length < size:
        section += 1
        if featured:
            chunk = ('## Section %d (%d)\n\nSome *emphasis*, **strong** HTML text and `code` with a '
                     '[link][ref %d] in paragraph %d, run %d.[^n%d]\nA second line.\n\n'
                     % (section, salt, section, section, salt, section))
        else:
            chunk = ('## Section %d (%d)\n\nSome *emphasis*, **strong** text and `code` with a '
                     '[link](https://example.com/%d) in paragraph %d, run %d.\nA second line.\n\n'
                     % (section, salt, section, section, salt))
        chunk += ('- item one %d\n- item two\n- item three\n\n' % salt
                  + '```python\ndef f%d(x):\n    return x * %d\n```\n\n' % (section, salt)
                  + '| a | b |\n|---|---|\n| %d | %d |\n\n' % (section, salt))
        if featured:
            chunk += ('[^n%d]: The note of section %d, run %d.\n\n[ref %d]: https://example.com/%d "Section %d"\n\n'
                      % (section, section, salt, section, section, section))
        if section % 5 == 0:
            chunk += '$$E_{%d} = mc^2$$\n\n' % salt
            if featured:
                chunk += '<details><summary>More %d</summary>\n\nHidden *text* %d.\n\n</details>\n\n' % (section, salt)
        parts.append(chunk)
        length += len(chunk)
    if featured:
        parts.append('*[HTML]: Hyper Text Markup Language\n')
    return ''.join(parts)


def typed(text, where, character):
    """The text with a character typed at the first heading (0), in the middle (1) or in the last
    paragraph (2)."""
    if where == 0:
        place = text.index('## Section ') + 6
    elif where == 1:
        place = text.index('A second line.', len(text) // 2)
    else:
        place = text.rindex('A second line.')
    return text[:place] + character + text[place:]


def fixture_document(size):
    folder = os.path.join(HERE, '..', 'tests', 'markdown', 'documents')
    base = ''.join(open(os.path.join(folder, name), encoding='utf-8').read() + '\n'
                   for name in ('notes.md', 'plain.md'))
    parts = []
    copy = 0
    while sum(map(len, parts)) < size:
        parts.append(re.sub(r'\b(paragraph|one|first|Term|Left|Inline)\b', r'\1 %d' % copy, base))
        copy += 1
    return '\n'.join(parts)


PLACES = ('first heading', 'middle', 'last paragraph')


def timed(label, function):
    wall, cpu = time.perf_counter(), time.process_time()
    result = function()
    print('  %-44s %8.3f s wall %8.3f s cpu' % (label, time.perf_counter() - wall,
                                                time.process_time() - cpu))
    return result


def alone(function):
    """Runs `function` with the block cache empty and without the helper processes."""
    pool_size, helpers = support._POOL_SIZE, support._render_pool.helpers
    support._POOL_SIZE, support._render_pool.helpers = 0, []
    support._forget_renderings()
    try:
        return function()
    finally:
        support._POOL_SIZE, support._render_pool.helpers = pool_size, helpers


def main():
    print('load average at start: %.2f %.2f %.2f' % os.getloadavg())
    support._render_pool.prepare()  # the helpers start as with the first long text
    time.sleep(2)
    salt = 1000
    for size in (100 * 1024, 1024 * 1024):
        print('%d KB' % (size // 1024))
        salt += 1
        text = sample(size, salt)
        timed('whole rendering', lambda: support._render_whole(text, True))
        alone(lambda: timed('block by block, this interpreter alone',
                            lambda: support.QYMarkdownParse(text)))
        timed('source-map rendering as a whole (old map)',
              lambda: support._render_with_source_map_whole(text))
        support._forget_renderings()
        timed('block by block with %d helpers' % len(support._render_pool.helpers),
              lambda: support.QYMarkdownParse(text))
        parted = sample(size, salt + 500)
        shown = []
        start = time.perf_counter()
        timed('in parts with %d helpers' % len(support._render_pool.helpers),
              lambda: support.QYMarkdownParseInParts(
                  parted, lambda html: shown.append(time.perf_counter() - start)))
        print('    parts ready after %s s' % ', '.join('%.3f' % seconds for seconds in shown))
        timed('scroll map after the preview', lambda: support.QYMarkdownParseWithSourceMap(text))
        for where in range(3):
            edited = typed(text, where, 'x')
            timed('one keystroke (%s)' % PLACES[where], lambda: support.QYMarkdownParse(edited))
    for size in (100 * 1024, 1024 * 1024):
        print('%d KB featured' % (size // 1024))
        salt += 1
        text = sample(size, salt, featured=True)
        whole = timed('whole rendering', lambda: support._render_whole(text, True))
        blocks = support._blocks(text)
        timed('collecting the definitions', lambda: support._text_context(blocks, text))
        by_itself = alone(lambda: timed('block by block, this interpreter alone',
                                        lambda: support.QYMarkdownParse(text)))
        support._forget_renderings()
        shared = timed('block by block with %d helpers' % len(support._render_pool.helpers),
                       lambda: support.QYMarkdownParse(text))
        print('  same bytes: %s' % (by_itself == whole and shared == whole))
        timed('scroll map after the preview', lambda: support.QYMarkdownParseWithSourceMap(text))
        for where in range(3):
            edited = typed(text, where, 'x')
            timed('one keystroke (%s)' % PLACES[where], lambda: support.QYMarkdownParse(edited))
        edited = edited.replace('https://example.com/1 ', 'https://example.com/one ', 1)
        timed('one keystroke in a definition', lambda: support.QYMarkdownParse(edited))
    text = fixture_document(1024 * 1024)
    support._forget_renderings()
    blockwise = timed('1 MB of the test documents, block by block', lambda: support.QYMarkdownParse(text))
    whole = timed('1 MB of the test documents, whole', lambda: support._render_whole(text, True))
    print('same bytes: %s' % (blockwise == whole))
    print('load average at end: %.2f %.2f %.2f' % os.getloadavg())


if __name__ == '__main__':
    main()
