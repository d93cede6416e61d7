// End-to-end run of the PowerPoint 97-2003 decks whose body text is fitted
// to its box, or not, as LibreOffice shows it, in the real program: a body
// whose master grows the shape to its text keeps its size; a body that runs
// out of its box is made only as small as it must, below the title's rule;
// long names that would run past the slide's edge break inside their box;
// eight bodies drawn as outlines are fitted as rectangles are. Each slide is
// kept as a screenshot beside LibreOffice's page.
//   node slide_fit_decks_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, options } from "./harness.mjs";
import { addAllAndRead, closePreview, frameText, openSlide, sleep } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("slide_fit_decks_preview", options());
const DECKS = [
  { dir: "reports", file: "bug58733_671884.ppt", slide: 3, of: 20, title: "PT accuracy and impact", shot: "slide-fit-bug58733-slide3",
    sizes: { "Accuracy of PT evaluations": 31, "Number of daughters": 27 } },
  { dir: "reports", file: "23884_defense_FINAL_OOimport_edit.ppt", slide: 14, of: 30, title: "Generalized Fault Model",
    shot: "slide-fit-23884-slide14", sizes: { "In general, a distorted GPS signal": 9.5 }, inside: ["In general, a distorted GPS signal"] },
  { dir: "reports", file: "41246-2.ppt", slide: 11, of: 16, title: "Problématiques", shot: "slide-fit-41246-2-slide11",
    sizes: { "Permettre à l’agriculture": 13 } },
  { dir: "reports", file: "41246-1.ppt", slide: 9, of: 36, title: "Running the class with profiler", shot: "slide-fit-41246-1-slide9",
    within: ["java.lang.AbstractStringBuilder.append", "java.io.Win32FileSystem.normalize"] },
  { dir: "render", file: "outlined-bodies.ppt", slide: 1, of: 1, title: "Last of Diamond", shot: "slide-fit-outlined-bodies",
    inside: ["Last of Rectangle", "Last of Diamond", "Last of Triangle", "Last of Arrow", "Last of Chevron", "Last of Hexagon"] },
];

// For each phrase: its size in points, how far its shape's lines run out of
// the shape's box and how far its text runs past the slide's right edge
// (CSS pixels; 0 or less is inside).
async function measure(s, frame, phrases) {
  await s.switchToFrame(frame);
  try {
    return await s.execute(`
      const slide = document.querySelector('.slide').getBoundingClientRect();
      return arguments[0].map((phrase) => {
        const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n; (n = w.nextNode());) {
          if (n.data.indexOf(phrase) < 0) continue;
          const shape = n.parentElement.closest('.shape'), b = shape.getBoundingClientRect();
          const all = document.createRange(); all.selectNodeContents(shape);
          let out = -1e9, past = -1e9;
          for (const q of all.getClientRects()) if (q.width >= 1 && q.height >= 1)
            out = Math.max(out, q.bottom - b.bottom, b.top - q.top, q.right - b.right, b.left - q.left);
          const mine = document.createRange(); mine.selectNodeContents(n);
          for (const q of mine.getClientRects()) past = Math.max(past, q.right - slide.right);
          return { phrase, size: Math.round(parseFloat(getComputedStyle(n.parentElement).fontSize) * 0.75 * 10) / 10,
                   out: Math.round(out), past: Math.round(past) };
        }
        return { phrase, size: 0, out: 0, past: 0, missing: true };
      });`, [phrases]);
  } finally {
    await s.switchToFrame(null);
  }
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Decks");
  fs.mkdirSync(library, { recursive: true });
  for (const d of DECKS) fs.copyFileSync(path.join(fixtures, d.dir, d.file), path.join(library, d.file));
  const s = await r.launch();

  async function show(deck) {
    const frame = await openSlide(s, deck.file, deck.slide, deck.of);
    await frameText(s, frame, deck.title);
    await sleep(1000);
    await r.screenshot(deck.shot);
    return frame;
  }

  await r.check("the decks are added and read", async () => {
    await addAllAndRead(s, library, DECKS.length);
  });

  for (const deck of DECKS) {
    await r.check(`slide ${deck.slide} of ${deck.file}: its text as LibreOffice sizes and places it (screenshot kept)`, async () => {
      const frame = await show(deck);
      const phrases = [...Object.keys(deck.sizes || {}), ...(deck.inside || []), ...(deck.within || [])];
      const found = await measure(s, frame, phrases);
      r.note(JSON.stringify(found));
      for (const f of found) {
        if (f.missing) throw new Error(`"${f.phrase}" is not on the slide`);
        const least = (deck.sizes || {})[f.phrase];
        if (least && !(f.size >= least)) throw new Error(`"${f.phrase}" stands at ${f.size} pt, less than ${least} pt`);
        if ((deck.inside || []).includes(f.phrase) && f.out > 1) throw new Error(`"${f.phrase}": its shape's text runs ${f.out} px out of it`);
        if ((deck.within || []).includes(f.phrase) && f.past > 1) throw new Error(`"${f.phrase}" runs ${f.past} px past the slide's edge`);
      }
      await closePreview(s);
    });
  }
});
