#!/usr/bin/python3
"""Checks one report file's preview pages as a reader sees them in WebKit.

Usage: check_reports.py PAGE_TOOL TABLE FILE
Writes the page of every unit that TABLE names for FILE with PAGE_TOOL
(tavix_preview_page), fails on U+FFFD in it, and runs legible.py's checks of
those rows over it under xvfb-run. Prints one line per failure.

These kinds of check look into the page's SVG pictures (drawn metafiles) here:
  picture:PHRASE    a text of the page's pictures holds the phrase
  marks:            no text of the pictures is set in a face of symbols (Symbol, Wingdings, Webdings, ...)
                    while it holds letters, digits or private-use codes: such marks are written as the
                    characters they show, or a reader sees the letters
  spread:           every picture's drawing (its shapes, images and texts), cut to its view box, spans at
                    least a quarter of the view box's width or height: no drawing collapses into a corner
  readable:PHRASE   a text of the pictures holds the phrase, stands inside its picture's view box and is
                    at least 1/300 of the view box's longer side high
  filled:N|PHRASE  the picture one of whose texts holds the phrase holds at least N filled shapes (paths, polygons,
                    rectangles, ellipses whose fill is not none): its slices, bars or areas are drawn, not only its
                    texts and lines
  order:A|B|...     one picture holds texts with each piece, in this order from left to right, each piece
                    starting past the room the one before it takes (a fifth of its size a character)
And these into the page's whole text (its tags left out, its character references read):
  absent:PHRASE     the text does not hold the phrase (a placeholder or a private-use code where a symbol
                    stood); \\uXXXX in PHRASE is that character
  drawn:            every character of the page's text and of its pictures' texts (list markers too), white
                    space, controls and private-use codes aside, is held by an installed face of the families
                    the program installs (DejaVu, Liberation, Carlito, Caladea; not OpenSymbol, which only
                    LibreOffice brings, nor an emoji face), as fontconfig lists them: no mark shows as a box
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile

SYMBOL_FACES = {'symbol', 'opensymbol', 'starsymbol', 'wingdings', 'wingdings 2', 'wingdings 3', 'webdings',
                'zapfdingbats', 'zapf dingbats', 'itc zapf dingbats', 'monotype sorts', 'mt extra', 'marlett'}
OWN_KINDS = ('picture:', 'marks:', 'spread:', 'readable:', 'filled:', 'order:', 'absent:', 'drawn:')
INSTALLED_FAMILIES = {'DejaVu Sans', 'DejaVu Serif', 'DejaVu Sans Mono', 'Liberation Sans', 'Liberation Serif',
                      'Liberation Mono', 'Carlito', 'Caladea'}
TEXT = re.compile(r'<text\b([^>]*)>(.*?)</text>', re.S)
FAMILY = re.compile(r'font-family(?:="|:)([^";]*)')


def pictures(page):
    """The SVG documents of a page: its data URIs and inline svg elements."""
    out = [base64.b64decode(m.group(1)).decode('utf-8', 'replace')
           for m in re.finditer(r'data:image/svg\+xml;base64,([A-Za-z0-9+/=]+)', page)]
    out += re.findall(r'<svg\b.*?</svg>', page, re.S)
    return out


def drawn_pictures(page):
    """The SVG pictures of a page that are images (the drawn metafiles), not its inline shapes."""
    return [base64.b64decode(m.group(1)).decode('utf-8', 'replace')
            for m in re.finditer(r'data:image/svg\+xml;base64,([A-Za-z0-9+/=]+)', page)]


def picture_texts(page):
    """Every text of the page's pictures: its first font family, lower case, and its characters."""
    for svg in pictures(page):
        for attrs, body in TEXT.findall(svg):
            m = FAMILY.search(attrs)
            family = m.group(1).split(',')[0].strip().strip('\'"').lower() if m else ''
            yield family, html.unescape(re.sub(r'<[^>]*>', '', body))


NUMBER = re.compile(r'[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?')
ATTR = re.compile(r'([\w:-]+)="([^"]*)"')
ELEMENT = re.compile(r'<(path|polyline|polygon|rect|ellipse|image|text|g|/g)\b([^>]*)>')
MIRROR = re.compile(r'translate\(([-\d.e]+) ([-\d.e]+)\) scale\(([-\d.e]+) ([-\d.e]+)\)')


def path_points(d):
    """The points of path data as pairs (H and V take one value; an arc's radii, turn and flags are no point,
    only where it ends)."""
    pts, cur, op, vals = [], [0.0, 0.0], 'M', []
    for tok in re.findall(r'[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?', d):
        if tok.isalpha():
            op, vals = tok, []
            continue
        vals.append(float(tok))
        if op in 'Hh':
            cur = [vals.pop(), cur[1]]
            pts.append(tuple(cur))
        elif op in 'Vv':
            cur = [cur[0], vals.pop()]
            pts.append(tuple(cur))
        elif op in 'Aa':
            if len(vals) == 7:
                cur = vals[5:]
                pts.append(tuple(cur))
                vals = []
        elif len(vals) == 2:
            cur = vals
            pts.append(tuple(vals))
            vals = []
    return pts


