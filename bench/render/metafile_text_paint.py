#!/usr/bin/python3
"""Time WebKitGTK painting the preview page of an .odt whose one picture is a
metafile of long text lines, beside the same picture's text in short lines.

Usage: xvfb-run -a /usr/bin/python3 metafile_text_paint.py [--cases C,C] [--runs R] [--limit S] TOOL...
  TOOL    a tavix_preview_page binary (say, one built before a change and one after)
  cases   wmf-N (one WMF META_TEXTOUT line of N letters), emf-LxN (an EMF of L lines of N characters, each an
          EMR_EXTTEXTOUTW with spacing values), and their controls wmf-N/short and emf-LxN/short: the same letters
          in lines of 100; default wmf-2000,wmf-8000,wmf-32000,emf-200x3600 and their controls
  runs    loads of each page, the median is printed (default 1)
  limit   seconds after which a load counts as not painted (default 300)
(needs the Debian packages python3-gi and gir1.2-webkit2-4.1)

A load is timed as unwrapped_box_load.py times it: from asking for the page
to the second animation frame after its load event.
"""
import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import unwrapped_box_load as load  # noqa: E402

NS = (' xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
      ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
      ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
      ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
      ' xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"')
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest="urn:oasis:names:tc:'
            'opendocument:xmlns:manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path="/" '
            'manifest:media-type="application/vnd.oasis.opendocument.text"/></manifest:manifest>')


def letters(n):
    return ''.join(chr(ord('a') + i % 26) for i in range(n))


def wmf(lines):
    """A WMF of one META_TEXTOUT a line in the default font (12 units), in a window at most 32,000 wide."""
    def rec(fn, params):
        return struct.pack('<IH', 3 + len(params) // 2, fn) + params
    width = min(max(len(t) for t in lines) * 7 + 20, 32000)
    body = rec(0x020B, struct.pack('<hh', 0, 0)) + rec(0x020C, struct.pack('<hh', 20 * len(lines) + 20, width))
    for i, t in enumerate(lines):
        s = t.encode('latin-1')
        body += rec(0x0521, struct.pack('<h', len(s)) + s + (b'\0' if len(s) % 2 else b'') +
                    struct.pack('<hh', 20 + 20 * i, 10))
    body += rec(0, b'')
    return struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 0, 0, 0) + body


def emf(lines):
    """An EMF of one EMR_EXTTEXTOUTW a line, each character 7 units on."""
    def rec(typ, payload):
        return struct.pack('<II', typ, 8 + len(payload)) + payload
    width = max(len(t) for t in lines) * 7 + 20
    height = 20 * len(lines) + 20
    out = b''
    for i, t in enumerate(lines):
        s = t.encode('utf-16-le')
        off_dx = 76 + (len(s) + 3) // 4 * 4
        p = bytes(16) + struct.pack('<Iff', 1, 1, 1) + struct.pack('<iiIII', 10, 20 + 20 * i, len(t), 76, 0)
        p += bytes(16) + struct.pack('<I', off_dx) + s
        while (len(p) + 8) % 4:
            p += b'\0'
        p += struct.pack('<%dI' % len(t), *([7] * len(t)))
        out += rec(84, p)
    out += rec(14, struct.pack('<III', 0, 16, 20))
    header = struct.pack('<iiiiiiiiIIIIHHIII', 0, 0, width - 1, height - 1, 0, 0, width * 26, height * 26,
                         0x464D4520, 0x10000, 88 + len(out), len(lines) + 2, 1, 0, 0, 0, 0)
    header += struct.pack('<ii', 1000, 1000) + struct.pack('<ii', 264, 264)
    return rec(1, header) + out


def odt(path, name, picture):
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content' + NS + '><office:body><office:text>'
               '<text:p>Above the picture.</text:p><text:p><draw:frame svg:width="16cm" svg:height="8cm">'
               '<draw:image xlink:href="Pictures/' + name + '"/></draw:frame></text:p>'
               '<text:p>Below the picture.</text:p></office:text></office:body></office:document-content>')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')
        z.writestr('content.xml', content)
        z.writestr('META-INF/manifest.xml', MANIFEST)
        z.writestr('Pictures/' + name, picture)


def picture(case):
    kind, _, rest = case.partition('-')
    size, _, short = rest.partition('/')
    if kind == 'wmf':
        count, n = 1, int(size)
    else:
        count, n = (int(v) for v in size.split('x'))
    text = letters(n)
    lines = [text] * count
    if short:
        lines = [t[i:i + 100] for t in lines for i in range(0, len(t), 100)]
    return kind, (wmf if kind == 'wmf' else emf)(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--cases', default='wmf-2000,wmf-2000/short,wmf-8000,wmf-8000/short,wmf-32000,'
                                       'wmf-32000/short,emf-200x3600,emf-200x3600/short')
    ap.add_argument('--runs', type=int, default=1)
    ap.add_argument('--limit', type=int, default=300)
    ap.add_argument('tools', nargs='+')
    args = ap.parse_args()
    print('load average: %.1f %.1f %.1f' % os.getloadavg(), flush=True)
    print('tool\tcase\tpage KiB\tpaint s', flush=True)
    with tempfile.TemporaryDirectory(prefix='metafile-paint-') as tmp:
        for case in args.cases.split(','):
            kind, data = picture(case)
            doc = os.path.join(tmp, case.replace('/', '-') + '.odt')
            odt(doc, 'p.' + kind, data)
            for n, tool in enumerate(args.tools):
                page = doc + '.%d.html' % n
                with open(page, 'wb') as out:
                    subprocess.run([tool, doc], stdout=out, check=True)
                times, ok = [], True
                for _ in range(args.runs):
                    t, painted = load.load_seconds(page, args.limit)
                    times.append(t)
                    ok = ok and painted
                print('%s\t%s\t%.0f\t%.2f%s' % (tool, case, os.path.getsize(page) / 1024, statistics.median(times),
                                                '' if ok else ' (not painted)'), flush=True)
    print('load average: %.1f %.1f %.1f' % os.getloadavg(), flush=True)


if __name__ == '__main__':
    sys.exit(main())
