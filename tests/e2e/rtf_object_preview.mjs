// End-to-end run of an RTF file whose whole text is an embedded object's
// result, a picture of the linked Word document, in the real program: the
// picture, drawn by WebKit, spreads over its box and its title is legible.
// A screenshot is kept.
//   node rtf_object_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, options } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, openPreview, sleep, until } from "./ui/actions.mjs";
import { expectSpread, picturesOf, spread } from "./ui/pictures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("rtf_object_preview", options());
const FILE = "testRTFEmbeddedLink.rtf";

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(reports, FILE), path.join(library, FILE));
  const s = await r.launch();

  await step("the file is added and read", async () => {
    await addAllAndRead(s, library, 1);
  });

  await r.check("the object's picture spreads over its box, its title legible (screenshot kept)", async () => {
    const frame = await openPreview(s, FILE);
    await until("a picture", 15000, async () => (await picturesOf(s, frame)).length >= 1);
    const [p] = await picturesOf(s, frame);
    const [sw, sh] = spread(p);
    r.note(`the drawing covers ${sw.toFixed(2)} x ${sh.toFixed(2)} of its box, shown ${p.shown.map(Math.round).join(" x ")} px`);
    expectSpread(p, "the picture");
    const title = p.texts.find((t) => t.text.includes("Sample Word Document Title"));
    if (!title) throw new Error(`no text of the picture holds the title: ${JSON.stringify(p.texts.map((t) => t.text))}`);
    const px = title.height * (p.shown[1] / p.view[3]);
    r.note(`the title shown ${px.toFixed(1)} px high`);
    if (!(px >= 10)) throw new Error(`the title is shown ${px} px high`);
    await sleep(1000);
    await r.screenshot("rtf-embedded-object");
    await closePreview(s);
  });

  await r.quit();
});