def picture_boxes(svg):
    """(view box, box of the drawing, texts) of one SVG picture; the view box and drawing box as x, y, w, h,
    the drawing box None when nothing is drawn. Only the mirroring group the converters write is applied."""
    m = re.search(r'<svg\b[^>]*\bviewBox="([^"]*)"', svg)
    if not m:
        return None
    view = [float(v) for v in NUMBER.findall(m.group(1))[:4]]
    if len(view) < 4:
        return None
    body = re.sub(r'<defs>.*?</defs>|<clipPath\b.*?</clipPath>|<pattern\b.*?</pattern>', '', svg, flags=re.S)
    xs, ys, texts, groups = [], [], [], [(0.0, 0.0, 1.0, 1.0)]
    for m in ELEMENT.finditer(body):
        tag, attrs = m.group(1), dict(ATTR.findall(m.group(2)))
        num = lambda k: float(attrs.get(k, '0') or 0)
        if tag == 'g':
            t = MIRROR.search(attrs.get('transform', ''))
            groups.append(tuple(float(v) for v in t.groups()) if t else groups[-1])
            continue
        if tag == '/g':
            if len(groups) > 1:
                groups.pop()
            continue
        tx, ty, sx, sy = groups[-1]
        pts = []
        if tag == 'path':
            pts = path_points(attrs.get('d', ''))
        elif tag in ('polyline', 'polygon'):
            vals = [float(v) for v in NUMBER.findall(attrs.get('points', ''))]
            pts = list(zip(vals[0::2], vals[1::2]))
        elif tag in ('rect', 'image'):
            pts = [(num('x'), num('y')), (num('x') + num('width'), num('y') + num('height'))]
        elif tag == 'ellipse':
            pts = [(num('cx') - num('rx'), num('cy') - num('ry')), (num('cx') + num('rx'), num('cy') + num('ry'))]
        elif tag == 'text':
            end = body.find('</text>', m.end())
            size, y = text_size(attrs), num('y')
            for at, content in text_pieces(attrs, body[m.end():end]):
                width = 0.5 * size * len(content)
                left = {'end': at - width, 'middle': at - width / 2}.get(attrs.get('text-anchor'), at)
                pts += [(left, y - size), (left + width, y)]
            texts.append(html.unescape(re.sub(r'<[^>]*>', '', body[m.end():end])))
        for x, y in pts:
            xs.append(tx + sx * x)
            ys.append(ty + sy * y)
    if not xs:
        return view, None, texts
    return view, [min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)], texts


def text_pieces(attrs, inner):
    """A text's pieces and where each starts: its tspans that have an x of their own, else the whole text."""
    spans = re.findall(r'<tspan\b([^>]*)>(.*?)</tspan>', inner, re.S)
    out = []
    for span_attrs, content in spans:
        xs = NUMBER.findall(dict(ATTR.findall(span_attrs)).get('x', ''))
        if xs:
            out.append((float(xs[0]), html.unescape(re.sub(r'<[^>]*>', '', content))))
    if not out:
        xs = NUMBER.findall(attrs.get('x', ''))
        out = [(float(xs[0]) if xs else 0.0, html.unescape(re.sub(r'<[^>]*>', '', inner)))]
    return out


def text_size(attrs):
    m = re.search(r'font-size(?:="|:)\s*([-\d.]+)', ' '.join('%s="%s"' % kv for kv in attrs.items()) +
                  ' ' + attrs.get('style', ''))
    return float(m.group(1)) if m else 12.0


def spread_failures(page):
    failures = []
    for n, svg in enumerate(drawn_pictures(page), 1):
        box = picture_boxes(svg)
        if box is None or box[1] is None:
            continue
        view, drawn, texts = box
        left, top = max(view[0], drawn[0]), max(view[1], drawn[1])
        right = min(view[0] + view[2], drawn[0] + drawn[2])
        bottom = min(view[1] + view[3], drawn[1] + drawn[3])
        w, h = max(right - left, 0), max(bottom - top, 0)
        if w < 0.25 * view[2] and h < 0.25 * view[3]:
            failures.append('picture %d (%s) collapses: its drawing spans %.3g x %.3g of a %g x %g view box'
                            % (n, '/'.join(texts[:2])[:40] or 'no text', w, h, view[2], view[3]))
    return failures


