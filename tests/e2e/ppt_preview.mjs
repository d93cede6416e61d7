// End-to-end run of a PowerPoint 97-2003 deck in the real program: previewed
// from the library, its slides stepped through with the pane's buttons, the
// background of each checked and a screenshot of each kept beside
// LibreOffice's PDF of the same file.
//   node ppt_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("ppt_preview", options());
const DECK = "backgrounds.ppt";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Old decks");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "backgrounds.ppt"), path.join(library, DECK));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "backgrounds.pdf"), path.join(r.outDir, "libreoffice-backgrounds.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  // The slide box's computed background, read inside the preview frame.
  const background = async () => {
    const frame = (await s.findAll(`iframe[title="Preview of ${DECK}"]`))[0];
    await s.switchToFrame(frame);
    try {
      return await until("the slide in the frame", 15000, () => s.execute(
        "const d = document.querySelector('.slide'); if (!d) return null;" +
        "const c = getComputedStyle(d); return { color: c.backgroundColor, image: c.backgroundImage, text: d.innerText };"));
    } finally {
      await s.switchToFrame(null);
    }
  };
  let id = null;

  await r.check("the deck is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview knows the deck as three slides, not as text only", async () => {
    const a = await previewInfo(s, id);
    expectEqual("status", a.status, 200);
    const facts = JSON.parse(a.body);
    expectEqual("facts", [facts.kind, facts.units], ["slides", 3]);
  });

  const wants = [
    (bg) => bg.color === "rgb(219, 229, 241)" && bg.image === "none" && bg.text.includes("A solid background") &&
      bg.text.includes("Pale blue behind everything"),
    (bg) => bg.image.startsWith("linear-gradient") && bg.image.includes("rgb(244, 177, 131)") &&
      bg.image.includes("rgb(31, 78, 121)") && bg.text.includes("A gradient background"),
    (bg) => bg.image.startsWith("url(\"data:image/png;base64,") && bg.text.includes("A picture background"),
  ];
  await r.check("each slide shows its background in turn (screenshots kept)", async () => {
    await openPreview(s, DECK);
    for (let i = 0; i < wants.length; ++i) {
      if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
      await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of 3`);
      const bg = await background();
      if (!wants[i](bg)) throw new Error(`slide ${i + 1}: unexpected background ${JSON.stringify(bg)}`);
      await sleep(1000);
      await r.screenshot(`slide-${i + 1}`);
    }
    await closePreview(s);
  });
});
