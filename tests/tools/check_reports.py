#!/usr/bin/python3
"""Checks one report file's preview pages as a reader sees them in WebKit.

Usage: check_reports.py PAGE_TOOL TABLE FILE
Writes the page of every unit that TABLE names for FILE with PAGE_TOOL
(tavix_preview_page), fails on U+FFFD in it, and runs legible.py's checks of
those rows over it under xvfb-run. Prints one line per failure.

Two kinds of check look into the page's SVG pictures (drawn metafiles) here:
  picture:PHRASE    a text of the page's pictures holds the phrase
  marks:            no text of the pictures is set in a face of symbols (Symbol, Wingdings, Webdings, ...)
                    while it holds letters, digits or private-use codes: such marks are written as the
                    characters they show, or a reader sees the letters
And one into the page's whole text (its tags left out, its character references read):
  absent:PHRASE     the text does not hold the phrase (a placeholder or a private-use code where a symbol
                    stood); \\uXXXX in PHRASE is that character
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile

SYMBOL_FACES = {'symbol', 'opensymbol', 'starsymbol', 'wingdings', 'wingdings 2', 'wingdings 3', 'webdings',
                'zapfdingbats', 'zapf dingbats', 'mt extra', 'marlett'}
OWN_KINDS = ('picture:', 'marks:', 'absent:')
TEXT = re.compile(r'<text\b([^>]*)>(.*?)</text>', re.S)
FAMILY = re.compile(r'font-family(?:="|:)([^";]*)')


def pictures(page):
    """The SVG documents of a page: its data URIs and inline svg elements."""
    out = [base64.b64decode(m.group(1)).decode('utf-8', 'replace')
           for m in re.finditer(r'data:image/svg\+xml;base64,([A-Za-z0-9+/=]+)', page)]
    out += re.findall(r'<svg\b.*?</svg>', page, re.S)
    return out


def picture_texts(page):
    """Every text of the page's pictures: its first font family, lower case, and its characters."""
    for svg in pictures(page):
        for attrs, body in TEXT.findall(svg):
            m = FAMILY.search(attrs)
            family = m.group(1).split(',')[0].strip().strip('\'"').lower() if m else ''
            yield family, html.unescape(re.sub(r'<[^>]*>', '', body))


def page_text(page):
    """The text of a page as a reader reads it: no styles, scripts or tags, character references read."""
    body = re.sub(r'<(style|script)\b.*?</\1>', '', page, flags=re.S)
    return html.unescape(re.sub(r'<[^>]*>', '', body))


def own_checks(page, checks):
    failures = []
    texts = list(picture_texts(page))
    whole = None
    for check in checks:
        kind, arg = check.split(':', 1)
        if kind == 'absent':
            if whole is None:
                whole = page_text(page)
            phrase = re.sub(r'\\u([0-9A-Fa-f]{4})', lambda m: chr(int(m.group(1), 16)), arg)
            if phrase in whole:
                failures.append('%s: on the page %d times' % (arg, whole.count(phrase)))
        elif kind == 'picture':
            if not any(arg in t for _, t in texts):
                failures.append('%s: in no text of the pictures' % arg)
        elif kind == 'marks':
            bad = [(family, t) for family, t in texts
                   if family in SYMBOL_FACES and re.search(r'[A-Za-z0-9\ue000-\uf8ff]', t)]
            if bad:
                failures.append('%d texts of the pictures are letters in a face of symbols, the first "%s" in %s'
                                % (len(bad), bad[0][1][:20], bad[0][0]))
    return failures

HERE = os.path.dirname(os.path.abspath(__file__))


def rows(table, name):
    units = {}
    with open(table, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            file, unit, check = line.split('\t', 2)
            if file == name:
                units.setdefault(unit, []).append(check)
    return units


def main():
    tool, table, name = sys.argv[1:4]
    path = os.path.join(os.path.dirname(os.path.abspath(table)), name)
    failures = []
    units = rows(table, name)
    if not units:
        failures.append('%s: the table names no check of it' % name)
    with tempfile.TemporaryDirectory() as tmp:
        for unit, checks in units.items():
            page = os.path.join(tmp, 'page-%s.html' % unit.replace('-', 'flow'))
            args = [tool, path] + ([] if unit == '-' else [unit])
            with open(page, 'wb') as out:
                done = subprocess.run(args, stdout=out, stderr=subprocess.PIPE, timeout=120)
            where = name if unit == '-' else '%s unit %s' % (name, unit)
            if done.returncode != 0:
                failures.append('%s: no page (%s)' % (where, done.stderr.decode(errors='replace').strip()))
                continue
            with open(page, encoding='utf-8', errors='replace') as f:
                text = f.read()
            if '\ufffd' in text:
                failures.append('%s: the page holds U+FFFD' % where)
            ours = [c for c in checks if c.startswith(OWN_KINDS)]
            failures += ['%s: %s' % (where, line) for line in own_checks(text, ours)]
            checks = [c for c in checks if not c.startswith(OWN_KINDS)]
            if not checks:
                continue
            seen = subprocess.run(['xvfb-run', '-a', sys.executable, os.path.join(HERE, 'legible.py'), page] + checks,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180)
            if seen.returncode != 0:
                for line in seen.stdout.decode(errors='replace').splitlines():
                    if line.strip():
                        failures.append('%s: %s' % (where, line))
    for line in failures:
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
