#!/usr/bin/env python3
"""Generates the mixed corpus of the recoll comparison (against_recoll.py):
about 2,000 PDF, Word, spreadsheet and text documents, about 1 GB, in
$TAVIX_MIXED_DIR/corpus (or the first argument).

The text is made-up words with a Zipf-like spread over a fixed vocabulary,
with some fixed phrases. LibreOffice (headless, its own profile per run)
turns generated flat ODF into PDF, .docx, .doc, .xlsx, .xls and .ods; the
rest are cheap variations of its output: .docx and .xlsx with their XML
texts rewritten inside the zip (some spreadsheets with a large generated
sheet), and large PDFs joined from several with pdfunite. Pictures are
ImageMagick's plasma with noise, as JPEG.

Beside the corpus: words.txt (the vocabulary, most frequent first),
phrases.txt and manifest.tsv. Same seed, same texts (LibreOffice's own
metadata such as dates aside).

TAVIX_MIXED_SEED changes the seed, TAVIX_MIXED_JOBS the number of
LibreOffice and ImageMagick processes at a time (3).

Needs soffice (libreoffice-writer, libreoffice-calc), pdfunite
(poppler-utils), ImageMagick's convert and python3.
"""

import base64
import bisect
import itertools
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor
from xml.sax.saxutils import escape

SEED = int(os.environ.get("TAVIX_MIXED_SEED", "32"))
VOCAB = 30000
ZIPF_S = 1.07
WORKERS = int(os.environ.get("TAVIX_MIXED_JOBS", "3"))

FOLDERS = ["projects/alpha", "projects/beta", "projects/gamma", "finance/2021", "finance/2022", "letters",
           "reports", "archive/old", "archive/scans", "notes", "sheets/budget", "sheets/data", "manuals",
           "minutes", "contracts", "research"]

# How many of each; the large joined PDFs and spreadsheets hold most bytes.
COUNTS = dict(pdf_text=320, pdf_pics=70, pdf_joined=60, docx_lo=150, docx_var=585, doc=60, xlsx_lo=80,
              xlsx_var=350, xlsx_large=14, xls=60, ods=60, txt=100, md=80)
PICTURES = 36
TARGET_BYTES = 1.0e9
# TAVIX_MIXED_SCALE=0.02 makes a small corpus of the same kinds, to try the tools.
SCALE = float(os.environ.get("TAVIX_MIXED_SCALE", "1"))
COUNTS = {k: max(1, round(v * SCALE)) for k, v in COUNTS.items()}
PICTURES = max(2, round(PICTURES * SCALE))
TARGET_BYTES *= SCALE


class Text:
    def __init__(self, rng):
        self.rng = rng
        onsets = ["b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w", "st", "tr",
                  "pl", "gr", "br", "sh"]
        vowels = ["a", "e", "i", "o", "u", "ai", "ou", "ea", "io"]
        seen, words = set(), []
        while len(words) < VOCAB:
            w = "".join(rng.choice(onsets) + rng.choice(vowels) for _ in range(rng.choice([1, 2, 2, 3, 3, 3, 4])))
            if rng.random() < 0.3:
                w += rng.choice(["n", "r", "s", "t", "l", "m"])
            if len(w) >= 3 and w not in seen:
                seen.add(w)
                words.append(w)
        self.words = words
        acc, cum = 0.0, []
        for r in range(VOCAB):
            acc += 1.0 / (r + 1) ** ZIPF_S
            cum.append(acc)
        self.cum = cum
        # Phrases of middling words, planted now and then.
        self.phrases = [" ".join(words[rng.randrange(150, 3000)] for _ in range(rng.choice([2, 2, 3])))
                        for _ in range(200)]

    def draw(self, n):
        return self.rng.choices(self.words, cum_weights=self.cum, k=n)

    def sentence(self, n=None):
        rng = self.rng
        n = n or rng.randint(5, 19)
        w = self.draw(n)
        if rng.random() < 0.08:
            w.insert(rng.randrange(len(w)), rng.choice(self.phrases))
        if n > 8 and rng.random() < 0.5:
            w[rng.randrange(1, n - 1)] += ","
        s = " ".join(w)
        return s[0].upper() + s[1:] + "."

    def paragraph(self):
        return " ".join(self.sentence() for _ in range(self.rng.randint(2, 8)))

    def paragraphs(self, words):
        out, n = [], 0
        while n < words:
            p = self.paragraph()
            n += p.count(" ") + 1
            out.append(p)
        return out

    def title(self):
        s = " ".join(self.draw(self.rng.randint(2, 5)))
        return s[0].upper() + s[1:]


