#!/usr/bin/env python3
"""Writes a long PDF for the memory bench's scroll: PAGES Letter pages of
text as an office program writes them (a heading, paragraphs with bold and
italic words, a ruled table on every third page), in four TrueType fonts
embedded whole (Liberation or DejaVu, from the system's fonts).

Usage: long_pdf.py OUT_FILE [PAGES]   (429 pages unless given)
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pdf"))
from synthetic import build, esc, stream  # noqa: E402

WORDS = ("library document search index extract page text font encoding reader paragraph column title "
         "author note summary chapter section figure table result value report letter invoice draft "
         "review budget plan meeting harbour ledger quarter anchor meadow lantern orchard valley summit "
         "river copper timber window garden market signal island forest winter").split()

FACES = {  # resource name: candidates
    "F1": ("liberation2/LiberationSerif-Regular.ttf", "dejavu/DejaVuSerif.ttf"),
    "F2": ("liberation2/LiberationSerif-Bold.ttf", "dejavu/DejaVuSerif-Bold.ttf"),
    "F3": ("liberation2/LiberationSerif-Italic.ttf", "dejavu/DejaVuSerif-Italic.ttf"),
    "F4": ("liberation2/LiberationSans-Bold.ttf", "dejavu/DejaVuSans-Bold.ttf"),
}


class TrueType:
    """The few tables a simple font's dictionary needs: units, box, metrics, widths of ASCII."""

    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.name = os.path.splitext(os.path.basename(path))[0].replace(" ", "")
        d = self.data
        n = struct.unpack(">H", d[4:6])[0]
        t = {d[12 + 16 * i:16 + 16 * i].decode("latin-1"): struct.unpack(">II", d[20 + 16 * i:28 + 16 * i])
             for i in range(n)}
        head = t["head"][0]
        self.upem = struct.unpack(">H", d[head + 18:head + 20])[0]
        self.bbox = struct.unpack(">hhhh", d[head + 36:head + 44])
        hhea = t["hhea"][0]
        self.ascent, self.descent = struct.unpack(">hh", d[hhea + 4:hhea + 8])
        metrics = struct.unpack(">H", d[hhea + 34:hhea + 36])[0]
        hmtx = t["hmtx"][0]
        adv = [struct.unpack(">H", d[hmtx + 4 * i:hmtx + 4 * i + 2])[0] for i in range(metrics)]
        gid = self.cmap(t["cmap"][0])
        self.widths = [round(adv[min(gid.get(c, 0), metrics - 1)] * 1000 / self.upem) for c in range(32, 127)]

    def cmap(self, at):
        d = self.data
        for i in range(struct.unpack(">H", d[at + 2:at + 4])[0]):
            pid, eid, off = struct.unpack(">HHI", d[at + 4 + 8 * i:at + 12 + 8 * i])
            sub = at + off
            if (pid, eid) in ((3, 1), (0, 3)) and struct.unpack(">H", d[sub:sub + 2])[0] == 4:
                segs = struct.unpack(">H", d[sub + 6:sub + 8])[0] // 2
                arr = lambda k: struct.unpack(">%dH" % segs, d[sub + 14 + k * 2 * segs + (2 if k else 0):
                                                              sub + 14 + (k + 1) * 2 * segs + (2 if k else 0)])
                ends, starts, deltas, ranges = arr(0), arr(1), arr(2), arr(3)
                ro = sub + 16 + 6 * segs
                out = {}
                for c in range(32, 127):
                    for s in range(segs):
                        if starts[s] <= c <= ends[s]:
                            if ranges[s] == 0:
                                out[c] = (c + deltas[s]) & 0xFFFF
                            else:
                                p = ro + 2 * s + ranges[s] + 2 * (c - starts[s])
                                g = struct.unpack(">H", d[p:p + 2])[0]
                                out[c] = (g + deltas[s]) & 0xFFFF if g else 0
                            break
                return out
        raise ValueError("no Unicode cmap")

    def width(self, text, size):
        return sum(self.widths[ord(c) - 32] for c in text) * size / 1000


