// End-to-end run of a PowerPoint 97-2003 deck of shapes and formatted text in
// the real program: previewed from the library, each slide shown in turn and
// kept as a screenshot, and the box of every shape that holds a word compared
// with where LibreOffice's PDF of the same file puts that word.
//   node ppt_shapes_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, frameText, openPreview, previewFacts } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("ppt_shapes_preview", options());
const DECK = "shapes and text.ppt";
// A word's centre may lie this far outside the box that holds it (points).
const SLACK = 4;

// LibreOffice's words by page: text and box in points.
function libreofficeWords() {
  const html = fs.readFileSync(path.join(fixtures, "shapes-words.html"), "utf8");
  const pages = [];
  for (const page of html.split("<page ").slice(1)) {
    const words = [];
    for (const m of page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
      const text = m[5].replace(/&amp;/g, "&");
      if (/[A-Za-z]/.test(text)) words.push({ text, x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4] });
    }
    pages.push(words);
  }
  return pages;
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Old decks");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "shapes.ppt"), path.join(library, DECK));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "shapes.pdf"), path.join(r.outDir, "libreoffice-shapes.pdf"));
  const words = libreofficeWords();

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  let id = null;

  await r.check("the deck is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview knows the deck as three slides", async () => {
    expectEqual("facts", await previewFacts(s, id), ["slides", 3]);
  });

  const wants = [
    ["Bullets, levels and a link", "bold red", "\u03b1\u03b2\u03b3", "example.com"],
    ["Preset shapes and a group", "Diamond", "In a group", "Turned a quarter"],
    ["Fontwork", "Tavix"],
  ];
  const report = [];
  await r.check("each slide is shown, its shapes where LibreOffice puts their words (screenshots kept)", async () => {
    const frame = await openPreview(s, DECK);
    for (let i = 0; i < wants.length; ++i) {
      if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
      await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of 3`);
      const text = await frameText(s, frame, wants[i][0]);
      for (const want of wants[i]) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
      await sleep(1000);
      await r.screenshot(`slide-${i + 1}`);

      // Every shape's box on the slide, in points of the 720-point slide.
      await s.switchToFrame(frame);
      let boxes;
      try {
        boxes = await s.execute(`
          const slide = document.querySelector('.slide');
          const sr = slide.getBoundingClientRect();
          const k = sr.width / 720;
          return Array.from(slide.querySelectorAll('.shape')).map((e) => {
            const b = e.getBoundingClientRect();
            return { text: e.innerText, x0: (b.left - sr.left) / k, y0: (b.top - sr.top) / k,
                     x1: (b.right - sr.left) / k, y1: (b.bottom - sr.top) / k };
          });`);
      } finally {
        await s.switchToFrame(null);
      }
      const misplaced = [];
      for (const w of words[i]) {
        const cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
        const holders = boxes.filter((b) => b.text.replace(/\s+/g, " ").includes(w.text));
        const inside = holders.find((b) => cx >= b.x0 - SLACK && cx <= b.x1 + SLACK && cy >= b.y0 - SLACK && cy <= b.y1 + SLACK);
        report.push({ slide: i + 1, word: w.text, libreoffice: [cx, cy].map((v) => +v.toFixed(1)),
                      box: inside || holders[0] ? ["x0", "y0", "x1", "y1"].map((k) => +(inside || holders[0])[k].toFixed(1)) : null,
                      inside: Boolean(inside) });
        if (!inside) misplaced.push(`${w.text} at (${cx.toFixed(0)}, ${cy.toFixed(0)})`);
      }
      r.note(`slide ${i + 1}: ${words[i].length - misplaced.length} of ${words[i].length} LibreOffice words lie in the shape that holds them`);
      if (misplaced.length) throw new Error(`slide ${i + 1}: words outside their shape: ${misplaced.join(", ")}`);
    }
    fs.writeFileSync(path.join(r.outDir, "positions.json"), JSON.stringify(report, null, 1));
    await closePreview(s);
  });
});