NS_ODF = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" '
          'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def fodt(title, paragraphs, pictures, rng):
    body = [f'<text:h text:outline-level="1">{escape(title)}</text:h>']
    slots = sorted(rng.sample(range(len(paragraphs) + 1), min(len(pictures), len(paragraphs) + 1)))
    pics = iter(pictures)
    for i, p in enumerate(paragraphs):
        if slots and slots[0] == i:
            slots.pop(0)
            data = base64.b64encode(next(pics)).decode()
            body.append(f'<text:p><draw:frame draw:name="Picture{i}" text:anchor-type="as-char" svg:width="16cm" '
                        f'svg:height="11cm"><draw:image><office:binary-data>{data}</office:binary-data>'
                        f'</draw:image></draw:frame></text:p>')
        if i and i % 9 == 0:
            body.append(f'<text:h text:outline-level="2">{escape(p[:40].rsplit(" ", 1)[0])}</text:h>')
        body.append(f"<text:p>{escape(p)}</text:p>")
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS_ODF} office:version="1.3" '
            f'office:mimetype="application/vnd.oasis.opendocument.text"><office:meta><dc:title>{escape(title)}'
            f'</dc:title></office:meta><office:body><office:text>{"".join(body)}</office:text></office:body>'
            f'</office:document>')


def fods(title, sheets):
    out = []
    for name, rows in sheets:
        out.append(f'<table:table table:name="{escape(name)}">')
        for row in rows:
            cells = []
            for v in row:
                if isinstance(v, str):
                    cells.append(f'<table:table-cell office:value-type="string"><text:p>{escape(v)}</text:p>'
                                 f'</table:table-cell>')
                else:
                    cells.append(f'<table:table-cell office:value-type="float" office:value="{v}">'
                                 f'<text:p>{v}</text:p></table:table-cell>')
            out.append(f'<table:table-row>{"".join(cells)}</table:table-row>')
        out.append("</table:table>")
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<office:document {NS_ODF} office:version="1.3" '
            f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:meta><dc:title>'
            f'{escape(title)}</dc:title></office:meta><office:body><office:spreadsheet>{"".join(out)}'
            f'</office:spreadsheet></office:body></office:document>')


def sheet_rows(t, rows, cols):
    rng = t.rng
    head = [w.capitalize() for w in t.draw(cols)]
    text_cols = {c for c in range(cols) if c == 0 or rng.random() < 0.35}
    out = [head]
    for _ in range(rows):
        out.append([" ".join(t.draw(rng.randint(1, 4))) if c in text_cols else round(rng.uniform(0, 99999), 2)
                    for c in range(cols)])
    return out


def word_count(rng):
    # Log-uniform from a few hundred words to about 60,000 (some 150 pages).
    return int(10 ** rng.uniform(2.5, 4.8))


def soffice(fmt, files, outdir, profile):
    """One LibreOffice run converting files to fmt into outdir, in its own profile."""
    if not files:
        return
    for i in range(0, len(files), 250):
        chunk = files[i:i + 250]
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}", "--convert-to", fmt,
                        "--outdir", outdir] + chunk, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False, timeout=3600)


