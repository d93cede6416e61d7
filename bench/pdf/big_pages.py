#!/usr/bin/env python3
"""Writes the large-page cases of tavix_pdf_peak into OUT_DIR:

  drawing_16mib.pdf  one page whose compressed content is about 1.9 MB: a
                     drawing of about 1.7 million rectangles, just under
                     16 MiB decoded, with one line of text at its end
  drawing_20mib.pdf  one page of more than 16 MiB of decoded drawing with a
                     line of text in its middle and one at its end

Usage: big_pages.py OUT_DIR
"""

import os
import random
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from synthetic import build  # noqa: E402


def drawing(rng, size):
    # Rectangles with one-digit corners: many operands for the bytes, and
    # under two million operators in 16 MiB.
    parts = []
    total = 0
    while total < size:
        line = b"%d %d %d %d re\n" % (rng.randrange(3), rng.randrange(3), rng.randrange(3), rng.randrange(3))
        parts.append(line)
        total += len(line)
    return b"".join(parts)


def page_pdf(content):
    z = zlib.compress(content, 9)
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    return build(objs, 1), len(z)


def text(y, words):
    return b"BT /F1 12 Tf 72 %d Td (%s) Tj ET\n" % (y, words)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(7)
    small, packed = page_pdf(drawing(rng, (16 << 20) - 4096) + text(700, b"closing line of the drawing"))
    with open(os.path.join(out, "drawing_16mib.pdf"), "wb") as f:
        f.write(small)
    print("drawing_16mib.pdf: %d bytes of compressed content" % packed)
    big, packed = page_pdf(drawing(rng, 10 << 20) + text(700, b"middle line of the drawing") +
                           drawing(rng, 10 << 20) + text(600, b"last line of the drawing"))
    with open(os.path.join(out, "drawing_20mib.pdf"), "wb") as f:
        f.write(big)
    print("drawing_20mib.pdf: %d bytes of compressed content" % packed)


if __name__ == "__main__":
    main()
