// End-to-end run of three PowerPoint 97-2003 decks bent as PowerPoint writes
// them, in the real program: masters without a fill of their own, logos
// that name a fill colour they do not switch on, and pictures turned by
// their group and cropped. Each slide is kept as a screenshot beside
// LibreOffice's PDF of the same file, and checked where the eye would look:
// white slides, no box behind a logo, every turn and crop kept.
//   node ppt_inherited_preview.mjs --binary PATH --out DIR
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, showDeck, stageDecks } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("ppt_inherited_preview", options());
const DECKS = [
  { file: "unfilled-masters.ppt", name: "unfilled masters.ppt", title: "Master fill switched off" },
  { file: "logo.ppt", name: "logo.ppt", title: "A logo without a box" },
  { file: "turned-cropped.ppt", name: "turned and cropped.ppt", title: "Turned and cropped pictures" },
];

// The slide's background and its shapes: transform, background and whether
// a picture is drawn cropped (wider or taller than its box).
async function slideOf(s, frame) {
  await s.switchToFrame(frame);
  try {
    return await s.execute(`
      const slide = document.querySelector('.slide');
      return { background: getComputedStyle(slide).backgroundColor,
               shapes: Array.from(slide.querySelectorAll('.shape')).map((e) => {
                 const img = e.querySelector('img');
                 const b = e.getBoundingClientRect();
                 const w = img ? img.offsetWidth / e.clientWidth : 0;
                 return { transform: e.style.transform || '', background: getComputedStyle(e).backgroundColor,
                          picture: !!img, cropped: img ? w > 1.5 : false, box: [b.left, b.top, b.right, b.bottom] };
               }) };`);
  } finally {
    await s.switchToFrame(null);
  }
}

await run.run(async (r) => {
  const library = stageDecks(r, fixtures, "Bent decks", DECKS);
  const s = await r.launch();

  await r.check("the three decks are added and read", async () => {
    await addAllAndRead(s, library, 3);
  });

  await r.check("a master without a fill leaves its slide white (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECKS[0], "unfilled-masters");
    const slide = await slideOf(s, frame);
    expectEqual("slide background", slide.background, "rgb(255, 255, 255)");
    await closePreview(s);
  });

  await r.check("logos stand on no box (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECKS[1], "logo");
    const pictures = (await slideOf(s, frame)).shapes.filter((x) => x.picture);
    expectEqual("logos", pictures.length, 2);
    for (const p of pictures) if (p.background !== "rgba(0, 0, 0, 0)") throw new Error(`a logo on a box: ${p.background}`);
    await closePreview(s);
  });

  await r.check("pictures keep their turns, their group's and their crops (screenshot kept)", async () => {
    const frame = await showDeck(r, s, DECKS[2], "turned-cropped");
    const pictures = (await slideOf(s, frame)).shapes.filter((x) => x.picture);
    const turns = pictures.map((x) => (x.transform.match(/rotate\(([-\d.]+)deg\)/) || [null, "0"])[1]);
    r.note(`turns: ${turns.join(", ")}`);
    expectEqual("turns", turns, ["90", "0", "90", "90", "90", "0"]);
    expectEqual("cropped", pictures.map((x) => x.cropped), [false, false, true, false, false, true]);
    await closePreview(s);
  });
});