def rewrite_zip(src, dst, edit):
    """Copies the zip at src to dst, each member's bytes passed through edit(name, data)."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = edit(info.filename, zin.read(info.filename))
            if data is None:
                continue
            zi = zipfile.ZipInfo(info.filename, date_time=(2022, 3, 1, 12, 0, 0))
            zi.compress_type = zipfile.ZIP_STORED if info.filename == "mimetype" else zipfile.ZIP_DEFLATED
            zout.writestr(zi, data)


W_T = re.compile(rb"(<w:t(?: [^>]*)?>)([^<]*)(</w:t>)")
SI_T = re.compile(rb"(<t(?: [^>]*)?>)([^<]*)(</t>)")
DC_TITLE = re.compile(rb"(<dc:title>)([^<]*)(</dc:title>)")


def retext(pattern, data, t):
    """Each text node gets new words, about as many as it had."""
    def new(m):
        n = max(1, m.group(2).count(b" ") + 1)
        return m.group(1) + escape(" ".join(t.draw(n))).encode() + m.group(3)
    return pattern.sub(new, data)


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def large_sheet(t, rows, cols):
    """A sheet of rows x cols (strings shared, numbers inline) and its string table."""
    rng = t.rng
    strings = [" ".join(t.draw(rng.randint(1, 3))) for _ in range(4000)]
    names = [col_name(c) for c in range(cols)]
    text_cols = {0, 2, 5}
    parts = []
    for r in range(1, rows + 1):
        cells = []
        for c in range(cols):
            ref = f"{names[c]}{r}"
            if c in text_cols:
                cells.append(f'<c r="{ref}" t="s"><v>{rng.randrange(len(strings))}</v></c>')
            else:
                cells.append(f'<c r="{ref}"><v>{rng.randrange(10000000) / 100}</v></c>')
        parts.append(f'<row r="{r}">{"".join(cells)}</row>')
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    sheet = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="{ns}"><dimension '
             f'ref="A1:{names[-1]}{rows}"/><sheetData>{"".join(parts)}</sheetData></worksheet>')
    sst = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="{ns}" count="{len(strings)}" '
           f'uniqueCount="{len(strings)}">' + "".join(f"<si><t>{escape(s)}</t></si>" for s in strings) + "</sst>")
    return sheet.encode(), sst.encode()


def main():
    base = os.environ.get("TAVIX_MIXED_DIR") or (sys.argv[1] if len(sys.argv) > 1 else None)
    if not base:
        sys.exit("usage: TAVIX_MIXED_DIR=<dir> make_mixed_corpus.py")
    for tool in ("soffice", "pdfunite", "convert"):
        if not shutil.which(tool):
            sys.exit(f"missing {tool} (see the header of {sys.argv[0]})")
    base = os.path.abspath(base)
    corpus = os.path.join(base, "corpus")
    if os.path.exists(corpus):
        sys.exit(f"{corpus} exists; remove it to generate again")
    started = time.time()
    rng = random.Random(SEED)
    t = Text(rng)
    work = tempfile.mkdtemp(prefix="tavix-mixed-")
    for d in ("src", "lo", "pics"):
        os.makedirs(os.path.join(work, d))
    for f in FOLDERS:
        os.makedirs(os.path.join(corpus, f))
    with open(os.path.join(base, "words.txt"), "w") as f:
        f.write("\n".join(t.words) + "\n")
    with open(os.path.join(base, "phrases.txt"), "w") as f:
        f.write("\n".join(t.phrases) + "\n")

    used = set()

    def place(ext, folder=None):
        folder = folder or rng.choice(FOLDERS)
        while True:
            name = "-".join(t.draw(rng.randint(1, 3))) + f"-{rng.randrange(10000):04d}.{ext}"
            if name not in used:
                used.add(name)
                return os.path.join(corpus, folder, name)

    # Pictures, a few at a time.
    def picture(i):
        p = os.path.join(work, "pics", f"p{i}.jpg")
        subprocess.run(["convert", "-size", "2000x1400", "-seed", str(SEED * 1000 + i), "plasma:fractal",
                        "-attenuate", "0.5", "+noise", "Gaussian", "-quality", "88", p], check=True)
        with open(p, "rb") as f:
            return f.read()
    with ThreadPoolExecutor(WORKERS) as ex:
        pics = list(ex.map(picture, range(PICTURES)))
    print(f"pictures: {time.time() - started:.0f} s", flush=True)

    # Flat ODF sources, by target format.
    jobs = {"pdf": [], "docx": [], "doc": [], "xlsx": [], "xls": [], "ods": []}
    targets = {}  # source stem -> (final path or None for a template, kind)

    def text_source(fmt, stem, n_pics):
        src = os.path.join(work, "src", stem + ".fodt")
        with open(src, "w") as f:
            f.write(fodt(t.title(), t.paragraphs(word_count(rng)), rng.sample(pics, n_pics), rng))
        jobs[fmt].append(src)

    for i in range(COUNTS["pdf_text"]):
        text_source("pdf", f"pt{i}", 0)
    for i in range(COUNTS["pdf_pics"]):
        text_source("pdf", f"pp{i}", rng.randint(2, 6))
    for i in range(COUNTS["docx_lo"]):
        text_source("docx", f"dx{i}", rng.choice([0, 0, 0, 0, 0, 0, 0, 1, 2]))
    for i in range(COUNTS["doc"]):
        text_source("doc", f"dc{i}", 0)
    for fmt, n in (("xlsx", COUNTS["xlsx_lo"]), ("xls", COUNTS["xls"]), ("ods", COUNTS["ods"])):
        for i in range(n):
            src = os.path.join(work, "src", f"{fmt}{i}.fods")
            sheets = [(t.title()[:30], sheet_rows(t, int(10 ** rng.uniform(1.5, 3.4)), rng.randint(4, 10)))
                      for _ in range(rng.choice([1, 1, 2, 3]))]
            with open(src, "w") as f:
                f.write(fods(t.title(), sheets))
            jobs[fmt].append(src)
    print(f"sources: {time.time() - started:.0f} s", flush=True)

    # LibreOffice: the jobs spread over WORKERS processes, each with a profile of its own.
    lo = os.path.join(work, "lo")
    lanes = [[] for _ in range(WORKERS)]
    for fmt, files in jobs.items():
        for k, src in enumerate(files):
            lanes[k % WORKERS].append((fmt, src))

    def lane(i):
        profile = os.path.join(work, f"profile{i}")
        for fmt, group in itertools.groupby(lanes[i], key=lambda x: x[0]):
            soffice(fmt, [s for _, s in group], lo, profile)
    with ThreadPoolExecutor(WORKERS) as ex:
        list(ex.map(lane, range(WORKERS)))
    print(f"LibreOffice: {time.time() - started:.0f} s", flush=True)

    def made(fmt, prefix):
        out = []
        for src in jobs[fmt]:
            stem = os.path.splitext(os.path.basename(src))[0]
            p = os.path.join(lo, stem + "." + fmt)
            if stem.startswith(prefix) and os.path.exists(p):
                out.append(p)
        return out

    pdf_text, pdf_pics = made("pdf", "pt"), made("pdf", "pp")
    docx_lo, xlsx_lo = made("docx", "dx"), made("xlsx", "xlsx")
    missing = sum(len(v) for v in jobs.values()) - len(pdf_text) - len(pdf_pics) - len(docx_lo) - len(xlsx_lo) - \
        len(made("doc", "dc")) - len(made("xls", "xls")) - len(made("ods", "ods"))
    if missing:
        print(f"LibreOffice did not convert {missing} sources", file=sys.stderr)
    for fmt, prefix in (("pdf", "p"), ("docx", "dx"), ("doc", "dc"), ("xlsx", "xlsx"), ("xls", "xls"),
                        ("ods", "ods")):
        for p in made(fmt, prefix):
            shutil.copyfile(p, place(fmt))

    # Word documents with new texts in the same structure (pictures kept, in
    # about one in ten).
    with_pics = [p for p in docx_lo if any(n.startswith("word/media/") for n in zipfile.ZipFile(p).namelist())]
    plain = [p for p in docx_lo if p not in with_pics] or docx_lo
    for i in range(COUNTS["docx_var"]):
        def edit(name, data):
            if name == "word/document.xml":
                return retext(W_T, data, t)
            if name == "docProps/core.xml":
                return DC_TITLE.sub(lambda m: m.group(1) + escape(t.title()).encode() + m.group(3), data)
            return data
        rewrite_zip(rng.choice(with_pics if with_pics and rng.random() < 0.1 else plain), place("docx"), edit)

    # Spreadsheets with new strings, and some with a large generated first sheet.
    for i in range(COUNTS["xlsx_var"]):
        rewrite_zip(rng.choice(xlsx_lo), place("xlsx"),
                    lambda name, data: retext(SI_T, data, t) if name == "xl/sharedStrings.xml" else data)
    for i in range(COUNTS["xlsx_large"]):
        sheet, sst = large_sheet(t, int(10 ** rng.uniform(4.3, 5.3)), rng.randint(6, 12))

        def edit(name, data):
            if name == "xl/worksheets/sheet1.xml":
                return sheet
            if name == "xl/sharedStrings.xml":
                return sst
            return None if name == "xl/calcChain.xml" else data
        one_sheet = [p for p in xlsx_lo if b"sheet2" not in zipfile.ZipFile(p).read("xl/workbook.xml")]
        rewrite_zip(rng.choice(one_sheet or xlsx_lo), place("xlsx", rng.choice(["sheets/data", "finance/2022"])),
                    edit)
    print(f"variations: {time.time() - started:.0f} s", flush=True)

    # Large PDFs: several joined, pictures in most of them, together about
    # what is left of the target size.
    def size_now():
        return sum(os.path.getsize(os.path.join(r, n)) for r, _, ns in os.walk(corpus) for n in ns)
    budget = max(TARGET_BYTES - size_now() - 20e6, 50e6)
    sizes = {p: os.path.getsize(p) for p in pdf_pics + pdf_text}
    plans = []
    for i in range(COUNTS["pdf_joined"]):
        # Mostly a few MB, a few of tens of MB; the mean is the budget's share.
        want = budget / COUNTS["pdf_joined"] * (rng.uniform(0.2, 0.9) if rng.random() < 0.8 else rng.uniform(2, 4.4))
        parts = rng.sample(pdf_text, rng.randint(1, 4))
        got = sum(sizes[p] for p in parts)
        for p in rng.sample(pdf_pics, len(pdf_pics)):
            if got >= want:
                break
            parts.insert(rng.randrange(len(parts) + 1), p)
            got += sizes[p]
        plans.append((parts, place("pdf")))

    def joined(plan):
        subprocess.run(["pdfunite"] + plan[0] + [plan[1]], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    with ThreadPoolExecutor(WORKERS) as ex:
        list(ex.map(joined, plans))

    # Plain text and Markdown.
    for i in range(COUNTS["txt"]):
        with open(place("txt"), "w") as f:
            f.write("\n\n".join(t.paragraphs(word_count(rng))) + "\n")
    for i in range(COUNTS["md"]):
        parts = [f"# {t.title()}"]
        for j, p in enumerate(t.paragraphs(word_count(rng))):
            if j % 6 == 5:
                parts.append(f"## {t.title()}")
            parts.append(p)
        with open(place("md"), "w") as f:
            f.write("\n\n".join(parts) + "\n")

    total, files = 0, []
    for root, _, names in os.walk(corpus):
        for n in names:
            p = os.path.join(root, n)
            files.append((os.path.relpath(p, corpus), os.path.getsize(p)))
            total += files[-1][1]
    files.sort()
    with open(os.path.join(base, "manifest.tsv"), "w") as f:
        f.writelines(f"{p}\t{s}\n" for p, s in files)
    shutil.rmtree(work, ignore_errors=True)
    by_ext = {}
    for p, s in files:
        e = p.rsplit(".", 1)[-1]
        n, b = by_ext.get(e, (0, 0))
        by_ext[e] = (n + 1, b + s)
    print(f"{len(files)} files, {total / 1e6:.0f} MB in {time.time() - started:.0f} s: " +
          ", ".join(f"{e} {n} ({b / 1e6:.0f} MB)" for e, (n, b) in sorted(by_ext.items())))


if __name__ == "__main__":
    main()
