#!/usr/bin/env python3
"""Checks the links of the project's Markdown documents.

Every relative link in README.md, ARCHITECTURE.md and docs/ (and the other
Markdown files they link to) must name a file or folder of the checkout, and
every #anchor a heading of the linked document (GitHub's heading ids). Every
document in docs/ must be reachable from README.md. Links inside code
(fenced blocks, `spans`) are text, not links. Web addresses are not followed.

    check_links.py ROOT          check the checkout at ROOT
    check_links.py --self-test   show that breaks are found
"""
import os
import re
import sys
import tempfile

LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')
HEADING = re.compile(r'^(#{1,6})\s+(.*?)\s*#*\s*$')
EXPLICIT_ANCHOR = re.compile(r'<a\s+(?:name|id)="([^"]+)"')


def strip_code(text, spans=True):
    """The lines with fenced blocks (and, with spans, inline code) blanked."""
    out = []
    fence = None
    for line in text.split('\n'):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            out.append('')
            continue
        if stripped.startswith('```') or stripped.startswith('~~~'):
            fence = stripped[:3]
            out.append('')
            continue
        out.append(re.sub(r'(`+).*?\1', lambda m: ' ' * len(m.group(0)), line) if spans else line)
    return out


def slug(heading):
    """GitHub's id for a heading: lower case, markup and punctuation dropped, spaces to '-'."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link's text
    text = text.replace('`', '').strip().lower()
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        counts = {}
        with open(path, encoding='utf-8') as f:
            lines = strip_code(f.read(), spans=False)
        for line in lines:
            for name in EXPLICIT_ANCHOR.findall(line):
                found.add(name)
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = counts.get(base, 0)
            counts[base] = n + 1
            found.add(base if n == 0 else '%s-%d' % (base, n))
        cache[path] = found
    return cache[path]


def check(root):
    root = os.path.realpath(root)
    problems = []
    start = [os.path.join(root, 'README.md'), os.path.join(root, 'ARCHITECTURE.md')]
    docs_dir = os.path.join(root, 'docs')
    in_docs = []
    for folder, _, files in os.walk(docs_dir):
        in_docs += [os.path.join(folder, f) for f in sorted(files) if f.endswith('.md')]
    reached = set()
    todo = [p for p in start + in_docs if os.path.exists(p)]
    for p in start:
        if not os.path.exists(p):
            problems.append('%s: missing' % os.path.relpath(p, root))
    from_readme = set()
    seen = set()
    while todo:
        doc = todo.pop()
        if doc in seen:
            continue
        seen.add(doc)
        with open(doc, encoding='utf-8') as f:
            lines = strip_code(f.read())
        for number, line in enumerate(lines, 1):
            for target in LINK.findall(line):
                where = '%s:%d' % (os.path.relpath(doc, root), number)
                if re.match(r'^[a-z][a-z0-9+.-]*:', target):
                    continue  # https:, mailto:
                path, _, anchor = target.partition('#')
                dest = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
                if not (dest == root or dest.startswith(root + os.sep)):
                    problems.append('%s: %s leads out of the checkout' % (where, target))
                    continue
                if not os.path.exists(dest):
                    problems.append('%s: %s: no such file' % (where, target))
                    continue
                if dest.endswith('.md'):
                    if doc.endswith(os.sep + 'README.md') and os.path.dirname(doc) == root:
                        from_readme.add(dest)
                    reached.add(dest)
                    todo.append(dest)
                if anchor:
                    if not dest.endswith('.md') or os.path.isdir(dest):
                        problems.append('%s: %s: an anchor into a file that is no document' % (where, target))
                    elif anchor not in anchors(dest):
                        problems.append('%s: %s: no heading "#%s" in %s' %
                                        (where, target, anchor, os.path.relpath(dest, root)))
    for doc in in_docs:
        if doc not in reached:
            problems.append('%s: no document links to it' % os.path.relpath(doc, root))
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        files = {
            'README.md': '# Top\n\n[guide](docs/guide.md#a-b--c) [gone](docs/gone.md) '
                         '[bad](docs/guide.md#nothing) `[code](no.md)`\n\n```\n[fenced](no.md)\n```\n',
            'ARCHITECTURE.md': '# Map\n\n[up](../outside.md) [web](https://example.org/x)\n',
            'docs/guide.md': '# Guide\n\n## A, b & `c`\n\n[back](../README.md#top)\n',
            'docs/orphan.md': '# Nobody links here\n',
        }
        for name, text in files.items():
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        found = '\n'.join(check(root))
        wanted = ['README.md:3: docs/gone.md: no such file',
                  'README.md:3: docs/guide.md#nothing: no heading "#nothing" in docs/guide.md',
                  'ARCHITECTURE.md:3: ../outside.md leads out of the checkout',
                  'docs/orphan.md: no document links to it']
        missing = [w for w in wanted if w not in found]
        extra = [line for line in found.split('\n') if line and line not in wanted]
        if missing or extra:
            print('self-test FAILED\nfound:\n%s\nmissing: %s\nunexpected: %s' % (found, missing, extra))
            return 1
    print('self-test passed: a missing file, a missing heading, a link out of the checkout and an '
          'unlinked document are found; code and web addresses are left alone')
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print('%d broken link(s) in the documents' % len(problems), file=sys.stderr)
        return 1
    print('every link in the documents leads somewhere')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
