// End-to-end run of the RTF code page, header and footer fixtures in the real
// program: Word's way of writing 8-bit text in each font's code page, and
// LibreOffice's header, footer with page fields and bullets, and its white
// text on a dark paragraph, raised text, notes and dash bullets (and Word's
// way of writing them), each previewed with a screenshot kept beside
// LibreOffice's PDF of the same file; a file without its \rtf word is read
// as RTF, in the preview and in the index.
//   node rtf_text_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, sleep, until } from "./harness.mjs";
import { closePreview, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("rtf_text_preview", options());
const CHARSETS = "code pages.rtf";
const PAGES = "harbour news.rtf";
const BARE = "bare note.rtf";
const MARKS = "harbour marks.rtf";
const WORD_MARKS = "quay marks.rtf";

const query = (over) => ({
  kinds: [], date: null, dateKind: "Modified", folder: null, subdir: null, text: null, tag: null, auto: null,
  id: null, collapse: false, sort: "DateNewest", limit: 100, offset: 0, ...over,
});

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Notes");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "rtf-charsets.rtf"), path.join(library, CHARSETS));
  fs.copyFileSync(path.join(fixtures, "rtf-pages.rtf"), path.join(library, PAGES));
  fs.copyFileSync(path.join(fixtures, "rtf-bare.rtf"), path.join(library, BARE));
  fs.copyFileSync(path.join(fixtures, "rtf-marks.rtf"), path.join(library, MARKS));
  fs.copyFileSync(path.join(fixtures, "rtf-word-marks.rtf"), path.join(library, WORD_MARKS));
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const f of ["rtf-charsets", "rtf-pages", "rtf-marks", "rtf-word-marks"])
    fs.copyFileSync(path.join(fixtures, `${f}.pdf`), path.join(r.outDir, `libreoffice-${f}.pdf`));

  const s = await r.launch();

  await r.check("the five files are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("all read", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 5 && files.every((f) => f.extract !== null);
    });
  });

  // Opens the preview, waits for `last` in the frame, answers the text of
  // the body, the headers and the footers, and keeps a screenshot.
  // `smaller` clicks on the zoom-out button first, so that a whole page shows.
  const look = async (name, last, shot, smaller = 0) => {
    const frame = await openPreview(s, name);
    await s.switchToFrame(frame);
    let facts;
    try {
      facts = await until("the pages in the frame", 15000, async () => s.execute(`
        const text = document.body ? document.body.innerText : "";
        if (!text.includes(arguments[0])) return null;
        const all = (css) => Array.from(document.querySelectorAll(css)).map((e) => e.innerText.trim());
        const body = Array.from(document.querySelectorAll(".page > div:not(.hdr):not(.ftr)"))
          .map((e) => e.innerText).join("\\n");
        return { text, body, headers: all(".hdr"), footers: all(".ftr") };`, [last]));
    } finally {
      await s.switchToFrame(null);
    }
    for (let i = 0; i < smaller; ++i) {
      const minus = await until("the zoom-out button", 5000, async () => s.execute(
        "return Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === '\u2212') ?? null;"));
      await s.click(minus);
      await sleep(200);
    }
    await sleep(1000);
    if (shot) await r.screenshot(shot);
    await closePreview(s);
    return facts;
  };

  await r.check("8-bit text shows in each font's code page, Symbol letters and bullets too (screenshot kept)",
    async () => {
      const f = await look(CHARSETS, "Druhá položka", "charsets");
      for (const want of ["Článek o kódových stránkách", "Příliš žluťoučký kůň úpěl ďábelské ódy. Moře je šedé.",
        "Русский текст.", "Ελληνικά.", "日本語", "α + β ≥ γ, ∞ ≠ 0", "𝐀 and 😀", "•\tPrvní položka"])
        if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text.slice(0, 800)}`);
      if (f.text.includes("\uFFFD")) throw new Error(`a replacement character is on the page: ${f.text}`);
    });

  await r.check("white on navy, raised marks and the notes after the text, dash bullets (screenshot kept)",
    async () => {
      const f = await look(MARKS, "Rebuilt after the storm.", "marks");
      for (const want of ["Harbour notice in white on navy", "Water is H2O and the area is 5 m2 today.",
        "The pier1 is old and the lighthouse", "–\tFirst dashed item"])
        if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text}`);
      if (f.text.includes("\uFFFD")) throw new Error(`a replacement character is on the page: ${f.text}`);
      const after = f.text.indexOf("Second dashed item");
      for (const note of ["Built in 1887 of oak.", "Rebuilt after the storm."])
        if (f.text.indexOf(note) < after) throw new Error(`"${note}" is not after the text: ${f.text}`);
    });

  await r.check("Word's highlight, shaded heading, shifts and footnote (screenshot kept)", async () => {
    const f = await look(WORD_MARKS, "Paved in 1902.", "word-marks");
    for (const want of ["White heading on maroon", "A highlighted phrase and x2 + y0.", "The quay1 was widened."])
      if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text}`);
    if (f.text.indexOf("Paved in 1902.") < f.text.indexOf("was widened."))
      throw new Error(`the footnote is not after the text: ${f.text}`);
  });

  await r.check("the header and footer stand on the page with its own number, not in the body (screenshot kept)",
    async () => {
      const f = await look(PAGES, "konec zprávy", "pages", 4);
      expectEqual("first header", f.headers[0], "Zpravodaj přístavu — jaro");
      if (!/^Strana 1 z \d$/.test(f.footers[0])) throw new Error(`the first footer is ${f.footers[0]}`);
      if (f.body.includes("Zpravodaj") || f.body.includes("Strana"))
        throw new Error(`the header or footer is in the body: ${f.body}`);
      if (!f.text.includes("•\tPrvní loď připlula ráno.")) throw new Error(`no bullet: ${f.text}`);
    });

  await r.check("a file without its \\rtf word previews and is indexed as RTF, never as control words", async () => {
    const f = await look(BARE, "Konec", null);
    for (const want of ["Holá zpráva", "Buňka", "Další"])
      if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text}`);
    if (f.text.includes("\\pard")) throw new Error(`control words on the page: ${f.text}`);
    const found = async (word) => (await invoke(s, "search_files", { q: query({ text: word, sort: "Relevance" }),
      limit: 10 })).map((h) => path.basename(h.file.path));
    expectEqual("a word of the text", await found("zpráva"), [BARE]);
    for (const word of ["pard", "cellx", "trowd", "fonttbl"]) expectEqual(`hits for ${word}`, await found(word), []);
  });
});
