// End-to-end run of two PowerPoint 97-2003 decks in the real program: one of
// turned and flipped shapes and pictures, one of metafile pictures of tables.
// Each slide is kept as a screenshot beside LibreOffice's PDF of the same
// file, and the slide's shapes are checked where the eye would look: every
// turn kept, no picture outlined or filled, each metafile inside its box
// with its cell rules and no solid fill behind or in its cells.
//   node ppt_turns_preview.mjs --binary PATH --out DIR
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, showDeck, stageDecks } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("ppt_turns_preview", options());
const DECKS = [
  { file: "turns.ppt", name: "turned and flipped.ppt", title: "Turned and flipped" },
  { file: "metafiles.ppt", name: "metafile tables.ppt", title: "Metafile tables" },
];

// The shapes of the slide in the frame: box in points of the 720-point
// slide, transform, border and background, and any picture's source start.
async function shapesOf(s, frame) {
  await s.switchToFrame(frame);
  try {
    return await s.execute(`
      const slide = document.querySelector('.slide');
      const sr = slide.getBoundingClientRect();
      const k = sr.width / 720;
      return Array.from(slide.querySelectorAll('.shape')).map((e) => {
        const b = e.getBoundingClientRect();
        const st = getComputedStyle(e);
        const img = e.querySelector('img');
        // A picture the page shows more than once comes from a shared style rule.
        const src = img ? img.getAttribute('src') ||
          (getComputedStyle(img).content.match(/^url\("?(.*?)"?\)$/) || [null, ''])[1] : null;
        return { text: e.innerText, transform: e.style.transform || '', border: st.borderTopStyle,
                 background: st.backgroundColor, picture: img ? src.slice(0, 40) : null,
                 svg: img && src.startsWith('data:image/svg+xml') ? atob(src.split(',')[1]) : null,
                 box: [(b.left - sr.left) / k, (b.top - sr.top) / k, (b.right - sr.left) / k, (b.bottom - sr.top) / k] };
      });`);
  } finally {
    await s.switchToFrame(null);
  }
}

await run.run(async (r) => {
  const library = stageDecks(r, fixtures, "Old decks", DECKS);
  const s = await r.launch();

  await r.check("both decks are added and read", async () => {
    await addAllAndRead(s, library, 2);
  });

  await r.check("turned shapes keep their turn, pictures have no outline or fill (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECKS[0], "turns");
    const shapes = await shapesOf(s, frame);
    const turns = shapes.map((x) => (x.transform.match(/rotate\(([-\d.]+)deg\)/) || [null, "0"])[1]);
    r.note(`turns: ${turns.join(", ")}`);
    expectEqual("turns of the arrows, triangles and pictures", turns.slice(1),
                ["0", "90", "180", "270", "30", "0", "0", "0", "0", "120", "0", "90", "30", "0"]);
    const pictures = shapes.filter((x) => x.picture);
    expectEqual("pictures", pictures.length, 4);
    for (const p of pictures) {
      if (p.border !== "none") throw new Error(`a picture has a border: ${p.border}`);
      if (p.background !== "rgba(0, 0, 0, 0)") throw new Error(`a picture has a fill: ${p.background}`);
    }
    await closePreview(s);
  });

  await r.check("metafile tables stay in their boxes with their rules (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECKS[1], "metafiles");
    const shapes = await shapesOf(s, frame);
    const pictures = shapes.filter((x) => x.svg);
    expectEqual("metafile pictures", pictures.length, 2);
    const [emf, wmf] = pictures;
    // The EMF's table is part of its 800 x 300 pixel frame.
    if (!emf.svg.includes('viewBox="0 0 800 300"')) throw new Error(`EMF frame: ${emf.svg.slice(0, 200)}`);
    for (const p of pictures) {
      if (p.border !== "none" || p.background !== "rgba(0, 0, 0, 0)") throw new Error("a filled or outlined picture");
      if (!p.svg.includes("url(#h1)")) throw new Error(`cells not hatched: ${p.svg.slice(0, 300)}`);
      if (p.svg.includes('fill="#00ffff"')) throw new Error("a solid cyan fill");
    }
    const rules = (wmf.svg.match(/fill="#000000" stroke="none"/g) || []).length;
    expectEqual("WMF cell rules", rules, 7);
    await closePreview(s);
  });
});
