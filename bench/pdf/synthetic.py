#!/usr/bin/env python3
"""Writes synthetic PDFs with varied fonts, encodings and layouts for the
PDF bench: simple fonts with each base encoding and /Differences, composite
fonts with ToUnicode maps and an Adobe-Japan1 font without one, a bold effect
of glyphs drawn twice, two-column pages, forms and many pages."""

import random
import sys
import zlib

WORDS = ("library document search index extract page text font encoding reader "
         "paragraph column title author note summary chapter section figure table "
         "result value report letter invoice draft review budget plan meeting").split()


def build(objs, root, info=b""):
    out = b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n"
    offs = []
    for i, body in enumerate(objs, start=1):
        offs.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R %s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, root, info, x)
    return out


def stream(data, extra=b""):
    z = zlib.compress(data)
    return b"<< /Length %d /Filter /FlateDecode %s >>\nstream\n" % (len(z), extra) + z + b"\nendstream"


def esc(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


CMAP = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        b"1 beginbfrange <0020> <007E> <0020> endbfrange\n"
        b"endcmap CMapName currentdict /CMap defineresource pop end end\n")


# Japanese stand-ins for WORDS, and the CIDs of their characters in the
# Adobe-Japan1 collection (from poppler-data).
JAPANESE = dict(zip(WORDS, ("蔵書 文書 検索 索引 抽出 頁 本文 書体 符号 読者 段落 列 表題 著者 注記 要約 章 節 図 "
                            "表 結果 値 報告 手紙 請求書 草稿 校閲 予算 計画 会議").split()))


def japan1():
    table = {}
    try:
        with open("/usr/share/poppler/cidToUnicode/Adobe-Japan1") as f:
            for cid, line in enumerate(f):
                c = chr(int(line, 16))
                if cid and c not in table:
                    table[c] = cid
    except OSError:
        pass
    return table


JAPAN1 = japan1()


def japanese(line):
    return " ".join(JAPANESE[w] for w in line.split())


def lines_for(rng, n):
    return [" ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 11))) for _ in range(n)]


def page_content(rng, style, lines):
    ops = ["BT"]
    if style == "columns":
        half = len(lines) // 2
        for col, chunk in ((72, lines[:half]), (320, lines[half:])):
            ops.append("1 0 0 1 %d 720 Tm /F1 10 Tf 12 TL" % col)
            for ln in chunk:
                ops.append("(%s) Tj T*" % esc(" ".join(ln.split()[:4])))
    elif style == "composite":
        ops.append("/F2 11 Tf 72 720 Td 14 TL")
        for ln in lines:
            ops.append("<%s> Tj T*" % "".join("%04X" % ord(c) for c in ln))
    elif style == "bold":
        # A bold effect of drawing every glyph twice, 0.4 units apart (F4's
        # glyphs are all 500 wide).
        ops.append("/F4 11 Tf 72 720 Td 14 TL")
        for ln in lines:
            parts = []
            for c in ln:
                parts.append("(%s)" % esc(c) if c == " " else "(%s) 464 (%s)" % (esc(c), esc(c)))
            ops.append("[%s] TJ T*" % " ".join(parts))
    elif style == "japan1":
        # A collection font without ToUnicode or font program: CIDs only.
        ops.append("/F3 11 Tf 72 720 Td 14 TL")
        for ln in lines:
            ops.append("<%s> Tj T*" % "".join("%04X" % JAPAN1.get(c, 1) for c in japanese(ln)))
    elif style == "tj":
        ops.append("/F1 11 Tf 72 720 Td 14 TL")
        for ln in lines:
            parts = []
            for w in ln.split():
                parts.append("(%s) -250" % esc(w))
            ops.append("[%s] TJ T*" % " ".join(parts))
    else:
        ops.append("/F1 11 Tf 72 720 Td 14 TL")
        for ln in lines:
            ops.append("(%s) ' " % esc(ln))
    ops.append("ET")
    if style == "form":
        ops.append("q 1 0 0 1 0 -400 cm /Fm Do Q")
    return "\n".join(ops).encode("latin-1")


def document(rng, pages, style, encoding):
    objs = [None, None]  # catalog, pages
    font1 = len(objs) + 1
    if encoding == "differences":
        objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
                    b"/WinAnsiEncoding /Differences [39 /quotesingle 96 /grave] >> >>")
    else:
        objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /%s >>" % encoding.encode())
    font2 = len(objs) + 1
    objs.append(b"<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H /DescendantFonts [%d 0 R] "
                b"/ToUnicode %d 0 R >>" % (font2 + 1, font2 + 2))
    objs.append(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /DW 520 >>")
    objs.append(stream(CMAP))
    font3 = len(objs) + 1
    objs.append(b"<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-H /DescendantFonts "
                b"[<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                b"/Ordering (Japan1) /Supplement 2 >> >>] >>")
    font4 = len(objs) + 1
    objs.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                b"/LastChar 126 /Widths [%s] >>" % b" ".join([b"500"] * 95))
    form = len(objs) + 1
    objs.append(stream(b"BT /F1 10 Tf 72 200 Td (text placed by a form object) Tj ET",
                       b"/Type /XObject /Subtype /Form /BBox [0 0 612 300] "
                       b"/Resources << /Font << /F1 %d 0 R >> >>" % font1))
    kids = []
    for _ in range(pages):
        content = page_content(rng, style, lines_for(rng, rng.randint(20, 45)))
        objs.append(stream(content))
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (len(objs)))
        kids.append(len(objs))
    objs[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[1] = (b"<< /Type /Pages /Count %d /Kids [%s] /Resources << /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R "
               b"/F4 %d 0 R >> /XObject << /Fm %d 0 R >> >> >>" %
               (pages, b" ".join(b"%d 0 R" % k for k in kids), font1, font2, font3, font4, form))
    return build(objs, 1, b"/Info << /Title (Synthetic %s) >>" % style.encode())


def main():
    out = sys.argv[1]
    rng = random.Random(7)
    styles = ["lines", "columns", "composite", "tj", "form", "bold", "japan1"]
    encodings = ["WinAnsiEncoding", "MacRomanEncoding", "differences"]
    n = 0
    for style in styles:
        for encoding in encodings:
            for pages in (1, 3, 12, 250 if n % 7 == 0 else 30):
                with open("%s/synthetic_%s_%s_%d.pdf" % (out, style, encoding, pages), "wb") as f:
                    f.write(document(rng, pages, style, encoding))
                n += 1


if __name__ == "__main__":
    main()
