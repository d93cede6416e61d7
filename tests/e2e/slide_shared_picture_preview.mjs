// End-to-end run of one slide whose shapes share one picture, as .odp,
// .pptx and .ppt, in the real program: the picture is the slide's
// background, the tiled fill of boxes and the picture of frames, and the
// page holds it once for each way it is painted, under the preview's
// content security policy. Each slide is kept as a screenshot beside
// LibreOffice's PDF of the file.
//   node slide_shared_picture_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep } from "./harness.mjs";
import { addAllAndRead, closePreview, frameText, freshShots, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("slide_shared_picture_preview", options());
const TITLE = "One picture under thirty-two shapes";

// In the frame: what the slide paints, and how often the page holds a picture.
const LOOK = `
  const slide = document.querySelector('.slide');
  const shapes = Array.from(slide.querySelectorAll('.shape'));
  const shown = (e) => (e.currentSrc || getComputedStyle(e).content).indexOf('data:image/png') >= 0;
  return {
    background: getComputedStyle(slide).backgroundImage.startsWith('url("data:image/png'),
    filled: shapes.filter((e) => getComputedStyle(e).backgroundImage.startsWith('url("data:image/png')).length,
    pictures: Array.from(slide.querySelectorAll('img')).filter(shown).length,
    copies: document.documentElement.outerHTML.split(';base64,').length - 1,
  };`;

// The tiled boxes are fills in .odp, pictures in LibreOffice's .pptx, and
// boxes of their own colour in .ppt (which stores them as texture fills).
const decks = [
  ["shared picture.odp", "shared-picture.odp", { background: true, filled: 16, pictures: 16, copies: 2 }],
  ["shared picture.pptx", "shared-picture.pptx", { background: true, filled: 0, pictures: 32, copies: 2 }],
  ["shared picture.ppt", "shared-picture.ppt", { background: true, filled: 0, pictures: 16, copies: 2 }],
];

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Decks");
  fs.mkdirSync(library, { recursive: true });
  for (const [name, fixture] of decks) fs.copyFileSync(path.join(fixtures, fixture), path.join(library, name));
  fs.mkdirSync(r.outDir, { recursive: true });
  freshShots(r);
  fs.copyFileSync(path.join(fixtures, "shared-picture.pdf"), path.join(r.outDir, "libreoffice-shared-picture.pdf"));

  const s = await r.launch();
  await r.check("the three decks are added and read", async () => {
    await addAllAndRead(s, library, decks.length);
  });

  for (const [name, , look] of decks) {
    await r.check(`${name}: the shared picture is shown everywhere it is used (screenshot kept)`, async () => {
      const frame = await openPreview(s, name);
      const text = await frameText(s, frame, TITLE);
      if (!text.includes(TITLE)) throw new Error(`"${TITLE}" missing: ${text.slice(0, 400)}`);
      await s.switchToFrame(frame);
      let seen;
      try {
        seen = await s.execute(LOOK);
      } finally {
        await s.switchToFrame(null);
      }
      for (const [k, v] of Object.entries(look)) expectEqual(`${name} ${k}`, seen[k], v);
      await sleep(1000);
      await r.screenshot(name.replace(/[ .]/g, "-"));
      await closePreview(s);
    });
  }
});
