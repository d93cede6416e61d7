// End-to-end run of a PowerPoint deck in the real program: previewed from the
// library, its slides stepped through with the pane's buttons, a screenshot
// of each kept beside LibreOffice's PDF of the same file.
//   node slide_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, frameText as textOf, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("slide_preview", options());
const DECK = "quarterly deck.pptx";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Decks");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "deck.pptx"), path.join(library, DECK));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "deck.pdf"), path.join(r.outDir, "libreoffice-deck.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frameText = async (want) => textOf(s, (await s.findAll(`iframe[title="Preview of ${DECK}"]`))[0], want);
  let id = null;

  await r.check("the deck is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview knows the deck as three slides", async () => {
    const a = await previewInfo(s, id);
    expectEqual("status", a.status, 200);
    const facts = JSON.parse(a.body);
    expectEqual("facts", [facts.kind, facts.units], ["slides", 3]);
  });

  const wants = [
    ["Two levels of bullets", "A detail under it", "Slide 1"],
    ["Shapes, a group and a picture", "Ellipse", "Slide 2"],
    ["A table", "North", "Slide 3"],
  ];
  await r.check("each slide is shown in turn with next and previous (screenshots kept)", async () => {
    await openPreview(s, DECK);
    for (let i = 0; i < wants.length; ++i) {
      if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
      await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of 3`);
      const text = await frameText(wants[i][0]);
      for (const want of wants[i]) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
      await sleep(1000);
      await r.screenshot(`slide-${i + 1}`);
    }
    await s.click(await s.find('.overlay button[aria-label="Show the previous slide"]'));
    await until("slide 2 again", 5000, async () => (await label()) === "Slide 2 of 3");
    await closePreview(s);
  });
});