def placed_texts(page):
    """Every text of the page's pictures with its picture number, x, y and size."""
    for n, svg in enumerate(drawn_pictures(page), 1):
        box = picture_boxes(svg)
        if box is None:
            continue
        view = box[0]
        flip = MIRROR.search(svg)
        tx, ty, sx, sy = (float(v) for v in flip.groups()) if flip else (0, 0, 1, 1)
        for m in re.finditer(r'<text\b([^>]*)>(.*?)</text>', svg, re.S):
            attrs = dict(ATTR.findall(m.group(1)))
            y = ty + sy * float(attrs.get('y', '0') or 0)
            for x, content in text_pieces(attrs, m.group(2)):
                yield n, view, tx + sx * x, y, text_size(attrs), content


def page_text(page):
    """The text of a page as a reader reads it: no styles, scripts or tags, character references read, a
    no-break space (how the page keeps a row of spaces) read as a space."""
    body = re.sub(r'<(style|script)\b.*?</\1>', '', page, flags=re.S)
    return html.unescape(re.sub(r'<[^>]*>', '', body)).replace('\u00a0', ' ')


_drawn = None


def drawn_characters():
    """The code points that the installed faces of INSTALLED_FAMILIES hold, from fc-list's character sets."""
    global _drawn
    if _drawn is None:
        _drawn = set()
        listing = subprocess.run(['fc-list', '--format', '%{family}\t%{charset}\n'], stdout=subprocess.PIPE,
                                 check=True).stdout.decode('utf-8', 'replace')
        for line in listing.splitlines():
            families, _, charset = line.partition('\t')
            if not INSTALLED_FAMILIES & set(families.split(',')):
                continue
            for part in charset.split():
                a, _, b = part.partition('-')
                _drawn.update(range(int(a, 16), int(b or a, 16) + 1))
    return _drawn


def page_characters(page):
    """The characters a reader sees: the page's text outside styles and scripts, and its pictures' texts."""
    return page_text(page) + ''.join(t for _, t in picture_texts(page))


def undrawn(page):
    """The characters of the page that no installed face draws, in their order of first use."""
    have = drawn_characters()
    out = []
    for c in page_characters(page):
        n = ord(c)
        if c.isspace() or n < 0x20 or 0x7F <= n <= 0x9F or 0xE000 <= n <= 0xF8FF or n in have or c in out:
            continue
        out.append(c)
    return out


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
        elif kind == 'spread':
            failures += spread_failures(page)
        elif kind == 'drawn':
            missing = undrawn(page)
            if missing:
                failures.append('%d characters of the page no installed face draws: %s' % (
                    len(missing), ' '.join('U+%04X %s' % (ord(c), c) for c in missing[:12])))
        elif kind == 'readable':
            placed = [p for p in placed_texts(page) if arg in p[5]]
            if not placed:
                failures.append('%s: in no text of the pictures' % arg)
            elif not any(v[0] <= x <= v[0] + v[2] and v[1] <= y <= v[1] + v[3] and size >= max(v[2], v[3]) / 300
                         for _, v, x, y, size, _ in placed):
                _, v, x, y, size, _ = placed[0]
                failures.append('%s: stands at %g, %g in size %g in a view box %g %g %g %g'
                                % (arg, x, y, size, v[0], v[1], v[2], v[3]))
        elif kind == 'filled':
            want, phrase = arg.split('|', 1)
            counts = [len([a for a in re.findall(r'<(?:path|polygon|rect|ellipse)\b([^>]*)>', svg)
                           if 'fill="none"' not in a]) for svg in drawn_pictures(page)
                      if any(phrase in html.unescape(re.sub(r'<[^>]*>', '', body)) for _, body in TEXT.findall(svg))]
            if max(counts, default=0) < int(want):
                failures.append('%s: the pictures holding it hold %s filled shapes, not %s' % (phrase, counts, want))
        elif kind == 'order':
            pieces = arg.split('|')
            placed = list(placed_texts(page))
            ok = False
            for n in sorted({p[0] for p in placed}):
                # Where each piece stands: the x of its first character.
                def spots(piece):
                    for p in placed:
                        if p[0] != n:
                            continue
                        i = p[5].find(piece)
                        while i >= 0:
                            yield p[2] + p[4] * i / 2, p[4]
                            i = p[5].find(piece, i + 1)
                room = None
                for piece in pieces:
                    after = [(x, size) for x, size in spots(piece) if room is None or x >= room]
                    if not after:
                        break
                    x, size = min(after)
                    room = x + size * len(piece) / 5
                else:
                    ok = True
                    break
            if not ok:
                failures.append('%s: no picture holds these pieces apart from left to right (%s)' % (
                    arg, '; '.join('"%s" at %g' % (p[5][:20], round(p[2], 1)) for p in placed
                                   if any(q in p[5] for q in pieces))[:300]))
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