def font_path(candidates):
    for c in candidates:
        p = os.path.join("/usr/share/fonts/truetype", c)
        if os.path.exists(p):
            return p
    raise SystemExit("none of the fonts %s" % (candidates,))


def page_ops(rng, n, fonts):
    left, right, top, bottom = 72, 540, 720, 72
    ops = ["BT /F4 16 Tf 1 0 0 1 %d %d Tm (%s) Tj ET" % (
        left, top, esc("%d. %s" % (n, " ".join(rng.choice(WORDS) for _ in range(3)).title())))]
    y = top - 30
    for k in range(6):
        # Words of a paragraph, some bold or italic, broken into lines that fit.
        runs = []
        for _ in range(rng.randint(3, 5)):
            face = rng.choice(("F1", "F1", "F1", "F2", "F3"))
            sentence = " ".join(rng.choice(WORDS) for _ in range(rng.randint(8, 16))).capitalize() + "."
            runs += [(face, w) for w in sentence.split()]
        line, width = [], 0
        lines = []
        for face, w in runs:
            ww = fonts[face].width(w + " ", 11)
            if width + ww > right - left and line:
                lines.append(line)
                line, width = [], 0
            line.append((face, w))
            width += ww
        lines.append(line)
        for ln in lines:
            if y < bottom:
                break
            parts, face = [], None
            for f, w in ln:
                if f != face:
                    parts.append("/%s 11 Tf" % f)
                    face = f
                parts.append("(%s ) Tj" % esc(w))
            ops.append("BT 1 0 0 1 %d %.1f Tm %s ET" % (left, y, " ".join(parts)))
            y -= 13.5
        y -= 6
        if k == 2 and n % 3 == 0 and y > bottom + 90:
            # A ruled table of four rows and four columns.
            ops.append("0.5 w")
            for r in range(4):
                for c in range(4):
                    x0, y0 = left + c * 117, y - r * 18
                    ops.append("%d %.1f 117 18 re S" % (x0, y0 - 18))
                    ops.append("BT /F1 9 Tf 1 0 0 1 %d %.1f Tm (%s %d) Tj ET" % (
                        x0 + 4, y0 - 13, esc(rng.choice(WORDS)), rng.randint(1, 9999)))
            y -= 4 * 18 + 12
    ops.append("BT /F1 9 Tf 1 0 0 1 300 40 Tm (%d) Tj ET" % n)
    return "\n".join(ops).encode("latin-1")


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 429
    rng = random.Random(429)
    fonts = {k: TrueType(font_path(v)) for k, v in FACES.items()}
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    font_refs = {}
    for key, f in fonts.items():
        objs.append(stream(f.data, b"/Length1 %d" % len(f.data)))
        file_ref = len(objs)
        objs.append(b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [%d %d %d %d] /ItalicAngle 0 "
                    b"/Ascent %d /Descent %d /CapHeight %d /StemV 80 /FontFile2 %d 0 R >>" % (
                        f.name.encode(), *[round(v * 1000 / f.upem) for v in f.bbox],
                        round(f.ascent * 1000 / f.upem), round(f.descent * 1000 / f.upem),
                        round(f.ascent * 700 / f.upem), file_ref))
        desc_ref = len(objs)
        objs.append(b"<< /Type /Font /Subtype /TrueType /BaseFont /%s /FirstChar 32 /LastChar 126 /Widths [%s] "
                    b"/Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>" % (
                        f.name.encode(), " ".join(map(str, f.widths)).encode(), desc_ref))
        font_refs[key] = len(objs)
    resources = b"<< /Font << %s >> >>" % b" ".join(b"/%s %d 0 R" % (k.encode(), r) for k, r in font_refs.items())
    kids = []
    for n in range(1, pages + 1):
        objs.append(stream(page_ops(rng, n, fonts)))
        content = len(objs)
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>" % (
            content, resources))
        kids.append(len(objs))
    objs[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), pages)
    with open(out, "wb") as f:
        f.write(build(objs, 1))


if __name__ == "__main__":
    main()
