// End-to-end run of two decks that real files make look wrong when read
// carelessly, in the real program: a PowerPoint deck whose embedded object
// keeps its picture only in alternate content's fallback and whose runs all
// name the Wingdings symbol face, and an OpenDocument deck of boxes whose
// styles name a colour over parents without fill, picture fills and a
// master footer of plain text. Each slide is kept as a screenshot beside
// LibreOffice's PDF of the file.
//   node slide_fills_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { closePreview, frameText, freshShots, invoke, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("slide_fills_preview", options());
const OBJECTS = "objects and symbols.pptx";
const FILLS = "fills and footers.odp";

// In the frame: what the slide's shapes and background paint.
const LOOK = `
  const slide = document.querySelector('.slide');
  const shapes = Array.from(slide.querySelectorAll('.shape'));
  return {
    pictures: slide.querySelectorAll('img').length,
    background: getComputedStyle(slide).backgroundImage.startsWith('url('),
    filled: shapes.filter((e) => getComputedStyle(e).backgroundImage.startsWith('url(')).length,
    white: shapes.filter((e) => getComputedStyle(e).backgroundColor === 'rgb(255, 255, 255)').length,
  };`;

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Decks");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "objects.pptx"), path.join(library, OBJECTS));
  fs.copyFileSync(path.join(fixtures, "fills.odp"), path.join(library, FILLS));
  fs.mkdirSync(r.outDir, { recursive: true });
  freshShots(r);
  fs.copyFileSync(path.join(fixtures, "objects.pdf"), path.join(r.outDir, "libreoffice-objects.pdf"));
  fs.copyFileSync(path.join(fixtures, "fills.pdf"), path.join(r.outDir, "libreoffice-fills.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");

  await r.check("both decks are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 2 && files.every((f) => f.extract !== null);
    });
  });

  // Per slide: words shown, words never shown, and what the slide paints.
  const decks = [
    [OBJECTS, [
      [["An embedded spreadsheet keeps its picture"], [], { pictures: 1 }],
      [["Available LLMs \u2013 who manages?", "\u2794", "\u2713", "Letters and symbols in one face"], ["\u25cf"], {}],
    ]],
    [FILLS, [
      [["A title under two empty boxes", "Text under a box", "Plain footer text of the master"], [], { white: 0 }],
      [["Light text on a picture background", "Tiled picture fill", "Plain footer text of the master"], [],
        { background: true, filled: 2 }],
      [["The master's footer shows", "Plain footer text of the master"], [], {}],
    ]],
  ];
  for (const [deck, slides] of decks) {
    await r.check(`${deck}: each slide is shown as LibreOffice shows it (screenshots kept)`, async () => {
      const frame = await openPreview(s, deck);
      for (let i = 0; i < slides.length; ++i) {
        const [present, absent, look] = slides[i];
        if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
        await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of ${slides.length}`);
        const text = await frameText(s, frame, present[0]);
        for (const want of present) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
        for (const never of absent) if (text.includes(never)) throw new Error(`"${never}" is on slide ${i + 1}`);
        await s.switchToFrame(frame);
        let seen;
        try {
          seen = await s.execute(LOOK);
        } finally {
          await s.switchToFrame(null);
        }
        for (const [k, v] of Object.entries(look)) expectEqual(`slide ${i + 1} ${k}`, seen[k], v);
        await sleep(1000);
        await r.screenshot(`${path.basename(deck, path.extname(deck)).replace(/ /g, "-")}-slide-${i + 1}`);
      }
      await closePreview(s);
    });
  }
});
